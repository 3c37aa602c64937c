/*
 * Checks what loading a data folder yields: a GameData is constructed from a path, and its fields,
 * its stderr lines or the Error it throws are compared with expected values. Apart from the sample
 * folder test, the tests write their JSON into a TempFolder, often by editing the text of kTile
 * and wrapping it with world(). They separate three outcomes: an unusable value in world.json
 * stops the load, a tile with an outside path or a repeated id is dropped with a line, and a
 * faulty zones.json or cars.json leaves its list empty.
 */
#include "core/Error.h"
#include "core/GameData.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using test::TempFolder;

// The tests edit this text by searching for exact pieces such as "x":0, so its spacing and values
// must stay in step with them. A piece that is not found gives npos, and replace() then throws
// std::out_of_range. The first T0 is the id, and the first tiles/T0.glb is the near path.
const char* kTile =
    R"({"id":"T0","x":0,"y":200.5,"size":200,"near":"tiles/T0.glb","far":"tiles/T0_far.glb",)"
    R"("tris":12,"farTris":4,"zMin":-1,"zMax":30})";

// The argument goes between the brackets as it is, so a caller can pass one tile, several joined
// by commas, or broken text.
std::string world(const std::string& tile = kTile) { return R"({"disc":"SLUS-24680","tiles":[)" + tile + "]}"; }

TEST(GameData, LoadsTheSampleDataFolder) {
    const GameData data(std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680");
    EXPECT_EQ(data.world.disc, "SLUS-24680");
    EXPECT_FALSE(data.world.tiles.empty());
    bool safehouse = false;
    // One and the same zone has to be a safehouse and have a respawn; two zones with one property
    // each do not count.
    for (const Zone& z : data.zones) safehouse |= z.zoneType == "safehouse" && z.respawn.has_value();
    EXPECT_TRUE(safehouse);
    EXPECT_NE(data.carAttribs("BMWM3GTRE46"), nullptr);
}

TEST(GameData, OnlyWorldJsonIsRequired) {
    TempFolder t;
    t.write("world.json", world());
    const GameData data(t.path());
    ASSERT_EQ(data.world.tiles.size(), 1u);
    const WorldTile& tile = data.world.tiles[0];
    EXPECT_EQ(tile.id, "T0");
    // 200.5 has an exact float form, so plain equality holds.
    EXPECT_EQ(tile.y, 200.5f);
    EXPECT_EQ(tile.far, "tiles/T0_far.glb");
    EXPECT_EQ(tile.farTris, 4);
    EXPECT_FALSE(data.world.tileSize);
    EXPECT_TRUE(data.zones.empty());
    EXPECT_TRUE(data.cars.empty());
}

TEST(GameData, BrokenWorldFails) {
    const std::string noFarTris =
        R"({"id":"T0","x":0,"y":0,"size":200,"near":"a.glb","far":"b.glb","tris":1,"zMin":0,"zMax":1})";
    const std::string fractionalTris =
        R"({"id":"T0","x":0,"y":0,"size":200,"near":"a.glb","far":"b.glb","tris":1.5,"farTris":1,"zMin":0,"zMax":1})";
    // Differs from the fractional text in the value of tris: 12.0 is written as a float but has a
    // whole value, so it is accepted for an int field, while 1.5 is not.
    const std::string integralFloatTris =
        R"({"id":"T0","x":0,"y":0,"size":200,"near":"a.glb","far":"b.glb","tris":12.0,"farTris":1,"zMin":0,"zMax":1})";
    struct Case {
        const char* name;
        std::optional<std::string> worldJson;  // none: no file
        bool loads;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, false},
        {"not json", std::string("{"), false},
        {"not an object", std::string("[]"), false},
        {"tile lacking farTris", world(noFarTris), false},
        {"fractional count", world(fractionalTris), false},
        {"integral float count", world(integralFloatTris), true},
        {"no disc", std::string(R"({"tiles":[]})"), false},
    };
    for (const Case& c : cases) {
        // The missing file case relies on a folder of its own, with no world.json left by another
        // case.
        TempFolder t;
        if (c.worldJson) t.write("world.json", *c.worldJson);
        if (c.loads)
            EXPECT_NO_THROW(GameData{t.path()}) << c.name;
        else
            EXPECT_THROW(GameData{t.path()}, Error) << c.name;
    }
}

