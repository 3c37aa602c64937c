/*
 * Checks how physics.json text becomes vehicle specs, what happens to entries that cannot be used,
 * and that a car built from odd but accepted values still drives. Most tests start from one
 * complete entry built in memory, change a value and decode the result, so an outcome can be
 * traced to that change. The tests of loading read the sample folders or write a small file under
 * the temporary directory, and compare what reaches standard error. The last tests pass decoded
 * specs to a simulated car, drive it for two seconds and look at its state. Standard error has to
 * be captured before the call that may write to it.
 */
#include "core/Error.h"
#include "physics/FlatGround.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Front axle at index 0, rear at index 1, the order in which the per-axle fields are read back.
Json two(double front, double rear) { return Json::array({front, rear}); }

// A complete, valid vehicle entry.
Json vehicle(const std::string& model) {
    // A brace list whose items are all pairs starting with a string becomes a JSON object; other
    // lists become arrays, so {0.2} is an array of one. Empty arrays are spelled Json::array()
    // because empty braces would give null. Tests rely on this entry decoding unchanged: a failure
    // after one edit must come from that edit.
    return {{"model", model},
            {"mass", 1450},
            {"tensorScale", {1.0, 1.1}},
            {"chassis",
             {{"WHEEL_BASE", 2.7},         {"DRAG_COEFFICIENT", 0.4},     {"AERO_COEFFICIENT", 0.01},
              {"AERO_CG", 50},             {"FRONT_AXLE", 1.4},           {"FRONT_WEIGHT_BIAS", 52},
              {"ROLL_CENTER", 18},         {"SHOCK_BLOWOUT", 6},          {"SHOCK_VALVING", two(4, 4)},
              {"RIDE_HEIGHT", two(5, 5.5)}, {"SHOCK_STIFFNESS", two(20, 20)}, {"SHOCK_EXT_STIFFNESS", two(25, 25)},
              {"SWAYBAR_STIFFNESS", two(150, 100)}, {"TRAVEL", two(4, 4)}, {"SPRING_STIFFNESS", two(600, 550)},
              {"SPRING_PROGRESSION", two(1, 1)}, {"TRACK_WIDTH", two(1.5, 1.52)}, {"SHOCK_DIGRESSION", two(0.3, 0.3)}}},
            {"tires",
             {{"SECTION_WIDTH", two(245, 265)}, {"ASPECT_RATIO", two(40, 35)}, {"RIM_SIZE", two(18, 18)},
              {"STATIC_GRIP", two(1.3, 1.4)}, {"DYNAMIC_GRIP", two(1.1, 1.2)}, {"GRIP_SCALE", two(1, 1)},
              {"YAW_CONTROL", {0.5, 1.0}}, {"YAW_SPEED", 1}, {"STEERING", 1}}},
            {"engine",
             {{"TORQUE", {180, 260, 200}}, {"ENGINE_BRAKING", {0.2}}, {"SPEED_LIMITER", Json::array()},
              {"IDLE", 1000}, {"MAX_RPM", 8000}, {"RED_LINE", 7800}, {"FLYWHEEL_MASS", 12}}},
            {"transmission",
             {{"GEAR_RATIO", {3.4, 0, 4.0, 2.4, 1.6}}, {"GEAR_EFFICIENCY", {0.8, 1, 0.9, 0.9, 0.9}},
              {"DIFFERENTIAL", {0, 0.3, 0}}, {"FINAL_GEAR", 3.6}, {"TORQUE_SPLIT", 0}, {"TORQUE_CONVERTER", 0},
              {"CLUTCH_SLIP", 0.3}, {"SHIFT_SPEED", 0.1}, {"OPTIMAL_SHIFT", 0.8}}},
            {"brakes", {{"BRAKES", two(250, 180)}, {"BRAKE_LOCK", two(0.5, 0.5)}, {"EBRAKE", 120}}},
            {"induction",
             {{"HIGH_BOOST", 0}, {"LOW_BOOST", 0}, {"SPOOL", 0}, {"SPOOL_TIME_UP", 0}, {"SPOOL_TIME_DOWN", 0},
              {"PSI", 0}, {"VACUUM", 0}}},
            {"nos",
             {{"TORQUE_BOOST", 0.3}, {"NOS_CAPACITY", 8}, {"NOS_DISENGAGE", 0.5}, {"FLOW_RATE", 1},
              {"RECHARGE_MIN", 40}, {"RECHARGE_MAX", 20}, {"RECHARGE_MIN_SPEED", 30}, {"RECHARGE_MAX_SPEED", 120}}},
            {"rigidbody",
             {{"GRAVITY", -9.81}, {"WALL_FRICTION", {0.3}}, {"GROUND_FRICTION", Json::array()},
              {"WALL_ELASTICITY", {0.2}}, {"GROUND_ELASTICITY", {0.1}}, {"WORLD_MOMENT_SCALE", {1, 1, 1}},
              {"GROUND_MOMENT_SCALE", {1, 1, 1}}}}};
}

