#pragma once

// Crash handling of AI cars that needs the crash data: a car's crash specs and the per-frame
// recovery of cop cars (shock, wrecks, immobilised cops, free bodies going back on the road).
// The crash data is the shared data of the world's folder (CrashData::shared); null means none.

#include "crash/CrashData.h"

namespace sorvanne {

class AIVehicle;
class AIWorld;
class PoliceManager;

// By the car's type name, else by its model's name; null without data or when neither is known.
const VehicleCrashSpecs* crashSpecs(const AIVehicle& v, const CrashData* data);

// One frame of a cop's crash handling in `world`. True when the car's motion was handled here and
// the police must not drive it; false when it is intact and not a free body.
bool copCrashStep(AIVehicle& cop, AIWorld& world, PoliceManager& police, const CrashData* data, float dt);

}  // namespace sorvanne
