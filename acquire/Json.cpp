/*
 * Reads a whole JSON text into a tree of Values by recursive descent. One offset moves forward
 * through the text: any() picks the reader from the first character, and objects and arrays call
 * it again for what they hold, one level deeper. Each reader leaves the offset just past what it
 * took, which the next one relies on. A syntax error throws ParseError with the offset, so a
 * caller gets the complete tree or none, and then looks members up with Value::at().
 */
#include "Json.h"

#include <cmath>
#include <cstdlib>

namespace json {

namespace {

// Nesting deeper than this is refused rather than recursed into.
constexpr int kMaxDepth = 64;

// Refers to the text without copying it, so the text must outlive the parser. The offset is never
// set back, so one parser reads one document.
class Parser {
public:
    explicit Parser(const std::string &text) : text_(text) {}

    Value document() {
        Value value = any(0);
        skipSpace();
        // Only white space may follow the value: "1 2" fails at offset 2.
        if (pos_ != text_.size()) fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string &what) const {
        throw ParseError(what + " at offset " + std::to_string(pos_));
    }

    void skipSpace() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    bool take(char c) {
        // The space stays skipped even when the character is not there, so a failure in expect()
        // reports the offset of what stands in its place.
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!take(c)) fail(std::string("expected '") + c + "'");
    }

    bool takeWord(const char *word) {
        size_t n = std::char_traits<char>::length(word);
        // compare() stops at the end of the text, so a cut-off "tru" is simply unequal. What
        // follows the word is left to the next reader, which refuses the x of "truex".
        if (text_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }

    Value any(int depth) {
        // The outermost value has depth 0 and 64 is the last depth accepted, which bounds the
        // stack used however many brackets the text opens.
        if (depth > kMaxDepth) fail("nesting too deep");
        skipSpace();
        if (pos_ == text_.size()) fail("unexpected end");
        Value value;
        char c = text_[pos_];
        if (c == '{') {
            object(value, depth);
        } else if (c == '[') {
            array(value, depth);
        } else if (c == '"') {
            value.kind = Value::String;
            value.string = string();
        } else if (takeWord("true")) {
            value.kind = Value::Bool;
            value.boolean = true;
        } else if (takeWord("false")) {
            value.kind = Value::Bool;
        } else if (takeWord("null")) {
            value.kind = Value::Null;
        } else {
            // Whatever starts no other kind comes here too, and number() words the error for it.
            value.kind = Value::Number;
            value.number = number();
        }
        return value;
    }

    void object(Value &value, int depth) {
        value.kind = Value::Object;
        expect('{');
        // The empty object is settled before the loop, which demands a name each time round; so a
        // comma before the closing brace is refused.
        if (take('}')) return;
        do {
            skipSpace();
            if (pos_ == text_.size() || text_[pos_] != '"') fail("expected a member name");
            std::string name = string();
            expect(':');
            // A name that comes twice keeps its last value.
            value.object[name] = any(depth + 1);
        } while (take(','));
        expect('}');
    }

    void array(Value &value, int depth) {
        value.kind = Value::Array;
        expect('[');
        if (take(']')) return;
        do {
            // After a comma a value must come: in "[1,]" the bracket reaches number() and fails as
            // an unexpected character.
            value.array.push_back(any(depth + 1));
        } while (take(','));
        expect(']');
    }

    // Must be called with the offset on the opening quote, as both callers have checked. Bytes
    // other than escapes are copied unchanged, so UTF-8 passes through.
    std::string string() {
        ++pos_;  // the opening quote
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash that ends the text leaves the loop for the unterminated string error
            // below.
            if (pos_ == text_.size()) break;
            char e = text_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u':
                    // Recordings hold no such characters; keep the escape as it stands.
                    if (pos_ + 4 > text_.size()) fail("short \\u escape");
                    out += "\\u" + text_.substr(pos_, 4);
                    pos_ += 4;
                    break;
                // The quote, the backslash and the slash stand for themselves.
                default: out += e; break;
            }
        }
        if (pos_ == text_.size()) fail("unterminated string");
        ++pos_;  // the closing quote
        return out;
    }

    // Checks the bound itself, so number() may ask about a place past the end.
    bool digitAt(size_t at) const { return at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; }

    size_t skipDigits(size_t at) const {
        while (digitAt(at)) ++at;
        return at;
    }

    // JSON's number grammar exactly: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    // strtod alone would also take NaN, infinities, hex and a leading '+'.
    double number() {
        // Looks ahead while pos_ stays put, so every error here gives the offset where the number
        // starts.
        size_t end = pos_;
        if (end < text_.size() && text_[end] == '-') ++end;
        if (!digitAt(end)) {
            const char c = end < text_.size() ? text_[end] : '\0';
            fail(c == 'N' || c == 'n' || c == 'I' || c == 'i' ? "NaN or an infinity, which are no JSON numbers,"
                                                              : "unexpected character");
        }
        // A leading zero stands alone: "012" is read as 0, and the caller then refuses the 1.
        end = text_[end] == '0' ? end + 1 : skipDigits(end);
        if (end < text_.size() && text_[end] == '.') {
            if (!digitAt(end + 1)) fail("a fraction without digits");
            end = skipDigits(end + 1);
        }
        if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
            ++end;
            if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
            if (!digitAt(end)) fail("an exponent without digits");
            end = skipDigits(end);
        }
        // Only the checked span is converted, so strtod cannot read on into the text behind it.
        const std::string digits = text_.substr(pos_, end - pos_);
        const double value = std::strtod(digits.c_str(), nullptr);
        // 1e999 overflows to infinity and is refused here.
        if (!std::isfinite(value)) fail("a number too large for a double");
        pos_ = end;
        return value;
    }

    const std::string &text_;
    size_t pos_ = 0;
};

}  // namespace

// Returns a reference into this Value, valid only while the member lives. A missing member throws,
// whereas one that holds null is returned like any other.
const Value &Value::at(const std::string &name) const {
    if (kind != Object) throw ParseError("not an object where '" + name + "' was wanted");
    auto it = object.find(name);
    if (it == object.end()) throw ParseError("no member '" + name + "'");
    return it->second;
}

Value parse(const std::string &text) { return Parser(text).document(); }

}  // namespace json
