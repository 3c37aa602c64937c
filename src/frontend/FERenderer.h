#pragma once

// Draws running front-end packages over a finished frame: the draw list built on the CPU, its
// vertices copied into a ring of GPU buffers, one render pass that loads the target.

#include "frontend/FEDrawList.h"
#include "render/BufferRing.h"
#include "render/Renderer.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <map>
#include <memory>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Buffer;
class CommandBuffer;
class Device;
class RenderPipeline;
class Sampler;
class Texture;
enum class PixelFormat;
}  // namespace platform::gpu

class FERenderer : public RenderOverlay {
public:
    static constexpr int kRingSize = 3;
    static constexpr int64_t kRingBytes = int64_t(FEDrawList::kMaxVertices) * int64_t(sizeof(FEDrawList::Vtx));

    // A vertex buffer of the ring.
    struct RingBuffers {
        std::shared_ptr<platform::gpu::Buffer> buffer;
    };

    // Throws Error when a shader, pipeline, sampler or ring buffer cannot be made.
    FERenderer(std::shared_ptr<platform::gpu::Device> device, platform::gpu::PixelFormat outputFormat);
    ~FERenderer() override;

    // Draws the batches into the target over what it holds, as one render pass; no pass at all
    // when nothing is drawn.
    void encode(platform::gpu::CommandBuffer& commandBuffer, const std::shared_ptr<platform::gpu::Texture>& target,
                const std::vector<FEBatch>& batches);
    // As an overlay of the scene renderer: `batches`, after the final pass.
    void encodeScreen(platform::gpu::CommandBuffer& commandBuffer,
                      const std::shared_ptr<platform::gpu::Texture>& target) override;
    int drawCalls() const override { return lastDraws; }

    // What the renderer would draw of a package, one line per drawn object (type, name, texture
    // or text, canvas box, alpha, depth, script, parents), after a "== name" line.
    static std::string dumpText(const FEPackageRT& package);
    // dumpText written to `to`, replacing it (a failure is told as writeOutput tells it), or
    // without a file printed on standard output.
    static void dump(const FEPackageRT& package, const std::optional<std::filesystem::path>& to = std::nullopt);

    // What encodeScreen draws; set by the owner.
    std::vector<FEBatch> batches;
    // The last encode's lists.
    FEDrawList list;
    // Draws of the last encode.
    int lastDraws = 0;

    int ringIndex() const { return ring_.index(); }
    size_t ringSize() const { return ring_.size(); }

private:
    bool makeRingBuffers(RingBuffers& b) const;

    std::shared_ptr<platform::gpu::Device> device_;
    std::map<bool, std::shared_ptr<platform::gpu::RenderPipeline>> pImage_, pMasked_;
    std::shared_ptr<platform::gpu::RenderPipeline> pSDF_;
    std::shared_ptr<platform::gpu::Sampler> clampS_;
    std::vector<std::shared_ptr<platform::gpu::Sampler>> wrapS_;
    BufferRing<RingBuffers> ring_;
};

}  // namespace sorvanne
