#include "app/FxTestMode.h"

#include "app/WindowlessRun.h"
#include "core/GameData.h"
#include "core/Warn.h"
#include "fx/EffectsLibrary.h"
#include "fx/ParticleSystem.h"

#include <array>

namespace sorvanne {
namespace {

// The groups the stats kind steps, in its order: fog, tyre smoke, nitrous, steam, impact.
constexpr std::array<const char*, 5> kStatsGroups = {"fxenv_fog_fe1", "fxtd_sk_asphalt", "fxcar_nos",
                                                     "fxenv_small_steam2", "fxcar_impactl"};

int runStats(const Options& options) {
    const std::unique_ptr<WindowlessRun> run = WindowlessRun::start(options, WindowlessRun::Needs::data);
    if (!run) return 1;
    const std::shared_ptr<const EffectsLibrary> library = EffectsLibrary::shared(*run->data);
    if (!library) {
        warn("sin effects.json");
        return 1;
    }

    int singular = 0, negative = 0;
    for (const EmitterDef& def : library->emitters) {
        if (def.colour.linear) ++singular;
        for (int k = 0; k <= 20; ++k)
            if (def.extra.eval(float(k) / 20.0f).x < -0.01f) {
                ++negative;
                break;
            }
    }
    report("emisores " + std::to_string(library->emitters.size()) + " · curvas singulares " + std::to_string(singular) +
           " · tamaños negativos en algún punto " + std::to_string(negative));

    ParticleSystem particles(library);
    for (const char* name : kStatsGroups) {
        const std::shared_ptr<EmitterGroup> group = particles.makeGroup(name, EmitterFlags::alwaysNear, glm::mat4(1.0f));
        if (!group) {
            report(std::string(name) + ": no existe");
            continue;
        }
        group->autoUpdate = true;
        for (int step = 0; step < 120; ++step) particles.update(1.0f / 60.0f);
        size_t live = 0;
        for (const Emitter& e : group->emitters) live += e.particles.size();
        report(std::string(name) + ": " + std::to_string(live) + " partículas tras 2 s");
        particles.remove(group);
    }
    return 0;
}

}  // namespace

int runFxTest(const Options& options, const std::string& kind) {
    if (kind == "stats") return runStats(options);
    if (kind == "burnout" || kind == "street" || kind == "pursuit") {
        // The drawing kinds need the effects overlay in the engine, which this version lacks.
        warn("Sorvanne: --fx-test aún no está disponible en esta versión.");
        return 1;
    }
    // Said before any device or data is touched: nothing else could come of the run.
    warn("--fx-test: burnout | street | pursuit | stats");
    return 1;
}

}  // namespace sorvanne
