#include "core/JsonParse.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/Warn.h"

namespace sorvanne::JsonRead {
namespace {

std::string tooDeepText() { return "anida más de " + std::to_string(kMaxDepth) + " niveles"; }

// Thrown before a tree deeper than kMaxDepth is built.
class TooDeep : public Json::exception {
public:
    TooDeep() : exception(0, tooDeepText().c_str()) {}
};

// One pass over the characters before the parser builds anything: the parser's own depth callback
// costs more than the parse on large files.
void checkDepth(std::string_view text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) throw TooDeep();
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// Builds the tree as the parser's own builder does, noting each key that stands a second time in
// its object; the later value replaces the earlier one.
template <class Tree>
class Builder {
public:
    Builder(Tree& root, Repeated* repeated) : root_(root), repeated_(repeated) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(typename Tree::number_integer_t v) { return put(v); }
    bool number_unsigned(typename Tree::number_unsigned_t v) { return put(v); }
    bool number_float(typename Tree::number_float_t v, const typename Tree::string_t&) { return put(v); }
    // The parser clears its text before it reads the next one.
    bool string(typename Tree::string_t& v) { return put(std::move(v)); }
    bool binary(typename Tree::binary_t&) { return true; }  // JSON text has none
    bool start_object(std::size_t) {
        put(Tree::value_t::object);
        open_.push_back(last_);
        return true;
    }
    bool key(typename Tree::string_t& name) {
        auto& members = open_.back()->template get_ref<typename Tree::object_t&>();
        auto [it, fresh] = members.emplace(name, Tree());
        if (!fresh) {
            it->second = Tree();
            note(name);
        }
        member_ = &it->second;
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        put(Tree::value_t::array);
        open_.push_back(last_);
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        throw e;
    }

private:
    template <class Value>
    bool put(Value&& v) {
        if (open_.empty()) {
            root_ = Tree(std::forward<Value>(v));
            last_ = &root_;
        } else if (open_.back()->is_array()) {
            auto& elements = open_.back()->template get_ref<typename Tree::array_t&>();
            elements.emplace_back(std::forward<Value>(v));
            last_ = &elements.back();
        } else {
            *member_ = Tree(std::forward<Value>(v));
            last_ = member_;
        }
        return true;
    }

    // The place of the repeated key: each open value's key or index in the one around it. Only
    // the first few are spelled out, so a file of nothing but repeats costs no more than a count.
    void note(const std::string& name) {
        if (!repeated_ || ++repeated_->count > Repeated::kPlacesKept) return;
        std::string place;
        for (size_t i = 0; i + 1 < open_.size(); ++i) {
            const Tree& outer = *open_[i];
            const Tree* inner = open_[i + 1];
            if (outer.is_array()) {
                place += "[" + std::to_string(inner - &outer.front()) + "]";
                continue;
            }
            for (auto it = outer.begin(); it != outer.end(); ++it)
                if (&*it == inner) place += (place.empty() ? "" : ".") + it.key();
        }
        repeated_->places.push_back(place + (place.empty() ? "" : ".") + name);
    }

