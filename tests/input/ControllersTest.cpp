/*
 * Feeds the pad mapping hand-made snapshots, touch reports and clock values, so the results depend
 * on neither a controller nor real time. A snapshot passed to read() is compared with what the Pad
 * remembers of the previous one, which turns a held button into a single press. Touch reports go
 * through touchMoved() instead and end as an event on the Pad, which the next read() turns into
 * camera, glance or photo flags and clears. The order of calls on one Pad therefore matters, and
 * cases that need a clean history make their own. The last tests check haptic strength and the
 * light bar's pursuit state.
 */
#include "input/Controllers.h"
#include "input/LightBarConfig.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using platform::GamePadSnapshot;
using platform::TouchReport;

// GoogleTest builds a new fixture for each test, so remembered buttons and touches do not leak
// from one test into the next.
class ControllersTest : public ::testing::Test {
protected:
    PadState read(const GamePadSnapshot& s) { return controllers.read(pad, s); }

    Controllers controllers;  // never started: the mapping alone
    Controllers::Pad pad{nullptr};
};

TEST_F(ControllersTest, SticksTriggersAndHeldButtons) {
    GamePadSnapshot s;
    s.leftX = -0.55f;      // dead zone 0.1, scale 0.9 → −0.5
    s.rightY = 0.6f;       // dead zone 0.2, scale 0.8 → gas 0.5
    s.rightTrigger = 0.3f;
    s.leftTrigger = 0.25f;
    s.rightShoulder = true;
    s.b = true;
    s.leftThumb = true;
    s.dpadUp = true;
    PadState st = read(s);
    EXPECT_FLOAT_EQ(st.steer, -0.5f);
    // The stick's 0.5 and the right trigger's 0.3 are not added: the stronger input sets the gas.
    EXPECT_FLOAT_EQ(st.gas, 0.5f);
    EXPECT_FLOAT_EQ(st.brake, 0.25f);
    EXPECT_EQ(st.handBrake, 1.0f);
    EXPECT_TRUE(st.nos && st.lookBack && st.shiftUp);
    EXPECT_FALSE(st.shiftDown);

    // The dead zone gives exactly zero, not a small remainder, and a stick pulled down leaves gas
    // at 0 rather than negative.
    GamePadSnapshot rest;
    rest.leftX = 0.09f;
    rest.rightY = -0.9f;  // stick down brakes: (0.9 − 0.2) / 0.8
    rest.touchpadButton = true;
    st = read(rest);
    EXPECT_EQ(st.steer, 0.0f);
    EXPECT_EQ(st.gas, 0.0f);
    EXPECT_FLOAT_EQ(st.brake, 0.875f);
    EXPECT_TRUE(st.lookBack);
}

TEST_F(ControllersTest, NamedButtonsFireOncePerPress) {
    GamePadSnapshot s;
    s.y = true;
    s.dpadLeft = true;
    s.menu = true;
    PadState first = read(s);
    EXPECT_TRUE(first.nextCamera && first.prevCamera && first.toggleFreeCamera);
    PadState held = read(s);
    EXPECT_FALSE(held.nextCamera || held.prevCamera || held.toggleFreeCamera);
    s.y = false;
    // This read lets the pad see Y released. Without it the next read would take Y as still held
    // and report no press.
    read(s);
    s.y = true;
    EXPECT_TRUE(read(s).nextCamera);
}

TEST_F(ControllersTest, OptionsIsSampledOnlyWhenXDidNotFire) {
    GamePadSnapshot both;
    both.x = true;
    both.options = true;
    EXPECT_TRUE(read(both).reset);  // X fires; Options is not looked at
    EXPECT_TRUE(read(both).reset);  // Options fires now, X is held

    // A fresh pad is needed because the first one now remembers both buttons as down.
    Controllers::Pad other{nullptr};
    GamePadSnapshot x;
    x.x = true;
    controllers.read(other, x);
    x.options = true;  // Options pressed while X is held resets at once
    EXPECT_TRUE(controllers.read(other, x).reset);
}

