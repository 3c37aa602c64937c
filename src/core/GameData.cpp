/*
 * Reads the game's JSON data from one root folder into typed structures and answers lookups of car
 * attributes. The constructor needs world.json, so a failure to parse or decode it leaves the
 * constructor as an exception, while zones.json and cars.json go through optionalFile and fall
 * back to empty. The decoders pass a growing place string such as "world.json: tiles[3].near" down
 * to JsonRead, so that a failure can name the exact value. Tiles with paths outside the data
 * folder or with repeated ids are dropped with a warning instead of failing the load.
 */
#include "core/GameData.h"

#include "core/DataFile.h"
#include "core/DataPath.h"
#include "core/JsonRead.h"
#include "core/References.h"
#include "core/Warn.h"

#include <algorithm>
#include <cctype>

namespace sorvanne {
namespace {

using JsonRead::Json;

// A model path inside the data folder, standardised; a path that leaves it is kept as written
// and makes the tile unusable.
std::string tilePath(const Json& tile, const char* key, const std::string& where) {
    // Keeping the raw path on refusal lets unusable() find it again later and quote it as the file
    // spells it.
    const std::string path = JsonRead::string(JsonRead::required(tile, key, where), where + "." + key);
    const std::optional<std::filesystem::path> inside = standardInside(path);
    return inside ? inside->string() : path;
}

// What makes a tile unusable, after its place; empty when it is usable.
std::string unusable(const WorldTile& t) {
    // near is tested before far, so when both lie outside only near is reported. The test runs on
    // paths tilePath already standardised, so it relies on standardInside accepting its own
    // results.
    for (const auto& [key, path] : {std::pair{"near", &t.near}, std::pair{"far", &t.far}})
        if (!standardInside(*path))
            return "." + std::string(key) + " «" + *path + "» es una ruta fuera de la carpeta de datos";
    return {};
}

WorldFile decodeWorld(const Json& json) {
    JsonRead::object(json, "world.json");
    WorldFile world;
    world.disc = JsonRead::string(JsonRead::required(json, "disc", "world.json"), "world.json: disc");
    if (const Json* size = JsonRead::optional(json, "tileSize")) world.tileSize = JsonRead::number(*size, "world.json: tileSize");
    const Json& tiles = JsonRead::array(JsonRead::required(json, "tiles", "world.json"), "world.json: tiles");
    world.tiles.reserve(tiles.size());
    // Holds positions in the JSON list, not in world.tiles: the two drift apart as soon as a tile
    // is skipped. If tiles[0] is left out and tiles[1] and tiles[3] share an id, the warning for
    // tiles[3] names tiles[1], though that tile sits at world.tiles[0].
    std::unordered_map<std::string, size_t> firstOfId;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const std::string where = "tiles[" + std::to_string(i) + "]";
        // A tile that cannot be read stops the city; its line names the file.
        const std::string place = "world.json: " + where;
        const Json& t = JsonRead::object(tiles[i], place);
        auto num = [&](const char* key) { return JsonRead::number(JsonRead::required(t, key, place), place + "." + key); };
        auto integer = [&](const char* key) {
            return JsonRead::integer(JsonRead::required(t, key, place), place + "." + key);
        };
        WorldTile tile;
        tile.id = JsonRead::string(JsonRead::required(t, "id", place), place + ".id");
        tile.x = num("x");
        tile.y = num("y");
        tile.size = num("size");
        tile.near = tilePath(t, "near", place);
        tile.far = tilePath(t, "far", place);
        tile.tris = integer("tris");
        tile.farTris = integer("farTris");
        tile.zMin = num("zMin");
        tile.zMax = num("zMax");
        // A tile whose model lies outside the data folder is left out; the rest of the city loads.
        if (const std::string why = unusable(tile); !why.empty()) {
            // The reason starts with a dot, so it joins onto the place as "tiles[3].near «...»".
            // Skipping here, before the id is recorded, means an unusable tile does not claim its
            // id, and a later usable tile with the same id is still kept.
            warn("world.json: se omite " + where + " «" + tile.id + "»: " + where + why);
            continue;
        }
        // A tile streams by its id: one listed again would load twice over the first.
        if (const auto [first, fresh] = firstOfId.try_emplace(tile.id, i); !fresh) {
            // try_emplace leaves the existing entry alone, so a third tile with the same id is
            // also reported against the first.
            warn(References::repeatLine("world.json: " + where, tile.id, "tiles[" + std::to_string(first->second) + "]",
                                        "se omite"));
            continue;
        }
        world.tiles.push_back(std::move(tile));
    }
    return world;
}

std::vector<float> position(const Json& owner, const std::string& where) {
    return JsonRead::numbers(JsonRead::required(owner, "position", where), where + ".position");
}

// One malformed zone fails the whole list, not just its own entry; optionalFile then leaves the
// game without zones.
std::vector<Zone> decodeZones(const Json& json) {
    const Json& list =
        JsonRead::array(JsonRead::required(JsonRead::object(json, "zones.json"), "zones", "zones.json"), "zones.json: zones");
    std::vector<Zone> zones;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string where = "zones.json: zones[" + std::to_string(i) + "]";
        const Json& z = JsonRead::object(list[i], where);
        Zone zone;
        zone.collection = JsonRead::string(JsonRead::required(z, "collection", where), where + ".collection");
        zone.zoneType = JsonRead::string(JsonRead::required(z, "zoneType", where), where + ".zoneType");
        zone.position = position(z, where);
        // A respawn may be absent, but one that is present must have its own position; only its
        // rotation may be left out.
        if (const Json* r = JsonRead::optional(z, "respawn")) {
            const std::string rw = where + ".respawn";
            JsonRead::object(*r, rw);
            Zone::Respawn respawn;
            respawn.position = position(*r, rw);
            if (const Json* rot = JsonRead::optional(*r, "rotation")) respawn.rotation = JsonRead::number(*rot, rw + ".rotation");
            zone.respawn = std::move(respawn);
        }
        if (const Json* bin = JsonRead::optional(z, "binIndex")) zone.binIndex = JsonRead::integer(*bin, where + ".binIndex");
        zones.push_back(std::move(zone));
    }
    return zones;
}

