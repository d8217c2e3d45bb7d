// The two 1024-byte exchange records and their files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t record_size = 1024;
using exchange_record = std::array<std::uint8_t, record_size>;

inline constexpr const char* return_file_name = "RETURN.DTA";
inline constexpr const char* control_file_name = "CONTROL.DTA";

// Held as the bytes stand in the files; both all zero at program start.
extern exchange_record return_record;
extern exchange_record control_record;

// Return record fields.
std::int16_t check_flag();
std::int32_t counter_a();
std::int32_t counter_b();
// Sets counter_a and counter_b (bytes 6 to 13) to 0; every other byte stays.
void clear_counters();

// Control record: fills bytes 0 to 19; bytes 20 to 1023 stay zero.
void fill_control_record(std::int32_t reported_limit, std::int16_t alarm_flag);

// First 1024 bytes of RETURN.DTA, zero-filled where the file is shorter.
void read_return_record();
// The whole return record back to byte 0 of RETURN.DTA.
void write_return_record();
// The whole control record to byte 0 of CONTROL.DTA; every file closed.
void write_control_record();
