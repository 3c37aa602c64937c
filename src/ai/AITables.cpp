/*
 * Turns the JSON text of the traffic and police tuning into lookup tables, then answers which
 * level, pattern or zone applies at a heat value or a position. Decoding parses the whole text,
 * notes tables of the wrong type, and fills one table after another through small per-record
 * decoders. Those decoders share a helper holding a reference to the result's warning list, so odd
 * input leaves a line there and a fallback value in the table. The lookups at the end read only
 * the finished tables and return pointers to data the tables own.
 */
#include "ai/AITables.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonRead.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::Place;
using JsonRead::Reader;
namespace as = JsonRead::as;

// Shared by decodeLevel, which warns when this value is not a list, and scaleEscalation, which
// looks it up, so the two cannot drift apart.
constexpr const char* kEscalation = "ScaleEscalationPerBucket";

// Every read here is loose: a value of another type reads as absent.

// A number; booleans count as 1 and 0.
std::optional<double> numeric(const Json& v, const Place& place) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) return v.get<double>();
    return place.mismatch(JsonRead::Says::number);
}

// The limits are doubles so that a value is compared before it is narrowed; converting an
// out-of-range double to float or int is undefined behaviour.
constexpr double kFloatTop = std::numeric_limits<float>::max();
constexpr double kIntLow = std::numeric_limits<int>::min(), kIntTop = std::numeric_limits<int>::max();

// Where what a loose read passes over is told: "<file>: <place> …".
struct Told {
    // Both members are references: the file name and the warning list must outlive this object,
    // and its const methods can still append lines.
    const std::string& file;
    std::vector<std::string>& lines;

    // `d` as a float: one beyond float's range is told and held at its largest of that sign.
    float single(const std::string& place, double d) const {
        if (std::abs(d) <= kFloatTop) return float(d);
        tell(place, " pasa del rango de un float", d < 0 ? "; se usa -3.4028235e38" : "; se usa 3.4028235e38");
        return d < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    }

    // `d` with its fraction dropped: one beyond int's range is told and held at its nearer end.
    int integer(const std::string& place, double d) const {
        // The bounds are one past int's ends because the cast drops the fraction: 2147483647.9
        // still fits and gives 2147483647, while 2147483648 is told and held.
        if (d > kIntLow - 1 && d < kIntTop + 1) return int(d);
        tell(place, " pasa del rango de un entero de 32 bits",
             d < 0 ? "; se usa " + std::to_string(int(kIntLow)) : "; se usa " + std::to_string(int(kIntTop)));
        return d < 0 ? int(kIntLow) : int(kIntTop);
    }

    // The number `key` of `object`; one that is there but of another type is told and reads as 0.
    std::optional<double> number(const Reader& object, const char* key) const {
        const Json* v = object.find(key);
        if (!v) return std::nullopt;
        // An absent key has already returned without a line, so only a value that is present and
        // mistyped is told. Both cases end as 0 in callers that use value_or(0).
        const std::optional<double> d = numeric(*v, JsonRead::kLoose);
        if (!d) lines.push_back(file + ": " + object.path(key) + JsonRead::Says::number + "; se lee 0");
        return d;
    }

    void tell(const std::string& place, std::string_view says, std::string_view taken) const {
        lines.push_back(file + ": " + place + std::string(says) + std::string(taken));
    }

    // The text `key` of `object`; one of another type is told and reads as empty.
    std::string text(const Reader& object, const char* key) const {
        const Json* v = object.find(key);
        if (v && v->is_string()) return v->get<std::string>();
        if (v) tell(object.path(key), JsonRead::Says::text, "; se lee vacío");
        return {};
    }

