#pragma once

// The horizontal icon carousel of a menu screen: option objects of its package placed along a
// strip that slides to the selected entry, shrinking and fading towards the edges.

#include <cstdint>
#include <glm/vec2.hpp>
#include <vector>

namespace sorvanne {

class FEObj;
class FEPackageRT;

class IconScroller {
public:
    struct Option {
        uint32_t tex = 0;   // texture shown
        uint32_t name = 0;  // string key of its name; 0 for end markers
        FEObj* obj = nullptr;
        float xPos = 0;     // place on the strip
        float w = 0, h = 0;  // full size
        bool bookEnd = false;
        bool grey = false;  // skipped by scrolling and by accept
    };

    // Takes its centre from "OPTION_MASTER" (else "ICON_SCROLL_REGION"), hides both and adds the
    // two leading end markers.
    explicit IconScroller(FEPackageRT& pkg);

    // An entry drawn by the next "option_N" object; false when the package has no such object.
    bool add(uint32_t tex, uint32_t name, bool bookEnd);
    // The trailing end markers, then real option `select` (0-based, clamped) selected at rest.
    void finish(int select);
    // Moves by `step` entries over greyed ones; true when the selection moved. Never wraps.
    bool scroll(int step);
    // Ends a slide at once.
    void snap();
    // Entry `i` (end markers counted) greyed; an index outside the list is ignored.
    void greyOut(int i);
    // The slide and the fade advanced by `dt` seconds, every entry placed.
    void update(float dt);
    // Size, place, visibility and colour of entry `i`.
    void position(int i);

    static constexpr int kLeadingMarkers = 2;

    FEPackageRT& pkg;
    std::vector<Option> options;
    int current = 0;
    float width = 350;
    float spacing = -5;
    glm::vec2 center{0};
    float addPos = 0;
    int index = 1;
    float val = 0, from = 0, to = 0;
    float t = 1;
    uint32_t idleColor = 0xFFFFFFFF, fadeColor = 0x00FFFFFF;
    float fade = 1;
    bool fadingIn = true, fadingOut = false;
    float fadeTime = 0;  // frames at 60 a second, 0…9
};

}  // namespace sorvanne
