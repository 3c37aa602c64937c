#pragma once

// Barrier groups in the world: the active groups' models handed to the engine, their walls put
// into the collision world, and the 2-D barrier lines that route searches must not cross.

#include "core/Collision.h"
#include "core/PlugList.h"
#include "race/RaceData.h"

#include <cstdint>
#include <filesystem>
#include <glm/vec2.hpp>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Device;
}

class GPUMesh;
class RoadNet;
class TextureCache;

// Barrier lines bucketed in 64 m cells. Immutable once built.
class RaceBarrierLines {
public:
    struct Line {
        glm::vec2 a{0.0f}, b{0.0f};
        std::string group;  // the barrierGroups key
        bool driveThrough = false;
    };

    // Lines whose cell box spans more cells than this are skipped: no real barrier is kilometres long.
    static constexpr int64_t kMaxLineCells = 4096;
    // Cell entries of all lines together; later lines are skipped past it.
    static constexpr int64_t kMaxEntries = int64_t(1) << 22;

    // Entries with fewer than 4 numbers are skipped, and so are lines that are not finite.
    explicit RaceBarrierLines(const std::vector<std::pair<std::string, const RaceBarrierGroup*>>& groups);

    // Whether the segment p → q meets a stored line; touching an end counts, parallel lines never do.
    bool crosses(glm::vec2 p, glm::vec2 q) const;

    static int64_t cellKey(int64_t cx, int64_t cy) { return int64_t(uint64_t(cx) << 32 | uint32_t(int32_t(cy))); }

    std::vector<Line> lines;
    std::unordered_map<int64_t, std::vector<int32_t>> grid;
    float cell = 64.0f;
    // The lines left out past the bounds above, in one text: the first named by group and index
    // with why, and how many more; empty when none was.
    std::string skipped;

private:
    bool crossesLine(const Line& line, glm::vec2 p, glm::vec2 q) const;
};

// Which barrier groups are in force (the bin's, then the race's) and what they put in the world.
// Frame thread only.
class RaceWorld {
public:
    // The engine's pieces that apply() changes; the engine's race hook-up fills them in.
    struct Scene {
        std::filesystem::path root;                                   // the data folder
        platform::gpu::Device* device = nullptr;                      // none: no models
        TextureCache* textures = nullptr;
        PlugList<std::vector<std::shared_ptr<GPUMesh>>>* extraMeshes = nullptr;
        CollisionWorld* collision = nullptr;
    };

    RaceWorld(Scene scene, std::shared_ptr<const RaceDatabase> db);

    // The named groups' lines, or the active groups' when no list is given; unknown names are skipped.
    RaceBarrierLines lines(const std::vector<RaceBarrierRef>* refs = nullptr) const;
    // Bin groups, then race groups, each name once at its first place.
    std::vector<std::string> activeNames() const;
    // Brings meshes, walls and the road graph's blocking answers in line with the active groups.
    void apply();

    // The walls of a collision file's bytes; empty when they are not one, hold no wall, or are
    // shorter than their counts say. Walls that are not finite are skipped. `why`, when given, says
    // what was not whole or was skipped, naming the byte; it is left alone when all was read.
    static std::vector<Wall> decodeWalls(std::span<const uint8_t> bytes, std::string* why = nullptr);

    Scene scene;
    std::shared_ptr<const RaceDatabase> db;
    RoadNet* roads = nullptr;  // the AI world's road graph; none without an AI world
    std::vector<RaceBarrierRef> raceGroups;
    std::vector<RaceBarrierRef> binGroups;
    std::unordered_map<std::string, std::shared_ptr<GPUMesh>> meshCache;  // null: a remembered failure
    std::map<int64_t, std::vector<Wall>> wallCache;

private:
    std::shared_ptr<GPUMesh> mesh(const std::string& name);
    PlugList<std::vector<std::shared_ptr<GPUMesh>>>::Slot meshes_;  // the barriers' own extra meshes
    std::optional<std::vector<Wall>> groupWalls(const RaceBarrierGroup& group);
};

}  // namespace sorvanne
