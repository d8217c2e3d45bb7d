// shapegen-record's commands: showing, reading, changing and making the two
// exchange records.
//
// Files are read and written the way a run moves them: 1024 bytes at byte 0,
// under a non-blocking open-file-description lock on the whole file (shared
// for reading, exclusive for writing), so that neither side ever sees half a
// record. A record is changed in place, never replaced by another file: the
// locks, the open descriptors of a controller, links, mode and owner all stay
// with the file. A change stores all 1024 bytes or leaves the file as it was.
#include <algorithm>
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
#include "platform/host/record_file.h"
#include "platform/host/standard_output.h"
#include "tools/record_commands.h"

namespace {

const char* kind_word(record_kind kind) {
    return kind == record_kind::return_kind ? "return" : "control";
}

// Gives a view of the kind's field table, not a copy. The listings follow the table's order, and
// the pointers that field_named takes from it can be compared to tell whether two names mean the
// same field.
std::span<const record_field> fields_of(record_kind kind) {
    if (kind == record_kind::return_kind) return return_record_fields;
    return control_record_fields;
}

// Field names must match exactly, case included, unlike the file names that kind_of compares. An
// unknown name gives null, and each caller turns that into its own message.
const record_field* field_named(record_kind kind, const std::string& name) {
    for (const record_field& field : fields_of(kind)) {
        if (name == field.name) return &field;
    }
    return nullptr;
}

std::string field_names_of(record_kind kind) {
    std::string names;
    for (const record_field& field : fields_of(kind)) {
        names += (names.empty() ? "" : ", ") + std::string(field.name);
    }
    return names;
}

// Folds only A to Z, so the result does not depend on the locale and bytes above 0x7F must be
// equal as they are. The lengths are compared first, which keeps a[i] within the string.
bool same_name_ignoring_case(const std::string& a, const char* b) {
    const std::size_t length = std::strlen(b);
    if (a.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Builds the exception without throwing it, so that get and the assignment parser can each throw
// it where they find the bad name.
bad_argument no_such_field(record_kind kind, const std::string& name) {
    return {"the " + std::string(kind_word(kind)) + " record has no field '" + name +
            "' (its fields: " + field_names_of(kind) + ")"};
}

// The record that the named fields belong to, when they all belong to one.
std::optional<record_kind> kind_of_fields(const std::vector<std::string>& names) {
    // Stays empty when no names are given, which kind_of takes as no help in choosing.
    std::optional<record_kind> kind;
    std::string first;
    for (const auto& name : names) {
        std::optional<record_kind> this_kind;
        for (const record_kind candidate : {record_kind::return_kind, record_kind::control_kind}) {
            if (field_named(candidate, name) != nullptr) this_kind = candidate;
        }
        if (!this_kind) {
            throw bad_argument{
                "no record has a field '" + name +
                "' (the return record's: " + field_names_of(record_kind::return_kind) +
                "; the control record's: " + field_names_of(record_kind::control_kind) + ")"};
        }
        // Each name is compared with the one before it. As the first mismatch throws, all names up
        // to here share one kind, and the message can name two fields that really clash.
        if (kind && *kind != *this_kind) {
            throw bad_argument{first + " and " + name +
                               " are fields of different records: give one FILE's fields"};
        }
        kind = this_kind;
        first = name;
    }
    return kind;
}

// The kind of record a file holds: --kind when given, else its name, else
// the record of the fields named.
record_kind kind_of(const std::string& path, kind_option chosen,
                    const std::vector<std::string>& field_names = {}) {
    // An explicit choice wins even over a file name that says otherwise. The field names are not
    // looked at in that case or when the file name decides, so the commands check them against the
    // kind again.
    if (chosen) return *chosen;
    const std::string name = file_base_name(path);
    if (same_name_ignoring_case(name, return_file_name)) return record_kind::return_kind;
    if (same_name_ignoring_case(name, control_file_name)) return record_kind::control_kind;
    if (const auto kind = kind_of_fields(field_names)) return *kind;
    throw bad_argument{"cannot tell which record " + path + " holds: name it " + return_file_name +
                       " or " + control_file_name +
                       ", give --kind return|control, or name fields of one record"};
}

// The field names of FIELD=VALUE texts (a text without "=" as a whole).
std::vector<std::string> names_assigned(const std::vector<std::string>& texts) {
    std::vector<std::string> names;
    // Without an "=", find gives npos and substr keeps the whole text. Such a text can still help
    // to choose the kind here; parse_assignments is what refuses it.
    for (const auto& text : texts) names.push_back(text.substr(0, text.find('=')));
    return names;
}

// ---- standard output -----------------------------------------------------------

// Written at once, so that a full disk, a closed pipe or a closed standard
// output is known by the command that printed; as text, its lines ended as
// the host ends them.
void print(const std::string& text) {
    // errno is read straight after the failed write, before another call can change it, and
    // travels in the exception to whoever reports it.
    if (!write_standard_output_text(text.data(), text.size())) throw output_failure{errno};
}

// ---- the fields' values ------------------------------------------------------

// The characters as they could be typed back: printable ASCII as it is,
// every other byte as \xNN.
std::string escaped_characters(const exchange_record& record, const record_field& field) {
    std::string text;
    for (std::size_t i = 0; i < field.width; ++i) {
        const std::uint8_t byte = record[field.offset + i];
        // The backslash is doubled because it starts an escape. Bytes 41 5C 00 42 become A\\\x00B,
        // which parse_characters turns back into the same four bytes.
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            char hex[8];
            // Always two digits, since parse_characters takes exactly two after the x; a following
            // character that happens to be a hex digit is then not drawn into the escape.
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
        // Two digits and the ending zero fit the four-byte buffer. The spaces between the bytes
        // are one of the separators that parse_hex_bytes accepts, so the output can be given to
        // set again.
        std::snprintf(hex, sizeof hex, "%02X", record[field.offset + i]);
        if (i > 0) text += ' ';
        text += hex;
    }
    return text;
}

// A value as set and new take it back.
std::string plain_value(const exchange_record& record, const record_field& field) {
    switch (field.type) {
        case field_type::characters:
            return escaped_characters(record, field);
        case field_type::bytes:
            return hex_bytes(record, field);
        // Flags come here along with the numbers and print as bare numbers, -1 or 0 for the two
        // values that encode_value knows. The words for them are added only in text_value.
        default:
            return std::to_string(field_value(record, field));
    }
}

std::string text_value(const exchange_record& record, const record_field& field) {
    switch (field.type) {
        case field_type::characters:
            return '"' + escaped_characters(record, field) + '"';
        case field_type::flag: {
            const std::int32_t value = field_value(record, field);
            // A flag field can hold any number, so a value other than -1 and 0 is shown without a
            // word beside it.
            const char* name = value == -1 ? " (set)" : value == 0 ? " (clear)" : "";
            return std::to_string(value) + name;
        }
        default:
            return plain_value(record, field);
    }
}

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0.
std::size_t utf8_sequence_length(const std::string& text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The second byte's range is narrowed for some lead bytes. The third and fourth bytes can be
    // anything from 0x80 to 0xBF.
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
        if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;   // no overlong forms
        if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF end here: continuation bytes with no start,
        // two-byte overlong forms, and values too large for Unicode.
        return 0;
    }
    // Must come before the bytes after the lead are read: a sequence cut off by the end of the
    // text counts as malformed. E2 82 alone gives 0, while E2 82 AC gives 3.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < second_low || byte(at + 1) > second_high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

bool is_utf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// A JSON string of text: every byte that is not part of well-formed UTF-8
// becomes U+FFFD, so that the string is valid whatever the bytes.
std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        const auto byte = static_cast<std::uint8_t>(text[at]);
        if (length == 0) {
            quoted += "\\uFFFD";
            // Steps over just the one bad byte, so that a valid character right after it is still
            // found: 61 FF 62 becomes a, U+FFFD, b.
            at += 1;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            // From here on the byte starts a well-formed sequence. Quotes, backslashes and control
            // bytes are all below 0x80, so their length is 1 and the step at the end of the loop
            // fits them too.
            quoted += '\\';
            quoted += text[at];
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            quoted += escape;
        } else {
            quoted.append(text, at, length);
        }
        at += length;
    }
    return quoted + "\"";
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
            // Bytes from 0x80 up become two bytes of UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 |
            // 0x29 = 0xA9. A reader recovers the byte as the character's number, with no
            // replacement as in json_string.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text + "\"";
}

// The bytes are written in decimal, as JSON has no hexadecimal numbers: 02 03 03 0A becomes
// [2,3,3,10].
std::string json_numbers(const std::uint8_t* bytes, std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += std::to_string(bytes[i]);
    }
    return text + "]";
}

