/*
 * Opens a borderless window on an X screen where SDL would not place one, using an Xlib connection
 * of its own. screenOf turns an SDL display index into an X screen number, open builds the window
 * there and wraps it as an SDL window, and show maps it through the same connection. Teardown runs
 * from SDL's handle to the X window to the connection.
 */
#include "platform/window/ScreenWindow.h"

#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <cstring>
#include <vector>

namespace sorvanne::platform::window {

// Owns the connection and the window on it, so an early return from open releases whatever exists
// by then. The window goes first because destroying it needs the open connection.
struct ScreenWindow::X {
    Display* display = nullptr;
    ::Window window = 0;
    ~X() {
        if (window) XDestroyWindow(display, window);
        if (display) XCloseDisplay(display);
    }
};

std::optional<int> ScreenWindow::screenOf(int display) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return std::nullopt;
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) != 0) return std::nullopt;
    int earlier = 0;
    for (int i = 0; i < display; ++i) {
        SDL_Rect other{};
        if (SDL_GetDisplayBounds(i, &other) == 0 && SDL_RectEquals(&other, &bounds)) ++earlier;
    }
    // No earlier display has these bounds, so a position is enough for SDL to find this one.
    if (earlier == 0) return std::nullopt;
    Display* x = XOpenDisplay(nullptr);
    if (!x) return std::nullopt;
    // With three screens and default screen 1 the order is 1, 0, 2, so a display matching one
    // earlier display lies on screen 0.
    std::vector<int> order{DefaultScreen(x)};
    for (int screen = 0; screen < ScreenCount(x); ++screen)
        if (screen != DefaultScreen(x)) order.push_back(screen);
    XCloseDisplay(x);
    if (earlier >= int(order.size())) return std::nullopt;
    return order[size_t(earlier)];
}

std::unique_ptr<ScreenWindow> ScreenWindow::open(const std::string& title, int screen) {
    auto x = std::make_unique<X>();
    x->display = XOpenDisplay(nullptr);
    if (!x->display || screen < 0 || screen >= ScreenCount(x->display)) return nullptr;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(x->display, screen);
    x->window = XCreateWindow(x->display, RootWindow(x->display, screen), 0, 0, unsigned(DisplayWidth(x->display, screen)),
                              unsigned(DisplayHeight(x->display, screen)), 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWBackPixel, &attributes);
    if (!x->window) return nullptr;
    XStoreName(x->display, x->window, title.c_str());
    // No decorations, as SDL's borderless windows: the window manager's hints of that name.
    const Atom hints = XInternAtom(x->display, "_MOTIF_WM_HINTS", False);
    // Xlib takes format 32 data as an array of long, even where a long has 64 bits.
    const std::array<long, 5> noDecorations{2, 0, 0, 0, 0};
    XChangeProperty(x->display, x->window, hints, hints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(noDecorations.data()), int(noDecorations.size()));
    // SDL looks the window up over its own connection, so the server must have handled its
    // creation before the handle is passed on.
    XSync(x->display, False);
    // Has to be set before the call below, which reads it to make the foreign window usable for
    // Vulkan.
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_VULKAN, "1");
    SDL_Window* sdl = SDL_CreateWindowFrom(reinterpret_cast<const void*>(x->window));
    if (!sdl) return nullptr;
    std::unique_ptr<ScreenWindow> made(new ScreenWindow(std::move(x)));
    made->sdl_ = sdl;
    return made;
}

ScreenWindow::ScreenWindow(std::unique_ptr<X> x) : x_(std::move(x)) {}

ScreenWindow::~ScreenWindow() {
    // SDL lets go of a window it did not make; the X window and its connection go after.
    if (sdl_) SDL_DestroyWindow(sdl_);
}

void ScreenWindow::show() {
    XMapRaised(x_->display, x_->window);
    XSync(x_->display, False);
}

}  // namespace sorvanne::platform::window
