#pragma once

#include "platform/audio/OutputDevices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

// One audio output of the computer, with a short Spanish label of how it is connected.
struct AudioOutputDevice {
    uint32_t id = 0;
    std::string name;
    std::string uid;
    std::string transport;
    int channels = 1;

    // A game pad's own audio device, by its name in any letter case.
    bool isController() const;
    std::string description() const;
};

// The computer's outputs, asked afresh on every call; any thread.
namespace AudioDevices {

// "integrado", "USB", "Bluetooth", "pantalla", "virtual", else the code as "0x%08X".
std::string transportLabel(uint32_t code);
std::vector<AudioOutputDevice> outputs();
// The same over the platform's answer: every listed device, with at least one channel.
std::vector<AudioOutputDevice> outputs(const std::vector<platform::OutputDeviceInfo>& listed);
// The first controller of `devices` that is not connected over Bluetooth.
std::optional<AudioOutputDevice> controllerSpeaker(const std::vector<AudioOutputDevice>& devices);
// The same over outputs(): a pad plugged in by cable, whose speaker the radio prefers.
std::optional<AudioOutputDevice> controllerSpeaker();

}  // namespace AudioDevices
}  // namespace sorvanne
