/*
 * Decodes the JSON physics records into typed vehicle specs and answers lookups by model name.
 * Decoding runs from the tree to each vehicle and on to one decoder per section, each reading
 * through a Reader that supplies the path for error texts. A failure inside one vehicle is caught
 * and kept with that entry, while one at the top level or in the controller ends the whole decode.
 * Loading keeps its last result in function statics behind a mutex, and callers share that const
 * object for their lookups.
 */
#include "physics/PhysicsFile.h"

#include "core/DataFile.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/Warn.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace sorvanne {
namespace {

using JsonRead::Json;

using JsonRead::Reader;

// The first element that is not a JSON boolean throws with its index in the path, such as
// "TILTING[1]"; the numbers 0 and 1 are refused too.
std::vector<bool> bools(const Json& value, const std::string& where) {
    JsonRead::array(value, where);
    std::vector<bool> out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_boolean()) throw Error(where + "[" + std::to_string(i) + "] debe ser verdadero o falso");
        out.push_back(value[i].get<bool>());
    }
    return out;
}

// Values keep the units of the data. The suspension code later converts RIDE_HEIGHT and
// ROLL_CENTER from inches and SPRING_STIFFNESS from lbf/in, but uses WHEEL_BASE, FRONT_AXLE and
// TRACK_WIDTH directly as metres. List lengths are not tested here; checkPerAxleArrays does that
// once every section is decoded.
VehicleSpecs::Chassis decodeChassis(const Reader& r) {
    VehicleSpecs::Chassis c;
    c.WHEEL_BASE = r.number("WHEEL_BASE");
    c.DRAG_COEFFICIENT = r.number("DRAG_COEFFICIENT");
    c.AERO_COEFFICIENT = r.number("AERO_COEFFICIENT");
    c.AERO_CG = r.number("AERO_CG");
    c.FRONT_AXLE = r.number("FRONT_AXLE");
    c.FRONT_WEIGHT_BIAS = r.number("FRONT_WEIGHT_BIAS");
    c.ROLL_CENTER = r.number("ROLL_CENTER");
    c.SHOCK_BLOWOUT = r.number("SHOCK_BLOWOUT");
    c.SHOCK_VALVING = r.numbers("SHOCK_VALVING");
    c.RIDE_HEIGHT = r.numbers("RIDE_HEIGHT");
    c.SHOCK_STIFFNESS = r.numbers("SHOCK_STIFFNESS");
    c.SHOCK_EXT_STIFFNESS = r.numbers("SHOCK_EXT_STIFFNESS");
    c.SWAYBAR_STIFFNESS = r.numbers("SWAYBAR_STIFFNESS");
    c.TRAVEL = r.numbers("TRAVEL");
    c.SPRING_STIFFNESS = r.numbers("SPRING_STIFFNESS");
    c.SPRING_PROGRESSION = r.numbers("SPRING_PROGRESSION");
    c.TRACK_WIDTH = r.numbers("TRACK_WIDTH");
    c.SHOCK_DIGRESSION = r.numbers("SHOCK_DIGRESSION");
    return c;
}

VehicleSpecs::Tires decodeTires(const Reader& r) {
    VehicleSpecs::Tires t;
    t.SECTION_WIDTH = r.numbers("SECTION_WIDTH");
    t.ASPECT_RATIO = r.numbers("ASPECT_RATIO");
    t.RIM_SIZE = r.numbers("RIM_SIZE");
    t.STATIC_GRIP = r.numbers("STATIC_GRIP");
    t.DYNAMIC_GRIP = r.numbers("DYNAMIC_GRIP");
    t.GRIP_SCALE = r.numbers("GRIP_SCALE");
    t.YAW_CONTROL = r.numbers("YAW_CONTROL");
    t.YAW_SPEED = r.number("YAW_SPEED");
    t.STEERING = r.number("STEERING");
    return t;
}

// A short TORQUE does not make this function throw an Error of its own, unlike a short per-axle
// array; the count goes to JsonRead::tell, with the singular for one sample and the plural for
// none.
VehicleSpecs::Engine decodeEngine(const Reader& r) {
    VehicleSpecs::Engine e;
    e.TORQUE = r.numbers("TORQUE");
    // The curve runs from IDLE to MAX_RPM: it takes two samples to span it.
    if (e.TORQUE.size() < 2)
        JsonRead::tell(r.path("TORQUE") + " tiene " + std::to_string(e.TORQUE.size()) +
                       (e.TORQUE.size() == 1 ? " muestra" : " muestras") + ": una curva de par necesita dos o más; el motor no da par");
    e.ENGINE_BRAKING = r.numbers("ENGINE_BRAKING");
    e.SPEED_LIMITER = r.numbers("SPEED_LIMITER");
    e.IDLE = r.number("IDLE");
    e.MAX_RPM = r.number("MAX_RPM");
    e.RED_LINE = r.number("RED_LINE");
    e.FLYWHEEL_MASS = r.number("FLYWHEEL_MASS");
    return e;
}

