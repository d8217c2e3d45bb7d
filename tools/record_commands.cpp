// shapegen-record's commands: showing, changing and making the two exchange
// records.
//
// Files are read and written the way a run moves them: 1024 bytes at byte 0,
// under a non-blocking open-file-description lock on the whole file (shared
// for reading, exclusive for writing), so that neither side ever sees half a
// record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/records.h"
#include "driver/run.h"
#include "tools/record_commands.h"

namespace {

enum class record_kind { return_record, control_record };

const char* kind_word(record_kind kind) {
    return kind == record_kind::return_record ? "return" : "control";
}

std::span<const record_field> fields_of(record_kind kind) {
    if (kind == record_kind::return_record) return return_record_fields;
    return control_record_fields;
}

bool same_name_ignoring_case(const std::string& a, const char* b) {
    const std::size_t length = std::strlen(b);
    if (a.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The kind of record a file holds: --kind when given, else its name.
record_kind kind_of(const std::string& path, const std::string& kind_option) {
    if (kind_option == "return") return record_kind::return_record;
    if (kind_option == "control") return record_kind::control_record;
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (same_name_ignoring_case(name, return_file_name)) return record_kind::return_record;
    if (same_name_ignoring_case(name, control_file_name)) return record_kind::control_record;
    throw usage_error{"cannot tell which record " + path + " holds: name it " + return_file_name +
                      " or " + control_file_name + ", or give --kind return|control"};
}

// ---- the fields' values ------------------------------------------------------

// A 16- or 32-bit little-endian two's complement field.
std::int64_t value_of(const exchange_record& record, const record_field& field) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < field.width; ++i) {
        bits |= static_cast<std::uint32_t>(record[field.offset + i]) << (8 * i);
    }
    if (field.width == 2) return static_cast<std::int16_t>(bits);
    return static_cast<std::int32_t>(bits);
}

// The characters as they could be typed back: printable ASCII as it is,
// every other byte as \xNN.
std::string escaped_characters(const exchange_record& record, const record_field& field) {
    std::string text;
    for (std::size_t i = 0; i < field.width; ++i) {
        const std::uint8_t byte = record[field.offset + i];
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        }
    }
    return text;
}

std::string hex_bytes(const exchange_record& record, const record_field& field) {
    std::string text;
    for (std::size_t i = 0; i < field.width; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", record[field.offset + i]);
        if (i > 0) text += ' ';
        text += hex;
    }
    return text;
}

std::string text_value(const exchange_record& record, const record_field& field) {
    switch (field.type) {
        case field_type::characters: {
            std::string quoted(1, '"');
            quoted += escaped_characters(record, field);
            quoted += '"';
            return quoted;
        }
        case field_type::bytes:
            return hex_bytes(record, field);
        case field_type::flag: {
            const std::int64_t value = value_of(record, field);
            const char* name = value == -1 ? " (set)" : value == 0 ? " (clear)" : "";
            return std::to_string(value) + name;
        }
        default:
            return std::to_string(value_of(record, field));
    }
}

