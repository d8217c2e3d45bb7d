// The JSON reader that the run-log and record tool tests check the programs'
// JSON with: what it reads from valid text, and every kind of text it refuses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/json_reader.h"

namespace {

using namespace std::string_literals;

// The value written back compactly, with each string's characters as they
// are (no escapes), so that a case can spell out what was read.
std::string shape(const json_value& value) {
    switch (value.type) {
        case json_value::kind::null:
            return "null";
        case json_value::kind::boolean:
            return value.boolean ? "true" : "false";
        case json_value::kind::number:
            // A number is given by its source text and not by a converted value, so -0, 1E+2 and
            // an integer of thirty digits come out exactly as they were written.
            return value.text;
        case json_value::kind::string: {
            std::string quoted = "\"";
            quoted += value.string;
            quoted += '"';
            return quoted;
        }
        case json_value::kind::array: {
            std::string out = "[";
            for (const json_value& element : value.elements) {
                // Once an element is in, the text is longer than its opening bracket, so the comma
                // goes before each element but the first: "[", "[1", "[1,2".
                if (out.size() > 1) out += ',';
                out += shape(element);
            }
            return out + "]";
        }
        case json_value::kind::object: {
            std::string out = "{";
            // Members come in the order the reader stored them, with their names unquoted:
            // {"z":1,"a":2,"z":3} gives {z:1,a:2,z:3}. A reader that sorted or merged names would
            // fail that case.
            for (const auto& [name, member] : value.members) {
                if (out.size() > 1) out += ',';
                out += name;
                out += ':';
                out += shape(member);
            }
            return out + "}";
        }
    }
    return "?";
}

TEST(JsonReader, ReadsEveryKindOfValue) {
    struct valid_case {
        const char* name;
        std::string text;
        std::string expected;  // shape() of what is read
    };
    const valid_case cases[] = {
        {"null", "null", "null"},
        {"true and false", "[true,false]", "[true,false]"},
        {"integers", "[0,-0,7,-2147483648,123456789012345678901234567890]",
         "[0,-0,7,-2147483648,123456789012345678901234567890]"},
        {"fractions and exponents", "[0.5,-1.25e3,1E+2,2e-7,0e0]", "[0.5,-1.25e3,1E+2,2e-7,0e0]"},
        {"white space around and between", " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } }\n",
         "{a:[1,2],b:{}}"},
        {"empty containers", "[[],{},\"\"]", "[[],{},\"\"]"},
        {"members in order, a repeated name kept", "{\"z\":1,\"a\":2,\"z\":3}", "{z:1,a:2,z:3}"},
        {"nesting", "[[[[{\"a\":[[]]}]]]]", "[[[[{a:[[]]}]]]]"},
        {"the short escapes", R"("\" \\ \/ \b \f \n \r \t")", "\"\" \\ / \b \f \n \r \t\""},
        {"\\u escapes in either case, NUL among them", R"("\u0041\u00e9\u00E9\u0000\u20AC")",
         "\"A\xC3\xA9\xC3\xA9\0\xE2\x82\xAC\""s},
        {"a surrogate pair", R"("\uD83D\uDE00 \ud800\udc00 \uDBFF\uDFFF")",
         "\"\xF0\x9F\x98\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\""},
        {"UTF-8 as it is, two to four bytes",
         "\"R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
         "\"R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"the edges of UTF-8", "\"\xC2\x80 \xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF\"",
         "\"\xC2\x80 \xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF\""},
        {"DEL is no control character here", "\"a\x7F\"", "\"a\x7F\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so that the empty string expected below proves that a successful read
        // clears it.
        std::string error = "(not cleared)";
        const std::optional<json_value> value = read_json(c.text, &error);
        EXPECT_TRUE(value.has_value()) << error;
        EXPECT_EQ(error, "");
        // Reading an empty optional is undefined, and with EXPECT above the loop goes on after a
        // refusal.
        if (value) {
            EXPECT_EQ(shape(*value), c.expected);
        }
    }
}

// Checks the two views of a value: text is the slice of the source it was read from, while string
// holds the decoded characters.
TEST(JsonReader, KeepsEachValuesTextAsWritten) {
    struct text_case {
        const char* name;
        const char* member;
        const char* expected;  // the member's text; null: no such member
    };
    const std::string text =
        R"( {"s": "x\u0041\"" , "n":-1.50e+2, "a":[1, [2] ], "o":{"k" :null}, "t":true} )";
    const text_case cases[] = {
        {"a string with its quotes and escapes", "s", R"("x\u0041\"")"},
        {"a number as written", "n", "-1.50e+2"},
        {"an array with its inner white space", "a", "[1, [2] ]"},
        {"an object", "o", R"({"k" :null})"},
        {"a literal", "t", "true"},
        {"a missing member", "missing", nullptr},
    };
    const std::optional<json_value> value = read_json(text);
    ASSERT_TRUE(value.has_value());
    // The source has exactly one space at each end, so dropping the first and the last character
    // leaves the object from brace to brace.
    EXPECT_EQ(value->text, text.substr(1, text.size() - 2)) << "without the white space around";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json_value* member = value->member(c.member);
        // Compares presence first, so that a missing member fails the case instead of being
        // dereferenced below.
        EXPECT_EQ(member != nullptr, c.expected != nullptr);
        if (member != nullptr && c.expected != nullptr) {
            EXPECT_EQ(member->text, c.expected);
        }
    }
    // The same member decoded: its text keeps the quotes and both escapes, its string is the three
    // characters x, A and a quote.
    EXPECT_EQ(value->member("s")->string, "xA\"");
}