TEST(GameData, ATileWhoseModelLiesOutsideTheDataFolderIsLeftOutWithOneLine) {
    // The last two rows start inside the folder and leave it only once resolved:
    // tiles/../../T0.glb climbs one level above it, and tiles/.. comes out as the data folder
    // itself, which is refused as a model path too.
    const struct {
        const char* from;
        const char* to;
        const char* line;  // after "world.json: se omite tiles[0] «T0»: tiles[0]"
    } cases[] = {
        {"tiles/T0.glb", "/etc/passwd", ".near «/etc/passwd» es una ruta fuera de la carpeta de datos"},
        {"tiles/T0.glb", "../other/T0.glb", ".near «../other/T0.glb» es una ruta fuera de la carpeta de datos"},
        {"tiles/T0_far.glb", "tiles/../../T0.glb", ".far «tiles/../../T0.glb» es una ruta fuera de la carpeta de datos"},
        {"tiles/T0_far.glb", "tiles/..", ".far «tiles/..» es una ruta fuera de la carpeta de datos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        TempFolder t;
        std::string bad = kTile;
        bad.replace(bad.find(c.from), std::string(c.from).size(), c.to);
        std::string good = kTile;
        // Only the id changes, so the good tile keeps the same model paths. Without a new id it
        // would share T0 with the bad tile, and the test would mix path checking with the rule on
        // repeated ids.
        good.replace(good.find("T0"), 2, "T1");
        t.write("world.json", world(bad + "," + good));
        // The capture has to start before the constructor, which does the loading and the
        // reporting. GetCapturedStderr() ends it, and must do so before the next pass starts
        // another, since GoogleTest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        const GameData data(t.path());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("world.json: se omite tiles[0] «T0»: tiles[0]") + c.line + "\n");
        ASSERT_EQ(data.world.tiles.size(), 1u);
        EXPECT_EQ(data.world.tiles[0].id, "T1");
    }
}

TEST(GameData, ATileListedAgainIsLoadedOnceAsFirstListed) {
    TempFolder t;
    std::string again = kTile, other = kTile;
    // A different x tells the copies apart: if a later one replaced the first, tiles[0].x would be
    // 400 instead of 0.
    again.replace(again.find(R"("x":0)"), 5, R"("x":400)");
    other.replace(other.find("T0"), 2, "T1");
    // The order is T0, T1, T0, T0. Both repeats must name tiles[0], so the second one is compared
    // with the tile that was kept and not with the dropped tiles[2]. T1 in between shows that the
    // kept tiles stay in listed order.
    t.write("world.json", world(std::string(kTile) + "," + other + "," + again + "," + again));
    testing::internal::CaptureStderr();
    const GameData data(t.path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "world.json: tiles[2] repite el id «T0» de tiles[0]; se omite\n"
              "world.json: tiles[3] repite el id «T0» de tiles[0]; se omite\n");
    ASSERT_EQ(data.world.tiles.size(), 2u);
    EXPECT_EQ(data.world.tiles[0].id, "T0");
    EXPECT_EQ(data.world.tiles[0].x, 0.0f);
    EXPECT_EQ(data.world.tiles[1].id, "T1");
}

// Every number of the tile's type is taken as written, silently: sizes, places, heights in any
// order and triangle counts of any sign.
TEST(AllowanceGameData, TileNumbersAreTakenAsWritten) {
    // Each row sets one of the two member pointers, real or count, and leaves the other null; the
    // checks below follow the one that is set. The numbers sit at the edges of what is accepted:
    // -3e38 is still within float range, -2147483648 is the lowest 32-bit int, and a zMin of 31
    // lies above the tile's zMax of 30.
    const struct {
        const char* from;
        const char* to;
        float WorldTile::*real;
        int WorldTile::*count;
        double value;
    } cases[] = {
        {R"("size":200)", R"("size":0)", &WorldTile::size, nullptr, 0},
        {R"("size":200)", R"("size":-50)", &WorldTile::size, nullptr, -50},
        {R"("size":200)", R"("size":1e30)", &WorldTile::size, nullptr, 1e30},
        {R"("x":0)", R"("x":-3e38)", &WorldTile::x, nullptr, -3e38},
        {R"("x":0)", R"("x":250000)", &WorldTile::x, nullptr, 250000},
        {R"("zMin":-1)", R"("zMin":31)", &WorldTile::zMin, nullptr, 31},
        {R"("tris":12)", R"("tris":-1)", nullptr, &WorldTile::tris, -1},
        {R"("farTris":4)", R"("farTris":-2147483648)", nullptr, &WorldTile::farTris, -2147483648.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        TempFolder t;
        std::string tile = kTile;
        tile.replace(tile.find(c.from), std::string(c.from).size(), c.to);
        t.write("world.json", world(tile));
        testing::internal::CaptureStderr();
        const GameData data(t.path());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(data.world.tiles.size(), 1u);
        if (c.real) {
            // value is a double so that one column serves both kinds of field. It is narrowed here
            // because the field is a float: 1e30 has no exact float form and would not equal the
            // double.
            EXPECT_EQ(data.world.tiles[0].*c.real, float(c.value));
        }
        if (c.count) {
            EXPECT_EQ(data.world.tiles[0].*c.count, int64_t(c.value));
        }
    }
    // tileSize belongs to the world and not to a tile, so it needs its own text. The same string
    // is put into the JSON and given to stof, which keeps the input and the expected number in
    // step.
    for (const char* size : {"400", "0", "-1e30"}) {
        TempFolder t;
        t.write("world.json", R"({"disc":"X","tileSize":)" + std::string(size) + R"(,"tiles":[]})");
        testing::internal::CaptureStderr();
        const GameData data(t.path());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << size;
        EXPECT_EQ(data.world.tileSize, std::stof(size)) << size;
    }
}

// Tile files are opened under the data folder: a path that only passes through other folders
// there is taken standardised, so what is opened is what was checked.
TEST(AllowanceGameData, TilePathsThatStayInsideTheDataFolderAreRead) {
    // near is what the file says and read is what the loaded tile must hold. In
    // a/b/../../tiles//T0.glb the two .. cancel a and b and the doubled slash becomes one, leaving
    // tiles/T0.glb. The folders passed through are not created here, so they need not exist.
    const struct {
        const char* near;
        const char* read;
    } cases[] = {
        {"tiles/T0.glb", "tiles/T0.glb"},
        {"tiles/../tiles/T0.glb", "tiles/T0.glb"},
        {"./T0.glb", "T0.glb"},
        {"a/b/../../tiles//T0.glb", "tiles/T0.glb"},
    };
    for (const auto& c : cases) {
        TempFolder t;
        std::string tile = kTile;
        // 12 is the length of tiles/T0.glb. The far path does not match the search, as it goes on
        // with _far after T0.
        tile.replace(tile.find("tiles/T0.glb"), 12, c.near);
        t.write("world.json", world(tile));
        testing::internal::CaptureStderr();
        const GameData data(t.path());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.near;
        ASSERT_EQ(data.world.tiles.size(), 1u) << c.near;
        EXPECT_EQ(data.world.tiles[0].near, c.read);
    }
}

// world.json is required: a value the city cannot use stops the load with one line naming the
// file and the key.
TEST(GameData, AWorldValueOfTheWrongTypeNamesTheFileAndTheKey) {
    // The row with {"id":0} also lacks the other tile keys, so the id has to be the first
    // complaint. 1e39 is a valid JSON number but lies beyond the float maximum of about 3.4e38, so
    // it is refused where -3e38 is taken.
    const struct {
        std::string json;
        const char* key;
    } cases[] = {
        {R"({"disc":12,"tiles":[]})", "disc"},
        {R"({"disc":"X","tileSize":"NaN","tiles":[]})", "tileSize"},
        {R"({"disc":"X","tiles":""})", "tiles"},
        {world(R"({"id":0})"), "tiles[0].id"},
        {world(std::string(kTile).replace(std::string(kTile).find("\"zMin\":-1"), 9, "\"zMin\":1e39")), "tiles[0].zMin"},
        {world(std::string(kTile).replace(std::string(kTile).find("\"tris\":12"), 9, "\"tris\":\"NaN\"")), "tiles[0].tris"},
    };
    for (const auto& c : cases) {
        TempFolder t;
        t.write("world.json", c.json);
        try {
            GameData data(t.path());
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const Error& e) {
            // rfind(prefix, 0) looks at position 0 alone, so this means "starts with". The wording
            // after the key is left open; the file name and the full path of the key are not.
            EXPECT_EQ(std::string(e.what()).rfind(std::string("world.json: ") + c.key, 0), 0u) << e.what();
        }
    }
}

TEST(GameData, OptionalFilesFailWhole) {
    // In the last row the first zone is complete and the second lacks its position, and still no
    // zone is kept. In the good row a null respawn, tire lists of unequal length and a car with no
    // members are accepted.
    struct Case {
        const char* name;
        std::string zones, cars;
        size_t zoneCount, carCount;
    };
    const Case cases[] = {
        {"good",
         R"({"zones":[{"collection":"A","zoneType":"safehouse","position":[1,2,3],"respawn":{"position":[1,2,3]}},)"
         R"({"collection":"B","zoneType":"garage","position":[0,0,0],"binIndex":3,"respawn":null}]})",
         R"({"cars":{"bmwm3gtr":{"spokes":5,"tires":[[1,2],[3]]},"empty":{}}})", 2, 2},
        {"zones not a list", R"({"zones":5})", R"({"cars":{}})", 0, 0},
        {"a zone without position", R"({"zones":[{"collection":"A","zoneType":"x","position":[0,0,0]},)"
                                    R"({"collection":"B","zoneType":"y"}]})",
         R"({"cars":{"a":{"spokes":"five"}}})", 0, 0},
    };
    for (const Case& c : cases) {
        TempFolder t;
        t.write("world.json", world());
        t.write("zones.json", c.zones);
        t.write("cars.json", c.cars);
        // An exception here would fail the test, so faults in the two optional files must not
        // escape the constructor.
        const GameData data(t.path());
        EXPECT_EQ(data.zones.size(), c.zoneCount) << c.name;
        EXPECT_EQ(data.cars.size(), c.carCount) << c.name;
    }

    TempFolder t;
    t.write("world.json", world());
    // The respawn position differs from the zone's own, so reading one in place of the other would
    // show.
    t.write("zones.json", R"({"zones":[{"collection":"A","zoneType":"safehouse","position":[1,2,3],)"
                          R"("respawn":{"position":[4,5,6]}}]})");
    const GameData data(t.path());
    ASSERT_EQ(data.zones.size(), 1u);
    ASSERT_TRUE(data.zones[0].respawn);
    EXPECT_FALSE(data.zones[0].respawn->rotation);
    EXPECT_EQ(data.zones[0].respawn->position, (std::vector<float>{4, 5, 6}));
    EXPECT_FALSE(data.zones[0].binIndex);
}

TEST(GameData, CarAttribsLookup) {
    // The rows fix the order of the lookup. The key asked for is matched in lower case, while the
    // keys in the file are taken as written, so a stored BMWM3GTRE46 is not found. BMWM3 takes its
    // own entry if there is one and otherwise falls back to bmwm3gtr.
    struct Case {
        const char* cars;
        const char* key;
        const char* expectClass;  // nullptr: not found
    };
    const Case cases[] = {
        {R"({"bmwm3":{"className":"own"},"bmwm3gtr":{"className":"alias"}})", "BMWM3", "own"},
        {R"({"bmwm3gtr":{"className":"alias"}})", "BMWM3", "alias"},
        {R"({"other":{}})", "BMWM3", nullptr},
        {R"({"bmwm3gtre46":{"className":"lower"}})", "BMWM3GTRE46", "lower"},
        {R"({"BMWM3GTRE46":{"className":"upper"}})", "BMWM3GTRE46", nullptr},
    };
    for (const Case& c : cases) {
        TempFolder t;
        t.write("world.json", world());
        t.write("cars.json", std::string(R"({"cars":)") + c.cars + "}");
        const GameData data(t.path());
        const CarAttribs* found = data.carAttribs(c.key);
        if (!c.expectClass) {
            EXPECT_EQ(found, nullptr) << c.cars;
        } else {
            ASSERT_NE(found, nullptr) << c.cars;
            EXPECT_EQ(found->className, c.expectClass);
        }
    }
}

}  // namespace
}  // namespace sorvanne