    // The records of the list `key`; a list of another type, or with an element of another type, is
    // told and reads as empty.
    std::vector<Reader> records(const Reader& object, const char* key) const {
        const Json* v = object.find(key);
        if (!v) return {};
        if (!v->is_array()) {
            tell(object.path(key), JsonRead::Says::list, "; se lee vacía");
            return {};
        }
        // The result is built up locally, so a bad element can discard it whole: in [{…}, 5, {…}]
        // element 1 is told and the caller gets no records, not the one already read.
        std::vector<Reader> out;
        for (size_t i = 0; i < v->size(); ++i) {
            const std::string at = object.path(key) + "[" + std::to_string(i) + "]";
            if (!(*v)[i].is_object()) {
                tell(at, JsonRead::Says::object, "; la lista entera se lee vacía");
                return {};
            }
            out.emplace_back((*v)[i], at, JsonRead::Typing::loose);
        }
        return out;
    }

    // Each member of the object `key`, read as a record; one that is not an object is told and read
    // as one without keys. A table of another type is told by mistypedTables.
    template <class Read>
    void members(const Reader& object, const char* key, Read read) const {
        const Json* v = object.find(key);
        if (!v || !v->is_object()) return;
        // The callback also runs for a member that is not an object, so its name still gets an
        // entry in the caller's table, with fields read as missing.
        for (const auto& item : v->items()) {
            const std::string at = object.path(key) + "." + item.key();
            if (!item.value().is_object()) tell(at, JsonRead::Says::object, "; se lee como registro vacío");
            read(item.key(), Reader(item.value(), at, JsonRead::Typing::loose));
        }
    }

    // The list of numbers `key`; another type is told and reads as absent.
    std::optional<std::vector<double>> numbers(const Reader& object, const char* key) const {
        const Json* v = object.find(key);
        if (!v) return std::nullopt;
        std::optional<std::vector<double>> out = JsonRead::each(numeric)(*v, JsonRead::kLoose);
        if (!out) tell(object.path(key), " debe ser una lista de números", "; se lee como ausente");
        return out;
    }
};

std::string element(const std::string& place, size_t i) { return place + "[" + std::to_string(i) + "]"; }

// A missing key gives 0 in silence; a mistyped one gives 0 with a line from number, and a number
// too large for a float is held by single.
float numberOr0(const Reader& object, const char* key, const Told& told) {
    return told.single(object.path(key), told.number(object, key).value_or(0));
}

int integerOr0(const Reader& object, const char* key, const Told& told) {
    return told.integer(object.path(key), told.number(object, key).value_or(0));
}

// Miles per hour as metres per second.
float metresPerSecond(const Reader& object, const char* key, const Told& told) {
    // The range check comes after the conversion, so it applies to the stored value: 30 mph
    // becomes 30 * 0.44704 = 13.4112 m/s.
    return told.single(object.path(key), told.number(object, key).value_or(0) * 0.44704);
}


// A number's usual decimal text: integral values without a fraction.
std::string text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    // Integers are dumped directly rather than through a double, which would lose digits above
    // 2^53.
    if (v.is_number_integer()) return v.dump();
    if (const std::optional<double> d = numeric(v, JsonRead::kLoose)) {
        // A fractional type with a whole value is written like an integer, so 3.0 gives "3" and
        // true gives "1", while 2.5 goes to dump. The 1e15 limit keeps the cast well inside
        // int64_t.
        if (std::trunc(*d) == *d && std::abs(*d) < 1e15) return std::to_string(int64_t(*d));
        return Json(*d).dump();
    }
    return {};
}

// Builds one traffic pattern; missing numbers stay 0 and speeds are stored in m/s.
TrafficPattern decodePattern(const std::string& name, const Reader& p, const Told& told) {
    TrafficPattern pattern;
    pattern.name = name;
    for (const Reader& v : told.records(p, "vehicles")) {
        // Braced initialisers are evaluated left to right, so warnings about a vehicle come out in
        // field order.
        TrafficPattern::Vehicle vehicle{told.text(v, "vehicle"), told.text(v, "model"), numberOr0(v, "rate", told),
                                        integerOr0(v, "maxInstances", told), integerOr0(v, "percent", told)};
        // A vehicle without a model is dropped only after its fields are read, so warnings about
        // those fields remain.
        if (!vehicle.model.empty()) pattern.vehicles.push_back(std::move(vehicle));
    }
    pattern.spawnTime = numberOr0(p, "spawnTime", told);
    pattern.speedStreet = metresPerSecond(p, "speedStreetMph", told);
    pattern.speedHighway = metresPerSecond(p, "speedHighwayMph", told);
    return pattern;
}