    Tree& root_;
    Repeated* repeated_;
    std::vector<Tree*> open_;  // the lists and objects not yet closed, outermost first
    Tree* member_ = nullptr;   // where the value of the key just read goes
    Tree* last_ = nullptr;     // the value put last
};

template <class Tree>
Tree limitedTree(std::string_view text, Repeated* repeated) {
    checkDepth(text);
    Tree root;
    Builder<Tree> builder(root, repeated);
    Tree::sax_parse(text, &builder);
    return root;
}

template <class Tree>
Tree parseNamed(std::string_view text, const std::string& fileName, Repeated* repeated) {
    Repeated own;
    Tree tree;
    try {
        tree = limitedTree<Tree>(text, repeated ? repeated : &own);
    } catch (const Json::exception& e) {
        notJson(fileName, e);
    }
    if (own.count) warn(own.line(fileName));
    return tree;
}

}  // namespace

std::string Repeated::line(const std::string& fileName) const {
    if (count == 1) return fileName + ": la clave «" + places.front() + "» está repetida; se toma el último valor";
    std::string named;
    for (const std::string& place : places) named += (named.empty() ? "«" : ", «") + place + "»";
    if (count > places.size()) named += ", …";
    return fileName + ": hay " + std::to_string(count) + " claves repetidas (" + named +
           "); se toma el último valor de cada una";
}

Json tree(std::string_view text, Repeated* repeated) { return limitedTree<Json>(text, repeated); }

std::optional<Json> treeIfValid(std::string_view text, Repeated* repeated) {
    try {
        return tree(text, repeated);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

Json parseFile(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = readFileOrThrow(path);
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 path.filename().string());
}

Json parse(std::string_view text, const std::string& fileName, Repeated* repeated) {
    return parseNamed<Json>(text, fileName, repeated);
}

OrderedJson parseOrdered(std::string_view text, const std::string& fileName) {
    return parseNamed<OrderedJson>(text, fileName, nullptr);
}

std::optional<Json> parseFileIfPresent(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    return parseFile(path);
}

namespace {

// The byte of the whole text at which a parser that read it squeezed had read `count` characters.
size_t unsqueezed(std::string_view text, size_t count) {
    const char* end = text.data() + text.size();
    size_t read = 0;
    for (Squeezed it(text.data(), end); it != Squeezed(end, end); ++it)
        if (++read == count) return size_t(it.at() - text.data()) + 1;
    // Past the end the parser counts its attempts to read on.
    return text.size() + (count - read);
}

}  // namespace

namespace {

bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

size_t skipBlanks(std::string_view text, size_t at) {
    while (at < text.size() && blank(text[at])) ++at;
    return at;
}

// Past the text whose opening quote is at `at`.
size_t pastText(std::string_view text, size_t at) {
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\') ++at;
        else if (text[at] == '"') return at + 1;
    }
    return at;
}

// Past the value that starts at `at`.
size_t pastValue(std::string_view text, size_t at) {
    if (text[at] == '"') return pastText(text, at);
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = pastText(text, at);
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            if (depth == 0) return at;  // a number or word closed by its object
            if (--depth == 0) return at + 1;
        } else if (depth == 0 && (c == ',' || blank(c))) {
            return at;
        }
        ++at;
    }
    return at;
}

}  // namespace

std::vector<MemberText> memberTexts(std::string_view text) {
    std::vector<MemberText> members;
    size_t at = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;  // a byte-order mark, which the parser skips too
    at = skipBlanks(text, at);
    if (at >= text.size() || text[at] != '{') return members;
    for (at = skipBlanks(text, at + 1); at < text.size() && text[at] == '"';) {
        const size_t keyEnd = pastText(text, at);
        const std::string_view key = text.substr(at, keyEnd - at);
        const size_t start = skipBlanks(text, skipBlanks(text, keyEnd) + 1);  // past the colon
        const size_t end = pastValue(text, start);
        members.push_back({key, text.substr(start, end - start)});
        at = skipBlanks(text, end);
        if (at < text.size() && text[at] == ',') at = skipBlanks(text, at + 1);
    }
    return members;
}

std::string whyNotJson(const Json::exception& e, std::optional<std::string_view> squeezed) {
    if (dynamic_cast<const TooDeep*>(&e)) return tooDeepText();
    if (const auto* syntax = dynamic_cast<const Json::parse_error*>(&e)) {
        const size_t byte = squeezed ? unsqueezed(*squeezed, syntax->byte) : syntax->byte;
        return "no es JSON válido (byte " + std::to_string(byte) + ")";
    }
    // A number too big for any type, for instance.
    return "no es JSON válido";
}

void notJson(const std::string& fileName, const Json::exception& e, std::optional<std::string_view> squeezed) {
    throw Error(fileName + " " + whyNotJson(e, squeezed));
}

void tooDeep(const std::string& fileName) {
    throw Error(fileName + " " + tooDeepText());
}

}  // namespace sorvanne::JsonRead
