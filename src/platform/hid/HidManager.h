#pragma once

// Pads outside SDL's game-controller mapping: raw HID devices through SDL's hidapi functions and
// every other pad through SDL's joystick functions, told as HID element values. SDL stays
// inside this module.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne::platform {

// One value of a HID element: generic-desktop page 1 (axes, hat switch 0x39) or button page 9.
struct HidValue {
    int usagePage = 0;
    int usage = 0;
    int logicalMin = 0;
    int logicalMax = 0;
    int value = 0;
};

// The output side of a raw HID device. Every report begins with its report number.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    virtual bool sendFeatureReport(const std::vector<std::uint8_t>& report) = 0;
    virtual bool writeOutputReport(const std::vector<std::uint8_t>& report) = 0;
};

// A pad that appeared. Raw devices come with their HidDevice; the others have none.
struct HidArrival {
    int id = 0;  // names the pad in later removals, reports and values
    int vendor = 0;
    int product = 0;
    std::optional<std::string> productName;
    std::unique_ptr<HidDevice> device;
};

class HidManager {
public:
    // rawDevices: the vendor:product pairs read as whole input reports. `code` is 0, or the
    // error code when hidapi did not open (then only joystick pads are seen).
    static std::unique_ptr<HidManager> open(std::vector<std::pair<int, int>> rawDevices, int& code);

    ~HidManager();
    HidManager(const HidManager&) = delete;
    HidManager& operator=(const HidManager&) = delete;

    struct Changes {
        std::vector<HidArrival> added;
        std::vector<int> removed;
    };
    // Pads plugged and unplugged since the previous scan; call after updateGamePads().
    Changes scan();

    // Delivers the raw devices' input reports and the joystick pads' changed values (all of a
    // pad's values after it appeared).
    void read(const std::function<void(int id, const std::uint8_t* data, std::size_t size)>& onReport,
              const std::function<void(int id, const HidValue& value)>& onValue);

private:
    struct State;
    explicit HidManager(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace sorvanne::platform
