/*
 * Times the crash code at three scales: one box pair, a field of moving props, and a whole crash
 * step with cars, cops and cones. The pair test runs on prepared random boxes, while the other two
 * load the sample city and replace its props with 200 cones placed by formula. Scene building
 * stays outside the timed loops, and the prop benchmark also pauses the clock while it resets its
 * props. The full step depends on a layout without contacts, which it checks once the loop ends.
 */
#include "ai/AIModel.h"
#include "ai/AIWorld.h"
#include "core/Collision.h"
#include "core/GameData.h"
#include "core/SplitMix.h"
#include "crash/CrashData.h"
#include "crash/CrashGeometry.h"
#include "crash/CrashWorld.h"
#include "crash/Smackables.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsFile.h"
#include "physics/PhysicsMath.h"
#include "vehicle/Car.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sorvanne::CrashPrim;
using sorvanne::Smackable;

const fs::path kCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// A car-sized box against a prop-sized one at random turns and offsets, about half of them touching:
// the crash world runs this for every primitive pair of two bodies near each other.
void BM_CrashPairTest(benchmark::State& state) {
    sorvanne::SplitMix rng(3);
    std::vector<std::pair<CrashPrim, CrashPrim>> pairs;
    for (int i = 0; i < 1024; ++i) {
        auto turned = [&](glm::vec3 c, glm::vec3 e) {
            CrashPrim p;
            p.c = c;
            p.e = e;
            // Half the box's diagonal, the radius of a sphere that holds it at any turn: about
            // 2.57 for the car's half extents 0.9, 2.3 and 0.7.
            p.r = glm::length(e);
            // The small offset keeps three draws of exactly 0.5 from giving a zero vector, which
            // normalize would turn into NaN.
            const glm::vec3 axis = glm::normalize(glm::vec3{rng.nextFloat() - 0.5f, rng.nextFloat() - 0.5f, rng.nextFloat() - 0.5f} + 1e-3f);
            p.ax = glm::mat3_cast(glm::angleAxis(rng.nextFloat() * 6.2831853f, axis));
            return p;
        };
        const glm::vec3 offset{rng.nextFloat() * 5 - 2.5f, rng.nextFloat() * 5 - 2.5f, rng.nextFloat() * 2 - 1};
        pairs.emplace_back(turned({0, 0, 0}, {0.9f, 2.3f, 0.7f}), turned(offset, {0.4f, 0.4f, 1.0f}));
    }
    size_t i = 0;
    int64_t contacts = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[i];
        const std::optional<sorvanne::CrashGeometry::Contact> c = sorvanne::CrashGeometry::pair(a, b);
        contacts += c.has_value();
        benchmark::DoNotOptimize(c);
        // The mask works as a modulo because 1024 is a power of two: after index 1023 comes 1024 &
        // 1023 = 0.
        i = (i + 1) & 1023;
    }
    // Share of tests that found a contact, between 0 and 1.
    state.counters["touching"] = benchmark::Counter(double(contacts) / double(state.iterations()));
}
BENCHMARK(BM_CrashPairTest);

// One step of the prop field with 200 cones tumbling along the sample city's roads, against its
// collision world; every prop is put back in motion between steps.
void BM_SmackableFieldStep(benchmark::State& state) {
    sorvanne::CrashData data(kCity);
    data.smackables.clear();
    for (int i = 0; i < 200; ++i) {
        sorvanne::SmackableDef def;
        def.id = i + 1;
        def.type = "cone";
        def.collision = "cone_col";
        // Eight cones to a row, 2 m apart, in 25 rows 4 m apart: x runs from 392 to 406 and y from
        // 150 to 246.
        def.pos = {392.0f + float(i % 8) * 2, 150.0f + float(i / 8) * 4, 0.3f};
        def.matrix = glm::translate(glm::mat4(1.0f), def.pos);
        data.smackables.push_back(def);
    }
    sorvanne::SmackableField field(data);
    sorvanne::CollisionWorld collision(kCity);
    sorvanne::SplitMix rng(5);
    std::vector<Smackable> start;
    for (const auto& s : field.all) {
        s->state = Smackable::State::moving;
        s->vel = {rng.nextFloat() * 6 - 3, rng.nextFloat() * 6 + 2, rng.nextFloat() * 2};
        s->ang = {rng.nextFloat() * 8 - 4, rng.nextFloat() * 8 - 4, rng.nextFloat() * 2 - 1};
        // Copied after the state and velocities are set, so that restoring a prop also sets it
        // moving again.
        start.push_back(*s);
    }
    field.stepActive(1.0f / 60, collision);  // loads the collision squares and lists the props
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t k = 0; k < start.size(); ++k) {
            // The saved copies predate the first step, so their listed flag is out of date. The
            // current flag is carried across the assignment to keep it in agreement with the
            // field's own list of active props.
            const bool listed = field.all[k]->listed;
            *field.all[k] = start[k];
            field.all[k]->listed = listed;
        }
        state.ResumeTiming();
        field.stepActive(1.0f / 60, collision);
    }
    state.counters["active"] = benchmark::Counter(double(field.active.size()));
}
BENCHMARK(BM_SmackableFieldStep)->Unit(benchmark::kMicrosecond);

