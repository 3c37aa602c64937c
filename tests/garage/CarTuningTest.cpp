/*
 * Checks garage tunes: a choice of paint, vinyl, rims, spoiler and kit for a car, which CarTuning
 * turns into a preset by borrowing parts from donor presets, and then into a built car. Tunes live
 * in a store shared by the whole program. It is read from garage.json at the first look-up,
 * changed by set() and written back when persist is on. Resetting CarTuning::file makes the next
 * look-up read the disk again, which is how the tests stand in for a new start. Damaged stores are
 * told at load, but files change only at a save.
 */
#include "garage/CarTuning.h"

#include "core/Config.h"
#include "core/Error.h"
#include "input/LightBarConfig.h"
#include "physics/FlatGround.h"
#include "physics/PhysicsFile.h"
#include "platform/GPUTesting.h"
#include "render/GPUMesh.h"
#include "render/TextureCache.h"
#include "support/TempFolder.h"
#include "support/WriteFailure.h"
#include "vehicle/Car.h"
#include "vehicle/CarTesting.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sorvanne::test {
namespace {

using Json = nlohmann::json;

// Tunes are written CarTune{paint, vinyl, rims, spoiler, kit}, `no` for an absent member.
constexpr std::nullopt_t no = std::nullopt;

Json tuneColourJson(const std::string& name, const std::string& finish, const std::string& rgb = "102030") {
    return {{"name", name}, {"rgb", rgb}, {"gloss", 50}, {"finish", finish}};
}

Json tuneSolidJson(const std::string& slot, const std::string& glb, const std::string& node) {
    return {{"slot", slot}, {"part", "P"}, {"glb", glb}, {"node", node}};
}

Json tunePresetJson(const std::string& name, const std::string& car, std::vector<Json> solids, Json extra = Json::object()) {
    Json p = {{"name", name}, {"car", car}, {"base", car}, {"kit", 0}, {"solids", Json(std::move(solids))}};
    // Members of `extra` replace those set above, so BASE has kit 1 and not the 0 given to the
    // others.
    p.update(extra);
    return p;
}

// A base car and the presets its tunes borrow from, each with what makes it a donor or not.
Json tuningPresets() {
    // BASE is the car being tuned. The AGAIN presets repeat a rim, spoiler or vinyl to show that
    // each is offered once. OWNWHEELS and STOCKSPOILER take the part from their own car's model,
    // so they must not count as donors, and OTHERVINYL belongs to another car. P1 appears twice
    // with different colours, which shows whose colour is kept. RIMDONOR lists its rear wheel
    // first and SPOILDONOR has two spoiler solids, so the order and number of borrowed parts can
    // be seen.
    return {{"presets",
             {tunePresetJson("BASE", "CARX",
                     {tuneSolidJson("BODY", "CARX", "CARX_BODY"), tuneSolidJson("FRONT_WHEEL", "WHEELS", "W_R1_F"),
                      tuneSolidJson("SPOILER", "CARX", "CARX_SPOILER"), tuneSolidJson("REAR_WHEEL", "WHEELS", "W_R1_R"),
                      tuneSolidJson("UNIVERSAL_SPOILER_BASE", "CARX", "CARX_USB"), tuneSolidJson("ROOF", "CARX", "CARX_ROOF")},
                     {{"paint", tuneColourJson("P1", "GLOSS", "AA0000")}, {"rim", {{"name", "R1"}}}, {"kit", 1}}),
              tunePresetJson("RIMDONOR", "CARY",
                     {tuneSolidJson("REAR_WHEEL", "WHEELS", "W_R2_R"), tuneSolidJson("BODY", "CARY", "CARY_BODY"),
                      tuneSolidJson("FRONT_WHEEL", "WHEELS", "W_R2_F")},
                     {{"paint", tuneColourJson("P1", "METAL", "00AA00")}, {"rim", {{"name", "R2"}}},
                      {"rimPaint", tuneColourJson("RP2", "CHROME")}}),
              tunePresetJson("RIMDONOR_AGAIN", "CARY", {tuneSolidJson("FRONT_WHEEL", "WHEELS", "W_R2_F")}, {{"rim", {{"name", "R2"}}}}),
              tunePresetJson("OWNWHEELS", "CARY", {tuneSolidJson("FRONT_WHEEL", "CARY", "CARY_F")}, {{"rim", {{"name", "R3"}}}}),
              tunePresetJson("SPOILDONOR", "CARY",
                     {tuneSolidJson("UNIVERSAL_SPOILER_BASE", "CARY", "CARY_USB"), tuneSolidJson("SPOILER", "SPOILERS", "SP_WING"),
                      tuneSolidJson("SPOILER", "SPOILERS", "SP_SECOND")},
                     {{"paint", tuneColourJson("P2", "GLOSS")}}),
              tunePresetJson("SPOILDONOR_AGAIN", "CARX", {tuneSolidJson("SPOILER", "SPOILERS", "SP_WING")}),
              tunePresetJson("STOCKSPOILER", "CARX", {tuneSolidJson("SPOILER", "CARX", "CARX_SPOILER")}),
              tunePresetJson("VINYLDONOR", "CARX", {}, {{"vinyl", {{"name", "V2"}, {"texture", "T"}, {"remap", 0}, {"numColours", 0}}}}),
              tunePresetJson("VINYLDONOR_AGAIN", "CARX", {},
                     {{"vinyl", {{"name", "V2"}, {"texture", "T"}, {"remap", 0}, {"numColours", 0}}},
                      {"paint", tuneColourJson("A0", "MATTE")}}),
              tunePresetJson("OTHERVINYL", "CARY", {}, {{"vinyl", {{"name", "V3"}, {"texture", "T"}, {"remap", 0}, {"numColours", 0}}}})}}};
}

std::vector<std::string> tuneSolidsOf(const CarPreset& p) {
    std::vector<std::string> out;
    // The order is kept, because the tests also check where borrowed parts land in the list.
    for (const CarPreset::Solid& s : p.solids) out.push_back(s.slot + ":" + s.node);
    return out;
}

template <class List>
std::vector<std::string> tuneNamesOf(const List& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item.name);
    return out;
}

