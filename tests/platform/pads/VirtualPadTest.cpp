/*
 * Drives the pad service and the player device list with virtual joysticks, from plugging to
 * unplugging. A test sets buttons, axes or hats on a VirtualPad, lets the service take them in and
 * checks the state that comes back; in the other direction it checks the lights, rumbles and
 * trigger packets the pad recorded. Pads that SDL maps land in the service's own list and the
 * plain joystick in its HID list. The service and the device list are shared by the whole process,
 * so state left in them can reach the next test.
 */
#include "core/Config.h"
#include "input/Controllers.h"
#include "input/LightBarConfig.h"
#include "input/PlayerDevices.h"
#include "platform/pads/VirtualPad.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kSony = 0x054C;
constexpr int kDualSense = 0x0CE6;
constexpr int kDualShock4 = 0x05C4;

// The process-wide pad service over SDL's virtual joysticks, with the dummy video driver
// standing for the running application. Each test starts the service afresh, whatever another
// test left of it, and stops it again.
class VirtualPadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The shared light bar reads the user's settings: give it a folder of the tests' own.
        home = std::make_unique<test::TempFolder>();
        env = std::make_unique<test::ScopedEnv>();
        env->set("XDG_DATA_HOME", home->path().string());
    }
    static void TearDownTestSuite() {
        // Released in the reverse order of creation, because the variable set through env names
        // the folder owned by home.
        env.reset();
        home.reset();
    }
    void SetUp() override {
        controllers().stop();
        controllers().start();
        ASSERT_TRUE(controllers().started);
    }
    void TearDown() override { controllers().stop(); }

    static Controllers& controllers() { return Controllers::shared(); }

    static inline std::unique_ptr<test::TempFolder> home;
    static inline std::unique_ptr<test::ScopedEnv> env;
    // As a fixture member this is built before SetUp and destroyed after TearDown, so the video
    // subsystem is up for the whole time between the service's start and stop.
    test::DummyVideo video;
};

TEST_F(VirtualPadTest, HotPluggedControllerIsReadAndUnplugged) {
    Controllers& c = controllers();
    CaptureStdout();
    auto pad = std::make_unique<test::VirtualPad>(kSony, kDualSense, "Virtual DualSense");
    c.poll();
    EXPECT_NE(GetCapturedStdout().find("Mando conectado: Virtual DualSense (DualSense) · GameController\n"),
              std::string::npos);
    ASSERT_EQ(c.pads.size(), 1u);
    EXPECT_TRUE(c.hid.pads.empty());  // a pad SDL maps never reaches the HID service

    // The ends of SDL's signed 16-bit range must land exactly on the ends of the game's: 32767 on
    // the trigger is gas 1 and -32768 on the stick is steer -1.
    pad->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    pad->button(SDL_CONTROLLER_BUTTON_X, true);
    const PadState s = c.poll();
    EXPECT_EQ(s.gas, 1.0f);
    EXPECT_EQ(s.steer, -1.0f);
    EXPECT_TRUE(s.reset);
    // The button is still held, so reset marks the press and not the state: a second poll must not
    // repeat it.
    EXPECT_FALSE(c.poll().reset);

    CaptureStdout();
    pad->unplug();
    // The service learns of the removal when it polls, which is also when it prints the notice and
    // drops the pad.
    c.poll();
    EXPECT_NE(GetCapturedStdout().find("Mando desconectado: Virtual DualSense\n"), std::string::npos);
    EXPECT_TRUE(c.pads.empty());
}

TEST_F(VirtualPadTest, FeedbackSendsLightRumbleAndTriggersOnlyWhenTheyChange) {
    Controllers& c = controllers();
    test::VirtualPad pad(kSony, kDualSense, "Virtual DualSense");
    c.poll();
    ASSERT_EQ(c.pads.size(), 1u);
    const glm::vec3 paint = Config::playerPaint;
    ASSERT_EQ(pad.lights.size(), 1u);  // the paint colour, when the pad was added
    EXPECT_EQ(pad.lights[0], (std::array<int, 3>{int(255 * paint.r), int(255 * paint.g), int(255 * paint.b)}));

    c.update(PadFeedback{});
    // The same feedback again must send nothing: one light and one effect packet are all the pad
    // has recorded after both calls.
    c.update(PadFeedback{});
    EXPECT_EQ(pad.lights.size(), 1u);
    ASSERT_EQ(pad.effects.size(), 1u);
    // The packet holds the left trigger's mode at byte 21 and the right one's at byte 10.
    EXPECT_EQ(pad.effects[0][21], 0x01);  // left trigger: resistance
    EXPECT_EQ(pad.effects[0][10], 0x01);  // right trigger: resistance

    // An impact of 30 drives the low motor to its full 65535 and the high one to 0.3 of that,
    // 19660 once truncated. The triggers are as before, so no new packet goes out.
    c.update({.impact = 30.0f});
    ASSERT_FALSE(pad.rumbles.empty());
    EXPECT_EQ(pad.rumbles.back(), (std::array<int, 2>{65535, int(0.3f * 65535.0f)}));
    EXPECT_EQ(pad.effects.size(), 1u);

    c.update({.lockedWheel = true, .limiter = true});
    // Both triggers changed in one update, and a single packet carries them.
    ASSERT_EQ(pad.effects.size(), 2u);
    EXPECT_EQ(pad.effects[1][21], 0x06);  // both vibrate now
    EXPECT_EQ(pad.effects[1][10], 0x06);

    // The override is keyed by the pad's identity, and applyLight sends it without waiting for an
    // update.
    c.lightOverride[c.pads[0]->identity] = {1.0f, 0.0f, 0.0f};
    c.applyLight(*c.pads[0]);
    EXPECT_EQ(pad.lights.back(), (std::array<int, 3>{255, 0, 0}));
    // The map belongs to the shared service, and PlayerDevicesFollowThePads expects to find it
    // empty.
    c.lightOverride.clear();
}

