/*
 * Runs the program with its sound options and judges the exit status, the Spanish report and the
 * WAV it leaves behind. soundMode starts each run inside a TempFolder, so the relative folder
 * .build/sound-test/ lands there and the test finds it again through the same object. The report
 * is matched as text, while levelOf and word read the WAV's bytes at fixed offsets, so a new
 * wording or a new WAV layout has to be carried over to these tests.
 */
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;

// HOME and XDG_DATA_HOME point into the test's own folder, so what is looked up through them does
// not come from the home of whoever runs the tests. The TempFolder has to outlive the checks on
// the files written there.
ProgramResult soundMode(const TempFolder& work, std::vector<std::string> args) {
    return runSorvanne(args, {.env = {{"HOME", work.path().string()}, {"XDG_DATA_HOME", (work / "data").string()}},
                              .workingDirectory = work.path().string()});
}

// The level in dBFS of frames [from, to) of a 16-bit stereo WAV's data.
double levelOf(const std::vector<char>& wav, size_t from, size_t to) {
    // Squares are averaged over both channels, so a full-scale square wave gives 0 dBFS and a
    // full-scale sine about -3. from must be below to, and the buffer must reach 44 + 4 * to
    // bytes; the caller asserts the file size first.
    double energy = 0;
    for (size_t k = from; k < to; ++k)
        for (int c = 0; c < 2; ++c) {
            int16_t s;
            // After the 44-byte header come 4 bytes a frame and 2 a channel: the right sample of
            // frame 10 starts at byte 86.
            std::memcpy(&s, wav.data() + 44 + 4 * k + 2 * size_t(c), 2);
            energy += (s / 32767.0) * (s / 32767.0) / 2;
        }
    // The floor turns pure silence into -120 dBFS instead of minus infinity.
    return 10 * std::log10(std::max(energy / double(to - from), 1e-12));
}

// Copies the bytes as they lie, so the expected values hold on a little-endian host, the byte
// order of a WAV. Two 16-bit fields read at once come out with the first in the low half.
uint32_t word(const std::vector<char>& wav, size_t at) {
    uint32_t w = 0;
    std::memcpy(&w, wav.data() + at, 4);
    return w;
}

TEST(SoundTestMode, TheSampleCarDrivesTheScriptAndTheMixIsMeasuredAndWritten) {
    TempFolder work;
    const ProgramResult r = soundMode(work, {"--sound-test", "--data", kMapData, "--sound-trace"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\nPrueba de sonido · BMWM3GTRE46 · motor V8_SAMPLE (VARNO/V8_ACCEL.VRN / "
                                "VARNO/V8_DECEL.VRN) · turbo TURBO_MED · cambio SHIFT_SPORT\n"))
        << r.out;

    size_t at = 0;
    for (const char* label : {"ralentí", "a fondo (cambios automáticos)", "suelta (retención)", "a fondo con nitro", "suelta ",
                              "frenada fuerte", "gas y freno de mano girando (derrape)", "ralentí"}) {
        // Each search starts after the previous hit, which checks the order too: "suelta " also
        // fits "suelta (retención)", and the last "ralentí" would otherwise find the first.
        at = r.out.find(std::string("\n  ") + label, at);
        // Has to stop the test here: npos + 1 wraps to 0 and the next label would be searched from
        // the top.
        ASSERT_NE(at, std::string::npos) << label << "\n" << r.out;
        ++at;
    }
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  ralentí +2\\.0 s · +[0-9]+– *[0-9]+ rpm · marchas [0-9,]+ · nivel +-?[0-9.]+ dBFS · "
                                                    "pico [0-9.]+ · +[0-9]+ km/h al final\n    motor +-?[0-9.]+ dBFS, mín\\. +-?[0-9.]+\n")))
        << r.out;
    // Flat out the engine layer alone never drops out, the red line included.
    {
        std::smatch flat;
        ASSERT_TRUE(std::regex_search(r.out, flat, std::regex("\n  a fondo \\(cambios automáticos\\) +11\\.0 s · +[0-9]+– *[0-9]+ rpm · "
                                                              "marchas [0-9,]+ · nivel +-?[0-9.]+ dBFS · pico [0-9.]+ · +[0-9]+ km/h "
                                                              "al final\n    motor +(-?[0-9.]+) dBFS, mín\\. +(-?[0-9.]+)\n")))
            << r.out;
        const double engine = std::stod(flat[1]), quietest = std::stod(flat[2]);
        EXPECT_GT(engine, -30) << flat[0];
        // With an average of -20 dBFS the quietest moment must stay above -26, about half the
        // amplitude.
        EXPECT_GT(quietest, engine - 6) << flat[0];
    }

    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nSonidos lanzados: ([^\n]*)\n"))) << r.out;
    const std::string launched = m[1];
    EXPECT_TRUE(std::regex_search(launched, std::regex("(^| · )cambio arriba ×[1-9][0-9]*( · |$)"))) << launched;
    // The separators on both sides pin a whole entry, so ×12 does not pass for ×1.
    EXPECT_TRUE(std::regex_search(launched, std::regex("(^| · )nitro ×1( · |$)"))) << launched;

    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("izquierda − derecha (-?[0-9.]+) dB lejos detrás y (-?[0-9.]+) dB al cruzar")))
        << r.out;
    // The two moments are compared with each other: 1 dB far behind asks for at least 4 dB while
    // crossing, so a constant lean to the left does not pass.
    EXPECT_GE(std::stod(m[2]), std::stod(m[1]) + 3) << "a car passing on the left moves the image left";

    const std::regex varno("error máx\\. ([0-9.]+) %");
    int varnoLines = 0;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), varno); it != std::sregex_iterator(); ++it, ++varnoLines)
        EXPECT_LT(std::stod((*it)[1]), 3) << it->str();
    // Without the count, a report with no error figures would skip the loop and pass.
    EXPECT_EQ(varnoLines, 2) << r.out;

    // The first step and every 30th after it of 1567.
    int traced = 0;
    for (size_t p = r.out.find("\n  t "); p != std::string::npos; p = r.out.find("\n  t ", p + 1)) ++traced;
    // Steps 0, 30 and so on up to 1560 make 52 + 1 lines.
    EXPECT_EQ(traced, 53);
    const fs::path wavPath = work / ".build/sound-test/BMWM3GTRE46.wav";
    EXPECT_TRUE(contains(r.out, "\nWAV: " + wavPath.string() + " (35.1 s, pico ")) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("de un núcleo\\) · [0-9]+ voces\n"))) << r.out;

    std::ifstream file(wavPath, std::ios::binary);
    const std::vector<char> wav{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // 800 frames at 48000 Hz are a 60th of a second, so 2107 steps give 1685600 frames, the 35.1 s
    // of the report's WAV line.
    const size_t frames = (1567 + 540) * 800;
    ASSERT_EQ(wav.size(), 44 + 4 * frames);
    EXPECT_EQ(std::string(wav.data(), 4), "RIFF");
    // The RIFF size leaves out its own tag and length, 8 of the 44 header bytes.
    EXPECT_EQ(word(wav, 4), 36 + 4 * frames);
    EXPECT_EQ(word(wav, 20), 1u | 2u << 16) << "PCM, two channels";
    EXPECT_EQ(word(wav, 24), 48000u);
    EXPECT_EQ(word(wav, 32), 4u | 16u << 16) << "four bytes a frame, 16 bits a sample";
    EXPECT_EQ(word(wav, 40), 4 * frames);
    // The first 121 steps, about 2 s, are the idle part. The loud window opens one second later
    // and lasts five, which skips the run-up and stays inside the 11.0 s reported for driving flat
    // out.
    const double idle = levelOf(wav, 0, 121 * 800), flatOut = levelOf(wav, 121 * 800 + 48000, 121 * 800 + 6 * 48000);
    EXPECT_GT(flatOut, -30);
    EXPECT_GT(flatOut, idle);
}

