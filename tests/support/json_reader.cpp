/*
 * Parses JSON by recursive descent into a tree of json_value. read_json makes one json_parser per
 * text, and document() takes white space, one value and white space again, then insists on the
 * end. The parse functions share the cursor at_, which moves past what they accept, and return
 * false on failure, which every caller passes straight up. The first failure sets error_, so its
 * byte position is where the parsing stopped.
 */
#include "support/json_reader.h"

#include <cstdint>
#include <utility>

// Searches in input order, so of two members with the same name the first is found. A value that
// is not an object has no members and gives null. The pointer is into this value's own vector and
// lasts only as long as that is left unchanged.
const json_value* json_value::member(std::string_view name) const {
    for (const auto& [key, value] : members) {
        if (key == name) return &value;
    }
    return nullptr;
}

namespace {

// Deeper nesting than any test needs is refused rather than recursed into.
constexpr int deepest_nesting = 256;

// Keeps only a view of the text, which must outlive the parser. The cursor is never reset, so one
// parser serves one call of document().
class json_parser {
public:
    explicit json_parser(std::string_view text) : text_(text) {}

    std::optional<json_value> document() {
        skip_white_space();
        json_value value;
        if (!parse_value(value, 0)) return std::nullopt;
        skip_white_space();
        if (at_ < text_.size()) return fail("text after the value");
        return value;
    }

    const std::string& error() const { return error_; }

private:
    // Records only the first reason, with the cursor's position at that moment. Returning nullopt
    // lets document() fail in one statement; failed() does the same for the functions that return
    // bool.
    std::nullopt_t fail(const std::string& reason) {
        if (error_.empty()) {
            error_ = reason;
            error_ += " at byte ";
            error_ += std::to_string(at_);
        }
        return std::nullopt;
    }

    bool failed(const std::string& reason) {
        fail(reason);
        return false;
    }

    bool at_end() const { return at_ >= text_.size(); }
    // The '\0' at the end of the text matches no JSON token, so callers can test the next
    // character without a check for the end. Inside a string, parse_string asks at_end() first to
    // tell the end from a real zero byte.
    char peek() const { return at_end() ? '\0' : text_[at_]; }

