#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace sorvanne::test {
namespace {

const std::string kDiscs = std::string(SORVANNE_SAMPLE_DIR) + "/discs/";

std::string fixture(const std::string& name) {
    std::ifstream file(std::string(SORVANNE_SOURCE_DIR) + "/tests/e2e/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CommandLine, HelpPrintsTheTextExactlyAndExitsZero) {
    const ProgramResult r = runSorvanne({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, fixture("help.txt"));
    EXPECT_EQ(runSorvanne({"-h"}).out, r.out);
}

TEST(CommandLine, UnknownArgumentIsReportedAndParsingGoesOn) {
    const ProgramResult r = runSorvanne({"--frobnicate", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "argumento desconocido: --frobnicate\n");
    EXPECT_EQ(r.out, fixture("help.txt"));
}

TEST(CommandLine, ProbeIdentifiesDiscImagesAndTellsUnreadableFilesApart) {
    TempFolder t;
    const std::string fifo = (t / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const std::string missing = kDiscs + "does-not-exist.iso";
    const Case cases[] = {
        {{"--probe", kDiscs + "ntsc-u.iso"}, 0, "SLUS-24680 · NTSC-U · SLUS-24680 (Orvel Edition)\n", ""},
        {{"--probe", kDiscs + "pal.iso"}, 0, "SLES-57912 · PAL · SLES-57912\n", ""},
        {{"--probe", kDiscs + "untested.iso"}, 0, "SLPM-12345 · desconocido\n", ""},
        {{"--probe", kDiscs + "no-cnf.iso"}, 2, "no es una ISO de PS2 reconocible\n", ""},
        {{"--probe", kDiscs + "short.bin"}, 2, "no es una ISO de PS2 reconocible\n", ""},
        {{"--probe", missing}, 2, "", "--probe: " + missing + ": no existe\n"},
        {{"--probe", kDiscs}, 2, "", "--probe: " + kDiscs + ": no es un archivo normal\n"},
        // A FIFO with no writer would block an open for ever.
        {{"--probe", fifo}, 2, "", "--probe: " + fifo + ": no es un archivo normal\n"},
        {{"--probe"}, 2, "", "--probe: falta la imagen de disco\n"},
        // The probe comes before parsing: help and unknown options after it are not looked at.
        {{"--frobnicate", "--probe", kDiscs + "pal.iso", "--help"}, 0, "SLES-57912 · PAL · SLES-57912\n", ""},
    };
    for (const Case& c : cases) {
        const ProgramResult r = runSorvanne(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
}

TEST(CommandLine, OptionsOfSubsystemsNotBuiltYetSaySoAndFail) {
    const std::vector<std::vector<std::string>> cases = {
        {"--realtime"},
        {"--mute"},
    };
    for (const auto& args : cases) {
        const ProgramResult r = runSorvanne(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "Sorvanne: " + args[0] + " aún no está disponible en esta versión.\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(CommandLine, AMissingOrMalformedValueIsNamedOnce) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Parsing reports before the mode runs: help ends the run at once, a mode not built yet fails
    // without touching the GPU.
    const std::string notYet = "Sorvanne: --mute aún no está disponible en esta versión.\n";
    const Case cases[] = {
        {{"--size", "1280*720", "--help"}, "--size: valor no válido «1280*720»; se esperaba AxB, p. ej. 1280x720\n"},
        {{"--size", "0x720", "--help"}, "--size: valor no válido «0x720»; cada lado va de 1 a 16384 píxeles\n"},
        {{"--scale", "abc", "--help"}, "--scale: valor no válido «abc»; se usa la escala dinámica\n"},
        {{"--frames", "abc", "--help"}, "--frames: valor no válido «abc»; se usan 30 fotogramas\n"},
        {{"--seconds", "abc", "--help"}, "--seconds: valor no válido «abc»; se usa el valor por omisión\n"},
        {{"--ui-time", "-5", "--help"}, "--ui-time: valor no válido «-5»; se usa el valor por omisión\n"},
        {{"--cam", "1,2", "--help"}, "--cam: valor no válido «1,2»; hacen falta 5 números x,y,z,rumbo,inclinación; se ignora\n"},
        {{"--cam", "1,2,x,3,4,5", "--help"}, "--cam: valor no válido «1,2,x,3,4,5»; se saltan las piezas que no son números\n"},
        {{"--carcam", "1,2,3", "--help"},
         "--carcam: valor no válido «1,2,3»; hacen falta 6 números ox,oy,oz,tx,ty,tz; se ignora\n"},
        {{"--grade", "fuerte", "--help"}, "--grade: valor no válido «fuerte»; se ignora\n"},
        {{"--mute", "--size"}, "--size: falta el valor\n" + notYet},
        {{"--mute", "--screenshot"}, "--screenshot: falta el valor\n" + notYet},
    };
    for (const Case& c : cases) {
        const ProgramResult r = runSorvanne(c.args);
        EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.status, c.args.back() == "--help" ? 0 : 1) << c.args[0] << " " << c.args[1];
    }
}

}  // namespace
}  // namespace sorvanne::test
