// The two 1024-byte exchange records and their files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t record_size = 1024;
using exchange_record = std::array<std::uint8_t, record_size>;

inline constexpr const char* return_file_name = "RETURN.DTA";
inline constexpr const char* control_file_name = "CONTROL.DTA";

// The named fields of the two records, as docs/records.md lists them. Every
// byte that no field names is not interpreted (return record) or zero
// (control record).
enum class field_type {
    signed_16,   // little-endian two's complement
    signed_32,   // little-endian two's complement
    flag,        // 16 bits: -1 set, 0 clear
    characters,  // bytes that stand for characters
    bytes,       // raw bytes
};

struct record_field {
    const char* name;
    std::size_t offset;
    std::size_t width;  // bytes
    field_type type;
};

inline constexpr record_field check_flag_field{"check_flag", 0, 2, field_type::signed_16};
inline constexpr record_field counter_a_field{"counter_a", 6, 4, field_type::signed_32};
inline constexpr record_field counter_b_field{"counter_b", 10, 4, field_type::signed_32};
inline constexpr record_field return_tag_field{"return_tag", 26, 4, field_type::characters};

inline constexpr record_field reported_limit_field{"reported_limit", 0, 4, field_type::signed_32};
inline constexpr record_field control_word_1_field{"control_word_1", 4, 2, field_type::signed_16};
inline constexpr record_field control_word_2_field{"control_word_2", 6, 2, field_type::signed_16};
inline constexpr record_field control_word_3_field{"control_word_3", 8, 2, field_type::signed_16};
inline constexpr record_field control_codes_field{"control_codes", 10, 4, field_type::bytes};
inline constexpr record_field alarm_flag_field{"alarm_flag", 14, 2, field_type::flag};
inline constexpr record_field control_word_4_field{"control_word_4", 16, 2, field_type::signed_16};
inline constexpr record_field control_word_5_field{"control_word_5", 18, 2, field_type::signed_16};

inline constexpr std::array<record_field, 4> return_record_fields{
    check_flag_field, counter_a_field, counter_b_field, return_tag_field};
inline constexpr std::array<record_field, 8> control_record_fields{
    reported_limit_field, control_word_1_field, control_word_2_field, control_word_3_field,
    control_codes_field,  alarm_flag_field,     control_word_4_field, control_word_5_field};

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
