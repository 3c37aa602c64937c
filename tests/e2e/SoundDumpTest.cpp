#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;

TEST(SoundDump, TheSampleSoundFolderDecodesWhole) {
    TempFolder work;
    const ProgramResult r = runSorvanne({"--sound-dump", "--data", kMapData}, {.env = {}, .workingDirectory = work.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The entries that are no sound are told once with their place in the index; the count no
    // memory holds and the sound cut short, with the bank and the offset; the cut one plays what is
    // there.
    const std::string bank = kMapData + "/sound/TEST/PRUEBAS_MB.ABK";
    const std::string entries = "Sonido: " + kMapData + "/sound/sound.json: banks.TEST/PRUEBAS_MB.ABK.sounds";
    EXPECT_EQ(r.err, entries + "[2] tiene 7 valores y necesita 8; el sonido no suena\n" + entries +
                         "[4][3]: -5 muestras no es una cuenta; el sonido no suena\n" + entries +
                         "[5][2]: 0 Hz no es una frecuencia; el sonido no suena\n"
                     "Sonido: " + bank + ": byte 0: el sonido 6 pide 2000000000 muestras y un sonido no puede pasar de "
                     "67108864 en memoria; no suena\n"
                     "Sonido: " + bank + ": byte 7680: el sonido 7 pide 1600 bytes desde el byte 6880 y el banco tiene 7680; "
                     "lo que falta suena en silencio\n");
    const std::string expected[] = {
        "Sonido · " + kMapData + "/sound\n",
        "  IG_GLOBAL/SIREN_MB.ABK: #0 32.0k 2.00s bucle · #1 22.1k 0.50s · #2 22.1k 1.00s bucle\n",
        // Stereo, loop end past the count, the 7-value entry, a loop without an end, a negative
        // count, a rate of 0, a count no memory holds, and a sound cut short by the file's end.
        "  TEST/PRUEBAS_MB.ABK: #0 22.1k 0.18s bucle · #1 22.1k 0.09s · #2 ¡error! · #3 22.1k 0.09s · #4 ¡error! · "
        "#5 ¡error! · #6 ¡error! · #7 22.1k 0.13s\n",
        "  VARNO/I6_ACCEL.VRN: 1000–6000 RPM · ciclos 32 (1000 → 6000 RPM) · 1.40 s a 22050 Hz\n",
        "  VARNO/V8_ACCEL.VRN: 800–7200 RPM · ciclos 120 (800 → 7205 RPM) · 4.99 s a 32000 Hz\n",
        "  coche bmwm3gtr: motor V8_SAMPLE (V8_ACCEL.VRN) · turbo no · cambio SHIFT_SPORT\n"
        "  coche bmwm3gtre46: motor V8_SAMPLE (V8_ACCEL.VRN) · turbo TURBO_MED · cambio SHIFT_SPORT\n"
        "  coche copmidsize: motor I6_SAMPLE (I6_ACCEL.VRN) · turbo no · cambio SHIFT_SOFT\n",
    };
    for (const std::string& line : expected) EXPECT_TRUE(contains(r.out, line)) << line << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nDecodificado: 53 sonidos \\+ 3 motores, 0\\.6 M muestras \\(0 min\\) "
                                                    "en [0-9]+\\.[0-9]{2} s\n")))
        << r.out;
    // Banks in name order; CI has no outside decoder, and nothing is written without one.
    EXPECT_LT(r.out.find("ENGINE/CAR_00"), r.out.find("IG_GLOBAL/CAR_TRANNY"));
    EXPECT_LT(r.out.find("IG_GLOBAL/WIND"), r.out.find("NOS/NITROUS"));
    EXPECT_TRUE(r.out.ends_with("vgmstream-cli no está: sin comparación\n")) << r.out;
    EXPECT_FALSE(fs::exists(work / ".build/sound-test/v.wav"));
}

TEST(SoundDump, AFolderWithoutAUsableSoundIndexSaysHowToConvert) {
    const std::string noSound = std::string(SORVANNE_SAMPLE_DIR) + "/variants/no-sound/SLUS-24680";
    const ProgramResult r = runSorvanne({"--data", noSound, "--sound-dump"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("No hay sound/ en " + noSound + ". Convierte con: sorvanne-convert sound ")) << r.err;

    // A sound index that is there but unusable is named with its fault, and nothing is called missing.
    const struct {
        const char* name;
        std::function<void(const fs::path& index)> place;
        std::string says;  // after the index's path
    } cases[] = {
        {"not JSON", [](const fs::path& index) { std::ofstream(index) << "{\"banks\": ["; }, " no es JSON válido"},
        {"a FIFO", [](const fs::path& index) { ASSERT_EQ(mkfifo(index.c_str(), 0600), 0); }, ": no es un archivo normal"},
        {"a folder", [](const fs::path& index) { fs::create_directories(index / "dentro"); }, ": no es un archivo normal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        const fs::path root = t / "SLUS-24680";
        fs::copy(noSound, root, fs::copy_options::recursive);
        fs::create_directories(root / "sound");
        c.place(root / "sound/sound.json");
        const ProgramResult broken = runSorvanne({"--sound-dump", "--data", root.string()});
        EXPECT_EQ(broken.status, 1);
        EXPECT_TRUE(contains(broken.err, (root / "sound/sound.json").string() + c.says)) << broken.err;
        // Its fault first, then the line for sound data that cannot be used.
        EXPECT_TRUE(contains(broken.err, ": sin sonido\nNo hay sound/ en " + root.string() + ". Convierte con: "))
            << broken.err;
    }

    // A sound folder without its index.
    TempFolder t;
    const fs::path root = t / "SLUS-24680";
    fs::copy(noSound, root, fs::copy_options::recursive);
    fs::create_directories(root / "sound");
    const ProgramResult empty = runSorvanne({"--sound-dump", "--data", root.string()});
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(empty.err.starts_with("No hay sound/ en " + root.string() + ". Convierte con: ")) << empty.err;
}

TEST(SoundDump, FilesNamedOutOfTheSoundFolderAreNotRead) {
    TempFolder t;
    const fs::path root = t / "SLUS-24680";
    fs::copy(std::string(SORVANNE_SAMPLE_DIR) + "/variants/no-sound/SLUS-24680", root, fs::copy_options::recursive);
    t.write("SLUS-24680/sound/sound.json", R"({
        "banks": {"../world.json": {"sounds": [[0, "vag", 22050, 28, 0, [0], 0, -1]]}},
        "varnos": {"/etc/hostname": {}, "../../SLUS-24680/world.json": {}},
        "cars": {"solo": {"class": "CAR"}}})");
    const ProgramResult r = runSorvanne({"--sound-dump", "--data", root.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string line : {"  ../world.json: #0 ¡error!\n", "  /etc/hostname: ¡no se lee!\n",
                                   "  ../../SLUS-24680/world.json: ¡no se lee!\n",
                                   "Decodificado: 0 sonidos + 0 motores, 0.0 M muestras (0 min) en ",
                                   "  coche solo: motor - (-) · turbo no · cambio -\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << r.out;
}

}  // namespace
}  // namespace sorvanne::test
