#pragma once

// Keyed JSON decoding with Spanish errors. Include only from .cpp files: it pulls in nlohmann/json.

#include "core/Error.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::JsonRead {

using Json = nlohmann::json;

// The whole file parsed; throws Error naming the file when it cannot be read or parsed.
Json parseFile(const std::filesystem::path& path);

// An object member; absent and null both read as none.
const Json* optional(const Json& object, const char* key);
// An object member that must be present and not null.
const Json& required(const Json& object, const char* key, const std::string& where);

const Json& object(const Json& value, const std::string& where);
const Json& array(const Json& value, const std::string& where);
std::string string(const Json& value, const std::string& where);
float number(const Json& value, const std::string& where);   // any JSON number
int integer(const Json& value, const std::string& where);    // a number with an integral value
std::vector<float> numbers(const Json& value, const std::string& where);

}  // namespace sorvanne::JsonRead
