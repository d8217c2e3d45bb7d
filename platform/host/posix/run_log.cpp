#include "platform/run_log.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "platform/host/posix/end_signals.h"
#include "platform/host/posix/file_io.h"
#include "platform/host/posix/run_log_end.h"

// Everything from the line's formatting to its write is async-signal-safe
// (no allocation, no locale, no stdio), so that the signal handler writes the
// line of a stopped run with the same code as a normal end.

namespace {

// What the run has done so far. The main thread fills in a part and then sets
// its bit; the signal handler, which runs on the main thread, reads only the
// parts whose bits are set.
enum known_part : unsigned {
    start_known = 1U << 0,
    return_record_known = 1U << 1,
    path_known = 1U << 2,
    figure_known = 1U << 3,
    control_record_known = 1U << 4,
    failure_known = 1U << 5,
    display_loss_known = 1U << 6,
};

constexpr std::size_t message_capacity = 96;

struct run_facts {
    clock_reading start;
    std::int32_t seed;
    std::int16_t check_flag;
    std::int32_t counter_a;
    std::int32_t counter_b;
    run_path path;
    int figure_number;
    const char* generator_name;
    std::int16_t alarm_flag;
    char message[message_capacity];
    code_address where;
    const char* display_loss;
};

// The run log and what it knows of the run, owned by this file. The signal
// handler reads it as well (format_line).
struct run_log_state {
    // SHAPEGEN_LOG, or null when there is no log; and when the run started.
    const char* file_name = nullptr;
    timespec started{};
    run_facts facts{};
    // The known_part bits of the facts filled in.
    std::atomic<unsigned> known_parts{0};
};

run_log_state run_log;
static_assert(std::atomic<unsigned>::is_always_lock_free);

void mark_known(known_part part) {
    // The part is in memory before its bit is.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    run_log.known_parts.fetch_or(part);
}

// Text built in a fixed buffer. What does not fit is dropped.
template <std::size_t capacity>
class text_buffer {
public:
    void put(char c) {
        if (size_ < capacity) {
            bytes_[size_++] = c;
        }
    }
    void text(const char* s) {
        while (*s != '\0') {
            put(*s++);
        }
    }
    // Decimal, at least `width` digits.
    void integer(long long value, int width = 1) {
        unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (count < width) {
            digits[count++] = '0';
        }
        if (value < 0) {
            put('-');
        }
        while (count > 0) {
            put(digits[--count]);
        }
    }
    void hexadecimal(unsigned value, int width) {
        constexpr const char* hex_digits = "0123456789ABCDEF";
        for (int shift = 4 * (width - 1); shift >= 0; shift -= 4) {
            put(hex_digits[(value >> shift) & 0xFU]);
        }
    }
    const char* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    char bytes_[capacity];
    std::size_t size_ = 0;
};

// One JSON object on one line, built field by field.
class json_line {
public:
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
    text_buffer<1024>& open_string() {
        buffer_.put('"');
        return buffer_;
    }
    void close_string() { buffer_.put('"'); }
    const text_buffer<1024>& end() {
        buffer_.put('}');
        buffer_.put('\n');
        return buffer_;
    }

private:
    text_buffer<1024> buffer_;
    int fields_ = 0;
};

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return nullptr;
    }
}

long long milliseconds_since_start() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec - run_log.started.tv_sec) * 1000 +
           (now.tv_nsec - run_log.started.tv_nsec) / 1'000'000;
}