// The tests' own store: off the disk unless a test says otherwise, and forgotten after each.
class CarTuningTest : public ::testing::Test {
protected:
    CarTuningTest() {
        // Both variables point into the temporary folder, so the store's path cannot lead to the
        // player's own data.
        env.set("XDG_DATA_HOME", (home / "data").string()).set("HOME", home.path().string());
        // A value set in the shell that runs the tests must not reach the light bar's
        // configuration.
        env.set("SORVANNE_LIGHTBAR", std::nullopt);
        CarTuning::persist = false;
        CarTuning::file.reset();
        folder.write("presets.json", tuningPresets().dump());
    }
    // persist and file outlive the fixture, so a later test that does not use it finds the
    // defaults again.
    ~CarTuningTest() override {
        CarTuning::persist = true;
        CarTuning::file.reset();
    }

    std::string storeText() const {
        // Reads the file and not CarTuning::file, so it shows what was really saved. A file that
        // does not exist gives empty text.
        std::ifstream in(CarTuning::url());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempFolder home;
    ScopedEnv env;
    DataFolder folder;
};

TEST_F(CarTuningTest, TunedPresetTakesEachPartFromItsDonor) {
    const GameData data = folder.data();
    const std::vector<std::string> base = {"BODY:CARX_BODY", "FRONT_WHEEL:W_R1_F",     "SPOILER:CARX_SPOILER",
                                           "REAR_WHEEL:W_R1_R", "UNIVERSAL_SPOILER_BASE:CARX_USB", "ROOF:CARX_ROOF"};
    // The car's own parts without both wheels. Borrowed or stock wheels are added after these, not
    // put where the old ones stood.
    const std::vector<std::string> noWheels = {"BODY:CARX_BODY", "SPOILER:CARX_SPOILER", "UNIVERSAL_SPOILER_BASE:CARX_USB",
                                               "ROOF:CARX_ROOF"};
    // Taking the spoiler away also takes its UNIVERSAL_SPOILER_BASE, which would otherwise stay on
    // the car with nothing on it.
    const std::vector<std::string> noSpoiler = {"BODY:CARX_BODY", "FRONT_WHEEL:W_R1_F", "REAR_WHEEL:W_R1_R",
                                                "ROOF:CARX_ROOF"};
    auto plus = [](std::vector<std::string> list, std::initializer_list<std::string> more) {
        list.insert(list.end(), more);
        return list;
    };
    // The expected name joins the preset, paint, vinyl, rim and rim paint with "~", with "-" for
    // an absent one; spoiler and kit do not show in it. Unknown names are not treated alike:
    // unknown rims keep the car's own wheels, but an unknown spoiler removes the spoiler just as
    // an empty name does. Donor wheels bring the donor's rim paint with them, here RP2.
    const struct {
        const char* what;
        CarTune tune;
        std::string name;
        std::vector<std::string> solids;
        int kit;
    } cases[] = {
        {"kit only", CarTune{no, no, no, no, 4}, "BASE~P1~-~R1~-", base, 4},
        {"stock wheels", CarTune{no, no, "", no, no}, "BASE~P1~-~-~-", plus(noWheels, {"FRONT_WHEEL:CARX_KIT00_FRONT_TIRE_B"}), 1},
        {"donor wheels", CarTune{no, no, "rimdonor", no, no}, "BASE~P1~-~R2~RP2", plus(noWheels, {"REAR_WHEEL:W_R2_R", "FRONT_WHEEL:W_R2_F"}), 1},
        {"unknown wheels", CarTune{no, no, "NADIE", no, no}, "BASE~P1~-~R1~-", base, 1},
        {"no spoiler", CarTune{no, no, no, "", no}, "BASE~P1~-~R1~-", noSpoiler, 1},
        {"donor spoiler", CarTune{no, no, no, "SPOILDONOR", no}, "BASE~P1~-~R1~-",
         plus(noSpoiler, {"UNIVERSAL_SPOILER_BASE:CARY_USB", "SPOILER:SP_WING", "SPOILER:SP_SECOND"}), 1},
        {"unknown spoiler", CarTune{no, no, no, "NADIE", no}, "BASE~P1~-~R1~-", noSpoiler, 1},
        {"vinyl", CarTune{no, "VINYLDONOR", no, no, no}, "BASE~P1~V2~R1~-", base, 1},
        {"vinyl of a donor without one", CarTune{no, "RIMDONOR", no, no, no}, "BASE~P1~-~R1~-", base, 1},
        {"unknown vinyl", CarTune{no, "NADIE", no, no, no}, "BASE~P1~-~R1~-", base, 1},
        {"paint", CarTune{"P2", no, no, no, no}, "BASE~P2~-~R1~-", base, 1},
        {"unknown paint", CarTune{"p2", no, no, no, no}, "BASE~P1~-~R1~-", base, 1},
        {"empty tune", {}, "BASE~P1~-~R1~-", base, 1},
    };
    for (const auto& c : cases) {
        // Preset names are matched without regard to case, as "base" and "rimdonor" show, while
        // the paint "p2" does not find P2.
        const std::optional<CarPreset> p = CarTuning::preset("base", data, c.tune);
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(p->name, c.name) << c.what;
        EXPECT_EQ(tuneSolidsOf(*p), c.solids) << c.what;
        EXPECT_EQ(p->kit, c.kit) << c.what;
        EXPECT_EQ(p->car, "CARX") << c.what;
    }
    // The stock wheel comes from the car's own model.
    const auto stock = CarTuning::preset("BASE", data, CarTune{no, no, "", no, no});
    // An empty rims name adds a single front wheel at the end of the list, so back() is that
    // wheel.
    EXPECT_EQ(stock->solids.back().glb, "CARX");
    EXPECT_EQ(stock->solids.back().part, "WHEEL");

    // Without a tune the preset comes back under its plain name. The empty tune in the table above
    // still gives the joined one.
    EXPECT_EQ(CarTuning::preset("BASE", data, std::nullopt)->name, "BASE");
    // A tune does not make up for a preset that does not exist.
    EXPECT_FALSE(CarTuning::preset("NADIE", data, CarTune{no, no, no, no, 1}));
}

TEST_F(CarTuningTest, ListsEachPaintAndDonorOnce) {
    const GameData data = folder.data();
    const std::vector<PresetColour> paints = CarTuning::paints(data);
    // By finish, then name; the shared P1 keeps its first preset's colour.
    EXPECT_EQ(tuneNamesOf(paints), (std::vector<std::string>{"RP2", "P1", "P2", "A0"}));
    EXPECT_EQ(paints[1].rgb, "AA0000");
    EXPECT_EQ(paints[1].finish, "GLOSS");

    EXPECT_EQ(tuneNamesOf(CarTuning::vinylDonors(data, "CARX")), (std::vector<std::string>{"VINYLDONOR"}));
    // Unlike preset names, the car's name has to match in case.
    EXPECT_TRUE(CarTuning::vinylDonors(data, "carx").empty());
    // BASE is a donor too, since its wheels come from the WHEELS model and not from CARX.
    // RIMDONOR_AGAIN is left out because R2 is already offered.
    EXPECT_EQ(tuneNamesOf(CarTuning::rimDonors(data)), (std::vector<std::string>{"BASE", "RIMDONOR"}));
    // BASE and STOCKSPOILER carry the spoiler of their own model, and SPOILDONOR_AGAIN repeats
    // SP_WING.
    EXPECT_EQ(tuneNamesOf(CarTuning::spoilerDonors(data)), (std::vector<std::string>{"SPOILDONOR"}));
}

// A model file with its JSON chunk edited.
std::vector<uint8_t> withEditedJson(const std::vector<uint8_t>& glb, const std::function<void(Json&)>& edit) {
    // Copies four bytes instead of casting the pointer, which would need an aligned address.
    auto word = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, glb.data() + at, 4);
        return v;
    };
    // A GLB file starts with a 12-byte header. The JSON chunk's length is at byte 12, its type at
    // 16 and its text from byte 20.
    const uint32_t jsonLength = word(12);
    Json json = Json::parse(glb.begin() + 20, glb.begin() + 20 + jsonLength);
    edit(json);
    // The edit may change the text's length. A GLB chunk has to end on a multiple of 4 bytes, so
    // it is padded with spaces, which JSON ignores: 10 bytes become 12.
    std::string text = json.dump();
    while (text.size() % 4) text += ' ';
    std::vector<uint8_t> out(glb.begin(), glb.begin() + 12);
    auto put = [&](uint32_t v) { out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    put(uint32_t(text.size()));
    // The chunk type is copied from the old file, as only the text and its length change.
    put(word(16));
    out.insert(out.end(), text.begin(), text.end());
    // Everything after the old JSON chunk follows unchanged. Offsets in the JSON count from the
    // start of the binary buffer, not of the file, so they stay right when the text grows.
    out.insert(out.end(), glb.begin() + 20 + jsonLength, glb.end());
    // The copied header still holds the old total at byte 8, which can only be corrected once the
    // whole output is put together.
    const uint32_t total = uint32_t(out.size());
    std::memcpy(out.data() + 8, &total, 4);
    return out;
}

