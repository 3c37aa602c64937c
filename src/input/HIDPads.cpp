/*
 * Turns HID pads of two sorts, raw DualShock 3 reports and decoded element values, into the same
 * driving and menu state. pump drops removed pads, adds new ones, then stores incoming data in the
 * pad with the matching id. poll and pollMenu work from that stored data alone, so they see
 * nothing new until pump has run. Button presses are judged through each pad's own prev, which
 * driving and menu share under different key names. Rumble goes the other way, straight to the
 * device through setDS3.
 */
#include "input/HIDPads.h"

#include "core/Warn.h"
#include "platform/hid/UsbDevices.h"

#include <algorithm>
#include <cstdio>

namespace sorvanne {
namespace {

constexpr int kSonyVendor = 0x054C;
constexpr int kDualShock3 = 0x0268;

// A button that has not reported yet counts as released.
bool held(const HIDPads::Pad& pad, int button) {
    auto it = pad.buttons.find(button);
    return it != pad.buttons.end() && it->second;
}

// An axis the pad has never reported reads as centred.
float axis(const HIDPads::Pad& pad, int usage) {
    auto it = pad.axes.find(usage);
    return it != pad.axes.end() ? it->second : 0.0f;
}

bool reportBit(const HIDPads::Pad& pad, int byte, int bit) { return ((pad.report[size_t(byte)] >> bit) & 1) != 0; }

// The DualShock 3 buttons, from bytes 2 and 3 of its input report.
struct DS3Buttons {
    bool select, l3, start, up, right, down, left, l1, r1, triangle, circle, cross, square;
};

// The values fill the fields by position, so both lists must keep the same order. A byte 2 of 0x18
// has bits 3 and 4 set and gives start and up.
DS3Buttons ds3Buttons(const HIDPads::Pad& pad) {
    return {reportBit(pad, 2, 0), reportBit(pad, 2, 1), reportBit(pad, 2, 3), reportBit(pad, 2, 4),
            reportBit(pad, 2, 5), reportBit(pad, 2, 6), reportBit(pad, 2, 7), reportBit(pad, 3, 2),
            reportBit(pad, 3, 3), reportBit(pad, 3, 4), reportBit(pad, 3, 5), reportBit(pad, 3, 6),
            reportBit(pad, 3, 7)};
}

// The mask keeps the text to four digits, which fits the buffer: 0x54C becomes "054C".
std::string hex4(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(value) & 0xFFFFu);
    return text;
}

}  // namespace

const char* HIDPads::rawValue(Kind kind) {
    switch (kind) {
        case Kind::ds3: return "DualShock 3";
        case Kind::ps2: return "adaptador de PS2";
        case Kind::generic: return "mando HID genérico";
    }
    return "mando HID genérico";
}

HIDPads::Pad::Pad(std::unique_ptr<platform::HidDevice> device, Kind kind, int vendor, int product, std::string name)
    : device(std::move(device)), kind(kind), vendor(vendor), product(product), name(std::move(name)) {}

void HIDPads::Pad::handle(const platform::HidValue& v) {
    if (v.usagePage == 1 && v.usage == 0x39) {
        // Subtracting the minimum makes up 0 whatever the pad's range: on a 1 to 8 hat, value 3
        // becomes 2, right. A value outside the range means centred.
        if (v.logicalMin <= v.value && v.value <= v.logicalMax) {
            hat = v.value - v.logicalMin;
            if (v.logicalMax - v.logicalMin == 3) hat *= 2;  // a four-way hat onto the eight directions
        } else {
            hat = 8;
        }
    } else if (v.usagePage == 1) {
        // An empty range would divide by zero below, so the axis keeps its last value.
        if (v.logicalMin >= v.logicalMax) return;
        const double span = double(v.logicalMax) - double(v.logicalMin);
        // Maps the logical range linearly onto -1 to 1: with 0 to 255, value 0 gives -1 and 255
        // gives 1. Working in double keeps a very wide range from overflowing the subtraction.
        axes[v.usage] = float((double(v.value) - double(v.logicalMin)) / span * 2.0 - 1.0);
    } else if (v.usagePage == 9) {
        buttons[v.usage] = v.value != 0;
    }
}

void HIDPads::Pad::receive(const std::uint8_t* data, std::size_t size) {
    // Bytes past the end of the array are dropped. A short report leaves the earlier bytes behind
    // its end in place.
    std::copy_n(data, std::min(size, report.size()), report.begin());
}

const std::set<std::uint32_t> HIDPads::ps2Adapters = {
    0x0810'0001, 0x0810'0003, 0x0E8F'0003, 0x0E8F'3013, 0x0925'8866, 0x0925'1700, 0x2563'0575,
};

HIDPads::Kind HIDPads::kindOf(int vendor, int product) {
    if (vendor == kSonyVendor && product == kDualShock3) return Kind::ds3;
    // The casts keep the product unsigned, since a vendor of 0x8000 or more would overflow an int.
    // Vendor 0x0810 with product 1 gives 0x08100001.
    if (ps2Adapters.count(std::uint32_t(vendor) * 65536u + std::uint32_t(product))) return Kind::ps2;
    return Kind::generic;
}

