#include "app/FxTestMode.h"

#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "core/GameData.h"
#include "core/Percentile.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "fx/EffectsLibrary.h"
#include "fx/EffectsSystem.h"
#include "fx/ParticleSystem.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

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

// The median GPU time of n frames with the effects, then of n with them out of the drawing and
// the scene clock standing, and the effects' counters of the last drawn frame.
void measure(WindowlessRun& run, const Options& options, const std::string& label) {
    const int n = std::max(options.frames, 30);
    Engine& engine = *run.engine;
    std::vector<double> with, without;
    for (int i = 0; i < n; ++i) with.push_back(run.frame(float(WindowlessRun::kStep)));
    const EffectsSystem& fx = *engine.effects;
    const int64_t particles = fx.lastParticles, flares = fx.lastFlares;
    const size_t groups = fx.particles.groups.size();
    engine.showFX(false);
    for (int i = 0; i < n; ++i) without.push_back(run.frame(0));
    engine.showFX(true);
    char line[256];
    std::snprintf(line, sizeof line, "%s: GPU med %.2f ms (sin efectos %.2f) · %lld partículas · %lld destellos · %zu grupos vivos",
                  label.c_str(), pct(with, 0.5), pct(without, 0.5), static_cast<long long>(particles),
                  static_cast<long long>(flares), groups);
    report(line);
}

// The free camera placed by --cam; the traffic-light placement comes with the light flares.
int runStreet(WindowlessRun& run, const Options& options, const std::optional<std::string>& base) {
    Engine& engine = *run.engine;
    engine.loadCar();
    // A load that runs out of time has said so; the run goes on with what is in.
    run.waitForTiles(float(WindowlessRun::kStep));
    for (int i = 0; i < 240; ++i) run.frame(float(WindowlessRun::kStep));
    if (base) run.capture(*base + "-calle.png");
    measure(run, options, "Calle");
    return 0;
}

}  // namespace

int runFxTest(const Options& options, const std::string& kind) {
    if (kind == "stats") return runStats(options);
    // Said before any device or data is touched: nothing else could come of the run.
    if (kind == "burnout" || kind == "pursuit") {
        // They need the car effects and the light flares, which this version lacks.
        warn("Sorvanne: --fx-test aún no está disponible en esta versión.");
        return 1;
    }
    if (kind != "street") {
        warn("--fx-test: burnout | street | pursuit | stats");
        return 1;
    }
    const std::unique_ptr<WindowlessRun> run = WindowlessRun::start(options, WindowlessRun::Needs::engine);
    if (!run) return 1;
    if (!run->engine->effects) {
        warn("efectos no disponibles (falta effects.json o SORVANNE_FX=0)");
        return 1;
    }
    return runStreet(*run, options, WindowlessRun::captureBase(options));
}

}  // namespace sorvanne
