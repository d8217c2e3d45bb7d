// RETURN.DTA of any content and length: the fields read from it, the run's
// decision, the control record written for it, and the alarm path's rewrite
// of the return record.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/records.h"
#include "driver/run.h"

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::string directory;

void remove_run_directory() {
    unlink(return_file_name);
    unlink(control_file_name);
    rmdir(directory.c_str());
}

void write_whole_file(const char* name, const std::uint8_t* data, std::size_t size) {
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    require(fd >= 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = write(fd, data + done, size - done);
        require(written > 0);
        done += static_cast<std::size_t>(written);
    }
    close(fd);
}

std::vector<std::uint8_t> read_whole_file(const char* name) {
    std::vector<std::uint8_t> bytes;
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    require(fd >= 0);
    std::uint8_t buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    close(fd);
    require(got == 0);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/shapegen-record-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr);
    directory = pattern;
    require(chdir(directory.c_str()) == 0);
    std::atexit(remove_run_directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_whole_file(return_file_name, data, size);
    read_return_record();

    // The first 1024 bytes of the file, zero past its end.
    exchange_record record{};
    std::copy(data, data + std::min(size, record_size), record.begin());
    require(return_record == record);
    require(check_flag() == field_value(record, check_flag_field));
    require(counter_a() == field_value(record, counter_a_field));
    require(counter_b() == field_value(record, counter_b_field));

    // The run decides from the record it read as the limit check does from
    // the file's bytes: on when check_flag is not 0; the alarm is due when
    // counter_b is above the limit or counter_a at or above it.
    const run_decision decision = decide_run();
    const run_decision rule = decide_from_return_record(record);
    require(decision.limit == rule.limit);
    require(decision.alarm_flag == rule.alarm_flag);
    const bool check_on = rule.limit != 0;
    const bool alarm = rule.alarm_flag != 0;
    require(rule.limit == (check_on ? 8000 : 0));
    require(rule.alarm_flag == (alarm ? -1 : 0));

    // The control record: the limit plus 10, the fixed words and codes, the
    // alarm flag, zero from byte 16 on.
    fill_control_record(static_cast<std::int16_t>(decision.limit + 10), decision.alarm_flag);
    write_control_record();
    const std::vector<std::uint8_t> control_file = read_whole_file(control_file_name);
    require(control_file.size() == record_size);
    exchange_record control{};
    std::copy(control_file.begin(), control_file.end(), control.begin());
    require(field_value(control, reported_limit_field) == (check_on ? 8010 : 10));
    const std::uint8_t fixed[] = {0xF4, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x02, 0x03, 0x03, 0x03};
    require(std::memcmp(control.data() + 4, fixed, sizeof fixed) == 0);
    require(field_value(control, alarm_flag_field) == decision.alarm_flag);
    for (std::size_t i = 16; i < record_size; ++i) {
        require(control[i] == 0);
    }

    // The alarm path clears both counters and writes the record back over the
    // first 1024 bytes; the rest of a longer file stays.
    if (alarm) {
        clear_counters();
        write_return_record();
        std::vector<std::uint8_t> expected(data, data + size);
        expected.resize(std::max(size, record_size), 0);
        std::fill(expected.begin() + 6, expected.begin() + 14, 0);
        require(read_whole_file(return_file_name) == expected);
    }
    return 0;
}