// The sample car's model with body kits 3 and 5 tagged.
std::string kittedModel() {
    std::ifstream in(sampleData() / "cars" / "BMWM3GTRE46.glb", std::ios::binary);
    const std::vector<uint8_t> model((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The tags disagree with the node names on purpose: the KIT01 skirts are tagged 3 and the
    // KIT00 body 5. A kit number read from the name would then show up as 1 in the lists below.
    const std::vector<uint8_t> kitted = withEditedJson(model, [](Json& json) {
        for (Json& node : json["nodes"]) {
            // A node without a name gives an empty text, which matches neither ending.
            const std::string name = node.value("name", "");
            if (name.ends_with("_KIT01_SKIRTS")) node["extras"]["pieza"] = {{"slot", "BODY"}, {"kit", 3}};
            if (name.ends_with("_KIT00_BODY")) node["extras"]["pieza"] = {{"slot", "BODY"}, {"kit", 5}};
        }
    });
    return std::string(kitted.begin(), kitted.end());
}

TEST_F(CarTuningTest, KitsAreTheModelsTaggedBodiesAndZero) {
    folder.write("cars/KITTED.glb", kittedModel());
    folder.write("cars/BROKEN.glb", "glTF pero no");
    const GameData data = folder.data();
    const GameData sample(sampleData());

    EXPECT_EQ(CarTuning::kits(data, "KITTED"), (std::vector<int>{0, 3, 5}));
    // The untouched sample model lists kit 0 alone, so the 3 and 5 above come from the added tags.
    EXPECT_EQ(CarTuning::kits(sample, "BMWM3GTRE46"), (std::vector<int>{0}));
    // A file that is no model, a missing one and a name that leads out of the cars folder all give
    // the stock kit and no error.
    EXPECT_EQ(CarTuning::kits(data, "BROKEN"), (std::vector<int>{0}));
    EXPECT_EQ(CarTuning::kits(data, "NADIE"), (std::vector<int>{0}));
    EXPECT_EQ(CarTuning::kits(data, "../presets"), (std::vector<int>{0}));
}

TEST_F(CarTuningTest, WithoutPersistTheStoreNeverTouchesTheDisk) {
    const std::string stored = R"({"cars": {"CARX": {"kit": 2}}})";
    home.write("data/Sorvanne/garage.json", stored);
    // The file on disk has a kit for CARX, yet nothing is found, because with persist off it is
    // not even read.
    EXPECT_FALSE(CarTuning::tune("CARX"));
    CarTuning::set("CARX", CarTune{"P2", no, no, no, no});
    EXPECT_EQ(CarTuning::tune("CARX"), (CarTune{"P2", no, no, no, no}));
    // The store's keys are exact: a tune set for CARX is not found under another case.
    EXPECT_FALSE(CarTuning::tune("carx"));
    EXPECT_EQ(storeText(), stored);
}

TEST_F(CarTuningTest, SavesSortedWithAbsentMembersLeftOutAndReadsItBack) {
    CarTuning::persist = true;
    // The key "cars" comes twice and the second is an array, so the OLD entry in the first is not
    // used either.
    home.write("data/Sorvanne/garage.json", R"({"cars": {"OLD": {"kit": 2}}, "cars": []})");
    EXPECT_FALSE(CarTuning::tune("OLD"));  // an undecodable store is an empty one
    CarTuning::set("Zeta", CarTune{"P1", no, "", no, 2});
    CarTuning::set("Alfa", CarTune{no, "V2", no, "SPOILDONOR", no});
    // Cars and members are written in alphabetical order, whatever the order of the calls. Zeta's
    // empty rims stay in the file, because an empty text is a choice, the stock wheels, while an
    // absent member means the preset's own.
    EXPECT_EQ(storeText(), R"({
  "cars": {
    "Alfa": {
      "spoiler": "SPOILDONOR",
      "vinyl": "V2"
    },
    "Zeta": {
      "kit": 2,
      "paint": "P1",
      "rims": ""
    }
  }
}
)");
    // Without this the next look-ups would be answered from memory and prove nothing about the
    // file.
    CarTuning::file.reset();
    EXPECT_EQ(CarTuning::tune("Zeta"), (CarTune{"P1", no, "", no, 2}));
    EXPECT_EQ(CarTuning::tune("Alfa"), (CarTune{no, "V2", no, "SPOILDONOR", no}));
}

// A later version's store: its other keys and each car's other members are told once and left
// out of the next save, which writes the tunes alone.
TEST_F(CarTuningTest, WhatTheStoreDoesNotReadIsToldAtLoadAndNotWrittenBack) {
    CarTuning::persist = true;
    const std::string file = CarTuning::url().string();
    home.write("data/Sorvanne/garage.json",
               R"({"version": 2, "cars": {"CARX": {"kit": 1, "neon": "azul"}, "OTRO": {"paint": "P", "luz": [1]}}})");
    testing::internal::CaptureStderr();
    EXPECT_EQ(CarTuning::tune("CARX"), (CarTune{no, no, no, no, 1}));
    // The keys are named by their full path and in the order of the file.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              file + " tiene claves que este programa no conoce («version», «cars.CARX.neon», «cars.OTRO.luz»); se "
                     "ignoran y no se escriben al guardar\n");
    // The store is in memory by now, so neither of the two saves may repeat the message.
    testing::internal::CaptureStderr();
    // set() replaces the whole tune and does not merge, so the kit 1 read from the file is gone
    // from the saved CARX.
    CarTuning::set("CARX", CarTune{"P1", no, no, no, no});
    CarTuning::set("NUEVO", CarTune{no, no, no, no, 3});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "told once";
    // OTRO was never set, yet its paint is written back, since each save writes the whole store.
    // Its unknown member is lost.
    EXPECT_EQ(nlohmann::json::parse(storeText()), nlohmann::json::parse(R"({"cars": {
        "CARX": {"paint": "P1"}, "OTRO": {"paint": "P"}, "NUEVO": {"kit": 3}}})"));
    EXPECT_FALSE(std::filesystem::exists(file + ".bad")) << "nothing of it is kept aside";
}

