/*
 * Checks how garage data comes in: the reader of garages.json, and the reader of mods that lays
 * changes over its garages. JSON built in a test goes in either as text, with a vector that takes
 * the lines about what was left out, or through a temporary folder that load() searches. Missing
 * keys, wrong types and numbers past a float throw Error for the whole text; short coordinate
 * lists, repeated keys and unusable names cost one garage or one value and leave a line. The load
 * tests for mods set XDG_DATA_HOME and SORVANNE_MODS first, because these decide which folders are
 * searched.
 */
#include "garage/GarageInfo.h"
#include "garage/GarageMods.h"

#include "core/Error.h"
#include "support/TempFolder.h"
#include "support/VecExpect.h"

#include <fstream>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace {

using Json = nlohmann::json;

// A garage that every check lets through; tests spoil one member at a time.
Json gdGarage(const std::string& collection) {
    // nlohmann reads a braced list as an object when each element is a pair that starts with a
    // string, and as an array otherwise, so {"name", "B"} becomes a member and {10, 20, 0} stays a
    // list. Zone and door both carry a third number, so either can lose it and the garage still
    // has a height.
    return {{"collection", collection},
            {"zoneType", "safehouse"},
            {"zone", {10, 20, 0}},
            {"radius", 12},
            {"building", {{"name", "B"}, {"center", {5, 20}}, {"along", 10}, {"across", 8}, {"height", 6}, {"floor", 0}}},
            {"out", {1, 0}},
            {"door", {10, 20, 0}},
            {"doorSize", {6, 4}},
            {"source", "prueba"}};
}

std::vector<GarageInfo> gdDecode(const Json& file, std::vector<std::string>& lines) {
    return GarageInfo::decode(file.dump(), lines);
}

std::vector<std::string> gdKeys(const std::vector<GarageInfo>& garages) {
    std::vector<std::string> keys;
    for (const GarageInfo& g : garages) keys.push_back(g.key());
    return keys;
}

// The id is the folder's own name. The temporary stream closes at the end of the statement, so the
// file is complete before a test calls load(), and opening it again truncates it: that is how a
// test replaces a mod it wrote earlier.
void gdWriteMod(const std::filesystem::path& folder, const Json& garages) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "mod.json") << Json{{"id", folder.filename().string()}, {"garages", garages}}.dump();
}

// Empty components are passed over, so "/x//y//" gives "y" and "a/b/" gives "b". When no component
// has text the collection comes back unchanged: "//" stays "//".
TEST(GarageInfo, KeyIsTheLastNonEmptyComponentOfTheCollection) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b/garage_x", "garage_x"}, {"garage_y", "garage_y"}, {"a/b/", "b"},
        {"/x//y//", "y"},             {"", ""},                 {"//", "//"},
    };
    for (const auto& [collection, key] : cases) {
        GarageInfo g;
        g.collection = collection;
        EXPECT_EQ(g.key(), key) << collection;
    }
}

TEST(GarageInfo, ReadsEveryFieldInFileOrderWhateverElseTheFileHolds) {
    // The second garage drops the two optional members and gives its door two numbers, which is
    // enough because its zone still has three.
    Json plain = gdGarage("world/SHOP");
    plain.erase("building");
    plain.erase("doorSize");
    plain["zoneType"] = "customshop";
    plain["door"] = {1, 2};
    plain["doorTexture"] = "PUERTA";
    plain["extra"] = {{"a", 1}};
    // Top-level keys of any type besides "garages" never disturb the reader.
    const Json file = {{"version", 3}, {"garages", {gdGarage("a/b/LOT"), plain}}, {"zz", {nullptr, "x"}}};
    std::vector<std::string> lines;
    const std::vector<GarageInfo> garages = gdDecode(file, lines);
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(gdKeys(garages), (std::vector<std::string>{"LOT", "SHOP"}));

    const GarageInfo& lot = garages[0];
    EXPECT_EQ(lot.zoneType, "safehouse");
    EXPECT_EQ(lot.zone, (std::vector<float>{10, 20, 0}));
    EXPECT_EQ(lot.radius, 12);
    ASSERT_TRUE(lot.building);
    EXPECT_EQ(lot.building->name, "B");
    EXPECT_EQ(lot.building->center, (std::vector<float>{5, 20}));
    EXPECT_EQ(lot.building->along, 10);
    EXPECT_EQ(lot.building->across, 8);
    EXPECT_EQ(lot.building->height, 6);
    EXPECT_EQ(lot.doorSize, (std::vector<float>{6, 4}));
    EXPECT_EQ(lot.source, "prueba");

    const GarageInfo& shop = garages[1];
    EXPECT_FALSE(shop.building);
    EXPECT_FALSE(shop.doorSize);
    EXPECT_EQ(shop.doorTexture, "PUERTA");
    EXPECT_EQ(shop.door, (std::vector<float>{1, 2}));
}