VehicleSpecs::Transmission decodeTransmission(const Reader& r) {
    VehicleSpecs::Transmission t;
    t.GEAR_RATIO = r.numbers("GEAR_RATIO");
    t.GEAR_EFFICIENCY = r.numbers("GEAR_EFFICIENCY");
    t.DIFFERENTIAL = r.numbers("DIFFERENTIAL");
    t.FINAL_GEAR = r.number("FINAL_GEAR");
    t.TORQUE_SPLIT = r.number("TORQUE_SPLIT");
    t.TORQUE_CONVERTER = r.number("TORQUE_CONVERTER");
    t.CLUTCH_SLIP = r.number("CLUTCH_SLIP");
    t.SHIFT_SPEED = r.number("SHIFT_SPEED");
    t.OPTIMAL_SHIFT = r.number("OPTIMAL_SHIFT");
    return t;
}

VehicleSpecs::Brakes decodeBrakes(const Reader& r) {
    VehicleSpecs::Brakes b;
    b.BRAKES = r.numbers("BRAKES");
    b.BRAKE_LOCK = r.numbers("BRAKE_LOCK");
    b.EBRAKE = r.number("EBRAKE");
    return b;
}

VehicleSpecs::Induction decodeInduction(const Reader& r) {
    VehicleSpecs::Induction i;
    i.HIGH_BOOST = r.number("HIGH_BOOST");
    i.LOW_BOOST = r.number("LOW_BOOST");
    i.SPOOL = r.number("SPOOL");
    i.SPOOL_TIME_UP = r.number("SPOOL_TIME_UP");
    i.SPOOL_TIME_DOWN = r.number("SPOOL_TIME_DOWN");
    i.PSI = r.number("PSI");
    i.VACUUM = r.number("VACUUM");
    return i;
}

VehicleSpecs::Nos decodeNos(const Reader& r) {
    VehicleSpecs::Nos n;
    n.TORQUE_BOOST = r.number("TORQUE_BOOST");
    n.NOS_CAPACITY = r.number("NOS_CAPACITY");
    n.NOS_DISENGAGE = r.number("NOS_DISENGAGE");
    n.FLOW_RATE = r.number("FLOW_RATE");
    n.RECHARGE_MIN = r.number("RECHARGE_MIN");
    n.RECHARGE_MAX = r.number("RECHARGE_MAX");
    n.RECHARGE_MIN_SPEED = r.number("RECHARGE_MIN_SPEED");
    n.RECHARGE_MAX_SPEED = r.number("RECHARGE_MAX_SPEED");
    return n;
}

VehicleSpecs::RigidBodySpecs decodeRigidBody(const Reader& r) {
    VehicleSpecs::RigidBodySpecs b;
    b.GRAVITY = r.number("GRAVITY");
    b.WALL_FRICTION = r.numbers("WALL_FRICTION");
    b.GROUND_FRICTION = r.numbers("GROUND_FRICTION");
    b.WALL_ELASTICITY = r.numbers("WALL_ELASTICITY");
    b.GROUND_ELASTICITY = r.numbers("GROUND_ELASTICITY");
    b.WORLD_MOMENT_SCALE = r.numbers("WORLD_MOMENT_SCALE");
    b.GROUND_MOMENT_SCALE = r.numbers("GROUND_MOMENT_SCALE");
    return b;
}

VehicleSpecs::CameraInfo decodeCamera(const Reader& r) {
    VehicleSpecs::CameraInfo c;
    c.FOV = r.numbers("FOV");
    c.HEIGHT = r.numbers("HEIGHT");
    c.LAG = r.numbers("LAG");
    c.ANGLE = r.numbers("ANGLE");
    c.STIFFNESS = r.numbers("STIFFNESS");
    c.LATOFFSET = r.numbers("LATOFFSET");
    c.TILTING = bools(r.at("TILTING"), r.path("TILTING"));
    // SELECTABLE may be left out, and c then keeps the value its type starts with. When present it
    // follows the same rule as TILTING, so one wrong element fails the camera.
    if (const Json* v = JsonRead::optional(r.object, "SELECTABLE")) c.SELECTABLE = bools(*v, r.path("SELECTABLE"));
    return c;
}