TEST_F(VirtualPadTest, PlayerDevicesFollowThePads) {
    PlayerDeviceList& list = PlayerDeviceList::shared();
    ASSERT_EQ(list.all().size(), 1u);  // the keyboard alone
    auto pad = std::make_unique<test::VirtualPad>(kSony, kDualShock4, "Virtual DS4");
    // No poll comes between plugging and this call, so all() itself has to notice the new pad.
    auto devices = list.all();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], list.keyboard);
    const auto device = devices[1];
    EXPECT_EQ(device->kind, PlayerDeviceKind::dualShock4);
    EXPECT_EQ(device->name, "Virtual DS4");
    EXPECT_EQ(device->label(false), "DualShock 4");
    // Asking again must give the same object and not a fresh one for the same pad, so that callers
    // can hold on to it.
    EXPECT_EQ(list.all()[1], device);
    EXPECT_TRUE(device->connected());

    // Player 5 reaches the pad as index 3, and no player as -1. Without a colour no light override
    // is stored.
    device->setPlayer(5, std::nullopt);
    EXPECT_EQ(pad->playerIndices.back(), 3);
    EXPECT_TRUE(controllers().lightOverride.empty());
    device->setPlayer(std::nullopt, glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(pad->playerIndices.back(), -1);
    EXPECT_EQ(pad->lights.back(), (std::array<int, 3>{0, 0, 255}));
    device->setPlayer(std::nullopt, std::nullopt);

    pad->button(SDL_CONTROLLER_BUTTON_Y, true);
    // Pump takes in SDL's events without reading the pad state, which leaves the press for the
    // device's own readDrive. The first read consumes it, so the second sees nothing though the
    // button is still down.
    controllers().pump();
    EXPECT_TRUE(device->readDrive({}).nextCamera);
    EXPECT_FALSE(device->readDrive({}).nextCamera);

    pad->unplug();
    EXPECT_EQ(list.all().size(), 1u);
    EXPECT_TRUE(list.cache.empty());
    // The device kept by the test outlives its entry in the list and must answer that its pad is
    // gone.
    EXPECT_FALSE(device->connected());
}

TEST_F(VirtualPadTest, UnmappedJoystickIsAHidPad) {
    Controllers& c = controllers();
    CaptureStdout();
    // The last argument leaves the joystick without a controller mapping, which is what sends it
    // to the HID list.
    auto pad = std::make_unique<test::VirtualPad>(0x0925, 0x8866, "Virtual PS2", false);
    c.poll();
    EXPECT_NE(GetCapturedStdout().find("Mando conectado: Virtual PS2 (0925:8866, adaptador de PS2) · SDL HID\n"),
              std::string::npos);
    ASSERT_EQ(c.hid.pads.size(), 1u);
    EXPECT_TRUE(c.pads.empty());

    pad->button(5, true);  // button 6: gas on an adapter
    pad->axis(0, 32767);   // X
    pad->hat(SDL_HAT_UP);
    PadState s = c.poll();
    EXPECT_EQ(s.gas, 1.0f);
    EXPECT_EQ(s.steer, 1.0f);
    EXPECT_TRUE(s.shiftUp);

    pad->hat(SDL_HAT_RIGHT);
    EXPECT_TRUE(c.pollMenu().right);
    // As with buttons, a hat that stays pushed counts once in the menu.
    EXPECT_FALSE(c.pollMenu().right);

    // The keyboard comes first in the list, so the last entry is the pad.
    const auto device = PlayerDeviceList::shared().all().back();
    EXPECT_EQ(device->kind, PlayerDeviceKind::ps2Adapter);
    EXPECT_EQ(device->label(true), "Adaptador PS2");

    CaptureStdout();
    pad->unplug();
    c.poll();
    EXPECT_NE(GetCapturedStdout().find("Mando desconectado: Virtual PS2\n"), std::string::npos);
    EXPECT_TRUE(c.hid.pads.empty());
}

}  // namespace
}  // namespace sorvanne