TEST(GarageInfo, FilteringKeepsOnlyTheGaragesMemberAndLeavesOtherTextAlone) {
    // Compared as parsed JSON, so the spacing of the filtered text is free, while the texts below,
    // which have no garages member, must come back unchanged to the letter.
    EXPECT_EQ(Json::parse(filteredGarages(R"({"n": 1, "garages": [], "s": "x"})")), Json({{"garages", Json::array()}}));
    for (const char* text : {"[1, 2]", "{\"other\": 1}", "no es json", ""}) EXPECT_EQ(filteredGarages(text), text);
}

TEST(GarageInfo, RefusesTheWholeFileForAMissingOrMistypedKeyAnywhere) {
    const struct {
        const char* key;
        Json value;  // null: the key removed
        const char* says;
    } cases[] = {
        {"collection", nullptr, "falta «collection» en garages[1]"},
        {"radius", "12", "garages[1].radius debe ser un número"},
        {"zone", 5, "garages[1].zone debe ser una lista"},
        {"doorTexture", 7, "garages[1].doorTexture debe ser un texto"},
        {"building", {{"name", "B"}, {"center", {1, 2}}}, "falta «along» en garages[1].building"},
        {"radius", 1e300, "garages[1].radius debe ser un número finito"},
    };
    // The spoilt garage is the second, hence garages[1] in the messages, and the sound k1 before
    // it is lost with it. 1e300 is a valid JSON number and fits a double, but it is past the
    // largest float, about 3.4e38.
    for (const auto& c : cases) {
        Json bad = gdGarage("k2");
        if (c.value.is_null()) bad.erase(c.key);
        else bad[c.key] = c.value;
        std::vector<std::string> lines;
        try {
            gdDecode({{"garages", {gdGarage("k1"), bad}}}, lines);
            // Reached only when decode() returned. Without it a garage that was wrongly accepted
            // would leave the test passing, as the comparison sits in the handler.
            ADD_FAILURE() << c.key << ": decoded";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("garages.json: ") + c.says);
        }
    }
    std::vector<std::string> lines;
    for (const char* text : {"{}", "{\"garages\": null}", "[]", "{\"garages\": {}}", "{\"garages\": [1]}"})
        EXPECT_THROW(GarageInfo::decode(text, lines), Error) << text;
    // Text cut off in the middle: the parser's failure must arrive as Error too, not as an
    // exception of the JSON library.
    EXPECT_THROW(GarageInfo::decode("{\"garages\": [", lines), Error);
}

TEST(GarageInfo, LeavesOutAGarageWithTooFewCoordinatesAndKeepsTheRest) {
    // Two numbers are the least a position or a size needs. Fewer is a fault of that garage alone,
    // unlike a value that is no list at all, which refuses the file.
    const struct {
        const char* key;
        Json value;
        const char* why;
    } cases[] = {
        {"zone", {7}, "«zone» tiene menos de 2 números"},
        {"zone", Json::array(), "«zone» tiene menos de 2 números"},
        {"door", {7}, "«door» tiene menos de 2 números"},
        {"building", {{"name", "B"}, {"center", {5}}, {"along", 1}, {"across", 1}, {"height", 1}, {"floor", 0}},
         "«building.center» tiene menos de 2 números"},
        {"doorSize", {6}, "«doorSize» tiene menos de 2 números"},
    };
    // The bad garage stands between two sound ones, so K3 proves that reading goes on after it.
    // The line names it by its index in the file and by its key: "a/BAD" is garages[1] (BAD).
    for (const auto& c : cases) {
        Json bad = gdGarage("a/BAD");
        bad[c.key] = c.value;
        std::vector<std::string> lines;
        const auto garages = gdDecode({{"garages", {gdGarage("K1"), bad, gdGarage("K3")}}}, lines);
        EXPECT_EQ(gdKeys(garages), (std::vector<std::string>{"K1", "K3"})) << c.key;
        EXPECT_EQ(lines, std::vector<std::string>{std::string("garages.json: se omite garages[1] (BAD): ") + c.why});
    }

    // The door's height comes from the zone: one of the two must have it.
    Json flat = gdGarage("FLAT");
    // The zone from gdGarage still has its third number, so the garage is kept although its door
    // has two. Once the zone is cut to two as well, neither gives a height and the garage is left
    // out.
    flat["door"] = {1, 2};
    std::vector<std::string> lines;
    EXPECT_EQ(gdKeys(gdDecode({{"garages", {flat}}}, lines)), std::vector<std::string>{"FLAT"});
    flat["zone"] = {1, 2};
    EXPECT_TRUE(gdDecode({{"garages", {flat}}}, lines).empty());
    EXPECT_EQ(lines, std::vector<std::string>{"garages.json: se omite garages[0] (FLAT): ni «door» ni «zone» dan la altura"});
}

