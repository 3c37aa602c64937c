// The sample folder's prologue scripts, run on the interpreter with recorded actions: what the
// prologue test and the race test see them do in the game.
#include "script/ScriptActivity.h"

#include "core/Warn.h"

#include <functional>
#include <gtest/gtest.h>

using namespace sorvanne;

namespace prologue_scripts_test {

const std::filesystem::path kSample = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// Reads the library with its reports sent to an empty callback and its stderr thrown away, so that
// loading does not fill the test's output. The stderr capture has to be closed before returning,
// since GoogleTest allows just one at a time.
std::shared_ptr<const ScriptLibrary> sampleLibrary() {
    const ReportCapture quiet([](const std::string&) {});
    testing::internal::CaptureStderr();
    auto lib = ScriptLibrary::read(kSample);
    testing::internal::GetCapturedStderr();
    return lib;
}

// Whole coordinates print without decimals, so a point reads as "392 450 0"; an absent one becomes
// a dash, which keeps "no point" apart from the origin.
std::string xyz(std::optional<glm::vec3> p) {
    if (!p) return "—";
    return LuaValue::format(p->x) + " " + LuaValue::format(p->y) + " " + LuaValue::format(p->z);
}

// Every action as a line; of the log only the script errors, which must never come.
struct Recorder {
    std::vector<std::string> lines;
    ScriptActions actions() {
        ScriptActions a;
        // The callbacks hold a pointer to this recorder, so it must stay in place and outlive the
        // activity that gets them. The tests declare it first, and it is therefore destroyed last.
        auto line = [this](std::string text) { lines.push_back(std::move(text)); };
        a.log = [line](const std::string& text) {
            if (text.starts_with("Guion")) line(text);
        };
        a.setCopsEnabled = [line](bool on) { line(std::string("policía ") + (on ? "sí" : "no")); };
        a.sms = [line](int64_t n) { line("sms " + std::to_string(n)); };
        a.cellCall = [line](int64_t n) { line("llamada " + std::to_string(n)); };
        a.sabotageEngine = [line](float s) { line("sabotaje " + LuaValue::format(s)); };
        a.spawnCop = [line](glm::vec3 p, float, const std::string& type) { line("patrulla " + xyz(p) + " " + type); };
        a.bailPursuit = [line] { line("abandono"); };
        a.noNewPursuits = [line] { line("sin persecuciones"); };
        a.fade = [line](bool on) { line(std::string("fundido ") + (on ? "sí" : "no")); };
        a.jumpToCarLot = [line] { line("concesionario"); };
        a.showGPS = [line](bool on) { line(std::string("gps ") + (on ? "sí" : "no")); };
        a.navigateTo = [line](std::optional<glm::vec3> p) { line("rumbo " + xyz(p)); };
        a.safeHouseIntro = [line](std::optional<glm::vec3> p) { line("refugio " + xyz(p)); };
        a.activityFinished = [line] { line("terminada"); };
        a.stateChanged = [line](const std::string& s) { line("estado " + s); };
        return a;
    }
    // Hands over the lines and leaves the list empty, so each check sees only what happened since
    // the one before. Anything unexpected, a script error included, shows up as an extra line
    // there.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// The race tests keep the car here at every update, so that between two steps only time and the
// events sent can change anything.
const glm::vec3 kOnTheGrid{200, 100, 0};

TEST(PrologueScripts, TheRacesCallEndAndSabotageAsTheirStoryNeeds) {
    struct Case {
        std::string race;
        std::vector<std::string> atTheStart;
        std::function<void(ScriptActivity&)> then;
        std::vector<std::string> after;
    };
    // A case gives the lines expected on entering "racing", then the events and seconds that
    // follow, then the lines those bring. The lines are compared once after all the updates, so a
    // case fixes their order but not which update brought each: the first one passes 8.9 + 0.2 =
    // 9.1 seconds in all.
    const Case cases[] = {
        {"PROLOGO_16.1.0", {"llamada 10"},
         [](ScriptActivity& a) {
             a.send("notifycellcallstarted");
             a.update(8.9f, kOnTheGrid);
             a.update(0.2f, kOnTheGrid);
         },
         {"fundido sí", "estado postrace", "fundido no"}},
        {"PROLOGO_16.2.3", {"patrulla 90 100 0 copmidsize"},
         [](ScriptActivity& a) {
             a.update(2.9f, kOnTheGrid);
             a.update(0.2f, kOnTheGrid);
         },
         {"abandono", "sin persecuciones"}},
        {"PROLOGO_16.2.1", {"sabotaje 10"},
         [](ScriptActivity& a) {
             a.send("notifyengineblown");
             a.update(6.1f, kOnTheGrid);
             a.update(3.1f, kOnTheGrid);
         },
         {"estado averiado", "sms 16", "estado detenido", "concesionario", "estado postrace"}},
    };
    const auto lib = sampleLibrary();
    ASSERT_TRUE(lib);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.race);
        // Without this check, a race whose script was not found would fail further down on missing
        // lines, with the cause harder to see.
        ASSERT_TRUE(lib->hasHandlers(c.race));
        Recorder r;
        ScriptActivity race(c.race, lib, r.actions(), false);
        race.enter("prerace");
        // A second passes before the start, to show that the script does not act on time alone:
        // the only line is the change of state.
        race.update(1, kOnTheGrid);
        EXPECT_EQ(r.take(), std::vector<std::string>{"estado prerace"}) << "nothing before the start";
        race.enter("racing");
        // The change of state is reported before anything the script does in answer to it, so its
        // line goes in front of the case's own.
        std::vector<std::string> start = {"estado racing"};
        start.insert(start.end(), c.atTheStart.begin(), c.atTheStart.end());
        EXPECT_EQ(r.take(), start);
        c.then(race);
        EXPECT_EQ(r.take(), c.after);
    }
    // The other two prologue races have no script and run as plain races.
    EXPECT_FALSE(lib->hasHandlers("PROLOGO_16.2.2"));
    EXPECT_FALSE(lib->hasHandlers("PROLOGO_16.1.1"));
}

