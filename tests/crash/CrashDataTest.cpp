/*
 * Checks what the crash data reader makes of complete, missing, odd and broken JSON files. Small
 * files are written into a temporary folder, a CrashData is built from it, and both the resulting
 * maps and the Spanish report lines are compared. The sample folder serves for the counts, and
 * partial copies of it serve for files that are absent or replaced by folders. Where a test lists
 * the whole report, the order of the lines counts too, so moving a reading step can fail a test
 * even when the data comes out the same.
 */
#include "core/GameData.h"
#include "crash/CrashData.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace crashdatatest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The build has to define SORVANNE_SAMPLE_DIR as a string literal.
const fs::path kSample = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
const char* const kFiles[] = {"bounds.json", "physics.json", "effects.json", "smackables.json"};

// These are compared as whole strings, so the reader's wording and these constants have to change
// together. A missing physics.json has no line at all; kNoSets is for one that is there but lacks
// its rigidbodyspecs key.
const char* const kNoBounds = "falta bounds.json";
const char* const kNoEffects = "falta effects.json: sin rompibles";
const char* const kNoSeparate = "sin smackables.json (datos < 11): los rompibles siguen en las casillas y no se mueven";
const char* const kNoSets = "physics.json sin rigidbodyspecs (formato < 11): rompibles con valores por defecto";

// A folder holding the given files only.
struct Folder {
    test::TempFolder temp;
    Folder& put(const std::string& name, const Json& json) {
        temp.write(name, json.dump());
        return *this;
    }
    Folder& text(const std::string& name, const std::string& contents) {
        temp.write(name, contents);
        return *this;
    }
    // Parses the folder as it stands at the call, so every file has to be put there first.
    CrashData read() const { return CrashData(temp.path()); }
};

// Builds one entry of a "bounds" list with an identity orientation. The parameters are Json rather
// than vectors so that a test can also pass a text or a list of the wrong length.
Json prim(Json flags, Json half, Json position, Json extra = Json::object()) {
    Json p = {{"flagNames", flags}, {"halfDimensions", half}, {"orientation", {0, 0, 0, 1}}, {"position", position}};
    // Merged last, so extra can add a key such as radius or replace one set above, as the test
    // with a three-number orientation does.
    p.update(extra);
    return p;
}

TEST(CrashData, SampleFolderGivesItsCountsWithoutReport) {
    const CrashData d(kSample);
    EXPECT_THAT(d.report, IsEmpty());
    EXPECT_EQ(d.carBounds.size(), 3u);
    ASSERT_TRUE(d.carBounds.count("COPMIDSIZE"));
    const CrashBoundSet& cop = d.carBounds.at("COPMIDSIZE");
    ASSERT_EQ(cop.prims.size(), 2u) << "the disabled entry is left out";
    // The set's root is a half-extent too, kept beside the primitives and not counted among them.
    EXPECT_EQ(cop.root, glm::vec3(0.95f, 0.7f, 2.4f));
    EXPECT_TRUE(cop.prims[1].sphere);
    EXPECT_FLOAT_EQ(cop.prims[1].radius, 0.4f);
    EXPECT_EQ(cop.prims[0].surface, "carbody");

    EXPECT_EQ(d.worldBounds.size(), 6u) << "five sets, one also under its hash";
    EXPECT_EQ(d.worldBounds.at("0x1a2b3c4d").prims.size(), 1u);
    EXPECT_EQ(d.worldBounds.at("watertowertank_col").prims.size(), 1u) << "the internal entry is left out";

    EXPECT_EQ(d.vehicles.size(), 21u) << "eleven keys (two of one model) and ten model aliases";
    EXPECT_EQ(d.rigidbodies.size(), 2u);
    EXPECT_EQ(d.rigidbodies.at("heavy").objMomentScale, glm::vec4(2, 2, 2, 4));
    EXPECT_EQ(d.smackTypes.size(), 5u);
    EXPECT_LT(d.smackTypes.at("bench").detachForce, 0);
    EXPECT_EQ(d.smackables.size(), 13u);
    // Holding a glb means that the prop was matched with its entry in smackables.json.
    for (const SmackableDef& s : d.smackables) EXPECT_TRUE(s.glb) << s.id;
    ASSERT_EQ(d.moments.size(), 1u);
    EXPECT_EQ(d.moments[0].name, "WaterTowerMoment");
    EXPECT_TRUE(d.smackablesSeparate);

    // Vehicle lookup ignores case: the sample is asked for in mixed, lower and upper case here.
    const VehicleCrashSpecs* cop1 = d.vehicle("CopMidSize");
    ASSERT_NE(cop1, nullptr);
    EXPECT_TRUE(cop1->isCop);
    ASSERT_TRUE(cop1->damage);
    EXPECT_FLOAT_EQ(cop1->damage->hitPoint[DamageZone::left], 1.4f);
    EXPECT_FLOAT_EQ(cop1->damage->hitPoint[DamageZone::bottom], 0) << "an absent zone";
    EXPECT_FLOAT_EQ(cop1->rb.objFriction.x, 0.5f);
    const VehicleCrashSpecs* traffic = d.vehicle("traf4dseda");
    ASSERT_TRUE(traffic && traffic->damage);
    EXPECT_FALSE(traffic->isCop);
    // Found through its model name, while name still gives the key of the entry in the file.
    EXPECT_EQ(d.vehicle("VANTIGO")->name, "entry_07");
    // These two names differ only by a suffix and have to reach different entries, so the lookup
    // cannot be a prefix match.
    EXPECT_TRUE(d.vehicle("bmwm3gtre46")->damage) << "the player's car";
    EXPECT_FALSE(d.vehicle("bmwm3gtr")->damage);

    // COPGTO has no bounds: its box is the fallback.
    const CrashBoundSet gto = d.carPrims("copgto", {0.9f, 0.6f, 2.2f});
    ASSERT_EQ(gto.prims.size(), 1u);
    EXPECT_EQ(gto.prims[0].half, glm::vec3(0.9f, 0.6f, 2.2f));
    EXPECT_FLOAT_EQ(gto.prims[0].radius, glm::length(glm::vec3(0.9f, 0.6f, 2.2f)));
    EXPECT_EQ(gto.prims[0].surface, "carbody");
    EXPECT_EQ(gto.prims[0].center, glm::vec3(0.0f));
    // The car has primitives of its own, so the fallback size passed here is ignored.
    EXPECT_EQ(d.carPrims("COPMIDSIZE", {1, 1, 1}).prims.size(), 2u);
}

