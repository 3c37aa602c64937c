/*
 * Runs the program's --crash-test mode on the sample city and checks what it leaves behind: exit
 * status, printed lines, a JSON report and pictures. Every run goes through crashTest(), which
 * sets the data folder, the scenario list and a small picture size. The --screenshot path decides
 * where the files go: c.png leads to c-crash.json and to pictures named c-<shot>.png beside it.
 * Without that option the mode only prints. The remaining tests cover scenarios that cannot run, a
 * report that cannot be written and the choice of the starting stretch.
 */
#include "platform/image/PNG.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace crash_test_mode {

namespace fs = std::filesystem;

// Takes the scenarios as one comma-separated string. A list of just "," names none, which the
// tests use when only the lines around the scenarios matter.
ProgramResult crashTest(const std::string& scenarios, const std::vector<std::string>& extra,
                        const std::string& data = kMapData) {
    std::vector<std::string> args = {"--data", data, "--crash-test", scenarios, "--size", "160x90"};
    // The extra options follow the fixed ones, so a test adds to the common command line without
    // repeating it.
    args.insert(args.end(), extra.begin(), extra.end());
    return runSorvanne(args);
}

// One run serves every check of the four scenarios.
TEST(CrashTestMode, StagedCrashesHitWreckKnockAndCollapse) {
    TempFolder t;
    // Only a stem in practice: the report and the pictures checked below take their folder and the
    // start of their names from it.
    const fs::path png = t / "out" / "c.png";
    fs::create_directories(png.parent_path());
    const ProgramResult r = crashTest("frontal,lateral,rompibles,derrumbe", {"--screenshot", png.string()});
    // An ASSERT, since a failed run would make every check of the report below fail with it.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Prueba de choques: frontal, lateral, rompibles, derrumbe · 3 coches con volúmenes, "
                                "13 rompibles\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Tramo recto: segmento ")) << r.out;
    // The leading newlines tie each text to the start of a line, so a match inside another line
    // does not count.
    for (const char* line : {"\n— frontal: impacts=", "\n— lateral: hit1=[", "\n— rompibles: impacts=",
                             "\n— derrumbe: breaker=WaterTowerMoment · ", "\nGolpes (stitches pedidos): CRSH_",
                             "\nCoste de los choques: mediana "})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    const fs::path jsonPath = t / "out" / "c-crash.json";
    EXPECT_TRUE(contains(r.out, "\nResultados: " + jsonPath.string() + "\n")) << r.out;

    const nlohmann::json report = readReport(jsonPath);
    ASSERT_TRUE(report.is_object()) << r.out;
    for (const char* name : {"frontal", "lateral", "rompibles", "derrumbe"}) {
        SCOPED_TRACE(name);
        // Must hold before the lookups that follow: report is const, and indexing a const JSON
        // object with a key it lacks is undefined.
        ASSERT_TRUE(report.contains(name));
        EXPECT_EQ(report[name]["scenario"], name);
        EXPECT_TRUE(report[name]["log"].is_array());
        // A scenario that could not be staged carries an "error" field, as the unknown one in the
        // next test does.
        EXPECT_FALSE(report[name].contains("error"));
    }
    EXPECT_FALSE(report["sounds"].empty());

    // Head-on: the traffic car is knocked loose, the player loses speed, and the bodies barely overlap.
    const nlohmann::json& frontal = report["frontal"];
    EXPECT_GE(frontal["impacts"], 1);
    EXPECT_EQ(frontal["trafficDynamic"], true);
    EXPECT_GT(frontal["playerKmhAfterHit"], 0);
    // Together with the check above, the speed must drop without reaching zero: the player is
    // slowed by the hit, not stopped.
    EXPECT_LT(frontal["playerKmhAfterHit"], frontal["playerKmhBefore"]);
    // Ties the overlap to a limit, in metres by the field's name, so bodies passing through each
    // other would be noticed.
    EXPECT_LT(frontal["maxPenetrationM"], 0.5);
    EXPECT_EQ(frontal["playerDamageZones"].size(), 10u);

    // Side rams wreck the police car within four.
    const nlohmann::json& lateral = report["lateral"];
    // An upper limit only: wrecking the car in fewer rams is just as good.
    EXPECT_LE(lateral["rams"], 4);
    EXPECT_EQ(lateral["hit2"]["destroyed"], true);
    // Goes with destroyed: the wrecked car's copLife stands at 1.0 or more, not at zero.
    EXPECT_GE(lateral["hit2"]["copLife"], 1.0);
    EXPECT_GT(lateral["hit1"]["brokenPanels"], 0);
    // The run's own statistics must agree with the scenario: one police car wrecked, counted once.
    EXPECT_EQ(lateral["statsCopsDestroyed"], 1);

    const nlohmann::json& rompibles = report["rompibles"];
    // At least three objects have to stand in the car's line, though knocking over a single one is
    // enough below.
    EXPECT_GT(rompibles["inLine"], 2);
    EXPECT_GE(rompibles["knocked"], 1);
    // The whole list is compared, so any kind besides cones would fail.
    EXPECT_EQ(rompibles["types"], nlohmann::json({"cone"}));

    const nlohmann::json& derrumbe = report["derrumbe"];
    EXPECT_EQ(derrumbe["triggered"], true);
    EXPECT_EQ(derrumbe["copsImmobilized"], 2);
    EXPECT_EQ(derrumbe["trigger"], "watertowersupport");
    EXPECT_EQ(derrumbe["uiState"], "game");  // the test's HUD without menus

    // Three pictures for each of the first three scenarios and four for the collapse; the names
    // are fixed by the program.
    for (const char* shot : {"frontal-1-golpe", "frontal-2-despues", "frontal-3-final", "lateral-1-golpe",
                             "lateral-2-panel", "lateral-3-destruido", "rompibles-1", "rompibles-2",
                             "rompibles-3-final", "derrumbe-1", "derrumbe-2", "derrumbe-3", "derrumbe-final"}) {
        const fs::path path = t / "out" / ("c-" + std::string(shot) + ".png");
        const auto image = readPicture(path);
        // Stops here if the picture is missing or unreadable, because the size is read through it
        // next.
        ASSERT_TRUE(image) << shot;
        // The size crashTest() asks for with --size, 160x90.
        EXPECT_EQ(image->width, 160);
        EXPECT_EQ(image->height, 90);
    }
}