// The dynamics index the per-axle arrays at 0 and 1 without guards. A record whose per-axle arrays
// are shorter is refused here so that no read ever runs past an array's end; every other array is
// read where it is used, with that use's own rule for a missing entry.
void checkPerAxleArrays(const VehicleSpecs& s, const std::string& where) {
    // The pairs hold pointers into s, so nothing is copied. Each name is also the tail of the
    // error path and has to match its member. A new array that the dynamics index by axle needs a
    // row here.
    const std::pair<const char*, const std::vector<float>*> perAxle[] = {
        {"chassis.SHOCK_VALVING", &s.chassis.SHOCK_VALVING},
        {"chassis.RIDE_HEIGHT", &s.chassis.RIDE_HEIGHT},
        {"chassis.SHOCK_STIFFNESS", &s.chassis.SHOCK_STIFFNESS},
        {"chassis.SHOCK_EXT_STIFFNESS", &s.chassis.SHOCK_EXT_STIFFNESS},
        {"chassis.SWAYBAR_STIFFNESS", &s.chassis.SWAYBAR_STIFFNESS},
        {"chassis.TRAVEL", &s.chassis.TRAVEL},
        {"chassis.SPRING_STIFFNESS", &s.chassis.SPRING_STIFFNESS},
        {"chassis.SPRING_PROGRESSION", &s.chassis.SPRING_PROGRESSION},
        {"chassis.TRACK_WIDTH", &s.chassis.TRACK_WIDTH},
        {"chassis.SHOCK_DIGRESSION", &s.chassis.SHOCK_DIGRESSION},
        {"tires.SECTION_WIDTH", &s.tires.SECTION_WIDTH},
        {"tires.ASPECT_RATIO", &s.tires.ASPECT_RATIO},
        {"tires.RIM_SIZE", &s.tires.RIM_SIZE},
        {"tires.STATIC_GRIP", &s.tires.STATIC_GRIP},
        {"tires.DYNAMIC_GRIP", &s.tires.DYNAMIC_GRIP},
        {"tires.GRIP_SCALE", &s.tires.GRIP_SCALE},
        {"brakes.BRAKES", &s.brakes.BRAKES},
        {"brakes.BRAKE_LOCK", &s.brakes.BRAKE_LOCK},
    };
    // Only fewer than two values are refused: one value in TRAVEL of entry "abc" throws for
    // "vehicles.abc.chassis.TRAVEL", while four pass. The first short array in table order is the
    // one reported.
    for (const auto& [name, values] : perAxle)
        if (values->size() < 2) throw Error(where + "." + name + " necesita un valor por eje");
}

// Any section that throws abandons the whole vehicle, so a caller never gets partly filled specs.
// The per-axle check comes last because it needs the chassis, tyre and brake arrays together.
VehicleSpecs decodeVehicle(const Json& value, const std::string& where) {
    const Reader r(value, where);
    VehicleSpecs s;
    s.model = r.string("model");
    s.mass = r.number("mass");
    s.tensorScale = r.numbers("tensorScale");
    s.chassis = decodeChassis(r.child("chassis"));
    s.tires = decodeTires(r.child("tires"));
    s.engine = decodeEngine(r.child("engine"));
    s.transmission = decodeTransmission(r.child("transmission"));
    s.brakes = decodeBrakes(r.child("brakes"));
    s.induction = decodeInduction(r.child("induction"));
    s.nos = decodeNos(r.child("nos"));
    s.rigidbody = decodeRigidBody(r.child("rigidbody"));
    // Cameras are optional, but one bad view throws and costs the vehicle all its specs. The views
    // are gathered in a local map and moved in only after each has decoded.
    if (const Json* cams = JsonRead::optional(r.object, "cameras")) {
        const std::string cw = r.path("cameras");
        JsonRead::object(*cams, cw);
        std::map<std::string, VehicleSpecs::CameraInfo> views;
        for (auto it = cams->begin(); it != cams->end(); ++it)
            views.emplace(it.key(), decodeCamera(Reader(it.value(), cw + "." + it.key())));
        s.cameras = std::move(views);
    }
    checkPerAxleArrays(s, where);
    return s;
}

// Each key holds a list of records. Nothing here or in decodeTree catches a bad record, so it
// fails the whole file, unlike a bad vehicle. A record without a device keeps an empty optional.
std::map<std::string, std::vector<ControllerRecord>> decodeController(const Json& value) {
    JsonRead::object(value, "controller");
    std::map<std::string, std::vector<ControllerRecord>> out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string where = "controller." + it.key();
        const Json& list = JsonRead::array(it.value(), where);
        std::vector<ControllerRecord> records;
        for (size_t i = 0; i < list.size(); ++i) {
            const Reader r(list[i], where + "[" + std::to_string(i) + "]");
            ControllerRecord rec;
            if (const Json* d = JsonRead::optional(r.object, "device")) rec.device = JsonRead::string(*d, r.path("device"));
            rec.updateType = JsonRead::integer(r.at("updateType"), r.path("updateType"));
            rec.lowerDZ = r.number("lowerDZ");
            rec.upperDZ = r.number("upperDZ");
            records.push_back(std::move(rec));
        }
        out.emplace(it.key(), std::move(records));
    }
    return out;
}