// Goes through text rather than handing over the Json value, so the parser is exercised too. No
// "controller" key is written, which leaves that part of the file unset.
PhysicsFile decodeVehicles(const Json& vehicles) { return PhysicsFile::decode(Json{{"vehicles", vehicles}}.dump()); }

// Samples at least one field from most sections, so a section decoded into the wrong place shows
// up as a wrong number.
TEST(PhysicsFile, DecodesARecordWithItsCameras) {
    Json v = vehicle("BMWM3GTRE46");
    // "far" has SELECTABLE and "hood" leaves it out, which covers both states of the optional
    // field. The empty LATOFFSET shows that a camera array may have no elements.
    v["cameras"] = {{"far",
                     {{"FOV", {75, 70}}, {"HEIGHT", {2.2}}, {"LAG", {-6.5}}, {"ANGLE", {8}}, {"STIFFNESS", {0.45}},
                      {"LATOFFSET", Json::array()}, {"TILTING", {false, true}}, {"SELECTABLE", {true}}}},
                    {"hood",
                     {{"FOV", {76}}, {"HEIGHT", {1.1}}, {"LAG", {0.2}}, {"ANGLE", {3}}, {"STIFFNESS", {1}},
                      {"LATOFFSET", {0}}, {"TILTING", {true}}}}};
    const PhysicsFile file = decodeVehicles({{"bmwm3gtre46", v}});
    const auto specs = file.specs("BMWM3GTRE46");
    ASSERT_TRUE(specs);
    EXPECT_EQ(specs->model, "BMWM3GTRE46");
    EXPECT_FLOAT_EQ(specs->mass, 1450);
    // The array keeps the length it was written with; two values are not padded to three axes.
    EXPECT_EQ(specs->tensorScale.size(), 2u);
    EXPECT_FLOAT_EQ(specs->chassis.RIDE_HEIGHT[1], 5.5f);
    EXPECT_FLOAT_EQ(specs->tires.SECTION_WIDTH[1], 265);
    EXPECT_FLOAT_EQ(specs->engine.RED_LINE, 7800);
    EXPECT_FLOAT_EQ(specs->transmission.GEAR_RATIO[2], 4.0f);
    EXPECT_FLOAT_EQ(specs->nos.RECHARGE_MAX_SPEED, 120);
    EXPECT_FLOAT_EQ(specs->rigidbody.GRAVITY, -9.81f);
    EXPECT_TRUE(specs->rigidbody.GROUND_FRICTION.empty());
    ASSERT_TRUE(specs->cameras);
    const auto& far = specs->cameras->at("far");
    EXPECT_EQ(far.TILTING, (std::vector<bool>{false, true}));
    ASSERT_TRUE(far.SELECTABLE);
    EXPECT_EQ(*far.SELECTABLE, std::vector<bool>{true});
    EXPECT_FALSE(specs->cameras->at("hood").SELECTABLE);
    // A file without a controller block is valid and leaves the member empty.
    EXPECT_FALSE(file.controller);
}

