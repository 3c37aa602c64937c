#include "ai/AITables.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonRead.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvanne {
namespace {

using JsonRead::Json;

// Every reader here is loose: a value of another type reads as absent.

std::optional<double> number(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_number()) return v->get<double>();
    return std::nullopt;
}

const Json* member(const Json& object, const std::string& key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A float of the same value, or the largest one of its sign beyond float's range.
float narrowed(double v) {
    constexpr double top = std::numeric_limits<float>::max();
    return float(std::clamp(v, -top, top));
}

float numberOr0(const Json& object, const char* key) { return narrowed(number(member(object, key)).value_or(0)); }

// The fraction dropped, saturating at the ends of the int range.
int truncated(double v) {
    if (!(v == v)) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(v);
}

int integerOr0(const Json& object, const char* key) { return truncated(number(member(object, key)).value_or(0)); }

std::string stringOrEmpty(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A list whose elements all have the wanted type, else none.
const Json* listOf(const Json* v, bool (*wanted)(const Json&)) {
    if (!v || !v->is_array()) return nullptr;
    for (const Json& e : *v)
        if (!wanted(e)) return nullptr;
    return v;
}
bool isObject(const Json& v) { return v.is_object(); }
bool isString(const Json& v) { return v.is_string(); }
bool isNumber(const Json& v) { return v.is_number() || v.is_boolean(); }
bool isList(const Json& v) { return v.is_array(); }

std::optional<std::vector<double>> numbers(const Json* v) {
    if (!listOf(v, isNumber)) return std::nullopt;
    std::vector<double> out;
    out.reserve(v->size());
    for (const Json& e : *v) out.push_back(*number(&e));
    return out;
}

const Json* objectMember(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v && v->is_object() ? v : nullptr;
}

// A number's usual decimal text: integral values without a fraction.
std::string text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return v.dump();
    if (const std::optional<double> d = number(&v)) {
        if (std::trunc(*d) == *d && std::abs(*d) < 1e15) return std::to_string(int64_t(*d));
        return Json(*d).dump();
    }
    return {};
}

TrafficPattern decodePattern(const std::string& name, const Json& p) {
    TrafficPattern pattern;
    pattern.name = name;
    if (const Json* list = listOf(member(p, "vehicles"), isObject))
        for (const Json& v : *list) {
            TrafficPattern::Vehicle vehicle{stringOrEmpty(v, "vehicle"), stringOrEmpty(v, "model"), numberOr0(v, "rate"),
                                            integerOr0(v, "maxInstances"), integerOr0(v, "percent")};
            if (!vehicle.model.empty()) pattern.vehicles.push_back(std::move(vehicle));
        }
    pattern.spawnTime = numberOr0(p, "spawnTime");
    pattern.speedStreet = narrowed(number(member(p, "speedStreetMph")).value_or(0) * 0.44704);
    pattern.speedHighway = narrowed(number(member(p, "speedHighwayMph")).value_or(0) * 0.44704);
    return pattern;
}

PursuitLevel::Value tuningValue(const Json& v) {
    if (const std::optional<double> d = number(&v)) return narrowed(*d);
    if (const std::optional<std::vector<double>> list = numbers(&v)) {
        std::vector<float> out;
        for (const double e : *list) out.push_back(narrowed(e));
        return out;
    }
    return std::monostate{};
}

PursuitLevel decodeLevel(const std::string& name, const Json& level) {
    PursuitLevel out;
    out.name = name;
    if (!level.is_object()) return out;
    for (auto it = level.begin(); it != level.end(); ++it) out.raw.emplace(it.key(), tuningValue(it.value()));
    if (const Json* cops = listOf(member(level, "cops"), isObject))
        for (const Json& c : *cops)
            out.cops.push_back({stringOrEmpty(c, "copType"), stringOrEmpty(c, "model"), integerOr0(c, "count"), integerOr0(c, "chance")});
    if (const Json* formations = listOf(member(level, "formations"), isObject))
        for (const Json& f : *formations)
            out.formations.push_back({integerOr0(f, "formationId"), numberOr0(f, "duration"), numberOr0(f, "frequency")});
    return out;
}

// Exactly four bbox numbers or no zone; a polygon point of fewer than two numbers voids the polygon.
std::optional<AIZone> decodeZone(const Json& z) {
    const std::optional<std::vector<double>> bbox = numbers(member(z, "bbox"));
    if (!bbox || bbox->size() != 4) return std::nullopt;
    AIZone zone;
    zone.type = stringOrEmpty(z, "type");
    zone.bboxMin = {narrowed((*bbox)[0]), narrowed((*bbox)[1])};
    zone.bboxMax = {narrowed((*bbox)[2]), narrowed((*bbox)[3])};
    if (const Json* points = listOf(member(z, "points"), isList)) {
        for (const Json& p : *points) {
            const std::optional<std::vector<double>> xy = numbers(&p);
            if (!xy || xy->size() < 2) {
                zone.points.clear();
                break;
            }
            zone.points.push_back({narrowed((*xy)[0]), narrowed((*xy)[1])});
        }
    }
    if (const Json* data = member(z, "data"); data && data->is_array() && !data->empty()) zone.data = text((*data)[0]);
    return zone;
}

}  // namespace

