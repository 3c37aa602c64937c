#include "crash/CrashData.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/FolderCache.h"
#include "core/GameData.h"
#include "core/JsonRead.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <glm/geometric.hpp>
#include <limits>

namespace sorvanne {
namespace {
namespace crashread {

using JsonRead::Json;
namespace fs = std::filesystem;

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json* objectAt(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v && v->is_object() ? v : nullptr;
}

const Json* arrayAt(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v && v->is_array() ? v : nullptr;
}

std::optional<std::string> stringAt(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

std::optional<bool> boolAt(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (v && v->is_boolean()) return v->get<bool>();
    return std::nullopt;
}

// One file entry being read: the first fault found makes the caller skip it with a report line.
struct Entry {
    std::string fault;
    void note(const std::string& text) {
        if (fault.empty()) fault = text;
    }
    bool ok() const { return fault.empty(); }
};

// A number as a float; none when it is not a number, and a fault when it does not fit a finite float.
std::optional<float> numberAt(const Json& object, const char* key, Entry& entry) {
    const Json* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    if (!(std::fabs(d) <= double(std::numeric_limits<float>::max()))) {
        entry.note(std::string("«") + key + "» no es un número finito");
        return std::nullopt;
    }
    return float(d);
}

float numberOr(const Json& object, const char* key, float fallback, Entry& entry) {
    return numberAt(object, key, entry).value_or(fallback);
}

// A number with its fraction dropped; a fault when it does not fit 64 bits.
std::optional<int64_t> integerAt(const Json& object, const char* key, Entry& entry) {
    const Json* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_unsigned()) {
        if (v->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) return int64_t(v->get<uint64_t>());
    } else if (v->is_number_integer()) {
        return v->get<int64_t>();
    } else {
        const double d = std::trunc(v->get<double>());
        // 2^63 is the first double past the range.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return int64_t(d);
    }
    entry.note(std::string("«") + key + "» no cabe en un entero");
    return std::nullopt;
}

enum class Need {
    atLeast,         // shorter lists read as absent
    atLeastOrFault,  // shorter lists are a fault
    exactly,         // any other length is a fault
};

// The first n numbers of an array of numbers. Any other value reads as absent; a length the
// need refuses, or a used value beyond float range, is a fault.
std::optional<std::vector<float>> vectorAt(const Json& object, const char* key, size_t n, Need need, Entry& entry) {
    const Json* v = member(object, key);
    if (!v || !v->is_array()) return std::nullopt;
    for (const Json& e : *v)
        if (!e.is_number()) return std::nullopt;
    const bool shortList = v->size() < n;
    if ((shortList && need != Need::atLeast) || (need == Need::exactly && v->size() != n)) {
        entry.note(std::string("«") + key + "» debe tener " + std::to_string(n) + " números");
        return std::nullopt;
    }
    if (shortList) return std::nullopt;
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double d = (*v)[i].get<double>();
        if (!(std::fabs(d) <= double(std::numeric_limits<float>::max()))) {
            entry.note(std::string("«") + key + "» tiene números no finitos");
            return std::nullopt;
        }
        out[i] = float(d);
    }
    return out;
}

glm::vec2 vec2Or(const Json& o, const char* key, glm::vec2 fallback, Entry& e) {
    const auto v = vectorAt(o, key, 2, Need::atLeast, e);
    return v ? glm::vec2((*v)[0], (*v)[1]) : fallback;
}

glm::vec3 vec3Or(const Json& o, const char* key, glm::vec3 fallback, Entry& e, Need need = Need::atLeast) {
    const auto v = vectorAt(o, key, 3, need, e);
    return v ? glm::vec3((*v)[0], (*v)[1], (*v)[2]) : fallback;
}

glm::vec4 vec4Or(const Json& o, const char* key, glm::vec4 fallback, Entry& e) {
    const auto v = vectorAt(o, key, 4, Need::atLeast, e);
    return v ? glm::vec4((*v)[0], (*v)[1], (*v)[2], (*v)[3]) : fallback;
}

CrashRBSpecs rbSpecs(const Json& o, Entry& e) {
    CrashRBSpecs s;
    s.objFriction = vec2Or(o, "OBJ_FRICTION", s.objFriction, e);
    s.objElasticity = vec3Or(o, "OBJ_ELASTICITY", s.objElasticity, e);
    s.objMomentScale = vec4Or(o, "OBJ_MOMENT_SCALE", s.objMomentScale, e);
    s.immobileObjectCollisions = boolAt(o, "IMMOBILE_OBJECT_COLLISIONS").value_or(false);
    s.wallFriction = vec2Or(o, "WALL_FRICTION", s.wallFriction, e);
    s.wallElasticity = vec3Or(o, "WALL_ELASTICITY", s.wallElasticity, e);
    s.groundFriction = vec2Or(o, "GROUND_FRICTION", s.groundFriction, e);
    s.gravity = numberOr(o, "GRAVITY", s.gravity, e);
    s.sleepVelocity = numberOr(o, "SLEEP_VELOCITY", s.sleepVelocity, e);
    s.drag = vec3Or(o, "DRAG", s.drag, e);
    s.dragAngular = vec3Or(o, "DRAG_ANGULAR", s.dragAngular, e);
    return s;
}

constexpr const char* kZoneKeys[DamageZone::kCount] = {"DZ_FRONT",  "DZ_REAR",   "DZ_LEFT",  "DZ_RIGHT", "DZ_LFRONT",
                                                       "DZ_RFRONT", "DZ_LREAR",  "DZ_RREAR", "DZ_TOP",   "DZ_BOTTOM"};

DamageSpecs damageSpecs(const Json& o, Entry& e) {
    DamageSpecs s;
    s.force = numberOr(o, "FORCE", s.force, e);
    s.hitPoints = numberOr(o, "HIT_POINTS", s.hitPoints, e);
    s.hpThreshold = numberOr(o, "HP_THRESHOLD", s.hpThreshold, e);
    s.shockTime = numberOr(o, "SHOCK_TIME", s.shockTime, e);
    s.shockForce = numberOr(o, "SHOCK_FORCE", s.shockForce, e);
    s.suppressDist = numberOr(o, "SUPPRESS_DIST", s.suppressDist, e);
    for (size_t z = 0; z < DamageZone::kCount; ++z)
        if (const Json* zone = objectAt(o, kZoneKeys[z])) {
            s.visual[z] = numberOr(*zone, "VisualScale", 0, e);
            s.hitPoint[z] = numberOr(*zone, "HitPointScale", 0, e);
        }
    return s;
}

bool hasFlag(const Json& prim, const char* flag) {
    if (const Json* flags = arrayAt(prim, "flagNames"))
        for (const Json& f : *flags)
            if (f.is_string() && f.get<std::string>() == flag) return true;
    return false;
}

glm::quat quatOr(const Json& o, const char* key, Entry& e) {
    const auto v = vectorAt(o, key, 4, Need::atLeastOrFault, e);
    return v ? glm::quat((*v)[3], (*v)[0], (*v)[1], (*v)[2]) : glm::quat(1, 0, 0, 0);
}

// A list of primitive objects as a bound set; short or non-finite vectors are faults of the entry.
CrashBoundSet boundSet(const Json& list, Entry& e) {
    CrashBoundSet set;
    if (list.empty()) return set;
    const Json& first = list[0];
    set.root = vec3Or(first, "halfDimensions", glm::vec3(0.0f), e, Need::atLeastOrFault);
    for (const Json& p : list) {
        const glm::vec3 center = vec3Or(p, "position", glm::vec3(0.0f), e, Need::atLeastOrFault);
        const glm::quat rot = quatOr(p, "orientation", e);
        const glm::vec3 half = vec3Or(p, "halfDimensions", glm::vec3(0.0f), e, Need::atLeastOrFault);
        const std::optional<float> radius = numberAt(p, "radius", e);
        if (!hasFlag(p, "PrimVsObjects") || hasFlag(p, "Disabled") || hasFlag(p, "Internal")) continue;
        CrashPrimDef def;
        def.center = center;
        def.rot = rot;
        def.half = half;
        def.sphere = hasFlag(p, "Sphere");
        def.radius = radius.value_or(std::max({half.x, half.y, half.z}));
        def.surface = stringAt(p, "surface");
        set.prims.push_back(std::move(def));
    }
    if (set.prims.empty()) {
        CrashPrimDef def;
        def.center = vec3Or(first, "position", glm::vec3(0.0f), e, Need::atLeastOrFault);
        def.rot = quatOr(first, "orientation", e);
        def.half = set.root;
        def.radius = glm::length(set.root);
        set.prims.push_back(std::move(def));
    }
    return set;
}

// The file's top-level object. Missing: none, silently. Present but unreadable, not JSON or not an
// object: none, with a report line naming the file.
std::optional<Json> readObject(const fs::path& root, const std::string& name, std::vector<std::string>& report) {
    const fs::path path = root / name;
    std::error_code error;
    if (fs::status(path, error).type() == fs::file_type::not_found) return std::nullopt;
    const std::optional<std::vector<uint8_t>> bytes = readFile(path);
    if (!bytes) {
        report.push_back("no se pudo leer " + name);
        return std::nullopt;
    }
    try {
        Json json = JsonRead::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), name);
        if (json.is_object()) return json;
        report.push_back(name + " no es un objeto JSON");
    } catch (const Error& e) {
        report.push_back(e.what());
    }
    return std::nullopt;
}

