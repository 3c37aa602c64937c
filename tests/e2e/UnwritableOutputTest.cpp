#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;

// Every windowless mode that writes, run where its output cannot go: a plain file stands where a
// folder should (which stops root too), or a folder where a file should. Each run says which file
// it could not write and ends non-zero; none says it wrote.
TEST(UnwritableOutput, EveryWritingModeSaysSoAndFails) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // @ stands for the blocked path
        std::string blocked;            // relative to the run's folder, made a plain file or a folder
        bool folder;                    // the blocked path is a folder where a file goes
        std::string told;               // a part of the error output, @ for the blocked path
        std::string notSaid;            // a part of the output that would claim success; empty: none
    };
    const Case cases[] = {
        {"a capture", {"--data", kMapData, "--size", "160x90", "--screenshot", "@/shot.png"}, "shot", false,
         "no se pudo escribir @/shot.png: no existe la carpeta @", "Captura:"},
        {"a traffic test's report", {"--data", kMapData, "--traffic-test", "0.2", "--size", "160x90", "--screenshot", "tt.png"},
         "tt.json", true, "no se pudo escribir tt.json: no se pudo sustituir el archivo: es una carpeta", ""},
        {"the radio test's folder", {"--radio-test", "--data", kMapData}, ".build", false,
         "Radio: no se pudo crear la carpeta @/radio-test: ", "WAV →"},
        {"the music test's folder", {"--music-test", "--data", kMapData, "--seconds", "20"}, ".build", false,
         "no se pudo escribir @/music-test/music.wav: no existe la carpeta @/music-test", ""},
        {"the movie test's folder", {"--data", kMapData, "--movie-test", "STORYFMV_BLA134", "--size", "160x90"}, ".build",
         false, "Película: no se pudo crear la carpeta .build/movie-test/STORYFMV_BLA134: ", "capturas y audio.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder work;
        const fs::path blocked = work / c.blocked;
        if (c.folder) fs::create_directories(blocked);
        else std::ofstream(blocked) << "x";
        const auto fill = [&](std::string text) {
            for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, blocked.string());
            return text;
        };
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(fill(a));
        const ProgramResult r = runSorvanne(args, {.env = {{"HOME", work.path().string()},
                                                          {"XDG_DATA_HOME", (work / "data").string()},
                                                          {"SDL_AUDIODRIVER", "dummy"}},
                                                  .workingDirectory = work.path().string()});
        EXPECT_NE(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.status, -1) << "ended by a signal";
        EXPECT_TRUE(contains(r.err, fill(c.told))) << r.err;
        if (!c.notSaid.empty()) {
            EXPECT_FALSE(contains(r.out, c.notSaid)) << r.out;
        }
    }
}

// The modes whose product is their standard output, run with it on a full device or closed: each
// says so on standard error and ends non-zero, also a run that ends through exit (the help).
TEST(UnwritableOutput, AReportThatCannotBeWrittenFailsTheRun) {
    const struct {
        const char* name;
        std::vector<std::string> args;
    } modes[] = {
        {"the disc probe", {"--probe", std::string(SORVANNE_SAMPLE_DIR) + "/discs/ntsc-u.iso"}},
        {"the physics test", {"--data", kMapData, "--physics-test"}},
        {"the route audit", {"--data", kMapData, "--race-audit"}},
        {"the garage list", {"--data", kMapData, "--size", "160x120", "--garage-test", "X", "--garage-mode", "list"}},
        {"the help", {"--help"}},
    };
    const struct {
        const char* output;
        const char* redirect;  // for the shell
        const char* told;
    } outputs[] = {
        {"a full device", ">/dev/full", "no se pudo escribir la salida estándar"},
        {"closed", ">&-", "no se pudo escribir la salida estándar: está cerrada"},
    };
    for (const auto& mode : modes)
        for (const auto& output : outputs) {
            SCOPED_TRACE(std::string(mode.name) + ", standard output " + output.output);
            const TempFolder work;
            std::vector<std::string> command = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + output.redirect,
                                                SORVANNE_BINARY};
            command.insert(command.end(), mode.args.begin(), mode.args.end());
            const ProgramResult r = runProgram(command, {.env = {{"HOME", work.path().string()},
                                                                 {"XDG_DATA_HOME", (work / "data").string()},
                                                                 {"XDG_CACHE_HOME", std::string(SORVANNE_SAMPLE_DIR) + "/test-cache"},
                                                                 {"SDL_AUDIODRIVER", "dummy"}},
                                                         .workingDirectory = work.path().string()});
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(contains(r.err, output.told)) << r.err;
        }
}

// A dump the interface writes every frame, asked for at a folder: told once, and the run fails.
TEST(UnwritableOutput, AFrontEndDumpThatCannotBeWrittenIsToldOnceAndFailsTheRun) {
    const TempFolder work;
    fs::create_directories(work / "dump");
    RunSettings settings;
    settings.env["SORVANNE_FE_DUMP"] = (work / "dump").string();
    const ProgramResult r = runSorvanne({"--data", kMapData, "--ui-test", "MainMenu", "--size", "160x120", "--ui-time",
                                         "500", "--frames", "3", "--screenshot", (work / "menu.png").string()},
                                        settings);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string told = "no se pudo escribir " + (work / "dump").string() + ": ";
    const size_t at = r.err.find(told);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(told, at + 1), std::string::npos) << "once, not every frame\n" << r.err;
}

// A write past the file-size limit is a failed write: told, and the game goes on to its end.
TEST(UnwritableOutput, AFileSizeLimitEndsNoRunWithASignal) {
    const TempFolder work;
    const std::string shot = (work / "shot.png").string();
    std::string command = "ulimit -f 4 && exec";
    for (const std::string& a : {std::string(SORVANNE_BINARY), std::string("--data"), kMapData, std::string("--size"),
                                 std::string("640x360"), std::string("--screenshot"), shot})
        command += " '" + a + "'";
    const ProgramResult r =
        runProgram({"/bin/sh", "-c", command}, {.env = {{"HOME", work.path().string()},
                                                        {"XDG_DATA_HOME", (work / "data").string()},
                                                        {"XDG_CACHE_HOME", std::string(SORVANNE_SAMPLE_DIR) + "/test-cache"},
                                                        {"SDL_AUDIODRIVER", "dummy"}},
                                                .workingDirectory = std::nullopt});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "no se pudo escribir " + shot + ": no se pudo escribir el archivo temporal: supera el "
                                "tamaño de archivo permitido"))
        << r.err;
    EXPECT_FALSE(fs::exists(shot)) << "no half picture";
}

}  // namespace
}  // namespace sorvanne::test
