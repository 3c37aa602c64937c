#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvanne::platform {

// How a device reaches the computer, as a four-character code ('usb ', 'bltn', …); 0 when the
// system does not tell.
constexpr uint32_t fourCharCode(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

struct OutputDeviceInfo {
    uint32_t id = 0;      // position in SDL's list
    std::string name;     // as SDL names it, and as AudioOutput::open takes it
    std::string uid;      // the sound card's id; empty when no card is found for it
    uint32_t transport = 0;
    int channels = 0;
};

// Every output device of the current SDL audio driver that has output channels, in SDL's order.
// The transport comes from the sound card whose name the device's name carries: its bus (USB,
// PCI…) and what its name says (HDMI, DisplayPort, Bluetooth, a virtual card).
std::vector<OutputDeviceInfo> outputDevices();

// The transport of a card from its names and bus (the folder name of its device's subsystem);
// apart for tests.
uint32_t cardTransport(const std::string& deviceName, const std::string& driver, const std::string& bus);

}  // namespace sorvanne::platform
