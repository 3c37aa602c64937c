#include "platform/window/Displays.h"

#include <SDL2/SDL.h>

namespace sorvanne::platform::window {

bool videoRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

std::vector<DisplayInfo> displays() {
    std::vector<DisplayInfo> out;
    if (!videoRunning()) return out;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        // A screen whose mode cannot be read keeps its place, so indices stay the system's.
        SDL_DisplayMode mode{};
        SDL_GetDesktopDisplayMode(i, &mode);
        const char* name = SDL_GetDisplayName(i);
        out.push_back({name ? name : "", mode.w, mode.h, mode.refresh_rate});
    }
    return out;
}

}  // namespace sorvanne::platform::window
