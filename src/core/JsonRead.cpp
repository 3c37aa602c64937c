#include "core/JsonRead.h"

#include "core/FileRead.h"

#include <cmath>
#include <limits>

namespace sorvanne::JsonRead {

Json parseFile(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = readFileOrThrow(path);
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 path.filename().string());
}

Json parse(std::string_view text, const std::string& fileName) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        notJson(fileName, e);
    }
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

void notJson(const std::string& fileName, const Json::exception& e, std::optional<std::string_view> squeezed) {
    if (const auto* syntax = dynamic_cast<const Json::parse_error*>(&e)) {
        const size_t byte = squeezed ? unsqueezed(*squeezed, syntax->byte) : syntax->byte;
        throw Error(fileName + " no es JSON válido (byte " + std::to_string(byte) + ")");
    }
    // A number too big for any type, for instance.
    throw Error(fileName + " no es JSON válido");
}

std::optional<Json> parseFileIfPresent(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    return parseFile(path);
}

const Json* optional(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& required(const Json& object, const char* key, const std::string& where) {
    const Json* value = optional(object, key);
    if (!value) throw Error("falta «" + std::string(key) + "» en " + where);
    return *value;
}

const Json& object(const Json& value, const std::string& where) {
    if (!value.is_object()) throw Error(where + " debe ser un objeto");
    return value;
}

const Json& array(const Json& value, const std::string& where) {
    if (!value.is_array()) throw Error(where + " debe ser una lista");
    return value;
}

std::string string(const Json& value, const std::string& where) {
    if (!value.is_string()) throw Error(where + " debe ser un texto");
    return value.get<std::string>();
}

float number(const Json& value, const std::string& where) {
    if (!value.is_number()) throw Error(where + " debe ser un número");
    // Beyond float range it would become infinite, which no data value means.
    const double d = value.get<double>();
    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) throw Error(where + " debe ser un número finito");
    return static_cast<float>(d);
}

int integer(const Json& value, const std::string& where) {
    if (value.is_number_integer()) {
        const bool fits = value.is_number_unsigned()
                              ? value.get<uint64_t>() <= uint64_t(std::numeric_limits<int>::max())
                              : value.get<int64_t>() >= std::numeric_limits<int>::min() &&
                                    value.get<int64_t>() <= std::numeric_limits<int>::max();
        if (fits) return static_cast<int>(value.get<int64_t>());
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::trunc(d) == d && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
    }
    throw Error(where + " debe ser un número entero");
}

std::vector<float> numbers(const Json& value, const std::string& where) {
    array(value, where);
    std::vector<float> out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) out.push_back(number(value[i], where + "[" + std::to_string(i) + "]"));
    return out;
}

}  // namespace sorvanne::JsonRead