TEST(CrashData, MissingFilesGiveTheirReportLinesInOrder) {
    struct Case {
        std::vector<std::string> removed;
        std::vector<std::string> report;
    };
    // Removing physics.json alone gives an empty report. Removing effects.json also brings the
    // smackables.json line, although that file is still in the folder, so the second file counts
    // only when the first was read.
    const Case cases[] = {
        {{"bounds.json", "physics.json", "effects.json", "smackables.json"}, {kNoBounds, kNoEffects, kNoSeparate}},
        {{"bounds.json"}, {kNoBounds}},
        {{"physics.json"}, {}},
        {{"effects.json"}, {kNoEffects, kNoSeparate}},
        {{"smackables.json"}, {kNoSeparate}},
    };
    for (const Case& c : cases) {
        test::TempFolder copy;
        // Copies the files that the case does not list as removed.
        for (const char* file : kFiles)
            if (std::find(c.removed.begin(), c.removed.end(), file) == c.removed.end())
                fs::copy_file(kSample / file, copy / file);
        const CrashData d(copy.path());
        EXPECT_EQ(d.report, c.report) << c.removed.front() << " and " << c.removed.size() - 1 << " more removed";
        // The props themselves come from effects.json. Without smackables.json they are still
        // read, so only the loss of effects.json empties the list.
        const bool noEffects = std::find(c.removed.begin(), c.removed.end(), "effects.json") != c.removed.end();
        EXPECT_EQ(d.smackables.empty(), noEffects);
    }


    // The file is present here but one key is taken out, which gives a line that removing the
    // whole file does not. It sits between the bounds and effects lines, following the order in
    // which the files are reported.
    Json physics = Json::parse(std::ifstream(kSample / "physics.json"));
    physics.erase("rigidbodyspecs");
    Folder f;
    f.put("physics.json", physics);
    const CrashData d = f.read();
    EXPECT_THAT(d.report, ElementsAre(kNoBounds, kNoSets, kNoEffects, kNoSeparate));
    EXPECT_EQ(d.vehicles.size(), 21u) << "the vehicles are still read";
}

// Unlike the sample test, this one pins the values that absent keys take and which vehicle owns a
// model name that several share.
TEST(CrashData, VehicleRulesForMassScaleDefaultsAndModelAliases) {
    Folder f;
    f.put("physics.json",
          {{"rigidbodyspecs",
            {{"empty", Json::object()}, {"three", {{"OBJ_MOMENT_SCALE", {2, 2, 2}}}}, {"four", {{"OBJ_MOMENT_SCALE", {2, 2, 2, 3}}}}}},
           {"vehicles",
            {{"plain", {{"tensorScale", {0.05, 2}}}},
             // Three share a model; the one named after it owns the alias even though it is visited last.
             {"a1", {{"model", "ZModel"}, {"mass", 1000}}},
             {"b1", {{"model", "ZModel"}, {"mass", 1100}}},
             {"zmodel", {{"model", "ZModel"}, {"mass", 1200}}},
             // None named after the model: the first visited keeps it.
             {"c1", {{"model", "Other"}, {"mass", 1300}}},
             {"d1", {{"model", "Other"}, {"mass", 1400}}},
             {"not an object", 5}}}});
    const CrashData d = f.read();
    const VehicleCrashSpecs* plain = d.vehicle("PLAIN");
    ASSERT_NE(plain, nullptr);
    // 0.05 is raised to 0.1, 2 stays, and the third component, absent from the file, is 1.
    EXPECT_EQ(plain->tensorScale, glm::vec3(0.1f, 2.0f, 1.0f));
    EXPECT_FLOAT_EQ(plain->mass, 1500);
    // Without a model key the model is the entry's own key in upper case.
    EXPECT_EQ(plain->model, "PLAIN");
    EXPECT_EQ(plain->rb, CrashRBSpecs{});
    EXPECT_FALSE(plain->damage);
    EXPECT_FALSE(plain->isCop);

    // The alias and the entry's own key are the same once case is ignored, so zmodel has to win
    // over a1 and b1, which come earlier and name the same model.
    EXPECT_EQ(d.vehicle("ZMODEL")->name, "zmodel");
    EXPECT_EQ(d.vehicle("zModel")->name, "zmodel");
    // Losing the alias does not hide an entry: a1 and b1 are still found by their own keys.
    EXPECT_EQ(d.vehicle("A1")->name, "a1");
    EXPECT_EQ(d.vehicle("b1")->name, "b1");
    // nlohmann::json keeps object keys sorted, so c1 is visited before d1 whatever order they are
    // written in.
    EXPECT_EQ(d.vehicle("OTHER")->name, "c1");
    EXPECT_EQ(d.vehicle("not an object"), nullptr);
    EXPECT_EQ(d.vehicle("nothing"), nullptr);

    // An empty object has to equal a default-constructed struct, which ties the reader's defaults
    // to those of the type.
    EXPECT_EQ(d.rigidbodies.at("empty"), CrashRBSpecs{});
    EXPECT_EQ(d.rigidbodies.at("three").objMomentScale, glm::vec4(1, 1, 1, 0)) << "three values are not enough";
    EXPECT_EQ(d.rigidbodies.at("four").objMomentScale, glm::vec4(2, 2, 2, 3));
    // Neither the vehicle that is just a number nor the three-value moment scale adds a line; the
    // report holds only the missing files.
    EXPECT_THAT(d.report, ElementsAre(kNoBounds, kNoEffects, kNoSeparate));
}

