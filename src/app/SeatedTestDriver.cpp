/*
 * Attaches a test driver on construction and detaches it on destruction; the engine is held by
 * reference and must outlive this object, and the renderer's extra vehicles are replaced, not
 * extended.
 */
#include "app/SeatedTestDriver.h"

#include "ai/AIRenderer.h"
#include "ai/AITestDriver.h"
#include "engine/Engine.h"

namespace sorvanne {

SeatedTestDriver::SeatedTestDriver(Engine& engine, const AITestDriver& driver) : engine_(engine) {
    engine.testDriver = &driver;
    if (engine.aiRenderer) engine.aiRenderer->extraVehicles = {driver.v};
}

SeatedTestDriver::~SeatedTestDriver() {
    engine_.testDriver = nullptr;
    if (engine_.aiRenderer) engine_.aiRenderer->extraVehicles.clear();
}

}  // namespace sorvanne