std::string json_value(const exchange_record& record, const record_field& field) {
    switch (field.type) {
        case field_type::characters:
            return json_characters(record, field);
        case field_type::bytes:
            return json_numbers(record.data() + field.offset, field.width);
        default:
            return std::to_string(field_value(record, field));
    }
}

// ---- what a record means -------------------------------------------------------

std::string return_meaning(const exchange_record& record) {
    const std::string limit = std::to_string(limit_value);
    // The decision comes from decide_from_return_record; the code below only puts it into words.
    // The order matters: with the limit off, the counters play no part in the answer.
    const run_decision decision = decide_from_return_record(record);
    if (decision.limit == 0) {
        return "limit check off: the next run draws a figure";
    }
    if (decision.alarm_flag == 0) {
        return "limit check on, counter_a under " + limit + " and counter_b not over " + limit +
               ": the next run draws a figure";
    }
    // Which counter reached the limit, counter_a first.
    const std::int32_t a = field_value(record, counter_a_field);
    // The two counters are worded differently at the limit itself: counter_a equal to limit_value
    // is already enough for the alarm, counter_b must be above it. As the alarm is known to be on
    // here, a counter_a below the limit leaves counter_b as the cause.
    if (a >= limit_value) {
        return "limit check on, counter_a " + std::to_string(a) + " is " + limit +
               " or more: the next run sounds the alarm";
    }
    return "limit check on, counter_b " + std::to_string(field_value(record, counter_b_field)) +
           " is more than " + limit + ": the next run sounds the alarm";
}

