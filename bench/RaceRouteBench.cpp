/*
 * Times two parts of race driving on the sample city: building a route through an event's gates,
 * and eight drivers each taking one driving step along it. Both benchmarks use the same event,
 * chosen once by building a route for each usable event and keeping the longest. The road graph,
 * race database and chosen course are function-local statics, so they load on first use, before
 * the timed loops. An event list without gates, or a car without specs, ends in a
 * std::runtime_error.
 */
#include "ai/RoadNet.h"
#include "physics/FlatGround.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsFile.h"
#include "physics/PhysicsMath.h"
#include "race/RaceData.h"
#include "race/RaceDriver.h"
#include "race/RaceRoute.h"
#include "race/RaceWorld.h"
#include "vehicle/Car.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sorvanne;

const fs::path kCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// The sample's events as the route audit lays them out: gates, laps and barrier lines.
struct Course {
    std::vector<RaceMarker> gates;
    RaceMarker start;
    int laps = 1;
    RaceBarrierLines barriers{{}};
};

const RoadNet& sampleNet() {
    static const RoadNet net(kCity / "roads.json");
    return net;
}

// The sample event whose route is longest.
const Course& longestCourse() {
    static const Course course = [] {
        static const RaceDatabase db(kCity / "races.json");
        std::optional<Course> best;
        // Below zero, so the first event with gates is taken even if its route measures 0.
        float bestLength = -1;
        for (const RaceEvent& e : db.events) {
            if (!e.start) continue;
            Course c;
            c.start = *e.start;
            c.gates = e.checkpoints;
            // The finish is simply the last gate, so an event with a finish and no checkpoints
            // still qualifies.
            if (e.finish) c.gates.push_back(*e.finish);
            if (c.gates.empty()) continue;
            // An event stored with 0 laps is built as one lap.
            c.laps = int(std::max<int64_t>(e.laps, 1));
            std::vector<std::pair<std::string, const RaceBarrierGroup*>> groups;
            // The pointers lead into db's own groups, which stay in place because db is static and
            // is not changed here. A reference to an unknown group is dropped.
            for (const RaceBarrierRef& ref : e.barriers)
                if (auto it = db.barrierGroups.find(ref.group); it != db.barrierGroups.end()) groups.emplace_back(ref.group, &it->second);
            c.barriers = RaceBarrierLines(groups);
            const float length = RaceRoute(sampleNet(), c.barriers, c.start, c.gates, c.laps).length();
            if (length > bestLength) {
                bestLength = length;
                best = std::move(c);
            }
        }
        if (!best) throw std::runtime_error("the sample data has no event with gates");
        return *best;
    }();
    return course;
}

// Building the longest sample route: every leg's path search, pieces, loop removal and tangents.
void BM_RaceRouteBuildLongest(benchmark::State& state) {
    const Course& c = longestCourse();
    float length = 0;
    for (auto _ : state) {
        const RaceRoute route(sampleNet(), c.barriers, c.start, c.gates, c.laps);
        length = route.length();
        benchmark::DoNotOptimize(route.points.data());
    }
    state.counters["metres"] = length;
}
BENCHMARK(BM_RaceRouteBuildLongest)->Unit(benchmark::kMicrosecond);

// One frame of driving for eight opponents 10 m apart at 30 m/s on the longest route, each seeing
// the other seven.
void BM_RaceDriverStepEight(benchmark::State& state) {
    const Course& c = longestCourse();
    const RaceRoute route(sampleNet(), c.barriers, c.start, c.gates, c.laps);
    const auto physics = PhysicsFile::load(kCity);
    // A failed load and a missing record both end as nullopt, so one check covers the two.
    const std::optional<VehicleSpecs> specs = physics ? physics->specs("bmwm3gtre46") : std::nullopt;
    if (!specs) throw std::runtime_error("the sample data has no physics record for bmwm3gtre46");

    constexpr int kCars = 8;
    FlatGround ground;
    std::vector<std::unique_ptr<Car>> cars;
    // Declared after cars, so the drivers are destroyed before the cars they were given by
    // reference.
    std::vector<std::unique_ptr<RaceDriver>> drivers;
    std::vector<float> progress;
    for (int i = 0; i < kCars; ++i) {
        // Car 0 stands 200 m along the route and car 7 at 270 m.
        const RaceRoute::Point at = route.sample(200 + 10.0f * float(i));
        auto car = std::make_unique<Car>();
        car->specs = specs;
        car->bodyHalf = {2.25f, 0.9f, 0.65f};
        car->halfLength = 2.25f;
        car->halfWidth = 0.9f;
        car->place(at.p, std::atan2(at.tangent.y, at.tangent.x), ground, 1);
        PVehicle& v = *car->vehicle;
        // Turns the body's local z axis into world space, so the car must be placed first.
        v.rb.linearVel = rotate(v.rb.orientation, {0, 0, 1}) * 30.0f;
        // The driver refers to the heap object, which stays put when the unique_ptr moves into
        // cars below.
        drivers.push_back(std::make_unique<RaceDriver>(*car, route, 0.8f, RaceCatchUpParams{}, 0, false, nullptr, 0));
        progress.push_back(at.dist);
        cars.push_back(std::move(car));
    }
    std::vector<std::vector<RaceDriver::Other>> others(kCars);
    for (int i = 0; i < kCars; ++i)
        for (int j = 0; j < kCars; ++j)
            if (j != i) others[size_t(i)].push_back({cars[size_t(j)]->position, cars[size_t(j)]->velocity(), 0.9f});

    // One iteration is eight drive calls, so the reported time is for all eight. Progress and the
    // lists of others keep their starting values.
    for (auto _ : state)
        for (int i = 0; i < kCars; ++i)
            benchmark::DoNotOptimize(drivers[size_t(i)]->drive(kPhysicsStep, progress[size_t(i)], 0, others[size_t(i)], false, false));
}
BENCHMARK(BM_RaceDriverStepEight)->Unit(benchmark::kMicrosecond);

}  // namespace
