#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

// One enterable garage of the data folder's garages.json.
struct GarageInfo {
    // The building that houses the garage.
    struct Building {
        std::string name;
        std::vector<float> center;  // x, y
        float along = 0;            // extent along the door's outward axis, metres
        float across = 0;           // extent across it, metres
        float height = 0;
        float floor = 0;            // kept; placement does not use it
    };

    std::string collection;  // "/"-separated path in the game's world data
    std::string zoneType;    // "carlot", "customshop", anything else a safehouse
    std::vector<float> zone;  // centre x, y and perhaps z
    float radius = 0;
    std::optional<Building> building;
    std::vector<float> out;   // outward direction of the door; fewer than two numbers means +x
    std::vector<float> door;  // centre on the ground: x, y and perhaps z
    std::optional<std::vector<float>> doorSize;  // width, height; 6 × 4 when absent
    std::optional<std::string> doorTexture;      // a PNG in textures/, by base name
    std::string source;

    // The last non-empty component of collection, or the whole of it when it has none: names the
    // garage's mod entry and scene file.
    std::string key() const;

    // The garages of garages.json in file order. Throws Error naming the file when it is not JSON,
    // or a required key is missing or of the wrong type anywhere. A garage with too few numbers in
    // zone, door, building.center or doorSize (or with no height in door nor in zone) is left out,
    // and a doorTexture that is not a plain file name is dropped; a garage whose key an earlier one
    // has is left out too: one line in `lines` for each.
    static std::vector<GarageInfo> decode(std::string_view text, std::vector<std::string>& lines);
    // <root>/garages.json decoded, its lines warned; none when the file is missing or unusable
    // (a warning says why when it is there).
    static std::optional<std::vector<GarageInfo>> load(const std::filesystem::path& root);
};

// The text of garages.json made into an object holding only its "garages" member, so other
// top-level keys never reach the decoder; the text unchanged when it is not JSON, not an object or
// has no "garages".
std::string filteredGarages(std::string_view text);

}  // namespace sorvanne