TEST_F(CarTuningTest, AStoreThatDoesNotReadIsToldAtLoadAndKeptAsideWholeBeforeASave) {
    CarTuning::persist = true;
    const std::string file = CarTuning::url().string();
    // Three ways to fail as a whole: text that is not JSON, a "cars" of the wrong type and no
    // "cars" at all. Each has its own reason at the start of the message.
    const struct {
        const char* text;
        std::string why;
    } cases[] = {
        {R"({"cars": {"CARX": {"kit": 1}},})", "garage.json no es JSON válido"},
        {R"({"cars": ["CARX"]})", "garage.json: cars debe ser un objeto"},
        {R"({"coches": {}})", "falta «cars» en garage.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CarTuning::file.reset();
        // The copy made by the row before is removed, so the check at the end of the loop reads
        // this row's.
        std::filesystem::remove(file + ".bad");
        home.write("data/Sorvanne/garage.json", c.text);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(CarTuning::tune("CARX"));
        const std::string told = testing::internal::GetCapturedStderr();
        // rfind with position 0 finds the text only at the very start, so the message has to begin
        // with the reason.
        EXPECT_EQ(told.rfind(c.why, 0), 0u) << told;
        EXPECT_NE(told.find("; los coches quedan sin ajustes y el archivo se guardará aparte como " + file + ".bad\n"),
                  std::string::npos)
            << told;
        EXPECT_EQ(storeText(), c.text) << "nothing moved before a save";
        testing::internal::CaptureStderr();
        // The first save after a failed load is the moment the old file is copied aside, before
        // its name is taken by the new store.
        CarTuning::set("CARY", CarTune{no, no, no, no, 2});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        std::ifstream aside(file + ".bad");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), c.text) << "kept whole";
        // Nothing of the unreadable file is carried over: the new store holds CARY alone.
        EXPECT_EQ(CarTuning::decodeStore(storeText()), (std::map<std::string, CarTune>{{"CARY", CarTune{no, no, no, no, 2}}}));
    }
}

