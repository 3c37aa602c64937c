/*
 * Turns held buttons and keys into menu presses that last one frame. Pads go through pressed()
 * with a named memory, the keyboard through poll() with its previous key set, and merge() joins
 * the results of several sources.
 */
#include "input/MenuInput.h"

#include <algorithm>
#include <initializer_list>

namespace sorvanne {

void MenuButtons::merge(const MenuButtons& other) {
    up = up || other.up;
    down = down || other.down;
    left = left || other.left;
    right = right || other.right;
    accept = accept || other.accept;
    back = back || other.back;
    start = start || other.start;
}

MenuButtons MenuButtons::pressed(const std::array<bool, 7>& held, ButtonMemory& prev, const std::string& prefix) {
    MenuButtons b;
    b.up = newlyPressed(prev, prefix + "up", held[0]);
    b.down = newlyPressed(prev, prefix + "down", held[1]);
    b.left = newlyPressed(prev, prefix + "left", held[2]);
    b.right = newlyPressed(prev, prefix + "right", held[3]);
    b.accept = newlyPressed(prev, prefix + "accept", held[4]);
    b.back = newlyPressed(prev, prefix + "back", held[5]);
    b.start = newlyPressed(prev, prefix + "start", held[6]);
    return b;
}

MenuButtons MenuKeyboard::poll(const KeySet& keys) {
    // Each code is compared on its own, so Space fires accept even while Return is held.
    auto fired = [&](std::initializer_list<std::uint16_t> codes) {
        return std::any_of(codes.begin(), codes.end(),
                           [&](std::uint16_t c) { return keys.count(c) && !prev.count(c); });
    };
    MenuButtons b;
    b.up = fired({126});
    b.down = fired({125});
    b.left = fired({123});
    b.right = fired({124});
    b.accept = fired({36, 76, 49});  // Return, keypad Enter, Space
    b.back = fired({51, 53});        // Delete, Escape
    // Escape sets both back and start; the caller chooses which to heed.
    b.start = fired({53, 35});       // Escape, P
    // Stored only after all the tests, which need the previous keys.
    prev = keys;
    return b;
}

namespace MenuOwners {

// An empty set differs from an absent one: it admits no pad.
bool admits(PadIdentity pad) { return !allowed || allowed->count(pad) > 0; }

}  // namespace MenuOwners
}  // namespace sorvanne
