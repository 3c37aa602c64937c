/*
 * Hands out a window's images one frame at a time and tracks the semaphores that order their use.
 * Each request goes through acquire, which rebuilds the images when needed, acquires one with a
 * semaphore, and on its first use runs a layout transition before wrapping it in a Drawable.
 * Native holds the shared state: four vectors indexed by image number and a pool of spare
 * semaphores. The Vulkan swapchain is made at the first request, not in make.
 */
#include "platform/gpu/Swapchain.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Native.h"
#include "platform/gpu/SwapchainNative.h"

#include <algorithm>

namespace sorvanne::platform::gpu {
namespace {

// Has to agree with the bgra8Unorm that pixelFormat() and the image textures report.
constexpr VkFormat kFormat = VK_FORMAT_B8G8R8A8_UNORM;

// Looks for the exact pair that rebuild asks for; the same format in another colour space does not
// count.
bool supportsFormat(VkPhysicalDevice physical, VkSurfaceKHR surface) {
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, formats.data());
    return std::any_of(formats.begin(), formats.end(), [](const VkSurfaceFormatKHR& f) {
        return f.format == kFormat && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    });
}

// Takes the first supported mode in order of preference, opaque first so that the alpha drawn into
// the window is ignored. With inherit and pre-multiplied supported, the result is inherit.
VkCompositeAlphaFlagBitsKHR compositeAlpha(VkCompositeAlphaFlagsKHR supported) {
    for (auto bit : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                     VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
        if (supported & bit) return bit;
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

VkSemaphore makeSemaphore(VkDevice device) {
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    if (vkCreateSemaphore(device, &info, nullptr, &semaphore) != VK_SUCCESS) return VK_NULL_HANDLE;
    return semaphore;
}

// All commands is the widest stage: as a wait, it holds back the whole batch; as a signal, it
// fires once the whole batch is finished.
VkSemaphoreSubmitInfo semaphoreInfo(VkSemaphore semaphore) {
    VkSemaphoreSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    info.semaphore = semaphore;
    info.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    return info;
}

// Submits a recorded one-off buffer between two semaphores and waits for it.
bool submitBetween(const std::shared_ptr<VulkanContext>& context, CommandBuffer& commandBuffer, VkSemaphore wait,
                   VkSemaphore signal) {
    CommandBuffer::Native& n = commandBuffer.native();
    if (vkEndCommandBuffer(n.commandBuffer) != VK_SUCCESS) return false;
    VkCommandBufferSubmitInfo commandInfo{};
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
    commandInfo.commandBuffer = n.commandBuffer;
    const VkSemaphoreSubmitInfo waitInfo = semaphoreInfo(wait), signalInfo = semaphoreInfo(signal);
    VkSubmitInfo2 submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    submit.waitSemaphoreInfoCount = 1;
    submit.pWaitSemaphoreInfos = &waitInfo;
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &commandInfo;
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &signalInfo;
    if (context->submit(submit, n.fence) != VK_SUCCESS) return false;
    n.status = CommandBuffer::Status::committed;
    commandBuffer.waitUntilCompleted();
    return commandBuffer.status() == CommandBuffer::Status::completed;
}

}  // namespace

std::unique_ptr<Swapchain> Swapchain::make(Device& device, const SurfaceMaker& makeSurface, int maxImageCount) {
    const std::shared_ptr<VulkanContext>& context = device.context_;
    if (!context->presentation) return nullptr;
    auto native = std::make_shared<Native>();
    native->context = context;
    native->maxImageCount = static_cast<uint32_t>(std::max(1, maxImageCount));
    // Stored in native at once, so that the early returns below destroy the surface through
    // ~Native.
    native->surface = reinterpret_cast<VkSurfaceKHR>(makeSurface(context->instance));
    if (!native->surface) return nullptr;
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(context->physical, context->queueFamily, native->surface, &supported);
    if (!supported || !supportsFormat(context->physical, native->surface)) return nullptr;
    return std::make_unique<Swapchain>(std::move(native));
}

Swapchain::Swapchain(std::shared_ptr<Native> native) : native_(std::move(native)) {}
Swapchain::~Swapchain() = default;

std::shared_ptr<Drawable> Swapchain::nextDrawable(int width, int height) { return acquire(width, height, UINT64_MAX); }

// With a zero timeout Vulkan answers VK_NOT_READY when no image is free, which acquire turns into
// no drawable without marking the images out of date.
std::shared_ptr<Drawable> Swapchain::readyDrawable(int width, int height) { return acquire(width, height, 0); }

std::shared_ptr<Drawable> Swapchain::acquire(int width, int height, uint64_t timeout) {
    Native& n = *native_;
    if (width <= 0 || height <= 0) return nullptr;
    // The size compared is the one requested, not the one the images got, since the surface may
    // impose its own. If 801 × 600 is requested and the surface dictates 800 × 600, the next
    // request for 801 × 600 still matches; comparing real extents would rebuild at every frame.
    if (!n.swapchain || n.outOfDate || width != n.requestedWidth || height != n.requestedHeight)
        if (!n.rebuild(width, height)) return nullptr;

    // Vulkan picks the image in the same call that takes the semaphore, so the semaphore cannot be
    // chosen by image index; it comes from the pool and is filed under the index afterwards.
    VkSemaphore semaphore = n.takeSemaphore();
    if (!semaphore) return nullptr;
    uint32_t index = 0;
    const VkResult acquired =
        vkAcquireNextImageKHR(n.context->device, n.swapchain, timeout, semaphore, VK_NULL_HANDLE, &index);
    if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
        n.spare.push_back(semaphore);  // left unsignalled by the failed call, or by one with no image free
        if (acquired == VK_ERROR_OUT_OF_DATE_KHR) n.outOfDate = true;
        return nullptr;
    }
    // A suboptimal result still acquires the image, so this frame goes on with it and the rebuild
    // waits for the next request.
    if (acquired == VK_SUBOPTIMAL_KHR) n.outOfDate = true;
    // The image's previous acquisition was waited for by work that has since let it be presented.
    if (n.acquired[index]) n.spare.push_back(n.acquired[index]);
    n.acquired[index] = semaphore;

    if (!n.used[index] && !n.prepare(index)) {
        // The image is lost to us; new images next frame.
        n.outOfDate = true;
        return nullptr;
    }
    auto drawable = std::make_unique<Drawable::Native>();
    // Shares ownership, so the images and the surface outlive the Swapchain while a drawable still
    // exists.
    drawable->swapchain = native_;
    drawable->generation = n.generation;
    drawable->index = index;
    drawable->texture = n.images[index];
    // Read after prepare, which replaces this entry with the semaphore that its transition
    // signals.
    drawable->acquired = n.acquired[index];
    drawable->rendered = n.rendered[index];
    return std::make_shared<Drawable>(std::move(drawable));
}

bool Swapchain::Native::rebuild(int width, int height) {
    VkDevice device = context->device;
    // Work still queued may use the old images and semaphores.
    context->waitIdle();
    VkSurfaceCapabilitiesKHR caps{};
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(context->physical, surface, &caps) != VK_SUCCESS) return false;
    VkExtent2D extent{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    // A current extent of UINT32_MAX means the surface takes its size from the swapchain; any
    // other value is the window's real size and wins over the requested one.
    if (caps.currentExtent.width != UINT32_MAX) extent = caps.currentExtent;
    extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);
    // A minimised window can report a zero extent, for which no swapchain may be made. The old
    // swapchain and the recorded size stay untouched.
    if (extent.width == 0 || extent.height == 0) return false;
    // A maximum of 0 means no limit. With 3 wanted, a surface minimum of 2 gives 3, a minimum of 4
    // gives 4, and a range of 2 to 2 gives 2.
    uint32_t count = std::max(caps.minImageCount, maxImageCount);
    if (caps.maxImageCount > 0) count = std::min(count, caps.maxImageCount);

