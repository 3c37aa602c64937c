/*
 * Copies the colour grade and the --cam view into the engine, and warns about a --cam whose count
 * of numbers fits no use. One count test decides both, so a camera is never applied and refused in
 * the same call.
 */
#include "app/ViewOptions.h"

#include "app/Options.h"
#include "core/MathUtil.h"
#include "core/OptionTable.h"
#include "engine/Engine.h"
#include "render/Renderer.h"

namespace sorvanne {
namespace {

// Six numbers pass here for a view of five or more, but not where exactly five are wanted.
bool viewTakes(const Options& options, bool exactlyFive) {
    const size_t n = options.camNumbers.size();
    return exactlyFive ? n == 5 : n >= 5;
}

}  // namespace

void applyViewOptions(Engine& engine, const Options& options, bool exactlyFive) {
    if (options.grade) engine.renderer->gradeStrength = *options.grade;
    tellUnusedCam(options, exactlyFive);
    if (!viewTakes(options, exactlyFive)) return;
    if (const auto& c = options.camera) {
        engine.camPos = {c->x, c->y, c->z};
        engine.yaw = c->heading * kPi / 180.0f;
        engine.pitch = c->pitch * kPi / 180.0f;
    }
}

void tellUnusedCam(const Options& options, bool exactlyFive) {
    if (!options.camText || viewTakes(options, exactlyFive)) return;
    // Four numbers go untold when they can still serve as a start point.
    if (!options.camStarts)
        CommandLine::refused("--cam", *options.camText, "hacen falta 5 números x,y,z,rumbo,inclinación; se ignora");
    else if (options.camNumbers.size() < 3)
        CommandLine::refused("--cam", *options.camText, "hacen falta 3 números x,y,z o más; se ignora");
}

}  // namespace sorvanne
