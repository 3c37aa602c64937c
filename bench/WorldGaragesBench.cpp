#include "core/GameData.h"
#include "garage/GarageInfo.h"
#include "garage/InteriorLibrary.h"
#include "garage/WorldGarages.h"
#include "platform/gpu/Device.h"
#include "render/TextureCache.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <glm/vec3.hpp>
#include <vector>

namespace {

// Placing the sample safehouse garage again, its interior already loaded: the triangle list, the
// 97 analysis rays, the spot ray, the walls and the door. Goal: under 5 ms.
void BM_WorldGaragesPlaceSafehouse(benchmark::State& state) {
    auto device = sorvanne::platform::gpu::Device::makeDefault();
    if (!device) {
        state.SkipWithError("no hay GPU Vulkan");
        return;
    }
    const std::filesystem::path root = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
    auto textures = std::make_shared<sorvanne::TextureCache>(device);
    sorvanne::InteriorLibrary library(device, root, textures);
    const auto infos = sorvanne::GarageInfo::load(root);
    if (!infos || infos->empty()) {
        state.SkipWithError("sin garages.json de muestra");
        return;
    }
    sorvanne::WorldGarages::Host host;
    host.device = device;
    host.data = std::make_shared<sorvanne::GameData>(root);
    host.textures = textures;
    sorvanne::WorldGarages world(host, library, *infos, {});
    if (!world.place(infos->front())) {
        state.SkipWithError("el garaje de muestra no se coloca");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(world.place(infos->front()));
}
BENCHMARK(BM_WorldGaragesPlaceSafehouse)->Unit(benchmark::kMillisecond);

// The 97 rays of the analysis against an interior of 20,000 triangles, about what a detailed
// converted room holds: 10,000 upright tiles on a ring of walls 10 m round the origin, in 100 rows
// of 6 cm, so most of them lie outside the two heights the horizontal rays are cast at.
void BM_WorldGaragesAnalyze20kTriangles(benchmark::State& state) {
    std::vector<glm::vec3> tris;
    for (int i = 0; i < 100; ++i)
        for (int k = 0; k < 100; ++k) {
            const float a0 = float(i) * 0.0628f, a1 = a0 + 0.0628f, z0 = float(k) * 0.06f, z1 = z0 + 0.06f;
            const glm::vec3 p0(10 * std::cos(a0), 10 * std::sin(a0), z0), p1(10 * std::cos(a1), 10 * std::sin(a1), z0);
            const glm::vec3 p2(p1.x, p1.y, z1), p3(p0.x, p0.y, z1);
            tris.insert(tris.end(), {p0, p1, p2, p0, p2, p3});
        }
    for (auto _ : state) benchmark::DoNotOptimize(sorvanne::WorldGarages::analyze(tris));
}
BENCHMARK(BM_WorldGaragesAnalyze20kTriangles)->Unit(benchmark::kMillisecond);

}  // namespace
