/*
 * Keeps the chosen paint, vinyl, rims, spoiler and kit of cars in garage.json and turns them into
 * presets and cars. The store is read into `file` on first use; tune and set work on that copy,
 * and set writes it back whole while `persist` is on. preset lays a tune over a car's base preset,
 * taking parts from donor presets by name, and build hands the outcome to the host. The paint and
 * donor lists are drawn from the same presets, so they offer names that a tune can hold.
 */
#include "garage/CarTuning.h"

#include "core/Collision.h"
#include "core/Config.h"
#include "core/FileRead.h"
#include "core/FileWrite.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/References.h"
#include "core/Warn.h"
#include "input/LightBarConfig.h"
#include "platform/Paths.h"
#include "vehicle/Car.h"
#include "vehicle/CarPresets.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

namespace sorvanne::CarTuning {
namespace {

using JsonRead::Json;
using JsonRead::Reader;

// A value no build writes: refused without `repairs`, else left out and said there.
void unusable(std::vector<std::string>* repairs, const std::string& place, const std::string& why) {
    if (!repairs) throw Error(place + why);
    repairs->push_back(place + why);
}

// A member that is absent stays empty, which preset() reads as "leave the part alone"; an empty
// text is kept as it is and means something else there. With `repairs`, a bad member loses only
// itself and the rest of the tune is kept.
CarTune readTune(const Reader& r, std::vector<std::string>* repairs) {
    const Reader loose(r.object, r.where, JsonRead::Typing::loose);
    const auto name = [&](std::string_view key) -> std::optional<std::string> {
        const Json* value = r.find(key);
        if (!value) return std::nullopt;
        // The key is known to be present here, so an empty result can only mean a value that does
        // not read as text.
        std::optional<std::string> text = loose.optional(key, JsonRead::as::text);
        if (!text) {
            unusable(repairs, r.path(key), JsonRead::Says::text);
            return std::nullopt;
        }
        return text;
    };
    CarTune t;
    t.paint = name("paint");
    t.vinyl = name("vinyl");
    t.rims = name("rims");
    t.spoiler = name("spoiler");
    if (r.find("kit")) {
        t.kit = loose.optional("kit", JsonRead::as::whole);
        if (!t.kit) unusable(repairs, r.path("kit"), JsonRead::Says::whole);
    }
    return t;
}

// The store's text; none when there is no file. Throws Error naming it when it cannot be read.
std::optional<std::string> storeText(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as a file:
    // reading it is attempted instead of taking the store for a new one.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return std::nullopt;
    const std::vector<uint8_t> bytes = readFileOrThrow(path);
    return std::string(bytes.begin(), bytes.end());
}

// The members of a tune that the store reads and writes.
constexpr std::string_view kTuneMembers[] = {"paint", "vinyl", "rims", "spoiler", "kit"};

bool isTuneMember(std::string_view key) {
    return std::find(std::begin(kTuneMembers), std::end(kTuneMembers), key) != std::end(kTuneMembers);
}

std::filesystem::path keptAs() { return asidePath(url()); }

// Told when the store is loaded: what the player's file holds that this build neither uses nor saves.
void tellIgnored(const std::vector<std::string>& ignored) {
    if (ignored.empty()) return;
    std::string list;
    for (const std::string& key : ignored) list += (list.empty() ? "«" : ", «") + key + "»";
    warn(url().string() + " tiene claves que este programa no conoce (" + list +
         "); se ignoran y no se escriben al guardar");
}

// The line that tells what of a store was left out, and where the player's file will be kept.
void tellRepairs(const std::vector<std::string>& repairs) {
    std::string list;
    for (const std::string& repair : repairs) list += (list.empty() ? "" : "; ") + repair;
    warn(url().string() + " tiene valores que no pueden ser (" + list +
         "); se descartan y el archivo se guardará aparte como " + keptAs().string());
}

std::map<std::string, CarTune> readStore() {
    // Without persistence the run starts with no tunes and the disk is not touched.
    if (!persist) return {};
    try {
        const std::optional<std::string> text = storeText(url());
        if (!text) return {};
        std::vector<std::string> repairs, ignored;
        std::map<std::string, CarTune> tunes = decodeStore(*text, &repairs, &ignored);
        if (!repairs.empty()) tellRepairs(repairs);
        tellIgnored(ignored);
        return tunes;
    } catch (const Error& e) {
        // The empty map returned here is stored in `file` like a good one, so the failure is told
        // once and the file is not read again at each look-up.
        warn(std::string(e.what()) + "; los coches quedan sin ajustes y el archivo se guardará aparte como " +
             keptAs().string());
        return {};
    }
}

// The store written over the file there; a file that does not read, or holds values no build
// writes, is first kept aside whole.
void writeStore(const std::map<std::string, CarTune>& store) {
    // The file on disk is decoded again at each save, since what is in memory no longer shows
    // whether the file had bad values. Keys that are merely unknown are not asked for here and do
    // not cause a copy to be kept.
    bool aside = false;
    try {
        if (const std::optional<std::string> text = storeText(url())) {
            std::vector<std::string> repairs;
            decodeStore(*text, &repairs);
            aside = !repairs.empty();
        }
    } catch (const Error&) {
        aside = true;
    }
    // Encoded before anything is written: a text that cannot be encoded throws here and leaves the
    // file as it was.
    const std::string text = encodeStore(store);
    if (aside)
        replaceKeepingAside(url(), text);
    else
        writeFileAtomically(url(), text);
}

std::map<std::string, CarTune>& tuneStore() {
    // The reference handed out points into `file` and holds only while `file` is not reset or
    // assigned anew.
    if (!file) file = readStore();
    return *file;
}

bool isWheel(const CarPreset::Solid& s) { return s.slot == "FRONT_WHEEL" || s.slot == "REAR_WHEEL"; }
bool isSpoiler(const CarPreset::Solid& s) { return s.slot == "SPOILER" || s.slot == "UNIVERSAL_SPOILER_BASE"; }

// The preset's solids less those `pick` takes, then the donor's that it takes, in the donor's order.
template <class Pick>
void swapSolids(CarPreset& preset, const CarPreset* donor, Pick pick) {
    // The erasing comes first, or it would take the donor's parts as well. Without a donor the
    // picked solids are just removed.
    std::erase_if(preset.solids, pick);
    if (donor)
        for (const CarPreset::Solid& s : donor->solids)
            if (pick(s)) preset.solids.push_back(s);
}

std::string tunePartName(const std::optional<std::string>& name) { return name ? *name : "-"; }

// A car's kit is an int, as are the kits a model tags: a stored kit beyond that range names no
// kit, and the int nearest it stands in (no model's kits or per-kit lists reach that far), never
// the kit its low bits would name.
int carKit(int64_t kit) {
    // A plain cast of 4294967299 (2^32 + 3) would commonly give kit 3; the clamp gives 2147483647.
    return int(std::clamp<int64_t>(kit, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Each preset whose key (none: not a donor) was not met before, in file order.
template <class Key>
std::vector<CarPreset> firstOfEach(const GameData& data, Key key) {
    // The key is a copy taken before the preset is moved out, and `seen` holds keys, not presets:
    // when two presets share a vinyl, the earlier one stands for both.
    std::vector<CarPreset> out;
    std::set<std::string> seen;
    for (CarPreset& p : CarPresets::all(data))
        if (const std::optional<std::string> k = key(p); k && seen.insert(*k).second) out.push_back(std::move(p));
    return out;
}

}  // namespace

std::filesystem::path url() { return platform::userDataFolder() / "garage.json"; }

std::optional<CarTune> tune(const std::string& key) {
    const auto& tunes = tuneStore();
    const auto it = tunes.find(key);
    // A copy, so a later set() does not change what the caller holds. None means no entry at all,
    // which differs from an entry whose members are all empty.
    return it != tunes.end() ? std::optional(it->second) : std::nullopt;
}

void set(const std::string& key, const CarTune& tune) {
    // Memory changes before the disk is tried, so the new tune counts at once even when saving is
    // off or fails.
    tuneStore()[key] = tune;
    if (!persist) return;
    try {
        writeStore(*file);
    } catch (const Error& e) {
        // The tune stays in memory for the rest of the run.
        warn("No se pudo guardar " + url().string() + ": " + e.what());
    }
}

// Serves both loading and the check before a save. Without `repairs` the first unusable value
// throws; with it, such values are listed and left out while the others are kept. A `cars` that is
// not an object has nothing to salvage and fails either way.
std::map<std::string, CarTune> decodeStore(std::string_view text, std::vector<std::string>* repairs,
                                           std::vector<std::string>* ignored) {
    JsonRead::Repeated repeated;
    const Json json = JsonRead::parse(text, "garage.json", &repeated);
    const Reader top = Reader::file(json, "garage.json");
    std::map<std::string, CarTune> tunes;
    try {
        for (const std::string& place : repeated.places) unusable(repairs, "la clave «" + place + "»", " está repetida");
        // `count` can exceed the places listed: 12 repeats with 10 places add one line for the
        // other 2.
        if (repeated.count > repeated.places.size())
            unusable(repairs, "y " + std::to_string(repeated.count - repeated.places.size()) + " claves más",
                     " repetidas");
        const Json& cars = top.at("cars");
        if (ignored)
            for (const auto& item : json.items())
                if (item.key() != "cars") ignored->push_back(item.key());
        // A place points to its parent: the parent outlives the loop.
        const JsonRead::Place carsPlace = top.place("cars");
        if (!cars.is_object()) carsPlace.fail(JsonRead::Says::object);
        for (const auto& item : cars.items()) {
            const JsonRead::Place place = carsPlace.member(item.key());
            if (!item.value().is_object()) {
                // Only this car is dropped; the loop goes on with the others.
                unusable(repairs, place.text(), JsonRead::Says::object);
                continue;
            }
            tunes[item.key()] = readTune(Reader(item.value(), place.text()), repairs);
            if (ignored)
                for (const auto& member : item.value().items())
                    if (!isTuneMember(member.key())) ignored->push_back("cars." + item.key() + "." + member.key());
        }
    } catch (const Error& e) {
        // A value of the wrong type is told by its place alone.
        const std::string why = e.what();
        // Messages from the readers may or may not name the file already; this keeps the name from
        // appearing twice.
        if (why.find("garage.json") != std::string::npos) throw;
        throw Error("garage.json: " + why);
    }
    return tunes;
}

std::string encodeStore(const std::map<std::string, CarTune>& store) {
    Json cars = Json::object();
    for (const auto& [key, t] : store) {
        // The entry is made even for a tune with no members, so it reads back as an empty tune
        // rather than as none.
        Json& entry = cars[key] = Json::object();
        // Tested for presence, not for content: an empty text is written as "" and keeps its
        // meaning on the next load.
        if (t.paint) entry["paint"] = *t.paint;
        if (t.vinyl) entry["vinyl"] = *t.vinyl;
        if (t.rims) entry["rims"] = *t.rims;
        if (t.spoiler) entry["spoiler"] = *t.spoiler;
        if (t.kit) entry["kit"] = *t.kit;
    }
    try {
        return Json{{"cars", cars}}.dump(2) + "\n";  // nlohmann keeps object keys sorted
    } catch (const Json::exception&) {
        // dump throws the JSON library's own exception on invalid UTF-8. set() catches Error, so
        // it is translated here.
        throw Error("garage.json: un texto no es UTF-8 válido");
    }
}

void tellUnknownCars(const GameData& data) {
    // Looked up once a data folder: building a car asks for presets many times.
    static std::set<std::filesystem::path> checked;
    // The folder is marked before the look-ups, so later calls for it return at once, including
    // those after a set().
    if (!checked.insert(data.root).second) return;
    const std::string where = "presets.json (presets)";
    const auto missing = [&](const std::string& name) { return !CarPresets::named(name, data); };
    for (const auto& [key, t] : tuneStore()) {
        const std::string place = url().string() + ": cars." + key;
        // This only tells: the entry stays in the store and is written again at the next save.
        if (missing(key)) {
            References::unknown(data.root, {"el coche", key, place, "sus ajustes no se usan"}, where);
            continue;
        }
        for (const auto& [part, donor] : {std::pair{"vinyl", &t.vinyl}, std::pair{"rims", &t.rims},
                                          std::pair{"spoiler", &t.spoiler}})
            if (*donor && !(*donor)->empty() && missing(**donor))
                References::unknown(data.root, {"el preajuste", **donor, place + "." + part, "esa pieza queda como estaba"},
                                    where);
    }
}

// Works on a copy of the base preset, one member at a time, and returns the base unchanged when
// there is no tune. Each part has three cases: absent leaves the base's, an empty name takes it
// off or back to stock, and another preset's name borrows from that donor.
std::optional<CarPreset> preset(const std::string& key, const GameData& data, const std::optional<CarTune>& tune) {
    tellUnknownCars(data);
    std::optional<CarPreset> base = CarPresets::named(key, data);
    if (!base || !tune) return base;
    CarPreset p = *base;

    if (tune->paint) {
        const std::vector<PresetColour> offered = paints(data);
        const auto it = std::find_if(offered.begin(), offered.end(),
                                     [&](const PresetColour& c) { return c.name == *tune->paint; });
        // A name that is no longer offered leaves the base's paint in place.
        if (it != offered.end()) p.paint = *it;
    }
    if (tune->rims) {
        if (tune->rims->empty()) {
            // Empty rims mean the car's own wheels. All wheel solids go, front and rear, and a
            // single FRONT_WHEEL named after the model replaces them: for a car "X" its last field
            // is "X_KIT00_FRONT_TIRE_B". The rim is cleared, the rim paint is not.
            std::erase_if(p.solids, isWheel);
            p.solids.push_back({"FRONT_WHEEL", "WHEEL", base->car, base->car + "_KIT00_FRONT_TIRE_B"});
            p.rim.reset();
        } else if (const std::optional<CarPreset> donor = CarPresets::named(*tune->rims, data)) {
            swapSolids(p, &*donor, isWheel);
            p.rim = donor->rim;
            // A donor without a rim paint of its own leaves the base's, so new rims can keep the
            // old colour.
            if (donor->rimPaint) p.rimPaint = donor->rimPaint;
        }
    }
    if (tune->spoiler) {
        const std::optional<CarPreset> donor =
            tune->spoiler->empty() ? std::nullopt : CarPresets::named(*tune->spoiler, data);
        // With an empty name there is no donor, and swapSolids only takes the spoiler solids away.
        swapSolids(p, donor ? &*donor : nullptr, isSpoiler);
    }
    if (tune->vinyl) {
        const std::optional<CarPreset> donor =
            tune->vinyl->empty() ? std::nullopt : CarPresets::named(*tune->vinyl, data);
        p.vinyl = donor ? donor->vinyl : std::nullopt;
    }
    if (tune->kit) p.kit = carKit(*tune->kit);

    // Built last, because it reads the parts as they now are. A base "A" with paint "P" and no
    // vinyl, rim or rim paint becomes "A~P~-~-~-"; the dash keeps every field in its position.
    p.name = base->name + "~" + tunePartName(p.paint ? std::optional(p.paint->name) : std::nullopt) + "~" +
             tunePartName(p.vinyl ? std::optional(p.vinyl->name) : std::nullopt) + "~" +
             tunePartName(p.rim ? std::optional(p.rim->name) : std::nullopt) + "~" +
             tunePartName(p.rimPaint ? std::optional(p.rimPaint->name) : std::nullopt);
    return p;
}

std::shared_ptr<Car> build(const std::string& key, const Host& host, const std::optional<CarTune>& given) {
    if (!host.data || !host.makeCar) return nullptr;
    // A given tune replaces the stored one whole; the two are not merged member by member.
    const std::optional<CarTune> t = given ? given : tune(key);
    // The tune is already worked into the preset, so the paint and config passed beside it are
    // just the defaults.
    if (const std::optional<CarPreset> p = preset(key, *host.data, t))
        return host.makeCar(p->car, Config::playerPaint, CarConfig{}, p);
    // A model key without a preset: the tune's colour and kit go straight to the car.
    glm::vec3 colour = Config::playerPaint;
    if (t && t->paint)
        for (const PresetColour& c : paints(*host.data))
            if (c.name == *t->paint) {
                // Names in the paints list are unique, so the first match is the only one. With no
                // match the configured player paint stays.
                colour = c.srgb();
                break;
            }
    CarConfig config;
    config.kit = t && t->kit ? carKit(*t->kit) : 0;
    return host.makeCar(key, colour, config, std::nullopt);
}

// Builds first and changes nothing when that fails, so the player is not left without a car. The
// new car takes over the old one's position and heading; without an old car or a ground it is not
// placed here.
void replacePlayerCar(const Host& host, const std::string& key, const std::optional<CarTune>& tune) {
    std::shared_ptr<Car> car = build(key, host, tune);
    if (!car || !host.playerCar) return;
    // `old` refers to the host's own pointer, so the placing must come before the assignment
    // below, after which it would name the new car. The 0.6 m lift starts the car above the old
    // position.
    if (const std::shared_ptr<Car>& old = *host.playerCar; old && host.ground)
        car->place(old->position + glm::vec3(0, 0, 0.6f), old->yaw, *host.ground, 2);
    *host.playerCar = car;
    // Selected by the car's model when its specs are there, since `key` may be the name of a
    // preset.
    if (host.lightBar) host.lightBar->select(car->specs ? car->specs->model : key);
}

// Gathers body and rim paints alike, one for each name. When two colours share a name, the first
// in file order is kept, and a preset's body paint comes before its rim paint.
std::vector<PresetColour> paints(const GameData& data) {
    std::vector<PresetColour> kept;
    std::set<std::string> names;
    for (const CarPreset& p : CarPresets::all(data))
        for (const std::optional<PresetColour>* c : {&p.paint, &p.rimPaint})
            if (*c && names.insert((*c)->name).second) kept.push_back(**c);
    // Grouped by finish first, then by name: a "Z" of a lower finish comes before an "A" of a
    // higher one.
    std::stable_sort(kept.begin(), kept.end(), [](const PresetColour& a, const PresetColour& b) {
        return a.finish != b.finish ? a.finish < b.finish : a.name < b.name;
    });
    return kept;
}

std::vector<CarPreset> vinylDonors(const GameData& data, const std::string& car) {
    return firstOfEach(data, [&](const CarPreset& p) -> std::optional<std::string> {
        // Only presets of the same model count; an empty key keeps the others out of the list.
        if (p.car != car || !p.vinyl) return std::nullopt;
        return p.vinyl->name;
    });
}

std::vector<CarPreset> rimDonors(const GameData& data) {
    return firstOfEach(data, [](const CarPreset& p) -> std::optional<std::string> {
        const std::optional<CarPreset::Solid> wheel = p.solid("FRONT_WHEEL");
        // A preset counts only when its front wheel comes from "WHEELS" and it names a rim, so one
        // on its model's own wheels is not offered. The rim's name is the key: presets sharing a
        // rim give one entry.
        if (!wheel || wheel->glb != "WHEELS" || !p.rim) return std::nullopt;
        return p.rim->name;
    });
}

std::vector<CarPreset> spoilerDonors(const GameData& data) {
    return firstOfEach(data, [](const CarPreset& p) -> std::optional<std::string> {
        const std::optional<CarPreset::Solid> spoiler = p.solid("SPOILER");
        // The prefix test leaves out spoilers whose `glb` is anything else. Equal nodes count as
        // the same spoiler, whatever preset they are on.
        if (!spoiler || !spoiler->glb.starts_with("SPOILER")) return std::nullopt;
        return spoiler->node;
    });
}

std::vector<int> kits(const GameData& data, const std::string& car) {
    // Starting with kit 0 keeps the list from being empty, even when the model cannot be had. The
    // set sorts and drops repeats: BODY pieces of kits 2, 1 and 2 give 0, 1, 2. Kits found only on
    // other slots are not listed.
    std::set<int> found{0};
    if (const std::shared_ptr<const GLBFile> model = Car::pack(data, car))
        for (const GLBPrimitive& prim : model->primitives)
            if (prim.piece && prim.piece->slot == "BODY" && prim.piece->kit) found.insert(*prim.piece->kit);
    return {found.begin(), found.end()};
}

}  // namespace sorvanne::CarTuning
