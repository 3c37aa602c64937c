#pragma once

#include "SampleCity.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sample {

using Json = nlohmann::json;
namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text);
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes);
// Pretty-printed, keys sorted, so every run writes the same bytes.
void writeJson(const fs::path& path, const Json& value);

// The data folder of one disc: world, zones, cars and install markers.
void writeDataFolder(const fs::path& folder, const std::string& disc, const fs::path& iso);
void writeInstallMarkers(const fs::path& folder, const Json& installOk);

// The city's tile models (near and far level of every tile) and their shared textures.
void writeTiles(const fs::path& folder);
// Triangles of a tile's near or far model, as a reader counts them.
int tileTriangles(const city::Tile& tile, bool near);
// A complete data folder with three faults for the tile audit: a near tile whose triangle count
// world.json overstates, a far tile that is not a GLB, and a near tile with an undecodable image.
void writeBrokenVariant(const fs::path& folder, const fs::path& iso);

// The lighting look: fx/fx.json.
void writeFx(const fs::path& dataFolder);

// frontend/index.json and the two front-end textures the application icon is drawn from.
void writeFrontend(const fs::path& dataFolder);
// The track screens' route maps and kind icons into the front end's texture index, their texts
// into the string tables.
void writeTrackScreenTextures(const fs::path& frontend, Json& textures);
void addTrackScreenTexts(Json& english, Json& spanish);
// The HUD's pictures into the front end's textures and their index entries.
void writeHudTextures(const fs::path& frontend, Json& textures);

// Collision blobs of the city under OUT/map-data, and malformed ones in the broken variant.
void writeCollision(const fs::path& out);

// The cars: models (the player's and a donor), presets.json with its images, the broken glass.
void writeCars(const fs::path& dataFolder);
// The garage interiors: interiors/<NAME>.glb of the five front-end stages.
void writeInteriors(const fs::path& dataFolder);
// The garages' prebuilt scenes under garage-scenes/ and the safehouse stage's reflection.
void writeGarageScenes(const fs::path& dataFolder);

// The AI's road graph and tables: roads.json and ai.json.
void writeRoads(const fs::path& dataFolder);
void writeAI(const fs::path& dataFolder);
// A roads.json whose segment names a missing node, and an ai.json of mistyped entries.
void writeBrokenRoads(const fs::path& dataFolder);
void writeBrokenAI(const fs::path& dataFolder);
// The AI world's car models under cars/, and their cars.json entries.
void writeAICars(const fs::path& dataFolder);
Json aiCarAttribs();

// races.json, the barrier wall file under collision/groups/ and the barrier model.
void writeRaces(const fs::path& dataFolder);
// Crash data: bounds.json, smackables.json and the prop models.
void writeCrashData(const fs::path& dataFolder);
// The crash part of effects.json: prop types, placed props, pursuit-breaker markers.
Json crashEffects();
// effects.json: the crash part, the particle part and the music's ambience map.
void writeEffects(const fs::path& dataFolder);

// music/: the music index, its project banks and the mix levels.
void writeMusic(const fs::path& dataFolder);
// The "Ambience" entry of effects.json's "parameterMaps".
Json ambienceParameterMap();

// physics.json in the main data folder.
void writePhysicsData(const fs::path& out);

// Copies of the finished main data folder: variants/no-physics (every car drives with the arcade
// model) and variants/no-fx (the default look), each without one optional part, and
// variants/bad-entries, with one entry each of garages.json, physics.json and scripts.json that
// the readers skip.
void writeVariantCopies(const fs::path& out);
// The bad entries of variants/bad-entries: a garage whose zone has one number, two script handlers
// that do not load (text that is not base64, a constant of a type no chunk has).
Json shortZoneGarage();
Json brokenHandlers();

// The locator's fixtures: a second disc, stale and unfinished conversions.
void writeLocatorVariants(const fs::path& out);

// A file of a sample disc image, from its sector on.
struct DiscFile {
    std::string name;  // with its ";1" version
    uint32_t sector = 0;
    std::vector<uint8_t> bytes;
};

// Small ISO 9660 images for the disc probe; `files` join the first one's root directory.
void writeDiscImages(const fs::path& discs, const std::vector<DiscFile>& files);

// The movie containers of the sample disc, each at a sector after the image's own.
std::vector<DiscFile> movieDiscFiles();
// The race events' movie names, as collections of gameplay.json (written with the scripts').
Json movieCollections();
// movies.json of the data folder, the containers loose under OUT/discs/movies and the movie
// variants: a broken container with an entry past its image, and no image at all.
void writeMovies(const fs::path& out, const fs::path& dataFolder);

}  // namespace sample