// Values no build writes are left out for the run, told in one line, and the file kept whole
// beside the first save.
TEST_F(CarTuningTest, ValuesThatCannotBeTrueAreLeftOutToldAndTheFileKeptAsideBeforeASave) {
    CarTuning::persist = true;
    const std::string file = CarTuning::url().string();
    // Used inside a member of the wrong type. The message is compared whole, so it shows that the
    // key is named and the 100000 characters are not printed.
    const std::string longName(100000, 'x');
    // `carx` is what is left of the car. An empty CarTune means the car stays with nothing set;
    // nullopt means its entry was no object and the car is dropped. 9223372036854775808 is one
    // more than a 64-bit integer can hold, so it is refused like a text. A repeated key counts as
    // damage as well, though its last value, kit 3, is used. The paint "NaN" is an ordinary text
    // and stays.
    const struct {
        std::string text;
        std::string told;
        std::optional<CarTune> carx;
    } cases[] = {
        {R"({"cars": {"CARX": {"kit": "uno", "paint": "P"}}})", "cars.CARX.kit debe ser un número entero",
         CarTune{"P", no, no, no, no}},
        {R"({"cars": {"CARX": {"kit": 9223372036854775808}}})", "cars.CARX.kit debe ser un número entero", CarTune{}},
        {R"({"cars": {"CARX": {"kit": 1e39}}})", "cars.CARX.kit debe ser un número entero", CarTune{}},
        {R"({"cars": {"CARX": {"paint": "NaN", "rims": 5}}})", "cars.CARX.rims debe ser un texto",
         CarTune{"NaN", no, no, no, no}},
        {R"({"cars": {"CARX": {"vinyl": [")" + longName + R"("]}}})", "cars.CARX.vinyl debe ser un texto", CarTune{}},
        {R"({"cars": {"CARX": [], "B": {"kit": 1}}})", "cars.CARX debe ser un objeto", std::nullopt},
        {R"({"cars": {"CARX": {"kit": 1, "kit": 3}}})", "la clave «cars.CARX.kit» está repetida",
         CarTune{no, no, no, no, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        CarTuning::file.reset();
        std::filesystem::remove(file + ".bad");
        home.write("data/Sorvanne/garage.json", c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(CarTuning::tune("CARX"), c.carx);
        const std::string told = testing::internal::GetCapturedStderr();
        // Only the member that was refused is named, and a single line tells both the loss and
        // where the copy will go.
        EXPECT_EQ(told, file + " tiene valores que no pueden ser (" + c.told +
                            "); se descartan y el archivo se guardará aparte como " + file + ".bad\n");
        EXPECT_EQ(storeText(), c.text) << "nothing moved before a save";
        testing::internal::CaptureStderr();
        CarTuning::set("CARY", CarTune{no, no, no, no, 2});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        std::ifstream aside(file + ".bad");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), c.text) << "kept whole";
        std::vector<std::string> repairs;
        // The saved file must need no repairs of its own, or the player would be told again at
        // each start.
        EXPECT_EQ(CarTuning::decodeStore(storeText(), &repairs).at("CARY"), (CarTune{no, no, no, no, 2}));
        EXPECT_TRUE(repairs.empty());
    }
}

// A kit is any number a build can hold and a name any text: each is read and written back as it was.
TEST(AllowanceCarTuning, AnyKitAndAnyNameAreReadUnchanged) {
    const std::string longName(100000, 'x');
    // 3000000000 and the 64-bit limits do not fit in 32 bits, so a kit that passed through an int
    // on the way would come back changed.
    const CarTune cases[] = {
        CarTune{no, no, no, no, -1},
        CarTune{no, no, no, no, 100},
        CarTune{no, no, no, no, INT32_MAX},
        CarTune{no, no, no, no, INT32_MIN},
        CarTune{no, no, no, no, 3000000000},
        CarTune{no, no, no, no, INT64_MAX},
        CarTune{no, no, no, no, INT64_MIN},
        CarTune{std::string(65, 'p'), no, no, no, no},
        CarTune{no, longName, "", "ALERON/../OTRO", 0},
    };
    std::map<std::string, CarTune> store;
    // Keys run from CAR0 to CAR8, so the cases cannot overwrite each other and one comparison
    // covers them all.
    for (size_t i = 0; i < std::size(cases); ++i) store["CAR" + std::to_string(i)] = cases[i];
    std::vector<std::string> repairs;
    // The list receives a line for each value that was dropped; after a true round trip it stays
    // empty.
    EXPECT_EQ(CarTuning::decodeStore(CarTuning::encodeStore(store), &repairs), store);
    EXPECT_TRUE(repairs.empty());

    // A damaged member costs only itself: the car's other members and the other cars stay.
    const std::map<std::string, CarTune> read = CarTuning::decodeStore(
        R"({"cars": {"A": {"kit": 1.5, "paint": "P"}, "B": {"kit": -7, "rims": [1]}, "C": {"kit": 3000000000}}})",
        &repairs);
    // Kit 1.5 is dropped because it is not a whole number, while -7 stays: whether the model has
    // such a kit is not the store's concern.
    EXPECT_EQ(read, (std::map<std::string, CarTune>{{"A", CarTune{"P", no, no, no, no}},
                                                    {"B", CarTune{no, no, no, no, -7}},
                                                    {"C", CarTune{no, no, no, no, 3000000000}}}));
    EXPECT_EQ(repairs, (std::vector<std::string>{"cars.A.kit debe ser un número entero",
                                                 "cars.B.rims debe ser un texto"}));
}

TEST_F(CarTuningTest, AStoreIsReadWhateverItsSize) {
    CarTuning::persist = true;
    const std::string store = R"({"cars": {"CARX": {"kit": 2}}})";
    // The spaces bring the file to exactly 4 MiB and one byte, 4194305 in all, and JSON ignores
    // spaces after its value.
    home.write("data/Sorvanne/garage.json", store + std::string((4 << 20) + 1 - store.size(), ' '));
    EXPECT_EQ(CarTuning::tune("CARX"), (CarTune{no, no, no, no, 2}));
}

TEST_F(CarTuningTest, AFailedSaveIsToldAndKeepsTheTuneInMemory) {
    CarTuning::persist = true;
    // A plain file stands where the folder should be, so creating the folder has to fail.
    home.write("data/Sorvanne", "un archivo donde iría la carpeta");
    testing::internal::CaptureStderr();
    CarTuning::set("CARX", CarTune{no, no, no, no, 1});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "No se pudo guardar " + CarTuning::url().string() + ": no se pudo crear la carpeta " +
                  CarTuning::url().parent_path().string() + ": parte de la ruta no es una carpeta\n");
    // The player keeps the tune for this run even though it could not be saved.
    EXPECT_EQ(CarTuning::tune("CARX"), (CarTune{no, no, no, no, 1}));
}