// A name is tried as a lower-case key, then against the entries' models regardless of case, then
// through an alias. The entries are chosen so that each route is needed by some row.
TEST(PhysicsFile, LooksUpByKeyModelAndAlias) {
    Json broken = vehicle("LUMEN");
    broken.erase("nos");
    // "entry_07" shares nothing with its model, so VANTIGO can be found by model alone. "spare"
    // has a model that contains LUMEN, yet looking up LUMEN must not return it: models match
    // whole, not in part.
    const PhysicsFile file = decodeVehicles({{"bmwm3gtre46", vehicle("BMWM3GTRE46")},
                                             {"bmwm3gtr", vehicle("BMWM3GTR")},
                                             {"entry_07", vehicle("Vantigo")},
                                             {"lumen", broken},
                                             {"spare", vehicle("ALTLUMEN")}});
    // A dropped entry stays in the map under its key with empty specs. That is how a car whose
    // record is unusable can be told from one the file does not mention.
    ASSERT_FALSE(file.vehicles.at("lumen").specs);

    const struct {
        const char* key;
        const char* model;  // nullptr: nothing found
        bool named;         // an entry names it, usable or not
    } cases[] = {
        {"BMWM3GTRE46", "BMWM3GTRE46", true},  // stored under the lower-case key
        {"bmwm3gtre46", "BMWM3GTRE46", true},
        {"VANTIGO", "Vantigo", true},    // not a key, but an entry's model up to case
        {"BMWM3", "BMWM3GTR", true},     // the alias
        {"altlumen", "ALTLUMEN", true},
        {"LUMEN", nullptr, true},  // the only entry lacks nos: dropped, not missing
        {"NOSUCHCAR", nullptr, false},
    };
    for (const auto& c : cases) {
        // names() and specs() are checked together because they may disagree: for LUMEN the first
        // is true while the second is empty.
        EXPECT_EQ(file.names(c.key), c.named) << c.key;
        const auto specs = file.specs(c.key);
        if (c.model) {
            ASSERT_TRUE(specs) << c.key;
            EXPECT_EQ(specs->model, c.model) << c.key;
        } else {
            EXPECT_FALSE(specs) << c.key;
        }
    }
}

// An unusable entry under the right key does not end the search; the later routes still get their
// turn.
TEST(PhysicsFile, BrokenKeyFallsBackToModelThenAlias) {
    Json broken = vehicle("BMWM3GTR");
    broken["mass"] = "heavy";
    // The key entry fails; an entry whose model matches is found instead.
    const PhysicsFile byModel = decodeVehicles({{"bmwm3gtr", broken}, {"other", vehicle("bmwm3gtr")}});
    ASSERT_TRUE(byModel.specs("BMWM3GTR"));
    // The two models differ in case alone, so the lower-case spelling proves that the entry
    // "other" answered and not the broken one.
    EXPECT_EQ(byModel.specs("BMWM3GTR")->model, "bmwm3gtr");
    // The alias entry failed: nothing.
    EXPECT_FALSE(decodeVehicles({{"bmwm3gtr", broken}}).specs("BMWM3"));
}

// Every row damages or alters one entry and decodes it beside an untouched one. Errors inside a
// vehicle stay with that vehicle, unlike the structural errors that make the whole decode throw.
TEST(PhysicsFile, BadEntriesAreEmptyWithoutFailingTheFile) {
    const struct {
        const char* name;
        std::function<void(Json&)> change;
        // True when the altered entry must still yield specs. Odd values such as a negative
        // flywheel mass are accepted; wrong types, missing sections and short per-axle arrays are
        // not.
        bool decodes;
    } cases[] = {
        {"no cameras", [](Json&) {}, true},
        {"one torque sample", [](Json& v) { v["engine"]["TORQUE"] = {200}; }, true},
        {"null optional cameras", [](Json& v) { v["cameras"] = nullptr; }, true},
        {"no nos", [](Json& v) { v.erase("nos"); }, false},
        {"not an object", [](Json& v) { v = 42; }, false},
        {"number for array", [](Json& v) { v["chassis"]["RIDE_HEIGHT"] = 5; }, false},
        {"string for number", [](Json& v) { v["engine"]["IDLE"] = "1000"; }, false},
        {"number in bool array",
         [](Json& v) {
             // The other camera fields are valid, so the number 1 in TILTING is the sole reason
             // for the failure: it is not converted to true.
             v["cameras"] = {{"far",
                              {{"FOV", {75}}, {"HEIGHT", {2}}, {"LAG", {-6}}, {"ANGLE", {8}}, {"STIFFNESS", {0.5}},
                               {"LATOFFSET", {0}}, {"TILTING", {1}}}}};
         },
         false},
        // Per-axle arrays the dynamics would read past their end.
        {"one track width", [](Json& v) { v["chassis"]["TRACK_WIDTH"] = {1.5}; }, false},
        {"one brake lock", [](Json& v) { v["brakes"]["BRAKE_LOCK"] = {0.5}; }, false},
        {"no grip scale", [](Json& v) { v["tires"]["GRIP_SCALE"] = Json::array(); }, false},
        {"light flywheel", [](Json& v) { v["engine"]["FLYWHEEL_MASS"] = -9; }, true},
        {"red line at the top", [](Json& v) { v["engine"]["RED_LINE"] = 30000; v["engine"]["MAX_RPM"] = 30000; }, true},
        {"number beyond float", [](Json& v) { v["nos"]["FLOW_RATE"] = 1e39; }, false},
        {"camera number beyond float",
         [](Json& v) {
             // JSON numbers are held as double, where -1e300 fits, but a float ends near 3.4e38.
             // Converting it would not give a usable number, so the range check has to reach into
             // camera arrays as well.
             v["cameras"] = {{"far",
                              {{"FOV", {-1e300}}, {"HEIGHT", {2}}, {"LAG", {-6}}, {"ANGLE", {8}}, {"STIFFNESS", {0.5}},
                               {"LATOFFSET", {0}}, {"TILTING", {true}}}}};
         },
         false},
    };
    for (const auto& c : cases) {
        // Built anew for every row, so one change cannot leak into the next.
        Json v = vehicle("CAR");
        c.change(v);
        const PhysicsFile file = decodeVehicles({{"car", v}, {"good", vehicle("GOOD")}});
        // at() would throw if the key were absent, so this also shows that a failed entry, even
        // one that is just the number 42, keeps its place in the map.
        EXPECT_EQ(file.vehicles.at("car").specs.has_value(), c.decodes) << c.name;
        EXPECT_TRUE(file.vehicles.at("good").specs) << c.name;
    }
}