// A model path from the data stays inside the data folder.
bool safeRelative(const std::string& p) {
    const fs::path path(p);
    if (p.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    for (const fs::path& part : path)
        if (part == "..") return false;
    return true;
}

std::string quoted(const std::string& s) { return "«" + s + "»"; }

}  // namespace crashread
}  // namespace

CrashData::CrashData(const std::filesystem::path& root) {
    using namespace crashread;
    auto skip = [this](const std::string& file, const std::string& what, const Entry& e) {
        report.push_back(file + ": se omite " + what + ": " + e.fault);
    };

    if (const std::optional<Json> bounds = readObject(root, "bounds.json", report)) {
        if (const Json* cars = arrayAt(*bounds, "cars"))
            for (const Json& car : *cars) {
                const std::optional<std::string> name = stringAt(car, "name");
                const Json* list = arrayAt(car, "bounds");
                if (!name || !list) continue;
                Entry e;
                CrashBoundSet set = boundSet(*list, e);
                if (!e.ok()) {
                    skip("bounds.json", "el coche " + quoted(*name), e);
                    continue;
                }
                carBounds[upper(*name)] = std::move(set);
            }
        if (const Json* world = arrayAt(*bounds, "world"))
            for (size_t i = 0; i < world->size(); ++i) {
                const Json& entry = (*world)[i];
                const Json* list = arrayAt(entry, "bounds");
                if (!list) continue;
                const std::optional<std::string> name = stringAt(entry, "name"), hash = stringAt(entry, "nameHash");
                Entry e;
                CrashBoundSet set = boundSet(*list, e);
                if (!e.ok()) {
                    skip("bounds.json", "world[" + std::to_string(i) + "]" + (name ? " " + quoted(*name) : ""), e);
                    continue;
                }
                if (name) worldBounds[*name] = set;
                if (hash) worldBounds[*hash] = set;
            }
    } else {
        report.push_back("falta bounds.json");
    }

    if (const std::optional<Json> physics = readObject(root, "physics.json", report)) {
        if (const Json* sets = objectAt(*physics, "rigidbodyspecs"))
            for (auto it = sets->begin(); it != sets->end(); ++it) {
                if (!it.value().is_object()) continue;
                Entry e;
                CrashRBSpecs specs = rbSpecs(it.value(), e);
                if (e.ok())
                    rigidbodies[it.key()] = specs;
                else
                    skip("physics.json", "rigidbodyspecs." + it.key(), e);
            }
        if (const Json* list = objectAt(*physics, "vehicles"))
            for (auto it = list->begin(); it != list->end(); ++it) {
                const Json& v = it.value();
                if (!v.is_object()) continue;
                Entry e;
                VehicleCrashSpecs specs;
                specs.name = it.key();
                specs.model = upper(stringAt(v, "model").value_or(it.key()));
                specs.mass = numberOr(v, "mass", 1500, e);
                if (const Json* scale = arrayAt(v, "tensorScale")) {
                    for (size_t i = 0; i < 3 && i < scale->size(); ++i) {
                        const Json& n = (*scale)[i];
                        // A value of another type leaves its axis at 1, as a missing one does.
                        if (!n.is_number()) continue;
                        const double d = n.get<double>();
                        if (!(std::fabs(d) <= double(std::numeric_limits<float>::max()))) {
                            e.note("«tensorScale» tiene números no finitos");
                            break;
                        }
                        specs.tensorScale[int(i)] = std::max(float(d), 0.1f);
                    }
                }
                if (const Json* rb = objectAt(v, "rigidbody")) specs.rb = rbSpecs(*rb, e);
                if (const Json* damage = objectAt(v, "damage")) specs.damage = damageSpecs(*damage, e);
                if (const Json* behaviors = objectAt(v, "behaviors"))
                    specs.isCop = stringAt(*behaviors, "damage") == "DamageCopCar";
                if (!e.ok()) {
                    skip("physics.json", "vehicles." + it.key(), e);
                    continue;
                }
                const std::string key = lower(it.key());
                const bool ownsAlias = key == lower(specs.model);
                vehicles[key] = specs;
                if (ownsAlias || !vehicles.count(specs.model)) vehicles[specs.model] = specs;
            }
        if (!member(*physics, "rigidbodyspecs"))
            report.push_back("physics.json sin rigidbodyspecs (formato < 11): rompibles con valores por defecto");
    }

    if (const std::optional<Json> effects = readObject(root, "effects.json", report)) {
        if (const Json* library = objectAt(*effects, "library"))
            if (const Json* types = objectAt(*library, "smackableTypes"))
                for (auto it = types->begin(); it != types->end(); ++it) {
                    const Json& t = it.value();
                    if (!t.is_object()) continue;
                    Entry e;
                    SmackableType type;
                    type.name = it.key();
                    type.mass = numberOr(t, "MASS", type.mass, e);
                    type.detachForce = numberOr(t, "DETACH_FORCE", type.detachForce, e);
                    type.moment = vec3Or(t, "MOMENT", type.moment, e);
                    type.costToState = integerAt(t, "COST_TO_STATE", e).value_or(0);
                    type.killOffScreen = numberOr(t, "KILL_OFF_SCREEN", type.killOffScreen, e);
                    type.respawnTime = numberOr(t, "RESPAWN_TIME", type.respawnTime, e);
                    type.noCarEffect = boolAt(t, "NO_CAR_EFFECT").value_or(true);
                    type.simple = boolAt(t, "SimplePhysics").value_or(false);
                    if (const Json* rb = objectAt(t, "rigidbodyspecs"))
                        type.rigidbody = stringAt(*rb, "collection").value_or(type.rigidbody);
                    type.eventSequencer = stringAt(t, "EventSequencer").value_or("");
                    if (e.ok())
                        smackTypes[it.key()] = std::move(type);
                    else
                        skip("effects.json", "el tipo " + quoted(it.key()), e);
                }

        struct Placement {
            std::string glb;
            glm::mat4 matrix;
        };
        std::unordered_map<int64_t, Placement> placements;
        if (const std::optional<Json> separate = readObject(root, "smackables.json", report)) {
            smackablesSeparate = true;
            if (const Json* objects = arrayAt(*separate, "objects"))
                for (const Json& o : *objects) {
                    Entry e;
                    const std::optional<int64_t> id = integerAt(o, "id", e);
                    const std::optional<std::string> glb = stringAt(o, "glb");
                    const std::optional<std::vector<float>> m = vectorAt(o, "matrix", 16, Need::exactly, e);
                    const std::string what = "el objeto " + (id ? std::to_string(*id) : std::string("sin id"));
                    if (!e.ok()) {
                        skip("smackables.json", what, e);
                        continue;
                    }
                    if (!id || !glb || !m) continue;
                    if (!safeRelative(*glb)) {
                        report.push_back("smackables.json: se omite " + what + ": ruta no permitida " + quoted(*glb));
                        continue;
                    }
                    glm::mat4 matrix;
                    for (int c = 0; c < 4; ++c)
                        for (int r = 0; r < 4; ++r) matrix[c][r] = (*m)[size_t(c * 4 + r)];
                    placements[*id] = {*glb, matrix};
                }
        }

        if (const Json* list = arrayAt(*effects, "smokeables"))
            for (size_t i = 0; i < list->size(); ++i) {
                const Json& s = (*list)[i];
                Entry e;
                const std::optional<int64_t> id = integerAt(s, "id", e);
                const std::optional<std::vector<float>> pos = vectorAt(s, "pos", 3, Need::exactly, e);
                const float yaw = numberOr(s, "yaw", 0, e);
                if (!e.ok()) {
                    skip("effects.json", "smokeables[" + std::to_string(i) + "]", e);
                    continue;
                }
                if (!id || !pos) continue;
                SmackableDef def;
                def.id = *id;
                def.type = stringAt(s, "type").value_or("default");
                def.collision = stringAt(s, "collision").value_or("");
                def.model = stringAt(s, "sceneryModel").value_or(stringAt(s, "model").value_or(""));
                def.pos = {(*pos)[0], (*pos)[1], (*pos)[2]};
                if (const auto found = placements.find(*id); found != placements.end()) {
                    def.glb = found->second.glb;
                    def.matrix = found->second.matrix;
                } else {
                    const float a = yaw * 3.1415925f / 180.0f;
                    def.matrix = glm::mat4(glm::vec4(std::cos(a), std::sin(a), 0, 0), glm::vec4(-std::sin(a), std::cos(a), 0, 0),
                                           glm::vec4(0, 0, 1, 0), glm::vec4(def.pos, 1));
                }
                smackables.push_back(std::move(def));
            }

        if (const Json* markers = arrayAt(*effects, "positionMarkers"))
            for (size_t i = 0; i < markers->size(); ++i) {
                const Json& m = (*markers)[i];
                const std::optional<std::string> name = stringAt(m, "name");
                if (!name || name->size() < 6 || name->compare(name->size() - 6, 6, "Moment") != 0) continue;
                Entry e;
                const std::optional<std::vector<float>> pos = vectorAt(m, "pos", 3, Need::exactly, e);
                if (!e.ok()) {
                    skip("effects.json", "el marcador " + quoted(*name), e);
                    continue;
                }
                if (pos) moments.push_back({*name, {(*pos)[0], (*pos)[1], (*pos)[2]}});
            }
    } else {
        report.push_back("falta effects.json: sin rompibles");
    }

    if (!smackablesSeparate)
        report.push_back("sin smackables.json (datos < 11): los rompibles siguen en las casillas y no se mueven");
}

std::shared_ptr<const CrashData> CrashData::shared(const GameData& data) {
    static FolderCache<std::shared_ptr<const CrashData>> cache;
    return cache.get(data.root, [&] { return std::make_shared<const CrashData>(data.root); });
}

const VehicleCrashSpecs* CrashData::vehicle(const std::string& name) const {
    if (const auto it = vehicles.find(crashread::lower(name)); it != vehicles.end()) return &it->second;
    if (const auto it = vehicles.find(crashread::upper(name)); it != vehicles.end()) return &it->second;
    return nullptr;
}

CrashBoundSet CrashData::carPrims(const std::string& model, glm::vec3 fallbackHalf) const {
    if (const auto it = carBounds.find(crashread::upper(model)); it != carBounds.end() && !it->second.prims.empty())
        return it->second;
    CrashBoundSet set;
    set.root = fallbackHalf;
    CrashPrimDef box;
    box.half = fallbackHalf;
    box.radius = glm::length(fallbackHalf);
    box.surface = "carbody";
    set.prims.push_back(box);
    return set;
}

}  // namespace sorvanne
