#pragma once

// The debugging readout of the police state over the finished frame: heat pips, pursuing cops,
// the bust/evade meter, the cooldown bar and the end-of-pursuit word.

#include <glm/vec4.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class CommandBuffer;
class Device;
class RenderPipeline;
class Sampler;
class Texture;
enum class PixelFormat;
}  // namespace platform::gpu

class PoliceManager;

class PursuitHUD {
public:
    // One element of the readout in pixels of the target, y downward. A label's box holds its
    // anchor point (x, y) and no size until its texture is known.
    struct Element {
        float x = 0, y = 0, w = 0, h = 0;
        glm::vec4 color{1};
        std::string text;  // empty: a plain rectangle
        float px = 0;      // label size
        float anchor = 0;  // 0 left, 0.5 centre, 1 right
    };

    static const glm::vec4 amber, green, red, blue, dark;

    // Throws Error when the shader, pipeline, sampler or white texture cannot be made. `police`
    // must outlive the readout.
    PursuitHUD(std::shared_ptr<platform::gpu::Device> device, platform::gpu::PixelFormat outputFormat,
               const PoliceManager& police);
    ~PursuitHUD();

    // Draws into the target in a pass of its own; nothing unless enabled and a pursuit state is set.
    void encode(platform::gpu::CommandBuffer& commandBuffer, const std::shared_ptr<platform::gpu::Texture>& target);

    // The readout for a target of W × H pixels, in drawing order (shadows of labels not included).
    static std::vector<Element> layout(const PoliceManager& police, int width, int height);
    // A quad's rectangle in normalised device coordinates for a pixel box on a W × H target.
    static glm::vec4 ndc(float x, float y, float w, float h, int width, int height);

    size_t cachedLabels() const { return textCache_.size(); }
    // The label texture of a text at a pixel size, rendered once; none when it cannot be made.
    std::shared_ptr<platform::gpu::Texture> text(const std::string& text, float px);

    bool enabled = false;  // the command line's "--debug-hud", set by whoever builds it

private:
    std::shared_ptr<platform::gpu::Device> device_;
    const PoliceManager& police_;
    std::shared_ptr<platform::gpu::RenderPipeline> pipeline_;
    std::shared_ptr<platform::gpu::Sampler> sampler_;
    std::shared_ptr<platform::gpu::Texture> white_;
    std::map<std::string, std::shared_ptr<platform::gpu::Texture>> textCache_;
};

}  // namespace sorvanne
