#pragma once

// Keyed JSON decoding with Spanish errors. Include only from .cpp files: it pulls in nlohmann/json.

#include "core/Error.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne::JsonRead {

using Json = nlohmann::json;

// The whole file parsed; throws Error naming the file when it cannot be read or parsed.
Json parseFile(const std::filesystem::path& path);
// Text of the file named `fileName` parsed; throws Error naming it when it is not JSON.
Json parse(std::string_view text, const std::string& fileName);
// The error for a file that is not JSON, from what the parser threw or gave a SAX handler.
[[noreturn]] void notJson(const std::string& fileName, const Json::exception& e);
// The same for a file the data folder may lack: none when there is no such file.
std::optional<Json> parseFileIfPresent(const std::filesystem::path& path);

// An object member; absent and null both read as none.
const Json* optional(const Json& object, const char* key);
// An object member that must be present and not null.
const Json& required(const Json& object, const char* key, const std::string& where);

const Json& object(const Json& value, const std::string& where);
const Json& array(const Json& value, const std::string& where);
std::string string(const Json& value, const std::string& where);
float number(const Json& value, const std::string& where);   // any JSON number within float range
int integer(const Json& value, const std::string& where);    // a number with an integral value
std::vector<float> numbers(const Json& value, const std::string& where);

// Keyed reads of one JSON object; `where` names it in error messages.
struct Reader {
    const Json& object;
    std::string where;

    Reader(const Json& value, std::string place) : object(JsonRead::object(value, place)), where(std::move(place)) {}

    std::string path(const char* key) const { return where + "." + key; }
    const Json& at(const char* key) const { return required(object, key, where); }
    float number(const char* key) const { return JsonRead::number(at(key), path(key)); }
    std::vector<float> numbers(const char* key) const { return JsonRead::numbers(at(key), path(key)); }
    std::string string(const char* key) const { return JsonRead::string(at(key), path(key)); }
    int integer(const char* key) const { return JsonRead::integer(at(key), path(key)); }
    std::optional<std::string> optionalString(const char* key) const {
        const Json* v = optional(object, key);
        return v ? std::optional(JsonRead::string(*v, path(key))) : std::nullopt;
    }
    Reader child(const char* key) const { return Reader(at(key), path(key)); }
};

}  // namespace sorvanne::JsonRead
