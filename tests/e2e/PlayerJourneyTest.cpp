// A player's path through the real window on a private X server: key taps typed into the window,
// what the player gets checked through the program's own reports (the front end's package dump,
// the race log, the save file).
#include "platform/process/ChildProcess.h"
#include "platform/window/VirtualDisplay.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

const fs::path kJourneyData = fs::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";
constexpr const char* kJourneyXdotool = "/usr/bin/xdotool";
// Generous for a loaded machine; each wait ends as soon as its report is there.
constexpr auto kJourneyWait = 60s;

Json journeyJson(const fs::path& path) {
    std::ifstream file(path);
    return Json::parse(file, nullptr, false);
}

// The game in the window of `display`, as a player starts it, with its front end dumping every
// frame's packages.
class JourneyGame {
public:
    JourneyGame(const std::string& display, const TempFolder& home, const std::vector<std::string>& extra = {})
        : display_(display), dump_(home / "fe-dump.txt") {
        fs::remove(dump_);
        env_.set("HOME", home.path().string())
            .set("XDG_DATA_HOME", (home / "xdg").string())
            .set("SORVANNE_DATA", std::nullopt)
            .set("SORVANNE_NO_ALERT", "1")
            .set("SORVANNE_FE_DUMP", dump_.string())
            .set("SDL_AUDIODRIVER", "dummy")
            .set("DISPLAY", display)
            .set("NO_AT_BRIDGE", "1");
        std::vector<std::string> arguments{"--data", kJourneyData.string(), "--skip-intro", "--no-movies"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        process_ = std::make_unique<platform::ChildProcess>(
            SORVANNE_BINARY, arguments,
            [this](std::string line) {
                std::lock_guard lock(mutex_);
                output_ += line + "\n";
            },
            [this](int status) {
                std::lock_guard lock(mutex_);
                status_ = status;
                ended_.notify_all();
            });
    }

    std::string output() const {
        std::lock_guard lock(mutex_);
        return output_;
    }
    bool said(const std::string& text) const { return output().find(text) != std::string::npos; }

    // The packages the front end drew on its last frame, bottom first.
    std::vector<std::string> packages() const {
        std::ifstream file(dump_);
        std::vector<std::string> names;
        for (std::string line; std::getline(file, line);)
            if (line.rfind("== ", 0) == 0) names.push_back(line.substr(3));
        return names;
    }
    std::string top() const {
        const auto names = packages();
        return names.empty() ? "" : names.back();
    }
    // The top package's name and the texts it shows: menus that share a package differ in them.
    std::string screen() const {
        std::ifstream file(dump_);
        std::string key;
        for (std::string line; std::getline(file, line);) {
            if (line.rfind("== ", 0) == 0) {
                key = line.substr(3);
                continue;
            }
            const size_t open = line.find('"');
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close != std::string::npos) key += "|" + line.substr(open + 1, close - open - 1);
        }
        return key;
    }
    bool draws(const std::string& package) const {
        const auto names = packages();
        return std::find(names.begin(), names.end(), package) != names.end();
    }

