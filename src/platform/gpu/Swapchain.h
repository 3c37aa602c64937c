#pragma once

#include "platform/gpu/PixelFormat.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace sorvanne::platform::gpu {

class Device;
class Drawable;

// The images shown in one window: 8-bit BGRA, presented in step with the display, at most
// `maxImageCount` of them. Main thread only.
class Swapchain {
public:
    // Makes the window's surface on the given Vulkan instance (a VkInstance); gives the surface
    // (a VkSurfaceKHR) or 0 when it cannot.
    using SurfaceMaker = std::function<uint64_t(void* instance)>;

    struct Native;
    // None when the device cannot present to the window (no swapchain support, no 8-bit BGRA).
    // The swapchain owns the surface from then on.
    static std::unique_ptr<Swapchain> make(Device& device, const SurfaceMaker& makeSurface, int maxImageCount = 3);

    explicit Swapchain(std::shared_ptr<Native> native);
    ~Swapchain();
    Swapchain(const Swapchain&) = delete;
    Swapchain& operator=(const Swapchain&) = delete;

    PixelFormat pixelFormat() const { return PixelFormat::bgra8Unorm; }

    // The next image for a window of this drawable size, in pixels; waits while every image is
    // queued for the display. The images are made again when the size changes or the window
    // system asks for it. None while the window has no area or the window system refuses.
    std::shared_ptr<Drawable> nextDrawable(int width, int height);
    // The same without waiting: none at once while the display still holds every image, so a window
    // drawn this way is drawn at most as often as its screen refreshes.
    std::shared_ptr<Drawable> readyDrawable(int width, int height);

private:
    std::shared_ptr<Drawable> acquire(int width, int height, uint64_t timeout);
    std::shared_ptr<Native> native_;
};

}  // namespace sorvanne::platform::gpu
