#pragma once

#include <memory>
#include <optional>
#include <string>

struct SDL_Window;

namespace sorvanne::platform::window {

// A window on one screen of an X display with several screens and no Xinerama. Each such screen
// is a display of SDL's at the origin, and SDL places a new window by position, so every one
// would open on the first screen: this one is made on its screen with Xlib and handed to SDL.
class ScreenWindow {
public:
    // The X screen of SDL's display `display` when SDL would not place a window there itself.
    // SDL lists the displays of the default screen first, then those of the other screens in
    // order; a display at the same place as k earlier ones lies on the k-th screen of that list.
    static std::optional<int> screenOf(int display);
    // Covers the screen, unmapped; none when it cannot be made.
    static std::unique_ptr<ScreenWindow> open(const std::string& title, int screen);
    ~ScreenWindow();
    ScreenWindow(const ScreenWindow&) = delete;
    ScreenWindow& operator=(const ScreenWindow&) = delete;

    SDL_Window* sdlWindow() const { return sdl_; }
    // Maps it. SDL's own show waits for a notice only windows of its own connection receive.
    void show();

private:
    struct X;
    explicit ScreenWindow(std::unique_ptr<X> x);
    std::unique_ptr<X> x_;
    SDL_Window* sdl_ = nullptr;
};

}  // namespace sorvanne::platform::window
