#pragma once

// Ambient traffic around the AI world's focus: follows the traffic pattern of the place, spawns
// its vehicle types ahead of the focus, sets cruise speeds by road size and removes cars that are
// far and out of view, stuck at a dead end or crashed.

#include "ai/AITables.h"
#include "ai/AIVehicle.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace sorvanne {

class AIModel;
class AIWorld;

class TrafficManager {
public:
    static constexpr float defaultStreetSpeed = 15.6464f;   // 35 mph
    static constexpr float defaultHighwaySpeed = 24.5872f;  // 55 mph

    // Density tables, 11 values from density 0 to 1.
    static constexpr std::array<float, 11> offscreenTimes{12, 10, 9, 8, 7, 6.5f, 6, 5.5f, 5, 4.5f, 4};
    static constexpr std::array<float, 11> despawnDistances{130, 120, 110, 100, 90, 80, 70, 60, 55, 45, 40};
    static constexpr std::array<float, 11> spawnTimerSpeeds{0, 0.05f, 0.1f, 0.125f, 0.2f, 0.4f, 0.6f, 1, 3, 5, 8};

    explicit TrafficManager(AIWorld& world) : world(world) {}

    // The table at x·10, linear between neighbours; x clamped to [0, 1].
    static float table(std::span<const float, 11> values, float x);

    // Despawns, then spawns at most one car; `elapsed` is the time since the last tick.
    void managerTick(float elapsed);
    // One new car of this model on the road 150–250 m ahead of the focus, added to the world;
    // null after four failed attempts. The pattern's speeds set its cruise and starting speed.
    std::shared_ptr<AIVehicle> spawn(const std::shared_ptr<const AIModel>& model, const std::string& typeName,
                                     const TrafficPattern* pattern, AIVehicle::Kind kind);
    // The cruise speed for the road v is on: highway when either end has more than 3 lanes.
    void setCruise(AIVehicle& v, const TrafficPattern* pattern) const;

    // Whether vehicle entry k of the current pattern may spawn now, with trafficCount cars alive.
    bool eligible(size_t k, int64_t trafficCount) const;

    AIWorld& world;
    float tick = 0;
    std::array<float, 10> timers{};
    int cursor = 0;
    std::optional<TrafficPattern> pattern;
};

}  // namespace sorvanne
