#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"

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

// The build step alone: the object tree of a package already read, its INIT script evaluated.
void BM_FEPackageBuild(benchmark::State& state) {
    auto store = FEAssets::make(kFrontendCity, nullptr, nullptr);
    const auto def = store->package(largestPackage(*store));
    for (auto _ : state) {
        FEPackageRT rt(def, store.get());
        benchmark::DoNotOptimize(rt.all.data());
    }
}
BENCHMARK(BM_FEPackageBuild)->Unit(benchmark::kMicrosecond);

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

}  // namespace
