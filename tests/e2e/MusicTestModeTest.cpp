/*
 * Runs the program end to end in its music test and live music modes and judges it from outside:
 * by exit status, console text, and the log.txt and music.wav it leaves behind. A test gives its
 * temporary folder to the program as home and working directory, waits for the run to end, then
 * reads the results from .build/music-test below it. Some failure cases first build a data folder
 * inside that same temporary folder, holding either the world alone or the sample data with one
 * shortened music bank.
 */
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;

// Home and working directory are the same temporary folder, which is why the tests can look for
// the output under work/.build/music-test. A second call with the same folder starts with the
// first run's files still there.
ProgramResult musicRun(const TempFolder& work, std::vector<std::string> args) {
    return runSorvanne(args, {.env = {{"HOME", work.path().string()}, {"XDG_DATA_HOME", (work / "data").string()}},
                              .workingDirectory = work.path().string()});
}

// Binary mode keeps the WAV bytes unchanged on every platform. A file that cannot be opened gives
// an empty string, not an error, so callers must check for expected text or a minimum size.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A data folder with the sample world and nothing else.
fs::path worldOnly(const TempFolder& work) {
    const fs::path data = work / "SLUS-24680";
    fs::create_directories(data);
    // copy_file throws when the target exists, so this works once per temporary folder, and not
    // together with withCutBank, which fills the same SLUS-24680.
    fs::copy_file(kMapData + "/world.json", data / "world.json");
    return data;
}

// The sample folder linked whole but for one music bank, copied and cut to `size` bytes.
fs::path withCutBank(const TempFolder& work, const std::string& bank, uintmax_t size) {
    const fs::path data = work / "SLUS-24680";
    // A real folder, not a link like its neighbours, so that one bank inside it can differ from
    // the sample.
    fs::create_directories(data / "music");
    // A relative link target is resolved from the link's own folder, so kMapData has to be an
    // absolute path for these links to work.
    for (const auto& entry : fs::directory_iterator(kMapData))
        if (entry.path().filename() != "music") fs::create_symlink(entry.path(), data / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(fs::path(kMapData) / "music"))
        if (entry.path().filename() != bank) fs::create_symlink(entry.path(), data / "music" / entry.path().filename());
    // A copy, because resizing through a link would cut the sample bank itself.
    fs::copy_file(fs::path(kMapData) / "music" / bank, data / "music" / bank);
    // resize_file can also lengthen a file, so the size must be below the bank's own length to cut
    // anything.
    fs::resize_file(data / "music" / bank, size);
    return data;
}

TEST(MusicTestMode, AnEscapeRunsThroughThePursuitMusicAndIsWrittenDown) {
    TempFolder work;
    const ProgramResult r = musicRun(work, {"--music-test", "--data", kMapData, "--project", "1"});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("\nMúsica · proyecto de persecución PURSUIT_A · 175 s simulados en [0-9]+\\.[0-9] s \\(paso máx\\. [0-9]+\\.[0-9] ms\\)\n")))
        << r.out;
    std::smatch m;
    // The groups are queued waves, MusicFlow events and RMS. ASSERT ends the test if the line is
    // absent, since std::stoi throws on the empty groups of a failed match.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nOndas encoladas: ([0-9]+) · eventos de MusicFlow: ([0-9]+) · routers: [0-9]+ · "
                                                       "RMS ([0-9.]+), pico [0-9.]+\n")))
        << r.out;
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_GE(std::stoi(m[2]), 2);
    EXPECT_GT(std::stod(m[3]), 0.005);
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nSilencio más largo: ([0-9.]+) s, desde [0-9.]+ s \\(como mucho 2 s\\)\n")))
        << r.out;
    EXPECT_LE(std::stod(m[1]), 2);
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nTiempo por tipo: (.*)\n"))) << r.out;
    std::smatch interactive;
    // Searches only the captured line, through its iterators into r.out, so no temporary string
    // has to outlive the match.
    ASSERT_TRUE(std::regex_search(m[1].first, m[1].second, interactive, std::regex("interactive ([0-9]+) s"))) << m[1];
    EXPECT_GT(std::stoi(interactive[1]), 30);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nSalida: " + (work / ".build/music-test").string() +
                                                    "/music\\.wav y log\\.txt \\([0-9]+ líneas\\)\n$")))
        << r.out;
    // The console leaves the per-wave lines to the log file, and keeps the routers'.
    EXPECT_EQ(r.out.find("(muestra "), std::string::npos);
    EXPECT_NE(r.out.find(": router "), std::string::npos);

    const std::string log = readText(work / ".build/music-test/log.txt");
    EXPECT_NE(log.find("— persecución: la policía pegada (15–25 m)"), std::string::npos);
    EXPECT_NE(log.find(": onda "), std::string::npos);

    // 16-bit stereo at 32000 Hz, 175 s give or take one step.
    const std::string wav = readText(work / ".build/music-test/music.wav");
    // Indexing the header below is only valid once these bytes exist; a missing file would read as
    // empty.
    ASSERT_GT(wav.size(), 44u);
    // WAV fields are little-endian: the bytes 00 7D give 0x7D00 = 32000. The uint8_t casts keep
    // bytes from 0x80 up from being sign-extended.
    auto u16 = [&](size_t at) { return uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    EXPECT_EQ(u16(22), 2);
    EXPECT_EQ(u32(24), 32000u);
    EXPECT_EQ(u16(34), 16);
    // Offset 40 holds the data size in bytes, and a frame takes 4: two channels of 2 bytes. 175 s
    // × 32000 Hz = 5,600,000 frames, and the tolerance of 534 is 1/60 s at that rate (533.3)
    // rounded up.
    const int64_t frames = int64_t(u32(40)) / 4;
    EXPECT_NEAR(double(frames), 5600000.0, 534.0);
    EXPECT_EQ(wav.size(), 44 + size_t(u32(40)));
}

