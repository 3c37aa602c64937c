#pragma once

// What the end-to-end tests share: the sample data folder, a substring test for output and the
// JSON reports the windowless modes write, and the pictures they capture.

#include "platform/image/PNG.h"

#include <algorithm>
#include <cmath>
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

// How many times `part` occurs in `text`, without overlaps.
inline int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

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

// How much the brightness varies over a part of a picture (fractions of it): a flat colour gives
// 0, a drawn view far more.
inline double variation(const platform::Image& image, double x, double y, double w, double h) {
    double sum = 0, sumSq = 0;
    int n = 0;
    for (int py = int(y * image.height); py < int((y + h) * image.height); ++py)
        for (int px = int(x * image.width); px < int((x + w) * image.width); ++px) {
            const uint8_t* p = &image.rgba[(size_t(py) * size_t(image.width) + size_t(px)) * 4];
            const double v = 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
            sum += v;
            sumSq += v * v;
            ++n;
        }
    const double mean = sum / std::max(n, 1);
    return std::sqrt(std::max(sumSq / std::max(n, 1) - mean * mean, 0.0));
}

}  // namespace sorvanne::test
