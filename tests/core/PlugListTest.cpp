/*
 * Checks who owns an entry of a PlugList: add hands back a Slot, and the entry stays in the list
 * while that slot holds it. Resetting the slot, destroying it or assigning over it takes the entry
 * out, while moving the slot passes the entry on. The tests compare values() after such steps,
 * then try a slot of another list, a slot whose list is gone and a removal during forEach.
 */
#include "core/PlugList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorvanne {
namespace {

using Names = PlugList<std::string>;

TEST(PlugList, EachSlotChangesAndRemovesOnlyItsOwnEntry) {
    Names list;
    auto a = list.add("a");
    auto b = list.add("b");
    // The second argument puts the entry at the front, ahead of a and b although it is added last.
    auto first = list.add("primero", true);
    EXPECT_EQ(list.values(), (std::vector<std::string>{"primero", "a", "b"}));

    *b = "b2";
    a.reset();
    EXPECT_FALSE(a);
    EXPECT_EQ(a.get(), nullptr);
    a.reset();  // twice is harmless
    EXPECT_EQ(list.values(), (std::vector<std::string>{"primero", "b2"}));

    // A moved slot still owns its entry; the emptied one owns nothing.
    Names::Slot moved = std::move(first);
    EXPECT_FALSE(first);
    first.reset();
    EXPECT_EQ(list.size(), 2u);
    {
        Names::Slot gone = std::move(moved);
    }
    EXPECT_EQ(list.values(), (std::vector<std::string>{"b2"}));

    // Assigning over a slot lets go of the entry it held.
    b = list.add("c");
    EXPECT_EQ(list.values(), (std::vector<std::string>{"c"}));
}

TEST(PlugList, AnEntryGoesBeforeAnotherOrLastWhenThatIsNotInTheList) {
    Names list, other;
    auto a = list.add("a");
    auto menus = list.add("menus");
    auto fade = list.add("fade");
    auto split = list.addBefore("split", menus);
    EXPECT_EQ(list.values(), (std::vector<std::string>{"a", "split", "menus", "fade"}));
    // Once the entry it named is gone, or for a slot of another list, it is appended.
    menus.reset();
    auto late = list.addBefore("tarde", menus);
    auto stranger = other.add("x");
    auto foreign = list.addBefore("ajeno", stranger);
    EXPECT_EQ(list.values(), (std::vector<std::string>{"a", "split", "fade", "tarde", "ajeno"}));
    split.reset();
    EXPECT_EQ(list.values(), (std::vector<std::string>{"a", "fade", "tarde", "ajeno"}));
}

TEST(PlugList, ASlotOutlivingItsListDoesNothing) {
    auto list = std::make_unique<Names>();
    auto slot = list->add("a");
    list.reset();
    EXPECT_FALSE(slot);
    slot.reset();
}

TEST(PlugList, AnEntryRemovedWhileTheListIsWalkedTakesEffectNextTime) {
    PlugList<std::function<void()>> hooks;
    std::vector<int> calls;
    // Declared ahead of the hook that captures it by reference, and filled once that hook is in
    // the list.
    PlugList<std::function<void()>>::Slot second;
    const auto first = hooks.add([&] {
        calls.push_back(1);
        second.reset();
    });
    second = hooks.add([&] { calls.push_back(2); });
    hooks.forEach([](const auto& hook) { hook(); });
    // Hook 1 drops hook 2 in mid-walk, yet 2 still runs in that walk; the next walk adds just the
    // 1.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    hooks.forEach([](const auto& hook) { hook(); });
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}

}  // namespace
}  // namespace sorvanne
