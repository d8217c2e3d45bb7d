// The run log's line (docs/run-log.md), shared by every host: what the run
// has told the log so far (the functions of platform/run_log.h are defined
// with it) and the line built from that in a fixed buffer. Each host keeps the
// file side, the steady clock and the names of what ends a run.
//
// Nothing here allocates, takes a lock or uses the locale or stdio, so that the
// end of a run that a signal or a console control event cuts short builds its
// line with the same code as a normal end. The facts are published part by
// part (an atomic bit after each part), so the line may be built on the main
// thread from a signal handler or on another thread that a console control
// event runs on.
#pragma once

#include <cstddef>

#include "platform/failure_sites.h"
#include "platform/run_log.h"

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

// The capacity of a line; a line is about 330 bytes.
inline constexpr std::size_t run_log_line_capacity = 1024;
using run_log_line = text_buffer<run_log_line_capacity>;

// How the run ended, for its line.
struct run_ending {
    // 0 or 1; -1 when a signal or a control event ended the process.
    int exit_status;
    // The name of the signal or control event that ended the process, or null:
    // then its number when that is nonzero, else no signal at all.
    const char* signal_name;
    int signal_number;
    long long wall_time_ms;
};

// The whole line, ending in a line feed, into line (which starts empty).
void format_run_log_line(run_log_line& line, const run_ending& ending);

// The error report's message and location; the first failure is the one the
// line reports.
void log_run_failure(const char* message, code_address where);

// From each host's record files, while the end is held: a record's write has
// stored all of its bytes. When it is the control record's (log_control_record
// came first), the line names the control record as written from now on.
void log_record_stored();
