#pragma once

// Where each split-screen player sits on which display, and the geometry of the views and HUDs
// drawn there: pure functions of the players' slots and cameras, so nothing here needs a GPU.

#include "frontend/FEDrawList.h"
#include "frontend/FEHud.h"
#include "render/Renderer.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <optional>
#include <vector>

namespace sorvanne {

// One player's place on a display; rectangles are fractions of the target from its top left.
struct SplitSlot {
    RenderRect rect;
    FEHud::Kind hud = FEHud::Kind::standard;
    RenderRect hudRect;  // the rectangle the HUD canvas is fitted into
    // The part of the 640 × 480 canvas shown in hudRect (minX, minY, maxX, maxY), centred on the
    // canvas centre, y down.
    glm::vec4 canvas{-320, -240, 320, 240};
    bool clip = false;    // the HUD is cut to hudRect
    bool minimap = true;  // the HUD shows the minimap and the other player's marker

    bool operator==(const SplitSlot&) const = default;
};

// A chase camera as the layout sees it.
struct SplitCamera {
    glm::vec3 eye{0};
    glm::vec3 target{1, 0, 0};
    glm::vec3 up{0, 0, 1};
    float fovY = 55;  // degrees
};

// What the layout needs of one player.
struct SplitPose {
    int display = 0;
    SplitSlot slot;
    SplitCamera camera;
    glm::vec3 carPosition{0};
    float carYaw = 0;  // radians
};

// One view to draw: a camera, its aspect and where it goes.
struct SplitView {
    SplitCamera camera;
    float aspect = 1;
    RenderRect rect;
};

// A HUD's placement on a target: the canvas part fitted into the slot's HUD rectangle.
struct SplitHudFit {
    FELayout layout;
    std::optional<FEScissor> scissor;
};

namespace SplitLayout {

inline constexpr glm::vec4 fullCanvas{-320, -240, 320, 240};
inline constexpr float kOverviewFov = 50;  // degrees
inline constexpr float kNear = 0.3f;       // m

// Players per display: d = max(1, min(players, displays)) displays, the first ones taking one more
// each while players mod d lasts.
std::vector<int> distribute(int players, int displays);
// The slots of a display showing `players`: one full-screen slot for 0 or 1, two halves for 2,
// min(players, 4) quadrants from 3 on.
std::vector<SplitSlot> slots(int players);

// Width over height of a rectangle of a W × H target, the height kept at least one pixel.
float aspect(const RenderRect& rect, float width, float height);
// The reversed-depth perspective without a far plane, near plane at 0.3 m.
glm::mat4 projection(float fovY, float aspect);

// The mean of the players' car positions; zero without players.
glm::vec3 centre(const std::vector<SplitPose>& players);
// The overview camera: behind the first player's heading and high above the group.
glm::vec3 overviewEye(const std::vector<SplitPose>& players);
// The views of one display for a W × H target: one per player placed there, in order, plus the
// overview in the free quarter when exactly three share it.
std::vector<SplitView> views(const std::vector<SplitPose>& players, int display, float width, float height);
// Every chase-camera eye, then the overview's once when some display shows exactly three players.
std::vector<glm::vec3> streamingPoints(const std::vector<SplitPose>& players, int displays);

// The HUD canvas part fitted into a slot of a W × H target, scissored when the slot clips.
SplitHudFit hudFit(const SplitSlot& slot, float width, float height);
// Pixels per canvas unit of a slot's HUD, and half the canvas width visible there.
float hudScale(const SplitSlot& slot, float width, float height);
float visibleHalfWidth(const SplitSlot& slot, float width, float height);

}  // namespace SplitLayout
}  // namespace sorvanne
