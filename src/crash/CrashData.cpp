/*
 * Loads the crash parameters of one data folder from bounds.json, physics.json, effects.json and
 * smackables.json, then answers lookups by car name or model. The constructor does all the reading
 * and fills the maps, and the lookups afterwards only read them. Bad input costs as little as it
 * can: a told value falls back to its default, a fault drops its entry, and a file that cannot be
 * read leaves its part empty, with the lines gathered in report. Inside effects.json the order
 * matters, because the smokeables look up their placements from smackables.json by id.
 */
#include "crash/CrashData.h"

#include "core/DataFile.h"
#include "core/DataPath.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/FolderCache.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/References.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <glm/geometric.hpp>
#include <limits>

namespace sorvanne {
namespace {
namespace crashread {

using JsonRead::Json;
using JsonRead::Place;
using JsonRead::Reader;
using JsonRead::Typing;
namespace as = JsonRead::as;
namespace fs = std::filesystem;

// The lambda takes unsigned char because toupper is undefined for negative values, which a plain
// char can hold for bytes beyond ASCII.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string quoted(const std::string& s) { return "«" + s + "»"; }

// Reads are loose: a value of another type reads as absent. A value of the right type that does
// not fit is a fault: it throws, and the entry read is left out with one report line.
[[noreturn]] void fault(std::string_view key, const std::string& what) {
    throw Error(quoted(std::string(key)) + " " + what);
}

// Where a value that will not do costs only itself: its line names the file and the value's place,
// and the value reads as absent (its default). Reads without one leave such a value to `fault`.
struct Told {
    const char* file;
    // A reference, so lines land in the caller's report in reading order; the report must outlive
    // this object.
    std::vector<std::string>& report;
    void operator()(const std::string& place, std::string_view says,
                    std::string_view instead = "se usa el valor por defecto") const {
        report.push_back(std::string(file) + ": " + place + std::string(says) + ": " + std::string(instead));
    }
};

// A number as a float; a fault when it does not fit a finite float.
std::optional<float> finite(const Json& v, const Place& place) {
    if (!v.is_number()) return place.mismatch(JsonRead::Says::number);
    const std::optional<float> f = JsonRead::asFloat(JsonRead::Number::of(v));
    if (!f) fault(place.name, "no es un número finito");
    return f;
}

// A number as a float; with `told`, one of another type or beyond float range is told and absent.
std::optional<float> numberAt(const Reader& object, const char* key, const Told* told,
                              std::string_view instead = "se usa el valor por defecto") {
    // Without told the read goes through finite, where another type counts as absent but a number
    // beyond float range throws and costs the whole entry.
    if (!told) return object.optional(key, finite);
    const Json* v = object.find(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) {
        (*told)(object.path(key), JsonRead::Says::number, instead);
        return std::nullopt;
    }
    const std::optional<float> f = JsonRead::asFloat(JsonRead::Number::of(*v));
    if (!f) (*told)(object.path(key), JsonRead::Says::finite, instead);
    return f;
}

float numberOr(const Reader& object, const char* key, float fallback, const Told* told = nullptr) {
    return numberAt(object, key, told).value_or(fallback);
}

// A member that is there but of another type than asked is told; the read then takes it as absent.
void typeTold(const Reader& o, const char* key, bool (Json::*is)() const noexcept, std::string_view says,
              const Told& told) {
    // `is` is one of Json's own type tests, passed as a member pointer such as &Json::is_boolean.
    // A key that is not there passes without a line.
    if (const Json* v = o.find(key); v && !((*v).*is)()) told(o.path(key), says);
}

// A number with its fraction dropped; a fault when it does not fit 64 bits.
std::optional<int64_t> integerPart(const Json& v, const Place& place) {
    if (!v.is_number()) return place.mismatch(JsonRead::Says::number);
    JsonRead::Number n = JsonRead::Number::of(v);
    // Truncation goes toward zero, so 7.9 gives 7 and -7.9 gives -7, and it comes before the range
    // check so that a fraction alone is never a fault.
    n.d = std::trunc(n.d);
    const std::optional<int64_t> whole = JsonRead::asWhole(n, JsonRead::kI64Lo, JsonRead::kI64Hi);
    if (!whole) fault(place.name, "no cabe en un entero");
    return whole;
}

enum class Need {
    atLeast,  // shorter lists read as absent
    full,     // a shorter list will not do
    exactly,  // any other length will not do
};

// The first n numbers of an array of numbers. Where at least n are needed, any other value or a
// shorter list reads as absent; what the need refuses, or a used value beyond float range, is a
// fault. With `told`, a value of another type or beyond float range and a length the need refuses
// are told instead, and the vector reads as absent.
std::optional<std::vector<float>> vectorAt(const Reader& object, const char* key, size_t n, Need need,
                                           const Told* told = nullptr) {
    // The one way out for a value that will not do: it throws without told, and otherwise adds a
    // line and returns an absent vector, so callers can simply return its result.
    const auto unusable = [&](const std::string& what) -> std::optional<std::vector<float>> {
        if (!told) fault(key, what);
        (*told)(object.path(key), " " + what);
        return std::nullopt;
    };
    const std::optional<std::vector<double>> v = object.optional(key, JsonRead::each(as::real));
    // Where a vector is needed, one that is there but not of numbers ("NaN" as text) is as wrong as a short one.
    if (!v) return (need == Need::atLeast && !told) || !object.find(key) ? std::nullopt
                                                                        : unusable("debe ser una lista de números");
    const bool shortList = v->size() < n;
    // With n = 3, a list of 2 is refused by full and exactly, and a list of 4 only by exactly;
    // full and atLeast take its first 3 numbers.
    if ((shortList && need != Need::atLeast) || (need == Need::exactly && v->size() != n))
        return unusable("debe tener " + std::to_string(n) + " números");
    if (shortList) return std::nullopt;
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        // The comparison is written negated so that a NaN, for which every comparison is false, is
        // refused along with values beyond float range. Numbers after the first n are not checked.
        if (!(std::fabs((*v)[i]) <= double(std::numeric_limits<float>::max())))
            return unusable("tiene números no finitos");
        out[i] = float((*v)[i]);
    }
    return out;
}

glm::vec2 vec2Or(const Reader& o, const char* key, glm::vec2 fallback, const Told* told = nullptr) {
    const auto v = vectorAt(o, key, 2, Need::atLeast, told);
    return v ? glm::vec2((*v)[0], (*v)[1]) : fallback;
}

glm::vec3 vec3Or(const Reader& o, const char* key, glm::vec3 fallback, const Told* told = nullptr,
                 Need need = Need::atLeast) {
    const auto v = vectorAt(o, key, 3, need, told);
    return v ? glm::vec3((*v)[0], (*v)[1], (*v)[2]) : fallback;
}

glm::vec4 vec4Or(const Reader& o, const char* key, glm::vec4 fallback, const Told* told = nullptr) {
    const auto v = vectorAt(o, key, 4, Need::atLeast, told);
    return v ? glm::vec4((*v)[0], (*v)[1], (*v)[2], (*v)[3]) : fallback;
}

// Each value that will not do takes its default alone, with a line.
CrashRBSpecs rbSpecs(const Reader& o, const Told& told) {
    // Starts from the struct's defaults and passes each field as its own fallback, so a key that
    // is absent or refused leaves that field as it was.
    CrashRBSpecs s;
    s.objFriction = vec2Or(o, "OBJ_FRICTION", s.objFriction, &told);
    s.objElasticity = vec3Or(o, "OBJ_ELASTICITY", s.objElasticity, &told);
    s.objMomentScale = vec4Or(o, "OBJ_MOMENT_SCALE", s.objMomentScale, &told);
    typeTold(o, "IMMOBILE_OBJECT_COLLISIONS", &Json::is_boolean, JsonRead::Says::boolean, told);
    // The fallback here is a plain false rather than the field's value, unlike the other fields.
    s.immobileObjectCollisions = o.optional("IMMOBILE_OBJECT_COLLISIONS", as::boolean).value_or(false);
    s.wallFriction = vec2Or(o, "WALL_FRICTION", s.wallFriction, &told);
    s.wallElasticity = vec3Or(o, "WALL_ELASTICITY", s.wallElasticity, &told);
    s.groundFriction = vec2Or(o, "GROUND_FRICTION", s.groundFriction, &told);
    s.gravity = numberOr(o, "GRAVITY", s.gravity, &told);
    s.sleepVelocity = numberOr(o, "SLEEP_VELOCITY", s.sleepVelocity, &told);
    s.drag = vec3Or(o, "DRAG", s.drag, &told);
    s.dragAngular = vec3Or(o, "DRAG_ANGULAR", s.dragAngular, &told);
    return s;
}

// The position in this list is the index into DamageSpecs::visual and hitPoint, so the order must
// follow the zone numbering. The array is sized by kCount: a zone added there without a key here
// would leave a null pointer for damageSpecs to read with.
constexpr const char* kZoneKeys[DamageZone::kCount] = {"DZ_FRONT",  "DZ_REAR",   "DZ_LEFT",  "DZ_RIGHT", "DZ_LFRONT",
                                                       "DZ_RFRONT", "DZ_LREAR",  "DZ_RREAR", "DZ_TOP",   "DZ_BOTTOM"};

DamageSpecs damageSpecs(const Reader& o, const Told& told) {
    DamageSpecs s;
    s.force = numberOr(o, "FORCE", s.force, &told);
    s.hitPoints = numberOr(o, "HIT_POINTS", s.hitPoints, &told);
    s.hpThreshold = numberOr(o, "HP_THRESHOLD", s.hpThreshold, &told);
    s.shockTime = numberOr(o, "SHOCK_TIME", s.shockTime, &told);
    s.shockForce = numberOr(o, "SHOCK_FORCE", s.shockForce, &told);
    s.suppressDist = numberOr(o, "SUPPRESS_DIST", s.suppressDist, &told);
    for (size_t z = 0; z < DamageZone::kCount; ++z) {
        typeTold(o, kZoneKeys[z], &Json::is_object, JsonRead::Says::object, told);
        // A zone that is present sets both of its scales, with 0 for a missing one. A zone that is
        // absent, or is no object, keeps the defaults of DamageSpecs.
        if (const std::optional<Reader> zone = o.optional(kZoneKeys[z], as::record)) {
            s.visual[z] = numberOr(*zone, "VisualScale", 0, &told);
            s.hitPoint[z] = numberOr(*zone, "HitPointScale", 0, &told);
        }
    }
    return s;
}

// The texts of a primitive's "flagNames"; a value that is no list, or an element that is no text,
// is told and counts as absent.
std::vector<std::string> flagsOf(const Reader& prim, const Told& told) {
    std::vector<std::string> out;
    const Json* flags = prim.find("flagNames");
    if (!flags) return out;
    if (!flags->is_array()) {
        told(prim.path("flagNames"), JsonRead::Says::list, "se lee sin marcas");
        return out;
    }
    // Elements are judged one by one, so a number between two texts costs only itself and the
    // texts around it still count.
    for (size_t i = 0; i < flags->size(); ++i) {
        if ((*flags)[i].is_string()) out.push_back((*flags)[i].get<std::string>());
        else told(prim.path("flagNames") + "[" + std::to_string(i) + "]", JsonRead::Says::text, "se pasa por alto");
    }
    return out;
}

// A member that is there must be of its type: a fault otherwise.
void typed(const Reader& o, const char* key, bool (Json::*is)() const noexcept, const char* says) {
    // The strict counterpart of typeTold: a wrong type throws, so the entry is dropped instead of
    // being read with a default. A missing key passes, and callers test for it themselves.
    if (const Json* v = o.find(key); v && !((*v).*is)()) fault(key, says);
}

glm::quat quatOr(const Reader& o, const char* key, const Told& told) {
    const auto v = vectorAt(o, key, 4, Need::full, &told);
    // The file stores x, y, z, w while the glm constructor takes w first, so [0, 0, 0, 1] gives
    // the identity, which is also the result for a missing or refused value.
    return v ? glm::quat((*v)[3], (*v)[0], (*v)[1], (*v)[2]) : glm::quat(1, 0, 0, 0);
}

// The list "bounds" of `owner` as a bound set. A value of a primitive that will not do (another
// type, too few numbers, beyond float range) is told and read as absent; the primitive stays. An
// element that is not an object reads as one without keys.
CrashBoundSet boundSet(const Reader& owner, const Json& list, const Told& told) {
    CrashBoundSet set;
    if (list.empty()) return set;
    CrashPrimDef first;
    for (size_t i = 0; i < list.size(); ++i) {
        const Reader p(list[i], owner.path("bounds") + "[" + std::to_string(i) + "]", Typing::loose);
        if (!list[i].is_object()) told(p.where, JsonRead::Says::object, "se lee sin claves");
        CrashPrimDef def;
        def.center = vec3Or(p, "position", glm::vec3(0.0f), &told, Need::full);
        def.rot = quatOr(p, "orientation", told);
        def.half = vec3Or(p, "halfDimensions", glm::vec3(0.0f), &told, Need::full);
        const std::optional<float> radius = numberAt(p, "radius", &told, "se usa la mayor media medida");
        typeTold(p, "surface", &Json::is_string, JsonRead::Says::text, told);
        def.surface = p.optionalString("surface");
        const std::vector<std::string> flags = flagsOf(p, told);
        // The first primitive gives the set's root size whatever its flags say, so this has to
        // come before the filter that may skip it.
        if (i == 0) {
            set.root = def.half;
            first = def;
        }
        const auto has = [&](const char* flag) { return std::find(flags.begin(), flags.end(), flag) != flags.end(); };
        // Only primitives marked PrimVsObjects and neither Disabled nor Internal take part. Flags
        // PrimVsObjects and Sphere keep a primitive as a sphere, PrimVsObjects and Internal drop
        // it, and a primitive without flags is dropped too.
        if (!has("PrimVsObjects") || has("Disabled") || has("Internal")) continue;
        def.sphere = has("Sphere");
        // Without a usable radius the largest half dimension stands in: halves 1, 0.5 and 2 give
        // 2.
        def.radius = radius.value_or(std::max({def.half.x, def.half.y, def.half.z}));
        set.prims.push_back(std::move(def));
    }
    // When the filter kept nothing, one box in the first primitive's pose and size stands for the
    // whole set, so a list that is not empty yields at least one primitive. Its radius is the half
    // diagonal: halves 1, 2 and 2 give 3.
    if (set.prims.empty()) {
        CrashPrimDef def;
        def.center = first.center;
        def.rot = first.rot;
        def.half = set.root;
        def.radius = glm::length(set.root);
        set.prims.push_back(std::move(def));
    }
    return set;
}

// A list of entries that is there but is no list: told, and read as none.
void listOrTold(const Reader& owner, const char* key, const std::string& file, std::vector<std::string>& report) {
    // This only tells. A missing key is no error and gets no line.
    if (const Json* v = owner.find(key); v && !v->is_array())
        report.push_back(file + ": " + quoted(key) + " debe ser una lista: se lee vacía");
}

// A value that is there but of another type than its key's: told, and its default used.
void typeOrTold(const Reader& o, const char* key, bool (Json::*is)() const noexcept, const char* says,
                const std::string& file, std::vector<std::string>& report) {
    if (const Json* v = o.find(key); v && !((*v).*is)())
        report.push_back(file + ": " + o.path(key) + " " + says + ": se usa el valor por defecto");
}

// A record of records: one that is no record, or a member that is none, is told and left out.
void recordsOrTold(const Reader& owner, const char* key, const std::string& file, std::vector<std::string>& report) {
    const Json* v = owner.find(key);
    if (!v) return;
    if (!v->is_object()) {
        report.push_back(file + ": " + owner.path(key) + " debe ser un objeto: se lee vacío");
        return;
    }
    // Adds lines for the members that are no objects and changes nothing; the caller reads the
    // record separately afterwards.
    for (const auto& item : v->items())
        if (!item.value().is_object())
            report.push_back(file + ": se omite " + owner.path(key) + "." + item.key() + ": debe ser un objeto");
}

bool missing(const fs::path& root, const std::string& name) {
    // The error_code overload keeps status from throwing. Only a path that is not there counts as
    // missing, so any other failure goes on to readFile and gets a line.
    std::error_code error;
    return fs::status(root / name, error).type() == fs::file_type::not_found;
}

// The file's top-level object. Missing: none, silently. Present but unreadable (a folder, say), not
// JSON or not an object: none, with a report line naming the file.
std::optional<Json> readObject(const fs::path& root, const std::string& name, std::vector<std::string>& report) {
    if (missing(root, name)) return std::nullopt;
    const std::optional<std::vector<uint8_t>> bytes = readFile(root / name);
    if (!bytes) {
        report.push_back(name + " no es un archivo legible");
        return std::nullopt;
    }
    // Copied out of the callback, because the parsed value is handed over only by reference for
    // the length of the call.
    std::optional<Json> object;
    const DataFile::Outcome read = DataFile::text(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), name,
        [&](const Json& json) {
            if (!json.is_object()) throw Error(name + " no es un objeto JSON");
            object = json;
        },
        DataFile::Tell::keep);
    report.insert(report.end(), read.lines.begin(), read.lines.end());
    // Both must hold: the outcome says whether the reading went through, and object was filled
    // only if the top level was an object.
    return read.read() ? object : std::nullopt;
}

}  // namespace crashread
}  // namespace

