/*
 * Checks the path from key events to menu and driving input. KeyLatch turns presses and releases
 * into a KeySet, holding back changes that would cancel out between two frames, and MenuKeyboard
 * and keyboardFrame turn that set into buttons that fire when a key goes down. The latch tests
 * keep one order in each frame: events first, then the keys are looked at, then read() applies a
 * waiting change for the next frame.
 */
#include "input/MenuInput.h"

#include "input/GameInput.h"
#include "input/KeyLatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvanne {
namespace {

TEST(MenuKeyboardTest, KeysFireOncePerPressAndEscapeIsBackAndStart) {
    struct Case {
        std::uint16_t key;
        MenuButtons expected;
    } cases[] = {
        {126, {.up = true}},     {125, {.down = true}},  {123, {.left = true}},
        {124, {.right = true}},  {36, {.accept = true}}, {76, {.accept = true}},
        {49, {.accept = true}},  {51, {.back = true}},   {53, {.back = true, .start = true}},
        {35, {.start = true}},   {0, {}},
    };
    for (const auto& c : cases) {
        // A fresh reader for each row, because a key remembered from an earlier poll would not
        // fire again.
        MenuKeyboard keyboard;
        EXPECT_EQ(keyboard.poll({c.key}), c.expected) << c.key;
        EXPECT_EQ(keyboard.poll({c.key}), MenuButtons{}) << c.key;
    }
}

TEST(MenuKeyboardTest, EachReaderKeepsItsOwnMemory) {
    MenuKeyboard frontEnd, joinScreen;
    EXPECT_TRUE(frontEnd.poll({36}).accept);
    EXPECT_TRUE(joinScreen.poll({36}).accept);  // the same press, seen by another reader
    EXPECT_FALSE(frontEnd.poll({36}).accept);
    // Presses are told apart by key, not by button, so 49 fires accept although 36 already holds
    // it.
    EXPECT_TRUE(frontEnd.poll({36, 49}).accept);  // Space goes down while Return is held
}

TEST(MenuButtonsTest, MergeOrsEveryButton) {
    MenuButtons a{.up = true};
    a.merge({.back = true});
    EXPECT_EQ(a, (MenuButtons{.up = true, .back = true}));
}

constexpr std::uint16_t kLatchReturn = 36, kLatchR = 15;

// Events between frames: "+" a key down, "-" a key up; after each group one frame reads the keys.
struct LatchCase {
    const char* what;
    std::vector<std::string> frames;
    std::vector<bool> accepted;  // the menu's accept on each frame
    bool heldAtEnd;
};

TEST(KeyLatchTest, ATapInsideOneFrameReachesTheMenuOnceAndAHeldKeyIsUnchanged) {
    const LatchCase cases[] = {
        {"tap inside one frame", {"+-", ""}, {true, false}, false},
        {"two taps inside one frame: both count, a frame apart", {"+-+-", "", "", ""}, {true, false, true, false}, false},
        {"held over frames, then let go", {"+", "", "-", ""}, {true, false, false, false}, false},
        {"let go and pressed again between two frames: up, then down again", {"+", "-+", ""}, {true, false, true}, true},
        {"a tap in each of two frames: both count", {"+-", "+-", ""}, {true, false, true}, false},
    };
    for (const LatchCase& c : cases) {
        KeySet keys;
        KeyLatch latch;
        MenuKeyboard menu;
        std::vector<bool> accepted;
        for (const std::string& events : c.frames) {
            for (const char e : events) {
                if (e == '+')
                    latch.press(keys, kLatchReturn);
                else
                    latch.release(keys, kLatchReturn);
            }
            accepted.push_back(menu.poll(keys).accept);
            // Must follow the poll: after "+-" the release is still waiting, and reading first
            // would lift the key before the menu saw it. For "+-+-" the reads apply up, down, up,
            // so accept fires on frames one and three.
            latch.read(keys);
        }
        EXPECT_EQ(accepted, c.accepted) << c.what;
        EXPECT_EQ(keys.count(kLatchReturn) > 0, c.heldAtEnd) << c.what;
    }
}

TEST(KeyLatchTest, KeysHammeredFasterThanFramesStillEndAsTheyWereLeft) {
    KeySet keys;
    KeyLatch latch;
    latch.press(keys, kLatchR);
    for (int i = 0; i < 100; ++i) {
        latch.release(keys, kLatchR);
        latch.press(keys, kLatchR);
    }
    latch.release(keys, kLatchR);
    // At most 16 changes wait; the last one, let go, is kept.
    for (int frame = 0; frame < 17; ++frame) latch.read(keys);
    // Sixteen reads can use up the waiting changes; the seventeenth lets a frame pass after the
    // last release, or the next press would have to wait like the second tap in the "+-", "+-"
    // row.
    EXPECT_TRUE(keys.empty());
    latch.press(keys, kLatchR);
    EXPECT_EQ(keys.count(kLatchR), 1u) << "nothing left waiting: a press is the next frame's";
}

TEST(KeyLatchTest, ATapInsideOneFrameFiresTheDrivingResetOnce) {
    KeySet keys, prev;
    KeyLatch latch;
    latch.press(keys, kLatchR);
    latch.release(keys, kLatchR);
    EXPECT_TRUE(keyboardFrame(keys, prev).reset);
    // Copied before read() lifts the key, so that prev holds what this frame saw.
    prev = keys;
    latch.read(keys);
    EXPECT_FALSE(keyboardFrame(keys, prev).reset);
    EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace sorvanne