    const VkImageUsageFlags wanted =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface;
    info.minImageCount = count;
    info.imageFormat = kFormat;
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    // Vulkan guarantees only colour attachment usage for surfaces; asking for an unsupported copy
    // usage would be invalid, so the wish is cut down to what is offered.
    info.imageUsage = wanted & caps.supportedUsageFlags;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = compositeAlpha(caps.supportedCompositeAlpha);
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // in step with the display, always available
    info.clipped = VK_TRUE;
    // Passing the old swapchain retires it even if the creation fails, which is why it is
    // destroyed below whatever the result. The generation moves on in both cases too.
    info.oldSwapchain = swapchain;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    const VkResult result = vkCreateSwapchainKHR(device, &info, nullptr, &made);
    releaseImages();
    if (swapchain) vkDestroySwapchainKHR(device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
    ++generation;
    if (result != VK_SUCCESS) return false;
    swapchain = made;
    requestedWidth = width;
    requestedHeight = height;
    outOfDate = false;

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device, swapchain, &imageCount, nullptr);
    std::vector<VkImage> handles(imageCount);
    vkGetSwapchainImagesKHR(device, swapchain, &imageCount, handles.data());
    for (VkImage image : handles) {
        auto texture = std::make_unique<Texture::Native>();
        texture->context = context;
        texture->image = image;
        texture->ownsImage = false;
        texture->format = kFormat;
        texture->descriptor = {PixelFormat::bgra8Unorm, int(extent.width), int(extent.height), 1,
                               TextureUsage::renderTarget};
        texture->restingLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        VkImageViewCreateInfo viewInfo{};
        viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        viewInfo.image = image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = kFormat;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkSemaphore done = makeSemaphore(device);
        if (!done || vkCreateImageView(device, &viewInfo, nullptr, &texture->view) != VK_SUCCESS) {
            if (done) vkDestroySemaphore(device, done, nullptr);
            texture->view = VK_NULL_HANDLE;
            releaseImages();
            return false;
        }
        images.push_back(std::make_shared<Texture>(std::move(texture)));
        rendered.push_back(done);
        acquired.push_back(VK_NULL_HANDLE);
        used.push_back(false);
    }
    return true;
}

