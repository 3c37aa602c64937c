/*
 * Turns the state of a car, a test driver and the AI world into one HudInput, reading its sources
 * through const pointers. `build` starts from the struct's defaults and overwrites them in two
 * stages, first the car and then the police. Without an AI world or its police it returns early,
 * leaving the remaining fields at their defaults. A test driver's vehicle goes before the player's
 * car and, having no engine values read here, gets its gauges from simulateGauges.
 */
#include "frontend/HudInput.h"

#include "ai/AITestDriver.h"
#include "ai/AIVehicle.h"
#include "ai/AIWorld.h"
#include "ai/PoliceHeli.h"
#include "ai/PoliceManager.h"
#include "physics/PVehicle.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

glm::vec2 yawHeading(float yaw) { return {std::cos(yaw), std::sin(yaw)}; }

// Counts from the AI's 64-bit tallies, bounded to what the HUD's integers hold.
int hudCount(int64_t n) { return int(std::clamp<int64_t>(n, 0, INT_MAX)); }

}  // namespace

HudInput HudInput::from(const Car& car, bool english) { return build({english, nullptr, &car, nullptr}); }

void HudInput::simulateGauges(float mps) {
    speed = mps;
    const float kmh = std::abs(mps) * 3.6f;
    maxRpm = 8000;
    redline = 7000;
    nos = 1;
    // Written as a negation so that a speed that is not a number also ends up here, at idle in
    // neutral.
    if (!(kmh >= 1)) {
        gear = 1;
        rpm = 1000;
        return;
    }
    // At 100 km/h the band is 3, the rpm (100 - 90) / 45 * 4500 + 2500 = 3500 and the gear 4. From
    // 225 km/h up the band stays at 6.
    const int band = int(std::min(std::floor(kmh / 45) + 1, 6.0f));
    rpm = (kmh - float(band - 1) * 45) / 45 * 4500 + 2500;
    gear = band + 1;
}

HudInput HudInput::build(const Sources& s) {
    HudInput in;
    in.kmh = !s.english;
    if (s.driver && s.driver->v) {
        const AIVehicle& v = *s.driver->v;
        in.simulateGauges(v.speed);
        in.playerPos = glm::vec2(v.pos);
        in.playerDir = yawHeading(v.yaw);
    } else if (s.car) {
        const Car& car = *s.car;
        in.playerPos = glm::vec2(car.position);
        const glm::vec2 dir = yawHeading(car.yaw);
        // A yaw that is not finite gives a length that fails this test, and the default direction
        // (1, 0) stays.
        if (glm::length(dir) > 0.01f) in.playerDir = glm::normalize(dir);
        in.speed = car.speed;
        if (const PVehicle* vehicle = car.vehicle.get()) {
            const EngineRacer& engine = vehicle->engine;
            in.rpm = engine.rpm;
            in.gear = engine.gear;
            in.shifting = engine.gearShiftTimer > 0;
            in.nos = engine.nosCapacity;
            in.nosEngaged = engine.nosEngaged >= 1;
            in.maxRpm = engine.engine.MAX_RPM;
            in.redline = engine.engine.RED_LINE;
        } else {
            in.gear = 2;
        }
    }
    const AIWorld* ai = s.ai;
    if (!ai) return in;
    in.bustedCount = hudCount(ai->stats.busted);
    in.evadedCount = hudCount(ai->stats.evaded);
    const PoliceManager* police = ai->police.get();
    if (!police) return in;
    using State = PoliceManager::State;
    in.heat = police->heat;
    in.inPursuit = police->pursuing();
    in.cooldown = police->state == State::cooldown;
    if (in.cooldown) {
        const PursuitLevel* level = ai->tables.level(police->heat);
        in.cooldownRequired = level ? level->evadeTimeout() : 60;
        // With 60 seconds required and `evade` at 0.25, 45 remain.
        in.cooldownRemaining = in.cooldownRequired * (1 - police->evade);
        in.timeUntilBusted = -1;
    } else {
        const float b = police->bustTimer / 5;
        // A running bust timer takes the upper half: 2.5 gives b = 0.5 and a value of 0.75.
        // Otherwise the meter is doubled, 0.2 giving 0.4. The limits of 0.99 keep -1 free for
        // cooldown.
        in.timeUntilBusted = b > 0.01f ? std::min(b * 0.5f + 0.5f, 0.99f) : std::clamp(police->meter * 2, -0.99f, 0.99f);
    }
    int engaged = 0;
    for (const auto& v : ai->vehicles) {
        if (!v->isCop() || v->copRole != AIVehicle::CopRole::pursuit) continue;
        ++engaged;
        // A wrecked cop still counts as engaged but gets no blip.
        if (in.inPursuit && v->damage.total < 1) in.cops.push_back({glm::vec2(v->pos), yawHeading(v->yaw), true, false});
    }
    if (in.inPursuit && ai->heli && ai->heli->heli) {
        const PoliceHeli& heli = *ai->heli->heli;
        in.cops.push_back({glm::vec2(heli.pos), yawHeading(heli.yaw), true, true});
        in.heliInvolved = true;
        ++engaged;
    }
    in.copsEngaged = engaged;
    in.pursuitSeconds = police->pursuitTime;
    in.copsDestroyed = hudCount(police->copsDestroyed);
    in.copsDamaged = hudCount(police->copsDamaged);
    in.lastCopDestroyedType = police->lastCopDestroyedType;
    in.lastCopDestroyedRep = hudCount(police->lastCopDestroyedRep);
    in.costToState = hudCount(police->costToState);
    in.infractions = hudCount(int64_t(police->infractions.size()));
    return in;
}

}  // namespace sorvanne
