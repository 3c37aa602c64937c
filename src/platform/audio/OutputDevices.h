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
    std::string uid;      // "<card id>:<name>"; empty when no card is found for it
    uint32_t transport = 0;
    int channels = 0;     // 0 when the driver does not tell before the device is opened
};

// An output as the audio driver lists it.
struct ListedOutput {
    uint32_t index = 0;
    std::string name;
    int channels = 0;
};

// A sound card of the system: its short id, driver, name and bus (the folder name of its device's
// subsystem: "usb", "pci"…).
struct SoundCard {
    std::string id, driver, name, bus;
};

// Every output device of the current SDL audio driver, in SDL's order. The transport and uid come
// from the sound card whose name the device's name carries: its bus (USB, PCI…) and what its name
// says (HDMI, DisplayPort, Bluetooth, a virtual card).
std::vector<OutputDeviceInfo> outputDevices();

// outputDevices() from the driver's list and the system's cards; apart for tests.
std::vector<OutputDeviceInfo> describeOutputs(const std::vector<ListedOutput>& listed,
                                              const std::vector<SoundCard>& cards);

// The transport of a card from its names and bus; apart for tests.
uint32_t cardTransport(const std::string& deviceName, const std::string& driver, const std::string& bus);

}  // namespace sorvanne::platform
