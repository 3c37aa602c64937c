// The city's enterable garages: a safehouse garage on the block north-west of the safehouse
// crossing, a car lot on the road x = 100 and a customisation shop with a textured roller door on
// the road x = 700. Each door sits on a block's edge and faces a road, so the 18 m in front of it
// are open street, and each has a front of its own built out of the block, so the street shows
// where it is. One more entry has a zone of one number, which the reader must leave out. The mods
// restyle the safehouse garage.
#include "SampleGarages.h"

#include "SampleCar.h"
#include "SampleCity.h"

#include <cmath>

namespace sample {
namespace garages {
namespace {

Json building(const std::string& name, float cx, float cy, float along, float across, float height) {
    return {{"name", name}, {"center", {cx, cy}}, {"along", along}, {"across", across}, {"height", height}, {"floor", 0}};
}

// A garage whose zone is a circle of `radius` m `zoneOut` m in front of the door.
Json garage(const std::string& key, const std::string& zoneType, float doorX, float doorY, float outX, float outY,
            float radius, float zoneOut = 6) {
    return {{"collection", "CITY/GARAGES/" + key},
            {"zoneType", zoneType},
            {"zone", {doorX + outX * zoneOut, doorY + outY * zoneOut, city::kGroundZ}},
            {"radius", radius},
            {"out", {outX, outY}},
            {"door", {doorX, doorY, city::kGroundZ}},
            {"source", "muestra"}};
}

// Doors: the safehouse garage's is 6 m wide (the default), the lot's 8 m, the shop's 5 m.
constexpr GarageDoor kSafehouseDoor{380, 425, 3}, kLotDoor{120, 650, 4}, kShopDoor{720, 60, 2.5f};
constexpr float kLotDoorHeight = 4.5f, kShopDoorHeight = 3.5f;
// Each front reaches back to the block's building, 4 m behind the slab's edge.
constexpr float kFrontDepth = 4;

}  // namespace
}  // namespace garages

// Grey steel slats with a dark groove at the foot of each.
Picture rollerDoorPicture() {
    return paint(64, 64, [](float, float v) -> std::array<float, 4> {
        const float rib = std::fmod(v * 8, 1.0f);
        const float shade = rib > 0.85f ? 0.35f : 0.62f + 0.08f * rib;
        return {shade, shade, shade * 1.05f, 1};
    });
}

Json shortZoneGarage() {
    Json shortZone = garages::garage("ZONA_CORTA", "safehouse", 250, 320, 0, -1, 6);
    shortZone["zone"] = {220};
    return shortZone;
}

std::vector<GarageDoor> garageDoors() { return {garages::kSafehouseDoor, garages::kLotDoor, garages::kShopDoor}; }

std::vector<GarageFront> garageFronts() {
    using namespace garages;
    // The safehouse door is 5 m from its block's south corner, so its front reaches north.
    return {{"GARAJE_CASA", kSafehouseDoor, 1, 0, 4, 8.5f, -4.5f, kFrontDepth, 6, {0.62f, 0.58f, 0.52f, 1}, {0.15f, 0.45f, 0.25f, 1}},
            {"CONCESIONARIO", kLotDoor, -1, 0, kLotDoorHeight, 14, -14, kFrontDepth, 7, {0.7f, 0.72f, 0.74f, 1}, {0.1f, 0.25f, 0.7f, 1}},
            {"TALLER", kShopDoor, -1, 0, kShopDoorHeight, 7, -7, kFrontDepth, 6, {0.45f, 0.45f, 0.48f, 1}, {0.85f, 0.45f, 0.05f, 1}}};
}

void writeGarages(const fs::path& dataFolder, const fs::path& out) {
    using garages::building, garages::garage, garages::kSafehouseDoor, garages::kLotDoor, garages::kShopDoor;
    // The block [320, 380] × [420, 480]: its east face looks onto the road x = 400 just north of
    // the safehouse crossing.
    // The buildings are wide and high enough to hold the 20 m square, 6 m high sample rooms.
    Json safehouse = garage("SAFEHOUSE_01", "safehouse", kSafehouseDoor.x, kSafehouseDoor.y, 1, 0, 6);
    safehouse["building"] = building("GARAJE_CASA", 368, 425, 24, 22, 7);
    // The west face of the block [120, 180] × [620, 680] on the road x = 100. The arrest leaves
    // the car 18 m out from this door: the small zone 2 m out keeps that point outside it and far
    // enough to arm the door, so the player drives straight in.
    Json lot = garage("CARLOT_01", "carlot", kLotDoor.x, kLotDoor.y, -1, 0, 1, 2);
    lot["building"] = building("CONCESIONARIO", 132, 650, 24, 28, 7);
    lot["doorSize"] = {kLotDoor.halfWidth * 2, garages::kLotDoorHeight};
    // The west face of the block [720, 780] × [20, 80] on the road x = 700, south of the avenue.
    Json shop = garage("CUSTOMSHOP_01", "customshop", kShopDoor.x, kShopDoor.y, -1, 0, 6);
    shop["building"] = building("TALLER", 732, 60, 24, 22, 7);
    shop["doorSize"] = {kShopDoor.halfWidth * 2, garages::kShopDoorHeight};
    shop["doorTexture"] = "ROLLER_DOOR_SHOP";
    // The converter's own top-level keys sit beside the list.
    writeJson(dataFolder / "garages.json", {{"version", 1}, {"garages", {safehouse, lot, shop}}});
    writeBytes(dataFolder / "textures" / "ROLLER_DOOR_SHOP.png", encodePNG(rollerDoorPicture()));

    // Taken in name order: "b" overrides the interior "a" sets and keeps its tint.
    const fs::path mods = out / "variants" / "garage-mods";
    fs::remove_all(mods);
    writeJson(mods / "a-naranja" / "mod.json",
              {{"id", "naranja"}, {"garages", {{"SAFEHOUSE_01", {{"interior", "CAR_LOT"}, {"tint", "#FF8000"}}}}}});
    writeJson(mods / "b-exposicion" / "mod.json",
              {{"id", "exposicion"},
               {"garages",
                {{"SAFEHOUSE_01",
                  {{"name", "Exposición"},
                   {"interior", "CUSTOMIZATION_SHOP"},
                   {"display", {{{"car", car::kDonor}, {"paint", "#2050C0"}, {"offset", {0, 3.5}}, {"yaw", 20}}}}}}}}});
}

}  // namespace sample
