/*
 * Applies an event's barriers, traffic, police and heat to shared world and AI settings for the
 * length of a race. Opening stores the settings it replaces; closing clears the barriers and puts
 * those settings back, so the world and police objects must live until then.
 */
#include "race/RaceOverrides.h"

#include "ai/AIConfig.h"
#include "ai/PoliceManager.h"
#include "race/RaceWorld.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {

float RaceOverrides::raceHeat(const RaceEvent& event, float worldHeat) {
    float heat = 1;
    if (event.forceHeat > 0)
        heat = event.forceHeat;
    else if (event.useWorldHeat)
        heat = worldHeat;
    const float most = event.maxHeat > 1 ? event.maxHeat : 1.0f;  // also 1 for a NaN limit
    // A forced heat of 5 under a limit of 3 gives 3, and the result is never below 1.
    return std::isnan(heat) ? 1.0f : std::clamp(heat, 1.0f, most);
}

void RaceOverrides::open(const RaceEvent& event, const Options& options, RaceWorld& world_, PoliceManager* police_) {
    world = &world_;
    police = police_;
    world->raceGroups = event.barriers;
    world->apply();

    Saved keep{AIConfig::maxTraffic, AIConfig::density, AIConfig::police, std::nullopt};
    AIConfig::density = options.traffic.value_or(std::max(event.trafficLevel, 0.0f) / 100);
    AIConfig::police = options.police.value_or(event.copsInRace || event.kind == RaceEvent::Kind::challenge);
    if (police && AIConfig::police) {
        // Stored only when it is about to be replaced, so closing leaves the heat alone after a
        // race without police.
        keep.heat = police->heat;
        police->heat = raceHeat(event, police->heat);
    }
    saved = keep;
}

void RaceOverrides::forcePursuit() {
    if (police) police->forcePursuit();
}

void RaceOverrides::close() {
    if (!saved) return;
    if (police) {
        if (police->lockout > kScriptLockout) police->lockout = 0;
        if (saved->heat) police->heat = *saved->heat;
    }
    world->raceGroups.clear();
    world->apply();
    AIConfig::maxTraffic = saved->maxTraffic;
    AIConfig::density = saved->density;
    AIConfig::police = saved->police;
    // A second close then finds nothing to restore.
    saved.reset();
}

}  // namespace sorvanne
