#pragma once

// Shared fixtures of the car tests: sample data folders, bare data folders and flat worlds.

#include "core/Collision.h"
#include "core/GameData.h"
#include "platform/image/Image.h"
#include "support/TempFolder.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::test {

std::vector<uint8_t> encodePNG(const platform::Image& image);
// One colour all over.
platform::Image filled(int width, int height, std::array<uint8_t, 4> rgba);

inline std::filesystem::path sampleData() { return std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680"; }
inline std::filesystem::path sampleNoPhysics() {
    return std::string(SORVANNE_SAMPLE_DIR) + "/variants/no-physics/SLUS-24680";
}

// A data folder with an empty world; add files with write().
class DataFolder : public TempFolder {
public:
    DataFolder() { write("world.json", R"({"disc":"SLUS-24680","tiles":[]})"); }
    void writePNG(const std::string& relative, const platform::Image& image) const {
        const std::vector<uint8_t> bytes = encodePNG(image);
        write(relative, std::string(bytes.begin(), bytes.end()));
    }
    GameData data() const { return GameData(path()); }
    // A file of the sample data folder copied to the same place here.
    void copySample(const std::string& relative) const {
        std::filesystem::create_directories((path() / relative).parent_path());
        std::filesystem::copy_file(sampleData() / relative, path() / relative,
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

// A world without collision files whose ground is the level plane z = height (or a slope of
// `rise` metres per metre along x).
struct FlatWorld {
    DataFolder folder;
    CollisionWorld world{folder.path()};

    explicit FlatWorld(float height = 0, float rise = 0) {
        world.groundOverride = [height, rise](float x, float, float z) -> std::optional<GroundHit> {
            const float ground = height + rise * x;
            if (ground > z + 2.5f) return std::nullopt;
            return GroundHit{ground, {0, 0, 1}};
        };
    }
};

}  // namespace sorvanne::test