std::optional<float> PursuitLevel::number(const std::string& key) const {
    const auto it = raw.find(key);
    if (it == raw.end()) return std::nullopt;
    if (const float* v = std::get_if<float>(&it->second)) return *v;
    return std::nullopt;
}

float PursuitLevel::scaleEscalation(int bucket) const {
    const auto it = raw.find("ScaleEscalationPerBucket");
    if (it == raw.end()) return 1;
    const std::vector<float>* list = std::get_if<std::vector<float>>(&it->second);
    if (!list || list->empty()) return 1;
    return (*list)[size_t(std::clamp(bucket, 0, int(list->size()) - 1))];
}

bool AIZone::contains(glm::vec2 p) const {
    if (!(bboxMin.x <= p.x && p.x <= bboxMax.x && bboxMin.y <= p.y && p.y <= bboxMax.y) || points.size() < 3) return false;
    bool inside = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const glm::vec2 a = points[i], b = points[j];
        if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
    }
    return inside;
}

AITables::AITables(const std::filesystem::path& file) {
    const std::vector<uint8_t> bytes = readFileOrThrow(file);
    *this = decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.filename().string());
}

AITables AITables::decode(std::string_view text, const std::string& fileName) {
    const Json json = JsonRead::parse(text, fileName);
    AITables tables;
    if (!json.is_object()) return tables;

    if (const Json* patterns = objectMember(json, "trafficPatterns"))
        for (auto it = patterns->begin(); it != patterns->end(); ++it)
            tables.trafficPatterns.emplace(it.key(), decodePattern(it.key(), it.value()));

    const Json* levels = objectMember(json, "pursuitLevels");
    if (const Json* order = listOf(member(json, "heatTable"), isString); order && levels)
        for (const Json& name : *order)
            if (const Json* level = member(*levels, name.get<std::string>()))
                tables.heatLevels.push_back(decodeLevel(name.get<std::string>(), *level));

    if (const Json* order = listOf(member(json, "supportTable"), isString)) {
        const Json* support = objectMember(json, "pursuitSupport");
        for (const Json& name : *order) {
            const Json* entry = support ? member(*support, name.get<std::string>()) : nullptr;
            tables.supportDelay.push_back(entry ? numberOr0(*entry, "minimumSupportDelay") : 0.0f);
        }
    }

    if (const Json* vehicles = objectMember(json, "aiVehicle"))
        for (auto it = vehicles->begin(); it != vehicles->end(); ++it) {
            const Json& v = it.value();
            AIVehicleAttribs attribs{numberOr0(v, "maxSpeedKmh"), numberOr0(v, "topSpeedMultiplier"),
                                     numberOr0(v, "accelerationMultiplier"), {}};
            if (const auto points = numbers(member(v, "repPointsForDestroying")))
                for (const double p : *points) attribs.repPointsForDestroying.push_back(truncated(p));
            tables.aiVehicle.emplace(it.key(), std::move(attribs));
        }

    if (const Json* models = objectMember(json, "vehicles"))
        for (auto it = models->begin(); it != models->end(); ++it)
            if (const Json* model = member(it.value(), "model"); model && model->is_string())
                tables.vehicleModel.emplace(it.key(), model->get<std::string>());

    if (const Json* infractions = objectMember(json, "infractions"))
        for (auto it = infractions->begin(); it != infractions->end(); ++it)
            tables.infractions.emplace(it.key(), narrowed(number(&it.value()).value_or(0)));

    if (const Json* zones = listOf(member(json, "zones"), isObject))
        for (const Json& z : *zones)
            if (std::optional<AIZone> zone = decodeZone(z)) tables.zones.push_back(std::move(*zone));
    return tables;
}

const PursuitLevel* AITables::level(float heat) const {
    const int n = int(heatLevels.size());
    if (n == 0) return nullptr;
    int i = 0;
    if (heat >= float(n))
        i = n - 1;
    else if (heat >= 1)
        i = int(heat) - 1;
    return &heatLevels[size_t(i)];
}

const TrafficPattern* AITables::pattern(glm::vec2 at) const {
    for (const AIZone& zone : zones) {
        if (zone.type != "trafficPattern" || !zone.contains(at)) continue;
        if (const auto it = trafficPatterns.find(zone.data); it != trafficPatterns.end()) return &it->second;
        break;
    }
    if (const auto it = trafficPatterns.find("default"); it != trafficPatterns.end()) return &it->second;
    return trafficPatterns.empty() ? nullptr : &trafficPatterns.begin()->second;
}

bool AITables::inZone(const std::string& type, glm::vec2 p) const {
    for (const AIZone& zone : zones)
        if (zone.type == type && zone.contains(p)) return true;
    return false;
}

}  // namespace sorvanne
