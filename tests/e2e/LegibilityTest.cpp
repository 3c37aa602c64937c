// The sample's screens read back by an OCR engine: a player can read the menus, the race HUD, the
// results and a garage menu in the sample's own words.
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace legibility {

namespace fs = std::filesystem;

constexpr const char* kSize = "1280x720";
// Where tesseract-ocr puts it; the program is started without a search of PATH.
constexpr const char* kTesseract = "/usr/bin/tesseract";
// One thread: OpenMP's spinning workers make tesseract many times slower on a busy machine.
const RunSettings kOneThread{{{"OMP_THREAD_LIMIT", "1"}}, std::nullopt};

// The capture as dark text on a light ground (tesseract reads that best), beside the capture.
fs::path inverted(const fs::path& png) {
    const auto image = readPicture(png);
    if (!image) return {};
    std::vector<uint8_t> grey(size_t(image->width) * size_t(image->height) * 4, 255);
    for (size_t i = 0; i < grey.size(); i += 4) {
        const int luma = (image->rgba[i] * 3 + image->rgba[i + 1] * 6 + image->rgba[i + 2]) / 10;
        grey[i] = grey[i + 1] = grey[i + 2] = uint8_t(255 - luma);
    }
    fs::path out = png;
    out.replace_extension(".ocr.png");
    if (!platform::PNG::write(out, {grey.data(), image->width, image->height, size_t(image->width) * 4}, true)) return {};
    return out;
}

// Upper case without the Spanish accents, so "MENÚ" and a reading of "MENU" match.
std::string folded(const std::string& text) {
    static const std::pair<const char*, char> kAccents[] = {{"á", 'A'}, {"é", 'E'}, {"í", 'I'}, {"ó", 'O'}, {"ú", 'U'},
                                                            {"Á", 'A'}, {"É", 'E'}, {"Í", 'I'}, {"Ó", 'O'}, {"Ú", 'U'},
                                                            {"ü", 'U'}, {"Ü", 'U'}, {"ñ", 'N'}, {"Ñ", 'N'}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [accent, plain] : kAccents)
            if (text.compare(i, std::char_traits<char>::length(accent), accent) == 0) {
                out += plain;
                i += std::char_traits<char>::length(accent);
                replaced = true;
                break;
            }
        if (!replaced) out += char(std::toupper(static_cast<unsigned char>(text[i++])));
    }
    return out;
}

struct Reading {
    ProgramResult ocr;
    std::string words;  // folded
};

Reading read(const fs::path& png) {
    Reading r;
    const fs::path input = inverted(png);
    if (input.empty()) return r;
    // Sparse text: HUD words stand apart, not in paragraphs.
    r.ocr = runProgram({kTesseract, input.string(), "stdout", "-l", "spa+eng", "--psm", "11"}, kOneThread);
    r.words = folded(r.ocr.out);
    return r;
}

std::string tesseractVersion() {
    const ProgramResult v = runProgram({kTesseract, "--version"}, kOneThread);
    return "tesseract --version: estado " + std::to_string(v.status) + "\n" + v.out + v.err;
}

void expectWords(const fs::path& png, const std::vector<std::string>& words) {
    SCOPED_TRACE(png.filename().string());
    ASSERT_TRUE(fs::exists(png));
    const Reading r = read(png);
    ASSERT_EQ(r.ocr.status, 0) << "tesseract: estado " << r.ocr.status << "\n" << r.ocr.err << tesseractVersion();
    for (const std::string& word : words)
        EXPECT_NE(r.words.find(folded(word)), std::string::npos)
            << "«" << word << "» not read in:\n" << r.ocr.out << "\n" << tesseractVersion();
}

// The world behind the screen is drawn at half resolution, at a third of the cost; the front end,
// which is read, is drawn at full size whatever the scale.
ProgramResult uiTest(const TempFolder& t, const std::string& screen, const std::string& ms = "1000",
                     const RunSettings& settings = {}, const char* size = kSize) {
    return runSorvanne({"--data", kMapData, "--ui-test", screen, "--size", size, "--scale", "0.5", "--ui-time", ms,
                        "--frames", "1", "--screenshot", (t / (screen + ".png")).string()},
                       settings);
}

struct Screen {
    const char* name;
    std::vector<std::string> words;
    const char* ms = "1000";  // how long the screen runs before its capture
};

class Legibility : public ::testing::TestWithParam<Screen> {};

