/*
 * Hands a swapchain image to the presentation engine, either on request or, for a drawable dropped
 * without presentation, from the destructor. `present()` waits on the `rendered` semaphore, so a
 * submission that signals it must come first; the destructor makes an empty one itself. The
 * `presented` flag keeps the destructor from presenting twice.
 */
#include "platform/gpu/Drawable.h"

#include "platform/gpu/Native.h"
#include "platform/gpu/SwapchainNative.h"

namespace sorvanne::platform::gpu {

void Drawable::Native::present() {
    Swapchain::Native& s = *swapchain;
    presented = true;
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &rendered;
    info.swapchainCount = 1;
    info.pSwapchains = &s.swapchain;
    info.pImageIndices = &index;
    const VkResult result = s.context->present(info);
    // Suboptimal still shows the image, but both results mark the swapchain for renewal.
    if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR) s.outOfDate = true;
}

Drawable::Native::~Native() {
    // Images of a swapchain made again since are gone with it.
    if (presented || generation != swapchain->generation) return;
    // An empty submission consumes the pending `acquired` semaphore and signals `rendered`, which
    // `present()` waits on.
    VkSemaphoreSubmitInfo wait{}, signal{};
    wait.sType = signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    wait.semaphore = acquired;
    signal.semaphore = rendered;
    wait.stageMask = signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkSubmitInfo2 submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    submit.waitSemaphoreInfoCount = 1;
    submit.pWaitSemaphoreInfos = &wait;
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &signal;
    if (swapchain->context->submit(submit, VK_NULL_HANDLE) == VK_SUCCESS)
        present();
    else
        swapchain->outOfDate = true;  // the image is lost to us: new images next frame
}

Drawable::Drawable(std::unique_ptr<Native> native) : native_(std::move(native)) {}
Drawable::~Drawable() = default;

const std::shared_ptr<Texture>& Drawable::texture() const { return native_->texture; }

}  // namespace sorvanne::platform::gpu