// Only a name and the body's measurements are filled in; the benchmark draws nothing.
std::shared_ptr<const sorvanne::AIModel> benchModel(const std::string& name) {
    auto model = std::make_shared<sorvanne::AIModel>();
    model->name = name;
    model->halfLength = 2.3f;
    model->halfWidth = 0.9f;
    model->height = 1.4f;
    return model;
}

// One crash step on flat ground: the player's physics car at 25 m/s, 20 traffic cars and 8 cops
// at 10 m/s on three rows 10 m apart, and 200 cones 4 m beside them, all of them queried and tested
// every step and none touching.
void BM_CrashWorldStep(benchmark::State& state) {
    using namespace sorvanne;
    const GameData data(kCity);
    CollisionWorld collision(kCity);
    // Every ground query answers height 0 with an upward normal, whatever the city's own ground is
    // like there.
    collision.groundOverride = [](float, float, float) -> std::optional<GroundHit> { return GroundHit{0, {0, 0, 1}}; };
    std::unique_ptr<AIWorld> world = AIWorld::create(nullptr, data, nullptr, collision);
    auto crashData = std::make_shared<CrashData>(kCity);
    crashData->smackables.clear();

    std::vector<glm::vec3> spots;
    // Cars stand 10 m apart along x in three rows 12 m apart: k = 28, the last, lands at (90, 12).
    for (int k = 0; k < 29; ++k) spots.push_back({float(k / 3) * 10, float(k % 3) * 12, 0});
    for (const glm::vec3 car : spots)
        for (const glm::vec3 offset : {glm::vec3(-3, 4, 0), glm::vec3(0, 4, 0), glm::vec3(3, 4, 0), glm::vec3(-3, -4, 0),
                                       glm::vec3(0, -4, 0), glm::vec3(3, -4, 0), glm::vec3(-4.5f, 0, 0)}) {
            // 29 cars with 7 offsets each would make 203 cones. The first 28 cars use 196, so the
            // last gets four and the break ends its turn.
            if (crashData->smackables.size() == 200) break;
            SmackableDef def;
            def.id = int64_t(crashData->smackables.size()) + 1;
            def.type = "cone";
            def.collision = "cone_col";
            def.pos = car + offset;
            def.matrix = glm::translate(glm::mat4(1.0f), def.pos);
            crashData->smackables.push_back(def);
        }
    if (!world || crashData->smackables.size() != 200 || !crashData->smackablesSeparate) {
        state.SkipWithError("the sample's AI or crash data is missing");
        return;
    }
    auto crash = std::make_unique<CrashWorld>(*world, crashData);
    // The reference stays good after the move below, which hands over ownership without moving the
    // object itself.
    CrashWorld& cw = *crash;
    world->crash = std::move(crash);

    auto car = std::make_shared<Car>();
    car->specs = PhysicsFile::load(kCity)->specs("BMWM3GTRE46");
    car->bodyHalf = {2.25f, 0.9f, 0.65f};
    car->place(spots[0], 0, collision, 1);
    // The body's forward axis is its local Z, so the speed is set along Z and turned by the
    // orientation into the physics frame.
    car->vehicle->rb.linearVel = rotate(car->vehicle->rb.orientation, {0, 0, 1}) * 25.0f;
    cw.cars = {{car, CrashBody::Role::player}};
    for (size_t k = 1; k < spots.size(); ++k) {
        // Index 0 is the player's spot, which leaves 1 to 20 for the 20 traffic cars and 21 to 28
        // for the 8 cops.
        const bool cop = k > 20;
        auto v = std::make_shared<AIVehicle>(++world->nextID, cop ? AIVehicle::Kind::cop : AIVehicle::Kind::traffic,
                                             benchModel(cop ? "COPMIDSIZE" : "TRAF4DSEDA"), cop ? "copmidsize" : "traf4dseda");
        v->pos = spots[k];
        v->speed = 10;
        world->vehicles.push_back(v);
    }
    for (auto _ : state) cw.step(1.0f / 60);
    // A contact would add work that this figure is not meant to hold, so a run with events is
    // reported as an error.
    if (!cw.events.empty()) state.SkipWithError("the scene was meant to stay free of contacts");
    state.counters["bodies"] = double(cw.cachedBodies());
    // The cost recorded by the last step alone, not an average over the run.
    state.counters["lastCost ms"] = cw.lastCost;
}
BENCHMARK(BM_CrashWorldStep)->Unit(benchmark::kMicrosecond);

}  // namespace