// Tries a number first, then a list of numbers, and otherwise returns monostate. It gives no line
// for that last case, since only decodeLevel knows whether the key is one of the record lists.
PursuitLevel::Value tuningValue(const Json& v, const std::string& place, const Told& told) {
    if (const std::optional<double> d = numeric(v, JsonRead::kLoose)) return told.single(place, *d);
    if (const std::optional<std::vector<double>> list = JsonRead::each(numeric)(v, JsonRead::kLoose)) {
        std::vector<float> out;
        for (size_t i = 0; i < list->size(); ++i) out.push_back(told.single(element(place, i), (*list)[i]));
        return out;
    }
    return std::monostate{};
}

// Reads a level in two passes: first each key goes into raw as a tuning value, then the cops and
// formations lists are read as records. In raw those two keep whatever tuningValue made of them,
// normally monostate.
PursuitLevel decodeLevel(const std::string& name, const Reader& level, const Told& told) {
    PursuitLevel out;
    out.name = name;
    // Iterating the items and reading the lists below expect an object. Returning here keeps the
    // name, so the level still holds its place in the heat order.
    if (!level.object.is_object()) {
        told.tell(level.where, JsonRead::Says::object, "; el nivel queda vacío");
        return out;
    }
    for (const auto& item : level.object.items()) {
        const PursuitLevel::Value value = tuningValue(item.value(), level.path(item.key()), told);
        // The lists of records are read below; any other tuning value is a number or a list of them.
        if (std::holds_alternative<std::monostate>(value) && item.key() != "cops" && item.key() != "formations")
            told.tell(level.path(item.key()), " debe ser un número o una lista de números", "; se lee como ausente");
        else if (item.key() == kEscalation && !std::holds_alternative<std::vector<float>>(value))
            told.tell(level.path(item.key()), " debe ser una lista de números", "; se usa 1");
        out.raw.emplace(item.key(), value);
    }
    for (const Reader& c : told.records(level, "cops"))
        out.cops.push_back({told.text(c, "copType"), told.text(c, "model"), integerOr0(c, "count", told),
                            integerOr0(c, "chance", told)});
    for (const Reader& f : told.records(level, "formations"))
        out.formations.push_back({integerOr0(f, "formationId", told), numberOr0(f, "duration", told),
                                  numberOr0(f, "frequency", told)});
    return out;
}

// Exactly four bbox numbers or no zone; a polygon point of fewer than two numbers voids the polygon.
std::optional<AIZone> decodeZone(const Reader& z, const Told& told) {
    const std::optional<std::vector<double>> bbox = told.numbers(z, "bbox");
    if (!bbox || bbox->size() != 4) {
        // A bbox of another type was already told by numbers, so this line is only for a list of
        // the wrong length.
        if (bbox) told.tell(z.path("bbox"), " debe tener 4 números", "; se omite la zona");
        return std::nullopt;
    }
    AIZone zone;
    zone.type = told.text(z, "type");
    const std::string box = z.path("bbox");
    // The four numbers are min x, min y, max x, max y: [0, 10, 50, 80] spans x 0 to 50 and y 10 to
    // 80.
    zone.bboxMin = {told.single(element(box, 0), (*bbox)[0]), told.single(element(box, 1), (*bbox)[1])};
    zone.bboxMax = {told.single(element(box, 2), (*bbox)[2]), told.single(element(box, 3), (*bbox)[3])};
    // The points are tested once here just to give a warning, then read below into the list that
    // is used.
    const Json* points = z.find("points");
    if (points && !JsonRead::each(JsonRead::each(numeric))(*points, JsonRead::kLoose))
        told.tell(z.path("points"), " debe ser una lista de puntos de números", "; la zona no tiene polígono");
    const std::vector<std::vector<double>> xys = z.list("points", JsonRead::each(numeric));
    for (size_t i = 0; i < xys.size(); ++i) {
        const std::vector<double>& xy = xys[i];
        if (xy.size() < 2) {
            // Leaving out only the short point would change the outline, so the whole polygon
            // goes. The zone itself is kept, but contains finds nothing in it.
            zone.points.clear();
            break;
        }
        const std::string at = element(z.path("points"), i);
        zone.points.push_back({told.single(element(at, 0), xy[0]), told.single(element(at, 1), xy[1])});
    }
    // Only the first element counts. It is turned into text because AITables::pattern looks it up
    // as a pattern name, so [3] selects the pattern called "3".
    if (const Json* data = z.find("data"); data && data->is_array() && !data->empty()) zone.data = text((*data)[0]);
    else if (data && !data->is_array()) told.tell(z.path("data"), JsonRead::Says::list, "; se ignora");
    return zone;
}

