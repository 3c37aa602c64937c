// Every screen a player reaches from the menus, captured with the front end's dump of what it drew,
// held to what a newcomer must be able to read: no string key shown as a word, no word drawn
// twice, no two texts over each other, no text under a picture that covers it, no picture that is
// a placeholder.
#include "support/Placeholder.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace screentour {

namespace fs = std::filesystem;

// The checks read the dump, which is in canvas units whatever the size: the smallest picture of the
// game's 16:9 shape that still shows a screen to a person looking at a failure costs a quarter of 720p.
const int kWidth = 640, kHeight = 360;
const std::string kSize = std::to_string(kWidth) + "x" + std::to_string(kHeight);

// One object the front end drew: its text (texts only) or its texture's name, and its canvas box.
struct Drawn {
    bool text = false;
    std::string label;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The drawn objects of a dump ("t2  0dfb7a2e \"CONTINUAR\"   [ 320, 340 →  321, 341] a255 …").
std::vector<Drawn> readDump(const fs::path& path) {
    static const std::regex line(R"(^t(\d+)\s+[0-9a-f]{8} (.*?)\s+\[\s*(-?\d+),\s*(-?\d+) → \s*(-?\d+),\s*(-?\d+)\] a\s*(\d+))");
    std::ifstream file(path);
    std::vector<Drawn> out;
    for (std::string s; std::getline(file, s);) {
        std::smatch m;
        if (!std::regex_search(s, m, line) || std::stof(m[7]) <= 0) continue;
        Drawn d;
        d.text = m[1] == "2";
        d.label = m[2];
        if (d.text && d.label.size() >= 2) d.label = d.label.substr(1, d.label.size() - 2);
        d.x0 = std::stof(m[3]), d.y0 = std::stof(m[4]), d.x1 = std::stof(m[5]), d.y1 = std::stof(m[6]);
        out.push_back(d);
    }
    return out;
}

bool blank(const std::string& text) { return text.find_first_not_of(" ^\n") == std::string::npos; }

// What a text covers on the canvas, about: its lines centred on the object, a glyph 11 units wide
// and a line 20 high at the object's scale.
struct Box {
    float x0, y0, x1, y1;
};
Box textBox(const Drawn& d) {
    size_t lines = 1, longest = 0, run = 0;
    for (size_t i = 0; i < d.label.size(); ++i) {
        const char c = d.label[i];
        if (c == '^' || c == '\n') {
            ++lines, run = 0;
        } else if ((c & 0xC0) != 0x80) {
            longest = std::max(longest, ++run);
        }
    }
    // The dump rounds each corner to a whole unit, so a text's extent there is its scale give or
    // take one: the smallest scale it can be is taken.
    const float sx = std::max(1.0f, d.x1 - d.x0 - 1), sy = std::max(1.0f, d.y1 - d.y0 - 1);
    const float cx = (d.x0 + d.x1) / 2, cy = (d.y0 + d.y1) / 2;
    const float w = float(longest) * 11 * sx, h = float(lines) * 20 * sy;
    return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

// A drop shadow lies at most this far from its text, in canvas units, on each axis.
constexpr float kShadowOffset = 2;

// The data's front-end pictures by name, each judged once.
class Pictures {
public:
    Pictures() {
        const fs::path folder = fs::path(kMapData) / "frontend";
        std::ifstream file(folder / "index.json");
        const nlohmann::json index = nlohmann::json::parse(file, nullptr, false);
        if (index.is_object() && index.contains("textures"))
            for (const auto& [key, entry] : index["textures"].items())
                if (entry.contains("name")) files_[entry["name"].get<std::string>()] = folder / "textures" / (key + ".png");
        // A minimap's pieces ("MINI_MAP_CHOP12") are judged by the map's whole picture.
        std::ifstream mapFile(folder / "minimaps" / "index.json");
        const nlohmann::json maps = nlohmann::json::parse(mapFile, nullptr, false);
        if (maps.is_object() && maps.contains("maps"))
            for (const auto& [name, entry] : maps["maps"].items())
                if (entry.contains("file") && entry.contains("chops"))
                    for (int i = 0; i < entry["chops"].get<int>(); ++i)
                        files_[name + "_CHOP" + std::to_string(i)] = folder / entry["file"].get<std::string>();
    }
    // A texture the data lacks ("tex …" in the dump) or one drawn in stripes.
    bool placeholder(const std::string& name) {
        const auto known = judged_.find(name);
        if (known != judged_.end()) return known->second;
        const auto file = files_.find(name);
        bool stand = file == files_.end();
        if (!stand) {
            const auto image = readPicture(file->second);
            stand = !image || isPlaceholderPattern(*image);
        }
        return judged_[name] = stand;
    }

private:
    std::map<std::string, fs::path> files_;
    std::map<std::string, bool> judged_;
};

// A picture at least half the canvas wide and high: a backdrop, which hides what lies under it.
bool backdrop(const Drawn& d) { return !d.text && d.x1 - d.x0 >= 320 && d.y1 - d.y0 >= 240; }

// Every fault of one screen's dump, one line each. The dump lists what was drawn from the back to
// the front.
std::vector<std::string> faults(const std::vector<Drawn>& drawn, Pictures& pictures) {
    static const std::regex key(R"(^[A-Za-z][A-Za-z0-9]*(_[A-Za-z0-9]+)+$|^[A-Z][a-z]+[0-9]+$)");
    static const std::regex figure(R"(^[-+$]?[0-9][0-9.,:/]*%?$)");
    std::vector<std::string> out;
    std::vector<const Drawn*> texts;
    for (size_t n = 0; n < drawn.size(); ++n) {
        const Drawn& d = drawn[n];
        if (!d.text) {
            if (pictures.placeholder(d.label)) out.push_back("placeholder picture " + d.label);
            continue;
        }
        if (blank(d.label)) continue;
        if (std::regex_match(d.label, key)) out.push_back("string key shown: «" + d.label + "»");
        const Box box = textBox(d);
        for (size_t m = n + 1; m < drawn.size(); ++m)
            if (backdrop(drawn[m]) && drawn[m].x0 <= box.x0 && drawn[m].y0 <= box.y0 && drawn[m].x1 >= box.x1 &&
                drawn[m].y1 >= box.y1) {
                out.push_back("«" + d.label + "» under " + drawn[m].label);
                break;
            }
        texts.push_back(&d);
    }
    std::map<std::string, int> copies;
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j) {
            const Drawn &a = *texts[i], &b = *texts[j];
            const float dx = std::fabs((a.x0 + a.x1) - (b.x0 + b.x1)) / 2, dy = std::fabs((a.y0 + a.y1) - (b.y0 + b.y1)) / 2;
            if (a.label == b.label && dx <= kShadowOffset && dy <= kShadowOffset) continue;  // a drop shadow
            // A figure is a value (a gear, a count, a sum), not a word: the same one may stand for several things.
            if (a.label == b.label && !std::regex_match(a.label, figure) && ++copies[a.label] == 1)
                out.push_back("«" + a.label + "» drawn twice");
            const Box p = textBox(a), q = textBox(b);
            // Boxes are estimates: a brush of two units is no overlap.
            if (std::min(p.x1, q.x1) - std::max(p.x0, q.x0) > 2 && std::min(p.y1, q.y1) - std::max(p.y0, q.y0) > 2)
                out.push_back("«" + a.label + "» over «" + b.label + "»");
        }
    return out;
}

// Texts that run past the plate they stand on: a text whose middle lies on a menu backing lies
// wholly on it.
std::vector<std::string> pastTheirPlate(const std::vector<Drawn>& drawn) {
    std::vector<std::string> out;
    for (const Drawn& d : drawn) {
        if (!d.text || blank(d.label)) continue;
        const Box b = textBox(d);
        const float cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
        for (const Drawn& plate : drawn)
            if (!plate.text && plate.label == "MENU_BACKING" && plate.x0 <= cx && cx <= plate.x1 && plate.y0 <= cy &&
                cy <= plate.y1 &&
                (b.x0 < plate.x0 - 2 || b.x1 > plate.x1 + 2 || b.y0 < plate.y0 - 2 || b.y1 > plate.y1 + 2)) {
                out.push_back("«" + d.label + "» runs past its plate");
                break;
            }
    }
    return out;
}

// Checks a capture and its dump: the picture is there at full size, the dump lists something and
// nothing in it is at fault.
void expectReadable(const fs::path& png, Pictures& pictures) {
    SCOPED_TRACE(png.filename().string());
    const auto picture = readPicture(png);
    ASSERT_TRUE(picture) << "no capture";
    EXPECT_EQ(picture->width, kWidth);
    EXPECT_EQ(picture->height, kHeight);
    const fs::path dump = fs::path(png).replace_extension(".txt");
    const std::vector<Drawn> drawn = readDump(dump);
    EXPECT_FALSE(drawn.empty()) << "nothing in " << dump;
    std::ostringstream all;
    for (const std::string& f : faults(drawn, pictures)) all << "  " << f << "\n";
    EXPECT_TRUE(all.str().empty()) << all.str();
}

// A windowless run in a user folder of its own, asked for the front end's dump beside each capture.
// The world behind the screens is drawn at half resolution, at a third of the cost: the front end,
// which the tour reads, is drawn at full size whatever the scale.
ProgramResult run(const TempFolder& home, std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", kMapData, "--size", kSize, "--scale", "0.5"});
    RunSettings settings;
    settings.env = {{"HOME", home.path().string()},
                    {"XDG_DATA_HOME", (home / "data").string()},
                    {"SORVANNE_FE_DUMP", (home / "last-frame.txt").string()}};
    settings.workingDirectory = home.path().string();
    return runSorvanne(args, settings);
}

// The interface test's screens: each run opens one and captures it once it has come in.
void tourInterfaceScreens(const std::vector<std::string>& screens) {
    TempFolder home;
    Pictures pictures;
    for (const std::string& screen : screens) {
        const fs::path png = home / (screen + ".png");
        const ProgramResult r = run(home, {"--ui-test", screen, "--ui-time", "700", "--frames", "1", "--screenshot", png.string()});
        EXPECT_EQ(r.status, 0) << screen << "\n" << r.err;
        expectReadable(png, pictures);
    }
}

TEST(ScreenTour, TheSplashMainCareerPauseDialogAndResultsScreensReadAsWords) {
    tourInterfaceScreens({"Splash", "MainMenu", "MainMenu@2", "Career", "Pause", "Dialog", "Results"});
}

TEST(ScreenTour, TheHudInFreeRoamARaceAndAPursuitReadsAsWords) {
    tourInterfaceScreens({"HUD", "Race-circuit", "HUD-chase"});
}

TEST(ScreenTour, TheCarWonShowcaseAndTheRivalListReadAsWords) { tourInterfaceScreens({"CarWon", "Zuredurov"}); }

// One two-player walk passes every quick-race screen: kind, track, options, the join screen before
// and after the players join, and each player's car select.
TEST(ScreenTour, TheQuickRaceFromItsMenuThroughTheJoinScreenToTheCarSelectReadsAsWords) {
    TempFolder home;
    Pictures pictures;
    const ProgramResult r = run(home, {"--quickrace-test", "--split", "2", "--seconds", "1", "--screenshot", (home / "qr.png").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* screen : {"1-menu", "2-modo", "3-pista", "4-opciones", "5-unirse-0", "5-unirse", "6-coche1", "6-coche2"})
        expectReadable(home / ("qr-" + std::string(screen) + ".png"), pictures);
    // The join screen's lines, the longest a text of the game's own, stay on its plate.
    for (const char* screen : {"5-unirse-0", "5-unirse"}) {
        std::ostringstream all;
        for (const std::string& f : pastTheirPlate(readDump(home / ("qr-" + std::string(screen) + ".txt"))))
            all << "  " << f << "\n";
        EXPECT_TRUE(all.str().empty()) << screen << "\n" << all.str();
    }
}

// The carousel's end markers, drawn either side of every icon row, frame nothing a player could
// take for a choice: no rim round the picture and little of it covered.
TEST(ScreenTour, TheCarouselsEndMarkerIsNoEmptyBox) {
    std::ifstream file(fs::path(kMapData) / "frontend" / "index.json");
    const nlohmann::json index = nlohmann::json::parse(file, nullptr, false);
    ASSERT_TRUE(index.is_object());
    std::optional<platform::Image> marker;
    for (const auto& [key, entry] : index["textures"].items())
        if (entry.value("name", "") == "END_OF_SCROLLER")
            marker = readPicture(fs::path(kMapData) / "frontend" / "textures" / (key + ".png"));
    ASSERT_TRUE(marker) << "no END_OF_SCROLLER picture";
    const int w = int(marker->width), h = int(marker->height);
    int covered = 0, rim = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool seen = marker->rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] > 24;
            covered += seen;
            rim += seen && (x < 2 || y < 2 || x >= w - 2 || y >= h - 2);
        }
    EXPECT_EQ(rim, 0) << "pixels on the picture's rim";
    EXPECT_LE(covered * 10, w * h) << covered << " of " << w * h << " pixels covered";
}

// Each garage menu over the parked room, in a run of its own: they run side by side. The car lot and
// my cars show a car each; the paint list is a tune list with its cash, price and count.
class GarageTour : public ::testing::TestWithParam<const char*> {};

TEST_P(GarageTour, TheGarageMenuReadsAsWords) {
    TempFolder home;
    Pictures pictures;
    const std::string screen = GetParam();
    std::vector<std::string> args = {"--garage-test", "SAFEHOUSE_01", "--garage-mode", "inside", "--screenshot",
                                     (home / (screen + ".png")).string()};
    if (screen != "safehouse") args.insert(args.end(), {"--garage-screen", screen});
    const ProgramResult r = run(home, args);
    EXPECT_EQ(r.status, 0) << r.err;
    expectReadable(home / (screen + "-3-aparcado.png"), pictures);
}

INSTANTIATE_TEST_SUITE_P(ScreenTour, GarageTour, ::testing::Values("safehouse", "carlot", "mycars", "customize", "paint"));

}  // namespace screentour
}  // namespace sorvanne::test
