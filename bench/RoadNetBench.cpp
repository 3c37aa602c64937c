#include "ai/RoadNet.h"
#include "core/Collision.h"
#include "core/SplitMix.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <glm/geometric.hpp>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sorvanne::RoadNet;

const fs::path kCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// The sample city's graph with the collision's wall test, every segment's verdict already made,
// as the AI world holds it after its first frames.
RoadNet& sampleNet() {
    static sorvanne::CollisionWorld collision(kCity);
    static RoadNet net = [] {
        RoadNet n(kCity / "roads.json");
        n.wallTest = [](glm::vec3 a, glm::vec3 b) { return collision.hitsWall(a, b); };
        for (int s = 0; s < n.segCount(); ++s) n.blocked(s);
        return n;
    }();
    return net;
}

// Spawn-style lookups at random points of the city, with the traffic filter; range(0) is maxDist.
void BM_RoadNetNearest(benchmark::State& state) {
    RoadNet& net = sampleNet();
    const float maxDist = float(state.range(0));
    std::vector<glm::vec3> points;
    sorvanne::SplitMix rng(11);
    for (int i = 0; i < 1024; ++i) points.push_back({rng.nextFloat() * 800, rng.nextFloat() * 800, rng.nextFloat() * 2});
    const RoadNet::SegmentFilter traffic = [&net](int s) {
        return !(net.segs[size_t(s)].flags & (RoadNet::noTraffic | RoadNet::secondary)) && !net.blocked(s);
    };
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(net.nearest(points[i], maxDist, traffic));
        i = (i + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoadNetNearest)->Arg(60)->Arg(300);

// The pursuit's route field toward the safehouse junction.
void BM_RoadNetDistanceField(benchmark::State& state) {
    RoadNet& net = sampleNet();
    int home = 0;
    for (int n = 0; n < net.nodeCount(); ++n)
        if (glm::length(net.nodePos[size_t(n)] - glm::vec3(400, 400, 0)) < glm::length(net.nodePos[size_t(home)] - glm::vec3(400, 400, 0)))
            home = n;
    for (auto _ : state) benchmark::DoNotOptimize(net.distanceField(home, state.range(0) != 0));
}
BENCHMARK(BM_RoadNetDistanceField)->Arg(0)->Arg(1);

}  // namespace
