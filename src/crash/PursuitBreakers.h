#pragma once

// Large structures made of props (water towers, roofs, scaffolding) grouped around the crash
// data's moment markers. The player knocking one piece loose brings the whole structure down, and
// for a few seconds it wrecks the pursuing and roadblock cops beneath it. Owned by the crash world;
// frame thread only.

#include "core/SplitMix.h"
#include "crash/Smackables.h"

#include <functional>
#include <string>
#include <vector>

namespace sorvanne {

class CrashData;
class CrashWorld;

class PursuitBreakers {
public:
    struct Breaker {
        std::string name;
        glm::vec3 pos{0.0f};
        std::vector<Smackable*> members;  // in the field's order; the field outlives the breakers
        bool triggered = false;
        float stopTimer = 0;  // s left of the window that wrecks nearby cops
        int immobilized = 0;  // cops wrecked since last armed
        float triggeredAt = 0;
    };

    static constexpr uint64_t kSeed = 45802;
    static constexpr float kWindow = 3;        // s
    static constexpr float kWreckRadius = 30;  // m, horizontal
    static constexpr float kCopStopTime = 6;   // s

    // Each prop joins the first marker that reaches it; markers that reach none are dropped.
    PursuitBreakers(const CrashData& data, SmackableField& field);

    // Brings a breaker down; nothing when it already is.
    void trigger(Breaker& b, CrashWorld& world);
    // Counts down the open windows and wrecks the cops caught in them.
    void update(float dt, CrashWorld& world);
    // Re-arms the prop's breaker once every member is back at rest.
    void reset(const Smackable& prop);

    // The prop's breaker, when it has a valid one.
    Breaker* of(const Smackable& prop);
    // Whether a prop type's name marks it as a piece of a breaker.
    static bool isPiece(const std::string& typeName);

    std::vector<Breaker> list;
    SplitMix rng{kSeed};
    std::function<void(const Breaker&)> onTrigger;
};

}  // namespace sorvanne