TEST(JsonReader, RefusesWhatIsNotExactlyOneJsonValue) {
    struct invalid_case {
        const char* name;
        std::string text;
    };
    // Some cases sit just past a limit. C0 AF would decode to 0x2F, a slash that needs one byte;
    // ED A0 80 to the surrogate U+D800; F4 90 80 80 to U+110000, one above the last code point.
    // The 300 brackets are balanced, so only a limit on depth can refuse them. The texts with a
    // NUL need the s suffix to keep what follows it.
    const invalid_case cases[] = {
        {"nothing", ""},
        {"only white space", " \n"},
        {"trailing garbage", "{} x"},
        {"two values", "1 2"},
        {"a second line", "{}\n{}"},
        {"a trailing comma in an array", "[1,]"},
        {"a trailing comma in an object", "{\"a\":1,}"},
        {"a missing comma", "[1 2]"},
        {"an unclosed array", "[1"},
        {"an unclosed object", "{\"a\":1"},
        {"a member without a value", "{\"a\":}"},
        {"a member without a colon", "{\"a\" 1}"},
        {"a name that is not a string", "{a:1}"},
        {"a leading zero", "01"},
        {"a plus sign", "+1"},
        {"a bare decimal point", "1."},
        {"a fraction without its integer", ".5"},
        {"an exponent without digits", "1e"},
        {"a hexadecimal number", "0x10"},
        {"NaN", "NaN"},
        {"Infinity", "-Infinity"},
        {"a literal in capitals", "True"},
        {"a literal cut short", "nul"},
        {"a single-quoted string", "'a'"},
        {"an unclosed string", "\"abc"},
        {"a bad escape", R"("\x41")"},
        {"an escaped apostrophe", R"("\'")"},
        {"a backslash at the end", "\"\\"},
        {"\\u with three hex digits", R"("\u004")"},
        {"\\u with a non-hex digit", R"("\u00G1")"},
        {"a lone high surrogate", R"("\uD800")"},
        {"a high surrogate before a letter", R"("\uD800x")"},
        {"a high surrogate before a non-surrogate", R"("\uD800\u0041")"},
        {"two high surrogates", R"("\uD800\uD800")"},
        {"a lone low surrogate", R"("\uDC00")"},
        {"a raw line break in a string", "\"a\nb\""},
        {"a raw tab in a string", "\"a\tb\""},
        {"a raw NUL in a string", "\"a\0b\""s},
        {"a raw NUL after the value", "1\0"s},
        {"Latin-1", "\"caf\xE9\""},
        {"a continuation byte alone", "\"\x80\""},
        {"an overlong slash", "\"a\xC0\xAF\""},
        {"an overlong three-byte form", "\"\xE0\x80\xAF\""},
        {"an encoded surrogate", "\"\xED\xA0\x80\""},
        {"a sequence cut short", "\"x\xE2\x82\""},
        {"a sequence cut short at the end", "\"x\xE2\x82"},
        {"above U+10FFFF", "\"\xF4\x90\x80\x80\""},
        {"a byte that never starts UTF-8", "\"\xFF\""},
        {"UTF-8 outside a string", "\xC3\xA9"},
        {"a byte-order mark", "\xEF\xBB\xBF{}"},
        {"nesting beyond any need", std::string(300, '[') + std::string(300, ']')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::optional<json_value> value = read_json(c.text, &error);
        // The message after << is evaluated only when the expectation fails, which is when there
        // is a value to write out.
        EXPECT_FALSE(value.has_value()) << shape(*value);
        // The string starts empty, so a refusal has to give its reason.
        EXPECT_NE(error, "");
    }
}

}  // namespace