    // Polls until `done`; false when the time runs out or the game has ended.
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = kJourneyWait) const {
        for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (done()) return true;
            {
                std::lock_guard lock(mutex_);
                if (status_) return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return done();
    }
    bool waitForTop(const std::string& package) const { return waitFor([&] { return top() == package; }); }
    // Taps a key as a person does (down and straight up again), then waits until the top screen changes.
    bool tapUntilTheScreenChanges(const std::string& key) {
        const std::string before = screen();
        tap(key);
        if (!waitFor([&] { return screen() != before && !top().empty(); })) return false;
        // A leaving screen may change before the next one is up: the new one stays a moment.
        std::string last = screen();
        auto since = std::chrono::steady_clock::now();
        return waitFor([&] {
            const std::string now = screen();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since > 800ms;
        });
    }

    // One tap of a key into the window, e.g. "Return", "Right", "ctrl+q".
    void tap(const std::string& key) {
        RunSettings settings;
        settings.env = {{"DISPLAY", display_}};
        const ProgramResult r = runProgram({kJourneyXdotool, "key", key}, settings);
        EXPECT_EQ(r.status, 0) << r.err;
        // Menus move one step a tap; a person's next tap comes later than the next frame.
        std::this_thread::sleep_for(400ms);
    }

    // A key held down, as a driver holds a pedal, until `done` or the time runs out; then let go.
    bool holdUntil(const std::string& key, const std::function<bool()>& done,
                   std::chrono::seconds limit = kJourneyWait) {
        xdotool("keydown", key);
        const bool reached = waitFor(done, limit);
        xdotool("keyup", key);
        return reached;
    }

    void holdFor(const std::string& key, std::chrono::milliseconds duration) {
        xdotool("keydown", key);
        std::this_thread::sleep_for(duration);
        xdotool("keyup", key);
    }

    // Quits with Ctrl+Q; the exit status, none when it did not end.
    std::optional<int> quit() {
        tap("ctrl+q");
        std::unique_lock lock(mutex_);
        ended_.wait_for(lock, 30s, [&] { return status_.has_value(); });
        return status_;
    }

private:
    void xdotool(const std::string& action, const std::string& key) {
        RunSettings settings;
        settings.env = {{"DISPLAY", display_}};
        const ProgramResult r = runProgram({kJourneyXdotool, action, key}, settings);
        EXPECT_EQ(r.status, 0) << r.err;
    }

    std::string display_;
    fs::path dump_;
    ScopedEnv env_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::string output_;
    std::optional<int> status_;
    std::unique_ptr<platform::ChildProcess> process_;
};

class PlayerJourney : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kJourneyXdotool, X_OK) != 0) GTEST_SKIP() << "xdotool no está instalado";
        display = VirtualDisplay::start(320, 240);
        if (!display) GTEST_SKIP() << "Xvfb no está instalado";
    }
    // From the splash to the main menu: the splash takes keys once it has shown a little while.
    static void toMainMenu(JourneyGame& game) {
        ASSERT_TRUE(game.waitForTop("TQ_LS_Splash")) << game.output();
        for (int tries = 0; tries < 20 && game.top() == "TQ_LS_Splash"; ++tries) {
            game.tap("Return");
            game.waitFor([&] { return game.top() != "TQ_LS_Splash"; }, 2s);
        }
        ASSERT_TRUE(game.waitForTop("MainMenu")) << game.output();
    }
    std::unique_ptr<VirtualDisplay> display;
};

TEST_F(PlayerJourney, NewCareerThenContinueInTheSavedCarThenAQuickRaceToItsResults) {
    TempFolder home;
    const fs::path user = home / "xdg/Sorvanne";

    {
        SCOPED_TRACE("splash, main menu, career, New game: the prologue's first race starts");
        JourneyGame game(display->name(), home);
        toMainMenu(game);
        ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << game.output();
        ASSERT_TRUE(game.waitForTop("MainMenu_Sub")) << game.output();
        game.tap("Right");
        game.tap("Return");
        ASSERT_TRUE(game.waitFor([&] { return game.said("Carrera 16.1.0 (") && game.said("\n  ¡YA!\n"); }))
            << game.output();
        EXPECT_TRUE(game.said("Prólogo: 16.1.0")) << game.output();
        EXPECT_TRUE(game.draws("HUD_SingleRace")) << "the race's HUD";
        EXPECT_EQ(game.quit(), 0) << game.output();
        const Json save = journeyJson(user / "save.json");
        ASSERT_TRUE(save.is_object());
        EXPECT_EQ(save["currentBin"], 16);
        EXPECT_EQ(save["currentCar"], "M3GTRCAREERSTART");
    }

    {
        SCOPED_TRACE("restart, main menu, career, Continue: the saved bin in the saved car");
        // As after the prologue and a purchase at the car lot: a model without a preset, tuned.
        Json save = journeyJson(user / "save.json");
        save["currentBin"] = 15;
        save["cars"] = {"RX8"};
        save["currentCar"] = "RX8";
        save.erase("prologueCarLost");
        std::ofstream(user / "save.json") << save.dump();
        std::ofstream(user / "garage.json") << R"({"cars": {"RX8": {"kit": 0}}})";

        JourneyGame game(display->name(), home);
        toMainMenu(game);
        ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << game.output();
        ASSERT_TRUE(game.waitForTop("MainMenu_Sub")) << game.output();
        game.tap("Return");
        ASSERT_TRUE(game.waitFor([&] { return game.said("Carrera profesional: coche RX8 (RX8)\n"); })) << game.output();
        EXPECT_TRUE(game.said("Carrera profesional: bin 15 · ")) << game.output();
        EXPECT_FALSE(game.said("no hay preset")) << game.output();
        EXPECT_TRUE(game.waitFor([&] { return !game.draws("MainMenu_Sub") && !game.draws("MainMenu"); }))
            << "in play, the menus gone";
        EXPECT_EQ(game.quit(), 0) << game.output();
        EXPECT_EQ(journeyJson(user / "save.json")["currentCar"], "RX8");
    }

    {
        SCOPED_TRACE("main menu, quick race, one player, a track, a car: the race, then its results");
        JourneyGame game(display->name(), home);
        toMainMenu(game);
        game.tap("Right");
        game.tap("Right");
        // Quick race, then one player.
        for (int screen = 0; screen < 2; ++screen)
            ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << screen << "\n" << game.output();
        // The race kinds run circuit, sprint, drag, knockout, speed trap, toll booth: the toll-booth
        // run, whose clock ends it even for a player who stands still.
        for (int kind = 0; kind < 5; ++kind) game.tap("Right");
        // The kind, its first track, its options; then the car starts the race.
        for (int screen = 0; screen < 3; ++screen)
            ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << screen << "\n" << game.output();
        game.tap("Return");
        ASSERT_TRUE(game.waitFor([&] { return game.said("Carrera 1.6.1 (PEAJE_CENTRO)") && game.said("\n  ¡YA!\n"); }))
            << game.output();
        EXPECT_TRUE(game.draws("HUD_SingleRace")) << "the race's HUD";
        // Standing at the start, the player runs out of time: the race ends and its results follow.
        ASSERT_TRUE(game.waitForTop("PostRace_Results")) << game.output();
        EXPECT_TRUE(game.said("Resultado 1.6.1: perdida")) << game.output();
        EXPECT_EQ(game.quit(), 0) << game.output();
    }
}

