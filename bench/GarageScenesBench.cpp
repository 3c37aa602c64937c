#include "core/Collision.h"
#include "garage/GarageScenes.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A data folder with one scene whose collision floor is 500 triangles: a 25 × 10 grid of 0.8 m by
// 2 m cells over the 20 m square room behind a door at the origin.
fs::path sceneFolder() {
    std::string pattern = (fs::temp_directory_path() / "sorvanne-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    const fs::path root = pattern, scenes = root / "garage-scenes";
    fs::create_directories(scenes);
    std::ofstream(scenes / "index.json") << "{}";
    std::ofstream(scenes / "BENCH.json") << R"({"zone": "BENCH", "kind": "safehouse", "platform": "bench",
        "frame": {"door": [0, 0, 0], "out": [1, 0], "yaw": 0},
        "volume": {"depth": 20, "width": 20, "height": 6, "left": 10, "right": -10},
        "shell": {"back": -20, "front": 0, "left": 10, "right": -10, "ceiling": 6, "gapHalfWidth": 3, "gapHeight": 4},
        "glb": "BENCH.glb", "collision": "BENCH.bin"})";
    std::vector<float> tris;
    for (int i = 0; i < 25; ++i)
        for (int k = 0; k < 10; ++k) {
            const float x0 = -20 + 0.8f * float(i), x1 = x0 + 0.8f, y0 = -10 + 2 * float(k), y1 = y0 + 2;
            tris.insert(tris.end(), {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y0, 0, x1, y1, 0, x0, y1, 0});
        }
    const uint32_t header[4] = {0x4352445A, 1, uint32_t(tris.size() / 9), 0};
    std::ofstream blob(scenes / "BENCH.bin", std::ios::binary);
    blob.write(reinterpret_cast<const char*>(header), sizeof header);
    blob.write(reinterpret_cast<const char*>(tris.data()), std::streamsize(tris.size() * sizeof(float)));
    return root;
}

// A car's ground probe while the car stands in an entered garage with a scene: the scene set's
// override scans the 500 floor triangles before the world garages' floor would be asked. Goal:
// under 2 µs.
void BM_GarageScenesGroundThroughTheOverrides(benchmark::State& state) {
    const fs::path root = sceneFolder();
    if (root.empty()) {
        state.SkipWithError("sin carpeta temporal");
        return;
    }
    {
        sorvanne::CollisionWorld collision(root);
        collision.groundOverride = [](float, float, float) { return std::optional<sorvanne::GroundHit>(); };
        sorvanne::WorldGarages::Placed placed;
        placed.info.collection = "CITY/GARAGES/BENCH";
        sorvanne::GarageCutout cutout;
        sorvanne::GarageScenes::Host host;
        host.dataRoot = root;
        host.collision = &collision;
        host.cutout = &cutout;
        host.placed = [&placed]() -> const sorvanne::WorldGarages::Placed* { return &placed; };
        const auto scenes = sorvanne::GarageScenes::create(host);
        if (!scenes->activeScene() || !collision.ground(-10.3f, 0.7f, 0.5f, 0.5f)) {
            state.SkipWithError("la escena no da suelo");
        } else {
            float x = -10.3f;
            for (auto _ : state) {
                benchmark::DoNotOptimize(collision.ground(x, 0.7f, 0.5f, 0.5f));
                x = x < -1 ? x + 0.01f : -19.0f;
            }
        }
    }
    fs::remove_all(root);
}
BENCHMARK(BM_GarageScenesGroundThroughTheOverrides);

}  // namespace
