#pragma once

#include "platform/video/PictureDecoder.h"
#include "render/BufferRing.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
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

// Draws a movie frame: black, the picture at 4:3 letterboxed or pillarboxed in the middle, and the
// subtitle on a dark rounded panel near the picture's bottom. Main thread only.
class MovieRenderer {
public:
    struct Rect {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // clip space
        int pxW = 0, pxH = 0;                  // the picture's size in target pixels
    };
    // Premultiplied BGRA, rows top to bottom.
    struct Bitmap {
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
    };
    struct SubtitleTexture {
        std::shared_ptr<platform::gpu::Texture> tex;
        int w = 0, h = 0;
    };

    static Rect movieRect(int width, int height, float aspect);
    // Type size in points (one point a pixel) for a movie so many pixels high.
    static float subtitlePoints(int movieHeight);
    static std::optional<Bitmap> renderSubtitle(const std::string& text, int maxWidth, int movieHeight);

    explicit MovieRenderer(std::shared_ptr<platform::gpu::Device> device);
    ~MovieRenderer();

    // One render pass into `target`; a null image leaves the picture black.
    void encode(platform::gpu::CommandBuffer& cb, const std::shared_ptr<platform::gpu::Texture>& target,
                const platform::video::BGRAImage* image, const std::optional<std::string>& subtitle);
    std::optional<SubtitleTexture> subtitleTexture(const std::string& text, int width, int movieHeight);

private:
    struct Staging {
        std::shared_ptr<platform::gpu::Buffer> buffer;
    };
    std::shared_ptr<platform::gpu::RenderPipeline> pipeline(platform::gpu::PixelFormat format, bool blend);
    // The picture copied into the picture texture through a staging buffer, without waiting.
    bool upload(platform::gpu::CommandBuffer& cb, const platform::video::BGRAImage& image);

    std::shared_ptr<platform::gpu::Device> device_;
    std::map<int, std::shared_ptr<platform::gpu::RenderPipeline>> pipelines_;
    std::shared_ptr<platform::gpu::Sampler> sampler_;
    std::shared_ptr<platform::gpu::Texture> picture_;
    BufferRing<Staging> staging_;
    int64_t stagingBytes_ = 0;
    struct Held {
        std::string text;
        int width = 0;
        SubtitleTexture texture;
    };
    std::optional<Held> subtitle_;
};

}  // namespace sorvanne
