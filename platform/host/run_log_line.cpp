/*
 * Gathers what the run has done so far and turns it into one line of JSON when the run ends. The
 * log functions store their facts in one shared record and then set a bit for that part through
 * mark_known. format_run_log_line loads the bits once, reads only the parts they vouch for and
 * writes null for fields it knows nothing about, so it can run at any moment of a run. The control
 * record takes two calls in order: its flag is logged first, and counts as written only once the
 * store is reported.
 */
#include "platform/host/run_log_line.h"

#include <atomic>
#include <cstdint>

namespace {

// What the run has done so far. The main thread fills in a part and then sets
// its bit; whoever builds the line reads only the parts whose bits are set.
enum known_part : unsigned {
    start_known = 1U << 0,
    return_record_known = 1U << 1,
    path_known = 1U << 2,
    figure_known = 1U << 3,
    control_record_known = 1U << 4,
    failure_known = 1U << 5,
    display_loss_known = 1U << 6,
    // The control record's alarm flag, before its write has stored the record.
    control_record_due = 1U << 7,
};

// Counts the terminating zero, so at most 95 characters of a message are kept.
constexpr std::size_t message_capacity = 96;

struct run_facts {
    clock_reading start;
    std::int32_t seed;
    std::int16_t check_flag;
    std::int32_t counter_a;
    std::int32_t counter_b;
    run_path path;
    int figure_number;
    // Kept as a pointer, like display_loss: the text it points to must stay alive and unchanged
    // until the line is built. The failure message is copied instead.
    const char* generator_name;
    std::int16_t alarm_flag;
    char message[message_capacity];
    code_address where;
    const char* display_loss;
};

// What the log knows of the run, owned by this file.
struct run_log_facts_state {
    run_facts facts{};
    // The known_part bits of the facts filled in.
    std::atomic<unsigned> known_parts{0};
};

run_log_facts_state run_log;
// With a lock inside the atomic, a signal handler that loads the bits could wait forever for the
// thread it interrupted.
static_assert(std::atomic<unsigned>::is_always_lock_free);

void mark_known(known_part part) {
    // The part is in memory before its bit is, for a signal handler on this
    // thread (the fence) and for another thread (the bit's release).
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Adds the bit in one step and leaves the others set. The default sequentially consistent
    // order includes the release that the reader's load pairs with.
    run_log.known_parts.fetch_or(part);
}

// One JSON object on one line, built field by field.
class json_line {
public:
    explicit json_line(run_log_line& buffer) : buffer_(buffer) {}
    // The first key also opens the object, later ones put the comma before themselves; without any
    // key, end() would close a brace that was never opened.
    void key(const char* name) {
        buffer_.put(fields_++ == 0 ? '{' : ',');
        string(name);
        buffer_.put(':');
    }
    void null() { buffer_.text("null"); }
    void integer(long long value) { buffer_.integer(value); }
    void string(const char* s) {
        buffer_.put('"');
        for (; *s != '\0'; ++s) {
            const auto c = static_cast<unsigned char>(*s);
            if (c == '"' || c == '\\') {
                buffer_.put('\\');
                buffer_.put(*s);
            } else if (c < 0x20 || c >= 0x7F) {
                buffer_.text("\\u00");
                buffer_.hexadecimal(c, 2);
            } else {
                buffer_.put(*s);
            }
        }
        buffer_.put('"');
    }
    // Raw text inside quotes: for text known to need no escapes.
    run_log_line& open_string() {
        buffer_.put('"');
        return buffer_;
    }
    void close_string() { buffer_.put('"'); }
    void end() {
        buffer_.put('}');
        buffer_.put('\n');
    }

private:
    run_log_line& buffer_;
    int fields_ = 0;
};

}  // namespace