// Throws Error naming the place when the top level, `vehicles` or a present `controller` will not do.
PhysicsFile decodeTree(const Json& json) {
    // The file's name is put before these where it is opened.
    JsonRead::object(json, "el archivo");
    const Json& vehicles = JsonRead::object(JsonRead::required(json, "vehicles", "el archivo"), "vehicles");

    PhysicsFile file;
    for (auto it = vehicles.begin(); it != vehicles.end(); ++it) {
        PhysicsFile::FailableSpecs entry;
        try {
            entry.specs = decodeVehicle(it.value(), "vehicles." + it.key());
        } catch (const Error& e) {
            // A bad entry only costs that car its physics.
            entry.error = e.what();
        }
        // The entry is stored whether it decoded or not. This lets names() tell a dropped model
        // from an unknown one, and load() report the reason.
        file.vehicles.emplace(it.key(), std::move(entry));
    }
    // This runs after the vehicles, yet an error here still discards all of them, because file is
    // never returned.
    if (const Json* controller = JsonRead::optional(json, "controller")) file.controller = decodeController(*controller);
    return file;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can give for bytes above 127.
std::string lowerCased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// This path skips the cache and the per-entry warnings of load(); the caller finds dropped entries
// by their empty specs and their error text.
PhysicsFile PhysicsFile::decode(std::string_view text) { return decodeTree(DataFile::parse(text, "physics.json")); }

// The lock is held through reading and decoding, so threads asking for the same root at once wait
// and then share one object instead of decoding it twice.
std::shared_ptr<const PhysicsFile> PhysicsFile::load(const std::filesystem::path& root) {
    static std::mutex mutex;
    static std::optional<std::filesystem::path> cachedRoot;
    static std::shared_ptr<const PhysicsFile> cached;

    const std::lock_guard lock(mutex);
    // Paths are compared as written, not resolved on disk: "data" and "./data" count as different
    // roots and cause a reload.
    if (cachedRoot == root) return cached;
    // The root is recorded before the read, so a missing or bad file is remembered too: later
    // calls for that root return null without trying again until another root has been asked for.
    cachedRoot = root;
    // This drops only the cache's own reference; callers still holding the former object keep it
    // alive.
    cached.reset();

    // It stays empty when the callback does not run or decodeTree throws before the assignment,
    // and the null cache is then returned.
    std::optional<PhysicsFile> file;
    DataFile::json(root / "physics.json", "physics.json", [&](const Json& json) { file = decodeTree(json); });
    if (!file) return cached;
    cached = std::make_shared<const PhysicsFile>(std::move(*file));
    // Later calls for the same root return above, so each dropped entry is warned about once per
    // load.
    for (const auto& [key, entry] : cached->vehicles)
        if (!entry.specs) warn("physics.json: " + entry.error + "; se descarta «" + key + "»");
    return cached;
}

// The map lookup is exact on the lower-cased name, so the first step finds only keys that are
// lower case in the file. An entry without specs does not end the search, which goes on to the
// model names; there the first match in key order wins, so "a" beats "b" when both carry the same
// model.
std::optional<VehicleSpecs> PhysicsFile::specs(const std::string& model) const {
    const std::string key = lowerCased(model);
    if (auto it = vehicles.find(key); it != vehicles.end() && it->second.specs) return it->second.specs;
    for (const auto& [name, entry] : vehicles)
        if (entry.specs && lowerCased(entry.specs->model) == key) return entry.specs;
    const auto& aliases = GameData::attribAlias();
    // The alias target is looked up as it stands, without lower-casing. If its entry was dropped,
    // the empty optional is returned, which reads the same as not found.
    if (auto alias = aliases.find(key); alias != aliases.end())
        if (auto it = vehicles.find(alias->second); it != vehicles.end()) return it->second.specs;
    return std::nullopt;
}

// The call to specs() covers usable entries, including those found by model name. The lookups
// after it add dropped entries, which can be found by key or alias only, since their model name
// was not kept.
bool PhysicsFile::names(const std::string& model) const {
    if (specs(model)) return true;
    const std::string key = lowerCased(model);
    if (vehicles.contains(key)) return true;
    const auto& aliases = GameData::attribAlias();
    const auto alias = aliases.find(key);
    return alias != aliases.end() && vehicles.contains(alias->second);
}

}  // namespace sorvanne