TEST_F(PlayerJourney, EscapeGoesBackInTheQuickRaceMenusAndQuittingTheRaceLeavesItForTheCareer) {
    TempFolder home;
    JourneyGame game(display->name(), home);
    toMainMenu(game);
    game.tap("Right");
    game.tap("Right");
    for (int screen = 0; screen < 2; ++screen)
        ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << screen << "\n" << game.output();
    const std::string kinds = game.top();
    // Each screen's Escape goes back one screen; Return then goes on again.
    const char* const forward[] = {"Track_Select", "Track_Options", "Car_Select"};
    std::string before = kinds;
    for (const char* next : forward) {
        ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << next << "\n" << game.output();
        ASSERT_EQ(game.top(), next) << game.output();
        game.tap("Escape");
        EXPECT_TRUE(game.waitForTop(before)) << "Escape on " << next << " gives " << game.top();
        ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << next << "\n" << game.output();
        ASSERT_EQ(game.top(), next) << game.output();
        before = next;
    }
    EXPECT_FALSE(game.said("¡YA!")) << "no race started by Escape:\n" << game.output();
    game.tap("Return");
    ASSERT_TRUE(game.waitFor([&] { return game.said("\n  ¡YA!\n"); })) << game.output();

    // Pause, then its fourth entry: the race is left before the main menu shows.
    game.tap("Escape");
    ASSERT_TRUE(game.waitForTop("Pause_Main")) << game.output();
    for (int step = 0; step < 3; ++step) game.tap("Right");
    game.tap("Return");
    ASSERT_TRUE(game.waitForTop("MainMenu")) << game.output();
    EXPECT_TRUE(game.said(" abandonada\n")) << game.output();
    EXPECT_FALSE(game.draws("HUD_SingleRace")) << "the race's HUD is gone";

    // Career, Continue: the career starts (a new one, from the prologue), not the old race.
    ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << game.output();
    ASSERT_TRUE(game.waitForTop("MainMenu_Sub")) << game.output();
    game.tap("Return");
    EXPECT_TRUE(game.waitFor([&] { return game.said("Prólogo: 16.1.0"); })) << game.output();
    EXPECT_EQ(game.quit(), 0) << game.output();
}