// exit_status is -1 and signal_number nonzero for a run that a signal ends.
void format_line(json_line& line, int exit_status, int signal_number) {
    const unsigned parts = run_log.known_parts.load();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const run_facts& f = run_log.facts;
    const bool started = (parts & start_known) != 0;

    line.key("date");
    if (started) {
        auto& date = line.open_string();
        date.integer(f.start.year, 4);
        date.put('-');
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
    const bool written = (parts & control_record_known) != 0;
    line.key("alarm_flag");
    written ? line.integer(f.alarm_flag) : line.null();

    const bool failed = (parts & failure_known) != 0;
    line.key("outcome");
    if (failed) {
        line.string(f.message);
    } else {
        line.string(signal_number == 0 || written ? "ok" : "signal");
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
    const char* name = signal_name(signal_number);
    if (name != nullptr) {
        line.string(name);
    } else if (signal_number != 0) {
        line.integer(signal_number);
    } else {
        line.null();
    }
    line.key("exit_status");
    exit_status >= 0 ? line.integer(exit_status) : line.null();
    line.key("wall_time_ms");
    line.integer(milliseconds_since_start());
    line.key("display_lost");
    (parts & display_loss_known) != 0 ? line.string(f.display_loss) : line.null();
}

void report_unwritable_log(const char* reason) {
    text_buffer<4096 + 256> report;
    report.text("shapegen: cannot write the run log ");
    report.text(run_log.file_name);
    report.text(": ");
    report.text(reason);
    report.put('\n');
    while (write(STDERR_FILENO, report.data(), report.size()) < 0 && errno == EINTR) {
    }
}

// The log, for appending; a regular file also for reading, so that its last
// byte can be looked at (a log that may only be written is appended to
// without the look).
int open_log() {
    constexpr int append = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    struct stat named {};
    const bool regular = stat(run_log.file_name, &named) == 0 && S_ISREG(named.st_mode);
    int descriptor = -1;
    for (const int access : {regular ? O_RDWR : O_WRONLY, O_WRONLY}) {
        do {
            descriptor = open(run_log.file_name, access | append, 0644);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor >= 0 || errno != EACCES) {
            break;
        }
    }
    return descriptor;
}

// The runs that end together look at the log's end and append one at a time.
// Another program that holds the lock for long is not waited for beyond
// 200 ms: the line is then appended without the lock.
void hold_log_lock(int descriptor) {
    constexpr int longest_lock_wait_ms = 200;
    wait_for_exclusive_lock(descriptor, longest_lock_wait_ms);
}

bool log_ends_within_a_line(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
        return false;
    }
    char last = '\n';
    return pread(descriptor, &last, 1, status.st_size - 1) == 1 && last != '\n';
}

// Opened only now, with every file of the run closed: the log never holds a
// descriptor while the run works. Nonblocking, so that a FIFO without a reader
// cannot hold the end of the run.
void append_line(int exit_status, int signal_number) {
    json_line line;
    format_line(line, exit_status, signal_number);
    const auto& text = line.end();

    // Past the file-size limit the write reports EFBIG instead of the process
    // being killed, whether or not a record write has set this already.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);

    const int descriptor = open_log();
    if (descriptor < 0) {
        report_unwritable_log(strerrordesc_np(errno));
        return;
    }
    // One write: lines of concurrent runs never interleave. A line that an
    // earlier run could write only in part (a full disk) is ended first, so
    // that this one starts on a line of its own.
    hold_log_lock(descriptor);
    char line_feed = '\n';
    iovec pieces[2] = {{&line_feed, 1}, {const_cast<char*>(text.data()), text.size()}};
    const int first_piece = log_ends_within_a_line(descriptor) ? 0 : 1;
    const std::size_t size = (first_piece == 0 ? 1 : 0) + text.size();
    ssize_t written = -1;
    do {
        written = writev(descriptor, pieces + first_piece, 2 - first_piece);
    } while (written < 0 && errno == EINTR);
    const int write_error = errno;
    const bool closed = close(descriptor) == 0 || errno == EINTR;
    if (written < 0) {
        report_unwritable_log(strerrordesc_np(write_error));
    } else if (static_cast<std::size_t>(written) != size) {
        report_unwritable_log("only part of the line was written");
    } else if (!closed) {
        report_unwritable_log(strerrordesc_np(errno));
    }
}

}  // namespace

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

void log_control_record(std::int16_t alarm_flag) {
    run_log.facts.alarm_flag = alarm_flag;
    mark_known(control_record_known);
}

void log_display_lost(const char* how) {
    if ((run_log.known_parts.load() & display_loss_known) != 0) {
        return;
    }
    run_log.facts.display_loss = how;
    mark_known(display_loss_known);
}

void start_run_log() {
    const char* name = std::getenv("SHAPEGEN_LOG");
    if (name == nullptr || name[0] == '\0') {
        return;
    }
    run_log.file_name = name;
    clock_gettime(CLOCK_MONOTONIC, &run_log.started);
}

void log_run_failure(const char* message, code_address where) {
    if ((run_log.known_parts.load() & failure_known) != 0) {
        return;  // the first failure is the one reported
    }
    std::size_t length = 0;
    while (message[length] != '\0' && length + 1 < message_capacity) {
        run_log.facts.message[length] = message[length];
        ++length;
    }
    run_log.facts.message[length] = '\0';
    run_log.facts.where = where;
    mark_known(failure_known);
}

void write_run_log_end(int exit_status) {
    if (run_log.file_name != nullptr) {
        append_line(exit_status, 0);
    }
}

void write_run_log_on_signal(int signal_number) {
    if (run_log.file_name != nullptr) {
        const int saved_errno = errno;
        append_line(-1, signal_number);
        errno = saved_errno;
    }
}