// Reads the files in turn, each block standing alone, so a missing bounds.json does not keep
// physics.json from loading. The lambdas below handle one entry each, and a fault thrown inside
// one ends that entry only.
CrashData::CrashData(const std::filesystem::path& root) {
    using namespace crashread;
    using JsonRead::Skipping;

    if (const std::optional<Json> json = readObject(root, "bounds.json", report)) {
        const Reader bounds = Reader::file(*json, "bounds.json", Typing::loose);
        const Skipping skip("bounds.json", report);
        const Told told{"bounds.json", report};
        listOrTold(bounds, "cars", "bounds.json", report);
        skip.elements(bounds, "cars", [&](size_t, const Reader& car, std::string& entry) {
            // A wrong type is a fault here, whereas a car that lacks either key is passed over
            // without a line by the return below.
            typed(car, "name", &Json::is_string, "debe ser un texto");
            typed(car, "bounds", &Json::is_array, "debe ser una lista");
            const std::optional<std::string> name = car.optionalString("name");
            const Json* list = car.find("bounds");
            if (!name || !list) return;
            entry = "el coche " + quoted(*name);
            // Keys are upper case because carPrims upper-cases the model it looks up. A later car
            // whose name differs only in case replaces the earlier one.
            carBounds[upper(*name)] = boundSet(car, *list, told);
        });
        skip.elements(bounds, "world", [&](size_t, const Reader& world, std::string& entry) {
            typed(world, "bounds", &Json::is_array, "debe ser una lista");
            const Json* list = world.find("bounds");
            if (!list) return;
            // A key of another type is absent: the set is kept under the other one.
            for (const char* key : {"name", "nameHash"})
                if (const Json* v = world.find(key); v && !v->is_string())
                    told(world.path(key), JsonRead::Says::text, "se pasa por alto");
            const std::optional<std::string> name = world.optionalString("name"), hash = world.optionalString("nameHash");
            if (name) entry += " " + quoted(*name);
            const CrashBoundSet set = boundSet(world, *list, told);
            // The set is stored by copy under each of the two keys it has, so either finds it. An
            // entry with neither is read, for its report lines, but stored nowhere.
            if (name) worldBounds[*name] = set;
            if (hash) worldBounds[*hash] = set;
        });
    } else {
        report.push_back("falta bounds.json");
    }

    if (const std::optional<Json> json = readObject(root, "physics.json", report)) {
        const Reader physics = Reader::file(*json, "physics.json", Typing::loose);
        const Skipping skip("physics.json", report);
        const Told told{"physics.json", report};
        skip.members(physics, "rigidbodyspecs", [&](const std::string& key, const Reader& specs, std::string&) {
            rigidbodies[key] = rbSpecs(specs, told);
        });
        skip.members(physics, "vehicles", [&](const std::string& key, const Reader& v, std::string&) {
            VehicleCrashSpecs specs;
            specs.name = key;
            typeTold(v, "model", &Json::is_string, JsonRead::Says::text, told);
            // Without a model the entry's own key serves. Upper case matches both the keys of
            // carBounds and the second lookup in vehicle().
            specs.model = upper(v.optionalString("model").value_or(key));
            specs.mass = numberOr(v, "mass", 1500, &told);
            typeTold(v, "tensorScale", &Json::is_array, JsonRead::Says::list, told);
            if (const Json* scale = v.find("tensorScale"); scale && scale->is_array()) {
                // A value that will not do leaves its axis at 1, as a missing one does.
                for (size_t i = 0; i < 3 && i < scale->size(); ++i) {
                    const Json& n = (*scale)[i];
                    const std::string place = v.path("tensorScale") + "[" + std::to_string(i) + "]";
                    if (!n.is_number()) {
                        told(place, JsonRead::Says::number);
                        continue;
                    }
                    const std::optional<float> f = JsonRead::asFloat(JsonRead::Number::of(n));
                    if (!f) {
                        told(place, JsonRead::Says::finite);
                        continue;
                    }
                    // The floor keeps a scale from reaching zero or going negative: [0.05, "x", 2]
                    // gives 0.1, 1 and 2, with one line for the text.
                    specs.tensorScale[int(i)] = std::max(*f, 0.1f);
                }
            }
            for (const char* record : {"rigidbody", "damage", "behaviors"})
                typeTold(v, record, &Json::is_object, JsonRead::Says::object, told);
            if (const std::optional<Reader> rb = v.optional("rigidbody", as::record)) specs.rb = rbSpecs(*rb, told);
            if (const std::optional<Reader> damage = v.optional("damage", as::record))
                specs.damage = damageSpecs(*damage, told);
            if (const std::optional<Reader> behaviors = v.optional("behaviors", as::record)) {
                typeTold(*behaviors, "damage", &Json::is_string, JsonRead::Says::text, told);
                // An absent text compares unequal, so a vehicle without this behaviour is not a
                // cop.
                specs.isCop = behaviors->optionalString("damage") == "DamageCopCar";
            }
            const std::string name = lower(key);
            const bool ownsAlias = name == lower(specs.model);
            vehicles[name] = specs;
            // Entries share one map: their own name in lower case and their model in upper case.
            // Several vehicles can have the same model; the first one read takes the alias, unless
            // the vehicle named like the model comes along, which always takes it over. For key
            // "abc" with model "XYZ", then key "xyz" with model "XYZ", the alias "XYZ" ends on the
            // second.
            if (ownsAlias || !vehicles.count(specs.model)) vehicles[specs.model] = specs;
        });
        // Tests the raw object, so a rigidbodyspecs that is there but empty gives no line.
        if (!physics.object.contains("rigidbodyspecs"))
            report.push_back("physics.json sin rigidbodyspecs (formato < 11): rompibles con valores por defecto");
    }

    if (const std::optional<Json> json = readObject(root, "effects.json", report)) {
        const Reader effects = Reader::file(*json, "effects.json", Typing::loose);
        const Skipping skip("effects.json", report);
        typeOrTold(effects, "library", &Json::is_object, "debe ser un objeto", "effects.json", report);
        if (const std::optional<Reader> library = effects.optional("library", as::record)) {
            recordsOrTold(*library, "smackableTypes", "effects.json", report);
            skip.members(*library, "smackableTypes", [&](const std::string& key, const Reader& t, std::string& entry) {
                entry = "el tipo " + quoted(key);
                // These checks add a line for a wrong type, after which the reads below take the
                // value as absent. A number beyond float range is different: numberOr is called
                // without told, so it throws and the whole type is left out.
                for (const char* number : {"MASS", "DETACH_FORCE", "COST_TO_STATE", "KILL_OFF_SCREEN", "RESPAWN_TIME"})
                    typeOrTold(t, number, &Json::is_number, "debe ser un número", "effects.json", report);
                for (const char* flag : {"NO_CAR_EFFECT", "SimplePhysics"})
                    typeOrTold(t, flag, &Json::is_boolean, "debe ser true o false", "effects.json", report);
                typeOrTold(t, "MOMENT", &Json::is_array, "debe ser una lista", "effects.json", report);
                typeOrTold(t, "rigidbodyspecs", &Json::is_object, "debe ser un objeto", "effects.json", report);
                typeOrTold(t, "EventSequencer", &Json::is_string, "debe ser un texto", "effects.json", report);
                SmackableType type;
                type.name = key;
                type.mass = numberOr(t, "MASS", type.mass);
                type.detachForce = numberOr(t, "DETACH_FORCE", type.detachForce);
                type.moment = vec3Or(t, "MOMENT", type.moment);
                // Read as a whole number with the fraction dropped, and 0 when absent; one that
                // does not fit 64 bits is a fault and drops the type.
                type.costToState = t.optional("COST_TO_STATE", integerPart).value_or(0);
                type.killOffScreen = numberOr(t, "KILL_OFF_SCREEN", type.killOffScreen);
                type.respawnTime = numberOr(t, "RESPAWN_TIME", type.respawnTime);
                type.noCarEffect = t.optional("NO_CAR_EFFECT", as::boolean).value_or(true);
                type.simple = t.optional("SimplePhysics", as::boolean).value_or(false);
                // Only the collection's name is taken from this record; the type's default name
                // stays when it is missing.
                if (const std::optional<Reader> rb = t.optional("rigidbodyspecs", as::record))
                    type.rigidbody = rb->optionalString("collection").value_or(type.rigidbody);
                type.eventSequencer = t.optionalString("EventSequencer").value_or("");
                smackTypes[key] = std::move(type);
            });
        }
        // The names are registered only after the types are read, and before the smokeables' uses
        // of them are handed over further down.
        std::vector<std::string> typeNames;
        for (const auto& [name, type] : smackTypes) typeNames.push_back(name);
        References::define(root, "el tipo de rompible", "effects.json (library.smackableTypes)", typeNames);
        std::vector<References::Name> named;

        struct Placement {
            std::string glb;
            glm::mat4 matrix;
        };
        // Keyed by the id that a smokeable carries in effects.json; the lookup there depends on
        // this map being filled first.
        std::unordered_map<int64_t, Placement> placements;
        std::vector<References::Name> models;
        if (const std::optional<Json> separate = readObject(root, "smackables.json", report)) {
            // Set as soon as the file reads as an object, even if it lists no objects.
            smackablesSeparate = true;
            const Skipping skipObject("smackables.json", report);
            const Reader objects = Reader::file(*separate, "smackables.json", Typing::loose);
            listOrTold(objects, "objects", "smackables.json", report);
            std::unordered_map<int64_t, size_t> objectAt;  // id → the entry that last gave it
            skipObject.elements(objects, "objects",
                                [&](size_t index, const Reader& o, std::string& entry) {
                                    entry = "el objeto sin id";
                                    // The id is read before the other keys so that the entry's
                                    // label already carries it when one of them is a fault.
                                    const std::optional<int64_t> id = o.optional("id", integerPart);
                                    if (id) entry = "el objeto " + std::to_string(*id);
                                    typed(o, "glb", &Json::is_string, "debe ser un texto");
                                    const std::optional<std::string> glb = o.optionalString("glb");
                                    const std::optional<std::vector<float>> m = vectorAt(o, "matrix", 16, Need::exactly);
                                    // A key that is missing altogether drops the object without a
                                    // line; one that is there with an unusable value has thrown
                                    // before this point, except a glb or id that merely reads as
                                    // absent.
                                    if (!id || !glb || !m) return;
                                    // A path that isSafeRelativePath turns down throws before
                                    // anything is stored, so this entry gives no placement and
                                    // adds no model name.
                                    if (!isSafeRelativePath(*glb)) fault("glb", "es una ruta no permitida " + quoted(*glb));
                                    glm::mat4 matrix;
                                    // The 16 numbers run column by column, so numbers 12 to 14
                                    // become matrix[3], the translation.
                                    for (int c = 0; c < 4; ++c)
                                        for (int r = 0; r < 4; ++r) matrix[c][r] = (*m)[size_t(c * 4 + r)];
                                    // The last entry of an id stays.
                                    if (const auto [at, fresh] = objectAt.try_emplace(*id, index); !fresh) {
                                        report.push_back(References::repeatLine(
                                            "smackables.json: " + o.where, std::to_string(*id),
                                            "objects[" + std::to_string(at->second) + "]", "vale el último"));
                                        at->second = index;
                                    }
                                    placements[*id] = {*glb, matrix};
                                    models.push_back({References::kFile, *glb, "smackables.json: " + o.path("glb"),
                                                      "el objeto queda sin modelo"});
                                });
            References::name(root, "smackables.json", std::move(models));
        }

        skip.elements(effects, "smokeables", [&](size_t, const Reader& s, std::string&) {
            for (const char* text : {"type", "collision", "sceneryModel", "model"})
                typeOrTold(s, text, &Json::is_string, "debe ser un texto", "effects.json", report);
            const std::optional<int64_t> id = s.optional("id", integerPart);
            // A missing pos drops the smokeable silently at the test below, while a list of any
            // length but 3 is a fault and gets a line.
            const std::optional<std::vector<float>> pos = vectorAt(s, "pos", 3, Need::exactly);
            const float yaw = numberOr(s, "yaw", 0);
            if (!id || !pos) return;
            SmackableDef def;
            def.id = *id;
            def.type = s.optionalString("type").value_or("default");
            // Only a type that the file gives is registered as a use; the "default" filled in for
            // a missing key is not.
            if (s.find("type"))
                named.push_back({"el tipo de rompible", def.type, "effects.json: " + s.where + ".type",
                                 "se usan los valores por defecto"});
            def.collision = s.optionalString("collision").value_or("");
            // sceneryModel wins over model, and with neither the name is empty.
            def.model = s.optionalString("sceneryModel").value_or(s.optionalString("model").value_or(""));
            def.pos = {(*pos)[0], (*pos)[1], (*pos)[2]};
            // A placement replaces the pose built from pos and yaw completely, but def.pos keeps
            // the value from effects.json.
            if (const auto found = placements.find(*id); found != placements.end()) {
                def.glb = found->second.glb;
                def.matrix = found->second.matrix;
            } else {
                const float a = yaw * 3.1415925f / 180.0f;
                // Columns of a turn about z followed by the position: a yaw of 90 degrees sends
                // the x axis to y and the y axis to -x. glb is not set on this path.
                def.matrix = glm::mat4(glm::vec4(std::cos(a), std::sin(a), 0, 0), glm::vec4(-std::sin(a), std::cos(a), 0, 0),
                                       glm::vec4(0, 0, 1, 0), glm::vec4(def.pos, 1));
            }
            smackables.push_back(std::move(def));
        });
        References::name(root, "effects.json: smokeables", std::move(named));

        skip.elements(effects, "positionMarkers", [&](size_t, const Reader& m, std::string& entry) {
            const std::optional<std::string> name = m.optionalString("name");
            // Keeps the markers whose name ends in "Moment". The size test must come first, since
            // size() - 6 would wrap round for a shorter name; "JumpMoment" is compared from index
            // 4.
            if (!name || name->size() < 6 || name->compare(name->size() - 6, 6, "Moment") != 0) return;
            entry = "el marcador " + quoted(*name);
            if (const std::optional<std::vector<float>> pos = vectorAt(m, "pos", 3, Need::exactly))
                moments.push_back({*name, {(*pos)[0], (*pos)[1], (*pos)[2]}});
        });
    } else {
        report.push_back("falta effects.json: sin rompibles");
    }

    // The flag is raised only inside the effects.json block, so a folder without effects.json does
    // not raise it even when smackables.json is there.
    if (!smackablesSeparate)
        report.push_back("sin smackables.json (datos < 11): los rompibles siguen en las casillas y no se mueven");
}

std::shared_ptr<const CrashData> CrashData::shared(const GameData& data) {
    // One cache for the whole program, keyed by the data folder. What it hands out is const, so
    // users of the same folder cannot change each other's data.
    static FolderCache<std::shared_ptr<const CrashData>> cache;
    return cache.get(data.root, [&] { return std::make_shared<const CrashData>(data.root); });
}

// Tries the lower-case key first, so a vehicle's own name wins over another vehicle's model alias
// of the same spelling. The pointer goes into this object's map and is valid only while the object
// lives.
const VehicleCrashSpecs* CrashData::vehicle(const std::string& name) const {
    if (const auto it = vehicles.find(crashread::lower(name)); it != vehicles.end()) return &it->second;
    if (const auto it = vehicles.find(crashread::upper(name)); it != vehicles.end()) return &it->second;
    return nullptr;
}

// Returns a copy, so the caller may change the set freely. A model without bounds, or with an
// empty set, gets one box centred on the origin, whose radius is the half diagonal of
// fallbackHalf.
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
