/*
 * Checks that a device counts as Bluetooth by the bus number that opens HID_ID: 0005 does, 0003
 * does not, and a 0005 in HID_NAME is ignored. Device paths that lead to no hidraw node give
 * false.
 */
#include "platform/hid/PadSpeakerHid.h"

#include <gtest/gtest.h>

namespace sorvanne::platform {
namespace {

TEST(PadSpeakerHid, BluetoothIsBus0005InTheUevent) {
    const std::pair<const char*, bool> cases[] = {
        {"DRIVER=playstation\nHID_ID=0005:0000054C:00000CE6\nHID_NAME=Wireless Controller\n", true},
        {"HID_ID=0003:0000054C:00000CE6\n", false},
        {"HID_NAME=0005:x\n", false},
        {"", false},
    };
    for (const auto& [text, bluetooth] : cases) EXPECT_EQ(ueventOnBluetooth(text), bluetooth) << text;
    EXPECT_FALSE(hidrawOnBluetooth("/dev/hidraw999", "/nonexistent"));
    EXPECT_FALSE(hidrawOnBluetooth("/dev/../etc/passwd"));
}

}  // namespace
}  // namespace sorvanne::platform
