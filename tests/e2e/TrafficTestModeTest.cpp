/*
 * Runs the game in its --traffic-test mode and checks what it leaves behind: exit status, Spanish
 * console text, pictures and a JSON report. Each test builds an option list, hands it to
 * runSorvanne and looks for fixed pieces of text in the result. The report's path follows from the
 * --screenshot path, tt.png giving tt.json beside it, so a test that reads the report has to ask
 * for a picture. Tests that damage the data work on a copy inside a TempFolder, which leaves
 * kMapData whole for the others. Texts are matched literally, so rewording a message in the
 * program means changing it here too.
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
namespace {

namespace fs = std::filesystem;

// A copy of the sample data with the given files removed.
fs::path sampleWithout(const TempFolder& t, const std::vector<std::string>& removed) {
    const fs::path root = t / "SLUS-24680";
    // The copy must be recursive: without that option subfolders such as cars/ are left out, and
    // the program would fail for a reason the test did not choose.
    fs::copy(kMapData, root, fs::copy_options::recursive);
    // Removing a name that is not there is no error, so a misspelt entry leaves the copy complete.
    for (const std::string& name : removed) fs::remove(root / name);
    return root;
}

TEST(TrafficTestMode, TenSecondsOfRunningReportCapturesAndRepeat) {
    TempFolder t;
    // Gives each run a folder of its own under t, so runs with equal options can be compared
    // without one overwriting the other's files. It returns the result with the picture's path,
    // from which callers find the report and the other captures. The status check is an EXPECT
    // because a fatal ASSERT cannot be used in a lambda that returns a value.
    auto runOnce = [&](const std::string& name, const std::vector<std::string>& extra = {}) {
        const fs::path png = t / name / "tt.png";
        fs::create_directories(png.parent_path());
        std::vector<std::string> args = {"--data", kMapData, "--traffic-test", "10", "--test-plan", "run",
                                         "--size", "160x90", "--screenshot", png.string()};
        // Extra options go last, after the common set, so a variant run differs from run "a" only
        // by them.
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramResult r = runSorvanne(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return std::pair(r, png);
    };
    const auto [r, png] = runOnce("a");
    EXPECT_TRUE(contains(r.out, "Prueba de tráfico: 10.0 s desde (")) << r.out;
    // The size is given as 160x90 but printed with the multiplication sign, and the newline pins
    // it as the end of its line.
    EXPECT_TRUE(contains(r.out, ") · 160×90\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "modelos de IA listos\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Choques: 3 coches con volúmenes · 13 rompibles · 1 derrumbes de persecución\n"))
        << r.out;
    for (const char* line : {"— Resultado ——————————————————————————————\n", "Tráfico: ", "Policía: ", "Carril: ",
                             "Modelos usados: ", "  persecución · ", "Rendimiento 160×90: GPU med "})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    // The three pictures, each written once, the last at the path given.
    for (const char* shot : {"tt-30.png", "tt-60.png", "tt.png"}) {
        const fs::path path = png.parent_path() / shot;
        EXPECT_TRUE(contains(r.out, "Captura: " + path.string() + "\n")) << shot;
        const auto image = readPicture(path);
        // Fatal, since the picture is dereferenced on the next lines.
        ASSERT_TRUE(image) << shot;
        EXPECT_EQ(image->width, 160);
        EXPECT_EQ(image->height, 90);
    }

    const nlohmann::json report = readReport(png.parent_path() / "tt.json");
    ASSERT_TRUE(report.is_object());
    // Pins the number of top-level keys: adding or dropping a report field fails here until the
    // count is changed with it.
    EXPECT_EQ(report.size(), 25u);
    EXPECT_EQ(report["seconds"], 10.0);
    EXPECT_GT(report["trafficSpawned"], 0);
    EXPECT_GT(report["laneFrames"], 0);
    EXPECT_EQ(report["offGroundFrames"], 0);
    EXPECT_EQ(report["wallCrossings"], 0);
    EXPECT_GE(report["copsSpawned"], 1);
    EXPECT_GE(report["pursuitsStarted"], 1);
    // An empty log has to stop the test here, because its first entry is read next.
    ASSERT_FALSE(report["pursuitLog"].empty());
    EXPECT_TRUE(contains(report["pursuitLog"][0].get<std::string>(), ": chase (calor ")) << report["pursuitLog"];
    EXPECT_TRUE(std::is_sorted(report["models"].begin(), report["models"].end()));

    const auto [again, againPng] = runOnce("b");
    nlohmann::json second = readReport(againPng.parent_path() / "tt.json");
    // The report is const, so a copy is made from which the timing keys can be erased.
    nlohmann::json first = report;
    // Frame times depend on the machine and its load, so they are taken out of both reports before
    // the comparison. Each must first be present, or a renamed key would go unnoticed here.
    for (const char* timing : {"gpuMedianMs", "gpuP95Ms", "cpuMedianMs", "cpuP95Ms"}) {
        EXPECT_TRUE(first.contains(timing)) << timing;
        first.erase(timing);
        second.erase(timing);
    }
    EXPECT_EQ(first, second) << "the same data and options give the same run";

    // The AI cars are drawn: without traffic the last picture changes; the pursuit readout is
    // drawn over it only when asked for.
    const auto bytesOf = [](const fs::path& path) {
        // Opened as binary and read with stream buffer iterators, which skip no whitespace, so the
        // comparison covers the exact file bytes.
        std::ifstream file(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    // Equal runs must give byte-identical pictures. The two inequality checks below rest on this:
    // if pictures varied from run to run, a difference would prove nothing about traffic or the
    // readout.
    EXPECT_EQ(bytesOf(png), bytesOf(againPng));
    const auto [quiet, quietPng] = runOnce("quiet", {"--no-traffic"});
    EXPECT_NE(bytesOf(quietPng), bytesOf(png)) << "traffic is drawn";
    const auto [hud, hudPng] = runOnce("hud", {"--debug-hud"});
    EXPECT_NE(bytesOf(hudPng), bytesOf(png)) << "the pursuit readout is drawn";
}

// At heat 3 every roll stands a roadblock up; the run's route passes it, and the "-control"
// picture is taken once it lies ahead of the car, not merely near it.
TEST(TrafficTestMode, ARoadblockAheadIsPictured) {
    TempFolder t;
    const fs::path png = t / "rb.png";
    // Crash impulses slow the test car more than the contact path's knocks, and the car then never
    // closes on the block within the run: this picture is about the block, so the knocks it is.
    const ProgramResult r = runSorvanne({"--data", kMapData, "--traffic-test", "55", "--test-plan", "run", "--heat",
                                         "3", "--size", "160x90", "--no-crash", "--screenshot", png.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json report = readReport(t / "rb.json");
    EXPECT_GE(report["roadblocks"], 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Captura: " + (t / "rb-control.png").string() + "\n")) << r.out;
    EXPECT_TRUE(fs::exists(t / "rb-control.png"));
}

TEST(TrafficTestMode, WithoutAPictureNothingIsWritten) {
    TempFolder t;
    RunSettings settings;
    // The run works inside the empty temporary folder, so a file written by relative path would
    // land there and be caught by the is_empty check at the end.
    settings.workingDirectory = t.path().string();
    const ProgramResult r = runSorvanne({"--data", kMapData, "--traffic-test", "0.2", "--size", "160x90"}, settings);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Prueba de tráfico: 0.2 s desde (")) << r.out;
    EXPECT_TRUE(contains(r.out, "Rendimiento 160×90: ")) << r.out;
    EXPECT_FALSE(contains(r.out, "Captura:")) << r.out;
    EXPECT_FALSE(contains(r.out, "  persecución · ")) << "the police state never changed";
    EXPECT_TRUE(fs::is_empty(t.path()));
}

TEST(TrafficTestMode, WithoutCrashPhysicsTheAIResolvesContactsItself) {
    const ProgramResult r =
        runSorvanne({"--data", kMapData, "--traffic-test", "0.5", "--size", "160x90", "--no-crash"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The run with crash physics prints this line; its absence shows that --no-crash took effect.
    EXPECT_FALSE(contains(r.out, "Choques:")) << r.out;
    EXPECT_TRUE(contains(r.out, "Carril: ")) << r.out;
    EXPECT_TRUE(contains(r.out, "Rendimiento 160×90: ")) << r.out;
}

// Each failure ends the run with status 1 and its one message, before any picture.
TEST(TrafficTestMode, FailuresSayWhatIsMissingAndEndWithStatusOne) {
    struct Case {
        const char* name;
        std::vector<std::string> removed;
        std::string picture;
        std::string message;
        // Text that must appear in neither output stream; empty skips the check. The two cases
        // that fill it require that the run stops before its "Prueba de tráfico" start line.
        std::string notSaid;
    };
    const Case cases[] = {
        {"no roads", {"roads.json"}, "tt.png",
         "; la conversión del disco los escribe: README, «Converting a disc»)\n"
         "IA no disponible (faltan roads.json o ai.json)\n",
         ""},
        // The car's own reason, then the line for a test car that cannot be placed.
        {"no test car", {"cars/BMWM3GTRE46.glb"}, "tt.png",
         "no se pudo leer cars/BMWM3GTRE46.glb\nno hay carretera cerca del punto de partida\n", "Prueba de tráfico: 0.2"},
        {"a picture named like the report", {}, "tt.json", "tt.json sería el informe JSON", "Prueba de tráfico: 0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        const fs::path root = sampleWithout(t, c.removed);
        // The picture goes beside the data copy, not in it. In the last case it is tt.json, the
        // very path the report would be given, so the two would collide.
        const fs::path picture = t / c.picture;
        const ProgramResult r = runSorvanne(
            {"--data", root.string(), "--traffic-test", "0.2", "--size", "160x90", "--screenshot", picture.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        if (!c.notSaid.empty()) {
            EXPECT_FALSE(contains(r.err + r.out, c.notSaid)) << r.err;
        }
        EXPECT_FALSE(contains(r.out, "Captura:")) << r.out;
        EXPECT_FALSE(fs::exists(picture));
    }
}

TEST(TrafficTestMode, WithoutTheZoneItStartsFromTheMissingZoneIsNamed) {
    TempFolder t;
    const fs::path root = sampleWithout(t, {});
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the program reads it.
    std::ofstream(root / "zones.json") << R"({"zones": []})";
    const ProgramResult r = runSorvanne({"--data", root.string(), "--traffic-test", "0.2", "--size", "160x90"});
    const size_t named = r.err.find("Prueba de tráfico: " + (root / "zones.json").string() +
                                    ": «zones» no tiene la zona «safehouse»; se parte de (");
    ASSERT_NE(named, std::string::npos) << r.err;
    // When no road is near that point, the reason comes before the road's line.
    EXPECT_LT(named, r.err.find("no hay carretera cerca del punto de partida")) << r.err;
}

TEST(TrafficTestMode, ANodeListingASegmentThatDoesNotExistLosesOnlyThatEntry) {
    TempFolder t;
    const fs::path root = sampleWithout(t, {});
    nlohmann::json roads = nlohmann::json::parse(std::ifstream(root / "roads.json"));
    roads["nodes"][3]["segments"].push_back(3000000000u);  // past int's range
    // The message spells out only the first bad index, 3000000000, and counts this one in its
    // ending "(y 1 índice más)". A third bad entry would change that text.
    roads["nodes"][3]["segments"].push_back(-100000000);
    std::ofstream(root / "roads.json") << roads.dump();
    const fs::path png = t / "tt.png";
    const ProgramResult r = runSorvanne(
        {"--data", root.string(), "--traffic-test", "10", "--heat", "3", "--size", "160x90", "--screenshot", png.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "IA: roads.json: nodes[3].segments[")) << r.err;
    EXPECT_TRUE(contains(r.err, "] = 3000000000 no es un segmento (hay ")) << r.err;
    EXPECT_TRUE(contains(r.err, ": se pasa por alto (y 1 índice más)\n")) << r.err;
    const nlohmann::json report = readReport(t / "tt.json");
    ASSERT_TRUE(report.is_object());
    // Cars and police still appear, so the bad entries did not cost the run its road network.
    EXPECT_GT(report["trafficSpawned"], 0);
    EXPECT_GE(report["copsSpawned"], 1);
}

TEST(TrafficTestMode, AReportThatCannotBeWrittenFailsTheRun) {
    TempFolder t;
    fs::create_directory(t / "tt.json");  // a folder where the report should go
    const ProgramResult r = runSorvanne({"--data", kMapData, "--traffic-test", "0.2", "--size", "160x90",
                                         "--screenshot", (t / "tt.png").string()});
    // The run itself completes and prints its performance line; the unwritten report alone turns
    // the status to 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "no se pudo escribir " + (t / "tt.json").string())) << r.err;
    EXPECT_TRUE(contains(r.out, "Rendimiento 160×90: ")) << "the report lines come first";
}

}  // namespace
}  // namespace sorvanne::test