// What a loose read passes over in silence: a file or a table of another type reads as empty.
std::vector<std::string> mistypedTables(const Reader& file) {
    if (!file.object.is_object()) return {file.where + JsonRead::Says::object + "; sin tablas"};
    struct Table {
        const char* key;
        bool list;
    };
    // The flag says whether the table must be a list or an object. A table that is absent gives no
    // line.
    static constexpr Table kTables[] = {{"trafficPatterns", false}, {"pursuitLevels", false}, {"heatTable", true},
                                        {"pursuitSupport", false},  {"supportTable", true},   {"aiVehicle", false},
                                        {"vehicles", false},        {"infractions", false},   {"zones", true}};
    std::vector<std::string> out;
    for (const Table& t : kTables) {
        const Json* value = file.find(t.key);
        if (value && (t.list ? !value->is_array() : !value->is_object()))
            out.push_back(file.where + ": " + t.key + (t.list ? JsonRead::Says::list : JsonRead::Says::object) +
                          "; se lee como tabla vacía");
    }
    // The tables of names: one name of another type voids its whole list.
    for (const char* key : {"heatTable", "supportTable"}) {
        const Json* names = file.find(key);
        if (!names || !names->is_array()) continue;
        for (size_t i = 0; i < names->size(); ++i)
            if (!(*names)[i].is_string()) {
                out.push_back(file.where + ": " + element(key, i) + JsonRead::Says::text + "; se lee como tabla vacía");
                // One line per list is enough, as the first wrong name already voids the rest.
                break;
            }
    }
    return out;
}

// The levels by heat, heat 1 first. A name without a level is skipped, so the levels after it
// move down one heat; a level of another type keeps its place, empty. Each level is read once,
// however often the table names it.
std::vector<std::shared_ptr<const PursuitLevel>> levelsByHeat(const Reader& file, const std::string& fileName,
                                                              std::vector<std::string>& warnings) {
    const std::optional<Reader> levels = file.optional("pursuitLevels", as::record);
    const std::vector<std::string> names = file.list("heatTable", as::text);
    // With heatTable [a, x, b] and no level x, the result is {a, b}: b then serves heat 2 instead
    // of heat 3.
    std::vector<std::shared_ptr<const PursuitLevel>> byHeat;
    std::unordered_map<std::string, std::shared_ptr<const PursuitLevel>> read;
    // Kept apart until the end, because if no name matches, one summary line replaces these.
    std::vector<std::string> skipped;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const Json* object = levels ? levels->find(name) : nullptr;
        if (!object) {
            skipped.push_back(fileName + ": " + element("heatTable", i) + ": «" + name +
                              "» no está en pursuitLevels; se omite y los niveles siguientes bajan un puesto");
            continue;
        }
        // A new name creates a null entry here, which is then filled through the reference. A
        // repeated name finds the pointer set, so it shares the level and its warnings are not
        // given twice.
        std::shared_ptr<const PursuitLevel>& level = read[name];
        if (!level)
            level = std::make_shared<const PursuitLevel>(
                decodeLevel(name, Reader(*object, "pursuitLevels." + name, JsonRead::Typing::loose), {fileName, warnings}));
        byHeat.push_back(level);
    }
    if (byHeat.empty() && !names.empty())
        warnings.push_back(fileName + ": ningún nombre de heatTable está en pursuitLevels; la policía no vendrá");
    else
        warnings.insert(warnings.end(), skipped.begin(), skipped.end());
    return byHeat;
}

}  // namespace

