/*
 * Checks how keys and pads become one driving frame: poll takes the keys held now and a pad state,
 * and returns the driver's pedals and steering along with one-frame events. PadState::merge is
 * tested on its own. A GameInput remembers the last keys and keeps pending flags between polls, so
 * the order of polls within a test matters.
 */
#include "input/GameInput.h"
#include "input/PadState.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

enum : std::uint16_t { A = 0, S = 1, D = 2, V = 9, W = 13, R = 15, Space = 49, LeftShift = 56, Left = 123, Right = 124 };

PadState pad(float steer, float gas = 0.0f) {
    PadState p;
    p.steer = steer;
    p.gas = gas;
    return p;
}

TEST(PadStateTest, MergeKeepsLargerPedalsAndLargerSteeringFirstOnATie) {
    struct Case {
        float first, second, expected;
    } cases[] = {{0.5f, -0.5f, 0.5f}, {0.5f, -0.7f, -0.7f}, {-0.2f, 0.1f, -0.2f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        // The brake and each flag are set on one side only, so the merge has to take them from
        // either pad.
        PadState a = pad(c.first, 0.3f);
        PadState b = pad(c.second, 0.6f);
        b.brake = 0.2f;
        b.reset = true;
        a.nos = true;
        a.merge(b);
        EXPECT_EQ(a.steer, c.expected) << c.first << " with " << c.second;
        EXPECT_EQ(a.gas, 0.6f);
        EXPECT_EQ(a.brake, 0.2f);
        EXPECT_TRUE(a.nos && a.reset);
    }
}

TEST(GameInputTest, KeyboardAloneWithoutPads) {
    GameInput input;
    const auto f = input.poll({W, A, Space, LeftShift});
    EXPECT_EQ(f.driver.gas, 1.0f);
    EXPECT_EQ(f.driver.steerLeft, 1.0f);
    EXPECT_EQ(f.driver.steerRight, 0.0f);
    EXPECT_EQ(f.driver.handBrake, 1.0f);
    EXPECT_TRUE(f.driver.nos);
    EXPECT_FALSE(f.driver.lookBack || f.reset || f.nextCamera || f.prevCamera || f.toggleFreeCamera);
}

TEST(GameInputTest, SteeringGoesToTheLargerMagnitudeAndTheKeyboardWinsATie) {
    struct Case {
        KeySet keys;
        float padSteer;
        // Signed steering comes out as two values that are not negative: pad -0.4 gives left 0.4
        // and right 0. The sources compete rather than add, so A against pad 0.5 gives left 1, not
        // 0.5.
        float left, right;
    } cases[] = {
        {{A, D}, -0.4f, 0.4f, 0.0f},        // both keys cancel, the pad passes through
        {{Left, Right}, 0.3f, 0.0f, 0.3f},  // the same with the arrows
        {{D}, -1.0f, 0.0f, 1.0f},           // a tie: the keyboard wins
        {{}, 0.25f, 0.0f, 0.25f},
        {{A}, 0.5f, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        GameInput input;
        const auto f = input.poll(c.keys, pad(c.padSteer));
        EXPECT_EQ(f.driver.steerLeft, c.left) << c.padSteer;
        EXPECT_EQ(f.driver.steerRight, c.right) << c.padSteer;
    }
}

TEST(GameInputTest, HalfPadThrottleUnderAHeldKeyGivesFullThrottle) {
    GameInput input;
    // Gas is the larger of the two sources, 1 from W against 0.5 from the pad, and not their sum;
    // with W up the pad's 0.5 returns.
    EXPECT_EQ(input.poll({W}, pad(0.0f, 0.5f)).driver.gas, 1.0f);
    EXPECT_EQ(input.poll({}, pad(0.0f, 0.5f)).driver.gas, 0.5f);
}

TEST(GameInputTest, ResetAndCameraKeysFireOncePerPress) {
    GameInput input;
    EXPECT_TRUE(input.poll({R, V}, {}).reset);
    for (int frame = 0; frame < 5; ++frame) {
        const auto f = input.poll({R, V}, {});
        EXPECT_FALSE(f.reset || f.nextCamera);
    }
    // A poll without R has to come between the two presses, or the next one would count as still
    // held.
    EXPECT_FALSE(input.poll({}, {}).reset);
    const auto again = input.poll({R}, {});
    EXPECT_TRUE(again.reset);
    EXPECT_FALSE(again.nextCamera);
}

TEST(GameInputTest, TwoFingerTapLeavesPendingToggleAndPhotoUntilRead) {
    GameInput input;
    PadState tap;
    tap.toggleFreeCamera = true;
    tap.photo = true;
    EXPECT_TRUE(input.poll({}, tap).toggleFreeCamera);
    // The frame's flag lasts one poll, while the pending flags stay set through a later poll
    // without a tap.
    EXPECT_FALSE(input.poll({}, {}).toggleFreeCamera);
    EXPECT_TRUE(input.pendingToggle);
    EXPECT_TRUE(input.pendingPhoto);
}

TEST(GameInputTest, PadOnlyControlsPassThrough) {
    PadState p;
    p.prevCamera = true;
    p.lookBack = true;
    p.shiftDown = true;
    p.brake = 0.7f;
    GameInput input;
    const auto f = input.poll({S}, p);
    EXPECT_TRUE(f.prevCamera && f.driver.lookBack && f.driver.shiftDown);
    EXPECT_EQ(f.driver.brake, 1.0f);
    EXPECT_FALSE(input.pendingToggle);
}

}  // namespace
}  // namespace sorvanne
