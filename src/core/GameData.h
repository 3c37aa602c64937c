#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanne {

struct WorldTile {
    std::string id;
    float x = 0, y = 0;  // minimum corner, metres
    float size = 0;      // edge length, metres
    std::string near;    // detailed GLB, relative to the data folder
    std::string far;     // coarse GLB, relative to the data folder
    int tris = 0;
    int farTris = 0;
    float zMin = 0, zMax = 0;
};

struct WorldFile {
    std::string disc;
    std::vector<WorldTile> tiles;  // converter order: the tie-break of tile streaming
    std::optional<float> tileSize;
};

struct Zone {
    struct Respawn {
        std::vector<float> position;
        std::optional<float> rotation;  // degrees
    };
    std::string collection;
    std::string zoneType;
    std::vector<float> position;
    std::optional<Respawn> respawn;
    std::optional<int> binIndex;
};

struct CarAttribs {
    std::optional<std::vector<std::vector<float>>> tires;
    std::optional<std::string> className;
    std::optional<int> spokes;
    std::optional<std::vector<float>> skidWidth;
    std::optional<std::vector<std::vector<float>>> kitWidthScale;
    std::optional<std::vector<float>> kitOffsetFront;
    std::optional<std::vector<float>> kitOffsetRear;
    std::optional<std::vector<float>> camber;
    std::optional<std::vector<float>> feCompression;
    std::optional<std::vector<float>> rimSize;
};

// The loaded data folder. Read-only once built, so loader threads may read it without locks.
class GameData {
public:
    // Throws Error when world.json cannot be read or decoded. zones.json and cars.json are optional:
    // missing, they leave their fields empty; malformed, they do the same with a warning.
    explicit GameData(std::filesystem::path root);

    // Any case; "bmwm3" falls back to "bmwm3gtr".
    const CarAttribs* carAttribs(const std::string& key) const;

    static const std::unordered_map<std::string, std::string>& attribAlias();

    std::filesystem::path root;
    WorldFile world;
    std::vector<Zone> zones;
    std::unordered_map<std::string, CarAttribs> cars;  // keys as written in cars.json
};

}  // namespace sorvanne
