/*
 * Puts up an SDL error box that has no parent window, so no window is needed first.
 */
#include "platform/window/MessageBox.h"

#include <SDL2/SDL.h>

namespace sorvanne::platform::window {

void showMessageBox(const std::string& title, const std::string& message) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), message.c_str(), nullptr);
}

}  // namespace sorvanne::platform::window
