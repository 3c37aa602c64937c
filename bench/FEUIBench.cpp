#include "frontend/FEAssets.h"
#include "frontend/FEDrawList.h"
#include "frontend/FERenderer.h"
#include "frontend/FEUI.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace sorvanne;

// One controller frame with the main menu up: the frame step (buttons, carousel, every screen's
// package) and the draw lists for a 1920 × 1080 target. Real textures and fonts, so every object
// draws; the GPU's part of the frame is left out.
void BM_FEUIMenuFrame(benchmark::State& state) {
    const auto device = platform::gpu::Device::makeDefault();
    if (!device) {
        state.SkipWithError("no GPU");
        return;
    }
    const auto root = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
    auto assets = FEAssets::make(root, device, device->makeCommandQueue(4, "banco Pelm"));
    KeySet keys;
    FEUI::Host host;
    host.keys = &keys;
    const auto ui = FEUI::make(std::move(host), std::move(assets), nullptr);
    ui->showMainMenu();
    FEDrawList list;
    for (int i = 0; i < 60; ++i) ui->update(1.0f / 60);  // the menu's intro played
    for (auto _ : state) {
        ui->update(1.0f / 60);
        list.build({FEBatch{ui->packagesToDraw(), std::nullopt, std::nullopt}}, 1920, 1080);
        benchmark::DoNotOptimize(list.verts.data());
    }
    state.SetLabel(std::to_string(list.verts.size() / 6) + " cuadros, " + std::to_string(list.draws.size()) +
                   " dibujos");
}
BENCHMARK(BM_FEUIMenuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
