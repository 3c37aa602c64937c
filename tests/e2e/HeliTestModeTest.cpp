#include "platform/image/PNG.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace heliTestMode {

namespace fs = std::filesystem;

std::string textOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The run the mode is made for: twenty seconds of pursuit, with a heat above the top level that
// must be brought back into range.
TEST(HeliTestMode, TheHelicopterComesOnceFliesAndSeesTheCarPartOfTheTime) {
    TempFolder t;
    const fs::path png = t / "out" / "h.png";
    fs::create_directories(png.parent_path());
    const ProgramResult r = runSorvanne({"--data", kMapData, "--heli-test", "20", "--heat", "9", "--size", "160x90",
                                         "--screenshot", png.string()});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string jsonText = textOf(t / "out" / "h-heli.json");
    EXPECT_EQ(jsonText.rfind("{\n  \"costToState\": ", 0), 0u) << "pretty-printed, keys sorted";
    const nlohmann::json report = nlohmann::json::parse(jsonText, nullptr, false);
    ASSERT_TRUE(report.is_object()) << jsonText;
    EXPECT_EQ(report.size(), 12u) << report;
    EXPECT_EQ(report["seconds"], 20.0);
    EXPECT_EQ(report["spawned"], 1);
    EXPECT_GT(report["heliSeconds"], 10.0) << "it stays in the air";
    EXPECT_LE(report["heliSeconds"], 20.0);
    EXPECT_GT(report["lineOfSightPct"], 0.0);
    EXPECT_LT(report["lineOfSightPct"], 100.0) << "it arrives from out of sight";
    EXPECT_LE(report["distanceMin"], report["distanceMean"]);
    EXPECT_LE(report["distanceMean"], report["distanceMax"]);
    EXPECT_LT(report["distanceMin"], 100.0) << "it closes on the car";
    EXPECT_GT(report["distanceMax"], 150.0) << "it came from afar";
    EXPECT_EQ(report["pursuitState"], "chase");
    EXPECT_GE(report["costToState"], 2000) << "a helicopter in a chase costs the state";
    EXPECT_GT(report["gpuMedianMs"], 0.0);
    EXPECT_GT(report["cpuMedianMs"], 0.0);

    // The manager's own lines first, then one line every two seconds of helicopter flight, at the
    // clamped heat.
    const auto& log = report["log"];
    ASSERT_GE(log.size(), 6u) << log;
    EXPECT_TRUE(contains(log[0], "s: helicóptero (combustible 60 s) en (")) << log[0];
    for (size_t i = 1; i < log.size(); ++i) {
        const std::string line = log[i];
        EXPECT_TRUE(contains(line, " s: modo ") && contains(line, " m del jugador · altura ")) << line;
        EXPECT_TRUE(contains(line, " · calor 5.00 · chase")) << line;
        EXPECT_TRUE(contains(r.out, "  " + line + "\n")) << line;
    }
    EXPECT_TRUE(std::any_of(log.begin() + 1, log.end(), [](const auto& l) { return contains(l, " · ve sí · "); }));

    // The summary: every member but the log, sorted by key.
    const size_t at = r.out.find("— helicóptero: costToState=");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string summary = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_TRUE(contains(summary, " · pursuitState=chase · seconds=20.0 · spawned=1")) << summary;
    EXPECT_FALSE(contains(summary, "log=")) << summary;
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '='), 11) << summary;

    for (const char* shot : {"h-heli-4s.png", "h-heli-15s.png", "h-heli-final.png"}) {
        const fs::path path = t / "out" / shot;
        EXPECT_TRUE(contains(r.out, "Captura: " + path.string() + "\n")) << shot;
        const std::string bytes = textOf(path);
        const auto image = platform::PNG::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(image) << shot;
        EXPECT_EQ(image->width, 160);
        EXPECT_EQ(image->height, 90);
    }
    EXPECT_FALSE(fs::exists(png)) << "the pictures carry their own names";
}

