#pragma once

// The sounds of crash events: which stitched sound groups a contact asks for, where they sit, and
// where crash sounds started lately. Clocked by the monotonic uptime in seconds
// (platform::mediaTime()), which its callers pass as `now`.

#include "core/SplitMix.h"
#include "crash/SoundSpace.h"

#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

struct CrashEvent;

class CrashSounds {
public:
    // The material of a prop type, by exact name; "MTL_FRAG" for any name not listed.
    static std::string_view smackable(std::string_view typeName);
    // The groups an event asks for: car against prop, or car against car (front or side).
    static std::vector<std::string> names(const CrashEvent& e);
    // The generator's seed for a sound at p at time `now`; 0 when the value is not a usable integer.
    static uint64_t seed(glm::vec3 p, double now);

    // Starts the groups at p moving with v; every name counts in `requested` whether or not it plays.
    void play(std::span<const std::string> names, glm::vec3 p, glm::vec3 v, double now);
    // Whether a crash sound started less than 0.35 s before `now` within 8 m of p.
    bool playedRecently(glm::vec3 p, double now) const;

    struct Recent {
        glm::vec3 pos{0.0f};
        double time = 0;
    };
    std::vector<Recent> recent;  // the last 0.5 s
    std::map<std::string, int64_t> requested;
    // Filled in by the sound world; without listeners a sound sits nowhere in particular.
    std::vector<SFXListener> listeners;
    // The sound world's stitch player; until there is one nothing is heard.
    std::function<void(const std::string& group, const SFXSpace& space, SplitMix& rng)> playStitch;
};

}  // namespace sorvanne
