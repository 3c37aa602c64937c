/*
 * Times the effects code on the CPU: the particle simulation alone, the building of transparent
 * instances, and a full effects step with flares for a street of cars. The first two share a
 * generated library of 40 smoke emitters and fill the particle budget before timing starts. The
 * third uses the sample city's effects and physics data, with cars whose state is set by hand and
 * reaches the effects system through engineCars and the host's callbacks. Its clocks are plain
 * local variables advanced by the benchmark, so the simulated time does not depend on how fast the
 * machine runs.
 */
#include "ai/AIVehicle.h"
#include "core/MathUtil.h"
#include "core/Warn.h"
#include "fx/EffectsSystem.h"
#include "fx/ParticleSystem.h"
#include "physics/FlatGround.h"
#include "physics/PhysicsFile.h"
#include "vehicle/Car.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Smoke-like emitters on cubic curves, with drag and gravity, long-lived so the budget stays full.
std::shared_ptr<const sorvanne::EffectsLibrary> smokeLibrary() {
    // Three JSON fragments grow side by side, one entry per index. The names must line up across
    // them: group g5 lists emitter smoke5, which uses texture smoke5.
    std::string emitters, groups, textures;
    // The emitters' NumParticles add up to 40 × 600 = 24,000, far above the budget of 2048. The
    // benchmarks' fill loops end only when the budget is reached, so lowering these numbers or
    // Life could leave them running forever.
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        emitters += (i ? "," : "") + std::string("\"smoke") + n +
                    R"(": {"Life": 50, "LifeVariance": 0.1, "NumParticles": 600, "Speed": 3, "SpeedVariance": 0.5,
                    "SpreadAngle": 40, "Drag": 0.3, "Gravity": )" + (i % 2 ? "0" : "-0.4") +
                    R"(, "AccelStart": [0, 0, 0.5], "AccelDelta": [0.2, 0.2, 0.1], "InitialAngleRange": 360,
                    "RotationVariance": 0.5, "TextureAnimation": {"animType": 2, "fps": 8},
                    "Texture": {"texture": "smoke)" + n + R"("},
                    "KeyPositions": [0, 1, 2, 3], "Size": [0.5, 1.5, 2.5, 3.0], "RelativeAngle": [0, 40, 90, 120],
                    "Color1": 2155905152, "Color2": 2155905279, "Color3": 2021161120, "Color4": 1886417008})";
        // Odd textures add, even ones blend.
        textures += (i ? "," : "") + std::string("\"smoke") + n + "\": {\"alphaBlend\": " + (i % 2 ? "2" : "1") + "}";
        groups += (i ? "," : "") + std::string("\"g") + n + R"(": {"Emitters": ["smoke)" + n + R"("], "FarClip": 500})";
    }
    const fs::path root = fs::temp_directory_path() / ("sorvanne-fxbench-" + std::to_string(getpid()));
    fs::create_directories(root);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the library opens it.
    std::ofstream(root / "effects.json") << R"({"particles": {"textures": {)" << textures << R"(}}, )"
                                         << R"("library": {"emitterData": {)" << emitters << R"(}, "emitterGroups": {)"
                                         << groups << "}}}";
    // Reports raised while the library loads are dropped; the capture lasts until the function
    // returns.
    const sorvanne::ReportCapture quiet([](const std::string&) {});
    auto library = std::make_shared<const sorvanne::EffectsLibrary>(root);
    // The folder goes before the library is used, so the library has to take all it needs from it
    // while being constructed.
    fs::remove_all(root);
    return library;
}

