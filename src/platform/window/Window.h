#pragma once

#include "platform/image/Image.h"
#include "platform/window/WindowEvent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct SDL_Window;

namespace sorvanne::platform::window {

class ScreenWindow;

// Starts the window system (SDL video) on the main thread; false when there is no display that
// can show Vulkan drawing. Later calls give a failure for good, a start while the window system
// stays up.
bool startVideo();

// The Vulkan instance extensions that window surfaces need; empty without a display.
std::vector<std::string> vulkanInstanceExtensions();

// Every event waiting, oldest first. Game-controller events are drained and dropped: the pad
// service reads the pads' state itself.
std::vector<WindowEvent> pollEvents();

// Captured: the cursor is hidden and the mouse reports raw motion without moving it; released:
// the cursor is shown and follows the mouse again. Nothing while the window system is not up.
void setMouseCaptured(bool captured);

// A borderless window covering a display, for Vulkan drawing. Main thread only.
class Window {
public:
    // Covers display `display` of the system's list (0, the main one, by default), placed by the
    // display's index, hidden until shown; none when it cannot be made.
    static std::unique_ptr<Window> open(const std::string& title, int display = 0);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The window's surface on a Vulkan instance (a VkSurfaceKHR), or 0.
    uint64_t makeVulkanSurface(void* instance) const;
    // In pixels.
    std::pair<int, int> drawableSize() const;
    // Shows the window in front, with the keyboard focus.
    void show();
    // Shows the window without taking the keyboard focus (a window beside the game's own).
    void showBeside();
    // The window's icon, RGBA8.
    void setIcon(const Image& image);

    SDL_Window* handle() const { return window_; }

private:
    explicit Window(SDL_Window* window);
    explicit Window(std::unique_ptr<ScreenWindow> screen);
    SDL_Window* window_;
    std::unique_ptr<ScreenWindow> screen_;  // the window when it was made on another X screen
};

}  // namespace sorvanne::platform::window