// A list or monostate under the key counts as no number, so num falls back to its default just as
// for a missing key.
std::optional<float> PursuitLevel::number(const std::string& key) const {
    const auto it = raw.find(key);
    if (it == raw.end()) return std::nullopt;
    if (const float* v = std::get_if<float>(&it->second)) return *v;
    return std::nullopt;
}

float PursuitLevel::scaleEscalation(int bucket) const {
    const auto it = raw.find(kEscalation);
    if (it == raw.end()) return 1;
    const std::vector<float>* list = std::get_if<std::vector<float>>(&it->second);
    // The empty list must be ruled out before the clamp, whose upper bound would be -1, below its
    // lower bound of 0.
    if (!list || list->empty()) return 1;
    // With the list {1, 0.8, 0.5}, bucket 1 gives 0.8, bucket 7 gives 0.5 and bucket -2 gives 1.
    return (*list)[size_t(std::clamp(bucket, 0, int(list->size()) - 1))];
}

// Even-odd test: counts the polygon edges crossed by a ray from p towards +x, and an odd count
// means inside. The box check comes first as a cheap rejection and includes its borders; being
// written as a negated "inside", it also rejects NaN coordinates.
bool AIZone::contains(glm::vec2 p) const {
    if (!(bboxMin.x <= p.x && p.x <= bboxMax.x && bboxMin.y <= p.y && p.y <= bboxMax.y) || points.size() < 3) return false;
    bool inside = false;
    // j trails i by one and starts at the last point, which closes the polygon. The size check
    // above keeps points.size() - 1 from wrapping on an empty list.
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const glm::vec2 a = points[i], b = points[j];
        // The two y comparisons must differ, so a horizontal edge is skipped and the division
        // never has a zero divisor. For the square (0,0) (10,0) (10,10) (0,10) and p (5,5), the
        // edge at x = 10 flips the flag and the one at x = 0 does not, so p is inside.
        if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
    }
    return inside;
}

AITables::AITables(const std::filesystem::path& file) {
    // The bytes must stay alive through decode, which gets only a view of them. The bare file name
    // is passed on to prefix the messages.
    const std::vector<uint8_t> bytes = readFileOrThrow(file);
    *this = decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.filename().string());
}