void Swapchain::Native::releaseImages() {
    VkDevice device = context->device;
    // Called with the queue idle. An acquisition whose image was dropped unseen may still be
    // signalled, so none goes back to the spares.
    for (VkSemaphore s : rendered) vkDestroySemaphore(device, s, nullptr);
    for (VkSemaphore s : acquired)
        if (s) vkDestroySemaphore(device, s, nullptr);
    images.clear();
    rendered.clear();
    acquired.clear();
    used.clear();
}

// The caller owns the handle until it is filed under an image or put back among the spares. Null
// means that a new one could not be created.
VkSemaphore Swapchain::Native::takeSemaphore() {
    if (spare.empty()) return makeSemaphore(context->device);
    VkSemaphore s = spare.back();
    spare.pop_back();
    return s;
}

// Runs a one-off batch that waits for the acquisition's semaphore and signals a second one. The
// two then swap roles: the first has been consumed and becomes a spare, and the second stands in
// as the image's acquisition semaphore. On failure the entry in acquired is left alone. This
// blocks until the GPU is done, but happens once per image and rebuild.
bool Swapchain::Native::prepare(uint32_t index) {
    VkSemaphore next = takeSemaphore();
    if (!next) return false;
    const auto commandBuffer = createCommandBuffer(context, nullptr);
    bool done = false;
    if (commandBuffer) {
        // Discarding, but after the acquisition's wait like every later use of the image.
        imageBarrier(commandBuffer->native(), images[index]->native().image, 0, 1, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                     VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, true);
        done = submitBetween(context, *commandBuffer, acquired[index], next);
    }
    if (!done) {
        spare.push_back(next);
        return false;
    }
    // The acquisition has been waited for; the frame's work waits for the transition instead.
    spare.push_back(acquired[index]);
    acquired[index] = next;
    used[index] = true;
    images[index]->native().settled = true;
    return true;
}

// The idle wait comes first because queued work may still use these objects. The swapchain has to
// go before the surface it was made for.
Swapchain::Native::~Native() {
    context->waitIdle();
    releaseImages();
    for (VkSemaphore s : spare) vkDestroySemaphore(context->device, s, nullptr);
    if (swapchain) vkDestroySwapchainKHR(context->device, swapchain, nullptr);
    if (surface) vkDestroySurfaceKHR(context->instance, surface, nullptr);
}

}  // namespace sorvanne::platform::gpu