// No frame (no time, or a negative one): the final picture, and the members that divide by
// helicopter frames are the integer 0.
TEST(HeliTestMode, ARunWithoutFramesHasNoHelicopterFigures) {
    for (const char* seconds : {"0", "-5"}) {
        SCOPED_TRACE(seconds);
        TempFolder t;
        const ProgramResult r = runSorvanne(
            {"--data", kMapData, "--heli-test", seconds, "--size", "160x90", "--screenshot", (t / "z.png").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(t / "z-heli-final.png"));
        const nlohmann::json report = nlohmann::json::parse(textOf(t / "z-heli.json"), nullptr, false);
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["spawned"], 0);
        EXPECT_EQ(report["heliSeconds"], 0.0);
        EXPECT_TRUE(report["lineOfSightPct"].is_number_integer() && report["lineOfSightPct"] == 0) << report;
        EXPECT_TRUE(report["distanceMean"].is_number_integer() && report["distanceMean"] == 0) << report;
        EXPECT_EQ(report["distanceMin"], 1e9);
        EXPECT_EQ(report["distanceMax"], 0.0);
        EXPECT_EQ(report["pursuitState"], "none");
        EXPECT_TRUE(report["log"].empty());
    }
}

// Police switched off, or a helicopter without its model: the run goes its length and the
// helicopter never comes.
TEST(HeliTestMode, WithoutPoliceOrAHelicopterModelTheRunHasNoHelicopter) {
    const struct {
        const char* name;
        const char* option;
        const char* removed;
    } cases[] = {
        {"no police", "--no-police", nullptr},
        {"no helicopter model", nullptr, "COPHELI.glb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        const fs::path data = t / "data";
        fs::copy(kMapData, data, fs::copy_options::recursive);
        if (c.removed) fs::remove(data / "cars" / c.removed);
        std::vector<std::string> args = {"--data",      data.string(), "--heli-test",          "1", "--size", "160x90",
                                         "--screenshot", (t / "h.png").string()};
        if (c.option) args.push_back(c.option);
        const ProgramResult r = runSorvanne(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json report = nlohmann::json::parse(textOf(t / "h-heli.json"), nullptr, false);
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["seconds"], 1.0);
        EXPECT_EQ(report["spawned"], 0);
        EXPECT_EQ(report["heliSeconds"], 0.0);
        EXPECT_TRUE(report["lineOfSightPct"].is_number_integer() && report["lineOfSightPct"] == 0) << report;
        EXPECT_EQ(report["distanceMin"], 1e9);
        EXPECT_TRUE(fs::exists(t / "h-heli-final.png"));
    }
}

// Whatever keeps the test car, the helicopter manager or the report away ends the run with status
// 1; what the test itself cannot start with it leaves unsaid (the model library names the model).
TEST(HeliTestMode, WhatCannotGiveAHelicopterSaysWhyAndFails) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
        std::string unsaid = {};  // words the run must not write
        // Spoils a copy of the sample data, given with the folder the outputs go to.
        std::function<void(const fs::path& data, const fs::path& out)> spoil = {};
        bool runs = false;  // the summary comes before the failure
    };
    const Case cases[] = {
        {"no helicopter", {"--heli-test", "0.1", "--no-heli"}, "sin helicóptero (--no-heli)\n"},
        {"no crash physics", {"--heli-test", "0.1", "--no-crash"},
         "sin IA o sin choques (faltan roads.json/ai.json o --no-crash)\n"},
        // Polled for the whole minute: a failed build is asked for again until the time is out.
        {"no test car", {"--heli-test", "0.1"}, "/cars/BMWM3GTRE46.glb\n", "modelo de IA",
         [](const fs::path& d, const fs::path&) { fs::remove(d / "cars" / "BMWM3GTRE46.glb"); }},
        {"no road near the safehouse", {"--heli-test", "0.1"}, "", "carretera",
         [](const fs::path& d, const fs::path&) {
             nlohmann::json zones = nlohmann::json::parse(textOf(d / "zones.json"));
             zones["zones"][0]["respawn"]["position"] = {90000.0, 90000.0, 0.0};
             std::ofstream(d / "zones.json") << zones.dump();
         }},
        {"report path taken by a folder", {"--heli-test", "0.1"}, "no se pudo escribir ", "",
         [](const fs::path&, const fs::path& out) { fs::create_directories(out / "h-heli.json"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        const fs::path data = t / "data";
        fs::copy(kMapData, data, fs::copy_options::recursive);
        if (c.spoil) c.spoil(data, t.path());
        std::vector<std::string> args = {"--data", data.string(), "--size", "160x90", "--screenshot",
                                         (t / "h.png").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = runSorvanne(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        if (!c.unsaid.empty()) {
            EXPECT_FALSE(contains(r.err, c.unsaid)) << r.err;
        }
        EXPECT_EQ(contains(r.out, "— helicóptero: "), c.runs) << r.out;
        EXPECT_EQ(fs::exists(t / "h-heli-final.png"), c.runs);
    }
}

}  // namespace heliTestMode
}  // namespace sorvanne::test
