#include "driver/records.h"

#include "platform/files.h"

exchange_record return_record{};
exchange_record control_record{};

namespace {

std::int16_t load_16(const exchange_record& record, std::size_t offset) {
    return static_cast<std::int16_t>(record[offset] | (record[offset + 1] << 8));
}

std::int32_t load_32(const exchange_record& record, std::size_t offset) {
    const std::uint32_t value = static_cast<std::uint32_t>(record[offset]) |
                                static_cast<std::uint32_t>(record[offset + 1]) << 8 |
                                static_cast<std::uint32_t>(record[offset + 2]) << 16 |
                                static_cast<std::uint32_t>(record[offset + 3]) << 24;
    return static_cast<std::int32_t>(value);
}

void store_16(exchange_record& record, std::size_t offset, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    record[offset] = static_cast<std::uint8_t>(bits & 0xFF);
    record[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

void store_32(exchange_record& record, std::size_t offset, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        record[offset + i] = static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF);
    }
}

}  // namespace

std::int16_t check_flag() { return load_16(return_record, check_flag_field.offset); }
std::int32_t counter_a() { return load_32(return_record, counter_a_field.offset); }
std::int32_t counter_b() { return load_32(return_record, counter_b_field.offset); }

void clear_counters() {
    store_32(return_record, counter_a_field.offset, 0);
    store_32(return_record, counter_b_field.offset, 0);
}

void fill_control_record(std::int32_t reported_limit, std::int16_t alarm_flag) {
    store_32(control_record, reported_limit_field.offset, reported_limit);
    store_16(control_record, control_word_1_field.offset, 500);
    store_16(control_record, control_word_2_field.offset, 0);
    store_16(control_record, control_word_3_field.offset, -1);
    constexpr std::uint8_t control_codes[] = {2, 3, 3, 3};
    for (std::size_t i = 0; i < control_codes_field.width; ++i) {
        control_record[control_codes_field.offset + i] = control_codes[i];
    }
    store_16(control_record, alarm_flag_field.offset, alarm_flag);
    store_16(control_record, control_word_4_field.offset, 0);
    store_16(control_record, control_word_5_field.offset, 0);
}

void read_return_record() {
    open_exchange_file(return_file_name, failure_address::read_return_open);
    read_exchange_file(return_record.data(), record_size, failure_address::read_return_read);
    close_exchange_file(failure_address::read_return_close);
}

void write_return_record() {
    open_exchange_file(return_file_name, failure_address::write_return_open);
    write_exchange_file(return_record.data(), record_size, failure_address::write_return_write);
    close_exchange_file(failure_address::write_return_close);
}

void write_control_record() {
    open_exchange_file(control_file_name, failure_address::write_control_open);
    write_exchange_file(control_record.data(), record_size, failure_address::write_control_write);
    close_exchange_file(failure_address::write_control_close);
    close_all_files();
}
