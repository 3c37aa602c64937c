/*
 * Finds a car's crash specs and runs the crash side of a cop's frame: shock and immobilisation run
 * down first, then a wrecked or immobilised cop is halted, or a free body is stepped.
 */
#include "crash/AICrash.h"

#include "ai/AIModel.h"
#include "ai/AIVehicle.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"

#include <algorithm>

namespace sorvanne {

const VehicleCrashSpecs* crashSpecs(const AIVehicle& v, const CrashData* data) {
    if (!data) return nullptr;
    if (const VehicleCrashSpecs* specs = data->vehicle(v.typeName)) return specs;
    return data->vehicle(v.model->name);
}

bool copCrashStep(AIVehicle& cop, AIWorld& world, PoliceManager& police, const CrashData* data, float dt) {
    const VehicleCrashSpecs* specs = crashSpecs(cop, data);
    // Shock falls by dt / shockTime, so a shock of 1 with shockTime 2 is gone after 2 seconds;
    // without a positive time it clears at once.
    if (specs && specs->damage && specs->damage->shockTime > 0)
        cop.damage.shock = std::max(cop.damage.shock - dt / specs->damage->shockTime, 0.0f);
    else
        cop.damage.shock = 0;
    if (cop.immobilized > 0) cop.immobilized -= dt;

    if (cop.damage.total >= 1 || cop.immobilized > 0) {
        cop.lights = false;
        if (cop.dyn) {
            cop.stepDynamic(world.collision, dt);
        } else {
            cop.speed = std::max(cop.speed - 9 * dt, 0.0f);
            cop.braking = true;
        }
        cop.mode = AIVehicle::Mode::parked;
        return true;
    }
    if (!cop.dyn) return false;
    // This step can clear dyn, hence the second test below before the cop is given back to a lane.
    cop.stepDynamic(world.collision, dt);
    // A roadblock cop stays where its block put it.
    if (!cop.dyn && cop.copRole != AIVehicle::CopRole::roadblock) {
        police.relane(cop);
        cop.laneLock = 1.5f;
    }
    return true;
}

}  // namespace sorvanne