std::string control_meaning(const exchange_record& record, bool exists) {
    // A missing file is shown as zero bytes, and a zero alarm_flag would otherwise read as a run
    // that drew a figure.
    if (!exists) return "no run has written it yet";
    const std::int32_t alarm_flag = field_value(record, alarm_flag_field);
    const std::int32_t reported = field_value(record, reported_limit_field);
    std::string path;
    if (alarm_flag == -1) {
        path = "the run that wrote it sounded the alarm";
    } else if (alarm_flag == 0) {
        path = "the run that wrote it drew a figure";
    } else {
        return "alarm_flag " + std::to_string(alarm_flag) + " is neither set nor clear";
    }
    // The reported limit is read as ten more than the limit in force: limit_value + 10 with the
    // check on, 0 + 10 with it off. With another value the sentence says nothing about the check.
    if (reported == limit_value + 10) return path + ", with the limit check on";
    if (reported == 10) return path + ", with the limit check off";
    return path;
}

// Changes the record of path in place: change() gets the record as it stands
// and gives the new one. Cuts a longer file to one record when asked to.
template <typename Change>
void change_record_file(const std::string& path, Change change, bool cut_to_one_record) {
    check_file_size_limit(path);
    // Declared before file and therefore destroyed after it, so it covers the whole time the
    // record file is in use, on the way out through an exception as well.
    const end_of_tool_held held;
    record_file file;
    file.open_or_create(path);
    // The lock is taken before the length and the old record are read, so that no other run that
    // honours it can change them between this reading and the writing below. Failures up to here
    // lie outside the try block and do not reach remove_if_created.
    file.lock(record_lock::exclusive);
    try {
        // Read before anything is written, because writing a record to a shorter file makes it
        // longer. The cut below and its message need the length as it was.
        const std::uint64_t old_length = file.length();
        const exchange_record old_record = file.read_record();
        const exchange_record record = change(old_record);
        // Runs ahead of the first write, so a failure here comes while the old record's bytes are
        // still in place. write_record then gets the old bytes and the old length along with the
        // new record.
        file.reserve_record();
        file.write_record(record, old_record, old_length);
        // The tail goes only after the new record has been written, and the user is told how much
        // was lost: a file of 1030 bytes loses 6.
        if (cut_to_one_record && old_length > record_size) {
            file.cut_to_record();
            std::fprintf(stderr, "shapegen-record: %s: the %llu bytes beyond 1024 are removed\n",
                         path.c_str(), static_cast<unsigned long long>(old_length - record_size));
        }
        // Last of the steps, so that it takes in the cut as well as the write. A failure here is
        // still reported as a failed change.
        file.make_durable();
    } catch (const file_failure&) {
        // Keeps a failed command from leaving behind a file that it made itself. The bare throw
        // passes on the same exception with its message.
        file.remove_if_created();
        throw;
    }
}

// ---- show and get ----------------------------------------------------------------