void format_run_log_line(run_log_line& buffer, const run_ending& ending) {
    // One load serves the whole line: a part published meanwhile by another thread is left out
    // everywhere, so related fields agree.
    const unsigned parts = run_log.known_parts.load();
    // Keeps the compiler from moving the reads of the facts ahead of the load of their bits.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const run_facts& f = run_log.facts;
    const bool started = (parts & start_known) != 0;
    json_line line(buffer);

    line.key("date");
    if (started) {
        auto& date = line.open_string();
        date.integer(f.start.year, 4);
        date.put('-');
        // The widths pad with zeros: month 3 gives 03, and below 7 hundredths give 07.
        date.integer(f.start.month, 2);
        date.put('-');
        date.integer(f.start.day, 2);
        line.close_string();
    } else {
        line.null();
    }
    line.key("start");
    if (started) {
        auto& time = line.open_string();
        time.integer(f.start.hours, 2);
        time.put(':');
        time.integer(f.start.minutes, 2);
        time.put(':');
        time.integer(f.start.seconds, 2);
        time.put('.');
        time.integer(f.start.hundredths, 2);
        line.close_string();
    } else {
        line.null();
    }
    line.key("seed");
    started ? line.integer(f.seed) : line.null();

    const bool path_taken = (parts & path_known) != 0;
    line.key("path");
    path_taken ? line.string(f.path == run_path::alarm ? "alarm" : "figure") : line.null();
    const bool drawn = (parts & figure_known) != 0;
    line.key("figure");
    drawn ? line.integer(f.figure_number) : line.null();
    line.key("generator");
    drawn ? line.string(f.generator_name) : line.null();

    const bool read = (parts & return_record_known) != 0;
    line.key("check_flag");
    read ? line.integer(f.check_flag) : line.null();
    line.key("counter_a");
    read ? line.integer(f.counter_a) : line.null();
    line.key("counter_b");
    read ? line.integer(f.counter_b) : line.null();
    // Looks at the stored bit, not the due bit: a flag that was logged but whose record never
    // reached its file stays null.
    const bool written = (parts & control_record_known) != 0;
    line.key("alarm_flag");
    written ? line.integer(f.alarm_flag) : line.null();

    const bool signalled = ending.signal_name != nullptr || ending.signal_number != 0;
    const bool failed = (parts & failure_known) != 0;
    line.key("outcome");
    if (failed) {
        line.string(f.message);
    } else {
        // A signal that comes after the control record is stored still leaves the outcome "ok",
        // while the signal field names it. A recorded failure takes precedence over both words.
        line.string(!signalled || written ? "ok" : "signal");
    }
    line.key("address");
    if (failed) {
        auto& address = line.open_string();
        address.hexadecimal(f.where.segment, 4);
        address.put(':');
        address.hexadecimal(f.where.offset, 4);
        line.close_string();
    } else {
        line.null();
    }
    line.key("signal");
    if (ending.signal_name != nullptr) {
        line.string(ending.signal_name);
    } else if (ending.signal_number != 0) {
        line.integer(ending.signal_number);
    } else {
        line.null();
    }
    line.key("exit_status");
    // The -1 of a run ended by a signal or control event comes out as null.
    ending.exit_status >= 0 ? line.integer(ending.exit_status) : line.null();
    line.key("wall_time_ms");
    line.integer(ending.wall_time_ms);
    line.key("display_lost");
    (parts & display_loss_known) != 0 ? line.string(f.display_loss) : line.null();
    line.end();
}

void log_run_start(const clock_reading& start, std::int32_t seed) {
    run_log.facts.start = start;
    run_log.facts.seed = seed;
    mark_known(start_known);
}

void log_return_record(std::int16_t check_flag, std::int32_t counter_a, std::int32_t counter_b) {
    run_log.facts.check_flag = check_flag;
    run_log.facts.counter_a = counter_a;
    run_log.facts.counter_b = counter_b;
    mark_known(return_record_known);
}

void log_run_path(run_path path) {
    run_log.facts.path = path;
    mark_known(path_known);
}

void log_figure(int figure_number, const char* generator_name) {
    run_log.facts.figure_number = figure_number;
    run_log.facts.generator_name = generator_name;
    mark_known(figure_known);
}

// Only announces the flag; the line shows it after log_record_stored.
void log_control_record(std::int16_t alarm_flag) {
    run_log.facts.alarm_flag = alarm_flag;
    mark_known(control_record_due);
}

void log_record_stored() {
    // The store of a record that comes before the control record's flag was logged is ignored
    // here.
    if ((run_log.known_parts.load() & control_record_due) != 0) {
        mark_known(control_record_known);
    }
}

void log_display_lost(const char* how) {
    // The first loss stays. Once its bit is set the line may be under construction elsewhere, so
    // the pointer is not changed again.
    if ((run_log.known_parts.load() & display_loss_known) != 0) {
        return;
    }
    run_log.facts.display_loss = how;
    mark_known(display_loss_known);
}

void log_run_failure(const char* message, code_address where) {
    if ((run_log.known_parts.load() & failure_known) != 0) {
        return;  // the first failure is the one reported
    }
    std::size_t length = 0;
    // Stops at 95 characters to leave room for the zero: a message of 120 characters loses its
    // last 25.
    while (message[length] != '\0' && length + 1 < message_capacity) {
        run_log.facts.message[length] = message[length];
        ++length;
    }
    run_log.facts.message[length] = '\0';
    run_log.facts.where = where;
    mark_known(failure_known);
}
