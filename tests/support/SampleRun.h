#pragma once

// What the end-to-end tests share: the sample data folder, a substring test for output and the
// JSON reports the windowless modes write.

#include "platform/image/PNG.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::test {

inline const std::string kMapData = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A report as JSON; a discarded value when the file is missing or is not JSON.
inline nlohmann::json readReport(const std::filesystem::path& path) {
    std::ifstream file(path);
    return nlohmann::json::parse(file, nullptr, false);
}

// A capture decoded; none when the file is missing or is not a PNG.
inline std::optional<platform::Image> readPicture(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return platform::PNG::decode(bytes);
}

}  // namespace sorvanne::test
