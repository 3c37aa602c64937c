#pragma once

// Internal to the gpu module: the Vulkan objects behind Swapchain and Drawable.

#include "platform/gpu/Drawable.h"
#include "platform/gpu/Swapchain.h"
#include "platform/gpu/VulkanContext.h"

#include <memory>
#include <vector>

namespace sorvanne::platform::gpu {

class Texture;

struct Swapchain::Native {
    std::shared_ptr<VulkanContext> context;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    uint32_t maxImageCount = 3;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    int requestedWidth = 0, requestedHeight = 0;
    int generation = 0;       // counts the rebuilds; drawables of an older one are dropped unseen
    bool outOfDate = false;   // the window system asked for new images
    std::vector<std::shared_ptr<Texture>> images;
    std::vector<bool> used;               // per image: acquired before, so its layout is known
    std::vector<VkSemaphore> rendered;    // per image: its drawing is done, the display may take it
    std::vector<VkSemaphore> acquired;    // per image: the semaphore of its latest acquisition
    std::vector<VkSemaphore> spare;       // acquisition semaphores free for reuse

    // False when the images cannot be made; the window then shows nothing until a later try.
    bool rebuild(int width, int height);
    void releaseImages();
    VkSemaphore takeSemaphore();
    // Brings a never-used image from no layout to the presentation layout, after its acquisition
    // and before the frame's work; false on failure.
    bool prepare(uint32_t index);
    ~Native();
};

struct Drawable::Native {
    std::shared_ptr<Swapchain::Native> swapchain;
    int generation = 0;
    uint32_t index = 0;
    std::shared_ptr<Texture> texture;
    VkSemaphore acquired = VK_NULL_HANDLE;  // the frame's work waits for it
    VkSemaphore rendered = VK_NULL_HANDLE;  // the frame's work signals it, presentation waits for it
    bool presented = false;

    // Queues the presentation behind the work just submitted with the two semaphores.
    void present();
    // An image that was never drawn goes back through an empty batch.
    ~Native();
};

}  // namespace sorvanne::platform::gpu