// A store kept aside before a save that then fails stays the player's under its name: told each
// time, copied once, and read again as it was at the next start.
TEST_F(CarTuningTest, ASaveThatFailsLeavesTheStoreUnderItsNameAndKeptOnce) {
    CarTuning::persist = true;
    const std::string file = CarTuning::url().string();
    const std::string text = R"({"cars": {"CARX": {"kit": "uno", "paint": "P"}}})";
    home.write("data/Sorvanne/garage.json", text);
    const std::string keptAs = "se guardará aparte como " + file + ".bad\n";
    const std::string failed =
        "No se pudo guardar " + file + ": no se pudo escribir el archivo temporal: supera el tamaño de archivo permitido\n";
    // 4096 characters cannot fit under the limit of 1024 bytes set below, so the store fails to
    // save, while the short old text can still be copied aside.
    const CarTune longName{std::string(4096, 'p'), no, no, no, no};
    testing::internal::CaptureStderr();
    EXPECT_EQ(CarTuning::tune("CARX"), (CarTune{"P", no, no, no, no}));
    {
        // The limit ends with this block, so the later save of the same name can succeed.
        const test::FileSizeLimit fullDisk(1024);
        CarTuning::set("CARY", longName);
        CarTuning::set("CARZ", longName);
    }
    std::string told = testing::internal::GetCapturedStderr();
    // The load's message is followed directly by two failures: the second save reports its own
    // failure but says nothing more about the copy.
    EXPECT_NE(told.find(keptAs + failed + failed), std::string::npos) << told;
    // The new text goes to a temporary file first, which is why a failed write leaves the old
    // store whole.
    EXPECT_EQ(storeText(), text);
    std::ifstream aside(file + ".bad");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), text);

    // As at a new start: the damaged file still has its name and is read and told again.
    CarTuning::file.reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(CarTuning::tune("CARX"), (CarTune{"P", no, no, no, no}));
    CarTuning::set("CARY", longName);
    told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(keptAs), std::string::npos) << "the copy kept before is where it is kept\n" << told;
    EXPECT_EQ(told.find("No se pudo guardar"), std::string::npos) << told;
    // This time the save goes through and the store takes the name, with the old text already in
    // the copy.
    EXPECT_EQ(CarTuning::decodeStore(storeText()).at("CARY"), longName);
    // A copy with the same text is already there, so the second run must not make another under a
    // new number.
    EXPECT_FALSE(std::filesystem::exists(file + ".bad.2")) << "kept once";
}

