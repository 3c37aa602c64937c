#pragma once

#include "platform/gpu/PixelFormat.h"

#include <memory>
#include <utility>

namespace sorvanne::platform::gpu {
class Device;
class Drawable;
class Swapchain;
}  // namespace sorvanne::platform::gpu

namespace sorvanne::platform::window {

class Window;

// The game window's Vulkan view: 8-bit BGRA images without depth, shown in step with the display,
// at most three, always the size of the window. Main thread only.
class GameView {
public:
    // None when the device cannot present to the window.
    static std::unique_ptr<GameView> make(Window& window, gpu::Device& device);
    ~GameView();

    gpu::PixelFormat colorPixelFormat() const;
    // In pixels.
    std::pair<int, int> drawableSize() const;
    // The image to draw this refresh into; none when the window has none to give.
    std::shared_ptr<gpu::Drawable> currentDrawable();
    // The same without waiting: none while the screen has not yet taken an image back.
    std::shared_ptr<gpu::Drawable> readyDrawable();

private:
    GameView(Window& window, std::unique_ptr<gpu::Swapchain> swapchain);
    Window& window_;
    std::unique_ptr<gpu::Swapchain> swapchain_;
};

}  // namespace sorvanne::platform::window
