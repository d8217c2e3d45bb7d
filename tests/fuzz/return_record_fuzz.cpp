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

std::int64_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t offset, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | bytes[offset + static_cast<std::size_t>(i)];
    }
    return size == 2 ? static_cast<std::int16_t>(value) : static_cast<std::int32_t>(value);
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
    std::vector<std::uint8_t> record(data, data + std::min(size, record_size));
    record.resize(record_size, 0);
    require(std::memcmp(return_record.data(), record.data(), record_size) == 0);
    require(check_flag() == little_endian(record, 0, 2));
    require(counter_a() == little_endian(record, 6, 4));
    require(counter_b() == little_endian(record, 10, 4));

    // The limit check: on when check_flag is not 0; the alarm is due when
    // counter_b is above the limit or counter_a at or above it.
    const run_decision decision = decide_run();
    const bool check_on = check_flag() != 0;
    const bool alarm = check_on && (counter_b() > 8000 || counter_a() >= 8000);
    require(decision.limit == (check_on ? 8000 : 0));
    require(decision.alarm_flag == (alarm ? -1 : 0));

    // The control record: the limit plus 10, the fixed words and codes, the
    // alarm flag, zero from byte 16 on.
    fill_control_record(static_cast<std::int16_t>(decision.limit + 10), decision.alarm_flag);
    write_control_record();
    const std::vector<std::uint8_t> control = read_whole_file(control_file_name);
    require(control.size() == record_size);
    require(little_endian(control, 0, 4) == (check_on ? 8010 : 10));
    const std::uint8_t fixed[] = {0xF4, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x02, 0x03, 0x03, 0x03};
    require(std::memcmp(control.data() + 4, fixed, sizeof fixed) == 0);
    require(little_endian(control, 14, 2) == decision.alarm_flag);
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
