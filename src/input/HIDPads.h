#pragma once

#include "input/MenuInput.h"
#include "input/PadReading.h"
#include "input/PadState.h"
#include "platform/hid/HidManager.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sorvanne {

// The pads SDL's game-controller mapping does not take: the DualShock 3 (read from its raw input
// reports), PlayStation 2 pads on USB adapters and any other HID pad or joystick.
class HIDPads {
public:
    enum class Kind { ds3, ps2, generic };
    // "DualShock 3", "adaptador de PS2", "mando HID genérico".
    static const char* rawValue(Kind kind);

    struct Pad {
        Pad(std::unique_ptr<platform::HidDevice> device, Kind kind, int vendor, int product, std::string name);

        PadIdentity identity = newPadIdentity();
        int deviceID = 0;  // the HID manager's name for it
        std::unique_ptr<platform::HidDevice> device;
        Kind kind;
        int vendor = 0;
        int product = 0;
        std::string name;
        std::map<int, float> axes;    // generic-desktop usage → −1…1
        std::map<int, bool> buttons;  // button number from 1
        int hat = 8;                  // 0…7 clockwise from up, 8 centred
        std::array<std::uint8_t, 64> report{};  // the DualShock 3's last input report
        ButtonMemory prev;
        struct Rumble {
            std::uint8_t weak = 0;
            std::uint8_t strong = 0;
        } lastRumble;

        // One element value of a PS2 adapter or generic pad.
        void handle(const platform::HidValue& value);
        // One DualShock 3 input report: copied over the start of `report`.
        void receive(const std::uint8_t* data, std::size_t size);
    };

    // Vendor × 65536 + product of the PlayStation 2 USB adapters.
    static const std::set<std::uint32_t> ps2Adapters;
    static Kind kindOf(int vendor, int product);

    // The DualShock 3 output report: motors and player light 1.
    static std::vector<std::uint8_t> ds3OutputReport(std::uint8_t weakFlag, std::uint8_t power);

    std::unique_ptr<platform::HidManager> manager;
    std::vector<std::shared_ptr<Pad>> pads;  // in the order they were added
    std::function<void()> onPadsChanged;

    void start();
    // Takes the HID manager's arrivals, removals, reports and values (the callbacks' turn).
    void pump();

    PadState poll();
    static PadState readDS3(Pad& pad);
    static PadState readGeneric(Pad& pad);

    void rumble(float strong, float weak);
    static void setDS3(Pad& pad, float strong, float weak);

    MenuButtons pollMenu();
    static MenuButtons menuButtons(Pad& pad, const std::string& prefix);

private:
    void add(platform::HidArrival arrival);
    void remove(int deviceID);
    Pad* find(int deviceID);
};

// Whether a USB device is plugged in, for pads that are neither game controllers nor HID.
namespace USBProbe {

bool present(int vendor, const std::vector<int>& products);

}  // namespace USBProbe
}  // namespace sorvanne
