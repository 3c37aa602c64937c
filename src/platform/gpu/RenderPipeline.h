#pragma once

#include "platform/gpu/PixelFormat.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::platform::gpu {

enum class ShaderStage { vertex, fragment };

// One compiled shader stage (GLSL compiled at start-up).
class ShaderFunction {
public:
    struct Native;
    ShaderFunction(std::unique_ptr<Native> native, std::string name, ShaderStage stage);
    ~ShaderFunction();
    ShaderFunction(const ShaderFunction&) = delete;
    ShaderFunction& operator=(const ShaderFunction&) = delete;

    const std::string& name() const { return name_; }
    ShaderStage stage() const { return stage_; }
    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
    std::string name_;
    ShaderStage stage_;
};

enum class VertexFormat { float2, float3, float4, half4, char4Normalized, uchar4Normalized };
enum class VertexStepFunction { perVertex, perInstance };

struct VertexAttribute {
    int location = 0;
    VertexFormat format = VertexFormat::float3;
    int offset = 0;
    int bufferIndex = 0;
};

struct VertexBufferLayout {
    int index = 0;  // the buffer index of setVertexBuffer
    int stride = 0;
    VertexStepFunction step = VertexStepFunction::perVertex;
};

struct VertexDescriptor {
    std::vector<VertexAttribute> attributes;
    std::vector<VertexBufferLayout> layouts;
};

// none; alpha: rgb = src·srcA + dst·(1 − srcA), a = src + dst·(1 − srcA); add: rgb = src + dst, dst alpha
// kept; premultiplied: rgb = src + dst·(1 − srcA), a = src + dst·(1 − srcA); premultipliedAdd: rgb = src + dst,
// a = src + dst·(1 − srcA).
enum class BlendMode { none, alpha, add, premultiplied, premultipliedAdd };

struct RenderPipelineDescriptor {
    std::string label;
    std::shared_ptr<ShaderFunction> vertexFunction;
    std::shared_ptr<ShaderFunction> fragmentFunction;
    std::optional<VertexDescriptor> vertexDescriptor;  // none: the vertex stage reads no buffers
    PixelFormat colorFormat = PixelFormat::bgra8Unorm;
    std::optional<PixelFormat> depthFormat;
    BlendMode blend = BlendMode::none;
};

class RenderPipeline {
public:
    struct Native;
    RenderPipeline(std::unique_ptr<Native> native, RenderPipelineDescriptor descriptor);
    ~RenderPipeline();
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    const RenderPipelineDescriptor& descriptor() const { return descriptor_; }
    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
    RenderPipelineDescriptor descriptor_;
};

enum class CompareFunction { always, greaterEqual, lessEqual, less, greater, equal };

// Applied as dynamic state; cheap to make and to switch.
struct DepthStencilState {
    CompareFunction compare = CompareFunction::always;
    bool write = false;
};

}  // namespace sorvanne::platform::gpu
