#pragma once

#include "platform/gpu/RenderPipeline.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sorvanne::platform::gpu {

class Buffer;
class CommandBuffer;
class Sampler;
class Texture;

enum class LoadAction { dontCare, load, clear };
enum class StoreAction { dontCare, store };

struct ClearColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

struct RenderPassColorAttachment {
    std::shared_ptr<Texture> texture;
    LoadAction load = LoadAction::dontCare;
    StoreAction store = StoreAction::store;
    ClearColor clear;
};

struct RenderPassDepthAttachment {
    std::shared_ptr<Texture> texture;
    LoadAction load = LoadAction::clear;
    StoreAction store = StoreAction::dontCare;
    double clearDepth = 0;
};

struct RenderPassDescriptor {
    std::string label;
    RenderPassColorAttachment color;
    std::optional<RenderPassDepthAttachment> depth;
};

// Clip space has y up and the viewport's origin is the top left, as in the renderers' own maths.
struct Viewport {
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 1;
};

struct ScissorRect {
    int x = 0, y = 0, width = 0, height = 0;
};

enum class CullMode { none, front, back };

// Records one render pass. "Bytes at index i" are copied into the command buffer's uniform ring and
// bound as uniform binding i for both stages; texture i and sampler i go to their own bindings.
// Bindings survive pipeline changes within the pass.
class RenderEncoder {
public:
    struct State;
    RenderEncoder(CommandBuffer& commandBuffer, const RenderPassDescriptor& descriptor);
    ~RenderEncoder();
    RenderEncoder(const RenderEncoder&) = delete;
    RenderEncoder& operator=(const RenderEncoder&) = delete;

    void setRenderPipelineState(const std::shared_ptr<RenderPipeline>& pipeline);
    void setDepthStencilState(const DepthStencilState& state);
    void setViewport(const Viewport& viewport);
    void setScissorRect(const ScissorRect& rect);
    void setCullMode(CullMode mode);
    void setDepthBias(float bias, float slopeScale, float clamp);

    void setVertexBuffer(const std::shared_ptr<Buffer>& buffer, int64_t offset, int index);
    void setVertexBytes(const void* bytes, size_t length, int index);
    void setFragmentBytes(const void* bytes, size_t length, int index);
    void setFragmentTexture(const std::shared_ptr<Texture>& texture, int index);
    void setFragmentSampler(const std::shared_ptr<Sampler>& sampler, int index);
    // A storage buffer read by either stage, at binding kStorageBinding + index.
    void setStorageBuffer(const std::shared_ptr<Buffer>& buffer, int64_t offset, int index);

    void drawPrimitives(int vertexStart, int vertexCount, int instanceCount = 1);
    void drawIndexedPrimitives(int indexCount, const std::shared_ptr<Buffer>& indexBuffer, int64_t indexBufferOffset,
                               int instanceCount = 1);

    // Ends the pass and returns every attachment to its resting state.
    void endEncoding();
    // The command buffer the pass is recorded into (for completion handlers of per-view data).
    CommandBuffer& commandBuffer() const;
    bool isEnded() const;

private:
    std::unique_ptr<State> state_;
};

// The binding numbers of the one descriptor layout every pipeline shares.
inline constexpr int kBytesBindingCount = 4;      // uniform bindings 0…3
inline constexpr int kTextureBindingBase = 4;     // textures 0…3 at 4…7
inline constexpr int kTextureBindingCount = 4;
inline constexpr int kSamplerBindingBase = 8;     // samplers 0…1 at 8…9
inline constexpr int kSamplerBindingCount = 2;
inline constexpr int kStorageBinding = 10;        // storage buffers 0…1 at 10…11
inline constexpr int kStorageBindingCount = 2;

}  // namespace sorvanne::platform::gpu
