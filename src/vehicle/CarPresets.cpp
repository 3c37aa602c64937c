/*
 * Reads presets.json into CarPreset values and answers queries on them. Decoding runs top down,
 * from the file to each preset to its colours, vinyl, rim and tint, and each level passes down the
 * path of the value it reads, so an error can say where it happened. A thrown Error climbs through
 * all those levels to the loader, which warns and keeps an empty list. The decoded list sits in
 * one cache behind a mutex, and the lookups by name and by rank work on copies of it.
 */
#include "vehicle/CarPresets.h"

#include "core/DataPath.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/Warn.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

namespace sorvanne {
namespace {

using JsonRead::Json;

using JsonRead::Reader;

// The colour text as written; one that is not hexadecimal draws black and is told here, once
// per reading of the file, without costing the preset.
std::string hexColour(const Reader& r, const char* key) {
    std::string text = r.string(key);
    // The text is returned unchanged even after the warning, since srgbFromHex turns the same text
    // into black later.
    if (!readsAsHex(text)) warn(r.path(key) + " «" + text + "» no es un color hexadecimal; se usa negro");
    return text;
}

// An image path inside the data folder.
std::optional<std::string> imagePath(const Reader& r, const char* key) {
    std::optional<std::string> path = r.optionalString(key);
    // Unlike a bad colour, a path leading out of the data folder throws, which ends the decoding
    // of the whole file.
    if (path && !isSafeRelativePath(*path))
        throw Error(r.path(key) + " «" + *path + "» debe ser una ruta dentro de la carpeta de datos");
    return path;
}

PresetColour colour(const Json& value, const std::string& where) {
    const Reader r(value, where);
    PresetColour c;
    c.name = r.string("name");
    c.rgb = hexColour(r, "rgb");
    c.gloss = r.integer("gloss");
    c.finish = r.string("finish");
    c.material = r.optionalString("material");
    return c;
}

std::optional<PresetColour> optionalColour(const Reader& r, const char* key) {
    const Json* v = JsonRead::optional(r.object, key);
    return v ? std::optional(colour(*v, r.path(key))) : std::nullopt;
}

CarPreset::Vinyl vinyl(const Json& value, const std::string& where) {
    const Reader r(value, where);
    CarPreset::Vinyl v;
    v.name = r.string("name");
    v.texture = r.string("texture");
    v.image = imagePath(r, "image");
    v.mask = imagePath(r, "mask");
    v.remap = r.integer("remap");
    v.numColours = r.integer("numColours");
    if (const Json* list = JsonRead::optional(r.object, "colours")) {
        JsonRead::array(*list, r.path("colours"));
        for (size_t i = 0; i < list->size(); ++i) {
            const Json& entry = (*list)[i];
            // A null entry still takes its place in the list, because CarSkin picks palette
            // colours by position: with [null, X], X stays the second colour and the first keeps
            // its default.
            if (entry.is_null())
                v.colours.emplace_back();
            else
                v.colours.emplace_back(colour(entry, r.path("colours") + "[" + std::to_string(i) + "]"));
        }
    }
    return v;
}

CarPreset preset(const Json& value, const std::string& where) {
    const Reader r(value, where);
    CarPreset p;
    p.name = r.string("name");
    p.car = r.string("car");
    p.base = r.string("base");
    if (const Json* rank = JsonRead::optional(r.object, "zuredurov"))
        p.zuredurov = JsonRead::integer(*rank, r.path("zuredurov"));
    p.kit = r.integer("kit");
    const Json& solids = JsonRead::array(r.at("solids"), r.path("solids"));
    for (size_t i = 0; i < solids.size(); ++i) {
        // The index goes into the path, so a fault in the third part of the first preset is
        // reported under "presets[0]" and "solids[2]".
        const Reader s(solids[i], r.path("solids") + "[" + std::to_string(i) + "]");
        p.solids.push_back({s.string("slot"), s.string("part"), s.string("glb"), s.string("node")});
    }
    p.paint = optionalColour(r, "paint");
    if (const Json* v = JsonRead::optional(r.object, "vinyl")) p.vinyl = vinyl(*v, r.path("vinyl"));
    if (const Json* v = JsonRead::optional(r.object, "rim")) {
        const Reader rim(*v, r.path("rim"));
        p.rim = CarPreset::Rim{rim.string("name"), rim.optionalString("texture"), imagePath(rim, "innerMask")};
    }
    p.rimPaint = optionalColour(r, "rimPaint");
    if (const Json* v = JsonRead::optional(r.object, "windowTint")) {
        const Reader t(*v, r.path("windowTint"));
        const Json& pearl = t.at("pearl");
        if (!pearl.is_boolean()) throw Error(t.path("pearl") + " debe ser verdadero o falso");
        p.windowTint = CarPreset::Tint{t.string("name"), t.optionalString("material"), hexColour(t, "rgb"),
                                       JsonRead::number(t.at("opacity"), t.path("opacity")), pearl.get<bool>()};
    }
    p.licensePlate = r.optionalString("licensePlate");
    return p;
}

std::vector<CarPreset> decode(const Json& json) {
    const Reader file(json, "presets.json");
    const Json& list = JsonRead::array(file.at("presets"), "presets.json: presets");
    std::vector<CarPreset> presets;
    for (size_t i = 0; i < list.size(); ++i)
        presets.push_back(preset(list[i], "presets.json: presets[" + std::to_string(i) + "]"));
    return presets;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because this form of std::equal takes no end for b and would
    // read past a shorter one. The lambda takes unsigned char because std::tolower is undefined
    // for negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

namespace CarPresets {

std::vector<CarPreset> all(const GameData& data) {
    static std::mutex lock;
    static std::optional<std::filesystem::path> cachedRoot;
    static std::vector<CarPreset> cached;

    // Held through the parse as well, so threads asking at the same time wait for one reading
    // instead of each doing their own.
    const std::lock_guard guard(lock);
    // cachedRoot starts without a value, so the first call cannot match and goes on to read the
    // file.
    if (cachedRoot == data.root) return cached;
    // Recorded before the parse, so a missing or faulty file is remembered too: later calls for
    // this folder get the empty list with no second reading or warning.
    cachedRoot = data.root;
    cached.clear();
    try {
        // decode builds its list apart and it is assigned only once complete, so a throw halfway
        // leaves the cache empty, not partly filled.
        if (auto json = JsonRead::parseFileIfPresent(data.root / "presets.json")) cached = decode(*json);
    } catch (const Error& e) {
        warn(std::string(e.what()) + "; sin presets");
    }
    return cached;
}

std::optional<CarPreset> named(const std::string& name, const GameData& data) {
    // The loop walks the copy that all() returned, so moving a preset out of it leaves the cache
    // untouched.
    for (CarPreset& p : all(data))
        if (equalIgnoringCase(p.name, name)) return std::move(p);
    return std::nullopt;
}

std::vector<CarPreset> zuredurov(const GameData& data) {
    std::vector<CarPreset> ranked;
    for (CarPreset& p : all(data))
        if (p.zuredurov) ranked.push_back(std::move(p));
    // Only presets with a rank got into the list, which is what lets the comparison dereference
    // both without a check.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const CarPreset& a, const CarPreset& b) { return *a.zuredurov < *b.zuredurov; });
    return ranked;
}

}  // namespace CarPresets
}  // namespace sorvanne
