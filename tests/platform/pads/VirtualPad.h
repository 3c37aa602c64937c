#pragma once

// SDL virtual joysticks that stand in for real pads, recording what the game sends them.

#include <SDL2/SDL.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvanne::test {

// SDL's dummy video driver for one scope, so the pad service sees a running application; the
// window system is left as it was found, for suites that open real windows.
class DummyVideo {
public:
    DummyVideo() {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(SDL_GetError());
    }
    ~DummyVideo() {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    DummyVideo(const DummyVideo&) = delete;
    DummyVideo& operator=(const DummyVideo&) = delete;
};

class VirtualPad {
public:
    // A game controller (every button and axis mapped) or, with `mapped` false, a plain joystick
    // with 6 axes, 12 buttons and a hat.
    VirtualPad(int vendor, int product, const char* name, bool mapped = true) : name_(name) {
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.vendor_id = Uint16(vendor);
        d.product_id = Uint16(product);
        d.name = name_.c_str();
        d.userdata = this;
        if (mapped) {
            d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            d.naxes = SDL_CONTROLLER_AXIS_MAX;
            d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
            d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        } else {
            d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
            d.naxes = 6;
            d.nbuttons = 12;
            d.nhats = 1;
        }
        d.SetLED = [](void* self, Uint8 r, Uint8 g, Uint8 b) {
            static_cast<VirtualPad*>(self)->lights.push_back({r, g, b});
            return 0;
        };
        d.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualPad*>(self)->rumbles.push_back({low, high});
            return 0;
        };
        d.SendEffect = [](void* self, const void* data, int size) {
            const auto* bytes = static_cast<const Uint8*>(data);
            static_cast<VirtualPad*>(self)->effects.emplace_back(bytes, bytes + size);
            return 0;
        };
        d.SetPlayerIndex = [](void* self, int index) { static_cast<VirtualPad*>(self)->playerIndices.push_back(index); };
        const int index = SDL_JoystickAttachVirtualEx(&d);
        if (index < 0) throw std::runtime_error(SDL_GetError());
        joystick_ = SDL_JoystickOpen(index);
    }
    ~VirtualPad() { unplug(); }

    void unplug() {
        if (!joystick_) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    void button(int index, bool down) { SDL_JoystickSetVirtualButton(joystick_, index, down ? 1 : 0); }
    void axis(int index, int value) { SDL_JoystickSetVirtualAxis(joystick_, index, Sint16(value)); }
    void hat(Uint8 value) { SDL_JoystickSetVirtualHat(joystick_, 0, value); }

    std::vector<std::array<int, 3>> lights;
    std::vector<std::array<int, 2>> rumbles;
    std::vector<std::vector<Uint8>> effects;
    std::vector<int> playerIndices;

private:
    std::string name_;
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace sorvanne::test
