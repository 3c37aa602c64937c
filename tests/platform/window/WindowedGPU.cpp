#include "platform/window/WindowedGPU.h"

#include "platform/gpu/Device.h"
#include "platform/window/Window.h"

#include <SDL2/SDL.h>
#include <cstdlib>

namespace sorvanne::test {

void WindowedGPU::start(int width, int height, int screens) {
    display = VirtualDisplay::start(width, height, screens);
    if (!display) return;
    setenv("DISPLAY", display->name().c_str(), 1);
    if (!platform::window::startVideo()) return;
    device = platform::gpu::Device::makeDefault(
        {.validation = true, .instanceExtensions = platform::window::vulkanInstanceExtensions()});
}

void WindowedGPU::stop() {
    device.reset();
    SDL_Quit();
    display.reset();
}

}  // namespace sorvanne::test
