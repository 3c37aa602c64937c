#pragma once

#include "frontend/FEAssets.h"
#include "frontend/FEHud.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace sorvanne::bench {

inline const std::filesystem::path kSampleCity = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// The sample city's standard HUD without a device. When its package is missing the benchmark is
// marked as failed and `hud` stays empty.
struct StandardHud {
    std::unique_ptr<FEAssets> assets;
    std::unique_ptr<FEHud> hud;

    explicit StandardHud(benchmark::State& state) : assets(FEAssets::make(kSampleCity, nullptr, nullptr)) {
        if (assets) hud = FEHud::make(*assets, FEHud::Kind::standard);
        if (!hud) state.SkipWithError("no HUD package");
    }
};

}  // namespace sorvanne::bench