TEST(GarageInfo, ASecondGarageOfAKeyIsLeftOutAndAnUnknownKindIsToldAsASafehouse) {
    Json odd = gdGarage("world/ODD");
    odd["zoneType"] = "garaje";
    Json lot = gdGarage("LOT");
    lot["zoneType"] = "carlot";
    std::vector<std::string> lines;
    // Garages are matched by key, not by collection: a/K1, b/K1 and K1 are all K1, and the first
    // in the file wins. The indices in the lines are places in the file, so the repeats are 3 and
    // 4 and both point back to 0.
    const auto garages =
        gdDecode({{"garages", {gdGarage("a/K1"), odd, lot, gdGarage("b/K1"), gdGarage("K1")}}}, lines);
    ASSERT_EQ(gdKeys(garages), (std::vector<std::string>{"K1", "ODD", "LOT"}));
    EXPECT_EQ(garages[0].collection, "a/K1");
    // The text stays as the file wrote it, even though the line says that it is taken as a
    // safehouse.
    EXPECT_EQ(garages[1].zoneType, "garaje");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "garages.json: garages[1] (ODD): «zoneType» «garaje» no es carlot, customshop ni safehouse; se "
                         "toma como refugio",
                         "garages.json: garages[3] repite el id «K1» de garages[0]; se omite",
                         "garages.json: garages[4] repite el id «K1» de garages[0]; se omite"}));
}

TEST(GarageInfo, LoadsFromTheDataFolderOrGivesNone) {
    TempFolder folder;
    // A missing file and, below, one that does not decode give the same empty optional; neither
    // lets an Error out of load().
    EXPECT_FALSE(GarageInfo::load(folder.path()));
    folder.write("garages.json", "{\"garages\": 3}");
    EXPECT_FALSE(GarageInfo::load(folder.path()));
    folder.write("garages.json", Json{{"garages", {gdGarage("x/ONE")}}}.dump());
    const auto garages = GarageInfo::load(folder.path());
    ASSERT_TRUE(garages);
    EXPECT_EQ(gdKeys(*garages), std::vector<std::string>{"ONE"});
}

// Names from the data and the mods become file names: none may reach out of its folder.
TEST(GarageNames, AnyNameThatIsNotOnePlainFileNameIsIgnoredWithOneLine) {
    Json garage = gdGarage("w/DOOR");
    garage["doorTexture"] = "../../cars/X";
    std::vector<std::string> lines;
    const auto garages = gdDecode({{"garages", {garage}}}, lines);
    ASSERT_EQ(garages.size(), 1u);
    EXPECT_FALSE(garages[0].doorTexture);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "garages.json: garages[0] (DOOR): «doorTexture» «../../cars/X» no es un nombre de archivo; se ignora"});

    lines.clear();
    // One bad interior and two showroom cars, the first with an absolute path and the second
    // sound. "malo", given to decode() apart from the JSON, is the name the lines quote; the id
    // "m" does not show up in them.
    const Json mod = {{"id", "m"},
                      {"garages",
                       {{"K",
                         {{"interior", "../../../elsewhere/MODEL"},
                          {"display",
                           {{{"car", "/abs/CAR"}, {"offset", {0, 0}}}, {{"car", "GOOD"}, {"offset", {1, 2}}, {"yaw", 30}}}}}}}}};
    const auto garagesOfMod = GarageMods::decode(mod.dump(), "malo", lines);
    const GarageMod& k = garagesOfMod.at("K");
    EXPECT_FALSE(k.interior);
    ASSERT_TRUE(k.display);
    // GOOD moves up to the first place once /abs/CAR is gone, while the line's display[0] is the
    // place in the mod's own list. The empty optional compared below is a member the mod left out.
    ASSERT_EQ(k.display->size(), 1u);
    EXPECT_EQ((*k.display)[0], (GarageMod::Display{"GOOD", std::nullopt, {1, 2}, 30.0f}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "mods: «malo»: garages.K.interior «../../../elsewhere/MODEL» no es un nombre de archivo; se ignora",
                         "mods: «malo»: garages.K.display[0].car «/abs/CAR» no es un nombre de archivo; se ignora el coche"}));
}

