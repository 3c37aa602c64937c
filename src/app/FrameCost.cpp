/*
 * Collects GPU times per renderer pass and, after each frame, draws the same view again with a
 * minimal renderer as a yardstick. The samples pile up through add and are reduced to medians only
 * in print.
 */
#include "app/FrameCost.h"

#include "core/Error.h"
#include "core/Percentile.h"
#include "engine/Engine.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "render/BaselineRenderer.h"

#include <cstdio>

namespace sorvanne {

namespace gpu = platform::gpu;

FrameCost::FrameCost(Engine& engine, std::shared_ptr<gpu::Texture> target) : engine_(engine) {
    target_ = engine.device->makeTexture({target->pixelFormat(), target->width(), target->height(), 1,
                                          gpu::TextureUsage::shaderReadRenderTarget});
    if (!target_) throw Error("no se pudo crear la imagen de la base");
    baseline_ = std::make_unique<BaselineRenderer>(engine.device, engine.textures, target->pixelFormat());
}

FrameCost::~FrameCost() = default;

void FrameCost::add(const gpu::CommandBuffer& frame) {
    const auto& times = frame.passTimes();
    for (size_t i = 0; i < times.size(); ++i) {
        // Passes are matched by position and label. After a first frame with A, B, C, a frame with
        // only A and C adds a sample to A alone, as C now sits in B's place.
        if (i == passes_.size()) passes_.push_back({times[i].label, {}});
        if (passes_[i].first == times[i].label) passes_[i].second.push_back(times[i].seconds * 1000);
    }
    auto cb = engine_.queue->commandBuffer();
    baseline_->encode(*cb, engine_.makeFrame(), target_);
    cb->commit();
    // The GPU's start and end times are valid only once the buffer has completed.
    cb->waitUntilCompleted();
    baselineTimes_.push_back((cb->gpuEndTime() - cb->gpuStartTime()) * 1000);
}

void FrameCost::print(double frameMedian) const {
    std::string line = "Pasadas GPU med:";
    for (size_t i = 0; i < passes_.size(); ++i) {
        char part[160];
        std::snprintf(part, sizeof part, "%s %s %.2f ms", i == 0 ? "" : " ·", passes_[i].first.c_str(),
                      pct(passes_[i].second, 0.5));
        line += part;
    }
    std::printf("%s\n", line.c_str());
    const double base = pct(baselineTimes_, 0.5);
    // A frame median of 6 ms over a base of 2 ms prints 3.00×; without a positive base the ratio
    // prints as 0.
    std::printf("Base (mismas mallas, canalización mínima): GPU med %.2f ms · el renderizador %.2f× la base\n", base,
                base > 0 ? frameMedian / base : 0.0);
}

}  // namespace sorvanne
