#include "input/MenuInput.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(frontEnd.poll({36, 49}).accept);  // Space goes down while Return is held
}

TEST(MenuButtonsTest, MergeOrsEveryButton) {
    MenuButtons a{.up = true};
    a.merge({.back = true});
    EXPECT_EQ(a, (MenuButtons{.up = true, .back = true}));
}

}  // namespace
}  // namespace sorvanne
