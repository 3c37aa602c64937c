#pragma once

// What the end-to-end tests share: the sample data folder, a substring test for output and the
// JSON reports the windowless modes write.

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace sorvanne::test {

inline const std::string kMapData = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A report as JSON; a discarded value when the file is missing or is not JSON.
inline nlohmann::json readReport(const std::filesystem::path& path) {
    std::ifstream file(path);
    return nlohmann::json::parse(file, nullptr, false);
}

}  // namespace sorvanne::test
