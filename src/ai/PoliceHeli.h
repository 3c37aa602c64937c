#pragma once

// The police helicopter: the city's flight sheet (a triangle surface over roofs and ground that
// keeps it above buildings and hides a player under cover), its flight and sight, and the manager
// that calls it into a pursuit and sends it away. World frame, Z up, metres.

#include "ai/AIVehicle.h"
#include "core/SplitMix.h"

#include <cstdint>
#include <filesystem>
#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvanne {

class AIWorld;
class CollisionWorld;
struct AIPlayer;

class HeliSheet {
public:
    // effects/heli-sheet.json under the data root; none when it is missing, and none after one
    // line on standard error when it cannot be read.
    static std::optional<HeliSheet> load(const std::filesystem::path& root);
    // Throws Error naming the file when the text is not JSON, not an object, or has no "sections"
    // object of number arrays. Triangles past the grid's memory budget stay in `tris` but in no
    // cell, told in one line on standard error.
    static HeliSheet decode(std::string_view json, const std::string& fileName = "effects/heli-sheet.json");

    // The highest surface at (x, y); none outside every triangle.
    std::optional<float> elevation(float x, float y) const;
    // The 32 m cell holding a coordinate, clamped into the 32-bit range.
    static int32_t cell(float v);

    std::vector<float> tris;  // 9 per triangle: x0 y0 z0 x1 y1 z1 x2 y2 z2
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> grid;
    int64_t count = 0;
};

class PoliceHeli {
public:
    enum class Mode { straightLine, search, exit };

    PoliceHeli(std::shared_ptr<AIVehicle> vehicle, glm::vec3 pos, float yaw, float fuel);

    // Line of sight from the helicopter to `target`; remembers where it last saw it.
    bool canSee(glm::vec3 target, float losDistance, CollisionWorld& collision, const HeliSheet* sheet, bool hidden);
    // The next point of the search circle around `center`, an eighth of a turn on.
    void nextSearchDest(glm::vec3 center, float radius, const HeliSheet* sheet);
    // One step of the flight model toward a desired velocity, turning toward `facing`.
    void fly(float dt, glm::vec3 desired, glm::vec3 facing, bool maxDecel);
    // One frame of behaviour and flight.
    void update(float dt, const AIPlayer& player, bool inSight, glm::vec3 lastKnown, float searchRadius,
                const HeliSheet* sheet);

    std::shared_ptr<AIVehicle> vehicle;
    glm::vec3 pos{0.0f};
    glm::vec3 vel{0.0f};
    float yaw = 0, pitch = 0, roll = 0;
    float yawRate = 0;
    float fuel = 0;
    Mode mode = Mode::straightLine;
    bool seesPlayer = false;
    glm::vec3 lastSaw{0.0f};
    bool perpHidden = false;  // lost while in a "hidden" zone
    glm::vec3 searchDest{0.0f};
    float searchAngle = 0;  // turns
    glm::vec3 prevVel{0.0f};
    glm::vec3 lastAccel{0.0f};  // forward, left, up
    SplitMix rng{19985};
    float maxSpeed = 100;
    float pitchAng = 0.05f;
    float rollAng = 0.06f;
    float pitchAlign = 6;
    float rollAlign = 4.5f;
};

class HeliManager {
public:
    // Loads the flight sheet under the data root and queues the helicopter's model.
    HeliManager(AIWorld& ai, const std::filesystem::path& root);

    // Once per frame after the police, while they are switched on.
    void update(float dt);

    AIWorld& ai;
    std::optional<HeliSheet> sheet;
    std::optional<PoliceHeli> heli;
    float cooldown = 0;
    float chopTimer = 0;    // seconds to the next rotor chop
    int64_t chopIndex = 0;  // chops played
    int64_t spawnedCount = 0;
    std::vector<std::string> log;
    bool forceSpawn = false;  // spawn whatever the heat level and the support delay say

private:
    void spawn(float fuel);
    void despawn();
};

}  // namespace sorvanne
