#include "core/JsonParse.h"

#include "core/Error.h"
#include "core/FileRead.h"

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

template <class Tree>
Tree limitedTree(std::string_view text) {
    checkDepth(text);
    return Tree::parse(text);
}

template <class Tree>
Tree parseNamed(std::string_view text, const std::string& fileName) {
    try {
        return limitedTree<Tree>(text);
    } catch (const Json::exception& e) {
        notJson(fileName, e);
    }
}

}  // namespace

Json tree(std::string_view text) { return limitedTree<Json>(text); }

std::optional<Json> treeIfValid(std::string_view text) {
    try {
        return tree(text);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

Json parseFile(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = readFileOrThrow(path);
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 path.filename().string());
}

Json parse(std::string_view text, const std::string& fileName) { return parseNamed<Json>(text, fileName); }

OrderedJson parseOrdered(std::string_view text, const std::string& fileName) {
    return parseNamed<OrderedJson>(text, fileName);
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