// A primitive is kept when it is flagged PrimVsObjects and not Internal. When none in a list
// qualifies, the first entry stands in for all of them.
TEST(CrashData, BoundListsKeepFlaggedPrimitivesOrFallBackToTheFirstEntry) {
    Folder f;
    // In these nested braces, a list whose items are all pairs starting with a string becomes an
    // object, and any other list becomes an array. An extra or missing pair of braces therefore
    // changes the shape of the file without a compile error.
    f.put("bounds.json",
          {{"cars",
            {{{"name", "unflagged"},
              {"bounds", {prim({"Sphere"}, {0.5, 2, 1}, {1, 2, 3}), prim({"PrimVsObjects", "Internal"}, {9, 9, 9}, {0, 0, 0})}}},
             {{"name", "noRadius"}, {"bounds", {prim({"PrimVsObjects"}, {0.5, 2, 1}, {0, 0, 0})}}},
             {{"name", "empty"}, {"bounds", Json::array()}},
             {{"bounds", {prim({"PrimVsObjects"}, {1, 1, 1}, {0, 0, 0})}}}}},
           {"world",
            {{{"name", "both"}, {"nameHash", "0xbeef"}, {"bounds", {prim({"PrimVsObjects"}, {1, 1, 1}, {0, 0, 0})}}},
             {{"bounds", {prim({"PrimVsObjects"}, {1, 1, 1}, {0, 0, 0})}}}}}});
    const CrashData d = f.read();
    EXPECT_EQ(d.carBounds.size(), 3u) << "an entry without a name is left out";
    // The first primitive lacks PrimVsObjects and the second is Internal, so the first is taken as
    // the fallback. It comes out as a box despite its Sphere flag, with the half-diagonal
    // sqrt(0.25 + 4 + 1), about 2.29, as its radius.
    const CrashBoundSet& unflagged = d.carBounds.at("UNFLAGGED");
    ASSERT_EQ(unflagged.prims.size(), 1u);
    EXPECT_EQ(unflagged.prims[0].center, glm::vec3(1, 2, 3));
    EXPECT_EQ(unflagged.prims[0].half, glm::vec3(0.5f, 2, 1));
    EXPECT_FALSE(unflagged.prims[0].sphere);
    EXPECT_FLOAT_EQ(unflagged.prims[0].radius, glm::length(glm::vec3(0.5f, 2, 1)));
    // A primitive kept for its flags but without a radius takes its largest half-extent, 2, and
    // not the half-diagonal that the fallback uses.
    EXPECT_FLOAT_EQ(d.carBounds.at("NORADIUS").prims[0].radius, 2);
    // With no entry to take a root from, the set gets this default size but is still stored under
    // its name.
    EXPECT_EQ(d.carBounds.at("EMPTY").root, glm::vec3(1.0f, 0.7f, 2.3f));
    EXPECT_THAT(d.carBounds.at("EMPTY").prims, IsEmpty());
    EXPECT_EQ(d.carPrims("empty", {2, 2, 2}).prims[0].half, glm::vec3(2.0f)) << "no primitives: the fallback box";
    // The named set is stored twice, under its name and under its hash. The set with neither has
    // no key to go under and is left out. World names keep their case, while car names are stored
    // in upper case.
    EXPECT_EQ(d.worldBounds.size(), 2u);
    EXPECT_TRUE(d.worldBounds.count("both") && d.worldBounds.count("0xbeef"));
}