std::vector<std::uint8_t> HIDPads::ds3OutputReport(std::uint8_t weakFlag, std::uint8_t power) {
    std::vector<std::uint8_t> r(36, 0);
    r[0] = 0x01;  // report number
    r[2] = 0xFF;  // weak motor duration
    r[3] = weakFlag;
    r[4] = 0xFF;  // strong motor duration
    r[5] = power;
    r[10] = 0x02;  // player light 1
    // Four blocks of five bytes start at 11, 16, 21 and 26; the last ends at byte 30, inside the
    // 36.
    for (size_t block = 11; block <= 26; block += 5) {
        const std::uint8_t timing[5] = {0xFF, 0x27, 0x10, 0x00, 0x32};
        std::copy(timing, timing + 5, r.begin() + long(block));
    }
    return r;
}

void HIDPads::start() {
    int code = 0;
    manager = platform::HidManager::open({{kSonyVendor, kDualShock3}}, code);
    if (code != 0)
        report("SDL_hid: no se pudo abrir (" + std::to_string(code) +
               "). Revisa los permisos de /dev/hidraw* (reglas de udev) si no responde ningún mando HID.");
}

void HIDPads::pump() {
    if (!manager) return;
    auto changes = manager->scan();
    // Arrivals are added before the read below, so data for a new pad already finds it. Data for
    // an id that is not in the list is dropped.
    for (int id : changes.removed) remove(id);
    for (auto& arrival : changes.added) add(std::move(arrival));
    manager->read(
        [&](int id, const std::uint8_t* data, std::size_t size) {
            if (Pad* pad = find(id)) pad->receive(data, size);
        },
        [&](int id, const platform::HidValue& value) {
            if (Pad* pad = find(id)) pad->handle(value);
        });
}

void HIDPads::add(platform::HidArrival a) {
    const std::string name = a.productName ? *a.productName : hex4(a.vendor) + ":" + hex4(a.product);
    auto pad = std::make_shared<Pad>(std::move(a.device), kindOf(a.vendor, a.product), a.vendor, a.product, name);
    pad->deviceID = a.id;
    pads.push_back(pad);
    if (pad->kind == Kind::ds3) {
        // Without this feature report the pad sends no input reports.
        if (pad->device) pad->device->sendFeatureReport({0xF4, 0x42, 0x0C, 0x00, 0x00});
        // Goes out although the motors already count as off, because setDS3 never skips a strong
        // power of 0; this first report also sets the player light.
        setDS3(*pad, 0.0f, 0.0f);
    }
    report("Mando conectado: " + name + " (" + hex4(a.vendor) + ":" + hex4(a.product) + ", " +
           std::string(rawValue(pad->kind)) + ") · SDL HID");
    if (onPadsChanged) onPadsChanged();
}

void HIDPads::remove(int deviceID) {
    auto it = std::find_if(pads.begin(), pads.end(), [&](const auto& p) { return p->deviceID == deviceID; });
    if (it == pads.end()) return;
    // Has to precede the erase, which invalidates the iterator that the name is read through.
    report("Mando desconectado: " + (*it)->name);
    pads.erase(it);
    if (onPadsChanged) onPadsChanged();
}

// The pointer is borrowed from the list and must not be kept past the pad's removal.
HIDPads::Pad* HIDPads::find(int deviceID) {
    for (auto& p : pads)
        if (p->deviceID == deviceID) return p.get();
    return nullptr;
}

PadState HIDPads::poll() {
    PadState merged;
    for (auto& pad : pads) merged.merge(pad->kind == Kind::ds3 ? readDS3(*pad) : readGeneric(*pad));
    return merged;
}

PadState HIDPads::readDS3(Pad& pad) {
    // Until the first report arrives the array is all zeros, which would otherwise read as a stick
    // pushed fully left and up.
    if (pad.report[0] != 1) return {};
    const auto& r = pad.report;
    const DS3Buttons b = ds3Buttons(pad);
    PadState s;
    // Byte 128 is the centre: 255 gives 1 before the dead zone and 1 gives -1.
    s.steer = deadZone((float(r[6]) - 128.0f) / 127.0f, 0.1f, 0.9f);
    const float stick = deadZone((float(r[9]) - 128.0f) / -127.0f, 0.2f, 0.8f);  // up positive
    // Trigger and stick both work the pedal and the stronger one counts, so a half-pulled trigger
    // yields to a stick pushed fully up.
    s.gas = std::max(float(r[19]) / 255.0f, std::max(stick, 0.0f));
    s.brake = std::max(float(r[18]) / 255.0f, std::max(-stick, 0.0f));
    s.handBrake = b.cross || b.r1 ? 1.0f : 0.0f;
    s.nos = b.circle;
    s.lookBack = b.l1 || b.l3;
    s.shiftUp = b.up;
    s.shiftDown = b.down;
    // The second button of a pair is sampled only in frames in which the first did not fire.
    s.nextCamera = newlyPressed(pad.prev, "tri", b.triangle) || newlyPressed(pad.prev, "dr", b.right);
    s.prevCamera = newlyPressed(pad.prev, "dl", b.left);
    s.reset = newlyPressed(pad.prev, "sq", b.square) || newlyPressed(pad.prev, "sel", b.select);
    s.toggleFreeCamera = newlyPressed(pad.prev, "start", b.start);
    return s;
}

