// Presentation to a real window on a private X server.
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Drawable.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Swapchain.h"
#include "platform/gpu/Texture.h"
#include "platform/window/WindowedGPU.h"
#include "platform/window/Window.h"

#include <SDL2/SDL.h>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace sorvanne::platform {
namespace {

constexpr int kWidth = 320, kHeight = 200;

class Presentation : public ::testing::Test {
protected:
    // One display and one window system for the whole suite: SDL starts once per process.
    static void SetUpTestSuite() { windowed.start(kWidth, kHeight); }
    static void TearDownTestSuite() { windowed.stop(); }

    void SetUp() override {
        if (!display) GTEST_SKIP() << "Xvfb no está instalado";
        if (!device) GTEST_SKIP() << "no hay ningún dispositivo Vulkan 1.3 en esta máquina";
        win = window::Window::open("Sorvanne");
        ASSERT_TRUE(win);
        swapchain = gpu::Swapchain::make(*device, [&](void* instance) { return win->makeVulkanSurface(instance); });
        ASSERT_TRUE(swapchain);
        win->show();
        queue = device->makeCommandQueue(3, "ventana");
        errorsBefore = device->validationErrorCount();
    }
    void TearDown() override {
        if (device) {
            EXPECT_EQ(device->validationErrorCount(), errorsBefore);
        }
    }

    // Clears the next image to a colour and shows it; false when there was no image.
    bool showColour(double r, double g, double b) {
        window::pollEvents();
        const auto [w, h] = win->drawableSize();
        const auto commandBuffer = queue->commandBuffer();
        const auto drawable = swapchain->nextDrawable(w, h);
        if (!commandBuffer || !drawable) return false;
        EXPECT_EQ(drawable->texture()->width(), kWidth);
        EXPECT_EQ(drawable->texture()->height(), kHeight);
        gpu::RenderPassDescriptor pass;
        pass.color = {drawable->texture(), gpu::LoadAction::clear, gpu::StoreAction::store, {r, g, b, 1}};
        commandBuffer->makeRenderCommandEncoder(pass).endEncoding();
        commandBuffer->present(drawable);
        commandBuffer->commit();
        return true;
    }

    // Waits (at most ten seconds) for the screen's centre to show the colour.
    bool screenShows(uint8_t r, uint8_t g, uint8_t b) {
        for (int tries = 0; tries < 200; ++tries) {
            if (auto image = display->screen()) {
                const uint8_t* p = &image->rgba[(size_t(kHeight / 2) * kWidth + kWidth / 2) * 4];
                if (p[0] == r && p[1] == g && p[2] == b) return true;
            }
            showColour(r / 255.0, g / 255.0, b / 255.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static inline test::WindowedGPU windowed;
    static inline std::unique_ptr<test::VirtualDisplay>& display = windowed.display;
    static inline std::shared_ptr<gpu::Device>& device = windowed.device;
    int errorsBefore = 0;
    std::unique_ptr<window::Window> win;
    std::unique_ptr<gpu::Swapchain> swapchain;
    std::shared_ptr<gpu::CommandQueue> queue;
};

TEST_F(Presentation, FramesReachTheScreenInTurn) {
    EXPECT_EQ(swapchain->pixelFormat(), gpu::PixelFormat::bgra8Unorm);
    ASSERT_TRUE(showColour(1, 0, 0));
    EXPECT_TRUE(screenShows(255, 0, 0));
    EXPECT_TRUE(screenShows(0, 255, 0));
    EXPECT_TRUE(screenShows(0, 0, 255));
}

TEST_F(Presentation, ImagesDroppedUnseenGoBack) {
    // More than the swapchain holds: each must go back, or the next wait would never end.
    for (int i = 0; i < 8; ++i) {
        const auto [w, h] = win->drawableSize();
        EXPECT_TRUE(swapchain->nextDrawable(w, h)) << i;
    }
    EXPECT_TRUE(screenShows(255, 255, 0));
}

// Asked without waiting, a swapchain whose images are all out gives none at once; once the
// screen has them back, one is ready again.
TEST_F(Presentation, AnImageNotYetFreeIsNotWaitedFor) {
    const auto [w, h] = win->drawableSize();
    std::vector<std::shared_ptr<gpu::Drawable>> held;
    while (auto drawable = swapchain->readyDrawable(w, h)) {
        held.push_back(drawable);
        ASSERT_LE(held.size(), 8u) << "more images than the swapchain was made with";
    }
    EXPECT_FALSE(held.empty());
    held.clear();
    bool again = false;
    for (int tries = 0; tries < 200 && !again; ++tries) {
        window::pollEvents();
        again = swapchain->readyDrawable(w, h) != nullptr;
        if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(again);
    EXPECT_TRUE(screenShows(0, 255, 255));
}

TEST_F(Presentation, NoImageWithoutArea) { EXPECT_FALSE(swapchain->nextDrawable(0, kHeight)); }

}  // namespace
}  // namespace sorvanne::platform
