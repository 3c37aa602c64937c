// The quick race's car list: which physics records become cars, their names, logos and stat bars,
// the career and rival cars from the presets, the locks of a save and the list kept per folder.
#include "career/CareerSave.h"
#include "core/GameData.h"
#include "frontend/FEAssets.h"
#include "quickrace/QuickRaceData.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <set>

namespace sorvanne {
namespace quickrace_cars_test {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The smallest record that gives a car. Tests overwrite or add keys on top of it, so a record
// differs from a working one just in what the case is about.
Json usable(const std::string& model) { return {{"model", model}, {"playerUsable", true}}; }

// A data folder of physics records, car models, front-end car data, presets and strings.
struct Folder {
    // The world is written before any helper runs, so even a folder without physics, presets or
    // front-end data holds a world file with no tiles.
    Folder() { t.write("world.json", R"({"disc":"X","tiles":[]})"); }

    // Records and, for every usable one, its model file.
    Folder& physics(const Json& vehicles) {
        // Each call replaces the whole of physics.json, while model files made by earlier calls
        // stay. A second call therefore changes the records of a folder already in use, as the
        // test of the kept list does.
        t.write("physics.json", Json{{"vehicles", vehicles}}.dump());
        // The object check must come first: value() throws on a JSON array or number, and some
        // tests pass such records on purpose. The string check then skips a model such as 7.
        for (const auto& item : vehicles.items())
            if (item.value().is_object() && item.value().value("model", Json()).is_string())
                model(item.value()["model"].get<std::string>());
        return *this;
    }
    Folder& model(const std::string& name) {
        // A name with a slash would put the file outside cars/, so none is made for it. A test
        // that wants such a file to exist writes it itself.
        if (name.find('/') == std::string::npos) t.write("cars/" + name + ".glb", "glTF");
        return *this;
    }
    Folder& fe(const Json& cars) {
        // The camera angles and screens stay empty because these tests look at the cars alone. A
        // test that needs a malformed file writes fe-cameras.json directly instead of calling
        // this.
        t.write("fe-cameras.json", Json{{"angles", Json::object()}, {"screens", Json::object()}, {"cars", cars}}.dump());
        return *this;
    }
    // name → car, with a rival rank where given.
    Folder& presets(const std::vector<std::tuple<std::string, std::string, std::optional<int>>>& list) {
        Json all = Json::array();
        for (const auto& [name, car, rank] : list) {
            // The rank goes under its own key and is left out entirely when there is none, so a
            // preset without a rank differs from a rival's by a missing key and not by a null or a
            // zero.
            Json p = {{"name", name}, {"car", car}, {"base", car}, {"kit", 0}, {"solids", Json::array()}};
            if (rank) p["zuredurov"] = *rank;
            all.push_back(p);
        }
        t.write("presets.json", Json{{"presets", all}}.dump());
        return *this;
    }
    // An English string table and the textures named.
    std::unique_ptr<FEAssets> assets(const std::map<std::string, std::string>& strings,
                                     const std::vector<std::string>& textures = {}) {
        Json table = Json::object(), index = {{"format", 1}, {"languages", {"english"}}, {"packages", Json::array()},
                                              {"fonts", Json::array()}, {"textures", Json::object()}};
        // The tables are keyed by the hash of a name and not by the name itself, so strings and
        // textures go through the same feHash and feHexKey as the index entries below.
        for (const auto& [name, text] : strings) table[feHexKey(feHash(name))] = text;
        for (const std::string& name : textures) index["textures"][feHexKey(feHash(name))] = {{"name", name}, {"w", 1}, {"h", 1}};
        t.write("frontend/index.json", index.dump());
        t.write("frontend/strings/english.json", table.dump());
        // Both JSON files have to be on disk before the assets are made from this folder. The two
        // null arguments leave the assets without the helpers a running game would pass.
        return FEAssets::make(t.path(), nullptr, nullptr);
    }
    GameData data() const { return GameData(t.path()); }