// Errors in the top-level layout or in the controller block reject the whole file by throwing
// Error, since they are not tied to one vehicle that could be dropped.
TEST(PhysicsFile, WholeFileFailsOnlyAtTheTop) {
    const Json good = {{"car", vehicle("CAR")}};
    // In order: text that does not parse, a top level that is not an object, no "vehicles",
    // "vehicles" as an array, "controller" as an array, a controller record without lowerDZ, and
    // one whose updateType has a fraction.
    const std::string failing[] = {
        "not json",
        "[1, 2]",
        Json{{"cars", good}}.dump(),
        Json{{"vehicles", Json::array()}}.dump(),
        Json{{"vehicles", good}, {"controller", Json::array()}}.dump(),
        Json{{"vehicles", good}, {"controller", {{"PAD", {{{"updateType", 0}, {"upperDZ", 1}}}}}}}.dump(),
        Json{{"vehicles", good}, {"controller", {{"PAD", {{{"updateType", 1.5}, {"lowerDZ", 0}, {"upperDZ", 1}}}}}}}.dump(),
    };
    for (const auto& text : failing) EXPECT_THROW(PhysicsFile::decode(text), Error) << text;

    // The counterpart of the last failing case: 2.0 is written as a floating number but has no
    // fraction, so it is taken as the integer 2, whereas 1.5 is refused.
    const PhysicsFile file = PhysicsFile::decode(
        Json{{"vehicles", good},
             {"controller", {{"PAD", {{{"device", "X"}, {"updateType", 2.0}, {"lowerDZ", 0.1}, {"upperDZ", 0.9}}}}}}}
            .dump());
    ASSERT_TRUE(file.controller);
    // The braces under "PAD" make an array holding one object, hence the index.
    const ControllerRecord& rec = file.controller->at("PAD").at(0);
    EXPECT_EQ(rec.device, "X");
    EXPECT_EQ(rec.updateType, 2);
    EXPECT_FLOAT_EQ(rec.lowerDZ, 0.1f);
}

