#pragma once

// The raw HID side of the pad speaker: Bluetooth pads found through SDL's hid enumeration and
// output reports written to them. SDL stays inside this module.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sorvanne::platform {

struct HidPadInfo {
    std::string path;  // the hidraw node
    int product = 0;
    std::string name;  // empty when the device gives none
};

// A pad opened for output reports. A pad that could not be opened still answers every write
// with the reason, so the caller's failure count sees it.
class HidOutput {
public:
    // The error code of a write refused for lack of permission on the node.
    static constexpr int notPermitted = 13;

    static std::unique_ptr<HidOutput> open(const std::string& path);
    ~HidOutput();
    HidOutput(const HidOutput&) = delete;
    HidOutput& operator=(const HidOutput&) = delete;

    // 0 when the whole report (ID byte first) went out; else an error code.
    int write(const std::vector<uint8_t>& report);

private:
    HidOutput() = default;
    void* device_ = nullptr;
    int openError_ = 0;
};

// Starts SDL's hid layer; false when it does not start.
bool hidStart();
// Grows whenever a HID device comes or goes.
uint32_t hidChangeCount();
// The connected HID devices of `vendor` with one of `products` that sit on Bluetooth, in SDL's
// order.
std::vector<HidPadInfo> bluetoothHidPads(int vendor, const std::vector<int>& products);

// Whether a hidraw node's device sits on Bluetooth (bus 0005), from its sysfs uevent.
bool hidrawOnBluetooth(const std::string& node, const std::filesystem::path& sysClass = "/sys/class/hidraw");
// The same from the uevent text ("HID_ID=0005:…").
bool ueventOnBluetooth(const std::string& uevent);

}  // namespace sorvanne::platform
