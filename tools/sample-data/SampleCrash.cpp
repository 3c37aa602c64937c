// The crash data of the sample city: collision bounds of cars and props (bounds.json), the prop
// types, placed props and pursuit-breaker markers of effects.json (SampleEffects writes the file),
// the props' own models and placements (smackables.json, props/*.glb).
//
// Placed: a line of four cones on the east kerb of the long straight (x = 400) ahead of the
// respawn, two drums and an unbreakable bench beside it, a mailbox of no type (so of the default
// one, which the library lacks), and a water tower on the park at (250, 250): four legs and a tank
// around a "WaterTowerMoment".
#include "SampleCar.h"
#include "SampleCity.h"
#include "SampleFiles.h"
#include "SampleGLB.h"

#include <cmath>

namespace sample {
namespace {

// Bounds are written y up: x across, y up, z along the length.
Json prim(std::vector<std::string> flags, glm::vec3 half, glm::vec3 position, Json extra = Json::object()) {
    Json p = {{"flagNames", flags},
              {"halfDimensions", {half.x, half.y, half.z}},
              {"orientation", {0.0, 0.0, 0.0, 1.0}},
              {"position", {position.x, position.y, position.z}}};
    p.update(extra);
    return p;
}

Json boundsFile() {
    const std::vector<std::string> solid = {"PrimVsObjects"};
    // A car's bounds are centred on its body, half its height above the ground.
    Json cars = Json::array();
    cars.push_back({{"name", "COPMIDSIZE"},
                    {"bounds",
                     {prim(solid, {0.95f, 0.7f, 2.4f}, {0, 0, 0}, {{"surface", "carbody"}}),
                      // Switched off in the data: the reader leaves it out.
                      prim({"PrimVsObjects", "Disabled"}, {0.5f, 0.2f, 0.5f}, {0, 0.9f, 0}),
                      prim({"PrimVsObjects", "Sphere"}, {0.4f, 0.4f, 0.4f}, {0, 0.8f, 0}, {{"radius", 0.4}, {"surface", "lightbar"}})}}});
    cars.push_back({{"name", "TRAF4DSEDA"}, {"bounds", {prim(solid, {0.9f, 0.7f, 2.3f}, {0, 0, 0}, {{"surface", "carbody"}})}}});
    cars.push_back({{"name", "BMWM3GTRE46"}, {"bounds", {prim(solid, {0.9f, 0.65f, 2.25f}, {0, 0, 0}, {{"surface", "carbody"}})}}});
    // COPGTO has none: crash physics gives it the box of its model.

    Json world = Json::array();
    world.push_back({{"name", "cone_col"}, {"nameHash", "0x1a2b3c4d"}, {"bounds", {prim(solid, {0.2f, 0.4f, 0.2f}, {0, 0.4f, 0}, {{"surface", "plastic"}})}}});
    world.push_back({{"name", "drum_col"},
                     {"bounds", {prim({"PrimVsObjects", "Sphere"}, {0.35f, 0.45f, 0.35f}, {0, 0.45f, 0}, {{"radius", 0.45}, {"surface", "metal"}})}}});
    world.push_back({{"name", "bench_col"}, {"bounds", {prim(solid, {0.9f, 0.4f, 0.3f}, {0, 0.4f, 0}, {{"surface", "wood"}})}}});
    world.push_back({{"name", "watertowersupport_col"}, {"bounds", {prim(solid, {0.3f, 4.0f, 0.3f}, {0, 4.0f, 0}, {{"surface", "wood"}})}}});
    world.push_back({{"name", "watertowertank_col"},
                     {"bounds",
                      {prim(solid, {3.0f, 2.5f, 3.0f}, {0, 0, 0}, {{"surface", "wood"}}),
                       prim({"PrimVsObjects", "Internal"}, {2.5f, 2.0f, 2.5f}, {0, 0, 0})}}});
    return {{"cars", cars}, {"world", world}};
}

struct Placed {
    int id;
    std::string type, model;
    glm::vec3 pos;
    float yaw;  // degrees
};

std::vector<Placed> placedProps() {
    std::vector<Placed> list;
    int id = 1;
    // The kerb line: 4 m apart along the straight, 13 m east of its centre line.
    for (int i = 0; i < 4; ++i) list.push_back({id++, "cone", "cone", {413.0f, 230.0f + 4.0f * float(i), city::kGroundZ}, 0});
    list.push_back({id++, "drum", "drum", {415.0f, 260.0f, city::kGroundZ}, 0});
    list.push_back({id++, "drum", "drum", {416.0f, 261.5f, city::kGroundZ}, 30});
    list.push_back({id++, "bench", "bench", {418.0f, 280.0f, city::kGroundZ}, 90});
    list.push_back({id++, "", "mailbox", {418.0f, 290.0f, city::kGroundZ}, 0});
    const float park = city::kSlabTop;
    for (const glm::vec2 leg : {glm::vec2(246, 246), glm::vec2(254, 246), glm::vec2(246, 254), glm::vec2(254, 254)})
        list.push_back({id++, "watertowersupport", "watertowersupport", {leg.x, leg.y, park}, 0});
    list.push_back({id++, "watertowertank", "watertowertank", {250.0f, 250.0f, park + 10.5f}, 0});
    return list;
}

const char* collisionOf(const std::string& type) {
    if (type == "cone") return "cone_col";
    if (type == "drum") return "drum_col";
    if (type == "bench") return "bench_col";
    if (type == "watertowersupport") return "watertowersupport_col";
    if (type == "watertowertank") return "watertowertank_col";
    return "";  // the mailbox stands as the default post
}

Json propType(double mass, double detach, const std::string& collection, int cost) {
    return {{"MASS", mass},
            {"DETACH_FORCE", detach},
            {"MOMENT", {1.5, 1.5, 1.5}},
            {"COST_TO_STATE", cost},
            {"KILL_OFF_SCREEN", 8.0},
            {"RESPAWN_TIME", 120.0},
            {"NO_CAR_EFFECT", true},
            {"SimplePhysics", false},
            {"rigidbodyspecs", {{"collection", collection}}},
            {"EventSequencer", ""}};
}

}  // namespace

Json crashEffects() {
    Json types = {{"cone", propType(5, 0, "smackable", 10)},
                  {"drum", propType(40, 100, "smackable", 25)},
                  // A negative detach force never lets go.
                  {"bench", propType(60, -1, "smackable", 0)},
                  {"watertowersupport", propType(800, 2000, "heavy", 500)},
                  {"watertowertank", propType(6000, 50000, "heavy", 2000)}};
    Json smokeables = Json::array();
    for (const Placed& p : placedProps()) {
        Json entry = {{"id", p.id},
                      {"pos", {p.pos.x, p.pos.y, p.pos.z}},
                      {"yaw", p.yaw},
                      {"collision", collisionOf(p.type)},
                      {"sceneryModel", p.model}};
        if (!p.type.empty()) entry["type"] = p.type;
        smokeables.push_back(std::move(entry));
    }
    Json markers = {{{"name", "WaterTowerMoment"}, {"pos", {250.0, 250.0, city::kSlabTop + 14.0}}},
                    // Not a moment: its name does not end in "Moment".
                    {{"name", "BustedMomentMarker"}, {"pos", {600.0, 600.0, 0.0}}}};
    return {{"library", {{"smackableTypes", types}}}, {"smokeables", smokeables}, {"positionMarkers", markers}};
}

namespace {

Json smackablesFile() {
    Json objects = Json::array();
    for (const Placed& p : placedProps()) {
        const double a = double(p.yaw) * 3.14159265358979 / 180.0, c = std::cos(a), s = std::sin(a);
        objects.push_back({{"id", p.id},
                           {"glb", "props/" + p.model + ".glb"},
                           {"matrix", {c, s, 0.0, 0.0, -s, c, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, p.pos.x, p.pos.y, p.pos.z, 1.0}}});
    }
    return {{"objects", objects}};
}

// One small model in its own colours, z up, standing on its origin.
std::vector<uint8_t> propModel(const std::string& name, const std::vector<std::pair<glm::vec3, glm::vec3>>& boxes,
                               std::array<float, 4> colour, std::array<float, 4> trim) {
    GLBWriter glb;
    glb.material({{"name", name + "_MAIN"}, {"pbrMetallicRoughness", {{"baseColorFactor", colour}}}});
    glb.material({{"name", name + "_TRIM"}, {"pbrMetallicRoughness", {{"baseColorFactor", trim}}}});
    std::vector<MeshPrimitive> parts;
    for (size_t i = 0; i < boxes.size(); ++i) parts.push_back(car::block(boxes[i].first, boxes[i].second, i == 0 ? 0 : 1));
    const int mesh = glb.mesh(name, parts);
    glb.setRoots({glb.node({{"name", name}, {"mesh", mesh}})});
    return glb.bytes();
}

void writePropModels(const fs::path& folder) {
    using Box = std::pair<glm::vec3, glm::vec3>;
    writeBytes(folder / "cone.glb", propModel("cone", {Box({-0.08f, -0.08f, 0.04f}, {0.08f, 0.08f, 0.75f}), Box({-0.2f, -0.2f, 0}, {0.2f, 0.2f, 0.04f})},
                                              {1, 0.4f, 0.05f, 1}, {0.1f, 0.1f, 0.1f, 1}));
    writeBytes(folder / "drum.glb", propModel("drum", {Box({-0.3f, -0.3f, 0}, {0.3f, 0.3f, 0.9f}), Box({-0.32f, -0.32f, 0.42f}, {0.32f, 0.32f, 0.48f})},
                                              {0.1f, 0.3f, 0.8f, 1}, {0.85f, 0.85f, 0.85f, 1}));
    writeBytes(folder / "bench.glb", propModel("bench", {Box({-0.3f, -0.9f, 0.4f}, {0.3f, 0.9f, 0.5f}), Box({-0.05f, -0.8f, 0}, {0.05f, 0.8f, 0.4f})},
                                               {0.55f, 0.35f, 0.2f, 1}, {0.2f, 0.2f, 0.2f, 1}));
    writeBytes(folder / "mailbox.glb", propModel("mailbox", {Box({-0.2f, -0.25f, 1.0f}, {0.2f, 0.25f, 1.4f}), Box({-0.05f, -0.05f, 0}, {0.05f, 0.05f, 1.0f})},
                                                 {0.1f, 0.2f, 0.6f, 1}, {0.3f, 0.3f, 0.3f, 1}));
    writeBytes(folder / "watertowersupport.glb",
               propModel("watertowersupport", {Box({-0.3f, -0.3f, 0}, {0.3f, 0.3f, 8.0f}), Box({-0.4f, -0.4f, 0}, {0.4f, 0.4f, 0.3f})},
                         {0.45f, 0.3f, 0.2f, 1}, {0.3f, 0.3f, 0.3f, 1}));
    writeBytes(folder / "watertowertank.glb",
               propModel("watertowertank", {Box({-3, -3, -2.5f}, {3, 3, 2.5f}), Box({-3.2f, -3.2f, 2.5f}, {3.2f, 3.2f, 3.0f})},
                         {0.6f, 0.45f, 0.3f, 1}, {0.35f, 0.2f, 0.15f, 1}));
}

}  // namespace

void writeCrashData(const fs::path& dataFolder) {
    writeJson(dataFolder / "bounds.json", boundsFile());
    writeJson(dataFolder / "smackables.json", smackablesFile());
    writePropModels(dataFolder / "props");
}

}  // namespace sample
