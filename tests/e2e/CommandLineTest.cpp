#include "support/RunProgram.h"
#include "support/SampleRun.h"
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
        {{"--probe", missing}, 2, "no es una ISO de PS2 reconocible\n", "--probe: " + missing + ": no existe\n"},
        {{"--probe", kDiscs}, 2, "no es una ISO de PS2 reconocible\n", "--probe: " + kDiscs + ": no es un archivo normal\n"},
        // A FIFO with no writer would block an open for ever.
        {{"--probe", fifo}, 2, "no es una ISO de PS2 reconocible\n", "--probe: " + fifo + ": no es un archivo normal\n"},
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

// Every option is a mode, an option of a mode or unknown: the movie test's options and the
// display test outside their modes are taken without a word.
TEST(CommandLine, OptionsOfAModeAreTakenWithoutAWordElsewhere) {
    const ProgramResult r =
        runSorvanne({"--realtime", "--mute", "--engine", "--multi-display-test", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, fixture("help.txt"));
}

TEST(CommandLine, AMissingOrMalformedValueIsNamedOnce) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Parsing reports before the mode runs: help ends the run at once.
    const Case cases[] = {
        {{"--size", "1280*720", "--help"}, "--size: valor no válido «1280*720»; se esperaba AxB, p. ej. 1280x720\n"},
        {{"--size", "0x720", "--help"}, "--size: valor no válido «0x720»; cada lado va de 1 a 16384 píxeles\n"},
        {{"--scale", "abc", "--help"}, "--scale: valor no válido «abc»; se usa la escala dinámica\n"},
        {{"--frames", "abc", "--help"}, "--frames: valor no válido «abc»; se usan 30 fotogramas\n"},
        {{"--frames", "99999999999", "--help"}, ""},  // any 64-bit whole number
        {{"--frames", "99999999999999999999", "--help"},
         "--frames: valor no válido «99999999999999999999»; se usan 30 fotogramas\n"},
        {{"--seconds", "abc", "--help"}, "--seconds: valor no válido «abc»; se usa el valor por omisión\n"},
        {{"--ui-time", "pronto", "--help"}, "--ui-time: valor no válido «pronto»; se usa el valor por omisión\n"},
        {{"--ui-time", "inf", "--help"}, "--ui-time: valor no válido «inf»; se usa el valor por omisión\n"},
        {{"--quit-after", "nan", "--help"}, "--quit-after: valor no válido «nan»; se ignora\n"},
        // How many camera numbers will do is the mode's to say, and help runs none.
        {{"--cam", "1,2", "--help"}, ""},
        {{"--cam", "1,2,x,3,4,5", "--help"},
         "--cam: valor no válido «1,2,x,3,4,5»; se saltan las piezas que no son números\n"},
        {{"--carcam", "1,2,3", "--help"},
         "--carcam: valor no válido «1,2,3»; hacen falta 6 números ox,oy,oz,tx,ty,tz; no se fija la cámara\n"},
        {{"--grade", "fuerte", "--help"}, "--grade: valor no válido «fuerte»; se ignora\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = runSorvanne(c.args);
        EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.status, 0) << c.args[0] << " " << c.args[1];
    }
    // A value missing at the end is said before the mode runs (here the icon maker, without data).
    TempFolder t;
    for (const char* option : {"--size", "--screenshot"}) {
        const ProgramResult r = runSorvanne({"--make-icon", (t / "none").string(), (t / "i.png").string(), option});
        EXPECT_EQ(r.err.rfind(std::string(option) + ": falta el valor\n", 0), 0u) << r.err;
        EXPECT_EQ(r.status, 1) << option;
    }
}

// A name the data does not have is told in one line with the names there are; the mode keeps its
// outcome.
TEST(CommandLine, ANameTheDataDoesNotHaveIsToldWithTheNamesThereAre) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;
    };
    const Case cases[] = {
        {{"--physics-test", "NOPE"}, 1,
         "--physics-test: valor no válido «NOPE»; hay BMWM3GTRE46, COPGTO, COPMIDSIZE, GTI, RIVALCOUPE, RX8, "
         "TRAF4DSEDA, TRAFPICKUP, TRAFVAN; la prueba no empieza\n"},
        {{"--physics-test", "WHEELS"}, 1, "--physics-test: valor no válido «WHEELS»; hay BMWM3GTRE46, "},
        {{"--race-test", "99.9.9"}, 1, "--race-test: valor no válido «99.9.9»; hay "},
        {{"--garage-scene", "car_lot", "--scene-car", "NOPE", "--size", "96x72"}, 0,
         "--scene-car: valor no válido «NOPE»; hay "},
    };
    TempFolder home;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--data", kMapData};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = runSorvanne(args, {{{"HOME", home.path().string()}}, home.path().string()});
        EXPECT_EQ(r.status, c.status) << c.args[1] << "\n" << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        // The physics test then says the car could not be loaded, as it does for any car it cannot build.
        if (c.args[0] == "--physics-test") {
            EXPECT_TRUE(r.err.ends_with("no se pudo cargar " + c.args[1] + "\n")) << r.err;
        } else {
            EXPECT_EQ(r.err.find("no se pudo cargar"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
}  // namespace sorvanne::test