TEST(PhysicsFile, LoadsTheSampleFolderAndCachesTheLastRoot) {
    const fs::path sample = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
    const fs::path noPhysics = fs::path(SORVANNE_SAMPLE_DIR) / "variants" / "no-physics" / "SLUS-24680";

    const auto file = PhysicsFile::load(sample);
    ASSERT_TRUE(file);
    // Compares pointers, not contents: a second load of the same root must hand back the same
    // object.
    EXPECT_EQ(PhysicsFile::load(sample), file);
    const auto car = file->specs("BMWM3GTRE46");
    ASSERT_TRUE(car);
    EXPECT_FLOAT_EQ(car->mass, 1450);
    ASSERT_TRUE(car->cameras);
    for (const char* name : {"bumper", "hood", "close", "far"}) EXPECT_TRUE(car->cameras->count(name)) << name;
    EXPECT_TRUE(file->specs("VANTIGO"));
    EXPECT_EQ(file->specs("BMWM3")->model, "BMWM3GTR");
    EXPECT_TRUE(file->specs("LUMEN"));
    EXPECT_TRUE(file->controller);

    // A folder without usable physics data is an ordinary case, so load returns null and stays
    // silent. A file that is there but cannot be decoded is reported instead.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PhysicsFile::load(noPhysics));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Another root has been asked for in between, so the null result must not stick to this one.
    EXPECT_NE(PhysicsFile::load(sample), nullptr);

    // The copy whose LUMEN record lacks "nos": that one car is left to the arcade model, with a word.
    testing::internal::CaptureStderr();
    const auto bad = PhysicsFile::load(fs::path(SORVANNE_SAMPLE_DIR) / "variants" / "bad-entries" / "SLUS-24680");
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->specs("LUMEN"));
    EXPECT_TRUE(bad->specs("BMWM3GTRE46"));
    EXPECT_NE(said.find("physics.json: falta «nos» en vehicles.lumen"), std::string::npos) << said;
}

// The spring array has one value where two axles need one each. The car is dropped and the message
// gives the full path to the field, so whoever edits the file can find it.
TEST(PhysicsFile, ARecordThatCannotDriveIsNamedWithItsKey) {
    const fs::path root = fs::temp_directory_path() / "sorvanne-physics-undrivable";
    fs::create_directories(root);
    Json v = vehicle("CAR");
    v["chassis"]["SPRING_STIFFNESS"] = {600};
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before load reads it.
    std::ofstream(root / "physics.json") << Json{{"vehicles", {{"car", v}, {"good", vehicle("GOOD")}}}}.dump();

    testing::internal::CaptureStderr();
    const auto file = PhysicsFile::load(root);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->specs("CAR"));
    EXPECT_TRUE(file->specs("GOOD"));
    // Compares all of the captured output, so the good entry must add nothing and the warning must
    // appear once.
    EXPECT_EQ(err, "physics.json: vehicles.car.chassis.SPRING_STIFFNESS necesita un valor por eje; se descarta «car»\n");
    fs::remove_all(root);
}