TEST(GarageMods, DecodesAModAndKeepsAtMostEightShowroomCars) {
    Json cars = Json::array();
    // Ten cars, C0 to C9, against a limit of eight: C0 to C7 stay, so the last one is C7, and a
    // single line covers both that are left out. An empty offset list is accepted.
    for (int i = 0; i < 10; ++i) cars.push_back({{"car", "C" + std::to_string(i)}, {"offset", Json::array()}});
    std::vector<std::string> lines;
    const auto mods = GarageMods::decode(
        Json{{"id", "m"}, {"garages", {{"K", {{"name", "N"}, {"tint", "#102030"}, {"display", cars}}}, {"L", Json::object()}}}}
            .dump(),
        "lleno", lines);
    ASSERT_EQ(mods.size(), 2u);
    // An empty change still makes an entry, equal to a default GarageMod, so L counts towards the
    // two.
    EXPECT_EQ(mods.at("L"), GarageMod{});
    const GarageMod& k = mods.at("K");
    EXPECT_EQ(k.name, "N");
    EXPECT_EQ(k.tint, "#102030");
    ASSERT_EQ(k.display->size(), GarageMods::kMaxDisplayCars);
    EXPECT_EQ(k.display->back().car, "C7");
    EXPECT_EQ(lines, std::vector<std::string>{"mods: «lleno»: garages.K.display: más de 8 coches; se ignoran los demás"});

    // A mod that has an id but no garages changes nothing and is no error. The texts below do
    // throw: no id, garages that are a list, a garage or a tint that is a number, a showroom car
    // without offset, and text that is not JSON.
    EXPECT_TRUE(GarageMods::decode(R"({"id": "sin garajes"})", "m", lines).empty());
    for (const char* bad : {R"({"garages": {}})", R"({"id": "m", "garages": []})", R"({"id": "m", "garages": {"K": 1}})",
                            R"({"id": "m", "garages": {"K": {"tint": 255}}})",
                            R"({"id": "m", "garages": {"K": {"display": [{"car": "C"}]}}})", "no es json"})
        EXPECT_THROW(GarageMods::decode(bad, "m", lines), Error) << bad;
}

TEST(GarageMods, LaterFoldersOverrideEarlierOnesFieldByField) {
    TempFolder home;
    ScopedEnv env;
    // Points the user's data folder into the temporary home too, so mods installed on the machine
    // cannot take part.
    env.set("XDG_DATA_HOME", home.path().string()).set("SORVANNE_MODS", (home / "env").string());
    // Written out of order: the folders are taken by name.
    gdWriteMod(home / "env" / "b", {{"k", {{"interior", "FROM_B"}, {"name", "B"}}}, {"only_b", {{"tint", "00FF00"}}}});
    gdWriteMod(home / "env" / "a", {{"k", {{"interior", "FROM_A"}, {"tint", "#FF8000"}, {"display", {{{"car", "CAR"}, {"offset", {1}}}}}}}});
    // Not mods: a loose file, a folder without mod.json, a mod.json that is not JSON.
    home.write("env/loose.json", "{}");
    std::filesystem::create_directories(home / "env" / "c-empty");
    home.write("env/d-broken/mod.json", "{");

    const auto mods = GarageMods::load(home / "map-data" / "ID");
    ASSERT_EQ(mods.size(), 2u);
    const GarageMod& k = mods.at("k");
    EXPECT_EQ(k.interior, "FROM_B");
    EXPECT_EQ(k.tint, "#FF8000");
    EXPECT_EQ(k.name, "B");
    ASSERT_TRUE(k.display);
    EXPECT_EQ(k.display->at(0).car, "CAR");
    EXPECT_EQ(mods.at("only_b").tint, "00FF00");
}