// Props are matched to their placements by id. Prop 1 has an entry in smackables.json and takes
// its file and matrix; prop 2 has none, so its matrix is built from pos and yaw.
TEST(CrashData, PlacedPropsTakeTheirModelFileOrAPlacementFromYaw) {
    Folder f;
    f.put("effects.json",
          {{"library", {{"smackableTypes", {{"cone", {{"MASS", 5}, {"NO_CAR_EFFECT", "yes"}, {"rigidbodyspecs", {{"collection", "light"}}}}}}}}},
           {"smokeables",
            {{{"id", 1}, {"pos", {1, 2, 3}}, {"type", "cone"}, {"collision", "cone_col"}, {"model", "m"}, {"sceneryModel", "scenery"}},
             {{"id", 2}, {"pos", {10, 20, 0}}, {"yaw", 90}},
             {{"id", 3}, {"pos", {1, 2}}},
             {{"id", 4}, {"pos", {1, 2, 3, 4}}},
             {{"pos", {1, 2, 3}}}}},
           {"positionMarkers",
            {{{"name", "BustedMomentMarker"}, {"pos", {0, 0, 0}}},
             {{"name", "BustedMoment"}, {"pos", {5, 6, 7}}},
             {{"name", "ShortMoment"}, {"pos", {5, 6}}}}}});
    f.put("smackables.json",
          {{"objects",
            {{{"id", 1}, {"glb", "props/cone.glb"}, {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}},
             {{"id", 9}, {"glb", "props/x.glb"}, {"matrix", {1, 0, 0}}}}}});
    const CrashData d = f.read();
    // Five props go in: two have a pos of the wrong length and one has no id. The one without an
    // id is dropped without a report line.
    ASSERT_EQ(d.smackables.size(), 2u);
    const SmackableDef& cone = d.smackables[0];
    EXPECT_EQ(cone.glb, "props/cone.glb");
    // sceneryModel wins over model when a prop has both.
    EXPECT_EQ(cone.model, "scenery");
    // The sixteen numbers are read column by column, so the last four form the translation column.
    EXPECT_EQ(cone.matrix[3], glm::vec4(1, 2, 3, 1));
    const SmackableDef& bare = d.smackables[1];
    EXPECT_FALSE(bare.glb);
    EXPECT_EQ(bare.type, "default");
    EXPECT_EQ(bare.collision, "");
    // Yaw is in degrees and turns about z: at 90 the x axis lands on y, giving cos = 0 and sin =
    // 1. The tolerance is there because a floating-point cosine of 90 degrees is not exactly zero.
    EXPECT_NEAR(bare.matrix[0].x, 0, 1e-6);
    EXPECT_NEAR(bare.matrix[0].y, 1, 1e-6);
    EXPECT_EQ(bare.matrix[3], glm::vec4(10, 20, 0, 1));

    const SmackableType& type = d.smackTypes.at("cone");
    EXPECT_FLOAT_EQ(type.mass, 5);
    EXPECT_TRUE(type.noCarEffect) << "not a boolean";
    EXPECT_EQ(type.rigidbody, "light");
    EXPECT_EQ(type.moment, glm::vec3(1.5f));

    // BustedMomentMarker contains the word but does not end with it, and it is passed over without
    // a line. ShortMoment does qualify by name, so its short pos is reported.
    ASSERT_EQ(d.moments.size(), 1u);
    EXPECT_EQ(d.moments[0].name, "BustedMoment");
    EXPECT_EQ(d.moments[0].pos, glm::vec3(5, 6, 7));
    // The order shows the reading steps: smackable types, then the placements of smackables.json,
    // then the props, then the markers. Object 9 matches no prop, yet its matrix is still checked
    // and reported.
    EXPECT_THAT(d.report, ElementsAre(kNoBounds,
                                      "effects.json: library.smackableTypes.cone.NO_CAR_EFFECT debe ser true o false: se usa "
                                      "el valor por defecto",
                                      "smackables.json: se omite el objeto 9: «matrix» debe tener 16 números",
                                      "effects.json: se omite smokeables[2]: «pos» debe tener 3 números",
                                      "effects.json: se omite smokeables[3]: «pos» debe tener 3 números",
                                      "effects.json: se omite el marcador «ShortMoment»: «pos» debe tener 3 números"));
}