    test::TempFolder t;
};

std::vector<std::string> ids(const std::vector<QRCar>& cars) {
    std::vector<std::string> out;
    for (const QRCar& car : cars) out.push_back(car.id);
    return out;
}

// Throws instead of returning null, so a missing car ends the test with its id in the message. The
// reference points into the list passed in, which must outlive it: keep the list in a variable.
const QRCar& car(const std::vector<QRCar>& cars, const std::string& id) {
    for (const QRCar& c : cars)
        if (c.id == id) return c;
    throw std::runtime_error("no car " + id);
}

TEST(QuickRaceCars, OneUsableRecordPerModelWhoseModelFileExists) {
    Folder f;
    // Three records differ from a working one in playerUsable alone: false, the number 1 and no
    // key at all. None may give a car, so a value that is merely truthy does not count as true.
    Json notUsable = usable("IDLE"), truthy = usable("TRUTHY"), noModel = usable("");
    notUsable["playerUsable"] = false;
    truthy["playerUsable"] = 1;
    Json absent = usable("ABSENT");
    absent.erase("playerUsable");
    // The JSON object iterates its keys in sorted order, so a_first comes before b_second and
    // their shared model DUO gives one car. The records cs_cutscene, m3gtre46careerstart and
    // speedtest are usable and have model files, so it is their keys that keep them out.
    f.physics({{"a_first", usable("DUO")},
               {"b_second", usable("DUO")},
               {"idle", notUsable},
               {"truthy", truthy},
               {"absent", absent},
               {"blank", noModel},
               {"numbered", {{"model", 7}, {"playerUsable", true}}},
               {"cs_cutscene", usable("CUTSCENE")},
               {"m3gtre46careerstart", usable("STARTER")},
               {"speedtest", usable("SPEEDY")},
               {"zed", usable("ZED")},
               {"list", Json::array({1, 2})},
               {"missing", usable("NOFILE")},
               {"folder", usable("DIR")},
               {"outside", usable("../OUT")}});
    // No model file, a folder in its place, and a model that reaches outside cars/ to a file.
    fs::remove(f.t / "cars/NOFILE.glb");
    // The helper has already written a regular file here. It has to go first, because a directory
    // can't be created under a name that a file holds.
    fs::remove(f.t / "cars/DIR.glb");
    fs::create_directories(f.t / "cars/DIR.glb");
    // Seen from cars/, the model ../OUT leads to exactly this file. It exists, so the car is left
    // out for its path and not for a missing file.
    f.t.write("OUT.glb", "glTF");
    const std::vector<QRCar> cars = QuickRaceData::buildCars(f.data(), nullptr);
    EXPECT_EQ(ids(cars), (std::vector<std::string>{"DUO", "ZED"}));
    for (const QRCar& c : cars) {
        EXPECT_EQ(c.model, c.id);
        EXPECT_EQ(c.list, QRCar::List::stock);
        EXPECT_FALSE(c.preset);
        EXPECT_FALSE(c.locked);
    }
}

TEST(QuickRaceCars, EveryUsableModelIsListedHoweverMany) {
    Folder f;
    Json vehicles = Json::object();
    // Numbers from 1000 to 1299 all have four digits, so the sorted order of the keys is also
    // their numeric order and the last car must be M1299. Starting at 0 would sort v10 before v2.
    for (int i = 0; i < 300; ++i) vehicles["v" + std::to_string(1000 + i)] = usable("M" + std::to_string(1000 + i));
    f.physics(vehicles);
    const std::vector<QRCar> cars = QuickRaceData::buildCars(f.data(), nullptr);
    ASSERT_EQ(cars.size(), 300u);
    EXPECT_EQ(cars.back().id, "M1299");
}

TEST(QuickRaceCars, NamesComeFromTheStringTableThenTheBuiltInNamesThenTheModel) {
    Folder f;
    // The front-end data says carrera_gt where the record and the model have no underscore, so the
    // car finds its make through an alias. The other two cars have no front-end data at all.
    f.physics({{"carreragt", usable("CARRERAGT")}, {"vx", usable("VXMODEL")}, {"plain", usable("PLAINCAR")}})
        .fe({{"carrera_gt", {{"manufacturer", 4}}}});
    {
        const std::vector<QRCar> cars = QuickRaceData::buildCars(f.data(), nullptr);
        EXPECT_EQ(car(cars, "CARRERAGT").name, "Porsche Carrera GT");
        EXPECT_EQ(car(cars, "VXMODEL").name, "VXMODEL");
        EXPECT_EQ(car(cars, "PLAINCAR").name, "PLAINCAR");
        // Without assets there are no textures to look up, so even the car with a known make falls
        // back to the generic logo.
        for (const QRCar& c : cars) EXPECT_EQ(c.logo, feHash("GENERIC_LOGO_256"));
    }
    // The make of the front-end car data first; otherwise any make with the collection, the
    // record's key or the model.
    const auto assets = f.assets({{"CARNAME_PORSCHE_CARRERA_GT", "Carrera GT de tabla"},
                                  {"CARNAME_AUDI_CARRERA_GT", "no: otra marca"},
                                  {"CARNAME_FORD_VX", "Vx de tabla"}},
                                 {"SECONDARY_LOGO_CARRERAGT", "SECONDARY_LOGO_CARRERA_GT", "SECONDARY_LOGO_vx"});
    // Two strings end in CARRERA_GT, one for Audi and one for Porsche, and the make in the
    // front-end data decides between them. VXMODEL has no such data, so the Ford string is found
    // through its record's key vx.
    const std::vector<QRCar> cars = QuickRaceData::buildCars(f.data(), assets.get());
    EXPECT_EQ(car(cars, "CARRERAGT").name, "Carrera GT de tabla");
    EXPECT_EQ(car(cars, "VXMODEL").name, "Vx de tabla");
    EXPECT_EQ(car(cars, "PLAINCAR").name, "PLAINCAR");
    EXPECT_EQ(car(cars, "CARRERAGT").logo, feHash("SECONDARY_LOGO_CARRERA_GT"));  // the alias first
    // The texture was registered with a lower-case vx and is expected under the upper-case name,
    // so this holds because both spellings have the same hash.
    EXPECT_EQ(car(cars, "VXMODEL").logo, feHash("SECONDARY_LOGO_VX"));
    EXPECT_EQ(car(cars, "PLAINCAR").logo, feHash("GENERIC_LOGO_256"));
}

TEST(QuickRaceCars, ALoneCarKeepsItsRawStats) {
    // With one car there is no spread, so the bars show the raw values.
    const struct {
        const char* what;
        Json record;
        // In order: torque ÷ mass, the root of torque × red line ÷ drag, and grip. With no data
        // these are 300 ÷ 500 = 0.6, √(300 × 7000 ÷ 0.1) ≈ 4583 and 1. In the upgrades case
        // dynamic grip 1.2 is taken over static grip 1.4, and the text among the torques is
        // ignored.
        glm::vec3 stats;
    } cases[] = {
        {"nothing but the model: every default", Json::object(), {300.0f / 500, std::sqrt(300 * 7000 / 0.1f), 1}},
        {"from upgrades",
         {{"mass", 1000},
          {"upgrades",
           {{"engine", {{"TORQUE", {100, 400, "x"}}, {"RED_LINE", 8000}}},
            {"tires", {{"DYNAMIC_GRIP", {1, 1.2}}, {"STATIC_GRIP", {1.4}}}},
            {"chassis", {{"DRAG_COEFFICIENT", 0.4}}}}}},
         {0.4f, std::sqrt(400 * 8000 / 0.4f), 1.2f}},
        {"own sections win; a light car counts 500 kg; low drag counts 0.1",
         {{"mass", 100},
          {"engine", {{"TORQUE", {250}}, {"RED_LINE", -1}}},
          {"chassis", {{"DRAG_COEFFICIENT", 0.01}}},
          {"tires", {{"DYNAMIC_GRIP", {-2}}}},
          {"upgrades", {{"engine", {{"TORQUE", {900}}}}}}},
         {0.5f, std::sqrt(250 * 7000 / 0.1f), 1}},
        {"a torque curve below zero has no top speed", {{"engine", {{"TORQUE", {-5}}}}}, {-0.01f, 0, 1}},
        {"sections of the wrong type count as absent",
         {{"mass", "heavy"}, {"engine", 3}, {"tires", {{"STATIC_GRIP", 2}}}},
         {0.6f, std::sqrt(300 * 7000 / 0.1f), 1}},
        {"huge values stay finite", {{"engine", {{"TORQUE", {1e300}}, {"RED_LINE", 1e300}}}}, {FLT_MAX, FLT_MAX, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        Json record = c.record;
        // Merged last, so each case's record gets its model and usable flag whatever else it
        // holds.
        record.update(usable("SOLO"));
        f.physics({{"solo", record}});
        const std::vector<QRCar> cars = QuickRaceData::buildCars(f.data(), nullptr);
        ASSERT_EQ(cars.size(), 1u);
        // The tolerance is relative, since the values run from -0.01 to FLT_MAX. An expected 0
        // leaves no tolerance, so the speed for negative torque must be exactly 0 and not the NaN
        // a root would give.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(cars[0].stats[i], c.stats[i], std::abs(c.stats[i]) * 1e-5f) << i;
    }
}

TEST(QuickRaceCars, StatsSpreadOverTheListUnlessAllAreEqual) {
    Folder f;
    Json light = usable("LIGHT"), heavy = usable("HEAVY"), mid = usable("MID");
    // Equal torque ÷ mass; top speeds and grips differ.
    light.update({{"mass", 1000}, {"engine", {{"TORQUE", {300}}, {"RED_LINE", 6000}}}, {"tires", {{"STATIC_GRIP", {1}}}}});
    heavy.update({{"mass", 2000}, {"engine", {{"TORQUE", {600}}, {"RED_LINE", 6000}}}, {"tires", {{"STATIC_GRIP", {2}}}}});
    mid.update({{"mass", 1500}, {"engine", {{"TORQUE", {450}}, {"RED_LINE", 6000}}}, {"tires", {{"STATIC_GRIP", {1.5}}}}});
    f.physics({{"a", light}, {"b", heavy}, {"c", mid}});
    const std::vector<QRCar> cars = QuickRaceData::buildCars(f.data(), nullptr);
    // The order is that of the record keys a, b and c, not of the model names, which would put
    // HEAVY first.
    ASSERT_EQ(ids(cars), (std::vector<std::string>{"LIGHT", "HEAVY", "MID"}));
    // 300 ÷ 1000, 600 ÷ 2000 and 450 ÷ 1500 are all 0.3. There is no range to stretch, so the raw
    // value stays; scaling it would divide by zero.
    for (const QRCar& c : cars) EXPECT_FLOAT_EQ(c.stats[0], 0.3f) << c.id;
    EXPECT_FLOAT_EQ(car(cars, "LIGHT").stats[2], 0.15f);
    EXPECT_FLOAT_EQ(car(cars, "HEAVY").stats[2], 1.0f);
    // The lowest value of the list maps to 0.15 and the highest to 1. Grip 1.5 lies halfway
    // between 1 and 2, which gives 0.15 + 0.5 × 0.85 = 0.575.
    EXPECT_FLOAT_EQ(car(cars, "MID").stats[2], 0.575f);
    EXPECT_FLOAT_EQ(car(cars, "LIGHT").stats[1], 0.15f);
    EXPECT_FLOAT_EQ(car(cars, "HEAVY").stats[1], 1.0f);
}

TEST(QuickRaceCars, TheCareerCarLeadsAndRivalCarsFollowFromTheHighestRank) {
    Folder f;
    Json coupe = usable("RIVALCOUPE"), m3 = usable("BMWM3GTRE46");
    coupe.update({{"engine", {{"TORQUE", {500}}}}});
    // Both records name RIVALCOUPE, but the cs_ key keeps the first one out, so the listed car
    // comes from coupe_b and its torque of 500.
    f.physics({{"bmwm3gtre46", m3}, {"cs_coupe", usable("RIVALCOUPE")}, {"coupe_b", coupe}})
        .presets({{"M3GTRCAREERSTART", "BMWM3GTRE46", std::nullopt},
                  {"JEFE", "NOTLISTED", 1},
                  {"SEGUNDO", "RIVALCOUPE", 3},
                  {"FUERA", "../BMWM3GTRE46", 2},
                  {"LIBRE", "RIVALCOUPE", std::nullopt}});
    const auto assets = f.assets({{"BLACKLIST_RIVAL_03_AKA", "Vera"}}, {"SECONDARY_LOGO_M3_GTR"});
    const std::vector<QRCar> cars = QuickRaceData::buildCars(f.data(), assets.get());
    // The career car comes first, then the stock cars in record order, then the rivals from rank 3
    // down to 1. FUERA is dropped for its path and LIBRE for having no rank, while JEFE stays
    // although no physics record has its model.
    ASSERT_EQ(ids(cars), (std::vector<std::string>{"M3GTRCAREERSTART", "BMWM3GTRE46", "RIVALCOUPE", "SEGUNDO", "JEFE"}));

    const QRCar& start = cars[0];
    EXPECT_EQ(start.model, "BMWM3GTRE46");
    EXPECT_EQ(start.preset, "M3GTRCAREERSTART");
    EXPECT_EQ(start.list, QRCar::List::career);
    EXPECT_FALSE(start.unlockBin);
    EXPECT_EQ(start.name, "BMW M3 GTR");
    EXPECT_EQ(start.logo, feHash("SECONDARY_LOGO_M3_GTR"));
    // A preset car shows the same bars as the stock car of its model, here the BMWM3GTRE46 that
    // follows it in the list.
    EXPECT_EQ(start.stats, cars[1].stats);

    const QRCar& second = cars[3];
    EXPECT_EQ(second.model, "RIVALCOUPE");
    EXPECT_EQ(second.preset, "SEGUNDO");
    EXPECT_EQ(second.list, QRCar::List::bonus);
    EXPECT_TRUE(second.locked);
    EXPECT_EQ(second.unlockBin, 3);
    // The rank is padded to two digits in the string's name, so rank 3 finds
    // BLACKLIST_RIVAL_03_AKA. Rank 1 has no such string, and the preset's own name JEFE takes its
    // place.
    EXPECT_EQ(second.name, "Vera · RIVALCOUPE");
    EXPECT_EQ(second.stats, cars[2].stats);
    EXPECT_EQ(cars[4].name, "JEFE · NOTLISTED");
    EXPECT_EQ(cars[4].unlockBin, 1);
}

TEST(QuickRaceCars, LocksFollowTheSave) {
    Folder f;
    f.physics({{"free16", usable("FREE16")},
               {"at14", usable("AT14")},
               {"sl65", usable("SL65")},
               {"gt2", usable("911GT2")},
               {"m3gtr", usable("BMWM3GTR")},
               {"c6r", usable("CORVETTEC6R")},
               {"rival", usable("RIVALCAR")}})
        .fe({{"free16", Json::object()}, {"AT14", {{"unlockedAt", 14}}}})
        .presets({{"M3GTRCAREERSTART", "FREE16", std::nullopt}, {"RIV3", "RIVALCAR", 3}});
    const auto save = [](int64_t bin, std::vector<int64_t> beaten, size_t challenges) {
        CareerSave s;
        s.currentBin = bin;
        s.rivalsDefeated = std::move(beaten);
        // The challenges get distinct ids, so their number is the same whether repeats would count
        // or not.
        for (size_t i = 0; i < challenges; ++i) s.challengesDone.push_back("C" + std::to_string(i));
        return s;
    };
    const struct {
        const char* what;
        std::optional<CareerSave> save;
        // AT14 is locked at bin 15 and open at 14, as bins count down. RIV3 opens when rival 3 is
        // among the beaten, not when the career is finished. BMWM3GTR opens at bin 0 or with rival
        // 1 beaten. 911GT2 and CORVETTEC6R are still locked at 68 challenges and open at 69, while
        // SL65 is already open at 68.
        std::set<std::string> locked;
    } cases[] = {
        {"no save", std::nullopt, {"AT14", "SL65", "911GT2", "BMWM3GTR", "CORVETTEC6R", "RIV3"}},
        {"at bin 15", save(15, {}, 0), {"AT14", "SL65", "911GT2", "BMWM3GTR", "CORVETTEC6R", "RIV3"}},
        {"rival 3 beaten, bin 14, 68 challenges", save(14, {3}, 68), {"911GT2", "BMWM3GTR", "CORVETTEC6R"}},
        {"career finished", save(0, {}, 0), {"SL65", "911GT2", "CORVETTEC6R", "RIV3"}},
        {"career finished, 69 challenges", save(0, {}, 69), {"RIV3"}},
        {"rival 1 beaten, 69 challenges", save(5, {1}, 69), {"RIV3"}},
        {"rival 1 beaten, 68 challenges", save(5, {1}, 68), {"911GT2", "CORVETTEC6R", "RIV3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> locked;
        // All rounds use the same folder, so the car list is the same and the save alone makes the
        // difference. A null save locks the same cars as a career at bin 15.
        for (const QRCar& car : QuickRaceData::cars(f.data(), nullptr, c.save ? &*c.save : nullptr))
            if (car.locked) locked.insert(car.id);
        EXPECT_EQ(locked, c.locked);
    }
    const std::vector<QRCar> cars = QuickRaceData::cars(f.data(), nullptr, nullptr);
    // The front-end entry for free16 is empty, so the unlock value is the default 16, and the bin
    // is one more, 17. The entry is found although its key is in lower case and the model in upper
    // case.
    EXPECT_EQ(car(cars, "FREE16").unlockedAt, 16);
    EXPECT_EQ(car(cars, "FREE16").unlockBin, 17);
    EXPECT_EQ(car(cars, "SL65").list, QRCar::List::bonus);
    EXPECT_EQ(car(cars, "SL65").bonusText, 0xBD8BAC91u);
    EXPECT_FALSE(car(cars, "AT14").bonusText);
}

TEST(QuickRaceCars, AModelWithFrontEndDataIsNoBonusCar) {
    Folder f;
    // The same model is a bonus car in the test above, where it has no front-end entry. Having one
    // makes it a stock car with no bonus text, and unlockedAt 3 gives bin 4.
    f.physics({{"sl65", usable("SL65")}}).fe({{"sl65", {{"unlockedAt", 3}}}});
    const std::vector<QRCar> cars = QuickRaceData::buildCars(f.data(), nullptr);
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_EQ(cars[0].list, QRCar::List::stock);
    EXPECT_FALSE(cars[0].bonusText);
    EXPECT_EQ(cars[0].unlockedAt, 3);
    EXPECT_EQ(cars[0].unlockBin, 4);
}

TEST(QuickRaceCars, TheListIsKeptForTheLastFolderOnly) {
    Folder a, b;
    a.physics({{"one", usable("ONE")}});
    b.physics({{"two", usable("TWO")}});
    EXPECT_EQ(ids(QuickRaceData::cars(a.data(), nullptr, nullptr)), (std::vector<std::string>{"ONE"}));
    a.physics({{"one", usable("ONE")}, {"three", usable("THREE")}});
    // The file now holds a second car, but the folder is the one asked for last, so the kept list
    // is returned and the change goes unseen.
    EXPECT_EQ(ids(QuickRaceData::cars(a.data(), nullptr, nullptr)), (std::vector<std::string>{"ONE"}));
    EXPECT_EQ(ids(QuickRaceData::cars(b.data(), nullptr, nullptr)), (std::vector<std::string>{"TWO"}));
    // Asking for folder b in between dropped the list of a, so this call reads the files again and
    // finds THREE.
    EXPECT_EQ(ids(QuickRaceData::cars(a.data(), nullptr, nullptr)), (std::vector<std::string>{"ONE", "THREE"}));
}

TEST(QuickRaceCars, UnusableFilesGiveNoCarsOrNoUnlockData) {
    for (const std::string& physics : {std::string(), std::string("{"), std::string("[]"), std::string(R"({"vehicles": []})"),
                                       std::string(R"({"vehicles": {"a": 3}})"), std::string(200, '[') + std::string(200, ']')}) {
        SCOPED_TRACE(physics);
        Folder f;
        // The model file exists in each round, so an empty list is due to physics.json and not to
        // a missing model.
        f.model("A");
        if (!physics.empty()) f.t.write("physics.json", physics);
        EXPECT_TRUE(QuickRaceData::buildCars(f.data(), nullptr).empty());
    }
    // In the last text the entry for AT2 is well formed, yet its unlock value is not used: one bad
    // entry beside it discards the car data as a whole. The car itself stays, with no unlock value
    // instead of the default 16.
    for (const std::string& cameras : {std::string("{"), std::string(R"({"cars": []})"),
                                       std::string(R"({"cars": {"AT2": {"unlockedAt": 2}, "bad": 1}})")}) {
        SCOPED_TRACE(cameras);
        Folder f;
        f.physics({{"at2", usable("AT2")}});
        f.t.write("fe-cameras.json", cameras);
        const std::vector<QRCar> cars = QuickRaceData::buildCars(f.data(), nullptr);
        ASSERT_EQ(cars.size(), 1u);
        EXPECT_FALSE(cars[0].unlockedAt);
    }
    // Values that are no whole numbers are read as numbers or left at their defaults.
    Folder f;
    f.physics({{"a", usable("A")}, {"b", usable("B")}, {"c", usable("C")}})
        .fe({{"A", {{"unlockedAt", 3.7}}}, {"B", {{"unlockedAt", "3"}}}, {"C", {{"unlockedAt", 1e300}}}});
    const std::vector<QRCar> cars = QuickRaceData::buildCars(f.data(), nullptr);
    // 3.7 is cut to 3. The text "3" is not converted, so B keeps the default 16. 1e300 is held at
    // the top of the range, and the bin stays at INT_MAX instead of wrapping when one is added.
    EXPECT_EQ(car(cars, "A").unlockedAt, 3);
    EXPECT_EQ(car(cars, "B").unlockedAt, 16);
    EXPECT_EQ(car(cars, "C").unlockBin, INT_MAX);
}

TEST(QuickRaceCars, TheSampleOffersItsCars) {
    const GameData data(fs::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680");
    const std::vector<QRCar> cars = QuickRaceData::cars(data, nullptr, nullptr);
    ASSERT_GE(cars.size(), 3u);
    EXPECT_EQ(cars[0].id, "M3GTRCAREERSTART");
    EXPECT_FALSE(cars[0].locked);
    std::set<std::string> seen;
    for (const QRCar& c : cars) {
        SCOPED_TRACE(c.id);
        // insert() reports false for an id already present, so this fails on the first duplicate.
        // Ids must be unique even where a preset car shares its model with a stock car.
        EXPECT_TRUE(seen.insert(c.id).second);
        // A preset car may lack a model file, like JEFE in the rival test above; a stock car may
        // not.
        EXPECT_TRUE(fs::is_regular_file(data.root / "cars" / (c.model + ".glb")) || c.preset);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(c.stats[i]) && c.stats[i] > 0) << i;
    }
    EXPECT_TRUE(seen.count("GTI"));
}

}  // namespace quickrace_cars_test
}  // namespace sorvanne
