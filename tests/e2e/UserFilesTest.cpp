// The player's own files damaged in the user folder, and the run that meets them: each ends with
// its exit status and one true message naming the file and where it will be kept, never a
// signal or a hang, and nothing the player had is written over.
#include "platform/window/VirtualDisplay.h"
#include "support/DamagedFiles.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "support/UserRun.h"
#include "support/WriteFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace sorvanne::test::userfiles {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Damage {
    const char* name;
    std::function<void(const fs::path& file)> make;
    std::string says;  // @ stands for the file
};

std::string named(std::string text, const fs::path& file) {
    text.replace(text.find('@'), 1, file.string());
    return text;
}

std::function<void(const fs::path&)> text(std::string contents) {
    return [contents](const fs::path& file) { writeText(file, contents); };
}

// What no regular read would survive: a folder, a FIFO no one writes, a 2 GB hole, a link to itself.
void folder(const fs::path& file) { fs::create_directories(file / "dentro"); }
void fifo(const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }
void sparse(const fs::path& file) {
    writeText(file, "{");
    fs::resize_file(file, int64_t(2) << 30);
}
void linkLoop(const fs::path& file) { fs::create_symlink(file.filename(), file); }

TEST(UserFiles, ASettingsFileThatCannotBeUsedIsToldInOneLine) {
    const std::string keptAs = "; se usan los valores por defecto y el archivo se guardará aparte como @.bad\n";
    const Damage cases[] = {
        {"one trailing comma", text(R"({"lightBar": {"default": {"mode": "off"}},})"), "@ no es JSON válido (byte 43)"},
        {"a folder", folder, "no se pudo leer @: no es un archivo normal"},
        {"a FIFO", fifo, "no se pudo leer @: no es un archivo normal"},
        {"2 GB, sparse", sparse, "no se pudo leer @: ocupa más de 1 GiB"},
        {"a link loop", linkLoop, "no se pudo leer @: hay un bucle de enlaces simbólicos"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder home;
        const fs::path file = home / "xdg/Sorvanne/settings.json";
        fs::create_directories(file.parent_path());
        c.make(file);
        const ProgramResult r = runWithin30s(home, {"--lightbar-test"});
        expectEndedWithStatus(r);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, named(c.says, file) + named(keptAs, file));
        EXPECT_EQ(r.out.rfind("Modo actual: paint", 0), 0u) << r.out;  // the defaults
        EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + ".bad"))) << "a mode that writes nothing moves nothing";
    }
}