// Hostile values: each bad entry goes with one line naming it, and the good ones stay.
TEST(CrashData, BadPathsSkipTheirEntryAndBadVectorsTheirValueWithOneLine) {
    const Json good = prim({"PrimVsObjects"}, {1, 1, 1}, {0, 0, 0});
    Folder f;
    // 1e39 is a valid JSON number but lies above the largest float, about 3.4e38, so it would turn
    // into infinity when stored. JSON has no NaN, which is why the entry "nan" holds texts and is
    // reported as not being a list of numbers.
    f.put("bounds.json",
          {{"cars",
            {{{"name", "short"}, {"bounds", {good, prim({"PrimVsObjects"}, {1, 1}, {0, 0, 0})}}},
             {{"name", "huge"}, {"bounds", {prim({"PrimVsObjects"}, {1, 1e39, 1}, {0, 0, 0})}}},
             {{"name", "fine"}, {"bounds", {good}}},
             {{"name", "nan"}, {"bounds", {prim({"PrimVsObjects"}, {"NaN", "NaN", "NaN"}, {0, 0, 0})}}},
             {{"name", "inside-out"}, {"bounds", {prim({"PrimVsObjects"}, {1, -1, 1}, {0, 0, 0})}}}}}});
    f.put("physics.json", {{"rigidbodyspecs", {{"bad", {{"DRAG", {1, 1e300, 1}}}}, {"ok", {{"GRAVITY", -3}}}}},
                           {"vehicles", {{"heavy", {{"mass", -1e300}}}, {"scaled", {{"tensorScale", {1, 1e39}}}}, {"fine", Json::object()}}}});
    f.put("effects.json", {{"library", {{"smackableTypes", {{"bad", {{"MOMENT", {1, 1e40, 1}}}}, {"ok", Json::object()}}}}},
                           {"smokeables", {{{"id", 1}, {"pos", {1, 2, 3}}}, {{"id", 2}, {"pos", {1, 2, 3}}}, {{"id", 3}, {"pos", {1e39, 0, 0}}}}}});
    // Both matrices have sixteen numbers, so the path is what gets each entry rejected: one climbs
    // out of the folder and the other is absolute.
    f.put("smackables.json",
          {{"objects",
            {{{"id", 1}, {"glb", "../outside.glb"}, {"matrix", std::vector<int>(16, 1)}},
             {{"id", 2}, {"glb", "/etc/passwd"}, {"matrix", std::vector<int>(16, 1)}}}}});
    const CrashData d = f.read();
    // A vector that will not do costs only itself: it reads as absent and its owner stays.
    EXPECT_EQ(d.carBounds.size(), 5u);
    // The vector with two numbers becomes zero as a whole; the one that was given is not kept for
    // x and y.
    EXPECT_EQ(d.carBounds.at("SHORT").prims.at(1).half, glm::vec3(0.0f));
    EXPECT_EQ(d.carBounds.at("HUGE").root, glm::vec3(0.0f));
    EXPECT_EQ(d.carBounds.at("INSIDE-OUT").root, glm::vec3(1, -1, 1)) << "a negative half-extent is read as written";
    EXPECT_EQ(d.rigidbodies.at("bad").drag, glm::vec3(0.0f));
    EXPECT_EQ(d.vehicle("fine")->name, "fine");
    EXPECT_FLOAT_EQ(d.vehicle("heavy")->mass, 1500);
    EXPECT_EQ(d.vehicle("scaled")->tensorScale, glm::vec3(1.0f));
    // A smackable type is treated more strictly than a rigid body: a MOMENT that is not finite
    // drops the whole type, whereas a bad DRAG costs only that vector.
    EXPECT_EQ(d.smackTypes.size(), 1u);
    // Prop 3 is lost because a prop cannot be placed without its pos. Props 1 and 2 lose only
    // their rejected placement and stay without a model file.
    ASSERT_EQ(d.smackables.size(), 2u);
    EXPECT_FALSE(d.smackables[0].glb);
    EXPECT_FALSE(d.smackables[1].glb);
    // The indexes in the lines count from zero over the list as written in the file, so they still
    // point at the right entry after others were left out.
    EXPECT_THAT(d.report, ElementsAre("bounds.json: cars[0].bounds[1].halfDimensions debe tener 3 números: se usa el valor por defecto",
                                      "bounds.json: cars[1].bounds[0].halfDimensions tiene números no finitos: se usa el valor por defecto",
                                      "bounds.json: cars[3].bounds[0].halfDimensions debe ser una lista de números: se usa el valor por defecto",
                                      "physics.json: rigidbodyspecs.bad.DRAG tiene números no finitos: se usa el valor por defecto",
                                      "physics.json: vehicles.heavy.mass debe ser un número finito: se usa el valor por defecto",
                                      "physics.json: vehicles.scaled.tensorScale[1] debe ser un número finito: se usa el valor por defecto",
                                      "effects.json: se omite el tipo «bad»: «MOMENT» tiene números no finitos",
                                      "smackables.json: se omite el objeto 1: «glb» es una ruta no permitida «../outside.glb»",
                                      "smackables.json: se omite el objeto 2: «glb» es una ruta no permitida «/etc/passwd»",
                                      "effects.json: se omite smokeables[2]: «pos» tiene números no finitos"));
}

