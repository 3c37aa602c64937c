/*
 * Runs the whole program in its audit mode and holds the printed text to exact figures. The first
 * test audits the sample data as it stands. The second works on a private copy, moves one finish
 * gate, then takes the road file away, so each run sees the damage left by the step before it.
 */
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;

TEST(RaceAudit, EverySampleRaceFindsItsRoadsAndMatchesItsLength) {
    const ProgramResult r = runSorvanne({"--data", kMapData, "--race-audit"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Fourteen events with gates (the challenges have none), every length within a tenth of a
    // percent but the prologue's laps, whose corners the data rounds by 2 m.
    EXPECT_TRUE(contains(r.out, "\nRutas: 14 pruebas · 0 tramos sin camino · con RaceLength: 14 · ruta/dato "
                                "mediana 1.000 (p10 0.997, p90 1.000) · dentro del ±10 %: 14\n"))
        << r.out;
    // The ratio is rounded to two decimals, so 818 m against 820 m, or 0.998, still prints as
    // 1.00.
    for (const char* line : {"  1.1.1 sprint: ruta 500 m · dato 500 m (1.00) · sin camino 0\n",
                             "  1.2.1 circuit: ruta 2441 m · dato 2441 m (1.00) · sin camino 0\n",
                             "  1.3.1 knockout: ruta 3674 m · dato 3674 m (1.00) · sin camino 0\n",
                             "  15.1.1 circuit: ruta 1220 m · dato 1220 m (1.00) · sin camino 0\n",
                             "  15.1.1.r circuit: ruta 1220 m · dato 1220 m (1.00) · sin camino 0\n",
                             "  16.2.1 circuit: ruta 818 m · dato 820 m (1.00) · sin camino 0\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << r.out;
}

TEST(RaceAudit, AGateOffTheRoadsIsALegWithoutAPathAndListedFirst) {
    // The sample data serves other tests too, so the edits go to a copy that belongs to this test.
    TempFolder t;
    const fs::path root = t / "SLUS-24680";
    fs::copy(kMapData, root, fs::copy_options::recursive);
    nlohmann::json races = nlohmann::json::parse(std::ifstream(root / "races.json"));
    for (nlohmann::json& event : races["events"])
        if (event["id"] == "DRAG_ESTE") event["finish"]["pos"] = {700, 2550, 0};  // 1.7 km beyond the city
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the program starts.
    std::ofstream(root / "races.json") << races.dump();

    const ProgramResult r = runSorvanne({"--data", root.string(), "--race-audit"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The moved finish gives 2400 / 400 = 6.00, outside the ten percent band, so 13 of the 14
    // events stay within it while the median holds. The event's own line is matched as part of the
    // same string, which proves it comes straight after the summary.
    EXPECT_TRUE(contains(r.out, "\nRutas: 14 pruebas · 1 tramos sin camino · con RaceLength: 14 · ruta/dato "
                                "mediana 1.000 (p10 0.997, p90 1.000) · dentro del ±10 %: 13\n"
                                "  1.4.1 drag: ruta 2400 m · dato 400 m (6.00) · sin camino 1\n"))
        << r.out;

    fs::remove(root / "roads.json");
    const ProgramResult noRoads = runSorvanne({"--data", root.string(), "--race-audit"});
    EXPECT_EQ(noRoads.status, 1);
    EXPECT_TRUE(contains(noRoads.err, "Carreras no disponibles\n")) << noRoads.err;
    EXPECT_FALSE(contains(noRoads.out, "Rutas:"));
}

}  // namespace
}  // namespace sorvanne::test