// The engine's text, then the police's, each alone on the screen for three seconds before the
// arrest takes the player to the car lot.
TEST(PrologueScripts, TheSabotagedRaceLeavesEachTextOnTheScreenBeforeTheArrest) {
    const auto lib = sampleLibrary();
    ASSERT_TRUE(lib);
    Recorder r;
    ScriptActivity race("PROLOGO_16.2.1", lib, r.actions(), false);
    race.enter("racing");
    // The lines of the start are dropped here; the test of all the races compares them.
    r.take();
    race.send("notifyengineblown");
    EXPECT_EQ(r.take(), std::vector<std::string>{"estado averiado"});
    // Each wait is tried from both sides: 2.9 seconds bring nothing and 0.2 more, 3.1 in all,
    // bring the next lines. The second wait counts from the end of the first, so its 2.9 seconds
    // are again too few.
    const struct {
        float seconds;
        std::vector<std::string> then;
    } steps[] = {{2.9f, {}}, {0.2f, {"sms 16", "estado detenido"}}, {2.9f, {}}, {0.2f, {"concesionario", "estado postrace"}}};
    // The steps build on each other, since the activity keeps its state and its elapsed time from
    // one to the next.
    for (const auto& step : steps) {
        race.update(step.seconds, kOnTheGrid);
        EXPECT_EQ(r.take(), step.then) << step.seconds;
    }
}

TEST(PrologueScripts, TheDriveTextsShowsTheWayToTheGarageAndEndsAtItsTrigger) {
    const auto lib = sampleLibrary();
    ASSERT_TRUE(lib);
    Recorder r;
    ScriptActivity drive("race_bin_16/drive_to_safe_house", lib, r.actions(), true);
    // The handlers' owners go from the most general to the drive itself, and the order is part of
    // what is checked.
    EXPECT_EQ(drive.owners, (std::vector<std::string>{"race_bin_16/activity", "race_bin_16/drive_template",
                                                      "race_bin_16/drive_to_safe_house"}));
    // Entering "initial" is enough to reach "driving": the text, the GPS and the route all come
    // from this one call, before any update.
    drive.enter("initial");
    EXPECT_EQ(r.take(), (std::vector<std::string>{"estado initial", "sms 15", "gps sí", "estado driving",
                                                  "rumbo 392 450 0"}));

    // From the car lot nothing happens; at the GPS target, as the prologue test puts the car, it
    // tells how to save there and ends.
    drive.update(1.0f / 60, glm::vec3(120, 650, 0));
    EXPECT_EQ(r.take(), std::vector<std::string>{});
    // One frame at the target is enough, and the car's height of 2 against the target's 0 does not
    // keep it from being reached.
    drive.update(1.0f / 60, glm::vec3(392, 450, 2));
    EXPECT_EQ(r.take(),
              (std::vector<std::string>{"estado at_target", "gps no", "sms 17", "terminada", "refugio 392 450 0"}));
    // The activity stays in its last state after reporting its end.
    EXPECT_EQ(drive.state, "at_target");
}

}  // namespace prologue_scripts_test