struct shown_record {
    std::string path;
    record_kind kind;
    // While this is false, length stays 0 and bytes stays all zero, so the code that prints a
    // record can read them without a special case.
    bool exists = false;
    std::uint64_t length = 0;
    exchange_record bytes{};
};

shown_record load_record(const std::string& path, record_kind kind) {
    shown_record shown{path, kind};
    record_file file;
    shown.exists = file.open_existing(path, false);
    if (shown.exists) {
        // Length and bytes are taken under one lock and so describe the same state of the file.
        // The caller works on a copy after file has gone out of scope.
        file.lock(record_lock::shared);
        shown.length = file.length();
        shown.bytes = file.read_record();
    }
    return shown;
}

std::string length_note(const shown_record& shown) {
    if (!shown.exists) {
        return shown.kind == record_kind::return_kind
                   ? "missing (a run creates it empty and reads 1024 zero bytes)"
                   : "missing (shown as 1024 zero bytes)";
    }
    // The notes tell what reading makes of each length. 600 bytes are read with zeros from byte
    // 600 on, 1024 need no note, and 1030 are reported with 6 bytes beyond.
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

std::string field_row(const record_field& field, const std::string& value) {
    // Only the fixed columns go through the buffer, 33 characters for a name of up to 14. The
    // value is appended as a string, so its length, which escapes can increase, does not matter
    // here.
    char columns[64];
    std::snprintf(columns, sizeof columns, "  %6zu  %5zu  %-14s  ", field.offset, field.width,
                  field.name);
    return columns + value + "\n";
}

std::string text_of(const shown_record& shown) {
    std::string text = shown.path + ": " + kind_word(shown.kind) + " record, " +
                       length_note(shown) + "\n" + "  offset  width  field           value\n";
    for (const record_field& field : fields_of(shown.kind)) {
        text += field_row(field, text_value(shown.bytes, field));
    }
    const std::string meaning = shown.kind == record_kind::return_kind
                                    ? return_meaning(shown.bytes)
                                    : control_meaning(shown.bytes, shown.exists);
    return text + "  " + meaning + "\n";
}

// The file's name as a JSON string; a name that is not UTF-8 also as its
// bytes, so that a program can still open the file.
std::string json_file_name(const std::string& path) {
    std::string members = "\"file\":" + json_string(path);
    // json_string replaces malformed bytes, and two different names could then look the same. The
    // list of byte values keeps what that loses.
    if (!is_utf8(path)) {
        members += ",\"file_bytes\":" +
                   json_numbers(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    }
    return members;
}

std::string json_of(const shown_record& shown) {
    // The line is put together by hand, so the constant parts carry the quotes and commas. Each
    // later member brings its own leading comma, which works because the file name always comes
    // first.
    std::string line = "{" + json_file_name(shown.path) + ",\"record\":\"" + kind_word(shown.kind) +
                       "\",\"exists\":" + (shown.exists ? "true" : "false") +
                       ",\"length\":" + std::to_string(shown.length) + ",\"bytes_beyond_1024\":" +
                       std::to_string(shown.length > record_size ? shown.length - record_size : 0);
    for (const record_field& field : fields_of(shown.kind)) {
        line += ",\"" + std::string(field.name) + "\":" + json_value(shown.bytes, field);
    }
    // Only the return record decides what the next run does, so these two members are missing from
    // a control record's line.
    if (shown.kind == record_kind::return_kind) {
        const run_decision decision = decide_from_return_record(shown.bytes);
        line += std::string(",\"limit_check\":") + (decision.limit != 0 ? "true" : "false") +
                ",\"next_run\":" + (decision.alarm_flag != 0 ? "\"alarm\"" : "\"figure\"");
    }
    return line + "}\n";
}

int show_command(std::vector<std::string> paths, kind_option chosen, bool json) {
    if (paths.empty()) paths = {return_file_name, control_file_name};
    std::vector<record_kind> kinds;
    // All kinds are settled before the first file is opened. A file whose record cannot be told
    // ends the command with bad_argument before anything is printed.
    for (const auto& path : paths) kinds.push_back(kind_of(path, chosen));
    int status = exit_done;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        try {
            const shown_record shown = load_record(paths[i], kinds[i]);
            if (json) {
                print(json_of(shown));
            } else {
                if (i > 0) print("\n");
                print(text_of(shown));
            }
        } catch (const file_failure& failure) {
            std::fprintf(stderr, "shapegen-record: %s\n", failure.message.c_str());
            status = exit_failed;
        }
    }
    return status;
}

// Every name is checked before the file is opened.
int get_command(const std::string& path, kind_option chosen,
                const std::vector<std::string>& names) {
    const record_kind kind = kind_of(path, chosen, names);
    std::vector<const record_field*> fields;
    for (const auto& name : names) {
        const record_field* field = field_named(kind, name);
        // Still needed after kind_of, which looks at the names only when neither --kind nor the
        // file name has settled the kind.
        if (field == nullptr) throw no_such_field(kind, name);
        fields.push_back(field);
    }
    const shown_record shown = load_record(path, kind);
    // Unlike show, which presents a missing file as zeros, get fails here, so a script cannot
    // mistake those zeros for stored values.
    if (!shown.exists) throw file_failure{path + ": missing: there is no record to read"};
    std::string values;
    // One value a line, in the order the names were given; a name given twice is printed twice.
    // Everything is gathered first and printed in one call.
    for (const record_field* field : fields) values += plain_value(shown.bytes, *field) + "\n";
    print(values);
    return exit_done;
}

// ---- set and new ---------------------------------------------------------------

struct assignment {
    // Points into the table of the record's kind, which parse_assignments relies on to find a
    // field that is given twice.
    const record_field* field;
    std::vector<std::uint8_t> bytes;  // field.width bytes, as they go into the record
};

std::optional<std::int64_t> parse_integer(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars does not accept a leading plus sign, so it is stepped over: "+12" gives 12.
    if (first != last && *first == '+') ++first;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be used up: "12x" stops at the x and is refused, as are an empty text, a
    // lone "+" and a number beyond 64 bits.
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

// The bytes of a 16- or 32-bit field that holds value.
std::vector<std::uint8_t> field_bytes(const record_field& field, std::int32_t value) {
    // Stores the value in an empty record and cuts the field's bytes out again. The byte order is
    // thus left to store_field_value and need not be known here.
    exchange_record scratch{};
    store_field_value(scratch, field, value);
    return {scratch.data() + field.offset, scratch.data() + field.offset + field.width};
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
            // Any byte but a backslash stands for itself, so a character that takes two bytes in
            // UTF-8 fills two places of the field.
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
            // A backslash that starts neither form is refused, not taken literally, so a mistyped
            // escape cannot get into the record.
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
            // Every separator starts a new group, even right after another one. "02, 03" therefore
            // has an empty group between comma and space and is refused further down.
            groups.emplace_back();
        } else {
            groups.back() += c;
        }
    }
    // Digits without separators are cut into pairs: "02030303" becomes 02, 03, 03, 03. An odd
    // number of digits is refused, as it would not be clear where the single one belongs.
    if (groups.size() == 1 && groups[0].size() > 2) {
        const std::string joined = groups[0];
        if (joined.size() % 2 != 0) return std::nullopt;
        groups.clear();
        for (std::size_t i = 0; i < joined.size(); i += 2) groups.push_back(joined.substr(i, 2));
    }
    std::vector<std::uint8_t> bytes;
    for (const auto& group : groups) {
        // One digit is enough in a group, so "2,3,3,3" means the same as "02,03,03,03". An empty
        // text is one empty group and fails here.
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
    // Put before each message below, so that the user sees which of several assignments was wrong.
    const std::string what = std::string(field.name) + "=" + value + ": ";
    switch (field.type) {
        case field_type::flag: {
            if (value == "set" || value == "-1") return field_bytes(field, -1);
            if (value == "clear" || value == "0") return field_bytes(field, 0);
            throw bad_argument{what + "a flag is -1 (set) or 0 (clear)"};
        }
        case field_type::characters: {
            const auto bytes = parse_characters(value);
            // The width is checked here because the parsers accept any number of bytes. apply
            // copies all it is given, and a longer value would run into the next field.
            if (!bytes || bytes->size() != field.width) {
                throw bad_argument{what + std::string(field.name) + " is " +
                                   std::to_string(field.width) +
                                   " characters (\\xNN for any byte, \\\\ for a backslash)"};
            }
            return *bytes;
        }
        case field_type::bytes: {
            const auto bytes = parse_hex_bytes(value);
            if (!bytes || bytes->size() != field.width) {
                throw bad_argument{what + std::string(field.name) + " is " +
                                   std::to_string(field.width) +
                                   " hexadecimal bytes, for example 02,03,03,03"};
            }
            return *bytes;
        }
        default: {
            const std::int64_t lowest = field.width == 2 ? INT16_MIN : INT32_MIN;
            const std::int64_t highest = field.width == 2 ? INT16_MAX : INT32_MAX;
            const auto number = parse_integer(value);
            if (!number) throw bad_argument{what + "not a whole number"};
            // Parsed as 64 bits and compared before the cast, so a value that is too large is
            // refused and not cut down: 40000 in a 2-byte field is above 32767 and throws.
            if (*number < lowest || *number > highest) {
                throw bad_argument{what + "out of range for a " + std::to_string(field.width * 8) +
                                   "-bit signed field (" + std::to_string(lowest) + " to " +
                                   std::to_string(highest) + ")"};
            }
            return field_bytes(field, static_cast<std::int32_t>(*number));
        }
    }
}

std::vector<assignment> parse_assignments(record_kind kind, const std::vector<std::string>& texts) {
    std::vector<assignment> assignments;
    for (const auto& text : texts) {
        // Splits at the first "=", so the value may contain more of them: after the field's name
        // and its "=", the text a=bc is a value of four characters.
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) throw bad_argument{"'" + text + "' is not FIELD=VALUE"};
        const std::string name = text.substr(0, equals);
        const record_field* found = field_named(kind, name);
        if (found == nullptr) throw no_such_field(kind, name);
        for (const auto& earlier : assignments) {
            // Comparing pointers is enough, since field_named gives the same table entry for the
            // same name. Without this check the later value would silently win.
            if (earlier.field == found) throw bad_argument{name + " is given twice"};
        }
        assignments.push_back({found, encode_value(*found, text.substr(equals + 1))});
    }
    return assignments;
}