// Each screen on its own: the runs are long enough to want a core and a time limit each.
TEST_P(Legibility, TheScreenReadsInTheSamplesWords) {
    TempFolder t;
    const Screen& s = GetParam();
    if (std::string(s.name) != "garage") {
        const ProgramResult r = uiTest(t, s.name, s.ms);
        ASSERT_EQ(r.status, 0) << s.name << "\n" << r.err;
        expectWords(t / (std::string(s.name) + ".png"), s.words);
        return;
    }
    // The customisation menu over the parked car, drawn smaller: the drive into the garage takes
    // many frames, and its title still stands about 12 pixels tall.
    RunSettings settings;
    settings.env = {{"HOME", t.path().string()}, {"XDG_DATA_HOME", (t / "data").string()}};
    settings.workingDirectory = t.path().string();
    const ProgramResult garage = runSorvanne({"--data", kMapData, "--size", "640x360", "--garage-test", "SAFEHOUSE_01",
                                              "--garage-mode", "inside", "--garage-screen", "customize", "--screenshot",
                                              (t / "garage.png").string()},
                                             settings);
    ASSERT_EQ(garage.status, 0) << garage.err;
    expectWords(t / "garage-3-aparcado.png", s.words);
}

// The countdown's digit as the front end drew it: the dump gives each text's box on the 640 × 480
// canvas, as wide as the text's scale ("t2  2da220aa "3"  [ 318, 128 →  322, 132] …"), whatever
// the picture's size.
TEST(LegibilityOfTheCountdown, ItsDigitStandsLargeOverTheRoadAheadNotOnTheCar) {
    TempFolder t;
    RunSettings settings;
    settings.env = {{"SORVANNE_FE_DUMP", (t / "frame.txt").string()}};
    const ProgramResult r = uiTest(t, "Race-knockout-countdown", "1000", settings, "320x180");
    ASSERT_EQ(r.status, 0) << r.err;
    static const std::regex digit(R"(^t2\s+[0-9a-f]{8} "3"\s+\[\s*(-?\d+),\s*(-?\d+) → \s*(-?\d+),\s*(-?\d+)\])");
    std::ifstream dump(t / "frame.txt");
    float scale = 0, y = 0;
    for (std::string line; std::getline(dump, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, digit) || std::stof(m[3]) - std::stof(m[1]) <= scale) continue;
        scale = std::stof(m[3]) - std::stof(m[1]);
        y = (std::stof(m[2]) + std::stof(m[4])) / 2;
    }
    // Three lines tall at least; the car fills the middle of the picture and below it.
    EXPECT_GE(scale, 3) << "the largest «3» drawn";
    EXPECT_LT(y, 180) << "its middle on the canvas, 240 being the picture's";
}

// The quick race's screens in the sample's words, captured in one two-player walk: the track select
// names its best time and how its race is run, every option's name stands in capitals as the first
// ones do, and the join screen and each menu name their keys.
TEST(LegibilityOfTheQuickRace, ItsScreensReadInTheSamplesWords) {
    TempFolder t;
    RunSettings settings;
    settings.env = {{"HOME", t.path().string()}, {"XDG_DATA_HOME", (t / "data").string()}};
    settings.workingDirectory = t.path().string();
    const ProgramResult r = runSorvanne({"--data", kMapData, "--size", kSize, "--scale", "0.5", "--quickrace-test",
                                         "--split", "2", "--seconds", "1", "--screenshot", (t / "qr.png").string()},
                                        settings);
    ASSERT_EQ(r.status, 0) << r.err;
    expectWords(t / "qr-3-pista.png", {"MEJOR TIEMPO", "CARRERA POR VUELTAS", "ZONA", "INTRO", "ESC"});
    expectWords(t / "qr-5-unirse-0.png", {"PULSA START O INTRO", "TECLADO"});
    const Reading options = read(t / "qr-4-opciones.png");
    ASSERT_EQ(options.ocr.status, 0) << options.ocr.err;
    EXPECT_NE(options.words.find("POLICIA"), std::string::npos) << options.ocr.out;
    EXPECT_EQ(options.ocr.out.find("olic"), std::string::npos) << "a name in small letters:\n" << options.ocr.out;
}

INSTANTIATE_TEST_SUITE_P(Screens, Legibility,
                         // The menu's key line names the keys and what they do.
                         ::testing::Values(Screen{"MainMenu",
                                                  {"MENÚ PRINCIPAL", "CARRERA", "INTRO", "ACEPTAR", "ESC", "VOLVER"}},
                                           // Both words of the warning inside its plate, read whole; it shows
                                           // 2 s after the car turns.
                                           Screen{"Race-sprint-wrongway", {"SENTIDO", "CONTRARIO"}, "2500"},
                                           // The lap counter, the standings' names and the speed (150 km/h); the
                                           // speed's units sit too small on their plate to read back.
                                           Screen{"Race-knockout-countdown",
                                                  {"VUELTA", "2/3", "DRAVIK", "JUGADOR", "HASK", "VENRO", "150"}},
                                           // The share of the sprint done beside its label, neither over the other.
                                           Screen{"Race-sprint-countdown-go", {"COMPLETADO", "46"}},
                                           // The column heads; the title stands on the panel's bright rim.
                                           Screen{"Results", {"POS", "NOMBRE", "TIEMPO"}},
                                           Screen{"garage", {"TALLER"}}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
}  // namespace legibility
}  // namespace sorvanne::test
