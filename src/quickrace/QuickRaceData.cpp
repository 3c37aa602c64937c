/*
 * Turns the data folder's physics records, car presets and front-end car data into the car-select
 * list, and the race database into the events of one kind and area. buildCars works in passes:
 * stock and bonus cars, the career start car put in front, the rivals' cars behind, then norm over
 * the finished list. cars keeps the last such list and, at each call, settles the locks on a copy
 * from the career save. tracks applies the same save to the events. Records that cannot be used
 * are passed over, and lacking values get defaults.
 */
#include "quickrace/QuickRaceData.h"

#include "career/CareerSave.h"
#include "core/AsciiCase.h"
#include "core/DataPath.h"
#include "core/FileRead.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/References.h"
#include "frontend/FEAssets.h"
#include "vehicle/CarPresets.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <system_error>

namespace sorvanne::QuickRaceData {
namespace {

using JsonRead::Json;
using JsonRead::Reader;
using JsonRead::Typing;
namespace as = JsonRead::as;

// The makes in the order of the front-end car data's "manufacturer" numbers, 1 first.
constexpr std::array<std::string_view, 25> kManufacturers = {
    "BMW",         "FORD",       "SUBARU",     "PORSCHE",  "AUDI",       "MAZDA",     "GENERAL_MOTORS",
    "DODGE",       "TOYOTA",     "MITSUBISHI", "MCLAREN",  "MERCEDES",   "NISSAN",    "LOTUS",
    "LAMBORGHINI", "RENAULT",    "LEXUS",      "PONTIAC",  "CHEVROLET",  "VAUXHALL",  "ASTONMARTIN",
    "VOLKSWAGEN",  "FIAT",       "CADILLAC",   "CORVETTE"};

// Car models whose front-end collection goes by another name.
const std::map<std::string, std::string, std::less<>> kFEAlias = {
    {"A3", "A3_20T"},          {"A4", "A4_32"},          {"CARRERAGT", "CARRERA_GT"},  {"BMWM3GTR", "M3_GTR"},
    {"BMWM3GTRE46", "M3_GTRE46"}, {"IMPREZAWRX", "IMPREZZAWRX"}, {"CORVETTE", "CORVETTE_CAR"}};

// Names for models the string table does not name.
const std::map<std::string, std::string, std::less<>> kFallbackNames = {
    {"BMWM3GTRE46", "BMW M3 GTR"},
    {"BMWM3GTR", "BMW M3 GTR"},
    {"IMPREZAWRX", "Subaru Impreza WRX STi"},
    {"RX8", "Mazda RX-8"},
    {"RX7", "Mazda RX-7"},
    {"GTO", "Pontiac GTO"},
    {"CLK500", "Mercedes-Benz CLK 500"},
    {"CORVETTE", "Chevrolet Corvette C6"},
    {"CARRERAGT", "Porsche Carrera GT"},
    {"MUSTANGGT", "Ford Mustang GT"}};

// Bonus cars: the text that says how each is won also picks its rule in locked().
constexpr uint32_t kBonus68Challenges = 0xBD8BAC91, kBonus69Challenges = 0xBD8BAC92, kBonusRivalOne = 0xBD8BAC93;
// Keys are upper-cased models, looked up only when the front-end car data has no record of the
// model. The last text has no constant of its own because locked() treats it as the default case.
const std::map<std::string, uint32_t, std::less<>> kBonusCars = {
    {"SL65", kBonus68Challenges}, {"911GT2", kBonus69Challenges}, {"BMWM3GTR", kBonusRivalOne}, {"CORVETTEC6R", 0xBD8BAC94}};

// Test and cut-scene vehicles, never offered.
constexpr std::array<std::string_view, 4> kNeverListed = {"speedtest", "wrx_demo", "m3gtre46careerstart", "rx8speedt"};

constexpr const char* kCareerStart = "M3GTRCAREERSTART";
// The rival bins a track list visits: the bonus bin first, then the rivals from 15 down to 1.
constexpr int kBonusBin = 21, kFirstRivalBin = 15;
// The converter writes a few dozen cars; files far bigger are none of its files.
constexpr uintmax_t kMaxPhysicsBytes = uintmax_t(64) << 20, kMaxCamerasBytes = uintmax_t(16) << 20;

// The tree of a data-folder file; none when it is missing, too big or not JSON.
std::optional<Json> readTree(const std::filesystem::path& path, uintmax_t maxBytes) {
    // Given an error_code, file_size reports a missing file here instead of throwing, and the size
    // is known before any byte is read into memory.
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > maxBytes) return std::nullopt;
    const auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    return JsonRead::treeIfValid(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// A number of the data as a whole number; its +1 still fits an int.
std::optional<int> wholeNumber(const Reader& r, std::string_view key) {
    // Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3, while 1e12 is held at INT_MAX - 1.
    // NaN has to go first: clamp would let it through, and converting it to int is undefined.
    const std::optional<double> v = r.optional(key, as::real);
    if (!v || std::isnan(*v)) return std::nullopt;
    return int(std::clamp(std::trunc(*v), double(INT_MIN), double(INT_MAX - 1)));
}

// The default 16 lies above the first career bin, 15, so a car without a number of its own is open
// from the start. Manufacturer 0 stands for no make and sends Names::name to its search through
// all of them.
struct FECar {
    int unlockedAt = 16;
    int manufacturer = 0;  // 1 … 25 into kManufacturers
};

// fe-cameras.json's "cars" by upper-cased key; empty when the file or the section is not there or
// not of that shape.
std::map<std::string, FECar> feCars(const std::filesystem::path& root) {
    const std::optional<Json> json = readTree(root / "fe-cameras.json", kMaxCamerasBytes);
    if (!json || !json->is_object()) return {};
    const Json* cars = JsonRead::optional(*json, "cars");
    if (!cars || !cars->is_object()) return {};
    std::map<std::string, FECar> out;
    // The whole section is checked before any of it is used: one entry that is not an object
    // empties the result, so callers never see half a table.
    for (const auto& item : cars->items())
        if (!item.value().is_object()) return {};
    for (const auto& item : cars->items()) {
        const Reader r(item.value(), item.key(), Typing::loose);
        // Assigns rather than inserts, so of two keys that differ only in case the later one
        // stays.
        out[asciiUpper(item.key())] = {wholeNumber(r, "unlockedAt").value_or(16), wholeNumber(r, "manufacturer").value_or(0)};
    }
    return out;
}

// The collection a model goes by in the front end: "a4" becomes "A4" and then "A4_32", while a
// model without an alias is just upper-cased. feCars has upper-cased keys too, so the two can be
// compared.
std::string feColl(const std::string& id) {
    std::string key = asciiUpper(id);
    const auto alias = kFEAlias.find(key);
    return alias != kFEAlias.end() ? alias->second : key;
}

// What names and logos are looked up in.
struct Names {
    // Null without a front end: string() then finds nothing, and names come from the fallback
    // table or the model itself.
    const FEAssets* assets;
    // Borrowed, so the map must outlive this object; buildCars keeps both as locals, the map
    // declared first.
    const std::map<std::string, FECar>& feCars;

    std::optional<std::string> string(const std::string& name) const {
        return assets ? assets->string(feHash(name)) : std::nullopt;
    }

    // Goes from the surest name to the weakest: the car's own make, any make, the fallback table,
    // the bare model. With manufacturer 1 and model "BMWM3GTR" the first text asked for is
    // "CARNAME_BMW_M3_GTR".
    std::string name(const std::string& key, const std::string& model) const {
        const std::string coll = feColl(model);
        if (const auto car = feCars.find(coll); car != feCars.end()) {
            const int m = car->second.manufacturer;
            if (m >= 1 && m <= int(kManufacturers.size()))
                if (auto found = string("CARNAME_" + std::string(kManufacturers[size_t(m - 1)]) + "_" + coll))
                    return *found;
        }
        // Up to 3 × 25 lookups. The candidates form the outer loop, so the collection's name under
        // any make wins over the record key, and the key over the model.
        for (const std::string& candidate : {coll, key, model})
            for (const std::string_view make : kManufacturers)
                if (auto found = string("CARNAME_" + std::string(make) + "_" + candidate)) return *found;
        if (const auto fallback = kFallbackNames.find(asciiUpper(model)); fallback != kFallbackNames.end())
            return fallback->second;
        return model;
    }

    // Only a texture the assets really have is returned, the aliased name tried before the key;
    // otherwise the generic logo's hash is, also when there are no assets.
    uint32_t logo(const std::string& key) const {
        const auto aliased = kFEAlias.find(asciiUpper(key));
        const std::string alias = aliased != kFEAlias.end() ? aliased->second : key;
        if (assets) {
            for (const std::string& name : {alias, key}) {
                const uint32_t hash = feHash("SECONDARY_LOGO_" + name);
                if (assets->hasTexture(hash)) return hash;
            }
        }
        return feHash("GENERIC_LOGO_256");
    }
};

// A record's object `name`, else the one of the same name under "upgrades".
Reader section(const Reader& record, std::string_view name) {
    // The record's own object hides the one under "upgrades"; the two are not merged. With
    // neither, the Reader stands on an empty object, so each lookup falls to its caller's default.
    // That object is static so that it outlives the Reader.
    const Json* own = record.find(name);
    if (own && own->is_object()) return Reader(*own, std::string(name), Typing::loose);
    if (const Json* upgrades = record.find("upgrades"); upgrades && upgrades->is_object())
        if (const Json* upgraded = JsonRead::optional(*upgrades, name); upgraded && upgraded->is_object())
            return Reader(*upgraded, std::string(name), Typing::loose);
    static const Json empty = Json::object();
    return Reader(empty, std::string(name), Typing::loose);
}

// Out-of-range data makes no infinite or undefined bar.
float finite(double v) { return std::isnan(v) ? 0.0f : float(std::clamp(v, double(-FLT_MAX), double(FLT_MAX))); }

// Raw acceleration, top speed and handling of one physics record.
glm::vec3 stats(const Reader& record) {
    // The floor of 500 also serves a record without a mass and keeps the division below away from
    // zero. A record with none of these values comes out as 300 / 500 = 0.6, the root of 300 ×
    // 7000 / 0.1, about 4583, and grip 1.
    const double mass = std::max(record.optional("mass", as::real).value_or(500), 500.0);
    const Reader engine = section(record, "engine"), tires = section(record, "tires"), chassis = section(record, "chassis");

    double torque = 300;
    if (const Json* curve = engine.find("TORQUE"); curve && curve->is_array() && !curve->empty()) {
        // Starts below every number, so a curve of negative values keeps its own peak instead of
        // the default 300. An entry that is not a number counts as 0.
        torque = -DBL_MAX;
        for (const Json& v : *curve) torque = std::max(torque, v.is_number() ? v.get<double>() : 0.0);
    }
    const double red = engine.optional("RED_LINE", as::real).value_or(0);
    const double redline = red > 0 ? red : 7000;

    double gripSum = 0;
    size_t grips = 0;
    for (const char* key : {"DYNAMIC_GRIP", "STATIC_GRIP"})
        if (const Json* list = tires.find(key); list && list->is_array())
            for (const Json& v : *list)
                if (v.is_number()) {
                    gripSum += v.get<double>();
                    ++grips;
                }
    // Both lists go into one mean, each number weighing the same: {1.0, 1.2} and {1.4} give 3.6 /
    // 3 = 1.2. The max avoids dividing by zero when no number was found, and a mean of zero or
    // less becomes 1.
    const double mean = gripSum / double(std::max<size_t>(grips, 1));
    const double grip = mean > 0 ? mean : 1;
    const double drag = std::max(chassis.optional("DRAG_COEFFICIENT", as::real).value_or(0.1), 0.1);

    // A curve that never rises above zero has no top speed rather than an imaginary one.
    const double reach = torque * redline / drag;
    return {finite(torque / mass), finite(std::sqrt(reach > 0 ? reach : 0.0)), finite(grip)};
}

// Each stat spread over 0.15 … 1 across the list; one equal for every car keeps its raw values.
void norm(std::vector<QRCar>& list) {
    // Each component is scaled on its own: 2, 4 and 6 become 0.15, 0.575 and 1. It must run once,
    // after the last car is added, since a later car would still be on the raw scale.
    if (list.empty()) return;
    for (int c = 0; c < 3; ++c) {
        // Held in double because the difference of two floats near opposite ends of their range
        // would overflow a float.
        double lo = list[0].stats[c], hi = lo;
        for (const QRCar& car : list) {
            lo = std::min(lo, double(car.stats[c]));
            hi = std::max(hi, double(car.stats[c]));
        }
        if (!(hi > lo)) continue;
        for (QRCar& car : list) car.stats[c] = float((car.stats[c] - lo) * 0.85 / (hi - lo) + 0.15);
    }
}

// The stats of the first listed car of a model.
glm::vec3 statsOf(const std::vector<QRCar>& list, const std::string& model, glm::vec3 otherwise) {
    // Copies raw stats, so it has to be called before norm. A model not in the list gets the
    // caller's values.
    for (const QRCar& car : list)
        if (car.model == model) return car.stats;
    return otherwise;
}

// Rival rank r as the string table names its alias: two digits at least.
std::string rivalAlias(int rank) {
    // Rank 5 gives "BLACKLIST_RIVAL_05_AKA" and rank 12 "BLACKLIST_RIVAL_12_AKA".
    const std::string digits = std::to_string(rank);
    return "BLACKLIST_RIVAL_" + (rank >= 0 && rank < 10 ? "0" + digits : digits) + "_AKA";
}

// The first rule that applies decides. Career bins count down, so a car with unlockedAt 12 is
// locked at bin 15 and open from bin 12 on. Next comes a rival's car, open once that rival is
// beaten; a car with no rule keeps the flag it was built with.
bool locked(const QRCar& car, const std::set<int64_t>& beaten, size_t challenges, int64_t bin, bool rivalOne) {
    if (car.unlockedAt) return *car.unlockedAt < bin;
    if (!car.bonusText) {
        if (car.list == QRCar::List::bonus && car.unlockBin) return !beaten.count(*car.unlockBin);
        return car.locked;
    }
    // The counts are the first that open the car: 67 challenges leave the first one locked, 68
    // open it. The default asks for both rival one and at least 69 challenges.
    switch (*car.bonusText) {
    case kBonus68Challenges: return challenges < 68;
    case kBonus69Challenges: return challenges < 69;
    case kBonusRivalOne: return !rivalOne;
    default: return !(rivalOne && challenges > 68);
    }
}

}  // namespace

QRSettings loadSettings() { return QRSettings::load(); }

// Unusable physics data gives an empty list. Unusable front-end car data costs only makes and
// unlock bins, and the cars are still listed. The locks in the result are provisional until cars()
// sets them.
std::vector<QRCar> buildCars(const GameData& data, const FEAssets* assets) {
    const std::optional<Json> physics = readTree(data.root / "physics.json", kMaxPhysicsBytes);
    if (!physics || !physics->is_object()) return {};
    const Json* vehicles = JsonRead::optional(*physics, "vehicles");
    if (!vehicles || !vehicles->is_object()) return {};
    const std::map<std::string, FECar> fe = feCars(data.root);
    const Names names{assets, fe};

    // Stock and bonus cars: one per model, in key order (the tree keeps keys sorted).
    std::vector<QRCar> list;
    std::set<std::string> models;
    for (const auto& item : vehicles->items()) {
        const std::string& key = item.key();
        const Reader record(item.value(), key, Typing::loose);
        // An absent flag compares unequal to true, so it leaves the record out just as false does.
        if (record.optional("playerUsable", as::boolean) != true) continue;
        const std::optional<std::string> model = record.optional("model", as::text);
        if (!model || !isPlainFileName(*model)) continue;
        if (key.starts_with("cs_") || std::find(kNeverListed.begin(), kNeverListed.end(), key) != kNeverListed.end())
            continue;
        // The first record to get this far claims the model and supplies its name, logo and stats.
        // The filters above come first so that a cut-scene or unplayable record cannot claim it.
        if (!models.insert(*model).second) continue;
        std::error_code error;
        if (!std::filesystem::is_regular_file(data.root / "cars" / (*model + ".glb"), error)) continue;

        QRCar car;
        car.id = car.model = *model;
        car.name = names.name(key, *model);
        car.logo = names.logo(key);
        car.stats = stats(record);
        if (const auto feCar = fe.find(feColl(*model)); feCar != fe.end()) {
            car.unlockedAt = feCar->second.unlockedAt;
            // With unlockedAt 12 the car is still locked at bin 13 and open at 12, so 13 is the
            // last bin that holds it back. The sum cannot overflow because wholeNumber stops one
            // short of INT_MAX.
            car.unlockBin = feCar->second.unlockedAt + 1;
        } else if (const auto bonus = kBonusCars.find(asciiUpper(*model)); bonus != kBonusCars.end()) {
            car.list = QRCar::List::bonus;
            car.bonusText = bonus->second;
        }
        list.push_back(std::move(car));
    }

    if (const std::optional<CarPreset> start = CarPresets::named(kCareerStart, data); start && isPlainFileName(start->car)) {
        QRCar car;
        car.id = start->name;
        car.model = start->car;
        car.preset = start->name;
        car.list = QRCar::List::career;
        car.name = names.name("bmwm3gtr", start->car);
        car.logo = names.logo("M3_GTR");
        car.stats = statsOf(list, start->car, {0.8f, 0.8f, 0.7f});
        // Put in front only after its stats were taken from the stock cars, and before norm, so it
        // is scaled along with them.
        list.insert(list.begin(), std::move(car));
    }

    const std::vector<CarPreset> rivals = CarPresets::zuredurov(data);
    // Walked from the end, so these cars appear in the opposite order to the one zuredurov
    // returns.
    for (auto preset = rivals.rbegin(); preset != rivals.rend(); ++preset) {
        if (!preset->zuredurov || !isPlainFileName(preset->car)) continue;
        const int rank = *preset->zuredurov;
        // Any record of the model names it; the first in key order does.
        std::string key = asciiLower(preset->car);
        // Finds a record key to look up the name and logo by, whether or not that record is
        // playable. Without one the lower-cased model serves as the key.
        for (const auto& item : vehicles->items()) {
            const Json* model = item.value().is_object() ? JsonRead::optional(item.value(), "model") : nullptr;
            if (model && model->is_string() && *model == preset->car && !item.key().starts_with("cs_")) {
                key = item.key();
                break;
            }
        }
        QRCar car;
        car.id = preset->name;
        car.model = preset->car;
        car.preset = preset->name;
        car.list = QRCar::List::bonus;
        car.locked = true;
        car.unlockBin = rank;
        car.name = names.string(rivalAlias(rank)).value_or(preset->name) + " · " + names.name(key, preset->car);
        car.logo = names.logo(key);
        car.stats = statsOf(list, preset->car, {0.6f, 0.6f, 0.6f});
        list.push_back(std::move(car));
    }

    norm(list);
    return list;
}

std::vector<QRCar> cars(const GameData& data, const FEAssets* assets, const CareerSave* save) {
    // One list, for the data folder and the front end's language it was built from: the names come
    // from that language's string table, or from the data without a front end.
    static std::mutex lock;
    static std::optional<std::pair<std::filesystem::path, std::optional<std::string>>> cachedFor;
    static std::shared_ptr<const std::vector<QRCar>> cached;
    std::shared_ptr<const std::vector<QRCar>> built;
    {
        const std::lock_guard guard(lock);
        // No front end is a key of its own, apart from any language, so changing folder or
        // language, or gaining or losing the front end, rebuilds the list.
        auto key = std::make_pair(data.root, assets ? std::optional<std::string>(assets->language()) : std::nullopt);
        if (!cached || cachedFor != key) {
            cached = std::make_shared<const std::vector<QRCar>>(buildCars(data, assets));
            cachedFor = std::move(key);
        }
        // Sharing ownership lets the copy below be made outside the lock: a call that replaces the
        // cached list meanwhile does not free this one.
        built = cached;
    }

    std::set<int64_t> beaten;
    size_t challenges = 0;
    // Without a save the career stands at bin 15, with no rival beaten and no challenge done.
    int64_t bin = kFirstRivalBin;
    if (save) {
        beaten.insert(save->rivalsDefeated.begin(), save->rivalsDefeated.end());
        challenges = save->challengesDone.size();
        bin = save->currentBin;
    }
    // Bin 0 counts as rival one beaten even when the save's list does not hold 1.
    const bool rivalOne = beaten.count(1) || (save && save->currentBin == 0);

    std::vector<QRCar> list = *built;
    for (QRCar& car : list) car.locked = locked(car, beaten, challenges, bin, rivalOne);
    return list;
}

std::vector<QRTrack> tracks(const RaceDatabase& db, RaceEvent::Kind mode, int region, const CareerSave* save) {
    std::vector<QRTrack> out;
    if (mode == RaceEvent::Kind::challenge) return out;
    std::set<int64_t> beaten;
    std::set<std::string> won;
    if (save) {
        beaten.insert(save->rivalsDefeated.begin(), save->rivalsDefeated.end());
        won.insert(save->racesWon.begin(), save->racesWon.end());
    }
    const bool oneArea = region >= 0 && region < int(QRSettings::regions.size());

    std::vector<int> order{kBonusBin};
    for (int n = kFirstRivalBin; n >= 1; --n) order.push_back(n);
    std::set<std::string> listed;
    for (const int n : order) {
        const RaceBin* bin = db.bin(n);
        if (!bin) continue;
        for (const auto* races : {&bin->worldRaces, &bin->bossRaces}) {
            for (const std::string& id : *races) {
                const auto found = db.byId.find(id);
                // An id the database does not know, or whose index lies past its events, is
                // skipped.
                if (found == db.byId.end() || found->second >= db.events.size()) continue;
                const RaceEvent& event = db.events[found->second];
                if (event.kind != mode || event.challengeSeries) continue;
                if (oneArea && event.region != QRSettings::regions[size_t(region)]) continue;
                // Marked only after the filters, so the first bin that lists the event is the one
                // stored with it. An event in bins 15 and 12 belongs to 15, and beating 12 does
                // not open it.
                if (!listed.insert(event.id).second) continue;
                // Any one of three opens it: the event's own flag, the rival of this bin beaten,
                // or the event already won.
                const bool open = event.availableQuickRace || beaten.count(n) || won.count(event.id);
                out.push_back({event, !open, n});
            }
        }
    }
    return out;
}

void tellStoredEvents(const QRSettings& settings, const RaceDatabase& db) {
    if (db.root.empty()) return;
    std::vector<References::Name> names;
    // Each id goes with the setting it came from, such as "quickRace.eventByMode.circuit", and all
    // of them are passed on in one call.
    for (const auto& [mode, id] : settings.eventByMode)
        names.push_back({"la prueba", id, "settings.json: quickRace.eventByMode." + mode, "se elige en la lista de pruebas"});
    References::name(db.root, "settings.json: quickRace", std::move(names));
}

// Searches one way only: "1.2.3" finds "1.2.3.r", but an event already ending in ".r" would need a
// second ".r". The result points into db.events, so it lasts only as long as that list is
// unchanged; null when there is no such event.
const RaceEvent* reversed(const RaceEvent& event, const RaceDatabase& db) {
    const std::string twin = asciiLower(event.eventId) + ".r";
    for (const RaceEvent& candidate : db.events)
        if (asciiLower(candidate.eventId) == twin) return &candidate;
    return nullptr;
}

}  // namespace sorvanne::QuickRaceData