// One frame's step of the whole simulation with the budget full: 2048 particles in 40 groups seen
// from one viewpoint, every group also trying to spawn.
void BM_ParticleSystemUpdate(benchmark::State& state) {
    sorvanne::ParticleSystem ps(smokeLibrary());
    // The viewpoint is 30 m behind the first row, looking along +Y. The farthest group, at (42,
    // 24, 0), is about 69 m away, well within the groups' FarClip of 500.
    ps.interest = {{{0, -30, 5}, {0, 1, 0}}};
    for (int i = 0; i < 40; ++i) {
        glm::mat4 m(1.0f);
        m[3] = glm::vec4(float(i % 8) * 6.0f, float(i / 8) * 6.0f, 0, 1);
        ps.makeGroup("g" + std::to_string(i), {}, m)->autoUpdate = true;
    }
    while (ps.totalParticles < ps.maxParticles) ps.update(1.0f / 60.0f);
    // The budget was filled above, outside the timing, so the loop measures steps on a full system
    // and not the build-up.
    for (auto _ : state) {
        ps.update(1.0f / 60.0f);
        benchmark::DoNotOptimize(ps.totalParticles);
    }
    state.counters["particles"] = double(ps.totalParticles);
    state.counters["groups"] = double(ps.groups.size());
}
BENCHMARK(BM_ParticleSystemUpdate)->Unit(benchmark::kMicrosecond);

// The transparent pass's CPU side for a full budget: cull, instances, sort of 2048 particles, half
// of the groups additive.
void BM_EffectsTransparentInstances(benchmark::State& state) {
    sorvanne::EffectsSystem fx({}, smokeLibrary(), nullptr, false);
    fx.particles.interest = {{{0, -30, 5}, {0, 1, 0}}};
    for (int i = 0; i < 40; ++i) {
        glm::mat4 m(1.0f);
        m[3] = glm::vec4(float(i % 8) * 6.0f, float(i / 8) * 6.0f, 0, 1);
        fx.particles.makeGroup("g" + std::to_string(i), {}, m)->autoUpdate = true;
    }
    while (fx.particles.totalParticles < fx.particles.maxParticles) fx.particles.update(1.0f / 60.0f);
    sorvanne::SceneFrame frame;
    frame.camPos = {20, -30, 5};
    frame.view = sorvanne::lookAt(frame.camPos, glm::vec3(20, 0, 2), glm::vec3(0, 0, 1));
    // Half the vertical field of view is 0.5 rad, about 57° in full, which makes f about 1.83.
    const float f = 1.0f / std::tan(0.5f);
    // The matrix is given column by column. Depth comes out as 0.3 / distance, so it is 1 at the
    // near plane 0.3 m away, 0.03 at 10 m, and falls towards 0 with no far plane.
    frame.proj = glm::mat4(glm::vec4(f / 1.7777f, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1),
                           glm::vec4(0, 0, 0.3f, 0));
    std::unordered_map<std::string, int> slices;
    // The keys have to be the texture names that smokeLibrary gives its emitters.
    for (int i = 0; i < 40; ++i) slices["smoke" + std::to_string(i)] = i;
    for (auto _ : state) {
        // The particles are not stepped inside this loop, so the passes work on the simulation as
        // the fill left it.
        fx.buildInstances(frame, slices);
        benchmark::DoNotOptimize(fx.blend.data());
    }
    state.counters["particles"] = double(fx.particles.totalParticles);
    // Blended and additive particles are built into separate lists, so the total is the sum of
    // both.
    state.counters["instances"] = double(fx.blend.size() + fx.add.size());
}
BENCHMARK(BM_EffectsTransparentInstances)->Unit(benchmark::kMicrosecond);

