#include "frontend/FEAssets.h"
#include "frontend/FEDrawList.h"
#include "frontend/FERuntime.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace sorvanne;

const fs::path kFrontendCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// The sample package with the largest file: the one whose loading costs most.
std::string largestPackage(const FEAssets& store) {
    std::string name;
    uintmax_t largest = 0;
    for (const auto& p : store.index().packages) {
        const uintmax_t size = fs::file_size(store.root() / p.file);
        if (size > largest) largest = size, name = p.name;
    }
    return name;
}

// Reading, parsing and building the package, as a screen does the first time it opens it.
void BM_FEPackageLoadAndBuild(benchmark::State& state) {
    const std::string name = largestPackage(*FEAssets::make(kFrontendCity, nullptr, nullptr));
    size_t objects = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = FEAssets::make(kFrontendCity, nullptr, nullptr);
        state.ResumeTiming();
        const auto rt = FEPackageRT::make(name, *store);
        objects = rt->all.size();
        benchmark::DoNotOptimize(rt.get());
    }
    state.SetLabel(name + ", " + std::to_string(objects) + " objetos");
}
BENCHMARK(BM_FEPackageLoadAndBuild)->Unit(benchmark::kMicrosecond);

// One message pump: a message to every object and one to the package, which its targets pass on
// to every group.
void BM_FEMessagePump(benchmark::State& state) {
    auto store = FEAssets::make(kFrontendCity, nullptr, nullptr);
    const auto rt = FEPackageRT::make(largestPackage(*store), *store);
    rt->onGameMessage = [](uint32_t, FEObj*) {};
    const uint32_t hide = feHash("MENU_HIDE");
    for (auto _ : state) {
        for (const auto& obj : rt->all) rt->post(FEMsg::focus, obj->def->guid);
        rt->post(hide, FEMsg::toPackage);
        rt->processMessages();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(rt->all.size() + 1));
}
BENCHMARK(BM_FEMessagePump)->Unit(benchmark::kMicrosecond);

// One frame's CPU work of the renderer for the largest package on a 1920 × 1080 target: collecting
// and sorting the objects, laying out the texts and building the vertex and draw lists. The
// textures and fonts are real (uploaded once before timing), so every object draws.
void BM_FEDrawListBuild(benchmark::State& state) {
    const auto device = platform::gpu::Device::makeDefault();
    if (!device) {
        state.SkipWithError("no GPU");
        return;
    }
    auto store = FEAssets::make(kFrontendCity, device, device->makeCommandQueue(4, "banco Pelm"));
    const auto rt = FEPackageRT::make(largestPackage(*store), *store);
    rt->advance(16);
    const std::vector<FEBatch> batches{FEBatch{{rt.get()}, std::nullopt, std::nullopt}};
    FEDrawList list;
    list.build(batches, 1920, 1080);
    for (auto _ : state) {
        list.build(batches, 1920, 1080);
        benchmark::DoNotOptimize(list.verts.data());
    }
    state.SetLabel(rt->name + ", " + std::to_string(list.verts.size() / 6) + " cuadros, " +
                   std::to_string(list.draws.size()) + " dibujos");
}
BENCHMARK(BM_FEDrawListBuild)->Unit(benchmark::kMicrosecond);

// The package's frame step: every object's script stepped and evaluated, then the queue.
void BM_FEPackageAdvance(benchmark::State& state) {
    auto store = FEAssets::make(kFrontendCity, nullptr, nullptr);
    const auto rt = FEPackageRT::make(largestPackage(*store), *store);
    for (auto _ : state) rt->advance(16);
    state.SetItemsProcessed(state.iterations() * int64_t(rt->all.size()));
}
BENCHMARK(BM_FEPackageAdvance)->Unit(benchmark::kMicrosecond);

}  // namespace
