/*
 * Wraps the keyboard and each pad as a device that one player can own and read alone. all() starts
 * and pumps the pad service, then returns the keyboard and one cached device per listed pad. Each
 * device holds its source in a variant, and its methods branch on which alternative is present,
 * with the keyboard as the last case. readDrive() turns that source's state into a game input
 * frame.
 */
#include "input/PlayerDevices.h"

#include <algorithm>
#include <set>

namespace sorvanne {
namespace {

PlayerDeviceKind kindOf(const PlayerDevice::Source& source) {
    if (auto gc = std::get_if<std::shared_ptr<Controllers::Pad>>(&source)) {
        switch ((*gc)->controller->profile()) {
            case platform::GamePadProfile::dualSense: return PlayerDeviceKind::dualSense;
            case platform::GamePadProfile::dualShock4: return PlayerDeviceKind::dualShock4;
            case platform::GamePadProfile::xbox: return PlayerDeviceKind::xbox;
            case platform::GamePadProfile::other: return PlayerDeviceKind::mfi;
        }
    }
    // The keyboard, the only source left after both pad types, falls through to the last return.
    if (auto hid = std::get_if<std::shared_ptr<HIDPads::Pad>>(&source)) {
        switch ((*hid)->kind) {
            case HIDPads::Kind::ds3: return PlayerDeviceKind::dualShock3;
            case HIDPads::Kind::ps2: return PlayerDeviceKind::ps2Adapter;
            case HIDPads::Kind::generic: return PlayerDeviceKind::genericHID;
        }
    }
    return PlayerDeviceKind::keyboard;
}

std::string nameOf(const PlayerDevice::Source& source, PlayerDeviceKind kind) {
    if (auto gc = std::get_if<std::shared_ptr<Controllers::Pad>>(&source))
        return (*gc)->controller->vendorName().value_or(rawValue(kind));
    if (auto hid = std::get_if<std::shared_ptr<HIDPads::Pad>>(&source)) return (*hid)->name;
    return rawValue(PlayerDeviceKind::keyboard);
}

// Signed steering becomes two one-sided values: −0.4 gives steerLeft 0.4 and steerRight 0. The
// photo flag has no place in the frame and is not carried over.
GameInput::Frame frameOf(const PadState& s, bool glance) {
    GameInput::Frame f;
    f.driver.gas = s.gas;
    f.driver.brake = s.brake;
    f.driver.steerLeft = std::max(-s.steer, 0.0f);
    f.driver.steerRight = std::max(s.steer, 0.0f);
    f.driver.handBrake = s.handBrake;
    f.driver.nos = s.nos;
    f.driver.shiftUp = s.shiftUp;
    f.driver.shiftDown = s.shiftDown;
    f.driver.lookBack = s.lookBack || glance;
    f.reset = s.reset;
    f.nextCamera = s.nextCamera;
    f.prevCamera = s.prevCamera;
    f.toggleFreeCamera = s.toggleFreeCamera;
    return f;
}

template <typename PadPtr>
bool listed(const std::vector<PadPtr>& pads, const PadPtr& pad) {
    return std::find(pads.begin(), pads.end(), pad) != pads.end();
}

}  // namespace

const char* rawValue(PlayerDeviceKind kind) {
    switch (kind) {
        case PlayerDeviceKind::keyboard: return "Teclado";
        case PlayerDeviceKind::xbox: return "Xbox";
        case PlayerDeviceKind::dualSense: return "DualSense";
        case PlayerDeviceKind::dualShock4: return "DualShock 4";
        case PlayerDeviceKind::mfi: return "Mando";
        case PlayerDeviceKind::dualShock3: return "DualShock 3";
        case PlayerDeviceKind::ps2Adapter: return "Adaptador PS2";
        case PlayerDeviceKind::genericHID: return "Mando HID";
    }
    return "Teclado";
}

// The parameter has been moved from once the member is built, so kind and name read this->source.
// They also rely on the declaration order in the class: source, then kind, then name.
PlayerDevice::PlayerDevice(Source source)
    : source(std::move(source)), kind(kindOf(this->source)), name(nameOf(this->source, kind)) {}

// The shared pointer keeps the pad object alive after it is unplugged, so holding one proves
// nothing. The device counts as connected only while the service still lists that same object.
bool PlayerDevice::connected() const {
    if (auto gc = std::get_if<std::shared_ptr<Controllers::Pad>>(&source))
        return listed(Controllers::shared().pads, *gc);
    if (auto hid = std::get_if<std::shared_ptr<HIDPads::Pad>>(&source))
        return listed(Controllers::shared().hid.pads, *hid);
    return true;
}

// Only the kinds whose names differ in English are listed; brand names come from rawValue().
std::string PlayerDevice::label(bool spanish) const {
    if (spanish) return rawValue(kind);
    switch (kind) {
        case PlayerDeviceKind::keyboard: return "Keyboard";
        case PlayerDeviceKind::mfi: return "Gamepad";
        case PlayerDeviceKind::ps2Adapter: return "PS2 adapter";
        case PlayerDeviceKind::genericHID: return "HID pad";
        default: return rawValue(kind);
    }
}

GameInput::Frame PlayerDevice::readDrive(const KeySet& keys) {
    if (auto gc = std::get_if<std::shared_ptr<Controllers::Pad>>(&source)) {
        Controllers& controllers = Controllers::shared();
        // The clock is set before the read because the glance test below compares against it.
        controllers.clock = Controllers::uptime();
        const auto s = controllers.read(**gc);
        // A pad that gives no state yields a neutral frame.
        if (!s) return {};
        // Only this pad's own glance counts, not the service-wide one.
        return frameOf(*s, controllers.clock < (*gc)->glanceUntil);
    }
    if (auto hid = std::get_if<std::shared_ptr<HIDPads::Pad>>(&source)) {
        HIDPads::Pad& pad = **hid;
        return frameOf(pad.kind == HIDPads::Kind::ds3 ? HIDPads::readDS3(pad) : HIDPads::readGeneric(pad), false);
    }
    const GameInput::Frame f = keyboardFrame(keys, prevKeys);
    // Updated after the frame is built, which needs the keys of the previous call. Keeping them
    // per device means another reader of the keyboard does not use up its presses.
    prevKeys = keys;
    return f;
}

void PlayerDevice::setPlayer(std::optional<int> index, const std::optional<glm::vec3>& color) {
    auto gc = std::get_if<std::shared_ptr<Controllers::Pad>>(&source);
    if (!gc) return;
    Controllers::Pad& pad = **gc;
    // An index beyond the four lights is held at the nearest one, so 5 shows as 3; no index
    // becomes −1, which clears the light.
    pad.controller->setPlayerIndex(index ? std::clamp(*index, 0, 3) : -1);
    Controllers& controllers = Controllers::shared();
    if (color)
        controllers.lightOverride[pad.identity] = *color;
    else
        controllers.lightOverride.erase(pad.identity);
    // Comes after the override is set or erased, so the pad shows the new choice at once.
    controllers.applyLight(pad);
}

PlayerDeviceList& PlayerDeviceList::shared() {
    static PlayerDeviceList instance;
    return instance;
}

PlayerDeviceList::PlayerDeviceList() : keyboard(std::make_shared<PlayerDevice>(PlayerDevice::Keyboard{})) {}

std::vector<std::shared_ptr<PlayerDevice>> PlayerDeviceList::all() {
    Controllers& controllers = Controllers::shared();
    controllers.start();
    // The service is started and pumped before its lists are read, so the result reflects the pads
    // present now.
    controllers.pump();
    std::vector<std::shared_ptr<PlayerDevice>> devices{keyboard};
    std::set<PadIdentity> seen;
    auto take = [&](PadIdentity identity, auto pad) {
        seen.insert(identity);
        // Indexing adds an empty entry for a new identity, filled on the next line. A known pad
        // gets its existing device back, so its owner and the list share one object.
        auto& device = cache[identity];
        if (!device) device = std::make_shared<PlayerDevice>(PlayerDevice::Source(pad));
        devices.push_back(device);
    };
    for (const auto& pad : controllers.pads) take(pad->identity, pad);
    for (const auto& pad : controllers.hid.pads) take(pad->identity, pad);
    // Drops the pads not met in this pass. A player still holding such a device keeps the object,
    // and connected() then returns false for it.
    std::erase_if(cache, [&](const auto& entry) { return !seen.count(entry.first); });
    return devices;
}

}  // namespace sorvanne