// A later mod's tint that is no colour is still its tint: the garage turns white.
TEST(GarageMods, ALaterTintThatIsNoColourStillOverrides) {
    TempFolder home;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", home.path().string()).set("SORVANNE_MODS", (home / "env").string());
    gdWriteMod(home / "env" / "a", {{"k", {{"tint", "#FF8000"}}}});
    // What counts is that the member is present, not that it can be read: "zz" replaces the good
    // colour from a, and the garage does not fall back to #FF8000.
    gdWriteMod(home / "env" / "b", {{"k", {{"tint", "zz"}}}});
    testing::internal::CaptureStderr();
    const auto mods = GarageMods::load(home / "map-data" / "ID");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mods: «b»: garages.k.tint «zz» no es un color hexadecimal; queda blanco\n");
    EXPECT_EQ(mods.at("k").tint, "zz");
    EXPECT_EQ(GarageMods::color(mods.at("k").tint), glm::vec3(1));
}

TEST(GarageMods, TheFirstPlaceThatChangesAGarageShadowsTheOthers) {
    TempFolder home;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", (home / "xdg").string()).set("SORVANNE_MODS", std::nullopt);
    // The near place is the mods folder next to this path's parent: for game/map-data/ID that is
    // game/mods. With no such folder yet and no SORVANNE_MODS, the user's own place under
    // XDG_DATA_HOME is what answers.
    const std::filesystem::path data = home / "game" / "map-data" / "ID";
    gdWriteMod(home / "xdg" / "Sorvanne" / "mods" / "u", {{"k", {{"interior", "USER"}}}, {"other", {{"tint", "1"}}}});
    EXPECT_EQ(GarageMods::load(data).at("k").interior, "USER");

    // Beside the data folder's parent, however the root is written.
    gdWriteMod(home / "game" / "mods" / "n", {{"k", {{"interior", "NEAR"}}}});
    // A trailing slash or dots must not shift the parent by one level. "sub" is never created, so
    // the dots have to be resolved in the path's text and not by asking the disk.
    for (const std::filesystem::path& root : {data, data / "", data / "." / "sub" / ".."}) {
        const auto mods = GarageMods::load(root);
        // One garage, not two: "other" from the user's place is gone, as the places do not add up.
        EXPECT_EQ(mods.size(), 1u) << root;
        EXPECT_EQ(mods.at("k").interior, "NEAR") << root;
    }

    // The environment's folder, once it changes a garage, hides both others entirely.
    env.set("SORVANNE_MODS", (home / "env").string());
    gdWriteMod(home / "env" / "e", {{"k", {{"tint", "#000001"}}}});
    const auto mods = GarageMods::load(data);
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_FALSE(mods.at("k").interior);

    // Even when the garage it changes is none of the city's: told, and the others stay hidden.
    std::vector<GarageInfo> garages(1);
    // The key of this city's one garage is k2, which the environment's mod does not touch but the
    // near one now does. The place is chosen before its mods are held against the city's list, so
    // the result is empty.
    garages[0].collection = "w/k2";
    gdWriteMod(home / "game" / "mods" / "n", {{"k", {{"interior", "NEAR"}}}, {"k2", {{"interior", "NEAR"}}}});
    testing::internal::CaptureStderr();
    EXPECT_TRUE(GarageMods::load(data, &garages).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mods: «e»: garages.k no es ningún garaje de garages.json; se ignora\n");

    // A place whose mods change nothing yields nothing: the search goes on.
    gdWriteMod(home / "env" / "e", Json::object());
    // An emptied mod and, below, a folder that does not exist both hand the search on to the near
    // place.
    EXPECT_EQ(GarageMods::load(data).at("k").interior, "NEAR");
    env.set("SORVANNE_MODS", (home / "missing").string());
    EXPECT_EQ(GarageMods::load(data).at("k").interior, "NEAR");
}

TEST(GarageMods, WhatAModCannotUseIsToldInOneLineEach) {
    std::vector<std::string> lines;
    const auto decoded = GarageMods::decode(
        Json{{"id", "m"},
             {"garages", {{"K", {{"tint", "zzz"}, {"display", {{{"car", "C"}, {"paint", "#12G"}, {"offset", {0}}}}}}}}}}.dump(),
        "malo", lines);
    EXPECT_EQ(decoded.at("K").tint, "zzz") << "kept: it still overrides";
    EXPECT_EQ(decoded.at("K").display->at(0).paint, "#12G");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "mods: «malo»: garages.K.tint «zzz» no es un color hexadecimal; queda blanco",
                         "mods: «malo»: garages.K.display[0].paint «#12G» no es un color hexadecimal; queda blanco"}));

    TempFolder home;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", home.path().string()).set("SORVANNE_MODS", (home / "env").string());
    gdWriteMod(home / "env" / "a", {{"door", {{"name", "A"}}}, {"nowhere", {{"name", "N"}}}});
    // A pipe and a link to an endless device where mod.json should be: told, never waited on or read.
    std::filesystem::create_directories(home / "env" / "b-pipe");
    // Opening a pipe for reading waits until someone writes, and /dev/zero has no end. The kind of
    // file has to be settled before reading, and for the link by what it points to.
    ASSERT_EQ(mkfifo((home / "env" / "b-pipe" / "mod.json").c_str(), 0600), 0);
    std::filesystem::create_directories(home / "env" / "c-zero");
    std::filesystem::create_symlink("/dev/zero", home / "env" / "c-zero" / "mod.json");
    std::vector<GarageInfo> garages(1);
    garages[0].collection = "w/door";
    testing::internal::CaptureStderr();
    const auto mods = GarageMods::load(home / "map-data" / "ID", &garages);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mods: «a»: garages.nowhere no es ningún garaje de garages.json; se ignora\n"
              "mods: se omite " + (home / "env" / "b-pipe" / "mod.json").string() + ": no es un archivo normal\n"
              "mods: se omite " + (home / "env" / "c-zero" / "mod.json").string() + ": no es un archivo normal\n");
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods.at("door").name, "A");
}