TEST_F(ControllersTest, SwipesAndTapsBecomeCameraAndGlance) {
    struct Case {
        float from, to;
        bool next, prev, tap;
    } cases[] = {
        {-0.5f, 0.2f, true, false, false},   // d = 0.7
        {0.5f, -0.3f, false, true, false},   // d = −0.8
        {0.0f, 0.5f, false, false, false},   // d = 0.5: neither swipe nor tap
        {0.1f, 0.2f, false, false, true},
    };
    for (const auto& c : cases) {
        Controllers::Pad p{nullptr};
        // A glance lasts one second from this clock, which gives the 101.0 expected below. Both
        // deadlines start below that, so only a tap can set them.
        controllers.clock = 100.0;
        controllers.glanceBackUntil = 0.0;
        Controllers::touchMoved(p, TouchReport{0, c.from, 0.3f}, 99.90);
        Controllers::touchMoved(p, TouchReport{0, c.to, 0.3f}, 99.95);
        // A report of 0, 0 is a lift, not a position. Counted as one, it would shorten the first
        // case's travel from 0.7 to 0.5, which is no swipe.
        Controllers::touchMoved(p, TouchReport{0, 0.0f, 0.0f}, 99.96);  // lifted
        const PadState st = controllers.read(p, {});
        EXPECT_EQ(st.nextCamera, c.next) << c.from << "→" << c.to;
        EXPECT_EQ(st.prevCamera, c.prev) << c.from << "→" << c.to;
        EXPECT_EQ(p.glanceUntil == 101.0, c.tap);
        EXPECT_EQ(controllers.glanceBackUntil == 101.0, c.tap);
        // The touch ends even when it was neither swipe nor tap, so the next one starts clean.
        EXPECT_FALSE(p.touchStart);
        EXPECT_FALSE(controllers.read(p, {}).nextCamera);  // consumed
    }
}

TEST_F(ControllersTest, RestingFingerDecidesATapAfterTheQuietTime) {
    Controllers::touchMoved(pad, TouchReport{0, 0.2f, 0.1f}, 10.0);
    Controllers::finishTouch(pad, false, 10.12);
    EXPECT_TRUE(pad.touchStart);  // not yet quiet long enough
    Controllers::finishTouch(pad, true, 10.5);
    EXPECT_TRUE(pad.touchStart);  // the touchpad button is held
    // Time is an argument, so it may step back: 0.2 s after the touch is quiet enough, while 0.12
    // s was not.
    Controllers::finishTouch(pad, false, 10.2);
    EXPECT_EQ(pad.touchEvent, "toque");
    EXPECT_FALSE(pad.touchStart);
    Controllers::touchMoved(pad, TouchReport{0, 0.25f, 0.1f}, 10.3);  // the next movement starts anew
    EXPECT_EQ(pad.touchStart->t, 10.3);
}

TEST_F(ControllersTest, LongStillTouchLiftedWithinASecondIsATap) {
    Controllers::touchMoved(pad, TouchReport{0, 0.2f, 0.1f}, 10.0);
    // The finger moves only 0.1 and is last seen exactly 1.0 s after it landed, the edge of what
    // still counts as a tap.
    Controllers::touchMoved(pad, TouchReport{0, 0.3f, 0.1f}, 11.0);
    Controllers::touchMoved(pad, TouchReport{0, 0.0f, 0.0f}, 11.01);
    Controllers::finishTouch(pad, false, 11.02);
    EXPECT_EQ(pad.touchEvent, "toque");
}

TEST_F(ControllersTest, TwoFingerTapTogglesTheCameraAndTakesAPhoto) {
    Controllers::touchMoved(pad, TouchReport{0, 0.2f, 0.1f}, 5.0);
    Controllers::touchMoved(pad, TouchReport{1, -0.2f, 0.1f}, 5.01);
    // Lifting the first finger is enough to end the gesture; the second never reports a lift here.
    Controllers::touchMoved(pad, TouchReport{0, 0.0f, 0.0f}, 5.05);
    controllers.clock = 5.06;
    const PadState st = controllers.read(pad, {});
    EXPECT_TRUE(st.toggleFreeCamera && st.photo);
    EXPECT_FALSE(controllers.read(pad, {}).photo);
}

