/*
 * Brings up the display, the video system and the device in that order, each needing the one
 * before, and takes them down in reverse; a failed step returns early and leaves the device empty.
 */
#include "platform/window/WindowedGPU.h"

#include "platform/gpu/Device.h"
#include "platform/window/Window.h"

#include <SDL2/SDL.h>
#include <cstdlib>

namespace sorvanne::test {

void WindowedGPU::start(int width, int height, int screens) {
    display = VirtualDisplay::start(width, height, screens);
    if (!display) return;
    // Saved only when set, so stop can tell an unset DISPLAY from an empty one.
    if (const char* old = std::getenv("DISPLAY")) previousDisplay = old;
    setenv("DISPLAY", display->name().c_str(), 1);
    if (!platform::window::startVideo()) return;
    device = platform::gpu::Device::makeDefault(
        {.validation = true, .instanceExtensions = platform::window::vulkanInstanceExtensions()});
}

void WindowedGPU::stop() {
    device.reset();
    // The window system alone: SDL's other subsystems (pads, sound) belong to other tests' services.
    while (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    display.reset();
    if (previousDisplay)
        setenv("DISPLAY", previousDisplay->c_str(), 1);
    else
        unsetenv("DISPLAY");
    previousDisplay.reset();
}

}  // namespace sorvanne::test
