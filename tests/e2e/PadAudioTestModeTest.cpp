/*
 * Runs the pad audio self-test and the audio device listing as separate processes and checks their
 * reports. Both use SDL's dummy audio driver and a temporary home, so no sound card or pad is
 * needed. The self-test is checked twice over, by its console lines and by the files it leaves in
 * .build/pad-audio-test, while the listing has to accept whatever pads the machine happens to
 * have.
 */
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;

ProgramResult padAudioTest(const TempFolder& work) {
    return runSorvanne({"--pad-audio-test"},
                       {.env = {{"HOME", work.path().string()},
                                {"XDG_DATA_HOME", (work / "data").string()},
                                {"SDL_AUDIODRIVER", "dummy"}},
                        .workingDirectory = work.path().string()});
}

TEST(PadAudioTestMode, EveryCheckPassesWithoutAPad) {
    TempFolder work;
    const ProgramResult r = padAudioTest(work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const fs::path dir = work / ".build/pad-audio-test";
    // The expected line depends on whether ffmpeg is installed at either path. Only the first
    // variant has a capture group, so the number of groups in the full pattern changes with it.
    const std::string ffmpegLine = fs::exists("/usr/bin/ffmpeg") || fs::exists("/usr/local/bin/ffmpeg")
                                       ? "SBC decodificado por FFmpeg: SNR ([0-9.]+) dB \\(retardo [0-9]+ muestras\\) → bien\n"
                                       : "\\(sin ffmpeg: el SBC no se decodifica\\)\n";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.out, m,
        std::regex("^CRC-32 \\(semilla 0xA2\\): 63DA9F12 37778AD7 → bien\n"
                   "Opus: 187 tramas, tamaños \\[200\\] B \\(deben ser 200\\) · decodificado [0-9]+ muestras, RMS "
                   "(0\\.2[0-9]) \\(entrada ≈ 0,25\\)\n"
                   "Informe 0x36: 398 B, subpaquetes 0x91/0x90/0x92/0x93 en 2/11/76/142, CRC al final → bien\n"
                   "Informe 0x31: 78 B · flags A0 80 · volumen 80 · ruta 0x30\n"
                   "DS4: 249 informes 0x14 de 270 B, tramas de 112 B con cabecera 9C 75 19 \\(32 kHz, 16 bloques, "
                   "doble canal, bitpool 25\\)\n" +
                   ffmpegLine + "Ficheros → " + dir.string() + "\n")))
        << r.out;
    const double rms = std::stod(m[1]);
    // The pattern already limits RMS to 0.20–0.29; this narrows it to within 0.03 of the 0.25
    // input level.
    EXPECT_GE(rms, 0.22);
    EXPECT_LE(rms, 0.28);
    // m.size() counts the whole match too: 3 with the ffmpeg line, 2 without it, when there is no
    // SNR to read.
    if (m.size() > 2 && m[2].matched) {
        EXPECT_GT(std::stod(m[2]), 30.0);
    }
    EXPECT_EQ(fs::file_size(dir / "report-0x36.bin"), 398u);
    // 249 reports carrying two 112-byte frames each: 249 × 2 × 112 = 55776 bytes.
    EXPECT_EQ(fs::file_size(dir / "ds4.sbc"), 55776u);
    EXPECT_TRUE(fs::exists(dir / "opus-roundtrip.wav"));
}

TEST(PadAudioTestMode, AnUnwritableFolderIsSaidAndFails) {
    TempFolder work;
    fs::create_directories(work / ".build/pad-audio-test/report-0x36.bin");  // a folder where the file goes
    const ProgramResult r = padAudioTest(work);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.find("no se pudo escribir") != std::string::npos) << r.err;
    EXPECT_TRUE(r.err.find("report-0x36.bin") != std::string::npos) << r.err;
}

}  // namespace
}  // namespace sorvanne::test

namespace sorvanne::test {
namespace {

TEST(AudioDevicesMode, ListsItsThreeSectionsAndWinsOverTheRadioTest) {
    TempFolder work;
    // --radio-test comes first on the command line, so the listing does not win by argument order.
    const ProgramResult r = runSorvanne({"--radio-test", "--audio-devices"},
                                        {.env = {{"HOME", work.path().string()},
                                                 {"XDG_DATA_HOME", (work / "data").string()},
                                                 {"SDL_AUDIODRIVER", "dummy"}},
                                         .workingDirectory = work.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Salidas de audio (SDL):\n")) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n(Altavoz del mando por USB: |Ningún mando por USB como salida)")))
        << r.out;
    // Only the "none found" branch is tied to the end of the output, because with a pad present
    // its entries follow.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n(Por Bluetooth \\(audio por informes HID\\): |Ningún DualSense / "
                                                    "DualShock 4 por Bluetooth visible por hidraw\\.\n$)")))
        << r.out;
}

}  // namespace
}  // namespace sorvanne::test
