#pragma once

// What the damaged-data tests put in a copy of the sample folder: files written over, files
// turned into folders, and pictures that declare more than they hold.

#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zlib.h>

namespace sorvanne::test {

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::remove_all(path);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    writeBytes(path, {text.begin(), text.end()});
}

// A folder, with something inside, where a file should be.
inline void replaceWithFolder(const std::filesystem::path& path) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "dentro");
}

// 32 KB of PNG declaring 16384 × 16384 RGBA and no pixel data: a gigabyte if believed.
inline std::vector<uint8_t> hugePNG() {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    const uint8_t ihdr[17] = {'I', 'H', 'D', 'R', 0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 6, 0, 0, 0};
    out.insert(out.end(), ihdr, ihdr + 17);
    const uLong crc = crc32(0, ihdr, 17);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(crc >> shift));
    out.resize(out.size() + 32 * 1024, 0);
    return out;
}

// The GLB `b` with every float its accessors hold set to NaN: positions, normals, texture
// coordinates, colours.
inline std::vector<uint8_t> glbFloatsNaN(const std::vector<uint8_t>& b) {
    std::vector<uint8_t> out = b;
    const auto le32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    const size_t jsonLength = le32(12), binAt = 20 + jsonLength + 8;
    const nlohmann::json json = nlohmann::json::parse(b.begin() + 20, b.begin() + 20 + long(jsonLength));
    const uint8_t nan[4] = {0x00, 0x00, 0xC0, 0x7F};
    for (const auto& accessor : json.value("accessors", nlohmann::json::array())) {
        if (accessor.value("componentType", 0) != 5126) continue;
        const auto& view = json.at("bufferViews").at(accessor.at("bufferView").get<size_t>());
        const std::string type = accessor.value("type", "SCALAR");
        const size_t components = type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : 1;
        const size_t stride = view.value("byteStride", 4 * components);
        const size_t start = binAt + view.value("byteOffset", size_t(0)) + accessor.value("byteOffset", size_t(0));
        for (size_t e = 0; e < accessor.at("count").get<size_t>(); ++e)
            for (size_t c = 0; c < components; ++c) std::copy(nan, nan + 4, out.begin() + long(start + e * stride + 4 * c));
    }
    return out;
}

// The sample data folder the build writes.
inline const std::filesystem::path kSample = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// A copy of the sample folder in `t` with `damage` done to it.
inline std::filesystem::path damagedCopy(const TempFolder& t, const std::function<void(const std::filesystem::path&)>& damage) {
    const std::filesystem::path root = t / "datos";
    std::filesystem::copy(kSample, root, std::filesystem::copy_options::recursive);
    damage(root);
    return root;
}

// The program run on `root` in `mode`, with a user folder of its own in `t` and `env` added.
inline ProgramResult runOnCopy(const TempFolder& t, const std::filesystem::path& root, const std::vector<std::string>& mode,
                               std::map<std::string, std::optional<std::string>> env = {}) {
    std::vector<std::string> args = {"--data", root.string()};
    args.insert(args.end(), mode.begin(), mode.end());
    env.try_emplace("HOME", t.path().string());
    env.try_emplace("XDG_DATA_HOME", (t / "usuario").string());
    return runSorvanne(args, {env, t.path().string()});
}

// A data root at `root` that shows `sample` through links but for its own folders along `relative`,
// which ends at the file a test writes itself (not made here). Gives that file's path.
inline std::filesystem::path linkedCopy(const std::filesystem::path& sample, const std::filesystem::path& root,
                                        const std::filesystem::path& relative) {
    namespace fs = std::filesystem;
    fs::create_directories(root);
    fs::path from = sample, to = root;
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        for (const auto& entry : fs::directory_iterator(from))
            if (entry.path().filename() != *part) fs::create_symlink(entry.path(), to / entry.path().filename());
        if (std::next(part) == relative.end()) break;
        from /= *part;
        to /= *part;
        fs::create_directory(to);
    }
    return root / relative;
}

// `text` with "<root>" standing for the damaged folder.
inline std::string atRoot(std::string text, const std::filesystem::path& root) {
    if (const size_t at = text.find("<root>"); at != std::string::npos) text.replace(at, 6, root.string());
    return text;
}

}  // namespace sorvanne::test