TEST(SoundTestMode, CarsWithoutRecordsAndTheDumpAreToldApart) {
    TempFolder work;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Each car is refused with a message of its own, one naming sound.json and the other
    // physics.json, so a mix-up of the two checks shows.
    const Case cases[] = {
        {{"--sound-test", "TRAF4DSEDA", "--data", kMapData}, 1, "sound.json no tiene el coche TRAF4DSEDA\n"},
        {{"--sound-test", "NOPE", "--data", kMapData}, 1, "Sin physics.json o sin el coche NOPE\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = soundMode(work, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_TRUE(contains(r.err, c.err)) << c.args[1] << ": " << r.err;
        EXPECT_FALSE(contains(r.out, "Prueba de sonido")) << c.args[1];
    }
    // With all three modes asked for at once the dump wins: its heading opens the output, and the
    // WAV that a plain --sound-test writes for its default car is not there.
    const ProgramResult dump = soundMode(work, {"--sound-live", "--sound-test", "--sound-dump", "--data", kMapData});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_TRUE(dump.out.starts_with("Sonido · " + kMapData + "/sound\n")) << dump.out;
    EXPECT_FALSE(fs::exists(work / ".build/sound-test/BMWM3GTRE46.wav"));
}

TEST(SoundTestMode, AWavThatCannotBeWrittenIsSaidAndFails) {
    TempFolder work;
    // A folder where the file belongs.
    fs::create_directories(work / ".build/sound-test/BMWM3GTRE46.wav");
    // A folder in the way stops the write for root too, which taking away permissions would not.
    // The failure must reach the exit status, and the line that announces the WAV must stay out.
    const ProgramResult r = soundMode(work, {"--sound-test", "BMWM3GTRE46", "--data", kMapData});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "no se pudo escribir " + (work / ".build/sound-test/BMWM3GTRE46.wav").string() +
                                    ": no se pudo sustituir el archivo: es una carpeta\n"))
        << r.err;
    EXPECT_FALSE(contains(r.out, "\n  t ")) << "the trace only with --sound-trace";
    EXPECT_FALSE(contains(r.out, "WAV: "));
}

TEST(SoundTestMode, LiveDrivesTheCarThroughTheSoundCardWithTheCommandLinesSettings) {
    TempFolder work;
    struct Case {
        std::vector<std::string> extra;
        const char* volume;
        bool off;
    };
    // The first extra argument is the value of --sound-live, so it has to follow that option
    // directly. The volume goes in as a fraction and is reported in percent, 0.25 as 25, or 80
    // when not given; --sound-off leaves that number alone.
    const Case cases[] = {{{"1"}, "80", false}, {{"0.3", "--volume", "0.25"}, "25", false}, {{"0.3", "--sound-off"}, "80", true}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--data", kMapData, "--sound-live"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramResult r = soundMode(work, args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Holds with the sound off as well: SDL must still be playing and at least one step must
        // have run.
        EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("\nSonido en tiempo real: SDL sonando · [1-9][0-9]* pasos · [0-9]+ rpm al final · "
                                                                    "pico de la mezcla antes del volumen [0-9.]+ \\(volumen ") +
                                                        c.volume + " %\\)\n")))
            << c.volume << "\n" << r.out << r.err;
        const std::string both = r.out + r.err;
        // The newline right after the percent sign makes a stray "(apagado)" fail the cases with
        // sound on.
        EXPECT_TRUE(contains(both, std::string(" · volumen ") + c.volume + " %" + (c.off ? " (apagado)\n" : "\n"))) << both;
    }
}

}  // namespace
}  // namespace sorvanne::test