std::string json_string(const std::string& bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

// Each byte as the character of the same number (U+0000 to U+00FF), so that
// any four bytes make a valid string.
std::string json_characters(const exchange_record& record, const record_field& field) {
    std::string text = "\"";
    for (std::size_t i = 0; i < field.width; ++i) {
        const std::uint8_t byte = record[field.offset + i];
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            text += escape;
        } else if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text + "\"";
}

std::string json_value(const exchange_record& record, const record_field& field) {
    switch (field.type) {
        case field_type::characters:
            return json_characters(record, field);
        case field_type::bytes: {
            std::string text = "[";
            for (std::size_t i = 0; i < field.width; ++i) {
                if (i > 0) text += ',';
                text += std::to_string(record[field.offset + i]);
            }
            return text + "]";
        }
        default:
            return std::to_string(value_of(record, field));
    }
}

// ---- what a record means -------------------------------------------------------

bool alarm_is_due(const exchange_record& record) {
    return value_of(record, check_flag_field) != 0 &&
           (value_of(record, counter_a_field) >= limit_value ||
            value_of(record, counter_b_field) > limit_value);
}

std::string return_meaning(const exchange_record& record) {
    const std::string limit = std::to_string(limit_value);
    if (value_of(record, check_flag_field) == 0) {
        return "limit check off: the next run draws a figure";
    }
    const std::int64_t a = value_of(record, counter_a_field);
    const std::int64_t b = value_of(record, counter_b_field);
    if (a >= limit_value) {
        return "limit check on, counter_a " + std::to_string(a) + " is " + limit +
               " or more: the next run sounds the alarm";
    }
    if (b > limit_value) {
        return "limit check on, counter_b " + std::to_string(b) + " is more than " + limit +
               ": the next run sounds the alarm";
    }
    return "limit check on, counter_a under " + limit + " and counter_b not over " + limit +
           ": the next run draws a figure";
}

std::string control_meaning(const exchange_record& record, bool exists) {
    if (!exists) return "no run has written it yet";
    const std::int64_t alarm_flag = value_of(record, alarm_flag_field);
    const std::int64_t reported = value_of(record, reported_limit_field);
    std::string path;
    if (alarm_flag == -1) {
        path = "the run that wrote it sounded the alarm";
    } else if (alarm_flag == 0) {
        path = "the run that wrote it drew a figure";
    } else {
        return "alarm_flag " + std::to_string(alarm_flag) + " is neither set nor clear";
    }
    if (reported == limit_value + 10) return path + ", with the limit check on";
    if (reported == 10) return path + ", with the limit check off";
    return path;
}

// ---- the files ---------------------------------------------------------------

std::string system_error(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

class record_file {
public:
    ~record_file() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    int descriptor() const { return descriptor_; }

    // Opens without creating; false when the file does not exist.
    bool open_existing(const std::string& path, int access) {
        path_ = path;
        descriptor_ = open(path.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (descriptor_ < 0 && errno == ENOENT) return false;
        if (descriptor_ < 0) throw file_failure{system_error(path, errno)};
        check_regular();
        return true;
    }

    void open_or_create(const std::string& path) {
        path_ = path;
        descriptor_ =
            open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
        if (descriptor_ < 0) throw file_failure{system_error(path, errno)};
        check_regular();
    }

    std::uint64_t length() const {
        struct stat status {};
        if (fstat(descriptor_, &status) != 0) throw file_failure{system_error(path_, errno)};
        return static_cast<std::uint64_t>(status.st_size);
    }

    // The run's kind of lock: never waits; a conflicting lock is "locked".
    void lock(short lock_type) {
        struct flock lock {};
        lock.l_type = lock_type;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;  // the whole file
        if (fcntl(descriptor_, F_OFD_SETLK, &lock) != 0) {
            if (errno == EAGAIN || errno == EACCES) {
                throw file_failure{path_ + ": locked: another program holds a conflicting lock" +
                                   (lock_type == F_WRLCK ? "; nothing written" : "")};
            }
            throw file_failure{system_error(path_, errno)};
        }
    }

    // The first 1024 bytes, zero-filled where the file is shorter.
    exchange_record read_record() const {
        exchange_record record{};
        std::size_t done = 0;
        while (done < record_size) {
            const ssize_t got = pread(descriptor_, record.data() + done, record_size - done,
                                      static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw file_failure{system_error(path_, errno)};
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return record;
    }

    void write_record(const exchange_record& record) const {
        std::size_t done = 0;
        while (done < record_size) {
            const ssize_t put = pwrite(descriptor_, record.data() + done, record_size - done,
                                       static_cast<off_t>(done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) throw file_failure{system_error(path_, put < 0 ? errno : ENOSPC)};
            done += static_cast<std::size_t>(put);
        }
    }

private:
    void check_regular() const {
        struct stat status {};
        if (fstat(descriptor_, &status) != 0) throw file_failure{system_error(path_, errno)};
        if (!S_ISREG(status.st_mode)) throw file_failure{path_ + ": not a regular file"};
    }

    std::string path_;
    int descriptor_ = -1;
};

// ---- show ----------------------------------------------------------------------

struct shown_record {
    std::string path;
    record_kind kind;
    bool exists = false;
    std::uint64_t length = 0;
    exchange_record bytes{};
};

shown_record load_for_show(const std::string& path, record_kind kind) {
    shown_record shown{path, kind};
    record_file file;
    shown.exists = file.open_existing(path, O_RDONLY);
    if (shown.exists) {
        file.lock(F_RDLCK);
        shown.length = file.length();
        shown.bytes = file.read_record();
    }
    return shown;
}

std::string length_note(const shown_record& shown) {
    if (!shown.exists) {
        return shown.kind == record_kind::return_record
                   ? "missing (a run creates it empty and reads 1024 zero bytes)"
                   : "missing (shown as 1024 zero bytes)";
    }
    const std::string length = std::to_string(shown.length) + " bytes";
    if (shown.length == 0) return length + " (read as 1024 zero bytes)";
    if (shown.length < record_size) {
        return length + " (read as 1024: zero bytes from byte " + std::to_string(shown.length) +
               " on)";
    }
    if (shown.length == record_size) return length;
    return length + " (only the first 1024 are read; " +
           std::to_string(shown.length - record_size) + " bytes beyond)";
}

void print_text(const shown_record& shown) {
    std::printf("%s: %s record, %s\n", shown.path.c_str(), kind_word(shown.kind),
                length_note(shown).c_str());
    std::printf("  offset  width  field           value\n");
    for (const record_field& field : fields_of(shown.kind)) {
        std::printf("  %6zu  %5zu  %-14s  %s\n", field.offset, field.width, field.name,
                    text_value(shown.bytes, field).c_str());
    }
    const std::string meaning = shown.kind == record_kind::return_record
                                    ? return_meaning(shown.bytes)
                                    : control_meaning(shown.bytes, shown.exists);
    std::printf("  %s\n", meaning.c_str());
}

void print_json(const shown_record& shown) {
    std::string line = "{\"file\":" + json_string(shown.path) + ",\"record\":\"" +
                       kind_word(shown.kind) +
                       "\",\"exists\":" + (shown.exists ? "true" : "false") +
                       ",\"length\":" + std::to_string(shown.length) + ",\"bytes_beyond_1024\":" +
                       std::to_string(shown.length > record_size ? shown.length - record_size : 0);
    for (const record_field& field : fields_of(shown.kind)) {
        line += ",\"" + std::string(field.name) + "\":" + json_value(shown.bytes, field);
    }
    if (shown.kind == record_kind::return_record) {
        line += std::string(",\"limit_check\":") +
                (value_of(shown.bytes, check_flag_field) != 0 ? "true" : "false") +
                ",\"next_run\":" + (alarm_is_due(shown.bytes) ? "\"alarm\"" : "\"figure\"");
    }
    std::printf("%s}\n", line.c_str());
}

int show_command(std::vector<std::string> paths, const std::string& kind_option, bool json) {
    if (paths.empty()) paths = {return_file_name, control_file_name};
    std::vector<record_kind> kinds;
    for (const auto& path : paths) kinds.push_back(kind_of(path, kind_option));
    int status = exit_done;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        try {
            const shown_record shown = load_for_show(paths[i], kinds[i]);
            if (json) {
                print_json(shown);
            } else {
                if (i > 0) std::printf("\n");
                print_text(shown);
            }
        } catch (const file_failure& failure) {
            std::fflush(stdout);
            std::fprintf(stderr, "shapegen-record: %s\n", failure.message.c_str());
            status = exit_failed;
        }
    }
    return status;
}

// ---- set and new ---------------------------------------------------------------

struct assignment {
    const record_field* field;
    std::vector<std::uint8_t> bytes;  // field.width bytes, as they go into the record
};

std::optional<std::int64_t> parse_integer(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

std::vector<std::uint8_t> little_endian(std::int64_t value, std::size_t width) {
    std::vector<std::uint8_t> bytes;
    const auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < width; ++i) {
        bytes.push_back(static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF));
    }
    return bytes;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four characters, with \xNN for any byte and \\ for a backslash.
std::optional<std::vector<std::uint8_t>> parse_characters(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(static_cast<std::uint8_t>(text[i]));
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.push_back('\\');
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hex_digit(text[i + 2]) >= 0 &&
                   hex_digit(text[i + 3]) >= 0) {
            bytes.push_back(
                static_cast<std::uint8_t>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3])));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

// Hexadecimal bytes: "02 03 03 03", "02,03,03,03", "02:03:03:03" or "02030303".
std::optional<std::vector<std::uint8_t>> parse_hex_bytes(const std::string& text) {
    std::vector<std::string> groups(1);
    for (const char c : text) {
        if (c == ' ' || c == ',' || c == ':') {
            groups.emplace_back();
        } else {
            groups.back() += c;
        }
    }
    if (groups.size() == 1 && groups[0].size() > 2) {
        const std::string joined = groups[0];
        if (joined.size() % 2 != 0) return std::nullopt;
        groups.clear();
        for (std::size_t i = 0; i < joined.size(); i += 2) groups.push_back(joined.substr(i, 2));
    }
    std::vector<std::uint8_t> bytes;
    for (const auto& group : groups) {
        if (group.empty() || group.size() > 2) return std::nullopt;
        int value = 0;
        for (const char c : group) {
            if (hex_digit(c) < 0) return std::nullopt;
            value = value * 16 + hex_digit(c);
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::vector<std::uint8_t> encode_value(const record_field& field, const std::string& value) {
    const std::string what = std::string(field.name) + "=" + value + ": ";
    switch (field.type) {
        case field_type::flag: {
            if (value == "set" || value == "-1") return little_endian(-1, field.width);
            if (value == "clear" || value == "0") return little_endian(0, field.width);
            throw usage_error{what + "a flag is -1 (set) or 0 (clear)"};
        }
        case field_type::characters: {
            const auto bytes = parse_characters(value);
            if (!bytes || bytes->size() != field.width) {
                throw usage_error{what + std::string(field.name) + " is " +
                                  std::to_string(field.width) +
                                  " characters (\\xNN for any byte, \\\\ for a backslash)"};
            }
            return *bytes;
        }
        case field_type::bytes: {
            const auto bytes = parse_hex_bytes(value);
            if (!bytes || bytes->size() != field.width) {
                throw usage_error{what + std::string(field.name) + " is " +
                                  std::to_string(field.width) +
                                  " hexadecimal bytes, for example 02,03,03,03"};
            }
            return *bytes;
        }
        default: {
            const std::int64_t lowest = field.width == 2 ? INT16_MIN : INT32_MIN;
            const std::int64_t highest = field.width == 2 ? INT16_MAX : INT32_MAX;
            const auto number = parse_integer(value);
            if (!number) throw usage_error{what + "not a whole number"};
            if (*number < lowest || *number > highest) {
                throw usage_error{what + "out of range for a " + std::to_string(field.width * 8) +
                                  "-bit signed field (" + std::to_string(lowest) + " to " +
                                  std::to_string(highest) + ")"};
            }
            return little_endian(*number, field.width);
        }
    }
}

std::vector<assignment> parse_assignments(record_kind kind, const std::vector<std::string>& texts) {
    std::vector<assignment> assignments;
    for (const auto& text : texts) {
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) throw usage_error{"'" + text + "' is not FIELD=VALUE"};
        const std::string name = text.substr(0, equals);
        const record_field* found = nullptr;
        for (const record_field& field : fields_of(kind)) {
            if (name == field.name) found = &field;
        }
        if (found == nullptr) {
            std::string names;
            for (const record_field& field : fields_of(kind)) {
                names += (names.empty() ? "" : ", ") + std::string(field.name);
            }
            throw usage_error{"the " + std::string(kind_word(kind)) + " record has no field '" +
                              name + "' (its fields: " + names + ")"};
        }
        for (const auto& earlier : assignments) {
            if (earlier.field == found) throw usage_error{name + " is given twice"};
        }
        assignments.push_back({found, encode_value(*found, text.substr(equals + 1))});
    }
    return assignments;
}

void apply(exchange_record& record, const std::vector<assignment>& assignments) {
    for (const auto& change : assignments) {
        for (std::size_t i = 0; i < change.bytes.size(); ++i) {
            record[change.field->offset + i] = change.bytes[i];
        }
    }
}

// Every value is checked before the file is opened: a bad one leaves it as it was.
int set_command(const std::string& path, const std::string& kind_option,
                const std::vector<std::string>& texts) {
    const record_kind kind = kind_of(path, kind_option);
    const std::vector<assignment> assignments = parse_assignments(kind, texts);
    record_file file;
    file.open_or_create(path);
    file.lock(F_WRLCK);
    exchange_record record = file.read_record();
    apply(record, assignments);
    file.write_record(record);
    return exit_done;
}

int new_command(const std::string& path, const std::string& kind_option,
                const std::vector<std::string>& texts) {
    const record_kind kind = kind_of(path, kind_option);
    const std::vector<assignment> assignments = parse_assignments(kind, texts);
    exchange_record record{};
    apply(record, assignments);
    record_file file;
    file.open_or_create(path);
    file.lock(F_WRLCK);
    const std::uint64_t old_length = file.length();
    file.write_record(record);
    if (old_length > record_size) {
        if (ftruncate(file.descriptor(), static_cast<off_t>(record_size)) != 0) {
            throw file_failure{system_error(path, errno)};
        }
        std::fprintf(stderr, "shapegen-record: %s: the %llu bytes beyond 1024 are removed\n",
                     path.c_str(), static_cast<unsigned long long>(old_length - record_size));
    }
    return exit_done;
}

}  // namespace

int show_records(std::vector<std::string> paths, const std::string& kind_option, bool json) {
    return show_command(std::move(paths), kind_option, json);
}

int set_record_fields(const std::string& path, const std::string& kind_option,
                      const std::vector<std::string>& texts) {
    return set_command(path, kind_option, texts);
}

int make_new_record(const std::string& path, const std::string& kind_option,
                    const std::vector<std::string>& texts) {
    return new_command(path, kind_option, texts);
}