// A curve with fewer than two samples has no segment to interpolate along. Unlike a short per-axle
// array, it does not cost the car its specs: the car stays and its engine gives zero torque.
TEST(PhysicsFile, ATorqueCurveTooShortToSpanTheRevRangeIsToldAndGivesNoTorque) {
    const struct {
        Json torque;
        const char* says;
    } cases[] = {
        {{200}, "tiene 1 muestra"},
        {Json::array(), "tiene 0 muestras"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // The sample count is part of the folder name, so each row has its own root and a file
        // cached for the previous root cannot answer for this one.
        const fs::path root = fs::temp_directory_path() / ("sorvanne-physics-torque-" + std::to_string(c.torque.size()));
        fs::create_directories(root);
        Json v = vehicle("CAR");
        v["engine"]["TORQUE"] = c.torque;
        std::ofstream(root / "physics.json") << Json{{"vehicles", {{"car", v}, {"good", vehicle("GOOD")}}}}.dump();

        testing::internal::CaptureStderr();
        const auto file = PhysicsFile::load(root);
        const std::string err = testing::internal::GetCapturedStderr();
        // Removed ahead of the assertions because a failing ASSERT returns from the test at once.
        // The specs are already in memory by then.
        fs::remove_all(root);
        ASSERT_TRUE(file);
        const auto car = file->specs("CAR");
        ASSERT_TRUE(car);
        // 3000 lies between the entry's IDLE of 1000 and MAX_RPM of 8000, so the zero comes from
        // the short curve and not from being outside the rev range.
        EXPECT_EQ(EngineRacer::torque(car->engine, 3000), 0);
        EXPECT_EQ(err, std::string("physics.json: vehicles.car.engine.TORQUE ") + c.says +
                           ": una curva de par necesita dos o más; el motor no da par\n");
    }
}

TEST(PhysicsFile, UndecodableFileReportsOnStandardError) {
    const fs::path root = fs::temp_directory_path() / "sorvanne-physics-bad";
    fs::create_directories(root);
    // Valid JSON, but without "vehicles", which decode answers by throwing. load has to catch that
    // and turn it into null plus a message.
    std::ofstream(root / "physics.json") << R"({"controller": {}})";

    testing::internal::CaptureStderr();
    EXPECT_FALSE(PhysicsFile::load(root));
    const std::string err = testing::internal::GetCapturedStderr();
    // With a start position of 0, rfind can match at the very beginning or not at all, so a result
    // of 0 means the text starts with this prefix.
    EXPECT_EQ(err.rfind("physics.json: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    fs::remove_all(root);
}

// The later of a repeated key drives the car: told once, naming the file and the key.
TEST(PhysicsFile, ARepeatedKeyIsToldWithTheFileAndTheKey) {
    // A Json object cannot hold the same key twice, so the duplicate is spliced into the dumped
    // text.
    std::string text = Json{{"vehicles", {{"car", vehicle("CAR")}}}}.dump();
    // Must match dump() exactly: compact output with no space after the colon, and 1450 written as
    // an integer.
    const std::string mass = "\"mass\":1450";
    text.replace(text.find(mass), mass.size(), mass + ",\"mass\":1500");

    testing::internal::CaptureStderr();
    const PhysicsFile file = PhysicsFile::decode(text);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(file.specs("CAR"));
    EXPECT_EQ(file.specs("CAR")->mass, 1500);
    EXPECT_THAT(err, HasSubstr("physics.json"));
    EXPECT_THAT(err, HasSubstr("mass"));
    // One newline means one line: the repetition is reported once, not again when the value is
    // read.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Wraps a lone number in an array, so scalar and array rows compare the same way. Converting to
// float here rounds the expected value as decoding does, which lets the test demand exact
// equality.
std::vector<float> floats(const Json& value) {
    std::vector<float> out;
    for (const Json& v : value.is_array() ? value : Json::array({value})) out.push_back(v.get<float>());
    return out;
}

// One NaN or infinite component is enough to fail.
bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Half width, half height and half length of the body, in the axis order x, y, z.
const glm::vec3 kDrivenBody{0.9f, 0.65f, 2.25f};

// The car placed on level ground, driven with full throttle and some steering for two seconds, with
// a hard landing halfway (a ground impulse).
void drive(PVehicle& car) {
    car.place({0, 0, 0}, 0, 1);
    DriverInput input;
    input.gas = 1;
    input.steerLeft = 0.3f;
    for (int i = 0; i < 120; ++i) {
        // One second in, at 60 steps a second. Only the vertical component is overwritten, so the
        // car keeps its forward speed while it is driven into the ground at 8 per second.
        if (i == 60) car.rb.linearVel.y = -8;
        car.step(input);
    }
}

// Values a record may hold at their ends: each is read as written, and the car drives with it and
// stays finite.
TEST(AllowancePhysics, ExtremeValuesAreReadUnchangedAndDrive) {
    using Field = std::function<std::vector<float>(const VehicleSpecs&)>;
    // The readers all return a vector, with single numbers wrapped, so one comparison serves every
    // row whatever the type of the field.
    const Field efficiency = [](const VehicleSpecs& s) { return s.transmission.GEAR_EFFICIENCY; };
    const Field ratios = [](const VehicleSpecs& s) { return s.transmission.GEAR_RATIO; };
    const Field scale = [](const VehicleSpecs& s) { return s.tensorScale; };
    const Field mass = [](const VehicleSpecs& s) { return std::vector<float>{s.mass}; };
    const Field flywheel = [](const VehicleSpecs& s) { return std::vector<float>{s.engine.FLYWHEEL_MASS}; };
    const Field idle = [](const VehicleSpecs& s) { return std::vector<float>{s.engine.IDLE}; };
    const Field redLine = [](const VehicleSpecs& s) { return std::vector<float>{s.engine.RED_LINE}; };
    const Field maxRpm = [](const VehicleSpecs& s) { return std::vector<float>{s.engine.MAX_RPM}; };
    // The rows aim at divisions, table lookups and loops. With GEAR_RATIO {3.0, 0.0}, for example,
    // index 2, the gear a car stands in after being placed, has no ratio; a mass of 0 or an empty
    // tensorScale gives nothing to divide by.
    const struct {
        const char* pointer;  // into one vehicle entry
        Json value;
        Field read;
    } cases[] = {
        {"/transmission/GEAR_EFFICIENCY", {0.9}, efficiency},  // shorter than the gears
        {"/transmission/GEAR_EFFICIENCY", Json::array(), efficiency},
        {"/transmission/GEAR_RATIO", Json::array(), ratios},
        {"/transmission/GEAR_RATIO", {3.0, 0.0}, ratios},
        {"/transmission/GEAR_RATIO", {3.2, 0, 3.5, 2.9, 2.4, 2, 1.7, 1.45, 1.25, 1.1, 1, 0.9}, ratios},  // past the shift tables
        {"/tensorScale", {0, 0, 0}, scale},
        {"/tensorScale", {-1.0, 2.0}, scale},
        {"/tensorScale", Json::array(), scale},
        {"/mass", 0, mass},
        {"/mass", -1450, mass},
        {"/engine/FLYWHEEL_MASS", -10, flywheel},  // no engine inertia
        {"/engine/FLYWHEEL_MASS", -1e6, flywheel},
        {"/chassis/SPRING_STIFFNESS", {0, -600}, [](const VehicleSpecs& s) { return s.chassis.SPRING_STIFFNESS; }},
        {"/engine/IDLE", 0, idle},
        {"/engine/IDLE", -1000, idle},
        {"/engine/RED_LINE", 0, redLine},
        {"/engine/RED_LINE", 900, redLine},  // below idle
        {"/engine/RED_LINE", 1e9, redLine},  // shift scans of millions of steps
        {"/engine/MAX_RPM", 1000, maxRpm},   // the torque curve ends at idle
        {"/engine/TORQUE", Json::array(), [](const VehicleSpecs& s) { return s.engine.TORQUE; }},
        {"/rigidbody/GROUND_MOMENT_SCALE", {0, 0, 0}, [](const VehicleSpecs& s) { return s.rigidbody.GROUND_MOMENT_SCALE; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pointer) + " = " + c.value.dump());
        Json v = vehicle("CAR");
        // The pointer names a field that the complete entry already has, so this replaces one
        // value and leaves the others as they were.
        v[Json::json_pointer(c.pointer)] = c.value;
        const std::optional<VehicleSpecs> specs = decodeVehicles({{"car", v}}).specs("CAR");
        ASSERT_TRUE(specs);
        // Checked before driving: the value must come through as written, not clamped or replaced
        // by a default while decoding.
        EXPECT_EQ(c.read(*specs), floats(c.value));

        FlatGround ground(0);
        PVehicle car(*specs, kDrivenBody, ground);
        drive(car);
        EXPECT_TRUE(finite(car.rb.position) && finite(car.rb.linearVel) && finite(car.rb.angularVel));
        // The dot product sums the squares of the four components, so a single non-finite one
        // makes the result non-finite.
        EXPECT_TRUE(std::isfinite(glm::dot(car.rb.orientation, car.rb.orientation)));
        EXPECT_TRUE(std::isfinite(car.engine.rpm) && std::isfinite(car.engine.driveTorque) &&
                    std::isfinite(car.engine.angularVelocity));
    }
}

// A gear past the end of GEAR_EFFICIENCY drives as with efficiency 1; one inside the table uses its value.
TEST(AllowancePhysics, AGearOutsideTheEfficiencyTableUsesOne) {
    // Returns where the car ends after the same two-second drive, so any difference between two
    // calls comes from the efficiency table.
    auto drivenWith = [](const Json& table) {
        Json v = vehicle("CAR");
        v["transmission"]["GEAR_EFFICIENCY"] = table;
        FlatGround ground(0);
        PVehicle car(*decodeVehicles({{"car", v}}).specs("CAR"), kDrivenBody, ground);
        drive(car);
        return car.rb.position;
    };
    // Index 0 is reverse and holds 0.8 in all three tables, which leaves the forward gears, from
    // index 2 up, as the difference.
    const glm::vec3 ones = drivenWith({0.8, 1, 1, 1, 1});
    // Exact equality is intended: the simulation repeats itself for equal inputs, so a missing
    // entry treated as 1 must give the very same position as a written 1.
    EXPECT_EQ(drivenWith({0.8}), ones);
    // Guards against a table that is ignored altogether, which would pass the check above: at 0.5,
    // half the torque is lost and the car must end elsewhere.
    EXPECT_NE(drivenWith({0.8, 1, 0.5, 0.5, 0.5}), ones);
}

}  // namespace
}  // namespace sorvanne