PadState HIDPads::readGeneric(Pad& pad) {
    // The two kinds number their buttons differently, so each choice below gives the PS2 adapter's
    // number first.
    const bool ps2 = pad.kind == Kind::ps2;
    PadState s;
    s.steer = deadZone(axis(pad, 0x30), 0.1f, 0.9f);
    // Rz, else Ry; HID values grow downwards, so pushing up is gas.
    const float raw = pad.axes.count(0x35) ? axis(pad, 0x35) : axis(pad, 0x34);
    const float stick = -deadZone(raw, 0.2f, 0.8f);
    s.gas = std::max(std::max(stick, 0.0f), held(pad, ps2 ? 6 : 8) ? 1.0f : 0.0f);
    s.brake = std::max(std::max(-stick, 0.0f), held(pad, ps2 ? 5 : 7) ? 1.0f : 0.0f);
    s.handBrake = (ps2 ? held(pad, 3) || held(pad, 8) : held(pad, 1) || held(pad, 6)) ? 1.0f : 0.0f;
    s.nos = held(pad, 2);
    s.lookBack = ps2 ? held(pad, 7) || held(pad, 11) : held(pad, 5) || held(pad, 11);
    // Only the exact direction counts: a hat of 1, between up and right, neither shifts nor
    // changes the camera.
    s.shiftUp = pad.hat == 0;
    s.shiftDown = pad.hat == 4;
    s.nextCamera = newlyPressed(pad.prev, "tri", held(pad, ps2 ? 1 : 4)) || newlyPressed(pad.prev, "dr", pad.hat == 2);
    s.prevCamera = newlyPressed(pad.prev, "dl", pad.hat == 6);
    s.reset = newlyPressed(pad.prev, "sq", held(pad, ps2 ? 4 : 3)) || newlyPressed(pad.prev, "sel", held(pad, 9));
    s.toggleFreeCamera = newlyPressed(pad.prev, "start", held(pad, 10));
    return s;
}

void HIDPads::rumble(float strong, float weak) {
    for (auto& pad : pads)
        if (pad->kind == Kind::ds3) setDS3(*pad, strong, weak);
}

void HIDPads::setDS3(Pad& pad, float strong, float weak) {
    const float scaled = strong * 255.0f;
    // Truncates after scaling: 0.5 gives 127, and a strength below 1/255 gives 0. The cap comes
    // before the cast because a float beyond the byte's range has no defined conversion.
    const std::uint8_t power = scaled > 0.0f ? std::uint8_t(std::min(scaled, 255.0f)) : 0;  // NaN gives 0
    const std::uint8_t weakFlag = weak > 0.3f ? 1 : 0;
    // A running motor is not told the same thing twice; "off" is always sent.
    if (weakFlag == pad.lastRumble.weak && power != 0 && power == pad.lastRumble.strong) return;
    pad.lastRumble = {weakFlag, power};
    if (pad.device) pad.device->writeOutputReport(ds3OutputReport(weakFlag, power));
}

MenuButtons HIDPads::pollMenu() {
    MenuButtons merged;
    // A pad that is not admitted is skipped entirely, so its menu buttons are not sampled in that
    // call.
    for (auto& pad : pads)
        if (MenuOwners::admits(pad->identity)) merged.merge(menuButtons(*pad, "menu."));
    return merged;
}

MenuButtons HIDPads::menuButtons(Pad& pad, const std::string& prefix) {
    // Both branches fill the same order: up, down, left, right, then three buttons.
    // MenuButtons::pressed gets them by position alone.
    std::array<bool, 7> down{};
    if (pad.kind == Kind::ds3) {
        if (pad.report[0] != 1) return {};
        const DS3Buttons b = ds3Buttons(pad);
        down = {b.up, b.down, b.left, b.right, b.cross, b.triangle || b.circle, b.start};
    } else {
        const bool ps2 = pad.kind == Kind::ps2;
        const float x = axis(pad, 0x30);
        const float y = axis(pad, 0x31);  // grows downwards
        // Stick and hat are alternatives for each direction. The stick has to pass 0.6 of its
        // travel, so a y of -0.7 is up while -0.5 is nothing.
        down = {y < -0.6f || pad.hat == 0,
                y > 0.6f || pad.hat == 4,
                x < -0.6f || pad.hat == 6,
                x > 0.6f || pad.hat == 2,
                held(pad, ps2 ? 3 : 1),
                held(pad, ps2 ? 1 : 4) || held(pad, 2),
                held(pad, 10)};
    }
    return MenuButtons::pressed(down, pad.prev, prefix);
}

namespace USBProbe {

bool present(int vendor, const std::vector<int>& products) { return platform::usbDevicePresent(vendor, products); }

}  // namespace USBProbe
}  // namespace sorvanne