// Each of these ends with status 1 and says why.
TEST(CrashTestMode, WhatCouldNotRunFailsTheRun) {
    TempFolder t;
    // A copy of the sample city without the traffic car's model.
    const fs::path noSedan = t / "no-sedan";
    fs::copy(kMapData, noSedan, fs::copy_options::recursive);
    // The model belongs to the traffic car that the frontal scenario needs; all the other data
    // stays in place, so only building that car can fail.
    fs::remove(noSedan / "cars" / "TRAF4DSEDA.glb");

    struct Case {
        const char* name;
        std::string scenarios;
        std::string data;
        // Text to be found in standard error; empty when the case expects no particular message
        // there.
        std::string err;
        nlohmann::json record;  // the report's record of the scenario, when one is expected
    };
    // In "frontal!," the comma ends the name and is not part of it: the record is filed under
    // "frontal!", exactly as typed.
    const Case cases[] = {
        {"an unknown scenario", "frontal!,", kMapData, "",
         {{"scenario", "frontal!"}, {"error", "escenario desconocido"}, {"log", nlohmann::json::array()}}},
        // Given up as soon as its build failed, not after the model wait.
        // The record keeps only its name and log; the reason goes to standard error.
        {"a model that does not load", "frontal", noSedan.string(), "no se pudo crear el coche de IA TRAF4DSEDA\n",
         {{"scenario", "frontal"}, {"log", nlohmann::json::array()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, named after it, so one case's report cannot be taken
        // for the other's. The names hold spaces, which the program's paths must bear.
        const fs::path png = t / c.name / "c.png";
        fs::create_directories(png.parent_path());
        const ProgramResult r = crashTest(c.scenarios, {"--size", "160x90", "--screenshot", png.string()}, c.data);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        // The closing summaries are printed even when no scenario could be run.
        EXPECT_TRUE(contains(r.out, "\nGolpes (stitches pedidos): ")) << r.out;
        EXPECT_TRUE(contains(r.out, "\nCoste de los choques: mediana ")) << r.out;
        const nlohmann::json report = readReport(png.parent_path() / "c-crash.json");
        ASSERT_TRUE(report.is_object()) << r.out;
        const std::string name = c.record["scenario"];
        // Compared as a whole, so an added or missing field fails too.
        EXPECT_EQ(report[name], c.record);
    }

    // A report that cannot be written: a folder stands where it goes.
    fs::create_directories(t / "blocked" / "c-crash.json");
    // No scenario is named, so none can fail: the status of 1 has to come from the report alone.
    const ProgramResult blocked =
        crashTest(",", {"--size", "160x90", "--screenshot", (t / "blocked" / "c.png").string()});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_TRUE(contains(blocked.err, "no se pudo escribir " + (t / "blocked" / "c-crash.json").string()))
        << blocked.err;
    // The path is announced only once the report has been written.
    EXPECT_FALSE(contains(blocked.out, "Resultados:")) << blocked.out;

    const ProgramResult noCrash = crashTest("frontal", {"--size", "160x90", "--no-crash"});
    EXPECT_EQ(noCrash.status, 1);
    // With crashes switched off the mode gives up before its heading, so it prints no scenario
    // list either.
    EXPECT_TRUE(contains(noCrash.err, "sin IA o sin choques (faltan roads.json/ai.json o --no-crash)\n"))
        << noCrash.err;
    EXPECT_FALSE(contains(noCrash.out, "Prueba de choques")) << noCrash.out;
}

// Without a picture path the run reports on standard output only.
TEST(CrashTestMode, WithoutAPictureNothingIsWritten) {
    TempFolder t;
    RunSettings settings;
    // A file written by mistake to a relative path would land in this empty folder, where the last
    // check of the test finds it.
    settings.workingDirectory = t.path().string();
    const ProgramResult r =
        runSorvanne({"--data", kMapData, "--crash-test", "bogus", "--size", "160x90"}, settings);
    EXPECT_EQ(r.status, 1);
    // Without a report file, the reason for the failure must still reach the user on standard
    // output.
    EXPECT_TRUE(contains(r.out, "\n— bogus: error=escenario desconocido · scenario=bogus\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Captura:")) << r.out;
    EXPECT_FALSE(contains(r.out, "Resultados:")) << r.out;
    EXPECT_TRUE(fs::is_empty(t.path()));
}

// The stretch is looked for near the safehouse, or near the point of --cam when it has three
// numbers or more; fewer are said to be ignored.
TEST(CrashTestMode, CamWithThreeNumbersMovesTheStart) {
    struct Case {
        std::vector<std::string> cam;
        std::string line;
        std::string err;
    };
    // Three and four numbers give the same stretch, so the fourth does not affect the search. Two
    // numbers fall back to the default stretch, segment 26, and add the message.
    const Case cases[] = {
        {{}, "Tramo recto: segmento 26 desde (310, 300, 0)", ""},
        {{"--cam", "400,120,0"}, "Tramo recto: segmento 19 desde (310, 200, 0)", ""},
        {{"--cam", "400,120,0,90"}, "Tramo recto: segmento 19 desde (310, 200, 0)", ""},
        {{"--cam", "400,120"}, "Tramo recto: segmento 26 desde (310, 300, 0)",
         "--cam: valor no válido «400,120»; hacen falta 3 números x,y,z o más; se ignora\n"},
    };
    for (const Case& c : cases) {
        // The starting stretch is printed even with no scenario named, so the cheapest run will
        // do.
        const ProgramResult r = crashTest(",", c.cam);
        EXPECT_TRUE(contains(r.out, "\n" + c.line + " ")) << r.out;
        // When no message is expected, the option must not be mentioned at all; other output on
        // standard error is allowed.
        EXPECT_TRUE(c.err.empty() ? !contains(r.err, "--cam:") : contains(r.err, c.err)) << r.err;
    }
}

}  // namespace crash_test_mode
}  // namespace sorvanne::test
