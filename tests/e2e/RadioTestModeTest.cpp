/*
 * Runs the program's radio check, which decodes sample clips, speaks each radio event into a WAV
 * file and prints a summary. The tests read that summary, the files and the exit status. The first
 * takes the sample data as it is; the others build a small data folder with only the world file
 * and, where needed, the radio files, then falsify or leave out one thing.
 */
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;

// Each name is looked for twice: at the start of its line in the output and as the name of its WAV
// file.
const char* const kEvents[] = {"InitPursuit", "CallForBU",    "HeatJump",    "CallForRB", "RBApproach",      "LostVisual",
                               "RegainVisual", "LostSuspect", "Arrest",      "DispArrestReply", "Disp911Report", "PursuitUpdateRep"};

// The WAV files go to .build/radio-test below the working directory, so the temporary folder is
// made the working directory to catch them.
ProgramResult radioTest(const TempFolder& work, const std::string& data) {
    return runSorvanne({"--radio-test", "--data", data},
                       {.env = {{"HOME", work.path().string()}, {"XDG_DATA_HOME", (work / "data").string()}},
                        .workingDirectory = work.path().string()});
}

TEST(RadioTestMode, TheSampleClipsDecodeAndEveryEventIsSaid) {
    TempFolder work;
    const ProgramResult r = radioTest(work, kMapData);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^Radio: 2400 clips \\(english\\), [0-9]+ bancos, [0-9]+ eventos, 4 voces · " +
                                                    kMapData + "\n  40 clips decodificados en [0-9]+\\.[0-9]{2} s · "
                                                               "longitudes erróneas: 0\n  \\(sin vgmstream-cli: no se compara\\)\n")))
        << r.out;
    for (const char* event : kEvents) {
        // One or two pieces are allowed for an event, and the peak must print below 1.00.
        const std::regex line(std::string("\n  ") + event + " +[12] trozo\\(s\\) [0-9+]+ · [0-9.]+ s · pico 0\\.[0-9]{2}\n");
        EXPECT_TRUE(std::regex_search(r.out, line)) << event << "\n" << r.out;
        EXPECT_TRUE(fs::exists(work / (std::string(".build/radio-test/") + event + ".wav"))) << event;
    }
    EXPECT_TRUE(r.out.ends_with("WAV → " + (work / ".build/radio-test").string() + "\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "sin línea"));

    // Mono, 16-bit, 48 kHz: the first call is one 22050-sample clip at 22050 Hz, key-up and squelch.
    std::ifstream wav(work / ".build/radio-test/InitPursuit.wav", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    // A 44-byte header and 60960 samples of two bytes: 44 + 121920 = 121964. The one-second clip
    // becomes 48000 samples at 48 kHz, which leaves 12960, or 0.27 s, for the key-up and the
    // squelch. Stopping here on a wrong size also keeps the reads below within the data.
    ASSERT_EQ(bytes.size(), 121964u);
    // WAV numbers have their low byte first: 80 BB reads as 0xBB80, which is 48000. The wider
    // reader converts to unsigned before shifting, so a high half never lands in a sign bit.
    auto u16 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8; };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // In this header the channels stand at byte 22, the rate at 24, the bits per sample at 34 and
    // the size of the sound data at 40.
    EXPECT_EQ(u16(22), 1);
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(u32(40), 2u * 60960);
}

TEST(RadioTestMode, AMisstatedClipLengthFailsTheRun) {
    TempFolder work;
    const fs::path data = work / "SLUS-24680";
    fs::create_directories(data);
    fs::copy_file(kMapData + "/world.json", data / "world.json");
    fs::copy(kMapData + "/radio", data / "radio", fs::copy_options::recursive);
    nlohmann::json index = nlohmann::json::parse(std::ifstream(data / "radio/radio.json"));
    const int64_t count = index["clips"][100][2];
    // One sample too many is the smallest error there is, so the check must compare lengths
    // exactly. The clip itself stays as it was, and clip 100 has to be among those the run
    // decodes.
    index["clips"][100][2] = count + 1;
    std::ofstream(data / "radio/radio.json", std::ios::trunc) << index.dump();
    const ProgramResult r = radioTest(work, data.string());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\n  clip 100: " + std::to_string(count) + " muestras, el índice dice " +
                                    std::to_string(count + 1) + "\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, " · longitudes erróneas: 1\n")) << r.out;
}

TEST(RadioTestMode, WithoutRadioDataItSaysWhereItLooked) {
    TempFolder work;
    const fs::path data = work / "SLUS-24680";
    fs::create_directories(data);
    fs::copy_file(kMapData + "/world.json", data / "world.json");
    const ProgramResult r = radioTest(work, data.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("No hay radio/ en los datos. Buscado en:\n")) << r.err;
    EXPECT_TRUE(contains(r.err, (data / "radio").string() + "\nConvierte con: ")) << r.err;

    // A radio index that is there but not JSON is named first.
    work.write("SLUS-24680/radio/radio.json", "{");
    // The folder now exists, so the run gets as far as the index; the broken file is named first
    // and the usual message follows.
    const ProgramResult broken = radioTest(work, data.string());
    EXPECT_EQ(broken.status, 1);
    EXPECT_TRUE(broken.err.starts_with((data / "radio/radio.json").string() + " no es JSON válido")) << broken.err;
    EXPECT_TRUE(contains(broken.err, ": sin radio\nNo hay radio/ en los datos. Buscado en:\n")) << broken.err;
}

}  // namespace
}  // namespace sorvanne::test