void apply(exchange_record& record, const std::vector<assignment>& assignments) {
    // The assignments name different fields, so their order makes no difference. Bytes outside the
    // named fields keep what the record held.
    for (const auto& change : assignments) {
        for (std::size_t i = 0; i < change.bytes.size(); ++i) {
            record[change.field->offset + i] = change.bytes[i];
        }
    }
}

// Every value is checked before the file is opened: a bad one leaves it as it was.
// Every value is checked before the file is opened: a bad one leaves it as it was.
int set_command(const std::string& path, kind_option chosen,
                const std::vector<std::string>& texts) {
    const record_kind kind = kind_of(path, chosen, names_assigned(texts));
    const std::vector<assignment> assignments = parse_assignments(kind, texts);
    change_record_file(
        path,
        [&assignments](exchange_record record) {
            apply(record, assignments);
            return record;
        },
        false);
    return exit_done;
}

// Works as set does up to the writing, then ignores what the file held: fields that are not named
// become zero, and bytes beyond the record are cut off.
int new_command(const std::string& path, kind_option chosen,
                const std::vector<std::string>& texts) {
    const record_kind kind = kind_of(path, chosen, names_assigned(texts));
    const std::vector<assignment> assignments = parse_assignments(kind, texts);
    change_record_file(
        path,
        [&assignments](const exchange_record&) {
            exchange_record record{};
            apply(record, assignments);
            return record;
        },
        true);
    return exit_done;
}

}  // namespace

