#pragma once

#include "input/KeySet.h"
#include "input/PadReading.h"

#include <array>
#include <optional>
#include <set>
#include <string>

namespace sorvanne {

// The seven menu buttons, each true only in the frame in which it goes down.
struct MenuButtons {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    bool accept = false;
    bool back = false;
    bool start = false;

    void merge(const MenuButtons& other);

    // From the buttons held now, in the order up, down, left, right, accept, back, start; each
    // fires when it was not held at the previous look under prefix + its name.
    static MenuButtons pressed(const std::array<bool, 7>& held, ButtonMemory& prev, const std::string& prefix);

    bool operator==(const MenuButtons&) const = default;
};

// The keyboard's menu buttons; every consumer keeps its own, so their presses do not interfere.
class MenuKeyboard {
public:
    KeySet prev;

    MenuButtons poll(const KeySet& keys);
};

// Which pads drive the menus: all when `allowed` is absent, else only those in it.
namespace MenuOwners {

inline std::optional<std::set<PadIdentity>> allowed;

bool admits(PadIdentity pad);

}  // namespace MenuOwners
}  // namespace sorvanne
