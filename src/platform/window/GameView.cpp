/*
 * Joins the game window to a Vulkan swapchain of three images. Each request for an image passes
 * the window's current pixel size along, so a resize needs no separate call.
 */
#include "platform/window/GameView.h"

#include "platform/gpu/Drawable.h"
#include "platform/gpu/Swapchain.h"
#include "platform/window/Window.h"

namespace sorvanne::platform::window {

std::unique_ptr<GameView> GameView::make(Window& window, gpu::Device& device) {
    // The swapchain gets its surface from the window through this callback. The view also keeps a
    // reference to the window, which must therefore outlive it.
    auto swapchain = gpu::Swapchain::make(
        device, [&](void* instance) { return window.makeVulkanSurface(instance); }, 3);
    if (!swapchain) return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<GameView>(new GameView(window, std::move(swapchain)));
}

GameView::GameView(Window& window, std::unique_ptr<gpu::Swapchain> swapchain)
    : window_(window), swapchain_(std::move(swapchain)) {}

GameView::~GameView() = default;

gpu::PixelFormat GameView::colorPixelFormat() const { return swapchain_->pixelFormat(); }

std::pair<int, int> GameView::drawableSize() const { return window_.drawableSize(); }

std::shared_ptr<gpu::Drawable> GameView::currentDrawable() {
    const auto [width, height] = window_.drawableSize();
    return swapchain_->nextDrawable(width, height);
}

std::shared_ptr<gpu::Drawable> GameView::readyDrawable() {
    const auto [width, height] = window_.drawableSize();
    return swapchain_->readyDrawable(width, height);
}

}  // namespace sorvanne::platform::window