TEST(MusicTestMode, APursuitTrackCutShortHandsBackToTheAmbienceAndTheLongSilenceFails) {
    TempFolder work;
    // A pursuit project cut off after its first sample: that wave plays whole, past the start's
    // grace; the waves after it are refused.
    const fs::path data = withCutBank(work, "PURSUIT_A.mus", 68776);

    const ProgramResult r = musicRun(work, {"--music-test", "--data", data.string(), "--project", "1"});
    EXPECT_EQ(r.status, 1) << "music that cannot be read fails the test";
    const std::string log = readText(work / ".build/music-test/log.txt");
    ASSERT_NE(log.find("ilegible"), std::string::npos) << "the cut must reach a sample the run plays";
    EXPECT_NE(log.find("se acabó sin su final"), std::string::npos) << log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nSilencio más largo: ([0-9.]+) s"))) << r.out;
    EXPECT_LE(std::stod(m[1]), 2) << "the ambience takes over within a second or two";
}

TEST(MusicTestMode, ASampleTriedAgainAndAgainCountsOnceAmongTheUnreadable) {
    TempFolder work;
    // The licensed songs cut short: each time a song comes back, so do its samples past the cut.
    const fs::path data = withCutBank(work, "LICENSED.mus", 200000);
    const ProgramResult r = musicRun(work, {"--music-test", "--data", data.string(), "--project", "1"});
    EXPECT_EQ(r.status, 1);
    const std::string log = readText(work / ".build/music-test/log.txt");
    // The log has a line per attempt, while the final count is per sample number. Lines for
    // samples 12, 15 and 12 give 3 attempts but 2 samples, and the program must report 2.
    const std::regex unreadable(": muestra ([0-9]+) ilegible");
    int attempts = 0;
    std::set<std::string> samples;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), unreadable); it != std::sregex_iterator(); ++it, ++attempts)
        samples.insert((*it)[1]);
    ASSERT_GT(samples.size(), 1u) << log;
    ASSERT_GT(attempts, int(samples.size())) << "a sample is tried again";
    // The leading newline pins the whole number: without it, an expected 2 would also accept 12.
    EXPECT_TRUE(r.err.ends_with("\n" + std::to_string(samples.size()) + " muestra(s) ilegible(s): ver el registro\n"))
        << r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 300));
}

TEST(MusicTestMode, AnArrestEndsOnTheBustedEnding) {
    TempFolder work;
    const ProgramResult r = musicRun(work, {"--music-test", "--data", kMapData, "--busted", "--project", "2"});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("proyecto de persecución PURSUIT_B"), std::string::npos);
    EXPECT_NE(readText(work / ".build/music-test/log.txt").find("EVT_ENDBUSTED"), std::string::npos);
}

TEST(MusicTestMode, ShortRunsMissingMusicAndUnwritableFilesFail) {
    TempFolder work;
    const ProgramResult shortRun = musicRun(work, {"--music-test", "--data", kMapData, "--seconds", "10"});
    EXPECT_EQ(shortRun.status, 1);
    EXPECT_NE(shortRun.out.find("Tiempo por tipo: "), std::string::npos);
    EXPECT_EQ(shortRun.out.find("interactive"), std::string::npos) << shortRun.out;

    const fs::path data = worldOnly(work);
    const ProgramResult noMusic = musicRun(work, {"--music-test", "--data", data.string()});
    EXPECT_EQ(noMusic.status, 1);
    EXPECT_EQ(noMusic.err, "No hay music/ en " + data.string() + "\n");

    // The files of a run that cannot be written fail it, named.
    for (const char* file : {"music.wav", "log.txt"}) {
        TempFolder blocked;
        // A folder standing where the file should go blocks the write. Each pass has its own
        // temporary folder, so just one of the two files is blocked.
        fs::create_directories(blocked / ".build/music-test" / file);
        const ProgramResult r = musicRun(blocked, {"--music-test", "--data", kMapData, "--seconds", "20"});
        EXPECT_EQ(r.status, 1) << file;
        // The exit status alone would not identify the cause, as the 10 s run above also exits
        // with 1; the exact error text ties it to the blocked file.
        EXPECT_EQ(r.err, "no se pudo escribir " + (blocked / ".build/music-test" / file).string() +
                             ": no se pudo sustituir el archivo: es una carpeta\n")
            << file;
        EXPECT_NE(r.out.find("Ondas encoladas: "), std::string::npos) << file;
    }
}

TEST(MusicTestMode, LivePlaysOnTheOutputAndSaysWhatPlayed) {
    TempFolder work;
    const ProgramResult r = musicRun(work, {"--music-live", "1", "--data", kMapData});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nMúsica en tiempo real 1 s: salida en marcha · [^\n]+ · pico [0-9]+\\.[0-9]{3}\n$")))
        << r.out;

    const ProgramResult none = musicRun(work, {"--music-live", "1", "--data", worldOnly(work).string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "sin música\n");
}

}  // namespace
}  // namespace sorvanne::test
