// A strict reader of JSON text, for the tests that check what the programs
// write as JSON: the run log's lines and shapegen-record show --json.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct json_member;

struct json_value {
    enum class kind { null, boolean, number, string, array, object };
    kind type = kind::null;
    // The value's JSON text exactly as it stands in the input (a string with
    // its quotes and escapes), without the white space around it.
    std::string text;
    bool boolean = false;
    std::string string;                // a string's characters, as UTF-8
    std::vector<json_value> elements;  // an array's, in order
    std::vector<json_member> members;  // an object's, in order

    // The first member of that name, or null when there is none.
    const json_value* member(std::string_view name) const;
};

struct json_member {
    std::string name;
    json_value value;
};

// The one JSON value that the text holds, with only white space around it.
// Nothing when the text is not exactly one JSON value: trailing text, a bad
// escape, a lone surrogate, a control character or bytes that are not UTF-8
// in a string, or a number, literal or nesting that JSON does not allow. The
// reason then goes to error, when given.
std::optional<json_value> read_json(std::string_view text, std::string* error = nullptr);
