#pragma once

// Static world collision: ground triangles and vertical walls read per 400 m square from
// collision/<tx>_<ty>.bin. World frame, Z up, metres.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorvanne {

// A vertical wall: a segment in the XY plane and the height range it covers.
struct Wall {
    glm::vec2 a{0.0f};
    glm::vec2 b{0.0f};
    float zMin = 0;
    float zMax = 0;
};

// A ground answer: the surface height and its unit normal, pointing up.
struct GroundHit {
    float z = 0;
    glm::vec3 normal{0.0f, 0.0f, 1.0f};
};

// What vehicle physics asks of the ground.
class PhysicsGround {
public:
    virtual ~PhysicsGround() = default;

    // The highest surface at (x, y) whose height there is at most z + step; none when there is none.
    virtual std::optional<GroundHit> ground(float x, float y, float z, float step) = 0;
    // The walls whose segment passes within radius of near in the XY plane.
    virtual std::vector<Wall> walls(glm::vec2 near, float radius) = 0;
};

// One per engine, used from the frame thread only. Squares load on first touch and stay loaded.
class CollisionWorld final : public PhysicsGround {
public:
    static constexpr float size = 400.0f;  // edge of one collision square, metres
    static constexpr int kCellsPerSide = 50;  // 8 m cells
    // Triangle numbers all cells of one square may hold together (32 MiB): square-wide triangles
    // fill 2500 cells each, so a small file could otherwise take gigabytes. A triangle that would
    // pass it is left out; the rest of the square loads.
    static constexpr int64_t kMaxCellEntries = int64_t(1) << 23;

    // Records that cannot be placed in the world: a coordinate that is no finite number, or a
    // triangle whose normal does not fit in floats.
    struct Skipped {
        int64_t tris = 0, walls = 0;
        std::optional<int64_t> firstByte;  // where the first of them starts in the file
    };

    struct Tile {
        std::vector<float> tris;                  // 9 floats per triangle
        std::vector<float> walls;                 // 6 floats per wall: ax, ay, bx, by, bottom, top
        std::vector<std::vector<int32_t>> cells;  // triangle numbers of cell (cx, cy) at cx + 50 cy
        std::vector<glm::vec3> normals;           // unit, pointing up, one per triangle
        float ox = 0, oy = 0;                     // minimum corner
        int64_t leftOut = 0;                      // triangles in no cell: past kMaxCellEntries
        Skipped skipped;                          // records left out of tris and walls
    };

    using WallFilter = std::function<bool(glm::vec2 a, glm::vec2 b, float zMin, float zMax)>;
    using GroundOverride = std::function<std::optional<GroundHit>(float x, float y, float z)>;

    // dataRoot is the data folder; nothing is read until a query needs it.
    explicit CollisionWorld(const std::filesystem::path& dataRoot);
    CollisionWorld(const CollisionWorld&) = delete;
    CollisionWorld& operator=(const CollisionWorld&) = delete;

    // The square (tx, ty), loaded on first use; null when its file is missing or shorter than 16
    // bytes (told, when it is there). An invalid file gives an empty square; it, records skipped
    // and triangles left out are each told in a warning naming the file. The pointer lives as long as the world.
    const Tile* tile(int tx, int ty);
    // The square (tx, ty) from its file's bytes. Triangles or walls with coordinates that are not
    // finite, and triangles whose normal does not fit in floats, are skipped; triangles past
    // kMaxCellEntries are kept out of the cells; both are counted. Throws Error when the bytes are not a
    // whole collision file (see collisionFileProblem).
    static std::unique_ptr<Tile> decodeTile(std::span<const uint8_t> bytes, int tx, int ty);

    // Non-finite x or y answers none.
    std::optional<GroundHit> ground(float x, float y, float z, float step) override;
    // Dynamic and garage walls as stored, then the static walls of every square the query touches
    // (ty, then tx ascending) with their heights in order. Non-finite input answers an empty list.
    std::vector<Wall> walls(glm::vec2 near, float radius) override;
    // Whether the horizontal move from → to crosses a wall reaching into [from.z + 0.3, from.z + 1.5].
    // Static walls come from the square holding `to` only, heights in order. Non-finite input answers false.
    bool hitsWall(glm::vec3 from, glm::vec3 to);

    const std::filesystem::path root;  // the data folder's collision sub-folder

    // Hooks set and cleared by their owners (race barriers, garages).
    std::vector<Wall> dynamicWalls;
    std::vector<Wall> garageWalls;
    WallFilter ignoreWall;           // true hides a static wall
    GroundOverride groundOverride;   // asked before the static ground; its answer ignores the step

private:
    // Keyed by tx in the low and ty in the high 32 bits; null marks a square without a usable file,
    // never read again.
    std::unordered_map<int64_t, std::unique_ptr<Tile>> tiles;
    // The square asked for last: ground probes come in runs on one square.
    std::optional<std::pair<int64_t, const Tile*>> lastTile;
};

// Why `bytes` are not a whole collision file, a 16-byte header starting "ZDRC" with the triangle
// and wall counts at bytes 8 and 12, then as many records as they promise; none when they are.
std::optional<std::string> collisionFileProblem(std::span<const uint8_t> bytes);

}  // namespace sorvanne
