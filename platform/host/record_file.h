// The exchange records as shapegen-record reads and changes them, on each
// host's own file API (posix/record_file.cpp, windows/record_file.cpp): 1024
// bytes at byte 0, under a lock that never waits (shared for reading,
// exclusive for writing), the way a run moves them. A record is changed in
// place, never replaced by another file, and a change stores all 1024 bytes
// or leaves the file as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t record_file_bytes = 1024;
using record_file_record = std::array<std::uint8_t, record_file_bytes>;

// Thrown when a record file cannot be read or written, or is locked; the
// message names the file.
struct record_file_failure {
    std::string message;
};

enum class record_lock { shared, exclusive };

class record_file {
public:
    record_file() = default;
    record_file(const record_file&) = delete;
    record_file& operator=(const record_file&) = delete;
    ~record_file();

    // Opens without creating, for reading only or for reading and writing;
    // false when the file does not exist. A file whose folder is missing is
    // "Path not found", as a run there would report it.
    bool open_existing(const std::string& path, bool for_writing);
    // Opens for reading and writing; a missing file is created empty.
    void open_or_create(const std::string& path);
    // A file that open_or_create made is removed again, if it is still the
    // one under its name: a failed change leaves no file where there was none.
    void remove_if_created() const;
    std::uint64_t length() const;
    // The run's kind of lock: never waits; a conflicting lock is "locked".
    void lock(record_lock kind) const;
    // The first 1024 bytes, zero-filled where the file is shorter.
    record_file_record read_record() const;
    // The space for a whole record, taken before the first byte is written,
    // so that a full disk refuses the change instead of cutting it short.
    void reserve_record() const;
    // All 1024 bytes at byte 0, or, when not all of them can be stored, the
    // file put back as it was: its old bytes and its old length.
    void write_record(const record_file_record& record, const record_file_record& old_record,
                      std::uint64_t old_length) const;
    // Cuts a longer file to one record.
    void cut_to_record() const;
    // The change on the storage before the tool says it is done.
    void make_durable() const;

private:
    void check_regular() const;

    std::string path_;
    // The open file: on Windows a C runtime descriptor that owns the handle.
    int descriptor_ = -1;
    bool created_ = false;
};

// Refuses, before the file is touched, a change that a limit of the process
// on the size of its files would cut short (POSIX's RLIMIT_FSIZE).
void check_file_size_limit(const std::string& path);

// Past a file-size limit a write fails and is reported, instead of ending
// the process (POSIX's SIGXFSZ); nothing to do where there is no such signal.
void report_file_size_limit_as_error();

// The name of the file without its folder (the host's separators).
std::string file_base_name(const std::string& path);

// Holds back what would end the tool while a record file is changed (POSIX's
// end signals; Windows' console control events), so that the change is
// whole; it takes effect once the change is done.
void hold_end_of_tool();
void release_end_of_tool();

class end_of_tool_held {
public:
    end_of_tool_held() { hold_end_of_tool(); }
    ~end_of_tool_held() { release_end_of_tool(); }
    end_of_tool_held(const end_of_tool_held&) = delete;
    end_of_tool_held& operator=(const end_of_tool_held&) = delete;
};
