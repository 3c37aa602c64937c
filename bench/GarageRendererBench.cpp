/*
 * Measures the CPU time the garage renderer takes to encode its two passes. One small mesh, a grid
 * of items and a pair of 64 × 64 targets are built once. Each iteration then opens a command
 * buffer and pass, times the opaque and transparent calls on the same encoder, and submits the
 * work. Without a device the benchmark reports an error and stops before any of this.
 */
#include "core/GLB.h"
#include "core/MathUtil.h"
#include "core/Vertex.h"
#include "garage/GarageRenderer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Texture.h"
#include "render/GPUMesh.h"
#include "render/ShaderCommon.h"
#include "render/TextureCache.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace {

namespace gpu = sorvanne::platform::gpu;

// A 1 m square of one opaque range.
std::shared_ptr<sorvanne::GPUMesh> garageTile(gpu::Device& device, sorvanne::TextureCache& textures) {
    sorvanne::GLBFile file;
    file.materials.resize(1);
    sorvanne::GLBPrimitive p;
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}) {
        sorvanne::Vertex v;
        v.px = x, v.py = y;
        p.vertices.push_back(v);
    }
    // Two triangles share the diagonal from corner 0 to corner 2, and both wind counter-clockwise
    // seen from +z, the side the camera is on.
    p.indices = {0, 1, 2, 0, 2, 3};
    file.primitives.push_back(p);
    return sorvanne::GPUMesh::build(device, file, textures, "banco");
}

// The CPU cost of encoding both garage passes of one view with 300 items of one range each, all
// in view, half of them clipped: the frustum tests, records and draws the garage renderer adds to
// a frame. Goal: under 0.5 ms.
void BM_GarageRendererEncode300Ranges(benchmark::State& state) {
    auto device = gpu::Device::makeDefault();
    if (!device) {
        state.SkipWithError("no hay GPU Vulkan");
        return;
    }
    auto queue = device->makeCommandQueue(2, "banco garaje");
    auto textures = std::make_shared<sorvanne::TextureCache>(device);
    sorvanne::GarageRenderer renderer(device, textures);
    const auto mesh = garageTile(*device, *textures);
    for (int i = 0; i < 300; ++i) {
        sorvanne::GarageDrawItem item;
        item.mesh = mesh;
        // The integer division makes rows of 20: item 0 sits at (-10, -7) and item 299 at (9, 7).
        item.model = glm::translate(glm::mat4(1.0f), glm::vec3(float(i % 20) - 10, float(i / 20) - 7, 0));
        if (i % 2) item.clip = glm::mat4(0.1f);
        renderer.items.push_back(item);
    }
    sorvanne::SceneFrame frame;
    frame.camPos = {0, 0, 12};
    // The camera looks straight down z, so the up vector has to be another axis; x is used.
    frame.view = sorvanne::lookAt(frame.camPos, glm::vec3(0), glm::vec3(1, 0, 0));
    // Reversed depth without a far plane: clip z is 0.1 and w is the distance, so depth is 1 at
    // 0.1 m and about 0.008 at 12 m.
    frame.proj = glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 0, -1), glm::vec4(0, 0, 0.1f, 0));
    auto color = device->makeTexture({gpu::PixelFormat::rgba16Float, 64, 64, 1, gpu::TextureUsage::shaderReadRenderTarget});
    auto depth = device->makeTexture({gpu::PixelFormat::depth32Float, 64, 64, 1, gpu::TextureUsage::renderTarget});
    gpu::RenderPassDescriptor pass;
    pass.label = "escena";
    pass.color = {color, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 1}};
    // Zero is the farthest depth under this projection, so the clear value must be 0.
    pass.depth = gpu::RenderPassDepthAttachment{depth, gpu::LoadAction::clear, gpu::StoreAction::store, 0};
    sorvanne::FrameUniforms F;
    F.viewProj = frame.proj * frame.view;

    for (auto _ : state) {
        state.PauseTiming();
        auto cb = queue->commandBuffer();
        gpu::RenderEncoder& encoder = cb->makeRenderCommandEncoder(pass);
        encoder.setVertexBytes(&F, sizeof F, 1);
        state.ResumeTiming();
        renderer.encodeOpaque(encoder, frame);
        renderer.encodeTransparent(encoder, frame);
        state.PauseTiming();
        // Submitting and waiting stay outside the timing, so GPU work is not counted and none is
        // pending when the next iteration starts.
        encoder.endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        state.ResumeTiming();
    }
    state.counters["rangos"] = renderer.drawCalls();
}
BENCHMARK(BM_GarageRendererEncode300Ranges)->Unit(benchmark::kMillisecond);

}  // namespace
