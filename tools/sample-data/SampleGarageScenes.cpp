// Prebuilt scenes for the sample garages under garage-scenes/: each a shell with a two-pane window
// on its right wall beside the parking spot, a lintel over the door gap and the floor across it, an
// apron in front of the door, and a collision file with the room's and the apron's floor and the
// room's three walls. The scene's frame has x out of the door, so the room lies at negative x.
// Also the safehouse stage's floor reflection, interiors/CAREER_SAFEHOUSE.reflection.glb.
#include "SampleFiles.h"
#include "SampleGLB.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace sample {
namespace scenes {
namespace {

// The room behind the door, as the sample interiors are: 20 m deep, 20 m wide, 6 m high.
constexpr float kBack = -20, kSide = 10, kHeight = 6;
// The volume that sizes the placed room reaches half a metre past the shell's walls, none past
// its door: the sample interiors are as big as the shell, and the room's clip box keeps a few
// centimetres inside its volume.
constexpr float kVolumeMargin = 0.5f;
// Above, it reaches a metre past the ceiling: the placed room's cut-out box stops 0.8 m under the
// volume's top, and the city's building must be cut away right up to the ceiling.
constexpr float kVolumeAbove = 1;
// The window on the −y wall, two panes side by side either side of the parked car, which the
// garage camera sees against that wall.
constexpr float kWinX0 = -14, kWinX1 = -6, kWinZ0 = 1.5f, kWinZ1 = 4, kWinY = -9.9f;
constexpr float kGapHalf = 3, kGapHeight = 4;
// The apron: 6 m out from the door, 8 m wide.
constexpr float kApronOut = 6, kApronHalf = 4;

struct SceneGarage {
    const char* key;
    const char* kind;
    float doorX, doorY;
    bool doorHeight;  // the door given with its height, else with two numbers
    float yaw;
};

glm::vec4 colour(float r, float g, float b, float a = 1) { return {r, g, b, a}; }

std::vector<uint8_t> sceneModel() {
    GLBWriter glb;
    auto flat = [&](const char* name, glm::vec4 c, const char* alpha) {
        Json material = {{"name", name}, {"pbrMetallicRoughness", {{"baseColorFactor", {c.r, c.g, c.b, c.a}}}}};
        if (alpha) material["alphaMode"] = alpha;
        return glb.material(material);
    };
    // Facing into the room, toward +y.
    MeshPrimitive panes;
    panes.material = flat("SHELL_WINDOW", colour(0.8f, 0.9f, 1.0f, 0.25f), "BLEND");
    const float mid = (kWinX0 + kWinX1) / 2;
    for (const auto& [x0, x1] : {std::pair{kWinX0, mid}, std::pair{mid, kWinX1}})
        panes.quad({x1, kWinY, kWinZ0}, {x0, kWinY, kWinZ0}, {x0, kWinY, kWinZ1}, {x1, kWinY, kWinZ1});

    MeshPrimitive frame;
    frame.material = flat("SHELL_FRAME", colour(0.3f, 0.2f, 0.12f), nullptr);
    frame.box({kWinX0 - 0.15f, -kSide, kWinZ0 - 0.15f}, {kWinX1 + 0.15f, kWinY + 0.2f, kWinZ0}, 1, true, false);
    frame.box({kWinX0 - 0.15f, -kSide, kWinZ1}, {kWinX1 + 0.15f, kWinY + 0.2f, kWinZ1 + 0.15f}, 1, false, true);
    frame.box({mid - 0.05f, -kSide, kWinZ0}, {mid + 0.05f, kWinY + 0.1f, kWinZ1}, 1, false, false);
    frame.box({-0.3f, -kGapHalf - 0.3f, kGapHeight}, {0, kGapHalf + 0.3f, kGapHeight + 0.3f}, 1, false, true);

    // The floor across the door gap, where the street is cut away and the apron not drawn.
    MeshPrimitive sill;
    sill.material = flat("SHELL_THRESHOLD", colour(0.45f, 0.44f, 0.42f), nullptr);
    sill.quad({-0.8f, -kGapHalf, 0.01f}, {0.6f, -kGapHalf, 0.01f}, {0.6f, kGapHalf, 0.01f}, {-0.8f, kGapHalf, 0.01f});

    MeshPrimitive apron;
    apron.material = flat("APRON_CONCRETE", colour(0.62f, 0.6f, 0.56f), nullptr);
    apron.quad({0, -kApronHalf, 0.02f}, {kApronOut, -kApronHalf, 0.02f}, {kApronOut, kApronHalf, 0.02f},
               {0, kApronHalf, 0.02f}, {3, 4});

    const int shell = glb.node({{"name", "SHELL"}, {"mesh", glb.mesh("SHELL", {panes, frame, sill})}});
    const int front = glb.node({{"name", "APRON"}, {"mesh", glb.mesh("APRON", {apron})}});
    glb.setRoots({shell, front});
    return glb.bytes();
}

// The floor and walls in world coordinates.
std::vector<uint8_t> sceneCollision(const SceneGarage& g) {
    const float c = std::cos(g.yaw), s = std::sin(g.yaw);
    auto world = [&](float x, float y) { return std::pair{g.doorX + c * x - s * y, g.doorY + s * x + c * y}; };
    std::vector<float> tris, walls;
    auto rect = [&](float x0, float y0, float x1, float y1) {
        const auto [ax, ay] = world(x0, y0);
        const auto [bx, by] = world(x1, y0);
        const auto [cx, cy] = world(x1, y1);
        const auto [dx, dy] = world(x0, y1);
        tris.insert(tris.end(), {ax, ay, 0, bx, by, 0, cx, cy, 0, ax, ay, 0, cx, cy, 0, dx, dy, 0});
    };
    auto wall = [&](float x0, float y0, float x1, float y1) {
        const auto [ax, ay] = world(x0, y0);
        const auto [bx, by] = world(x1, y1);
        walls.insert(walls.end(), {ax, ay, bx, by, -1, kHeight});
    };
    rect(kBack, -kSide, 0, kSide);
    rect(0, -kApronHalf, kApronOut, kApronHalf);
    wall(kBack, -kSide, 0, -kSide);
    wall(kBack, kSide, 0, kSide);
    wall(kBack, -kSide, kBack, kSide);

    std::vector<uint8_t> out{'Z', 'D', 'R', 'C'};
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put(1);
    put(uint32_t(tris.size() / 9));
    put(uint32_t(walls.size() / 6));
    for (const std::vector<float>* list : {&tris, &walls})
        for (const float f : *list) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put(bits);
        }
    return out;
}

Json sceneInfo(const SceneGarage& g) {
    const std::string key = g.key;
    Json door = {g.doorX, g.doorY};
    if (g.doorHeight) door.push_back(city::kGroundZ);
    // The zone as the city names it: the garage's collection.
    return {{"zone", "CITY/GARAGES/" + key},
            {"kind", g.kind},
            {"platform", "muestra"},
            {"frame", {{"door", door}, {"out", {std::cos(g.yaw), std::sin(g.yaw)}}, {"yaw", g.yaw}}},
            {"volume",
             {{"depth", -kBack + kVolumeMargin},
              {"width", 2 * (kSide + kVolumeMargin)},
              {"height", kHeight + kVolumeAbove},
              {"left", kSide + kVolumeMargin},
              {"right", -kSide - kVolumeMargin}}},
            {"shell",
             {{"back", kBack},
              {"front", 0},
              {"left", kSide},
              {"right", -kSide},
              {"ceiling", kHeight},
              {"gapHalfWidth", kGapHalf},
              {"gapHeight", kGapHeight}}},
            {"apron", {{"area", {0, -kApronHalf, kApronOut, kApronHalf}}, {"street", city::kGroundZ}}},
            {"glb", key + ".glb"},
            {"collision", key + ".bin"}};
}

// A pale sheen on the stage floor, drawn at the reflection tint.
std::vector<uint8_t> reflectionModel() {
    GLBWriter glb;
    MeshPrimitive sheen;
    sheen.material = glb.material({{"name", "REFLECTION"},
                                   {"alphaMode", "BLEND"},
                                   {"pbrMetallicRoughness", {{"baseColorFactor", {0.9f, 0.9f, 1.0f, 0.3f}}}}});
    sheen.quad({-4, -4, 0.01f}, {4, -4, 0.01f}, {4, 4, 0.01f}, {-4, 4, 0.01f});
    glb.setRoots({glb.node({{"name", "REFLECTION"}, {"mesh", glb.mesh("REFLECTION", {sheen})}})});
    return glb.bytes();
}

}  // namespace
}  // namespace scenes