AITables AITables::decode(std::string_view text, const std::string& fileName) {
    const Json json = JsonRead::parse(text, fileName);
    const Reader file(json, fileName, JsonRead::Typing::loose);
    AITables tables;
    // This assignment replaces the list, so it has to come before the reads below, which append to
    // it.
    tables.warnings = mistypedTables(file);
    // Places in lines go by their keys alone, after the file's name.
    const Reader top = Reader::file(json, fileName, JsonRead::Typing::loose);
    // Refers to tables.warnings itself, so lines told by the reads land directly in the result.
    const Told told{fileName, tables.warnings};

    told.members(top, "trafficPatterns", [&](const std::string& name, const Reader& pattern) {
        tables.trafficPatterns.emplace(name, decodePattern(name, pattern, told));
    });

    tables.heatLevels = levelsByHeat(file, fileName, tables.warnings);

    const std::optional<Reader> support = file.optional("pursuitSupport", as::record);
    // Unlike heatTable, a name without an entry is not skipped: it adds a delay of 0, so
    // supportDelay keeps the same indexes as supportTable.
    for (const std::string& name : file.list("supportTable", as::text)) {
        const std::optional<Reader> entry = support ? support->optional(name, as::record) : std::nullopt;
        if (!entry && support && support->find(name))
            told.tell("pursuitSupport." + name, JsonRead::Says::object, "; se lee 0");
        float delay = 0;
        // The reader is rebuilt with a place made of the keys alone, since the messages already
        // begin with the file name.
        if (entry)
            delay = numberOr0(Reader(entry->object, "pursuitSupport." + name, JsonRead::Typing::loose), "minimumSupportDelay", told);
        tables.supportDelay.push_back(delay);
    }

    told.members(top, "aiVehicle", [&](const std::string& name, const Reader& v) {
        AIVehicleAttribs attribs{numberOr0(v, "maxSpeedKmh", told), numberOr0(v, "topSpeedMultiplier", told),
                                 numberOr0(v, "accelerationMultiplier", told), {}};
        // A missing or mistyped list becomes an empty one; fractions are dropped from its numbers,
        // so 2.9 is stored as 2.
        const std::vector<double> points = told.numbers(v, "repPointsForDestroying").value_or(std::vector<double>{});
        for (size_t i = 0; i < points.size(); ++i)
            attribs.repPointsForDestroying.push_back(told.integer(element(v.path("repPointsForDestroying"), i), points[i]));
        tables.aiVehicle.emplace(name, std::move(attribs));
    });

    told.members(top, "vehicles", [&](const std::string& name, const Reader& v) {
        const std::string model = told.text(v, "model");
        // The text was read first for its warning, but only a real string is stored. A vehicle
        // without one has no entry, while an explicit empty string is kept.
        if (const Json* given = v.find("model"); given && given->is_string()) tables.vehicleModel.emplace(name, model);
    });

    // Goes through the reader's own members, because these values are plain numbers and
    // told.members would report each one as not being an object.
    top.members("infractions", [&](const std::string& name, const Reader& value) {
        const std::optional<double> bounty = numeric(value.object, JsonRead::kLoose);
        if (!bounty) tables.warnings.push_back(fileName + ": " + value.where + JsonRead::Says::number + "; se lee 0");
        tables.infractions.emplace(name, told.single(value.where, bounty.value_or(0)));
    });

    // A zones value that is not a list was told by mistypedTables; without this check records
    // would tell it a second time.
    if (const Json* zones = top.find("zones"); zones && zones->is_array())
        for (const Reader& z : told.records(top, "zones"))
            if (std::optional<AIZone> zone = decodeZone(z, told)) tables.zones.push_back(std::move(*zone));
    return tables;
}

const PursuitLevel* AITables::level(float heat) const {
    const int n = int(heatLevels.size());
    if (n == 0) return nullptr;
    int i = 0;
    // Testing the top end first means a huge heat is never cast to int. With 5 levels, heat 2.7
    // gives index 1 and heat 5 or more gives index 4; NaN fails both tests and keeps index 0.
    if (heat >= float(n))
        i = n - 1;
    else if (heat >= 1)
        i = int(heat) - 1;
    return heatLevels[size_t(i)].get();
}

const TrafficPattern* AITables::pattern(glm::vec2 at) const {
    for (const AIZone& zone : zones) {
        if (zone.type != "trafficPattern" || !zone.contains(at)) continue;
        if (const auto it = trafficPatterns.find(zone.data); it != trafficPatterns.end()) return &it->second;
        // The first zone holding the point decides. If its data names no known pattern, the search
        // stops and the default applies, even if a later zone would match.
        break;
    }
    if (const auto it = trafficPatterns.find("default"); it != trafficPatterns.end()) return &it->second;
    // The map is ordered by name, so this picks the same pattern on each run; null comes back only
    // when there are no patterns.
    return trafficPatterns.empty() ? nullptr : &trafficPatterns.begin()->second;
}

// The type must match exactly, and a zone without a usable polygon never counts, even when p is in
// its box.
bool AITables::inZone(const std::string& type, glm::vec2 p) const {
    for (const AIZone& zone : zones)
        if (zone.type == type && zone.contains(p)) return true;
    return false;
}

}  // namespace sorvanne