TEST(CarTuningStore, DecodesOnlyItsOwnShape) {
    const std::map<std::string, CarTune> read =
        CarTuning::decodeStore(R"({"cars": {"A": {"paint": "P", "kit": 2, "otro": 1}, "B": {}}, "version": 3})");
    EXPECT_EQ(read.size(), 2u);
    EXPECT_EQ(read.at("A"), (CarTune{"P", no, no, no, 2}));
    EXPECT_EQ(read.at("B"), CarTune{});
    EXPECT_EQ(CarTuning::decodeStore(CarTuning::encodeStore(read)), read);
    // Called without a list for repairs, a damaged member is an error for the whole text. With the
    // list, as in the test of any kit and name, only that member is dropped.
    for (const char* bad : {"{}", R"({"cars": []})", R"({"cars": {"A": 1}})", R"({"cars": {"A": {"kit": 2.5}}})",
                            R"({"cars": {"A": {"paint": 5}}})", "[", ""})
        EXPECT_THROW(CarTuning::decodeStore(bad), Error) << bad;
    // The byte ff does not occur in valid UTF-8, so a key with it cannot be written as JSON, and
    // this must surface as the program's own Error.
    EXPECT_THROW(CarTuning::encodeStore({{"\xff", CarTune{}}}), Error);
}

TEST_F(CarTuningTest, BuildsFromTheTunedPresetOrTheModelWithTheTunesPaintAndKit) {
    // What makeCar was asked for in each call. The car it returns is empty, so the test needs no
    // GPU and no model files.
    struct Made {
        std::string model;
        glm::vec3 paint;
        int kit;
        std::optional<std::string> preset;
    };
    std::vector<Made> made;
    const GameData data = folder.data();
    CarTuning::Host host;
    host.data = &data;
    host.makeCar = [&](const std::string& model, glm::vec3 paint, const CarConfig& config,
                       const std::optional<CarPreset>& preset) {
        made.push_back({model, paint, config.kit, preset ? std::optional(preset->name) : std::nullopt});
        return std::make_shared<Car>();
    };
    // Stored under the preset's name. The first build passes nullopt and must find it; the other
    // two bring their own tune.
    CarTuning::set("BASE", CarTune{no, no, no, no, 7});
    EXPECT_TRUE(CarTuning::build("BASE", host, std::nullopt));                   // the stored tune
    EXPECT_TRUE(CarTuning::build("CARZ", host, CarTune{"P2", no, no, no, 3}));  // a model, no preset
    EXPECT_TRUE(CarTuning::build("CARZ", host, CarTune{"nadie", no, no, no, no}));
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].model, "CARX");
    EXPECT_EQ(made[0].preset, "BASE~P1~-~R1~-");
    // Through a preset the kit 7 belongs to the tuned preset, so the config keeps 0 and the
    // player's paint is passed as it is.
    EXPECT_EQ(made[0].kit, 0);
    EXPECT_EQ(made[0].paint, Config::playerPaint);
    EXPECT_EQ(made[1].model, "CARZ");
    // CARZ is no preset, so the key itself is taken as the model, and the tune can act only
    // through the paint and the config.
    EXPECT_EQ(made[1].preset, std::nullopt);
    EXPECT_EQ(made[1].kit, 3);
    // P2 has the colour 102030 in the presets: the hex pairs 10, 20 and 30, each divided by 255.
    EXPECT_EQ(made[1].paint, glm::vec3(0x10, 0x20, 0x30) / 255.0f);
    // A paint that is not in the presets falls back to the player's colour, and a tune without a
    // kit gives 0.
    EXPECT_EQ(made[2].paint, Config::playerPaint);
    EXPECT_EQ(made[2].kit, 0);
}

// A stored kit beyond the car's int is no kit of the model: the car shows what a kit the model
// does not offer shows, its stock body.
TEST_F(CarTuningTest, AKitBeyondAnyModelsKitsBuildsTheStockBody) {
    folder.write("cars/KITTED.glb", kittedModel());
    const GameData data = folder.data();
    const std::shared_ptr<const GLBFile> model = Car::pack(data, "KITTED");
    ASSERT_TRUE(model);
    std::vector<CarConfig> made;
    CarTuning::Host host;
    host.data = &data;
    host.makeCar = [&](const std::string&, glm::vec3, const CarConfig& config, const std::optional<CarPreset>&) {
        made.push_back(config);
        return std::make_shared<Car>();
    };
    // Builds the car with one kit and returns which of the model's parts it would show. Anything
    // but exactly one built car gives an empty list.
    const auto shown = [&](int64_t kit) {
        made.clear();
        EXPECT_TRUE(CarTuning::build("KITTED", host, CarTune{no, no, no, no, kit}));
        return made.size() == 1 ? Car::visibleParts(model->primitives, made[0]) : std::vector<bool>{};
    };
    const std::vector<bool> stock = shown(0);
    // Two failed builds would both give an empty list and compare as equal, so the stock list has
    // to hold something first.
    ASSERT_FALSE(stock.empty());
    EXPECT_NE(shown(3), stock) << "a kit the model has";
    // 1 << 32 | 3 is 4294967299, whose low 32 bits are 3. Cut down to an int it would turn into
    // kit 3, which this model has, and show the wrong body.
    for (const int64_t kit : {int64_t(3000000000), int64_t(1) << 32 | 3, INT64_MAX, -int64_t(3000000000), INT64_MIN})
        EXPECT_EQ(shown(kit), stock) << kit;
    // Through a preset the kit is the tuned preset's.
    const std::optional<CarPreset> tuned = CarTuning::preset("BASE", data, CarTune{no, no, no, no, int64_t(1) << 32 | 1});
    ASSERT_TRUE(tuned);
    // The same trap through a preset: 4294967297 cut to 32 bits would be kit 1.
    EXPECT_NE(tuned->kit, 1) << "not the kit its low bits name";
}

