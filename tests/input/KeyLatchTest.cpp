// Key taps shorter than a frame, seen by the menus and the driving controls.
#include "input/GameInput.h"
#include "input/KeyLatch.h"
#include "input/MenuInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvanne {
namespace {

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
        {"two taps inside one frame count once", {"+-+-", ""}, {true, false}, false},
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
            latch.read(keys);
        }
        EXPECT_EQ(accepted, c.accepted) << c.what;
        EXPECT_EQ(keys.count(kLatchReturn) > 0, c.heldAtEnd) << c.what;
    }
}

TEST(KeyLatchTest, ATapInsideOneFrameFiresTheDrivingResetOnce) {
    KeySet keys, prev;
    KeyLatch latch;
    latch.press(keys, kLatchR);
    latch.release(keys, kLatchR);
    EXPECT_TRUE(keyboardFrame(keys, prev).reset);
    prev = keys;
    latch.read(keys);
    EXPECT_FALSE(keyboardFrame(keys, prev).reset);
    EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace sorvanne
