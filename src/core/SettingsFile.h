#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace sorvanne {

// The user's settings: one JSON object in settings.json in the user folder, one top-level key per
// feature; each feature reads and writes only its own key.
namespace SettingsFile {

std::filesystem::path path();

// The value under a feature's key; none when the file is missing, unreadable, not JSON, nests
// deeper than JSON files may, is not an object or has no such key. A file that is there but
// cannot be used is told in one line.
std::optional<nlohmann::json> read(const std::string& key);

// Puts a feature's value under its key and keeps every other key. The folder is created when
// missing; the file is written pretty-printed with sorted keys to a temporary file that then
// replaces it, so a crash leaves either the old or the new settings. Throws Error with the reason
// in Spanish.
void write(const std::string& key, const nlohmann::json& value);

}  // namespace SettingsFile
}  // namespace sorvanne
