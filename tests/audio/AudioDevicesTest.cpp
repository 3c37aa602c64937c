#include "audio/radio/AudioDevices.h"
#include "platform/audio/OutputDevices.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using platform::fourCharCode;

TEST(AudioDevices, TransportLabels) {
    const std::pair<uint32_t, const char*> cases[] = {
        {fourCharCode("bltn"), "integrado"}, {fourCharCode("usb "), "USB"},      {fourCharCode("blue"), "Bluetooth"},
        {fourCharCode("blea"), "Bluetooth"}, {fourCharCode("hdmi"), "pantalla"}, {fourCharCode("dprt"), "pantalla"},
        {fourCharCode("virt"), "virtual"},   {fourCharCode("grup"), "virtual"},  {0, "0x00000000"},
        {0x1234ABCD, "0x1234ABCD"},
    };
    for (const auto& [code, label] : cases) EXPECT_EQ(AudioDevices::transportLabel(code), label) << code;
}

TEST(AudioDevices, LinuxCardsMapToTransports) {
    struct Case {
        const char* name;
        const char* driver;
        const char* bus;
        uint32_t code;
    };
    const Case cases[] = {
        {"DualSense Wireless Controller Analog Stereo", "USB-Audio", "usb", fourCharCode("usb ")},
        {"HDA Intel PCH Analog Stereo", "HDA-Intel", "pci", fourCharCode("bltn")},
        {"HDA Intel PCH HDMI 0", "HDA-Intel", "pci", fourCharCode("hdmi")},
        {"Dummy Output", "Dummy", "platform", fourCharCode("virt")},
        {"bluez_sink.AA_BB", "", "", fourCharCode("blue")},
        {"Something", "", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::cardTransport(c.name, c.driver, c.bus), c.code) << c.name;
}

TEST(AudioDevices, AControllerSpeakerIsAPadNotOnBluetooth) {
    const std::vector<AudioOutputDevice> devices = {
        {1, "Built-in Audio", "PCH", "integrado", 2},
        {2, "DualSense Wireless Controller", "", "Bluetooth", 2},
        {3, "WIRELESS CONTROLLER Analog Stereo", "Controller", "USB", 4},
        {4, "DualShock 4", "", "USB", 2},
    };
    EXPECT_FALSE(devices[0].isController());
    const auto speaker = AudioDevices::controllerSpeaker(devices);
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->id, 3u);
    EXPECT_EQ(speaker->description(), "WIRELESS CONTROLLER Analog Stereo · USB · 4 canales · uid Controller");
    EXPECT_FALSE(AudioDevices::controllerSpeaker({devices[0], devices[1]}));
    // The dummy driver has no device to list; asking must not fail.
    for (const AudioOutputDevice& d : AudioDevices::outputs()) EXPECT_GE(d.channels, 1);
}

}  // namespace
}  // namespace sorvanne