// The last prologue race ends in the arrest, which leaves the player at the car lot's door: driving
// in opens the lot's menu, a purchase there starts the drive to the safehouse, and the new car
// backs out of the lot without the menu coming back.
TEST_F(PlayerJourney, AfterTheArrestThePlayerDrivesIntoTheCarLotBuysACarAndBacksOut) {
    TempFolder home;
    const fs::path save = home.write("xdg/Sorvanne/save.json", R"({"bestTimes": {}, "bossRacesWon": [], "bounty": 0,
        "cars": ["M3GTRCAREERSTART"], "cash": 3500, "challengesDone": [], "currentBin": 16,
        "currentCar": "M3GTRCAREERSTART", "lastSaved": "2026-01-01T00:00:00Z", "milestonesDone": [],
        "racesWon": ["PROLOGO_16.1.0", "PROLOGO_16.2.2", "PROLOGO_16.2.3", "PROLOGO_16.1.1"],
        "rivalsDefeated": [], "version": 1})");
    // Without traffic: a passing car knocks the car off its line to the door.
    JourneyGame game(display->name(), home, {"--career", "--no-traffic"});
    ASSERT_TRUE(game.waitFor([&] { return game.said("Carrera 16.2.1: terminada por el guion\n"); })) << game.output();
    EXPECT_TRUE(game.said("Prólogo: arrestado. El BMW se pierde; al concesionario con 3500 $")) << game.output();
    EXPECT_TRUE(game.waitFor(
        [&] { return game.screen().find("|Sin coche: compra uno en el concesionario") != std::string::npos; }))
        << "the player is told on screen\n"
        << game.screen();
    // The car settles where the arrest put it, in line with the door.
    std::this_thread::sleep_for(2s);

    // The garage's own reports steer: gas until the car is in, then the handbrake, which stops a
    // car coming in at full gas from the arrest point on the lot's parking spot. A slow machine
    // lets go of the gas a little late: a car that slid past the spot backs onto it in short steps.
    ASSERT_TRUE(game.holdUntil("w", [&] { return game.said("garaje CARLOT_01: opening → inside\n"); }))
        << game.output();
    const auto menu = [&] { return game.top() == "Car_Select"; };
    bool parked = game.holdUntil("space", menu, 8s);
    for (int step = 0; step < 10 && !parked; ++step) {
        game.holdFor("s", 300ms);
        parked = game.waitFor(menu, 4s);
    }
    ASSERT_TRUE(parked) << game.output();
    EXPECT_TRUE(game.said("garaje CARLOT_01: inside → parked\n")) << game.output();
    EXPECT_TRUE(game.waitFor([&] { return game.screen().find("|CONCESIONARIO") != std::string::npos; }))
        << game.screen();

    // The first car on sale, then the dialog that confirms the purchase.
    ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << game.output();
    ASSERT_TRUE(game.draws("Dialog")) << game.screen();
    game.tap("Return");
    ASSERT_TRUE(game.waitFor([&] { return game.said("Prólogo: al garaje (race_bin_16/drive_to_safe_house)\n"); }))
        << game.output();
    EXPECT_TRUE(game.said("guion: GPS al garaje (392, 450)")) << game.output();
    ASSERT_TRUE(game.waitFor([&] { return game.said("garaje CARLOT_01: menu → leaving\n"); })) << game.output();

    // The new car stands on the spot: the menu stays closed until the player drives.
    ASSERT_TRUE(game.waitFor([&] { return game.top() != "Car_Select"; })) << game.output();
    EXPECT_FALSE(game.waitFor([&] { return game.top() == "Car_Select"; }, 3s)) << game.output();
    ASSERT_TRUE(game.holdUntil("s", [&] { return game.said("garaje CARLOT_01: leaving → closed\n"); }))
        << game.output();
    EXPECT_EQ(game.output().find("garaje CARLOT_01: inside → parked\n"),
              game.output().rfind("garaje CARLOT_01: inside → parked\n"))
        << "parked once:\n"
        << game.output();
    EXPECT_EQ(game.quit(), 0) << game.output();
    const Json saved = journeyJson(save);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["cars"].size(), 1u);
    EXPECT_NE(saved["cars"][0], "M3GTRCAREERSTART");
    EXPECT_LT(saved["cash"].get<int>(), 5000) << "the cash after the last race, less the price";
}

}  // namespace
}  // namespace sorvanne::test