std::vector<std::vector<float>> listOfLists(const Json& value, const std::string& where) {
    JsonRead::array(value, where);
    std::vector<std::vector<float>> out;
    for (size_t i = 0; i < value.size(); ++i) out.push_back(JsonRead::numbers(value[i], where + "[" + std::to_string(i) + "]"));
    return out;
}

// Each attribute is optional, so an empty object decodes to a CarAttribs with its defaults. A key
// that is present is still decoded strictly, and its failure costs the whole cars file.
CarAttribs decodeCar(const Json& c, const std::string& where) {
    JsonRead::object(c, where);
    CarAttribs car;
    auto floats = [&](const char* key, std::optional<std::vector<float>>& field) {
        if (const Json* v = JsonRead::optional(c, key)) field = JsonRead::numbers(*v, where + "." + key);
    };
    auto lists = [&](const char* key, std::optional<std::vector<std::vector<float>>>& field) {
        if (const Json* v = JsonRead::optional(c, key)) field = listOfLists(*v, where + "." + key);
    };
    lists("tires", car.tires);
    if (const Json* v = JsonRead::optional(c, "className")) car.className = JsonRead::string(*v, where + ".className");
    if (const Json* v = JsonRead::optional(c, "spokes")) car.spokes = JsonRead::integer(*v, where + ".spokes");
    floats("skidWidth", car.skidWidth);
    lists("kitWidthScale", car.kitWidthScale);
    floats("kitOffsetFront", car.kitOffsetFront);
    floats("kitOffsetRear", car.kitOffsetRear);
    floats("camber", car.camber);
    floats("feCompression", car.feCompression);
    floats("rimSize", car.rimSize);
    return car;
}

std::unordered_map<std::string, CarAttribs> decodeCars(const Json& json) {
    const Json& map =
        JsonRead::object(JsonRead::required(JsonRead::object(json, "cars.json"), "cars", "cars.json"), "cars.json: cars");
    std::unordered_map<std::string, CarAttribs> cars;
    // Keys are stored as written. carAttribs lower-cases what it is asked for, so an entry must be
    // in lower case here to be found.
    for (auto it = map.begin(); it != map.end(); ++it)
        cars.emplace(it.key(), decodeCar(it.value(), "cars.json: cars." + it.key()));
    return cars;
}

// An optional file: when it is missing the field stays empty silently; when it does not read or
// decode the field stays empty too, and the warning says why.
template <typename T, typename Decode>
T optionalFile(const std::filesystem::path& path, Decode decode, const char* consequence) {
    T out{};
    // Tell::keep hands the lines back so the consequence can be appended to those of a damaged
    // file, as in "<line>; sin zonas". The assignment to out happens only after decode returns, so
    // a decoder that throws leaves it empty.
    const DataFile::Outcome read = DataFile::json(
        path, path.filename().string(), [&](const Json& json) { out = decode(json); }, DataFile::Tell::keep);
    for (const std::string& line : read.lines)
        warn(read.found == DataFile::Found::damaged ? line + "; " + consequence : line);
    return read.read() ? out : T{};
}

}  // namespace

GameData::GameData(std::filesystem::path rootFolder) : root(std::move(rootFolder)) {
    // Read first: if it throws, the optional files are not opened and no warnings about them
    // appear.
    world = decodeWorld(JsonRead::parseFile(root / "world.json"));
    zones = optionalFile<std::vector<Zone>>(root / "zones.json", decodeZones, "sin zonas");
    cars = optionalFile<std::unordered_map<std::string, CarAttribs>>(root / "cars.json", decodeCars,
                                                                     "sin atributos de coches");
}

// Built once, on the first call, and shared by all GameData objects. Its keys must be lower case,
// because carAttribs searches it with the lowered key.
const std::unordered_map<std::string, std::string>& GameData::attribAlias() {
    static const std::unordered_map<std::string, std::string> alias{{"bmwm3", "bmwm3gtr"}};
    return alias;
}

// A direct entry wins over an alias: "BMWM3" is lowered to "bmwm3", and only if cars lacks that is
// "bmwm3gtr" tried. An alias is followed once, not chained. Null means neither was found. The
// pointer refers into cars, so it must not outlive this object or the entry.
const CarAttribs* GameData::carAttribs(const std::string& key) const {
    std::string lower = key;
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF,
    // which a plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (auto it = cars.find(lower); it != cars.end()) return &it->second;
    if (auto alias = attribAlias().find(lower); alias != attribAlias().end())
        if (auto it = cars.find(alias->second); it != cars.end()) return &it->second;
    return nullptr;
}

}  // namespace sorvanne