// An entry without a usable name or list is left out; any other value of another type is told and
// read as absent, and its entry stays.
TEST(CrashData, ABoundsValueOfAnotherTypeIsToldWithOneLine) {
    const Json good = prim({"PrimVsObjects"}, {1, 1, 1}, {0, 0, 0});
    // The flag world chooses the list the entry is put in, and kept says whether the set has to
    // survive its bad value.
    const struct {
        Json entry;  // one element of "cars" or "world"
        bool world;
        bool kept;
        const char* line;
    } cases[] = {
        {{{"name", 5}, {"bounds", {good}}}, false, false, "bounds.json: se omite cars[0]: «name» debe ser un texto"},
        {{{"name", "x"}, {"bounds", "good"}}, false, false, "bounds.json: se omite cars[0]: «bounds» debe ser una lista"},
        {{{"name", "x"}, {"bounds", {prim("PrimVsObjects", {1, 1, 1}, {0, 0, 0})}}}, false, true,
         "bounds.json: cars[0].bounds[0].flagNames debe ser una lista: se lee sin marcas"},
        {{{"name", "x"}, {"bounds", {prim({"PrimVsObjects", 7}, {1, 1, 1}, {0, 0, 0})}}}, false, true,
         "bounds.json: cars[0].bounds[0].flagNames[1] debe ser un texto: se pasa por alto"},
        {{{"name", "x"}, {"bounds", {prim({"PrimVsObjects"}, {1, 1, 1}, {0, 0, 0}, {{"radius", "2"}})}}}, false, true,
         "bounds.json: cars[0].bounds[0].radius debe ser un número: se usa la mayor media medida"},
        {{{"name", "x"}, {"bounds", {prim({"PrimVsObjects"}, {1, 1, 1}, {0, 0, 0}, {{"surface", 3}})}}}, false, true,
         "bounds.json: cars[0].bounds[0].surface debe ser un texto: se usa el valor por defecto"},
        {{{"name", "x"}, {"bounds", {prim({"PrimVsObjects"}, {1, 1, 1}, "here")}}}, false, true,
         "bounds.json: cars[0].bounds[0].position debe ser una lista de números: se usa el valor por defecto"},
        {{{"name", "x"}, {"bounds", {prim({"PrimVsObjects"}, {1, 1, 1}, {0, 0, 0}, {{"orientation", {0, 0, 1}}})}}}, false,
         true, "bounds.json: cars[0].bounds[0].orientation debe tener 4 números: se usa el valor por defecto"},
        {{{"name", "x"}, {"bounds", {good, 4}}}, false, true, "bounds.json: cars[0].bounds[1] debe ser un objeto: se lee sin claves"},
        {{{"name", "w"}, {"nameHash", 7}, {"bounds", {good}}}, true, true,
         "bounds.json: world[0].nameHash debe ser un texto: se pasa por alto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Folder f;
        f.put("bounds.json", {{c.world ? "world" : "cars", {c.entry}}});
        const CrashData d = f.read();
        // An entry can land in only one of the two maps, so their sum says whether it was kept.
        // The world case also counts one: its hash is not a text, so the set is stored under its
        // name alone.
        EXPECT_EQ(d.carBounds.size() + d.worldBounds.size(), c.kept ? 1u : 0u);
        // Contains rather than the full list, because the other files are absent and add their own
        // lines.
        EXPECT_THAT(d.report, Contains(c.line));
    }

    // What stays of a primitive with one bad value: the rest as written, the value by its rule.
    Folder f;
    // The first primitive has proper flags, so the fallback to the first entry does not come into
    // play and the second has to qualify by its own flags. In the cases above, a lone primitive
    // without usable flags stayed through that fallback.
    f.put("bounds.json",
          {{"cars", {{{"name", "x"}, {"bounds", {prim({"PrimVsObjects"}, {0.5, 2, 1}, {1, 2, 3}, {{"radius", "2"}, {"surface", 3}}),
                                                 prim("PrimVsObjects", {9, 9, 9}, {4, 5, 6}, {{"surface", "metal"}})}}}}},
           {"world", {{{"name", "w"}, {"nameHash", 7}, {"bounds", {good}}}}}});
    const CrashData d = f.read();
    const std::vector<CrashPrimDef>& prims = d.carBounds.at("X").prims;
    ASSERT_EQ(prims.size(), 1u) << "flags of another type are none: the second is not kept";
    EXPECT_EQ(prims[0].center, glm::vec3(1, 2, 3));
    EXPECT_EQ(prims[0].half, glm::vec3(0.5f, 2, 1));
    EXPECT_FLOAT_EQ(prims[0].radius, 2) << "the largest half-extent";
    EXPECT_FALSE(prims[0].surface);
    EXPECT_TRUE(d.worldBounds.count("w"));
}

// Goes from the outside in: a whole list of the wrong type reads as empty, an entry of the wrong
// type is left out, and a single wrong value takes its default.
TEST(CrashData, AValueOfAnotherTypeIsToldByItsPlaceAndReadAsNone) {
    const struct {
        const char* file;
        Json content;
        const char* line;
    } cases[] = {
        {"bounds.json", {{"cars", "NaN"}}, "bounds.json: «cars» debe ser una lista: se lee vacía"},
        {"smackables.json", {{"objects", {{"a", 1}}}}, "smackables.json: «objects» debe ser una lista: se lee vacía"},
        {"effects.json", {{"library", 3}}, "effects.json: library debe ser un objeto: se usa el valor por defecto"},
        {"effects.json", {{"library", {{"smackableTypes", {{"drum", 1}}}}}},
         "effects.json: se omite library.smackableTypes.drum: debe ser un objeto"},
        {"effects.json", {{"library", {{"smackableTypes", {{"drum", {{"MASS", "12"}}}}}}}},
         "effects.json: library.smackableTypes.drum.MASS debe ser un número: se usa el valor por defecto"},
        {"effects.json", {{"smokeables", {{{"id", 1}, {"pos", {1, 2, 3}}, {"type", 12}}}}},
         "effects.json: smokeables[0].type debe ser un texto: se usa el valor por defecto"},
        {"smackables.json", {{"objects", {{{"id", 4}, {"glb", 12}, {"matrix", std::vector<int>(16, 1)}}}}},
         "smackables.json: se omite el objeto 4: «glb» debe ser un texto"},
        {"smackables.json", {{"objects", {{{"id", 4}, {"glb", ""}, {"matrix", std::vector<int>(16, 1)}}}}},
         "smackables.json: se omite el objeto 4: «glb» es una ruta no permitida «»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Folder f;
        // Without effects.json the reader gives the missing line for smackables.json even when it
        // is there, so an empty object is written to let the other file be read. The effects cases
        // write their own content instead.
        if (std::string(c.file) != "effects.json") f.put("effects.json", Json::object());
        f.put(c.file, c.content);
        const CrashData d = f.read();
        EXPECT_TRUE(d.carBounds.empty());
        EXPECT_THAT(d.report, Contains(c.line));
    }
}

TEST(CrashData, UnreadableFilesAreNamedAndReadAsMissing) {
    Folder f;
    // Three kinds of fault at once: text cut short, valid JSON that is a list instead of an
    // object, and below a folder in place of a file. effects.json is valid and empty, so it adds
    // no line and smackables.json is still looked at.
    f.text("bounds.json", "{\"cars\": [").text("physics.json", "[1, 2]").text("effects.json", "{}");
    std::filesystem::create_directory(f.temp / "smackables.json");
    const CrashData d = f.read();
    // A file that is there is named with its fault, then given the missing file's line.
    ASSERT_EQ(d.report.size(), 5u) << ::testing::PrintToString(d.report);
    EXPECT_THAT(d.report[0], HasSubstr("bounds.json no es JSON válido"));
    EXPECT_EQ(d.report[1], kNoBounds);
    // physics.json gets this line alone, since a missing physics.json has no line of its own to
    // follow it.
    EXPECT_EQ(d.report[2], "physics.json no es un objeto JSON");
    EXPECT_EQ(d.report[3], "smackables.json no es un archivo legible");
    EXPECT_EQ(d.report[4], kNoSeparate);

    Folder beyond;
    // 1e400 is beyond the range of a double, about 1.8e308. The parser refuses such a number, so
    // the file counts as invalid JSON and not as a value that is not finite.
    beyond.text("effects.json", "1e400");
    const std::vector<std::string> lines = beyond.read().report;
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], kNoBounds);
    EXPECT_THAT(lines[1], HasSubstr("effects.json no es JSON válido"));
    EXPECT_EQ(lines[2], kNoEffects);
    EXPECT_EQ(lines[3], kNoSeparate);
}

