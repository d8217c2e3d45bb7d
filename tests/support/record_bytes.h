// The exchange records as bytes, for the tests that write a return record
// before a run or compare the control record after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Little-endian 16- and 32-bit fields as bytes.
std::string little_endian_16(std::int16_t value);
std::string little_endian_32(std::int32_t value);

// Little-endian 16- and 32-bit fields written into bytes at offset.
void put_16(std::string& bytes, std::size_t offset, std::int16_t value);
void put_32(std::string& bytes, std::size_t offset, std::int32_t value);

// A return record of the given size: check_flag at 0, counter_a at 6 and
// counter_b at 10; every other byte holds filler so that a change shows.
std::string return_record_bytes(std::int16_t check, std::int32_t counter_a, std::int32_t counter_b,
                                std::size_t size = 1024);

// A 1024-byte return record that fires the alarm: check_flag -1 and counter_a
// 8000, every other byte zero.
std::string alarm_return_record();

// The first 20 bytes of the only three control records that can arise: the
// check flag clear (a figure), or set with or without the alarm.
std::string control_record_bytes(bool check_flag_set, bool alarm);
