/*
 * Turns player and display counts into slots, and slots plus camera poses into views and HUD
 * placements. distribute() says how many players a display gets and slots() where they sit;
 * views() and hudFit() then apply those fractions to a target's size. Nothing is stored between
 * calls.
 */
#include "split/SplitLayout.h"

#include "core/MathUtil.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne::SplitLayout {

// Five players on two displays are 2 each and 1 over, so {3, 2}. No players still give one
// display, with 0.
std::vector<int> distribute(int players, int displays) {
    const int d = std::max(1, std::min(players, displays));
    const int each = std::max(players, 0) / d, extra = std::max(players, 0) % d;
    std::vector<int> out;
    for (int i = 0; i < d; ++i) out.push_back(each + (i < extra ? 1 : 0));
    return out;
}

std::vector<SplitSlot> slots(int players) {
    using K = FEHud::Kind;
    if (players <= 1) return {SplitSlot{}};
    if (players == 2)
        return {SplitSlot{{0, 0, 1, 0.5f}, K::split1, {}, fullCanvas, false, true},
                SplitSlot{{0, 0.5f, 1, 0.5f}, K::split2, {}, fullCanvas, false, false}};
    const glm::vec4 top{-320, -240, 320, 0}, bottom{-320, 0, 320, 240};
    const RenderRect quads[4] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f},
                                 {0.5f, 0.5f, 0.5f, 0.5f}};
    std::vector<SplitSlot> out;
    for (int i = 0; i < std::min(players, 4); ++i) {
        const bool upper = i < 2;
        out.push_back(SplitSlot{quads[i], upper ? K::split1 : K::split2, quads[i], upper ? top : bottom, true, false});
    }
    return out;
}

float aspect(const RenderRect& rect, float width, float height) {
    return rect.w * width / std::max(rect.h * height, 1.0f);
}

glm::mat4 projection(float fovY, float aspect) {
    const float f = 1.0f / std::tan(fovY * kPi / 180.0f / 2.0f);
    // Depth comes out as kNear / distance: 1 at 0.3 m, 0.5 at 0.6 m and towards 0 far away.
    return glm::mat4(glm::vec4(f / aspect, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1),
                     glm::vec4(0, 0, kNear, 0));
}

glm::vec3 centre(const std::vector<SplitPose>& players) {
    glm::vec3 sum(0);
    for (const SplitPose& p : players) sum += p.carPosition;
    return players.empty() ? sum : sum / float(players.size());
}

glm::vec3 overviewEye(const std::vector<SplitPose>& players) {
    const glm::vec3 c = centre(players);
    float spread = 0;
    for (const SplitPose& p : players) spread = std::max(spread, glm::distance(p.carPosition, c));
    // A spread of 50 m gives 50 * 1.6 + 60 = 140, so the eye sits 77 m back and 140 m up; below
    // 18.75 m the floor of 90 holds.
    const float r = players.empty() ? 90.0f : std::max(spread * 1.6f + 60.0f, 90.0f);
    const glm::vec2 heading =
        players.empty() ? glm::vec2(1, 0) : glm::vec2(std::cos(players[0].carYaw), std::sin(players[0].carYaw));
    return {c.x - 0.55f * r * heading.x, c.y - 0.55f * r * heading.y, c.z + r};
}

std::vector<SplitView> views(const std::vector<SplitPose>& players, int display, float width, float height) {
    std::vector<SplitView> out;
    for (const SplitPose& p : players)
        if (p.display == display) out.push_back({p.camera, aspect(p.slot.rect, width, height), p.slot.rect});
    // Three players leave the lower right quadrant of slots() free. The overview is aimed at all
    // players, not just this display's.
    if (out.size() == 3) {
        const SplitCamera overview{overviewEye(players), centre(players), {0, 0, 1}, kOverviewFov};
        const RenderRect quarter{0.5f, 0.5f, 0.5f, 0.5f};
        out.push_back({overview, aspect(quarter, width, height), quarter});
    }
    return out;
}

std::vector<glm::vec3> streamingPoints(const std::vector<SplitPose>& players, int displays) {
    std::vector<glm::vec3> out;
    for (const SplitPose& p : players) out.push_back(p.camera.eye);
    // Placement is worked out again here, so `displays` must be the count the players were placed
    // with. Six on two displays give {3, 3}, yet one overview eye is enough, as both share it.
    const std::vector<int> counts = distribute(int(players.size()), displays);
    if (std::find(counts.begin(), counts.end(), 3) != counts.end()) out.push_back(overviewEye(players));
    return out;
}

float hudScale(const SplitSlot& slot, float width, float height) {
    const glm::vec4& c = slot.canvas;
    // The smaller ratio keeps the whole canvas part inside: 640 × 240 units in a 960 × 540
    // quadrant give min(2.25, 1.5) = 1.5.
    return std::min(slot.hudRect.h * height / (c.w - c.y), slot.hudRect.w * width / (c.z - c.x));
}

float visibleHalfWidth(const SplitSlot& slot, float width, float height) {
    return width * slot.hudRect.w / hudScale(slot, width, height) / 2;
}

SplitHudFit hudFit(const SplitSlot& slot, float width, float height) {
    const float x = slot.hudRect.x * width, y = slot.hudRect.y * height;
    const float w = slot.hudRect.w * width, h = slot.hudRect.h * height;
    const glm::vec4& c = slot.canvas;
    const float s = hudScale(slot, width, height);
    SplitHudFit fit;
    fit.layout.width = width;
    fit.layout.height = height;
    fit.layout.scale = s;
    fit.layout.scaleX = s;
    // Puts the centre of the canvas part on the centre of the rectangle; 320 and 240 move the
    // origin from the canvas centre to its top left. The upper left quadrant of 1920 × 1080 has s
    // = 1.5, ox = 480 - 480 = 0 and oy = 270 - 180 = 90.
    fit.layout.ox = x + w / 2 - ((c.x + c.z) / 2 + 320) * s;
    fit.layout.oy = y + h / 2 - ((c.y + c.w) / 2 + 240) * s;
    fit.layout.visibleWidthOverride = w;
    if (slot.clip) fit.scissor = FEScissor{int(x), int(y), std::max(int(w), 1), std::max(int(h), 1)};
    return fit;
}

}  // namespace sorvanne::SplitLayout
