#include "app/ViewOptions.h"

#include "app/Options.h"
#include "core/MathUtil.h"
#include "engine/Engine.h"
#include "render/Renderer.h"

namespace sorvanne {

void applyViewOptions(Engine& engine, const Options& options, bool exactlyFive) {
    if (options.grade) engine.renderer->gradeStrength = *options.grade;
    if (exactlyFive && options.camNumbers.size() != 5) return;
    if (const auto& c = options.camera) {
        engine.camPos = {c->x, c->y, c->z};
        engine.yaw = c->heading * kPi / 180.0f;
        engine.pitch = c->pitch * kPi / 180.0f;
    }
}

}  // namespace sorvanne