TEST_F(CarTuningTest, ReplacingThePlayersCarKeepsItWhenTheNewOneCannotBeBuilt) {
    const GameData data = folder.data();
    LightBar bar;
    bar.select(std::string("ANTES"));
    FlatGround ground(1.5f);
    auto old = std::make_shared<Car>();
    old->position = {10, 20, 5};
    old->yaw = 1.25f;
    std::shared_ptr<Car> player = old;

    CarTuning::Host host;
    host.data = &data;
    host.playerCar = &player;
    host.ground = &ground;
    host.lightBar = &bar;
    std::optional<std::string> physicsModel;
    host.makeCar = [&](const std::string& model, glm::vec3, const CarConfig&, const std::optional<CarPreset>&) {
        // The empty pointer is written with its type because all returns of the lambda must have
        // the same one; a bare nullptr would not compile.
        if (model == "ROTO") return std::shared_ptr<Car>();
        auto car = std::make_shared<Car>();
        if (physicsModel) {
            car->specs.emplace();
            car->specs->model = *physicsModel;
        }
        return car;
    };

    // The new car is built before anything is touched, so a failure leaves both the player's car
    // and the light bar as they were.
    CarTuning::replacePlayerCar(host, "ROTO", std::nullopt);
    EXPECT_EQ(player, old);
    EXPECT_EQ(bar.car, "ANTES");

    CarTuning::replacePlayerCar(host, "CARZ", std::nullopt);
    ASSERT_NE(player, old);
    // The old car stood at z = 5, so the new one starts at 5.6 and ends on the flat ground at 1.5,
    // with the old x, y and yaw.
    EXPECT_EQ(player->position, glm::vec3(10, 20, 1.5f));  // 0.6 m up, then down onto the ground
    EXPECT_EQ(player->yaw, 1.25f);
    // This car has no physics specs, so the light bar is given the name of the model.
    EXPECT_EQ(bar.car, "CARZ");

    player.reset();  // no car to stand in for: the new one keeps its own place
    // From here the cars made carry specs, and the model named in them goes to the light bar, not
    // CARX from the preset.
    physicsModel = "M3E46";
    CarTuning::replacePlayerCar(host, "base", std::nullopt);
    ASSERT_TRUE(player);
    EXPECT_EQ(bar.car, "M3E46");
}

TEST(CarTuningSample, OffersDonorsOfEachKindOnce) {
    const GameData data(sampleData());
    EXPECT_EQ(tuneNamesOf(CarTuning::rimDonors(data)), (std::vector<std::string>{"LLANTAS_RADIAL05", "LLANTAS_MALLA03"}));
    EXPECT_EQ(tuneNamesOf(CarTuning::spoilerDonors(data)), (std::vector<std::string>{"ALERON_GT", "ALERON_COLA"}));
    EXPECT_EQ(tuneNamesOf(CarTuning::vinylDonors(data, "BMWM3GTRE46")),
              (std::vector<std::string>{"M3GTRCAREERSTART", "VINILO_LLAMAS"}));
    const std::vector<std::string> paints = tuneNamesOf(CarTuning::paints(data));
    // Only these two are counted, so the sample may gain paints without breaking the test, but a
    // repeated one would.
    EXPECT_EQ(std::count(paints.begin(), paints.end(), "PLATA"), 1);
    EXPECT_EQ(std::count(paints.begin(), paints.end(), "NEGRO_MATE"), 1);
}

class TunedSampleCar : public GPUTest {};

TEST_F(TunedSampleCar, BuildsWithTheBorrowedRimsWingAndVinyl) {
    const GameData data(sampleData());
    TextureCache textures(device);
    const std::optional<CarPreset> tuned = CarTuning::preset(
        "M3GTRCAREERSTART", data, CarTune{"NARANJA", "VINILO_LLAMAS", "LLANTAS_RADIAL05", "ALERON_GT", no});
    ASSERT_TRUE(tuned);
    // The tune names presets, but the joined name shows what they brought: the vinyl LLAMAS, the
    // rim RADIAL05 and the rim paint CROMO. The paint NARANJA is named directly.
    EXPECT_EQ(tuned->name, "M3GTRCAREERSTART~NARANJA~LLAMAS~RADIAL05~CROMO");
    // Loaded before stderr is captured, so its messages do not count against the car built below.
    PhysicsFile::load(data.root);  // what physics.json says of other cars is not this car's
    ::testing::internal::CaptureStderr();
    const auto car = Car::create(*device, data, textures, tuned->car, Config::playerPaint, CarConfig{}, tuned);
    // The stock sample and the borrowed parts have to load without a single warning.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(car);
    std::set<std::string> materials;
    // The names come from the finished mesh, so a rim and a wing found here were really loaded and
    // not only listed in the preset.
    for (const DrawRange& range : car->mesh->draws) materials.insert(range.name);
    EXPECT_TRUE(materials.count("RIM_RADIAL05"));
    EXPECT_TRUE(materials.count("SPOILERSKIN"));
}

}  // namespace
}  // namespace sorvanne::test