// A mod.json is read whatever its size: one of 2 MiB, most of it blanks, changes its garage.
TEST(GarageMods, AModOfAnySizeIsRead) {
    TempFolder home;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", home.path().string()).set("SORVANNE_MODS", (home / "env").string());
    // The blanks, 2 << 20 or 2097152 of them, stand before the last brace, so a reader that stops
    // short gets unclosed JSON and k is lost.
    home.write("env/grande/mod.json", R"({"id": "g", "garages": {"k": {"name": "G"}})" + std::string(2 << 20, ' ') + "}");
    testing::internal::CaptureStderr();
    const auto mods = GarageMods::load(home / "map-data" / "ID");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods.at("k").name, "G");
}

TEST(GarageMods, TintsAreHexadecimalRGBAndAnythingElseIsWhite) {
    // The text is read as one hexadecimal number whose low three bytes are red, green and blue: 80
    // is 128, and 128 / 255 is about 0.502. Each # is dropped and a leading + is allowed, so
    // "##00#ff#00" is green; "1" is the number 1, the faintest blue. 100000000 is 2 to the 32nd
    // and no longer fits, whereas FFFFFFFF does and loses its top byte.
    const struct {
        std::optional<std::string> tint;
        glm::vec3 colour;
    } cases[] = {
        {"#FF8000", {1, 0.502f, 0}},
        {"FF8000", {1, 0.502f, 0}},
        {"##00#ff#00", {0, 1, 0}},
        {"+0000ff", {0, 0, 1}},
        {"1", {0, 0, 1 / 255.0f}},
        {"FFFFFFFF", {1, 1, 1}},  // the top byte is not a colour
        {"zz", {1, 1, 1}},
        {"", {1, 1, 1}},
        {"#", {1, 1, 1}},
        {std::nullopt, {1, 1, 1}},
        {"-1", {1, 1, 1}},
        {"0x10", {1, 1, 1}},
        {"100000000", {1, 1, 1}},  // past 32 bits
        {"12 34", {1, 1, 1}},
        {"+", {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tint.value_or("(ninguno)"));
        // The tolerance covers 0.502 as written and is still below 1 / 255, about 0.0039, so the
        // tint "1" cannot pass as black.
        expectNear(GarageMods::color(c.tint), c.colour, 1e-3f);
    }
}


}  // namespace
}  // namespace sorvanne::test