// A value of the wrong type or range in the settings: one line naming the file and the key, the
// default for this run, the rest of the player's choices kept, and the file as they wrote it.
TEST(UserFiles, ASettingsValueOfTheWrongTypeOrRangeIsToldOnceAndItsDefaultUsed) {
    // The sound record is read whole: a field that will not do costs both their defaults.
    const std::string both = "; se usan los valores por defecto (true y 0.8)\n";
    const struct {
        const char* name;
        std::string settings;
        std::string says;   // @ stands for the file
        std::string sound;  // the sound line's end
    } cases[] = {
        {"a gain past float range", R"({"sound": {"master": 1e39}})", "@: «sound.master» debe ser un número finito" + both,
         "volumen 80 %\n"},
        {"a gain as text", R"({"sound": {"enabled": false, "master": "0.5"}})", "@: «sound.master» debe ser un número" + both,
         "volumen 80 %\n"},
        {"a switch as a number", R"({"sound": {"enabled": 0, "master": 0.5}})",
         "@: «sound.enabled» debe ser true o false" + both, "volumen 80 %\n"},
        {"a key twice", R"({"sound": {"enabled": false, "master": 0.5, "master": 0.25}})",
         "@: la clave «sound.master» está repetida; se toma el último valor; el archivo se guardará aparte como @.bad\n",
         "volumen 25 % (apagado)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder home;
        const fs::path file = home / "xdg/Sorvanne/settings.json";
        fs::create_directories(file.parent_path());
        writeText(file, c.settings);
        const ProgramResult r = runWithin30s(home, {"--sound-test", "--data", kSample.string()});
        expectEndedWithStatus(r);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string says = c.says;
        for (size_t at; (at = says.find('@')) != std::string::npos;) says.replace(at, 1, file.string());
        EXPECT_EQ(r.err, says);
        EXPECT_NE(r.out.find(c.sound), std::string::npos) << r.out;
        EXPECT_EQ(contentsOf(file), c.settings) << "nothing the player wrote is lost";
    }
}

TEST(UserFiles, AQuickRaceKeepsASettingsFileItCannotReadAsideBeforeSaving) {
    const TempFolder home;
    const fs::path file = home / "xdg/Sorvanne/settings.json";
    const std::string broken =
        R"({"music": {"volume": 0.5}, "movies": {"enabled": true, "intro": false}, "lightBar": {"cars": {}},})";
    fs::create_directories(file.parent_path());
    writeText(file, broken);
    const ProgramResult r = runWithin30s(home, {"--data", kSample.string(), "--quickrace-test", "--size", "64x48",
                                                "--screenshot", (home / "qr.png").string()});
    expectEndedWithStatus(r);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string line = file.string() + " no es JSON válido (byte 98); se usan los valores por defecto y el "
                                             "archivo se guardará aparte como " + file.string() + ".bad\n";
    size_t told = 0;
    for (size_t at = r.err.find(line); at != std::string::npos; at = r.err.find(line, at + 1)) ++told;
    EXPECT_EQ(told, 1u) << r.err;
    EXPECT_EQ(contentsOf(file.string() + ".bad"), broken) << "every key the player had";
    const Json saved = Json::parse(contentsOf(file), nullptr, false);
    EXPECT_TRUE(saved.contains("quickRace")) << saved.dump();
}

class UserFilesWindow : public ::testing::Test {
protected:
    void SetUp() override {
        display = VirtualDisplay::start(160, 90);
        if (!display) GTEST_SKIP() << "Xvfb no está instalado";
    }
    std::unique_ptr<VirtualDisplay> display;
};

// The career continues only in the windowed game; a save it cannot use is told before play.
TEST_F(UserFilesWindow, ASaveThatCannotBeUsedIsToldAtStartUp) {
    Json outOfRange = Json::parse(R"({"bestTimes": {}, "bossRacesWon": [], "bounty": 0, "cars": ["M3GTRCAREERSTART"],
        "cash": 0, "challengesDone": [], "currentBin": 15, "currentCar": "M3GTRCAREERSTART",
        "lastSaved": "2026-01-01T00:00:00Z", "milestonesDone": [], "racesWon": [], "rivalsDefeated": [], "version": 1})");
    outOfRange["currentBin"] = "15";
    const Damage cases[] = {
        {"empty", text(""), "@ no es JSON válido (byte 1)"},
        {"a FIFO", fifo, "no se pudo leer @: no es un archivo normal"},
        {"2 GB, sparse", sparse, "@ ocupa más de 8 MiB; no es una partida"},
        {"100,000 deep", text(std::string(100000, '[') + std::string(100000, ']')), "@ anida más de 64 niveles"},
        {"currentBin a text", text(outOfRange.dump()), "@: currentBin debe ser un número entero"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder home;
        const fs::path file = home / "xdg/Sorvanne/save.json";
        fs::create_directories(file.parent_path());
        c.make(file);
        const fs::file_type type = fs::symlink_status(file).type();
        const ProgramResult r = runWithin30s(
            home, {"--data", kSample.string(), "--no-ui", "--career", "--no-movies", "--quit-after", "1"},
            {{"DISPLAY", display->name()}, {"SORVANNE_NO_ALERT", "1"}, {"NO_AT_BRIDGE", "1"}});
        expectEndedWithStatus(r);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string line = "Partida: " + named(c.says, file) +
                                 "; empieza una carrera nueva y la partida se guardará aparte como " + file.string() +
                                 ".bad\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        // Kept whole until the new career first saves.
        EXPECT_TRUE(fs::symlink_status(file).type() == type ||
                    fs::symlink_status(file.string() + ".bad").type() == type);
    }
}

// A save whose values cannot be true is played put right, told in one line before play, and the
// player's file kept whole: never told as a file the data folder lacks.
TEST_F(UserFilesWindow, ASaveWhoseValuesCannotBeTrueIsPutRightAndKeptWhole) {
    const Json good = Json::parse(R"({"bestTimes": {}, "bossRacesWon": [], "bounty": 0, "cars": ["M3GTRCAREERSTART"],
        "cash": 0, "challengesDone": [], "currentBin": 15, "currentCar": "M3GTRCAREERSTART",
        "lastSaved": "2026-01-01T00:00:00Z", "milestonesDone": [], "racesWon": [], "rivalsDefeated": [], "version": 1})");
    const auto with = [&](const Json& changes) {
        Json json = good;
        json.update(changes);
        return json.dump();
    };
    std::vector<std::string> wins;
    for (int i = 0; i < 200000; ++i) wins.push_back("CARRERA_" + std::to_string(i));
    std::string twice = good.dump();
    twice.insert(1, R"("cash": 5, )");
    const struct {
        const char* name;
        std::string save;
        std::string says;
    } cases[] = {
        {"currentBin 2^63-1", with({{"currentBin", INT64_MAX}}),
         "«currentBin» debe estar entre 0 y 16 (es 9223372036854775807): se usa 15"},
        {"a car that does not exist", with({{"currentCar", "NOEXISTE"}, {"cars", {"M3GTRCAREERSTART", "NOEXISTE"}}}),
         "«cars» nombra 1 coches que no existen: se quitan; «currentCar» nombra un coche que no existe (NOEXISTE): se "
         "usa M3GTRCAREERSTART"},
        {"200,000 races won", with({{"racesWon", wins}}), "«racesWon» tiene 200000 entradas"},
        {"a rival of no bin", with({{"rivalsDefeated", {-1}}}), "«rivalsDefeated» tiene 1 entradas repetidas o fuera de 1…15"},
        {"a key twice", twice, "la clave «cash» está repetida: se toma el último valor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder home;
        const fs::path file = home / "xdg/Sorvanne/save.json";
        fs::create_directories(file.parent_path());
        writeText(file, c.save);
        const ProgramResult r = runWithin30s(
            home, {"--data", kSample.string(), "--no-ui", "--career", "--no-movies", "--quit-after", "1"},
            {{"DISPLAY", display->name()}, {"SORVANNE_NO_ALERT", "1"}, {"NO_AT_BRIDGE", "1"}});
        expectEndedWithStatus(r);
        EXPECT_EQ(r.status, 0) << r.err;
        const size_t at = r.err.find("Partida: " + file.string() + " tiene valores que no pueden ser (");
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_NE(line.find("); se juega así y la partida se guardará aparte como " + file.string() + ".bad"),
                  std::string::npos)
            << line;
        EXPECT_EQ(r.err.find("Partida: ", at + 1), std::string::npos) << "told once\n" << r.err;
        EXPECT_EQ(r.err.find("falta"), std::string::npos) << r.err;
        const bool saved = fs::exists(file.string() + ".bad");
        EXPECT_EQ(contentsOf(saved ? file.string() + ".bad" : file.string()), c.save) << "kept whole";
    }
}

// A save put right at start, on a disk with no room for the next one: every failed save is told,
// the player's file stays under its name and is copied aside once, and the next start, with
// room, continues the same career.
TEST_F(UserFilesWindow, ASaveThatCannotBeWrittenLeavesThePlayersFileForTheNextStart) {
    const TempFolder home;
    const fs::path file = home / "xdg/Sorvanne/save.json";
    fs::create_directories(file.parent_path());
    // In bin 12, its rival's movie not yet seen: continuing saves at once.
    const std::string save = Json{{"bestTimes", Json::object()}, {"bossRacesWon", Json::array()}, {"bounty", 900},
                                  {"cars", {"M3GTRCAREERSTART"}}, {"cash", 12345}, {"challengesDone", Json::array()},
                                  {"currentBin", 12}, {"currentCar", "M3GTRCAREERSTART"},
                                  {"lastSaved", "2026-01-01T00:00:00Z"}, {"milestonesDone", Json::array()},
                                  {"racesWon", {"NOEXISTE"}}, {"rivalsDefeated", {15, 14, 13}}, {"version", 1}}
                                 .dump();
    writeText(file, save);
    const std::vector<std::string> args = {"--data", kSample.string(), "--career", "--quit-after", "3"};
    const std::map<std::string, std::optional<std::string>> env = {
        {"DISPLAY", display->name()}, {"SORVANNE_NO_ALERT", "1"}, {"NO_AT_BRIDGE", "1"}};
    const std::string repaired = "Partida: " + file.string() + " tiene valores que no pueden ser («racesWon» nombra 1 "
                                 "pruebas que no existen: se quitan); se juega así y la partida se guardará aparte como " +
                                 file.string() + ".bad\n";
    ProgramResult r;
    {
        // Room for a copy of the player's file, not for the pretty-printed save.
        const FileSizeLimit fullDisk(save.size() + 40);
        r = runWithin30s(home, args, env);
    }
    expectEndedWithStatus(r);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(repaired), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Partida: no se pudo guardar " + file.string() +
                         ": no se pudo escribir el archivo temporal: supera el tamaño de archivo permitido\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(contentsOf(file), save) << "the player's file under its name";
    EXPECT_EQ(contentsOf(file.string() + ".bad"), save);

    r = runWithin30s(home, args, env);
    expectEndedWithStatus(r);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(repaired), std::string::npos) << "the copy kept before is where it is kept\n" << r.err;
    EXPECT_EQ(r.err.find("no se pudo guardar"), std::string::npos) << r.err;
    const Json saved = Json::parse(contentsOf(file), nullptr, false);
    EXPECT_EQ(saved.value("currentBin", 0), 12) << "the same career";
    EXPECT_EQ(saved.value("cash", 0), 12345);
    EXPECT_EQ(saved.value("moviesSeen", Json()), Json::array({"BLACKLIST_12"})) << "and it saved";
    EXPECT_EQ(contentsOf(file.string() + ".bad"), save);
    EXPECT_FALSE(fs::exists(file.string() + ".bad.2")) << "kept once";
}

}  // namespace
}  // namespace sorvanne::test::userfiles
