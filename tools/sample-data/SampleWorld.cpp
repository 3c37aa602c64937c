/*
 * Builds the JSON files of a sample data folder, with its tiles, zones and car attributes, and the
 * marker files of a finished install. writeDataFolder() makes one complete folder, taking the
 * layout from the city's blocks, tiles and constants. writeLocatorVariants() calls it for each
 * variant and then spoils the markers of some, so the data has to be written before the markers
 * are changed.
 */
#include "SampleCity.h"
#include "SampleFiles.h"

#include <algorithm>

namespace sample {
namespace {

Json world(const std::string& disc) {
    // Above the tallest block with its 0.2 m pavement.
    float zMax = 0;
    // One height serves every tile, even those with low blocks: a tallest block of 30 gives 31.
    for (const city::Block& block : city::blocks()) zMax = std::max(zMax, block.height + 1.0f);
    Json tiles = Json::array();
    for (const city::Tile& tile : city::tiles()) {
        // The id also names the two models: tile 2, 3 becomes T2_3, with tiles/T2_3.glb near and
        // tiles/T2_3_far.glb far.
        const std::string id = "T" + std::to_string(tile.tx) + "_" + std::to_string(tile.ty);
        // Whole metres go out as JSON integers, the heights as decimals: a converter writes both.
        tiles.push_back({{"id", id},
                         {"x", int(tile.tx * city::kTileSize)},
                         {"y", int(tile.ty * city::kTileSize)},
                         {"size", int(city::kTileSize)},
                         {"near", "tiles/" + id + ".glb"},
                         {"far", "tiles/" + id + "_far.glb"},
                         {"tris", tileTriangles(tile, true)},
                         {"farTris", tileTriangles(tile, false)},
                         {"zMin", -1.0},
                         {"zMax", zMax}});
    }
    return {{"disc", disc}, {"tileSize", city::kTileSize}, {"tiles", tiles}};
}

// The optional fields differ on purpose of the data: the car lot has no respawn, and the garage's
// respawn has a position but no rotation.
Json zones() {
    return {{"zones",
             {{{"collection", "SAFEHOUSE_01"},
               {"zoneType", "safehouse"},
               {"position", {city::kSafehouseX, city::kSafehouseY, city::kGroundZ}},
               {"respawn",
                {{"position", {city::kRespawnX, city::kRespawnY, city::kRespawnZ}}, {"rotation", int(city::kRespawnHeading)}}},
               {"binIndex", 15}},
              // On the street before the car lot's door, where the map's icon leads.
              {{"collection", "CARLOT_01"}, {"zoneType", "carlot"}, {"position", {112.0, 650.0, 0.0}}},
              {{"collection", "GARAGE_01"},
               {"zoneType", "garage"},
               {"position", {700.0, 100.0, 0.0}},
               {"respawn", {{"position", {700.0, 120.0, 0.5}}}}}}}};
}

// Tyre records in the order front left, front right, rear right, rear left: x, y, z of the axle
// (model space, metres) and the tyre radius. Kit offsets are millimetres, camber in units of 7°.
Json carAttribs(float width) {
    // The axles sit half the width to each side, left being positive y: a width of 1.70 puts them
    // at 0.85 and -0.85.
    const float half = width / 2;
    return {{"className", "sports"},
            {"spokes", 5},
            {"tires", {{1.40, half, 0.33, 0.33}, {1.40, -half, 0.33, 0.33}, {-1.35, -half, 0.33, 0.34}, {-1.35, half, 0.33, 0.34}}},
            {"skidWidth", {0.245, 0.245, 0.265, 0.265}},
            {"kitWidthScale", {{1.0, 1.0}, {1.04, 1.05}}},
            {"kitOffsetFront", {0.0, 20.0}},
            {"kitOffsetRear", {0.0, 30.0}},
            {"camber", {-0.15, -0.1}},
            {"feCompression", {0.01, 0.01}},
            {"rimSize", {18.0, 18.0}}};
}

// Only four of the ten keys of carAttribs() are present, and the signs of x are reversed: the
// first two tyres lie at negative x.
Json donorAttribs() {
    return {{"className", "sports"},
            {"spokes", 0x85},
            {"tires", {{-1.30, 0.78, 0.32, 0.32}, {-1.30, -0.78, 0.32, 0.32}, {1.30, -0.78, 0.32, 0.32}, {1.30, 0.78, 0.32, 0.32}}},
            {"skidWidth", {0.235, 0.235, 0.235, 0.235}}};
}

}  // namespace

// The log is the same for every folder; what the install claims about itself is in the JSON the
// caller passes.
void writeInstallMarkers(const fs::path& folder, const Json& installOk) {
    writeText(folder / "install.log", "PASO 1/1 · datos de muestra\n");
    writeJson(folder / "install.ok", installOk);
}

void writeDataFolder(const fs::path& folder, const std::string& disc, const fs::path& iso) {
    writeJson(folder / "world.json", world(disc));
    writeJson(folder / "zones.json", zones());
    Json cars = {{"bmwm3gtre46", carAttribs(1.70f)}, {"bmwm3gtr", carAttribs(1.71f)}, {"rivalcoupe", donorAttribs()}};
    // Merged by key, so an entry of the same name from aiCarAttribs() would replace one above.
    cars.update(aiCarAttribs());
    writeJson(folder / "cars.json", {{"cars", cars}});
    // The markers come last, once the three data files are written.
    writeInstallMarkers(folder, {{"formatVersion", 12}, {"iso", iso.string()}});
}

void writeLocatorVariants(const fs::path& out) {
    const fs::path variants = out / "variants";
    const fs::path discs = out / "discs";
    writeDataFolder(variants / "two-discs" / "SLES-57912", "SLES-57912", discs / "pal.iso");
    writeDataFolder(variants / "two-discs" / "SLUS-24680", "SLUS-24680", discs / "ntsc-u.iso");

    const fs::path v11 = variants / "stale-v11" / "SLUS-24680";
    writeDataFolder(v11, "SLUS-24680", discs / "ntsc-u.iso");
    // Replaces the version 12 marker just written; the data files stay as in a current folder.
    writeInstallMarkers(v11, {{"formatVersion", 11}, {"iso", (discs / "ntsc-u.iso").string()}});

    const fs::path noVersion = variants / "stale-noversion" / "SLUS-24680";
    writeDataFolder(noVersion, "SLUS-24680", discs / "ntsc-u.iso");
    // This marker has no formatVersion key at all, and its iso path differs from the one passed to
    // writeDataFolder().
    writeInstallMarkers(noVersion, {{"iso", (discs / "missing.iso").string()}});

    const fs::path unfinished = variants / "unfinished" / "SLUS-24680";
    writeDataFolder(unfinished, "SLUS-24680", discs / "ntsc-u.iso");
    // Everything else stays, install.log included, so only the absent install.ok tells this folder
    // from a finished one.
    fs::remove(unfinished / "install.ok");
}

}  // namespace sample
