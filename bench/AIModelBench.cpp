/*
 * Times AIModel::partMatrices over 96 cars that share one four-axle model, writing each car's
 * matrices into a block allocated before the timing starts.
 */
#include "ai/AIModel.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

// The AI renderer's frame: the part matrices of its 96 instances, some with broken parts.
void BM_AIModelPartMatrices96(benchmark::State& state) {
    sorvanne::AIModel model;
    model.wheelAxles = {{1.45f, 0.69f, 0.32f}, {1.45f, -0.69f, 0.32f}, {-1.4f, -0.69f, 0.32f}, {-1.4f, 0.69f, 0.32f}};
    model.wheelCamber = {0.01f, -0.01f, -0.01f, 0.01f};
    model.wheelFront = {true, true, false, false};
    model.local[3] = glm::vec4(0, 0, -0.01f, 1);
    constexpr int kCars = 96;
    std::vector<sorvanne::AIModel::PartMatrices> block(kCars);
    float t = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCars; ++i) {
            const float f = float(i);
            // Position, heading and roll all depend on i, and t moves on 0.016 per pass, so no two
            // passes pose the cars alike. The mask is set for i = 0, 3, 6 and so on, 32 of the 96
            // cars.
            model.partMatrices({f * 7, f * 3, 0.2f}, f * 0.1f + t, 0.01f, -0.02f, 0.3f, f + t * 20,
                               uint32_t(i % 3 == 0 ? 0x3F0000u : 0), block[size_t(i)]);
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
        t += 0.016f;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCars);
}
BENCHMARK(BM_AIModelPartMatrices96)->Unit(benchmark::kMicrosecond);

}  // namespace
