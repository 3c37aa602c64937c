/*
 * Decodes the list of enterable garages and weeds out entries that could not be placed. load()
 * reads the file and hands its text to decode(), which cuts it down to the "garages" member, reads
 * every entry strictly and then judges them one by one. A malformed field fails the whole file,
 * while too few coordinates or a repeated key costs just that garage. Messages about single
 * garages collect in `lines`, which load() warns once decoding has succeeded.
 */
#include "garage/GarageInfo.h"

#include "core/DataFile.h"
#include "core/DataPath.h"
#include "core/FileRead.h"
#include "core/JsonRead.h"
#include "core/References.h"
#include "core/Warn.h"

#include <cstdint>
#include <unordered_map>

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::Reader;

constexpr const char* kGaragesFile = "garages.json";

GarageInfo::Building readBuilding(const Reader& r) {
    GarageInfo::Building b;
    b.name = r.string("name");
    b.center = r.numbers("center");
    b.along = r.number("along");
    b.across = r.number("across");
    b.height = r.number("height");
    b.floor = r.number("floor");
    return b;
}

// Checks presence and type but not how many numbers a list holds; that is left to tooFewNumbers,
// so a short list loses one garage instead of failing the file.
GarageInfo readGarage(const Reader& r) {
    GarageInfo g;
    g.collection = r.string("collection");
    g.zoneType = r.string("zoneType");
    g.zone = r.numbers("zone");
    g.radius = r.number("radius");
    g.building = r.optional("building", readBuilding);
    g.out = r.numbers("out");
    g.door = r.numbers("door");
    g.doorSize = r.optional("doorSize", JsonRead::each(JsonRead::as::number));
    g.doorTexture = r.optionalString("doorTexture");
    g.source = r.string("source");
    return g;
}

// Why placement could not use the garage's coordinates; none when it can.
std::optional<std::string> tooFewNumbers(const GarageInfo& g) {
    auto fewer = [](const char* what, size_t need) {
        return std::string("«") + what + "» tiene menos de " + std::to_string(need) + " números";
    };
    // The first shortage found is the one reported. Later code may index x and y of these lists
    // without checking, as long as the garage came through decode.
    if (g.zone.size() < 2) return fewer("zone", 2);
    if (g.door.size() < 2) return fewer("door", 2);
    // The door's height comes from the zone when the door has none.
    if (g.door.size() < 3 && g.zone.size() < 3) return "ni «door» ni «zone» dan la altura";
    // Building and door size are optional: absent they pass, present they must be complete.
    if (g.building && g.building->center.size() < 2) return fewer("building.center", 2);
    if (g.doorSize && g.doorSize->size() < 2) return fewer("doorSize", 2);
    return std::nullopt;
}

}  // namespace

// Walks the components and remembers the last one with text, so a trailing slash does no harm:
// "a/b/" gives "b". "//" has no such component and comes back whole. `last` is a view into
// `collection`, hence the copy on return.
std::string GarageInfo::key() const {
    std::string_view rest = collection, last;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (!part.empty()) last = part;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return last.empty() ? collection : std::string(last);
}

std::string filteredGarages(std::string_view text) {
    const std::optional<Json> json = JsonRead::treeIfValid(text);
    // Text that cannot be narrowed goes on unchanged, so that decode's own parse and reader report
    // what is wrong with it, under the file's name.
    if (!json || !json->is_object() || !json->contains("garages")) return std::string(text);
    try {
        return Json{{"garages", (*json)["garages"]}}.dump();
    } catch (const Json::exception&) {
        return std::string(text);
    }
}

std::vector<GarageInfo> GarageInfo::decode(std::string_view text, std::vector<std::string>& lines) {
    // Needs the original text: the filtered one is written from a parsed tree, where a key given
    // twice no longer shows.
    DataFile::tellKeysTwice(text, kGaragesFile);
    const Json json = JsonRead::parse(filteredGarages(text), kGaragesFile);
    std::vector<GarageInfo> all;
    try {
        all = Reader::file(json, "el archivo").list("garages", readGarage);
    } catch (const Error& e) {
        // The reader knows its root just as "el archivo", so the file name is added here; the
        // parse above was given the name directly.
        throw Error(std::string(kGaragesFile) + ": " + e.what());
    }
    std::vector<GarageInfo> kept;
    std::unordered_map<std::string, size_t> firstOfKey;
    for (size_t i = 0; i < all.size(); ++i) {
        GarageInfo& g = all[i];
        const std::string entry = "garages[" + std::to_string(i) + "] (" + g.key() + ")";
        // This test comes before the key is recorded, so a garage left out here does not claim its
        // key. If garages[0] has a single number in "zone" and garages[1] shares its key,
        // garages[1] is kept.
        if (const std::optional<std::string> why = tooFewNumbers(g)) {
            lines.push_back(std::string(kGaragesFile) + ": se omite " + entry + ": " + *why);
            continue;
        }
        if (g.doorTexture && !isPlainFileName(*g.doorTexture)) {
            lines.push_back(std::string(kGaragesFile) + ": " + entry + ": «doorTexture» «" + *g.doorTexture +
                            "» no es un nombre de archivo; se ignora");
            // Loses the texture but not the garage, which goes on as if it had named none.
            g.doorTexture.reset();
        }
        // Any other kind is taken as a safehouse; one of none of the three names is told so.
        if (g.zoneType != "carlot" && g.zoneType != "customshop" && g.zoneType != "safehouse")
            lines.push_back(std::string(kGaragesFile) + ": " + entry + ": «zoneType» «" + g.zoneType +
                            "» no es carlot, customshop ni safehouse; se toma como refugio");
        // A garage is known by its key (its scene, its mod entry): the first of a key is the garage.
        const auto [first, fresh] = firstOfKey.try_emplace(g.key(), i);
        if (!fresh) {
            // The index stored is the position in the file, not in `kept`, so the line points to
            // the entry a reader can count to.
            lines.push_back(References::repeatLine(std::string(kGaragesFile) + ": garages[" + std::to_string(i) + "]",
                                                   g.key(), "garages[" + std::to_string(first->second) + "]", "se omite"));
            continue;
        }
        // Moved last, because the key and the messages above still read from `g`.
        kept.push_back(std::move(g));
    }
    return kept;
}

// No value means there is no usable file; an empty vector means the file decoded but left no
// garage.
std::optional<std::vector<GarageInfo>> GarageInfo::load(const std::filesystem::path& root) {
    const std::filesystem::path path = root / kGaragesFile;
    std::error_code error;
    // A query that fails counts as a missing file and is passed over silently.
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    std::vector<std::string> lines;
    try {
        const std::vector<uint8_t> bytes = readFileOrThrow(path);
        std::vector<GarageInfo> garages =
            decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), lines);
        for (const std::string& line : lines) warn(line);
        return garages;
    } catch (const Error& e) {
        warn(std::string(e.what()) + "; no hay garajes");
        return std::nullopt;
    }
}

}  // namespace sorvanne
