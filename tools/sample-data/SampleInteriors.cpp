// The garage interiors under interiors/: one small room per front-end stage, model space in
// metres, Z up, the car standing at the origin on a painted parking bay. Each room has a painted
// sky behind a window (the BACKDROP_CURRGEN node that drawing inside the city leaves out), a glass
// pane, a cut-out grille and a door. The rooms are 20 m square and 6 m high, as the city's garage
// buildings hold them.
#include "SampleFiles.h"
#include "SampleGLB.h"
#include "SamplePNG.h"

#include <array>

namespace sample {
namespace {

struct RoomLook {
    const char* name;
    std::array<float, 4> floor;
    std::array<float, 4> wall;
    float halfX = 10, halfY = 10;  // the walls stand at x = ±halfX and y = ±halfY
    float height = 6;
};

// The window in the +x wall: y from 2 to 6 m, z from 1.5 to 4 m.
constexpr float kWinY0 = 2, kWinY1 = 6, kWinZ0 = 1.5f, kWinZ1 = 4;
// The doorway in the −y wall: x from −3 to 3 m, 4 m high, closed by the door panel.
constexpr float kDoorHalf = 3, kDoorHeight = 4;
// The panel stands this far out in front of the doorway, 2 m wider and higher than it all
// round: it closes the room on the front-end stage, while in the city, where the room is drawn
// at most half a metre past the door plane, it is left out and the city's roller door closes it.
constexpr float kDoorPanelOut = 1.5f, kDoorPanelMargin = 2;

// The parking bay painted on the floor round the car's place at the origin, where the garages
// park the car: two side lines and a back line, open toward the door, and a lit square at the
// spot itself. Paint, not floor: blended, so the room's solid faces stay as they were.
constexpr float kBayHalfWidth = 1.5f, kBayHalfLength = 3, kBayLine = 0.15f, kSpotHalf = 1.2f;
constexpr float kPaintUp = 0.01f, kSpotUp = 0.015f;

// Vertical bars with transparent gaps: the grille's alpha is 0 between them.
Picture grillePicture() {
    return paint(16, 16, [](float u, float) {
        const bool bar = int(u * 4) % 2 == 0;
        return std::array<float, 4>{0.25f, 0.25f, 0.28f, bar ? 1.0f : 0.0f};
    });
}

std::vector<uint8_t> roomModel(const RoomLook& look) {
    GLBWriter glb;
    const std::string n = look.name;
    auto colour = [](const std::array<float, 4>& c) { return Json{{"baseColorFactor", c}}; };
    const int floor = glb.material({{"name", n + "_FLOOR"}, {"pbrMetallicRoughness", colour(look.floor)}});
    const int wall = glb.material({{"name", n + "_WALL"}, {"pbrMetallicRoughness", colour(look.wall)}});
    const int glass = glb.material({{"name", n + "_GLASS"},
                                    {"alphaMode", "BLEND"},
                                    {"pbrMetallicRoughness", colour({0.6f, 0.75f, 0.85f, 0.35f})}});
    const int grilleImage = glb.embeddedImage(encodePNG(grillePicture()), n + "_GRILLE");
    const int grille = glb.material(
        {{"name", n + "_GRILLE"},
         {"alphaMode", "MASK"},
         {"alphaCutoff", 0.5},
         {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", glb.texture(grilleImage, glb.sampler(10497, 10497))}}}}}});
    // Blended though opaque, so it is no solid face: a room placed in the city opens on this side,
    // where the city's own roller door closes it.
    const int door = glb.material(
        {{"name", n + "_DOOR"}, {"alphaMode", "BLEND"}, {"pbrMetallicRoughness", colour({0.55f, 0.5f, 0.4f, 1})}});
    const int sky = glb.material({{"name", n + "_SKY"}, {"pbrMetallicRoughness", colour({0.45f, 0.65f, 0.95f, 1})}});
    // Yellow lines and an orange glow stand out on the light floors.
    const int bay = glb.material(
        {{"name", n + "_BAY"}, {"alphaMode", "BLEND"}, {"pbrMetallicRoughness", colour({1.0f, 0.8f, 0.05f, 1})}});
    const int spot = glb.material(
        {{"name", n + "_SPOT"}, {"alphaMode", "BLEND"}, {"pbrMetallicRoughness", colour({1.0f, 0.45f, 0.05f, 0.85f})}});

    const float x = look.halfX, y = look.halfY, z = look.height;
    MeshPrimitive ground;
    ground.material = floor;
    ground.quad({-x, -y, 0}, {x, -y, 0}, {x, y, 0}, {-x, y, 0}, {x / 2, y / 2});

    // Walls facing in, the −y one around its doorway and the +x one around its window, and the ceiling.
    MeshPrimitive walls;
    walls.material = wall;
    walls.quad({-x, y, 0}, {-x, -y, 0}, {-x, -y, z}, {-x, y, z});
    walls.quad({-x, -y, 0}, {-kDoorHalf, -y, 0}, {-kDoorHalf, -y, z}, {-x, -y, z});
    walls.quad({kDoorHalf, -y, 0}, {x, -y, 0}, {x, -y, z}, {kDoorHalf, -y, z});
    walls.quad({-kDoorHalf, -y, kDoorHeight}, {kDoorHalf, -y, kDoorHeight}, {kDoorHalf, -y, z}, {-kDoorHalf, -y, z});
    walls.quad({x, y, 0}, {-x, y, 0}, {-x, y, z}, {x, y, z});
    walls.quad({x, -y, 0}, {x, kWinY0, 0}, {x, kWinY0, z}, {x, -y, z});
    walls.quad({x, kWinY1, 0}, {x, y, 0}, {x, y, z}, {x, kWinY1, z});
    walls.quad({x, kWinY0, 0}, {x, kWinY1, 0}, {x, kWinY1, kWinZ0}, {x, kWinY0, kWinZ0});
    walls.quad({x, kWinY0, kWinZ1}, {x, kWinY1, kWinZ1}, {x, kWinY1, z}, {x, kWinY0, z});
    walls.quad({-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z});

    // The door is at −y: the bay's open end faces it.
    MeshPrimitive lines;
    lines.material = bay;
    const float bx = kBayHalfWidth, by = kBayHalfLength, w = kBayLine, up = kPaintUp;
    for (const float side : {-bx, bx - w})
        lines.quad({side, -by, up}, {side + w, -by, up}, {side + w, by, up}, {side, by, up});
    lines.quad({-bx, by - w, up}, {bx, by - w, up}, {bx, by, up}, {-bx, by, up});

    MeshPrimitive lit;
    lit.material = spot;
    lit.quad({-kSpotHalf, -kSpotHalf, kSpotUp}, {kSpotHalf, -kSpotHalf, kSpotUp}, {kSpotHalf, kSpotHalf, kSpotUp},
             {-kSpotHalf, kSpotHalf, kSpotUp});

    MeshPrimitive pane;
    pane.material = glass;
    pane.quad({x - 0.05f, kWinY0, kWinZ0}, {x - 0.05f, kWinY1, kWinZ0}, {x - 0.05f, kWinY1, kWinZ1},
              {x - 0.05f, kWinY0, kWinZ1});

    // In the left half of the back wall.
    MeshPrimitive bars;
    bars.material = grille;
    bars.quad({-0.6f * x, y - 0.2f, 0}, {-0.2f * x, y - 0.2f, 0}, {-0.2f * x, y - 0.2f, 2.5f}, {-0.6f * x, y - 0.2f, 2.5f},
              {2, 1});

    MeshPrimitive shutter;
    shutter.material = door;
    const float panelY = -y - kDoorPanelOut, panelX = kDoorHalf + kDoorPanelMargin, panelZ = kDoorHeight + kDoorPanelMargin;
    shutter.quad({-panelX, panelY, 0}, {panelX, panelY, 0}, {panelX, panelY, panelZ}, {-panelX, panelY, panelZ});

    MeshPrimitive backdrop;
    backdrop.material = sky;
    backdrop.quad({x + 4, kWinY0 - 4, 0}, {x + 4, kWinY1 + 4, 0}, {x + 4, kWinY1 + 4, 8}, {x + 4, kWinY0 - 4, 8});

    const int room = glb.node({{"name", n + "_ROOM"}, {"mesh", glb.mesh(n + "_ROOM", {ground, lines, lit, walls, pane, bars, shutter})}});
    const int behind = glb.node({{"name", "BACKDROP_CURRGEN"}, {"mesh", glb.mesh("BACKDROP_CURRGEN", {backdrop})}});
    glb.setRoots({room, behind});
    return glb.bytes();
}

}  // namespace

void writeInteriors(const fs::path& dataFolder) {
    const RoomLook rooms[] = {
        {"PLATFORMCRIB", {0.30f, 0.30f, 0.34f, 1}, {0.55f, 0.55f, 0.6f, 1}},
        {"CAREER_SAFEHOUSE", {0.35f, 0.28f, 0.22f, 1}, {0.6f, 0.5f, 0.42f, 1}},
        {"CUSTOMIZATION_SHOP", {0.25f, 0.3f, 0.25f, 1}, {0.5f, 0.6f, 0.5f, 1}},
        {"CUSTOMIZATION_SHOP_BACKROOM", {0.22f, 0.22f, 0.22f, 1}, {0.4f, 0.38f, 0.36f, 1}},
        // Dark walls: the car lot's menu writes in white over them.
        {"CAR_LOT", {0.4f, 0.4f, 0.38f, 1}, {0.05f, 0.06f, 0.08f, 1}},
    };
    for (const RoomLook& look : rooms)
        writeBytes(dataFolder / "interiors" / (std::string(look.name) + ".glb"), roomModel(look));
}

}  // namespace sample
