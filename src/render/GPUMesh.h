#pragma once

#include "core/GLB.h"
#include "core/MathUtil.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Buffer;
class Device;
class Sampler;
class Texture;
struct VertexDescriptor;
}  // namespace platform::gpu

class TextureCache;

// One material of one part: a run of the index buffer.
struct DrawRange {
    MaterialKind kind = MaterialKind::opaque;
    int indexStart = 0;
    int indexCount = 0;
    std::shared_ptr<platform::gpu::Texture> texture;  // none: draw with the cache's white texture
    std::array<float, 4> color{1, 1, 1, 1};
    float cutoff = 0.5f;
    std::optional<std::string> role;
    std::string name;
    int wrap = 3;  // bit 0: S repeats; bit 1: T repeats
    int part = 0;
    bool visible = true;                       // users of the mesh may clear it
    std::optional<std::array<float, 2>> pbr;   // users of the mesh may set it
    std::optional<std::string> light;
};

// One vertex buffer and one 32-bit index buffer cut into draw ranges, ordered by material kind,
// then by part × 100000 + material index. Shared: users may change the ranges after the build.
class GPUMesh {
public:
    static constexpr int kPartMultiplier = 100000;

    std::shared_ptr<platform::gpu::Buffer> vertexBuffer;
    std::shared_ptr<platform::gpu::Buffer> indexBuffer;  // already rebased to the vertex buffer
    std::vector<DrawRange> draws;
    AABB bounds;
    int triangles = 0;
    int64_t bytes = 0;

    // `prims` replaces the file's primitives when given; `partOf` numbers each primitive's part
    // (0 without it). Textures come from `textures`: an external image keyed by its path, an
    // embedded one by keyPrefix + "#" + its index. None when there is no index at all or a buffer
    // cannot be made. Callable from any thread.
    static std::shared_ptr<GPUMesh> build(platform::gpu::Device& device, const GLBFile& file, TextureCache& textures,
                                          const std::string& keyPrefix,
                                          const std::vector<GLBPrimitive>* prims = nullptr,
                                          const std::function<int(const GLBPrimitive&)>& partOf = {});
};

// The 32-byte vertex layout of every mesh at buffer 0.
platform::gpu::VertexDescriptor meshVertexDescriptor();

// The four samplers a draw range's `wrap` picks: bit 0 repeats along u, bit 1 along v, otherwise
// clamped to the edge; linear with mipmaps. Throws Error when the device refuses one.
std::vector<std::shared_ptr<platform::gpu::Sampler>> wrapSamplers(platform::gpu::Device& device, int maxAnisotropy);

}  // namespace sorvanne