TEST(CrashData, AFolderInPlaceOfAFileIsSaidUnreadableThenMissing) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"bounds.json", {"bounds.json no es un archivo legible", kNoBounds}},
        {"effects.json", {"effects.json no es un archivo legible", kNoEffects, kNoSeparate}},
        {"smackables.json", {"smackables.json no es un archivo legible", kNoSeparate}},
    };
    // The other files come intact from the sample, so the report can be compared as a whole: one
    // line for the folder, then those that the missing file would give.
    for (const auto& [file, lines] : cases) {
        test::TempFolder copy;
        for (const char* name : kFiles)
            if (name != file) fs::copy_file(kSample / name, copy / name);
        // Creates the folder under the file's name with another folder inside, so it is not empty
        // either.
        fs::create_directories(copy / file / "dentro");
        EXPECT_EQ(CrashData(copy.path()).report, lines) << file;
    }
}

// Values the files may hold at their ends: each is read as written, without a line.
TEST(AllowanceCrash, ExtremeValuesAreReadUnchanged) {
    using Read = std::function<std::vector<float>(const CrashData&)>;
    const Read hitPoints = [](const CrashData& d) { return std::vector<float>{d.vehicle("car")->damage->hitPoints}; };
    const Read mass = [](const CrashData& d) { return std::vector<float>{d.vehicle("car")->mass}; };
    const Read half = [](const CrashData& d) {
        const glm::vec3 h = d.carBounds.at("CAR").prims.at(0).half;
        return std::vector<float>{h.x, h.y, h.z};
    };
    const Read center = [](const CrashData& d) {
        const glm::vec3 c = d.carBounds.at("CAR").prims.at(0).center;
        return std::vector<float>{c.x, c.y, c.z};
    };
    // Radii of -2 and 0 come back as written. The largest half-extent replaces a radius only when
    // it is absent or of another type, not when it is zero or negative.
    const Read radius = [](const CrashData& d) { return std::vector<float>{d.carBounds.at("CAR").prims.at(0).radius}; };
    const struct {
        const char* file;
        const char* pointer;  // into the car's vehicle entry, or its first primitive
        Json value;
        Read read;
    } cases[] = {
        {"physics.json", "/damage/HIT_POINTS", -1, hitPoints},  // a car that is never damaged
        {"physics.json", "/damage/HIT_POINTS", 0, hitPoints},
        {"physics.json", "/damage/HIT_POINTS", -3e38, hitPoints},
        {"physics.json", "/damage/HIT_POINTS", 3e38, hitPoints},
        {"physics.json", "/damage/HP_THRESHOLD", -5, [](const CrashData& d) { return std::vector<float>{d.vehicle("car")->damage->hpThreshold}; }},
        {"physics.json", "/mass", 0, mass},
        {"physics.json", "/mass", -3e38, mass},
        {"physics.json", "/tensorScale", {0.1, 3e38},
         [](const CrashData& d) {
             // Only x and y are compared because the case gives two numbers. The 0.1 lies right at
             // the lower limit, so it has to pass unchanged, unlike the 0.05 of the vehicle rules
             // test.
             const glm::vec3 t = d.vehicle("car")->tensorScale;
             return std::vector<float>{t.x, t.y};
         }},
        {"bounds.json", "/halfDimensions", {-1, 0, 3e38}, half},
        {"bounds.json", "/position", {3e38, -3e38, 0}, center},
        {"bounds.json", "/radius", -2, radius},
        {"bounds.json", "/radius", 0, radius},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.pointer + " = " + c.value.dump());
        const bool bounds = std::string(c.file) == "bounds.json";
        // The vehicle starts with an empty damage object because the hit point readers dereference
        // damage, which is not set for a vehicle without one.
        Json entry = bounds ? prim({"PrimVsObjects"}, {1, 1, 1}, {0, 0, 0}) : Json{{"damage", Json::object()}};
        // Indexing by JSON pointer replaces the key, or adds it when it is not there yet, such as
        // HIT_POINTS or radius.
        entry[Json::json_pointer(c.pointer)] = c.value;
        Folder f;
        if (bounds) f.put("bounds.json", {{"cars", {{{"name", "car"}, {"bounds", {entry}}}}}});
        else f.put("physics.json", {{"rigidbodyspecs", Json::object()}, {"vehicles", {{"car", entry}}}});
        const CrashData d = f.read();
        std::vector<float> expected;
        // The expectation is the case's own value cast to float. A single number is wrapped in a
        // list so that one loop serves both forms; 3e38 still fits in a float and does not become
        // infinite.
        for (const Json& v : c.value.is_array() ? c.value : Json::array({c.value})) expected.push_back(v.get<float>());
        EXPECT_EQ(c.read(d), expected);
        // The other files are absent and bring their own lines, so only lines that begin with this
        // file's name count against it.
        for (const std::string& line : d.report) EXPECT_FALSE(line.starts_with(c.file)) << line;
    }
}

