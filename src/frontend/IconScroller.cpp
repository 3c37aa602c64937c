/*
 * Lays a package's option objects along a strip and slides it until the selected entry is in the
 * centre. Each entry keeps a fixed `xPos`; `val` shifts the whole strip, so an entry is centred
 * when `val` equals its negated `xPos`. The constructor adds the leading markers, the caller its
 * options, and `finish` must follow to close the strip and select. `scroll` only sets a target,
 * which `update` then approaches, and `position` turns an entry's distance from the centre into
 * its look.
 */
#include "frontend/IconScroller.h"

#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sorvanne {
namespace {

float slotValue(const FEObj& obj, size_t i) { return i < obj.data.size() ? obj.data[i] : 0.0f; }

uint32_t endMarker() {
    static const uint32_t hash = feHash("END_OF_SCROLLER");
    return hash;
}

}  // namespace

IconScroller::IconScroller(FEPackageRT& package) : pkg(package) {
    FEObj* region = pkg.find(feHash("ICON_SCROLL_REGION"));
    if (FEObj* master = pkg.find(feHash("OPTION_MASTER"))) {
        center = {slotValue(*master, 7), slotValue(*master, 8)};
        pkg.setVisible(master, false);
    } else if (region) {
        center = {slotValue(*region, 7), slotValue(*region, 8)};
    }
    if (region) pkg.setVisible(region, false);
    for (int i = 0; i < kLeadingMarkers; ++i) add(endMarker(), 0, true);
}

bool IconScroller::add(uint32_t tex, uint32_t name, bool bookEnd) {
    FEObj* obj = pkg.find(feHash("option_" + std::to_string(index)));
    if (!obj) return false;
    ++index;
    obj->handle = tex;
    Option option{tex, name, obj, addPos, slotValue(*obj, 14), slotValue(*obj, 15), bookEnd, false};
    options.push_back(option);
    // The negative spacing makes neighbours overlap: entries 60 wide stand at 0, 55 and 110.
    addPos += option.w + spacing;
    if (!bookEnd && current == 0) current = int(options.size()) - 1;
    return true;
}

void IconScroller::finish(int select) {
    for (int i = 0; i < kLeadingMarkers; ++i) add(endMarker(), 0, true);
    const int n = int(options.size());
    // `n` includes the four markers, so n - 5 is the last real option: with three options n is 7,
    // and a `select` of 9 becomes 2, entry 4.
    current = std::max(std::min(select, n - 5), 0) + kLeadingMarkers;
    // A strip too short for its markers keeps the last entry it has.
    current = std::min(current, n - 1);
    if (current < 0) return;
    val = from = to = -options[size_t(current)].xPos;
    t = 1;
    pkg.setCurrentButton(options[size_t(current)].obj, true);
    for (int i = 0; i < n; ++i) position(i);
}

bool IconScroller::scroll(int step) {
    const int n = int(options.size());
    int c = current, e = current;
    for (;;) {
        e = c + step;
        if (e < kLeadingMarkers) return false;
        // Greyed entries are stepped over by repeating the step: from 2 with 3 greyed, a step of 1
        // lands on 4. Running into the markers leaves the selection alone.
        if (e < n - 2 && options[size_t(e)].grey) {
            c = e;
            continue;
        }
        break;
    }
    if (e > n - 3 || e == current) return false;
    current = e;
    pkg.setCurrentButton(options[size_t(e)].obj, true);
    // Starting from the present offset keeps the strip from jumping when a slide is interrupted by
    // another.
    from = val;
    to = -options[size_t(e)].xPos;
    t = 0;
    return true;
}

void IconScroller::snap() {
    val = from = to;
    t = 1;
    for (int i = 0; i < int(options.size()); ++i) position(i);
}

void IconScroller::greyOut(int i) {
    if (i < 0 || i >= int(options.size())) return;
    options[size_t(i)].grey = true;
    position(i);
}

void IconScroller::update(float dt) {
    if (t < 1) {
        t = std::min(t + dt / 0.2f, 1.0f);
        // Eases in and out over 0.2 seconds: a quarter of the way through time, about 16% of the
        // distance is covered.
        val = from + (to - from) * t * t * (3 - 2 * t);
    }
    if (fadingIn) {
        fadeTime = std::min(fadeTime + 60 * dt, 9.0f);
        if (fadeTime >= 9) fadingIn = false;
    } else {
        // With no fade running the time is held at 9, which is full strength.
        fadeTime = fadingOut ? std::max(fadeTime - 60 * dt, 0.0f) : 9.0f;
    }
    fade = fadeTime / 9;
    for (int i = 0; i < int(options.size()); ++i) position(i);
}

void IconScroller::position(int i) {
    if (i < 0 || i >= int(options.size())) return;
    const Option& o = options[size_t(i)];
    const float c = center.x, half = width / 2;
    const float d = o.xPos + c + val;
    float f = 0;
    if (d < c - half || d > c + half)
        f = 0;
    else if (d >= c - 1.5f && d <= c + 1.5f)
        f = 1;
    else
        f = d < c ? (d - (c - half)) / half : ((c + half) - d) / half;
    // Far icons are drawn up to one icon width closer to the centre.
    const float pull = o.w * (1 - f) * (1 - f) * (1 - f);
    // The pull grows with the cube of the distance: at f = 0.5 a 64 wide icon moves 8 closer.
    const float drawn = d < c ? d + pull : d - pull;
    FEObj& obj = *o.obj;
    pkg.setVisible(&obj, drawn >= c - half && drawn <= c + half);
    const float g = f * fade;
    obj.size({o.w * g, o.h * g, slotValue(obj, 16)});
    obj.pos({drawn, center.y, slotValue(obj, 9)});
    uint32_t color = 0;
    for (int k = 0; k < 4; ++k) {
        const float idle = float((idleColor >> (8 * k)) & 0xFF), faded = float((fadeColor >> (8 * k)) & 0xFF);
        const float byte = std::clamp(g * idle + (1 - g) * faded, 0.0f, 255.0f);
        color |= uint32_t(byte) << (8 * k);
    }
    // A greyed entry has a fixed top byte, so the fade changes its size and other colour bytes but
    // not this one.
    if (o.grey) color = (color & 0x00FFFFFF) | 0x96000000u;
    obj.setColor(color);
}

}  // namespace sorvanne