// One effects step and the flare gathering of the sample city's effects, with 8 physics cars
// burning out with nitrous (four smoking tyres and two pipes each) and 40 AI cars, 10 of them cops
// with their light bars on, all in view.
void BM_EffectsStepWithCarsAndFlares(benchmark::State& state) {
    using namespace sorvanne;
    const fs::path city = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
    std::shared_ptr<const EffectsLibrary> library;
    std::shared_ptr<const PhysicsFile> physics;
    {
        // Quiet only inside this block; reports made after it are no longer captured here.
        const ReportCapture quiet([](const std::string&) {});
        library = std::make_shared<const EffectsLibrary>(city);
        physics = PhysicsFile::load(city);
    }
    if (!library->loaded || !physics || !physics->specs("BMWM3GTRE46")) {
        state.SkipWithError("the sample's effects or physics are missing");
        return;
    }
    int64_t frameIndex = 0;
    double wall = 0;
    std::vector<std::shared_ptr<AIVehicle>> ai;
    EffectsHost host;
    // The callbacks hold references to these locals. Because frameIndex, wall and ai are declared
    // before fx, they are destroyed after it and stay valid for its whole life.
    host.frameIndex = [&] { return frameIndex; };
    host.wallClock = [&] { return wall; };
    // Hands out bare pointers while ai keeps ownership. The vector is read at call time, so the
    // cars added further down, after fx is built, are still seen.
    host.aiVehicles = [&](std::vector<const AIVehicle*>& out) {
        for (const auto& v : ai) out.push_back(v.get());
    };
    EffectsSystem fx(std::move(host), library, nullptr, false);

    FlatGround ground(0);
    for (int i = 0; i < 8; ++i) {
        auto car = std::make_shared<Car>();
        car->modelName = "BMWM3GTRE46";
        car->specs = physics->specs("BMWM3GTRE46");
        car->bodyHalf = {2.25f, 0.9f, 0.65f};
        car->halfLength = 2.25f;
        // A heading of half a turn points the cars along -X, towards the camera at the origin.
        // They stand in two rows of four, x from 20 to 44 and y at -3 and 3.
        car->place({20.0f + 8.0f * float(i % 4), float(i / 4) * 6.0f - 3.0f, 0}, 3.1415927f, ground, 1);
        // No physics step runs in this benchmark, so the slip, compression, nitrous and brake
        // values are written by hand after the car is placed.
        for (auto& tyre : car->vehicle->susp.tires) {
            tyre.compression = 0.1f;
            tyre.slip = 30;
            tyre.lateralSpeed = 10;
        }
        car->vehicle->engine.nosEngaged = 1;
        car->lastDriver.brake = 1;
        fx.engineCars.push_back(car);
    }
    for (int i = 0; i < 40; ++i) {
        const bool cop = i % 4 == 0;
        auto model = std::make_shared<AIModel>();
        model->name = cop ? "COPMIDSIZE" : "TRAF4DSEDA";
        auto v = std::make_shared<AIVehicle>(i + 1, cop ? AIVehicle::Kind::cop : AIVehicle::Kind::traffic, model, "bench");
        v->pos = {60.0f + 6.0f * float(i % 10), float(i / 10) * 5.0f - 7.5f, 0};
        v->yaw = 3.1415927f;
        v->lights = cop;
        // 14 of the 40 cars brake, and four of those are cops: 0, 12, 24 and 36.
        v->braking = i % 3 == 0;
        ai.push_back(v);
    }
    SceneFrame frame;
    frame.camPos = {0, 0, 4};
    frame.view = lookAt(frame.camPos, glm::vec3(50, 0, 1), glm::vec3(0, 0, 1));
    const float f = 1.0f / std::tan(0.5f);
    frame.proj = glm::mat4(glm::vec4(f / 1.7777f, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1),
                           glm::vec4(0, 0, 0.3f, 0));
    // The frame counter and both times move on before the effects calls, so each step looks like a
    // new frame 1/60 s after the last.
    auto step = [&] {
        ++frameIndex;
        wall += 1.0 / 60;
        frame.time += 1.0f / 60;
        fx.openView(frame);
        fx.buildFlares(frame);
    };
    // 120 steps are two simulated seconds.
    for (int i = 0; i < 120; ++i) step();  // smoke and flames up to their steady state
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(fx.flareList.data());
    }
    // These counters show the scene's load at the end of the run, not an average.
    state.counters["particles"] = double(fx.particles.totalParticles);
    state.counters["groups"] = double(fx.particles.groups.size());
    state.counters["flares"] = double(fx.flareList.size());
}
BENCHMARK(BM_EffectsStepWithCarsAndFlares)->Unit(benchmark::kMicrosecond);

}  // namespace