// One value that will not do in a vehicle entry takes its default alone; the entry and the other
// vehicles keep everything else.
TEST(AllowanceCrash, AVehicleValueOfAnotherTypeCostsOnlyItself) {
    Folder f;
    // The bad values sit next to good ones at each level, inside rigidbody, damage and a damage
    // zone, so a reader that gave up on a whole block would lose a value checked below.
    f.put("physics.json",
          {{"rigidbodyspecs", Json::object()},
           {"vehicles",
            {{"cop",
              {{"model", 7},
               {"mass", "1800"},
               {"tensorScale", {2, "x"}},
               {"rigidbody", {{"GRAVITY", -20}, {"DRAG", "mucho"}, {"IMMOBILE_OBJECT_COLLISIONS", 1}}},
               {"damage", {{"FORCE", 50}, {"HIT_POINTS", "x"}, {"DZ_FRONT", {{"VisualScale", 3}}}, {"DZ_REAR", 2}}},
               {"behaviors", {{"damage", "DamageCopCar"}}}}},
             {"plain", {{"mass", 900}, {"damage", 5}, {"behaviors", {{"damage", 1}}}}}}}});
    const CrashData d = f.read();
    const VehicleCrashSpecs* cop = d.vehicle("cop");
    ASSERT_NE(cop, nullptr);
    EXPECT_EQ(cop->model, "COP");
    // The text "1800" is not converted to a number; the mass falls back to 1500.
    EXPECT_FLOAT_EQ(cop->mass, 1500);
    // tensorScale is read one component at a time: the 2 stays, and only the text beside it takes
    // the default of 1. DRAG is taken or refused as a whole.
    EXPECT_EQ(cop->tensorScale, glm::vec3(2, 1, 1));
    EXPECT_FLOAT_EQ(cop->rb.gravity, -20);
    EXPECT_EQ(cop->rb.drag, glm::vec3(0.0f));
    EXPECT_FALSE(cop->rb.immobileObjectCollisions);
    ASSERT_TRUE(cop->damage);
    EXPECT_FLOAT_EQ(cop->damage->force, 50);
    EXPECT_FLOAT_EQ(cop->damage->hitPoints, 0);
    // VisualScale inside DZ_FRONT ends up in the visual entry for the front zone, even though
    // DZ_REAR in the same block is of the wrong type.
    EXPECT_FLOAT_EQ(cop->damage->visual[DamageZone::front], 3);
    // The flag comes from the behavior named for damage, so the bad model and mass do not affect
    // it. In the other vehicle that name is a number, and the flag stays false.
    EXPECT_TRUE(cop->isCop);
    const VehicleCrashSpecs* plain = d.vehicle("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain->mass, 900);
    // A damage value that is not an object reads as no damage block at all, not as a block of
    // defaults.
    EXPECT_FALSE(plain->damage);
    EXPECT_FALSE(plain->isCop);
    // Lines come in the order in which the reader asks for the keys, not the order in the file:
    // IMMOBILE_OBJECT_COLLISIONS is reported before DRAG although both orders, as written and as
    // sorted, put DRAG first.
    EXPECT_THAT(d.report, ElementsAre(kNoBounds, "physics.json: vehicles.cop.model debe ser un texto: se usa el valor por defecto",
                                      "physics.json: vehicles.cop.mass debe ser un número: se usa el valor por defecto",
                                      "physics.json: vehicles.cop.tensorScale[1] debe ser un número: se usa el valor por defecto",
                                      "physics.json: vehicles.cop.rigidbody.IMMOBILE_OBJECT_COLLISIONS debe ser true o false: se usa el valor por defecto",
                                      "physics.json: vehicles.cop.rigidbody.DRAG debe ser una lista de números: se usa el valor por defecto",
                                      "physics.json: vehicles.cop.damage.HIT_POINTS debe ser un número: se usa el valor por defecto",
                                      "physics.json: vehicles.cop.damage.DZ_REAR debe ser un objeto: se usa el valor por defecto",
                                      "physics.json: vehicles.plain.damage debe ser un objeto: se usa el valor por defecto",
                                      "physics.json: vehicles.plain.behaviors.damage debe ser un texto: se usa el valor por defecto",
                                      kNoEffects, kNoSeparate));
}

TEST(CrashData, SharedIsBuiltOncePerRoot) {
    const GameData sample(kSample);
    const std::shared_ptr<const CrashData> a = CrashData::shared(sample), b = CrashData::shared(sample);
    // Compares addresses, so two equal but separate objects would fail. Both pointers are held at
    // once; whether the data outlives its last holder is not tested.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->smackables.size(), 13u);
    test::TempFolder other;
    // Only world.json is copied, so this second root has none of the four crash files and its prop
    // list has to be empty.
    for (const char* file : {"world.json"}) fs::copy_file(kSample / file, other / file);
    // The GameData is a temporary that is gone after this line, while c is still read below, so
    // the shared object must not keep a reference to it.
    const std::shared_ptr<const CrashData> c = CrashData::shared(GameData(other.path()));
    EXPECT_NE(a, c);
    EXPECT_TRUE(c->smackables.empty());
}

}  // namespace
}  // namespace crashdatatest
}  // namespace sorvanne
