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

// The one codec of the 16- and 32-bit fields and the limit check, as pure
// functions: the run, shapegen-record and the tests all decide with these.

// A 16- or 32-bit field of record (signed_16, signed_32 or flag):
// little-endian two's complement.
constexpr std::int32_t field_value(const exchange_record& record, const record_field& field) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < field.width; ++i) {
        bits |= static_cast<std::uint32_t>(record[field.offset + i]) << (8 * i);
    }
    if (field.width == 2) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
    }
    return static_cast<std::int32_t>(bits);
}

// Stores value into a 16- or 32-bit field: its low field.width bytes,
// little-endian.
constexpr void store_field_value(exchange_record& record, const record_field& field,
                                 std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < field.width; ++i) {
        record[field.offset + i] = static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF);
    }
}

inline constexpr std::int16_t limit_value = 8000;

// What a return record decides: with the limit check on (check_flag not 0)
// the limit is limit_value, and the alarm is due when counter_b is above it or
// counter_a at or above it; with the check off the limit stays 0 and a figure
// is drawn. alarm_flag is -1 for the alarm, 0 for a figure, as the control
// record reports it.
struct run_decision {
    std::int16_t limit;
    std::int16_t alarm_flag;
};

constexpr run_decision decide_from_return_record(const exchange_record& record) {
    run_decision decision{0, 0};
    if (field_value(record, check_flag_field) != 0) {
        decision.limit = limit_value;
        const bool alarm_due = field_value(record, counter_b_field) > limit_value ||
                               field_value(record, counter_a_field) >= limit_value;
        decision.alarm_flag = alarm_due ? -1 : 0;
    }
    return decision;
}

// Held as the bytes stand in the files; both all zero at program start.
extern exchange_record return_record;
extern exchange_record control_record;

// Fields of the return record as the run holds it.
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
