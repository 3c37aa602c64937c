/*
 * Runs the SDL video side of the game: it starts video together with the Vulkan loader, drains the
 * event queue into the game's own events, captures the mouse and opens borderless windows to draw
 * on. Window::open and vulkanInstanceExtensions start video themselves through startVideo, which
 * remembers its result in a static. A Window holds either an SDL window it made or a ScreenWindow
 * that owns the handle, and showing and destroying depend on which of the two it is.
 */
#include "platform/window/Window.h"

#include "platform/window/KeyCodes.h"
#include "platform/window/ScreenWindow.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <cctype>
#include <optional>

namespace sorvanne::platform::window {
namespace {

// Builds one game event from one SDL event; an empty result means the game has no use for it and
// pollEvents skips it.
std::optional<WindowEvent> translate(const SDL_Event& e) {
    using Type = WindowEvent::Type;
    WindowEvent out;
    switch (e.type) {
        case SDL_QUIT:
            out.type = Type::quit;
            return out;
        case SDL_WINDOWEVENT:
            // Closing a single window counts as quit, even while others stay open.
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                out.type = Type::quit;
                return out;
            }
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: out.type = Type::resized; return out;
                case SDL_WINDOWEVENT_FOCUS_GAINED: out.type = Type::focusGained; return out;
                case SDL_WINDOWEVENT_FOCUS_LOST: out.type = Type::focusLost; return out;
                default: return std::nullopt;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const auto code = KeyCodes::fromScancode(e.key.keysym.scancode);
            if (!code) return std::nullopt;
            const Uint16 mod = e.key.keysym.mod;  // the flags after this key's change
            out.code = *code;
            out.shift = (mod & KMOD_SHIFT) != 0;
            out.control = (mod & KMOD_CTRL) != 0;
            // Going down and coming up give the same event type here, so the receiver tells them
            // apart by the flags. Repeat and character keep their defaults.
            if (KeyCodes::isModifier(*code)) {
                out.type = Type::modifiersChanged;
                return out;
            }
            out.type = e.type == SDL_KEYDOWN ? Type::keyDown : Type::keyUp;
            out.repeat = e.key.repeat != 0;
            const SDL_Keycode sym = e.key.keysym.sym;
            // Printable ASCII above the space only: the A key gives 0x61 and passes as 'a', while
            // an arrow's keycode lies far above 0x7F and leaves character at 0, as does the space
            // bar at 0x20.
            if (sym > 0x20 && sym < 0x7F) out.character = char(std::tolower(int(sym)));
            return out;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT) return std::nullopt;
            out.type = Type::leftMouseDown;
            return out;
        case SDL_MOUSEMOTION:
            out.type = Type::mouseMoved;
            out.dx = float(e.motion.xrel);
            out.dy = float(e.motion.yrel);
            return out;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool startVideo() {
    // A failure holds for good, a start while the window system stays up: a process that took it
    // down (tests with windows on a display of their own) starts it again.
    static std::optional<bool> started;
    // A remembered failure returns at once without another try; a remembered success counts only
    // while video is still initialised, otherwise the start below runs again.
    if (started && (!*started || SDL_WasInit(SDL_INIT_VIDEO))) return *started;
    started = [] {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        // Without a display SDL falls back to drivers that show nothing and make no Vulkan surfaces.
        if (SDL_Vulkan_LoadLibrary(nullptr) != 0) {
            // Undoes the start above, so a failed start does not leave its hold on the video
            // subsystem.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        SDL_StopTextInput();  // keys only, no input-method composition
        return true;
    }();
    return *started;
}

std::vector<std::string> vulkanInstanceExtensions() {
    if (!startVideo()) return {};
    unsigned count = 0;
    // The first call, without an array, only asks for the count; the second fills an array of that
    // size.
    if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, nullptr)) return {};
    std::vector<const char*> names(count);
    if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, names.data())) return {};
    // Copies the names into strings, so callers do not depend on the pointers SDL handed out.
    return std::vector<std::string>(names.begin(), names.begin() + count);
}

std::vector<WindowEvent> pollEvents() {
    std::vector<WindowEvent> events;
    SDL_Event e;
    // Loops until the queue is empty, so one call returns everything that has gathered, in queue
    // order.
    while (SDL_PollEvent(&e))
        if (auto event = translate(e)) events.push_back(*event);
    return events;
}

void setMouseCaptured(bool captured) {
    // Without the window system there is no mouse to hold, and SDL would call into a closed one.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
}

std::unique_ptr<Window> Window::open(const std::string& title, int display) {
    if (!startVideo()) return nullptr;
    SDL_Rect bounds{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(display, &bounds) != 0) return nullptr;
    // Asked before SDL makes anything, since a display that shares its place with an earlier one
    // needs its window built on the X screen itself.
    if (const auto screen = ScreenWindow::screenOf(display)) {
        auto made = ScreenWindow::open(title, *screen);
        if (!made) return nullptr;
        return std::unique_ptr<Window>(new Window(std::move(made)));
    }
    // By index: displays may share their bounds.
    const int at = int(SDL_WINDOWPOS_UNDEFINED_DISPLAY(display));
    // The size is in SDL's screen units; with high DPI allowed the drawable can have more pixels,
    // which is why drawableSize asks separately.
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), at, at, bounds.w, bounds.h,
                         SDL_WINDOW_VULKAN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return nullptr;
    return std::unique_ptr<Window>(new Window(window));
}

Window::Window(SDL_Window* window) : window_(window) {}

// window_ is declared before screen_ and so is initialised first, while `screen` still holds the
// object; swapping the members would read through a pointer already moved from.
Window::Window(std::unique_ptr<ScreenWindow> screen) : window_(screen->sdlWindow()), screen_(std::move(screen)) {}

Window::~Window() {
    // A ScreenWindow destroys its SDL handle itself, so doing it here too would destroy it twice.
    if (!screen_) SDL_DestroyWindow(window_);
}

uint64_t Window::makeVulkanSurface(void* instance) const {
    VkSurfaceKHR surface{};
    // The instance must have been created with the extensions vulkanInstanceExtensions lists, or
    // SDL cannot make the surface.
    if (!SDL_Vulkan_CreateSurface(window_, static_cast<VkInstance>(instance), &surface)) return 0;
    return reinterpret_cast<uint64_t>(surface);
}

std::pair<int, int> Window::drawableSize() const {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window_, &w, &h);
    return {w, h};
}

void Window::show() {
    if (screen_) return screen_->show();
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
}

void Window::showBeside() {
    if (screen_) return screen_->show();
    SDL_ShowWindow(window_);
}

void Window::setIcon(const Image& image) {
    // Four bytes per pixel: a 64 by 64 icon needs at least 16384 bytes, and a longer buffer
    // passes. The cast to size_t comes first so the product is not worked out in int.
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() < size_t(image.width) * image.height * 4) return;
    // The surface borrows the image's pixels instead of copying them, so the image has to outlive
    // it; each row is width * 4 bytes.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image.rgba.data()), image.width,
                                                              image.height, 32, image.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window_, surface);
    // SDL keeps its own copy of the icon, so the surface can go at once.
    SDL_FreeSurface(surface);
}


}  // namespace sorvanne::platform::window
