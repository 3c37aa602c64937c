/*
 * Checks how sound outputs are described and how the game controller's speaker is found among
 * them. A card's name, driver and bus become a four-character transport code, the code becomes a
 * label for the user, and the speaker search then works on the finished device list. Most cases
 * use made-up cards and lists, so they need no hardware; one call asks the real system and accepts
 * an empty answer.
 */
#include "audio/radio/AudioDevices.h"
#include "platform/audio/OutputDevices.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using platform::fourCharCode;

TEST(AudioDevices, TransportLabels) {
    // The codes are four characters packed into 32 bits, so "usb " needs its trailing space. A
    // code without a label is shown as 0x and eight upper-case hex digits, zero-padded, which
    // keeps an unknown transport readable.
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
    // The name can outweigh driver and bus: both HDA-Intel rows sit on pci, but the one with HDMI
    // in its name becomes a display output. A bluez name is enough with no driver or bus, and a
    // card that matches nothing gives 0.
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

TEST(AudioDevices, EveryListedOutputCountsEvenBeforeItsChannelsAreKnown) {
    // As ALSA lists them before any is opened: no channel count yet.
    const std::vector<platform::SoundCard> cards = {{"PCH", "HDA-Intel", "HDA Intel PCH", "pci"},
                                                    {"Controller", "USB-Audio", "Wireless Controller", "usb"}};
    // The last field is the channel count, 0 while unknown. Outputs are tied to a card by the name
    // before the comma: "HDA Intel PCH, HDMI 0" belongs to card PCH and gets the uid "PCH:HDA
    // Intel PCH, HDMI 0". "Elsewhere" has no card, hence an empty uid and code 0.
    const std::vector<platform::ListedOutput> listed = {{0, "HDA Intel PCH, ALC3246 Analog", 0},
                                                        {1, "HDA Intel PCH, HDMI 0", 0},
                                                        {2, "HDA Intel PCH, HDMI 1", 0},
                                                        {3, "Wireless Controller, USB Audio", 0},
                                                        {4, "Elsewhere", 6}};
    const std::vector<AudioOutputDevice> devices = AudioDevices::outputs(platform::describeOutputs(listed, cards));
    struct Expected {
        uint32_t id;
        const char* uid;
        const char* transport;
        int channels;
    };
    // An unknown count becomes 1, so the output is still usable; the known 6 stays as it is.
    const Expected expected[] = {{0, "PCH:HDA Intel PCH, ALC3246 Analog", "integrado", 1},
                                 {1, "PCH:HDA Intel PCH, HDMI 0", "pantalla", 1},
                                 {2, "PCH:HDA Intel PCH, HDMI 1", "pantalla", 1},
                                 {3, "Controller:Wireless Controller, USB Audio", "USB", 1},
                                 {4, "", "0x00000000", 6}};
    // Must stop the test on a mismatch, since the loop indexes expected by the position in
    // devices.
    ASSERT_EQ(devices.size(), std::size(expected));
    for (size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(devices[i].name);
        EXPECT_EQ(devices[i].id, expected[i].id);
        EXPECT_EQ(devices[i].uid, expected[i].uid);
        EXPECT_EQ(devices[i].transport, expected[i].transport);
        EXPECT_EQ(devices[i].channels, expected[i].channels);
    }
    const auto speaker = AudioDevices::controllerSpeaker(devices);
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->id, 3u);
}

TEST(AudioDevices, AControllerSpeakerIsAPadNotOnBluetooth) {
    // Id 2 is a pad but on Bluetooth, so the answer is id 3, whose upper-case name shows that
    // letter case does not matter. With only the first two devices there is no speaker at all.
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
