/*
 * Keeps both exchange records in memory as raw file bytes and moves them to and from disk. The
 * return record must be read before the accessors mean anything; on the alarm path its counters
 * are zeroed and it is written back. The control record must be filled before it is written.
 */
#include "driver/records.h"

#include "platform/files.h"

exchange_record return_record{};
exchange_record control_record{};

std::int16_t check_flag() {
    // The field is two bytes wide, so field_value has already sign-extended it and this narrowing
    // loses nothing.
    return static_cast<std::int16_t>(field_value(return_record, check_flag_field));
}
std::int32_t counter_a() { return field_value(return_record, counter_a_field); }
std::int32_t counter_b() { return field_value(return_record, counter_b_field); }

void clear_counters() {
    store_field_value(return_record, counter_a_field, 0);
    store_field_value(return_record, counter_b_field, 0);
}

void fill_control_record(std::int32_t reported_limit, std::int16_t alarm_flag) {
    // A limit of 8000 arrives here as 8010, hex 1F4A, and is stored as bytes 4A 1F 00 00.
    store_field_value(control_record, reported_limit_field, reported_limit);
    store_field_value(control_record, control_word_1_field, 500);
    store_field_value(control_record, control_word_2_field, 0);
    store_field_value(control_record, control_word_3_field, -1);
    constexpr std::uint8_t control_codes[] = {2, 3, 3, 3};
    // The field's width bounds the loop, so control_codes must hold at least that many entries,
    // here four.
    for (std::size_t i = 0; i < control_codes_field.width; ++i) {
        control_record[control_codes_field.offset + i] = control_codes[i];
    }
    store_field_value(control_record, alarm_flag_field, alarm_flag);
    store_field_value(control_record, control_word_4_field, 0);
    store_field_value(control_record, control_word_5_field, 0);
}

void read_return_record() {
    open_exchange_file(return_file_name, exchange_use::read, failure_address::read_return_open);
    read_exchange_file(return_record.data(), record_size, failure_address::read_return_read);
    close_exchange_file(failure_address::read_return_close);
}

void write_return_record() {
    open_exchange_file(return_file_name, exchange_use::write, failure_address::write_return_open);
    write_exchange_file(return_record.data(), record_size, failure_address::write_return_write);
    close_exchange_file(failure_address::write_return_close);
}

void write_control_record() {
    open_exchange_file(control_file_name, exchange_use::write, failure_address::write_control_open);
    write_exchange_file(control_record.data(), record_size, failure_address::write_control_write);
    close_exchange_file(failure_address::write_control_close);
    close_all_files();
}
