#include "support/RunProgram.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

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

TEST(CommandLine, ProbeIdentifiesDiscImages) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"--probe", kDiscs + "ntsc-u.iso"}, 0, "SLUS-24680 · NTSC-U · SLUS-24680 (Orvel Edition)\n"},
        {{"--probe", kDiscs + "pal.iso"}, 0, "SLES-57912 · PAL · SLES-57912\n"},
        {{"--probe", kDiscs + "untested.iso"}, 0, "SLPM-12345 · desconocido\n"},
        {{"--probe", kDiscs + "no-cnf.iso"}, 2, "no es una ISO de PS2 reconocible\n"},
        {{"--probe", kDiscs + "short.bin"}, 2, "no es una ISO de PS2 reconocible\n"},
        {{"--probe", kDiscs + "does-not-exist.iso"}, 2, "no es una ISO de PS2 reconocible\n"},
        {{"--probe"}, 2, "no es una ISO de PS2 reconocible\n"},
        // The probe comes before parsing: help and unknown options after it are not looked at.
        {{"--frobnicate", "--probe", kDiscs + "pal.iso", "--help"}, 0, "SLES-57912 · PAL · SLES-57912\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = runSorvanne(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, "") << c.args.back();
    }
}

TEST(CommandLine, ModeNotYetAvailableFailsWithAClearMessage) {
    const ProgramResult r = runSorvanne({"--race-audit"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("aún no está disponible"), std::string::npos);
}

}  // namespace
}  // namespace sorvanne::test
