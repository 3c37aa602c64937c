/*
 * Checks the pad helpers that need no real device: the bytes of a trigger effect packet, the motor
 * levels of a rumble, the usages read from an evdev capability mask, and the USB lookup, which
 * searches a folder laid out by the test.
 */
#include "platform/hid/EvdevAxes.h"
#include "platform/hid/UsbDevices.h"
#include "platform/pads/RumblePlayer.h"
#include "platform/pads/TriggerEffect.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace sorvanne::platform {
namespace {

TEST(TriggerEffectTest, DualSensePacketSetsBothTriggers) {
    const auto packet = dualSenseEffectPacket(TriggerEffect::vibration(0.1f, 0.6f, 0.35f),
                                              TriggerEffect::feedback(0.15f, 0.55f));
    ASSERT_EQ(packet.size(), 47u);
    EXPECT_EQ(packet[0], 0x0C);  // both trigger effects enabled
    // The block at byte 10 holds the second argument, the feedback: mode 0x01, then 0.15 × 255 =
    // 38.25 cut to 38 and 0.55 × 255 = 140.25 cut to 140.
    EXPECT_EQ(std::vector<int>(packet.begin() + 10, packet.begin() + 14), (std::vector<int>{0x01, 38, 140, 0}));
    // The vibration at byte 21 stores its arguments in reverse: 0.35 gives 89, 0.6 gives 153, and
    // 0.1 gives 25.5, cut to 25.
    EXPECT_EQ(std::vector<int>(packet.begin() + 21, packet.begin() + 25), (std::vector<int>{0x06, 89, 153, 25}));
    EXPECT_EQ(packet[44], 0);  // the light is left alone
}

TEST(RumblePlayerTest, SharpnessDrivesTheHighFrequencyMotor) {
    const auto [low, high] = RumblePlayer::levels({1.0f, 0.3f}, 0.5f);
    EXPECT_FLOAT_EQ(low, 0.5f);
    EXPECT_FLOAT_EQ(high, 0.15f);
    // 1.0 × 3.0 would be 3, so the level is capped at 1.
    EXPECT_EQ(RumblePlayer::levels({1.0f, 0.3f}, 3.0f).first, 1.0f);
}

TEST(EvdevAxesTest, AxesFollowTheirEventCodesWithoutHats) {
    struct Case {
        const char* capabilities;
        int axes;
        std::vector<int> usages;
    } cases[] = {
        {"30027", 4, {0x30, 0x31, 0x32, 0x35}},        // X Y Z Rz and a hat: a PS2 adapter
        {"1b", 4, {0x30, 0x31, 0x33, 0x34}},           // X Y Rx Ry
        {"0 3", 2, {0x30, 0x31}},                       // a second word above the first
        {"600", 2, {0, 0}},                             // codes 9 and 10 have no generic-desktop usage
        {"", 3, {0x30, 0x31, 0x32}},                    // unknown: in order
        {"3", 3, {0x30, 0x31, 0}},                      // more axes than codes
    };
    // Each set bit of the hex mask is an event code: 30027 has bits 0, 1, 2, 5, 16 and 17, and the
    // last two, the hat, give no usage.
    for (const auto& c : cases) EXPECT_EQ(evdevAxisUsages(c.capabilities, c.axes), c.usages) << c.capabilities;
}

TEST(UsbDevicesTest, FindsAPluggedProductOfTheVendor) {
    test::TempFolder sys;
    sys.write("1-1/idVendor", "045e\n");
    sys.write("1-1/idProduct", "028e\n");
    sys.write("1-2/idVendor", "054c\n");
    sys.write("1-2/idProduct", "0268\n");
    sys.write("usb1/idVendor", "1d6b\n");
    EXPECT_TRUE(usbDevicePresent(0x045E, {0x0719, 0x028E}, sys.path()));
    EXPECT_FALSE(usbDevicePresent(0x045E, {0x0719}, sys.path()));
    // Both ids are in the folder but on different devices, and a match needs them on the same one.
    EXPECT_FALSE(usbDevicePresent(0x054C, {0x028E}, sys.path()));
    EXPECT_FALSE(usbDevicePresent(0x045E, {0x028E}, sys / "missing"));
}

}  // namespace
}  // namespace sorvanne::platform
