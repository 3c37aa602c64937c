#pragma once

#include "input/Controllers.h"
#include "input/GameInput.h"
#include "input/HIDPads.h"
#include "input/KeySet.h"
#include "input/MenuInput.h"

#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sorvanne {

enum class PlayerDeviceKind { keyboard, xbox, dualSense, dualShock4, mfi, dualShock3, ps2Adapter, genericHID };

// The Spanish display name: "Teclado", "Xbox", "DualSense", …
const char* rawValue(PlayerDeviceKind kind);

// The one input device a local player owns: the keyboard or one pad, read alone.
class PlayerDevice {
public:
    struct Keyboard {};
    using Source = std::variant<Keyboard, std::shared_ptr<Controllers::Pad>, std::shared_ptr<HIDPads::Pad>>;

    explicit PlayerDevice(Source source);

    Source source;
    PlayerDeviceKind kind;
    std::string name;
    KeySet prevKeys;            // the keyboard device's own previous keys
    MenuKeyboard menuKeyboard;  // this device's own menu reader

    bool connected() const;
    std::string label(bool spanish) const;
    GameInput::Frame readDrive(const KeySet& keys);
    // Player light 0…3 (none clears it) and a light colour that replaces the light bar (none
    // gives the light bar back); game-controller pads only.
    void setPlayer(std::optional<int> index, const std::optional<glm::vec3>& color);
};

// The devices that exist right now, one object per pad while it stays connected.
class PlayerDeviceList {
public:
    static PlayerDeviceList& shared();

    PlayerDeviceList();

    std::shared_ptr<PlayerDevice> keyboard;
    std::map<PadIdentity, std::shared_ptr<PlayerDevice>> cache;

    // The keyboard, then the game-controller pads, then the HID pads.
    std::vector<std::shared_ptr<PlayerDevice>> all();
};

}  // namespace sorvanne
