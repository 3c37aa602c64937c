#pragma once

// The shared world state a race changes while it runs — its barrier groups, the traffic and police
// switches, the pursuit heat and a pursuit it forces — and puts back exactly once at its end.
// Frame thread only.

#include "race/RaceData.h"

#include <cstdint>
#include <optional>

namespace sorvanne {

class PoliceManager;
class RaceWorld;

class RaceOverrides {
public:
    // The starter's overrides of the event's traffic and police; unset keeps the event's.
    struct Options {
        std::optional<float> traffic;  // density 0 … 1
        std::optional<bool> police;
    };

    // A script's bar on new pursuits leaves the lockout above this; it ends with the race.
    static constexpr float kScriptLockout = 1'000'000.0f;

    // Puts the event's barrier groups in the world and sets the traffic, the police and, when the
    // police are on and there is a police manager, the heat the event asks for. Saves what it
    // changes. Must not be called twice.
    void open(const RaceEvent& event, const Options& options, RaceWorld& world, PoliceManager* police);
    // A pursuit forced for the race; it outlives the race like any other.
    void forcePursuit();
    // Takes the race barriers out, lifts a script's pursuit bar and restores traffic, police and
    // heat; a pursuit still running goes on. Later calls do nothing.
    void close();

    // The heat a race starts with: forced, the world's or 1, within 1 … max(maxHeat, 1).
    static float raceHeat(const RaceEvent& event, float worldHeat);

private:
    struct Saved {
        int64_t maxTraffic = 0;
        float density = 0;
        bool police = false;
        std::optional<float> heat;  // set only when the race set the heat
    };

    RaceWorld* world = nullptr;
    PoliceManager* police = nullptr;
    std::optional<Saved> saved;
};

}  // namespace sorvanne
