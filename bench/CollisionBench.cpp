/*
 * Times loading a collision square and the three queries made on it: ground height, wall crossing
 * and walls near a point. A generated square is written to disk in the binary layout
 * CollisionWorld reads, and each benchmark opens its own world on that folder. Fixed random seeds
 * give every run the same sequence of query points.
 */
#include "core/Collision.h"
#include "core/SplitMix.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using sorvanne::CollisionWorld;

// One square as dense as a converted city's: rolling ground on a 2 m grid (80,000 triangles) and
// 4,000 walls of 10 m, written once to a temporary data folder.
class DenseSquare {
public:
    // The process id in the folder name keeps two runs at the same time from overwriting or
    // deleting each other's square.
    DenseSquare() : dir(fs::temp_directory_path() / ("sorvanne-collision-bench-" + std::to_string(getpid()))) {
        std::vector<float> floats;
        auto height = [](float x, float y) { return std::sin(x * 0.05f) * std::cos(y * 0.03f) * 3.0f; };
        for (int j = 0; j < 200; ++j)
            for (int i = 0; i < 200; ++i) {
                const float x0 = i * 2.0f, y0 = j * 2.0f, x1 = x0 + 2, y1 = y0 + 2;
                const float a[3] = {x0, y0, height(x0, y0)}, b[3] = {x1, y0, height(x1, y0)};
                const float c[3] = {x1, y1, height(x1, y1)}, d[3] = {x0, y1, height(x0, y1)};
                // Each cell becomes two triangles sharing the diagonal a-c, 18 floats in all; 200
                // × 200 cells give 720,000 floats.
                for (const float* p : {a, b, c, a, c, d}) floats.insert(floats.end(), p, p + 3);
            }
        // Counted before the walls join the same array: 720,000 / 9 = 80,000 triangles. Taken
        // later, the count would include wall floats.
        const uint32_t tris = static_cast<uint32_t>(floats.size() / 9);
        sorvanne::SplitMix rng(7);
        const uint32_t walls = 4000;
        for (uint32_t k = 0; k < walls; ++k) {
            const float x = rng.nextFloat() * 390, y = rng.nextFloat() * 390, angle = rng.nextFloat() * 6.2831853f;
            floats.insert(floats.end(), {x, y, x + 10 * std::cos(angle), y + 10 * std::sin(angle), -1, 4});
        }
        std::vector<uint8_t> bytes = {'Z', 'D', 'R', 'C', 0, 0, 0, 0};
        // The two counts follow the 8 opening bytes in the machine's own byte order, so the float
        // data starts at byte 16.
        for (uint32_t v : {tris, walls}) bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
        const size_t header = bytes.size();
        bytes.resize(header + 4 * floats.size());
        std::memcpy(&bytes[header], floats.data(), 4 * floats.size());
        fs::create_directories(dir / "collision");
        std::ofstream(dir / "collision" / "0_0.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~DenseSquare() { fs::remove_all(dir); }

    fs::path dir;
};

// Built on the first call and kept until the program exits, when the destructor deletes the
// folder.
const DenseSquare& square() {
    static const DenseSquare s;
    return s;
}

void BM_CollisionLoad(benchmark::State& state) {
    for (auto _ : state) {
        CollisionWorld world(square().dir);
        benchmark::DoNotOptimize(world.tile(0, 0));
    }
}
BENCHMARK(BM_CollisionLoad)->Unit(benchmark::kMillisecond);

void BM_CollisionGround(benchmark::State& state) {
    CollisionWorld world(square().dir);
    sorvanne::SplitMix rng(1);
    for (auto _ : state) {
        const float x = rng.nextFloat() * 400, y = rng.nextFloat() * 400;
        benchmark::DoNotOptimize(world.ground(x, y, 3.5f, 0.5f));
    }
}
BENCHMARK(BM_CollisionGround);

void BM_CollisionHitsWall(benchmark::State& state) {
    CollisionWorld world(square().dir);
    sorvanne::SplitMix rng(2);
    for (auto _ : state) {
        // Starts stop at 398 so that the far end, at most 399.5, stays inside the 400 m square.
        const glm::vec3 from{rng.nextFloat() * 398, rng.nextFloat() * 398, 0};
        benchmark::DoNotOptimize(world.hitsWall(from, from + glm::vec3(1.5f, 1.0f, 0)));
    }
}
BENCHMARK(BM_CollisionHitsWall);

// A physics step's query: body half length plus 3 m.
void BM_CollisionWallsNear(benchmark::State& state) {
    CollisionWorld world(square().dir);
    sorvanne::SplitMix rng(3);
    for (auto _ : state) {
        const glm::vec2 p{rng.nextFloat() * 400, rng.nextFloat() * 400};
        benchmark::DoNotOptimize(world.walls(p, 5.3f));
    }
}
BENCHMARK(BM_CollisionWallsNear);

}  // namespace
