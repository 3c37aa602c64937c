#pragma once

// Stand-in art on a drawn screen: the sample's filler texture is diagonal bands of two colours,
// which says nothing to a player. Tests look up every image a front-end dump lists in the data
// folder's textures and name those drawn from such a pattern.

#include "support/SampleRun.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sorvanne::test {

// Diagonal bands: inside a one-pixel border every pixel repeats along its anti-diagonal, and a row
// crosses at least two changes of colour.
inline bool isPlaceholderPattern(const platform::Image& image) {
    const int w = int(image.width), h = int(image.height);
    if (w < 4 || h < 4) return false;
    auto pixel = [&](int x, int y) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
        return uint32_t(image.rgba[i]) | uint32_t(image.rgba[i + 1]) << 8 | uint32_t(image.rgba[i + 2]) << 16;
    };
    for (int y = 2; y < h - 1; ++y)
        for (int x = 1; x < w - 2; ++x)
            if (pixel(x, y) != pixel(x + 1, y - 1)) return false;
    int changes = 0;
    for (int x = 2; x < w - 1; ++x) changes += pixel(x, h / 2) != pixel(x - 1, h / 2);
    return changes >= 2;
}

// The texture names of the images a dump (SORVANNE_FE_DUMP) lists that are drawn from the
// stand-in pattern, each once; `dataFolder` is the converted game's folder.
inline std::vector<std::string> placeholderImages(const std::string& dump, const std::filesystem::path& dataFolder) {
    const std::filesystem::path textures = dataFolder / "frontend" / "textures";
    std::map<std::string, std::string> fileOf;  // texture name → its file's key
    std::ifstream indexFile(dataFolder / "frontend" / "index.json");
    const nlohmann::json index = nlohmann::json::parse(indexFile, nullptr, false);
    if (index.is_object() && index.contains("textures"))
        for (const auto& [key, entry] : index["textures"].items())
            if (entry.is_object() && entry.contains("name") && entry["name"].is_string()) fileOf[entry["name"]] = key;
    // An image line: "t<type> <name hash> <texture name or "tex <key>"> [box] ...".
    static const std::regex line(R"(^t(1|12) +[0-9a-f]{8} (tex ([0-9a-f]{8})|\S+) )");
    std::set<std::string> found;
    std::istringstream in(dump);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        const std::string name = m[3].matched ? m[3].str() : m[2].str();
        const auto known = fileOf.find(name);
        const auto picture = readPicture(textures / ((known != fileOf.end() ? known->second : name) + ".png"));
        if (picture && isPlaceholderPattern(*picture)) found.insert(name);
    }
    return {found.begin(), found.end()};
}

}  // namespace sorvanne::test