    void skip_white_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++at_;
        }
    }

    // Picks the parser by the first character. The value must be freshly constructed, because
    // strings, elements and members are appended to it and false is never written to boolean.
    bool parse_value(json_value& value, int depth) {
        // The outermost value has depth 0, so 257 arrays one inside another still pass if the
        // innermost is empty; an element in that one would have depth 257 and is refused.
        if (depth > deepest_nesting) return failed("nesting too deep");
        const std::size_t start = at_;
        bool parsed = false;
        switch (peek()) {
            case '{':
                parsed = parse_object(value, depth);
                break;
            case '[':
                parsed = parse_array(value, depth);
                break;
            case '"':
                value.type = json_value::kind::string;
                parsed = parse_string(value.string);
                break;
            case 't':
                parsed = parse_literal("true", json_value::kind::boolean, value);
                value.boolean = true;
                break;
            case 'f':
                parsed = parse_literal("false", json_value::kind::boolean, value);
                break;
            case 'n':
                parsed = parse_literal("null", json_value::kind::null, value);
                break;
            // Empty input also ends up here, and parse_number refuses it as not a JSON value.
            default:
                parsed = parse_number(value);
                break;
        }
        // The cursor now stands just past the value, so start to at_ is its exact source text. For
        // the 2 in [1, 2] that is "2".
        if (parsed) value.text = std::string(text_.substr(start, at_ - start));
        return parsed;
    }

    // Compares only the word's own length: in truex the literal is accepted, and the caller then
    // fails on the x.
    bool parse_literal(std::string_view word, json_value::kind type, json_value& value) {
        if (text_.substr(at_, word.size()) != word) return failed("not a JSON value");
        at_ += word.size();
        value.type = type;
        return true;
    }

    // Takes as many digits as there are and tells whether there was at least one.
    bool digits() {
        const std::size_t start = at_;
        while (peek() >= '0' && peek() <= '9') ++at_;
        return at_ > start;
    }

    // Checks the grammar without converting, so a number is available only as its text: 1.0 and 1
    // stay distinct, and 1e999 cannot overflow.
    bool parse_number(json_value& value) {
        if (peek() == '-') ++at_;
        // A leading zero stands alone. In 012 the number ends after the 0, and whatever reads on
        // fails at the 1.
        if (peek() == '0') {
            ++at_;
        } else if (peek() < '1' || peek() > '9') {
            return failed("not a JSON value");
        } else {
            digits();
        }
        if (peek() == '.') {
            ++at_;
            if (!digits()) return failed("no digit after the decimal point");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) return failed("no digit in the exponent");
        }
        value.type = json_value::kind::number;
        return true;
    }

    bool parse_array(json_value& value, int depth) {
        value.type = json_value::kind::array;
        ++at_;  // [
        skip_white_space();
        // The empty array is accepted only here. After a comma the loop requires a value, so [1,]
        // fails at the bracket.
        if (peek() == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            skip_white_space();
            json_value element;
            if (!parse_value(element, depth + 1)) return false;
            value.elements.push_back(std::move(element));
            skip_white_space();
            if (peek() == ']') {
                ++at_;
                return true;
            }
            if (peek() != ',') return failed("expected , or ] in an array");
            ++at_;
        }
    }

    bool parse_object(json_value& value, int depth) {
        value.type = json_value::kind::object;
        ++at_;  // {
        skip_white_space();
        if (peek() == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            skip_white_space();
            // parse_string skips its first byte unseen, so the quote has to be checked here. This
            // also refuses the trailing comma in {"a":1,}.
            if (peek() != '"') return failed("expected a member's name");
            std::string name;
            if (!parse_string(name)) return false;
            skip_white_space();
            if (peek() != ':') return failed("expected : after a member's name");
            ++at_;
            skip_white_space();
            json_value member;
            if (!parse_value(member, depth + 1)) return false;
            // A repeated name is not an error; both members are kept in order.
            value.members.push_back({std::move(name), std::move(member)});
            skip_white_space();
            if (peek() == '}') {
                ++at_;
                return true;
            }
            if (peek() != ',') return failed("expected , or } in an object");
            ++at_;
        }
    }

    // Four hex digits of a \u escape.
    bool hex_quad(std::uint32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return failed("\\u without four hex digits");
            }
            // Each digit shifts the earlier ones up by four bits: 00e9 goes through 0, 0, 0xE to
            // 0xE9.
            unit = unit << 4 | digit;
            ++at_;
        }
        return true;
    }

    // Splits the code point into groups of six bits behind a lead byte that tells the length.
    // U+00E9 becomes C3 A9, and U+20AC becomes E2 82 AC. Surrogates must be dealt with before the
    // call, as they would be encoded like any other value.
    static void append_utf8(std::string& out, std::uint32_t code_point) {
        const auto byte = [&out](std::uint32_t bits) { out += static_cast<char>(bits); };
        if (code_point < 0x80) {
            byte(code_point);
        } else if (code_point < 0x800) {
            byte(0xC0 | code_point >> 6);
            byte(0x80 | (code_point & 0x3F));
        } else if (code_point < 0x10000) {
            byte(0xE0 | code_point >> 12);
            byte(0x80 | (code_point >> 6 & 0x3F));
            byte(0x80 | (code_point & 0x3F));
        } else {
            byte(0xF0 | code_point >> 18);
            byte(0x80 | (code_point >> 12 & 0x3F));
            byte(0x80 | (code_point >> 6 & 0x3F));
            byte(0x80 | (code_point & 0x3F));
        }
    }

    // A \u escape, or a pair of them for a character beyond U+FFFF; at_ is
    // after the backslash and the u.
    bool unicode_escape(std::string& out) {
        std::uint32_t unit = 0;
        if (!hex_quad(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return failed("a low surrogate without a high one");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(at_, 2) != "\\u") return failed("a high surrogate without a low one");
            at_ += 2;
            std::uint32_t low = 0;
            if (!hex_quad(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return failed("a high surrogate without a low one");
            // Each half carries ten bits. For D83D DE00 this is 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The largest pair gives 0x10FFFF, so the result stays within Unicode.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        return true;
    }

    // One character of UTF-8 at or above 0x80, copied whole: no overlong
    // form, no surrogate, nothing above U+10FFFF.
    bool utf8_sequence(std::string& out) {
        const auto lead = static_cast<unsigned char>(peek());
        std::size_t length = 0;
        // Only the second byte's range depends on the lead. After E0 or F0 a lower one would be an
        // overlong form, after ED a higher one would be a surrogate, and after F4 a higher one
        // would pass U+10FFFF. Leads C0, C1 and above F4 have no valid continuation at all.
        unsigned char second_low = 0x80;
        unsigned char second_high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) second_low = 0xA0;
            if (lead == 0xED) second_high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) second_low = 0x90;
            if (lead == 0xF4) second_high = 0x8F;
        } else {
            return failed("a byte that does not start UTF-8");
        }
        // Must come before the loop, which indexes the text without a check. The cursor moves only
        // after the whole sequence has passed, so an error names its lead byte.
        if (at_ + length > text_.size()) return failed("UTF-8 cut short");
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text_[at_ + i]);
            const unsigned char low = i == 1 ? second_low : 0x80;
            const unsigned char high = i == 1 ? second_high : 0xBF;
            if (next < low || next > high) return failed("not UTF-8");
        }
        out.append(text_.substr(at_, length));
        at_ += length;
        return true;
    }

    // Appends the decoded characters to out, from the opening quote under the cursor to just past
    // the closing one.
    bool parse_string(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (at_end()) return failed("a string without its closing quote");
            // As a plain char, a byte from 0x80 up could be negative and would be taken for a
            // control character.
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return failed("a control character in a string");
            if (c >= 0x80) {
                if (!utf8_sequence(out)) return false;
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            const char escape = peek();
            ++at_;
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out += escape;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!unicode_escape(out)) return false;
                    break;
                default:
                    // Steps back so that the error names the character after the backslash. If the
                    // text ends there, this also brings the cursor back to the end.
                    --at_;
                    return failed("a bad escape in a string");
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
};

}  // namespace

std::optional<json_value> read_json(std::string_view text, std::string* error) {
    json_parser parser(text);
    std::optional<json_value> value = parser.document();
    // Also written on success, when it clears any earlier message in the caller's string.
    if (error != nullptr) *error = parser.error();
    return value;
}
