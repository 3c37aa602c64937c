#pragma once

// JSON text made into a tree or streamed to a handler: every JSON text the program reads is
// parsed here. Include only from .cpp files: it pulls in nlohmann/json.

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne::JsonRead {

using Json = nlohmann::json;
// Objects keep their keys in file order, for the few readers to whom order means something.
using OrderedJson = nlohmann::ordered_json;

// How deep lists and objects may nest in any JSON text the program reads: a tree much deeper
// overflows the stack when it is copied, and no file of ours comes near.
inline constexpr int kMaxDepth = 64;

// Keys that stand twice in their object. Every tree keeps the later value of such a key, as
// JSON parsers at large do, whatever the file.
struct Repeated {
    static constexpr size_t kPlacesKept = 8;
    std::vector<std::string> places;  // the first few, as "cars.BL4.mass" or "list[2].a"
    size_t count = 0;

    // "FILE: la clave «a.b» está repetida; se toma el último valor", or for several
    // "FILE: hay 3 claves repetidas («a», «b», «c»); se toma el último valor de cada una".
    std::string line(const std::string& fileName) const;
};

// The tree of JSON text; throws the parser's own exception when it is not JSON or nests deeper
// than kMaxDepth. Every tree the program reads is built here; readers that tell the player call
// parse instead. Repeated keys go into `repeated` when given.
Json tree(std::string_view text, Repeated* repeated = nullptr);
// The same, or none when it is not JSON.
std::optional<Json> treeIfValid(std::string_view text, Repeated* repeated = nullptr);
// The whole file parsed; throws Error naming the file when it cannot be read or parsed.
Json parseFile(const std::filesystem::path& path);
// Text of the file named `fileName` parsed; throws Error naming it when it is not JSON. Repeated
// keys go into `repeated` when given, else each file's are told in one line (Repeated::line).
Json parse(std::string_view text, const std::string& fileName, Repeated* repeated = nullptr);
// The same with the keys of each object in file order.
OrderedJson parseOrdered(std::string_view text, const std::string& fileName);
// The same for a file the data folder may lack: none when there is no such file.
std::optional<Json> parseFileIfPresent(const std::filesystem::path& path);
// A member of a JSON object as it stands in the text: its key with quotes and escapes, and its
// value's text.
struct MemberText {
    std::string_view key;
    std::string_view value;
};
// The members of the JSON object `text`, which parse has read without error, in file order (a key
// twice is there twice): the text they come back as exactly when they are written out again.
std::vector<MemberText> memberTexts(std::string_view text);
// The error for a file that is not JSON, from what the parser threw or gave a SAX handler; a
// parser that read `squeezed` (see below) counted its bytes in that text.
[[noreturn]] void notJson(const std::string& fileName, const Json::exception& e,
                          std::optional<std::string_view> squeezed = std::nullopt);
// The error for a file that nests deeper than kMaxDepth.
[[noreturn]] void tooDeep(const std::string& fileName);
// What notJson says after the file's name ("no es JSON válido (byte 5)", "anida más de 64
// niveles"), for readers whose messages name the file their own way.
std::string whyNotJson(const Json::exception& e, std::optional<std::string_view> squeezed = std::nullopt);

// The characters of JSON text without the blanks between tokens, bar one where two tokens would
// touch: the parser reads the same tokens, one character at a time, and indented files are mostly
// blanks. Blanks after a structural character or a text's closing quote are where the parser only
// skips them.
class Squeezed {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Squeezed(const char* at, const char* end) : at_(at), end_(end) {}
    const char& operator*() const { return *at_; }
    bool operator==(const Squeezed& other) const { return at_ == other.at_; }
    const char* at() const { return at_; }
    Squeezed& operator++() {
        const char c = *at_++;
        bool skip = false;
        if (inString_) {
            if (escaped_) escaped_ = false;
            else if (c == '\\') escaped_ = true;
            else if (c == '"') inString_ = false, skip = true;
        } else if (c == '"') {
            inString_ = true;
        } else {
            skip = blank(c) || c == ',' || c == ':' || c == '{' || c == '}' || c == '[' || c == ']';
        }
        if (skip)
            while (at_ != end_ && blank(*at_)) ++at_;
        return *this;
    }
    Squeezed operator++(int) {
        Squeezed before = *this;
        ++*this;
        return before;
    }

private:
    static bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    const char* at_;
    const char* end_;
    bool inString_ = false, escaped_ = false;
};

// Passes the parser's events on to a handler with nlohmann's SAX interface, less the error.
template <class Handler>
struct SaxOf {
    Handler& handler;
    std::string_view text;
    const std::string& fileName;
    int depth = 0;

    bool null() { return handler.null(); }
    bool boolean(bool v) { return handler.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return handler.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return handler.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return handler.number_float(v, s); }
    bool string(Json::string_t& v) { return handler.string(v); }
    bool binary(Json::binary_t&) { return true; }  // JSON text has none
    bool start_object(std::size_t n) { return deeper() && handler.start_object(n); }
    bool key(Json::string_t& v) { return handler.key(v); }
    bool end_object() {
        --depth;
        return handler.end_object();
    }
    bool start_array(std::size_t n) { return deeper() && handler.start_array(n); }
    bool end_array() {
        --depth;
        return handler.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception& e) { notJson(fileName, e, text); }

    // Handlers may keep a stack of their own: the same limit as a tree's.
    bool deeper() {
        if (++depth > kMaxDepth) tooDeep(fileName);
        return true;
    }
};

// Text of the file named `fileName` streamed to a SAX handler; throws the same Error as parse
// when it is not JSON.
template <class Handler>
void sax(std::string_view text, const std::string& fileName, Handler& handler) {
    SaxOf<Handler> events{handler, text, fileName};
    const char* end = text.data() + text.size();
    Json::sax_parse(Squeezed(text.data(), end), Squeezed(end, end), &events);
}

}  // namespace sorvanne::JsonRead
