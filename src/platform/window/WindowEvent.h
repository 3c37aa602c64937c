#pragma once

#include <cstdint>

namespace sorvanne::platform::window {

// One input or window event, in the game's terms.
struct WindowEvent {
    enum class Type {
        keyDown,           // a key that is not a modifier: code, repeat, control, character
        keyUp,             // code
        modifiersChanged,  // a modifier key went down or up: shift, control (flags after the change)
        leftMouseDown,
        mouseMoved,        // dx, dy: motion in pixels, y down; with the mouse captured, raw motion
        resized,           // the window's drawable size changed
        focusGained,       // the window took the keyboard focus
        focusLost,         // another window took it
        quit               // the window was closed, or the process was asked to end
    };
    Type type = Type::quit;
    std::uint16_t code = 0;  // virtual key code (KeyCodes)
    bool repeat = false;     // a key repeat of a held key
    bool shift = false;
    bool control = false;
    char character = 0;  // the key's lower-case character in the keyboard layout, modifiers ignored; 0 if none
    float dx = 0, dy = 0;
};

}  // namespace sorvanne::platform::window