void writeGarageScenes(const fs::path& dataFolder) {
    using scenes::SceneGarage, scenes::sceneInfo, scenes::sceneModel, scenes::sceneCollision, scenes::reflectionModel;
    // The doors and outward directions of garages.json.
    constexpr float kPi = std::numbers::pi_v<float>;
    const SceneGarage garages[] = {
        {"SAFEHOUSE_01", "safehouse", 380, 425, true, 0},
        {"CARLOT_01", "carlot", 120, 650, false, kPi},
        {"CUSTOMSHOP_01", "customshop", 720, 60, true, kPi},
    };
    const fs::path folder = dataFolder / "garage-scenes";
    writeJson(folder / "index.json", {{"scenes", Json::array({"SAFEHOUSE_01", "CARLOT_01", "CUSTOMSHOP_01"})}});
    for (const SceneGarage& g : garages) {
        writeJson(folder / (std::string(g.key) + ".json"), sceneInfo(g));
        writeBytes(folder / (std::string(g.key) + ".glb"), sceneModel());
        writeBytes(folder / (std::string(g.key) + ".bin"), sceneCollision(g));
    }
    writeBytes(dataFolder / "interiors" / "CAREER_SAFEHOUSE.reflection.glb", reflectionModel());
}

}  // namespace sample