// Finger 1 counts only while finger 0 has a touch under way; alone it neither starts one nor marks
// a two-finger gesture.
TEST_F(ControllersTest, SecondFingerWithoutATouchIsIgnored) {
    Controllers::touchMoved(pad, TouchReport{1, 0.3f, 0.3f}, 5.0);
    EXPECT_FALSE(pad.twoFinger);
    EXPECT_FALSE(pad.touchStart);
}

TEST_F(ControllersTest, MenuButtonsFromStickAndDpadFireOncePerCrossing) {
    GamePadSnapshot up;
    up.leftY = 0.7f;
    EXPECT_TRUE(Controllers::menuButtons(pad, up, "menu.").up);
    up.dpadUp = true;  // stick and d-pad together are one press
    EXPECT_FALSE(Controllers::menuButtons(pad, up, "menu.").up);
    up.dpadUp = false;
    up.leftY = 0.5f;  // back inside ±0.6
    EXPECT_FALSE(Controllers::menuButtons(pad, up, "menu.").up);
    up.leftY = 0.8f;
    EXPECT_TRUE(Controllers::menuButtons(pad, up, "menu.").up);

    GamePadSnapshot s;
    s.a = true;
    s.y = true;
    s.menu = true;
    // Just past the 0.6 threshold, so the stick counts as a press to the left.
    s.leftX = -0.61f;
    const MenuButtons b = Controllers::menuButtons(pad, s, "menu.");
    EXPECT_TRUE(b.accept && b.back && b.start && b.left);
    EXPECT_FALSE(b.right || b.down);
    // A join screen with its own prefix sees the same press once more.
    EXPECT_TRUE(Controllers::menuButtons(pad, s, "qr.").accept);
    // Presses are remembered per prefix, so the "qr." call did not re-arm accept for "menu.".
    EXPECT_FALSE(Controllers::menuButtons(pad, s, "menu.").accept);
}

// Slip's share is capped before the rest is added: at the rate of the fourth case, a slip of 100
// alone would give 4.0, yet the total is 0.75.
TEST(ControllersFeedbackTest, HapticIntensity) {
    struct Case {
        PadFeedback f;
        float expected;
    } cases[] = {
        {{}, 0.0f},
        {{.impact = 30.0f}, 1.0f},
        {{.impact = 7.5f}, 0.5f},
        {{.slip = 5.0f, .nos = true}, 0.4f},  // 0.5 · 0.4 + 0.2
        {{.slip = 100.0f, .limiter = true}, 0.75f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(Controllers::hapticIntensity(c.f), c.expected);
}

// The light bar is the process's own: each case starts from a known state, and the state is put
// back afterwards.
TEST(ControllersPursuitTest, APursuitSwitchesTheLightUnlessItShowsHowAChaseEnded) {
    LightBar& bar = LightBar::shared();
    const PursuitLight savedPursuit = bar.pursuit;
    const double savedSince = bar.stateSince, savedClock = bar.lastClock;
    struct Case {
        PursuitLight before;
        bool active;
        PursuitLight after;
    } cases[] = {
        {PursuitLight::none, true, PursuitLight::chase},       {PursuitLight::chase, false, PursuitLight::none},
        {PursuitLight::chase, true, PursuitLight::chase},      {PursuitLight::none, false, PursuitLight::none},
        {PursuitLight::cooldown, true, PursuitLight::cooldown}, {PursuitLight::busted, false, PursuitLight::busted},
        {PursuitLight::evaded, true, PursuitLight::evaded},
    };
    Controllers controllers;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "before " << int(c.before) << ", active " << c.active);
        bar.pursuit = c.before;
        // The two times differ so that the check can tell a re-dated state (7.5) from an untouched
        // one (1.0).
        bar.stateSince = 1.0;
        bar.lastClock = 7.5;
        // Only none and chase are switched by this call; cooldown, busted and evaded keep both
        // their state and their date.
        controllers.setPursuit(c.active);
        EXPECT_EQ(bar.pursuit, c.after);
        EXPECT_EQ(bar.stateSince, c.after != c.before ? 7.5 : 1.0) << "the change is dated by the light's clock";
    }
    // The checks above are EXPECTs, which do not leave the test on failure, so the shared light
    // bar is put back even then.
    bar.pursuit = savedPursuit;
    bar.stateSince = savedSince;
    bar.lastClock = savedClock;
}

}  // namespace
}  // namespace sorvanne