// Takes the two words that kind_word prints, in lower case only. An empty result means the text is
// neither, which is the form of answer that a check made with accepted_by tests for.
std::optional<record_kind> parse_record_kind(std::string_view text) {
    if (text == "return") return record_kind::return_kind;
    if (text == "control") return record_kind::control_kind;
    return std::nullopt;
}

// Returns a status only for work that ended in one. A bad argument or a failed standard output
// leaves as an exception, which the caller has to catch; file failures are already turned into
// exit_failed.
int show_records(std::vector<std::string> paths, kind_option kind, bool json) {
    return show_command(std::move(paths), kind, json);
}

// Returns exit_done or throws: bad_argument for the names or the kind, file_failure when the file
// is missing, output_failure when the values could not be printed.
int get_record_fields(const std::string& path, kind_option kind,
                      const std::vector<std::string>& names) {
    return get_command(path, kind, names);
}

// Prints nothing on success. All bad_argument exceptions come before the file is touched, while a
// file_failure can also come from the change itself.
int set_record_fields(const std::string& path, kind_option kind,
                      const std::vector<std::string>& texts) {
    return set_command(path, kind, texts);
}

// Accepts an empty list of assignments, and the record is then all zero bytes; the kind must in
// that case come from --kind or the file's name.
int make_new_record(const std::string& path, kind_option kind,
                    const std::vector<std::string>& texts) {
    return new_command(path, kind, texts);
}
