/*
 * Turns the platform's list of audio outputs into the program's own records, with a readable
 * transport label, and picks out a game controller's speaker. Data runs from the platform list
 * through outputs() to controllerSpeaker(); the overloads that take a list do the work, and the
 * ones without arguments feed them the live devices.
 */
#include "audio/radio/AudioDevices.h"

#include "platform/audio/OutputDevices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sorvanne {

using platform::fourCharCode;

bool AudioOutputDevice::isController() const {
    std::string lower = name;
    // tolower() needs a non-negative value, hence the unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* word : {"dualsense", "wireless controller", "dualshock"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::string AudioOutputDevice::description() const {
    return name + " · " + transport + " · " + std::to_string(channels) + " canales · uid " + uid;
}

namespace AudioDevices {

std::string transportLabel(uint32_t code) {
    if (code == fourCharCode("bltn")) return "integrado";
    if (code == fourCharCode("usb ")) return "USB";
    if (code == fourCharCode("blue") || code == fourCharCode("blea")) return "Bluetooth";
    if (code == fourCharCode("hdmi") || code == fourCharCode("dprt")) return "pantalla";
    if (code == fourCharCode("virt") || code == fourCharCode("grup")) return "virtual";
    // Room for "0x", eight digits and the terminating null.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", code);
    return text;
}

std::vector<AudioOutputDevice> outputs(const std::vector<platform::OutputDeviceInfo>& listed) {
    std::vector<AudioOutputDevice> out;
    for (const platform::OutputDeviceInfo& d : listed)
        out.push_back({d.id, d.name, d.uid, transportLabel(d.transport), std::max(d.channels, 1)});
    return out;
}

std::vector<AudioOutputDevice> outputs() { return outputs(platform::outputDevices()); }

// Returns the first match in list order. The comparison relies on the exact "Bluetooth" label that
// transportLabel() gives, so the two must change together.
std::optional<AudioOutputDevice> controllerSpeaker(const std::vector<AudioOutputDevice>& devices) {
    for (const AudioOutputDevice& d : devices)
        if (d.isController() && d.transport != "Bluetooth") return d;
    return std::nullopt;
}

std::optional<AudioOutputDevice> controllerSpeaker() { return controllerSpeaker(outputs()); }

}  // namespace AudioDevices
}  // namespace sorvanne
