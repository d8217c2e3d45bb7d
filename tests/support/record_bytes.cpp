/*
 * Builds the bytes of exchange records one at a time, low byte first, so that the result does not
 * depend on the host's byte order or on struct padding. The record builders start from a
 * full-length string and overwrite fields at fixed offsets; the field writers never lengthen it,
 * so the caller must size it first.
 */
#include "support/record_bytes.h"

#include <algorithm>

std::string little_endian_16(std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

std::string little_endian_32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return bytes;
}

void put_16(std::string& bytes, std::size_t offset, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes[offset] = static_cast<char>(bits & 0xFF);
    bytes[offset + 1] = static_cast<char>(bits >> 8);
}

void put_32(std::string& bytes, std::size_t offset, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
}

std::string return_record_bytes(std::int16_t check, std::int32_t counter_a, std::int32_t counter_b,
                                std::size_t size) {
    // Built with at least 30 bytes so that the tag at 26 to 29 fits; the last resize cuts a
    // shorter record.
    std::string bytes(std::max<std::size_t>(size, 30), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // 37 is odd, so 256 neighbouring bytes all differ: 11, 48, 85 and so on.
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    }
    bytes.replace(26, 4, "TAG!");  // return_tag
    put_16(bytes, 0, check);
    put_32(bytes, 6, counter_a);
    put_32(bytes, 10, counter_b);
    bytes.resize(size);
    return bytes;
}

std::string alarm_return_record() {
    std::string bytes(1024, '\0');
    put_16(bytes, 0, -1);
    put_32(bytes, 6, 8000);
    return bytes;
}

std::string control_record_bytes(bool check_flag_set, bool alarm) {
    std::string bytes(20, '\0');
    // 8010 is 0x1F4A, stored as 4A 1F 00 00.
    put_32(bytes, 0, check_flag_set ? 8010 : 10);
    put_16(bytes, 4, 500);
    put_16(bytes, 8, -1);
    bytes.replace(10, 4, "\x02\x03\x03\x03");
    put_16(bytes, 14, alarm ? -1 : 0);
    return bytes;
}
