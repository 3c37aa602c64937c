// The scripted prologue over a real race system whose races the test ends by hand, a career bound
// to it, a drive script assembled here, and an engine side that records what it is asked to do.
#include "career/Prologue.h"

#include "career/Career.h"
#include "career/StoryText.h"
#include "core/Warn.h"
#include "frontend/FEAssets.h"
#include "race/RaceSessionTesting.h"
#include "race/RaceStandings.h"
#include "sample-data/SampleLua.h"
#include "script/ScriptLibrary.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace sorvanne {
namespace {

namespace lua = sample::lua;

const std::string kStart = Prologue::kStartingCar;
// The position in this list is the number in the race's id, and the order is not numeric: P1 is
// 16.2.2 and P3 is 16.1.1.
const char* const kOrder[] = {"16.1.0", "16.2.2", "16.2.3", "16.1.1", "16.2.1"};

// The five prologue races, ids "P0" … "P4", as sprints along the rig's road.
std::shared_ptr<const RaceDatabase> prologueRaces(const RaceEvent& sprint) {
    RaceDatabase db = RaceDatabase::decode(R"({"events":[],"bins":[],"milestones":[],"barrierGroups":{}})");
    for (int i = 0; i < 5; ++i) {
        // Each race is a copy of the rig's own sprint, so it keeps a route that exists on that
        // road; only its names change and its opponents go.
        RaceEvent event = sprint;
        event.id = "P" + std::to_string(i);
        event.eventId = kOrder[i];
        event.opponents.clear();
        db.events.push_back(event);
    }
    // The index is built once the list is complete, and each race can be found by either name,
    // "P4" or "16.2.1".
    for (size_t i = 0; i < db.events.size(); ++i) {
        db.byId.emplace(db.events[i].id, i);
        db.byId.emplace(db.events[i].eventId, i);
    }
    return std::make_shared<const RaceDatabase>(std::move(db));
}

// One script handler before assembly: state and message say when it runs, body is the instruction
// text without its final RETURN.
struct Handler {
    std::string name, state, message, body;
};

// The drive: on entering "initial" it sends SMS 15, navigates to its garage and sets a one-second
// timer, at whose end the safehouse is reached.
std::shared_ptr<const ScriptLibrary> driveScript(const test::TempFolder& folder) {
    // Loads the Game table into register 3 and begins a lookup in it. The key has to follow
    // directly, so each use appends the function's name, which leaves that function in register 3
    // ready for CALL.
    const std::string game = "GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 ";
    const Handler handlers[] = {
        {"Llega", "initial", "stateenter",
         "GETGLOBAL 3 k\"EAddSMS\"; LOADK 4 k15; CALL 3 2 1;" + game + "k\"NavigatePlayerTo\"; GETTABLE 4 0 k\"Target\"; CALL 3 2 1;" +
             game + "k\"SetTimer\"; LOADK 4 k\"llegada\"; LOADK 5 k1; CALL 3 3 1;"},
        {"Refugio", "initial", "notifytimer", game + "k\"DoSafeHouseIntro\"; CALL 3 1 1;"},
    };
    // Both handlers are assembled, wrapped in a chunk and written as base64 inside a JSON array.
    // The comma goes before every entry but the first, and RETURN 0 1 ends each body without a
    // result.
    std::string list;
    for (const Handler& h : handlers) {
        const lua::Func chunk = lua::handlerChunk(h.name, lua::assemble(h.body + "RETURN 0 1", {}, 3));
        list += std::string(list.empty() ? "" : ",") + R"({"name": ")" + h.name + R"(", "owner": ")" +
                Prologue::kDriveActivity + R"(", "state": ")" + h.state + R"(", "message": ")" + h.message +
                R"(", "lua": ")" + lua::base64(lua::chunk(chunk)) + "\"}";
    }
    folder.write("drive/scripts.json", R"({"handlers": [)" + list + "]}");
    // Target holds the name of the second collection, not a place; the garage's coordinates are
    // that collection's Position. The fractions 120.7 and -45.9 matter to the test that checks how
    // the logged position is cut.
    folder.write("drive/gameplay.json", std::string(R"({"collections": [{"name": ")") + Prologue::kDriveActivity +
                                            R"(", "values": {"Target": "garaje_refugio"}},
        {"name": "garaje_refugio", "values": {"Position": [120.7, -45.9, 3]}}]})");
    // Swallows what is reported while the library is read; the capture ends with this function, so
    // later reports are heard again.
    const ReportCapture quiet([](const std::string&) {});
    return ScriptLibrary::read(folder / "drive");
}

std::shared_ptr<const FEAssets> englishTexts(const test::TempFolder& folder) {
    // English is the sole language and its string table is empty, so an English message seen by a
    // test cannot have come from these files.
    folder.write("fe/frontend/index.json",
                 R"({"format": 1, "languages": ["english"], "packages": [], "fonts": [], "textures": {}})");
    folder.write("fe/frontend/strings/english.json", "{}");
    return FEAssets::make(folder / "fe", nullptr, nullptr);
}

// A message of another kind gives an empty string instead of being dropped, so the count of
// recorded messages stays right.
std::string customText(const RaceHUDMessage& message) {
    const auto* custom = std::get_if<RaceHUDMessage::Custom>(&message.value);
    return custom ? custom->text : "";
}

struct LotPlacement {
    glm::vec3 position;
    float yaw, probe;
};

// The career and the prologue bound to the rig for its lifetime, saving off, lines recorded.
struct PrologueRig {
    // Both shared objects are bound to this rig: the race system hands career outcomes to
    // career.record, which updates the save the prologue works from. The order of binding is
    // career, movies, prologue, and the destructor releases the prologue before the career.
    PrologueRig() {
        races.system.db = prologueRaces(races.event);
        races.system.careerOutcome = [this](const RaceOutcome& outcome) { career.record(outcome); };
        Career::Host host;
        host.engine = this;
        host.races = [this] { return &races.system; };
        host.car = [this]() -> const Car* { return hasCar ? races.playerCar.get() : nullptr; };
        host.loadCar = [this] { hasCar = true; };
        career.attach(std::move(host));
        // The career is shared between tests, so its save starts empty here, and with persist off
        // a test writes no file unless it turns saving on itself.
        career.save = CareerSave();
        career.persist = false;
        career.saveURL = folder / "save.json";
        career.log = [this](const std::string& line) { lines.push_back(line); };
        career.attachMovies(this, movies());
        prologue.attach(prologueHost());
        prologue.log = [this](const std::string& line) { lines.push_back(line); };
        prologue.onStep = [this](const std::string& step) { steps.push_back(step); };
    }
    // The callbacks installed above capture this, and the shared objects outlive the rig. Whatever
    // is not detached or replaced here would point into a destroyed object when the next test logs
    // or takes a step.
    ~PrologueRig() {
        prologue.detach(this);
        career.detach(this);
        prologue.log = [](const std::string& line) { report(line); };
        prologue.onStep = nullptr;
        career.persist = true;
        career.saveURL = CareerSave::defaultURL();
        career.log = [](const std::string& line) { report(line); };
        // The story texts' assets are shared state as well, so a front end used by one test must
        // not remain for the next.
        StoryText::assets.reset();
    }

    Prologue::Host prologueHost() {
        Prologue::Host host;
        host.engine = this;
        host.frameHooks = &hooks;
        host.races = [this] { return &races.system; };
        host.car = [this]() -> Car* { return hasCar ? races.playerCar.get() : nullptr; };
        host.loadCar = [this] { hasCar = true; };
        host.placeCar = [this](glm::vec3 p, float yaw, float probe) { placed.push_back({p, yaw, probe}); };
        host.setChasePos = [this](glm::vec3 p) { chase = p; };
        // The lambda reads the member at each call, so a test can fill lots after the rig is
        // built. The same holds for assets and scripts.
        host.carLots = [this] { return lots; };
        host.showMessage = [this](const RaceHUDMessage& m) { messages.push_back(customText(m)); };
        host.setNextCheckpoint = [this](std::optional<glm::vec3> p) { checkpoints.push_back(p); };
        host.assets = [this] { return assets; };
        host.scripts = [this] { return scripts; };
        return host;
    }
    CareerMovies movies() {
        CareerMovies m;
        m.storyMovies = [] { return true; };
        // The names are recorded and the continuation is dropped, so nothing that waits for a
        // movie to end will happen in these tests.
        m.playSequence = [this](const std::vector<std::string>& names, CareerMovies::Then) {
            played.insert(played.end(), names.begin(), names.end());
        };
        m.markSeen = [this](const std::string& name) { seen.push_back(name); };
        return m;
    }

    // One engine frame: the frame hooks the prologue added.
    void frame(float dt = 1.0f / 60) {
        // Only the hooks run: the race session is not advanced, so a race goes on until a test
        // ends or abandons it.
        hooks.forEach([dt](const std::function<void(float)>& hook) { hook(dt); });
    }
    // An empty string means that no race is running, which is how the tests check for a pause
    // between races.
    std::string running() const {
        return races.system.session ? races.system.session->event.eventId : "";
    }
    // Ends the running race the way the race session does, with the given result.
    void end(bool won) {
        // A failed ASSERT returns from this helper only; the calling test goes on to its next
        // line.
        ASSERT_TRUE(races.system.session);
        RaceOutcome outcome;
        outcome.event = races.system.session->event;
        outcome.context = RaceContext::career;
        outcome.playerWon = won;
        end(outcome);
    }
    void end(const RaceOutcome& outcome) {
        // The local pointer keeps the session alive during the callback, which may remove it from
        // the race system.
        const std::shared_ptr<RaceSession> session = races.system.session;
        ASSERT_TRUE(session);
        session->phase = RaceSession::Phase::done;
        // Taking the callback out before calling it means that it cannot run twice for one
        // session. A second end on the same session would call an empty std::function, which
        // throws.
        std::exchange(session->onEnd, nullptr)(outcome);
    }
    bool logged(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
    // Returns the steps so far and empties the list, so the next check sees only what happened
    // since.
    std::vector<std::string> takeSteps() { return std::exchange(steps, {}); }

    test::TempFolder folder;
    test::RaceSessionRig races;
    PlugList<std::function<void(float)>> hooks;
    bool hasCar = true;
    std::vector<Prologue::CarLotDoor> lots;
    std::vector<LotPlacement> placed;
    // Stays empty until setChasePos is called, so a test can tell a missing call from a position
    // at the origin.
    std::optional<glm::vec3> chase;
    std::vector<std::string> messages;
    // An empty entry records that the marker was cleared; an entry with a position records that it
    // was set.
    std::vector<std::optional<glm::vec3>> checkpoints;
    std::shared_ptr<const FEAssets> assets;
    // driveScript writes into folder, so folder must be declared above this line: members are
    // initialized in the order of their declaration.
    std::shared_ptr<const ScriptLibrary> scripts = driveScript(folder);
    std::vector<std::string> lines, steps, played, seen;
    Career& career = Career::shared();
    Prologue& prologue = Prologue::shared();
};

TEST(PrologueRaces, ANewCareerPlaysTheFiveRacesInOrderRepeatingALostOneAtTheFirstFrameWithoutARace) {
    PrologueRig rig;
    rig.career.newGame(false);
    EXPECT_TRUE(rig.prologue.active());
    EXPECT_EQ(rig.takeSteps(), std::vector<std::string>{"race:16.1.0"});
    EXPECT_EQ(rig.running(), "16.1.0");
    EXPECT_EQ(rig.hooks.size(), 1u);

    // Ending a race does not start the next one. The result is followed up on a later frame, which
    // is why each end here is paired with a frame.
    rig.end(true);
    rig.frame();
    EXPECT_EQ(rig.running(), "16.2.2");
    rig.end(false);
    EXPECT_TRUE(rig.logged("Prólogo: 16.2.2 perdida, se repite"));
    rig.frame();
    EXPECT_EQ(rig.running(), "16.2.2") << "lost: the same race again";
    // An extra frame with the repeated race already running. It must add no step, so the list
    // below holds two starts: one after the win and one after the loss.
    rig.frame();
    EXPECT_EQ(rig.takeSteps(), (std::vector<std::string>{"race:16.2.2", "race:16.2.2"})) << "one start a result";
    for (const char* next : {"16.2.3", "16.1.1", "16.2.1"}) {
        rig.end(true);
        rig.frame();
        EXPECT_EQ(rig.running(), next);
    }
    EXPECT_TRUE(rig.logged("Prólogo: escena NIS EndingNis03 (Brenn y Dravik) aún sin reproductor; se salta"));
    // P4 is missing because 16.2.1 has been started but not yet ended.
    EXPECT_EQ(rig.career.save.racesWon, (std::vector<std::string>{"P0", "P1", "P2", "P3"}));
    EXPECT_EQ(rig.career.save.currentCar, kStart);
    EXPECT_EQ(rig.hooks.size(), 1u) << "one hook however often it runs";
}

TEST(PrologueRaces, WinningTheLastRaceWithoutAnArrestWaitsAndTheNextRunDrives) {
    PrologueRig rig;
    rig.career.newGame(false);
    // Filling the list by hand skips ahead: run starts the first race that is not in it, here P4,
    // in place of the one newGame started.
    rig.career.save.racesWon = {"P0", "P1", "P2", "P3"};
    rig.prologue.run();
    ASSERT_EQ(rig.running(), "16.2.1");
    rig.end(true);
    // Several frames, so that a follow-up delayed by a frame or two would still be noticed.
    for (int i = 0; i < 3; ++i) rig.frame();
    EXPECT_FALSE(rig.running().size());
    EXPECT_FALSE(rig.prologue.driving()) << "the arrest is the script's to ask for";
    rig.takeSteps();

    // With all five races won and no arrest, run has no race left to start and goes to the drive.
    // The starting car is still owned because only the arrest takes it.
    rig.prologue.run();
    EXPECT_EQ(rig.takeSteps(), std::vector<std::string>{"drive"});
    EXPECT_TRUE(rig.prologue.driving());
    EXPECT_EQ(rig.career.save.cars, std::vector<std::string>{kStart});
}

// A won race with an outro is recorded only when the outro ends; the next race waits for it
// instead of finding the race unwon and starting it again.
TEST(PrologueRaces, AfterAWinTheNextRaceWaitsForTheOutroToRecordIt) {
    PrologueRig rig;
    std::vector<std::function<void()>> outros;
    // Holding the callback instead of calling it keeps the outro playing for as long as the test
    // wants; outros[0]() below is the moment it ends.
    rig.races.system.host.outroMovies = [&outros](const RaceEvent&, std::function<void()> then) {
        outros.push_back(std::move(then));
    };
    rig.career.newGame(false);
    ASSERT_EQ(rig.running(), "16.1.0");
    rig.end(true);
    for (int i = 0; i < 3; ++i) rig.frame();
    EXPECT_EQ(rig.running(), "") << "the outro still plays";
    // An ASSERT, because outros[0] is called further down and would be out of range on an empty
    // list.
    ASSERT_EQ(outros.size(), 1u);
    EXPECT_TRUE(rig.career.save.racesWon.empty());

    outros[0]();
    EXPECT_EQ(rig.career.save.racesWon, std::vector<std::string>{"P0"});
    rig.frame();
    EXPECT_EQ(rig.running(), "16.2.2");
    EXPECT_EQ(rig.takeSteps(), (std::vector<std::string>{"race:16.1.0", "race:16.2.2"})) << "each race started once";

    // A lost race has no outro and is repeated at once.
    rig.end(false);
    rig.frame();
    EXPECT_EQ(rig.running(), "16.2.2");
    // The count is still the one from the first win, so the loss asked for no outro.
    EXPECT_EQ(outros.size(), 1u);
}

TEST(PrologueRaces, AnAbandonedRaceWaitsForTheNextRun) {
    PrologueRig rig;
    rig.career.newGame(false);
    // An abandoned race differs from a lost one: a frame does not bring it back, and only the
    // explicit run below starts it again.
    rig.races.system.session->abandon();
    EXPECT_TRUE(rig.logged("Prólogo: 16.1.0 abandonada; se retoma al continuar"));
    rig.frame();
    EXPECT_EQ(rig.running(), "");
    rig.prologue.run();
    EXPECT_EQ(rig.running(), "16.1.0");
}

TEST(PrologueArrest, TakesEveryStartingCarAndPutsTheCarFacingTheNearestLotsDoor) {
    PrologueRig rig;
    rig.races.playerCar->position = {0, 0, 0};
    // From the origin the first door is 500 m away and the second about 100 m, so the second is
    // chosen. Its direction is along +y, which keeps all the offsets checked below on the y axis.
    rig.lots = {{{500, 0, 0}, {1, 0}}, {{0, 100, 4}, {0, 1}}};
    rig.career.newGame(false);
    rig.career.save.racesWon = {"P0", "P1", "P2", "P3"};
    // Two entries of the same car show that the arrest removes every copy and not just the first
    // found.
    rig.career.save.cars = {kStart, kStart};
    rig.career.save.cash = 5000;
    rig.prologue.run();
    rig.takeSteps();

    rig.prologue.jumpToCarLot();
    EXPECT_TRUE(rig.logged("Prólogo: arrestado. El BMW se pierde; al concesionario con 5000 $"));
    EXPECT_TRUE(rig.career.save.cars.empty());
    EXPECT_EQ(rig.career.save.prologueCarLost, true);
    ASSERT_EQ(rig.placed.size(), 1u);
    EXPECT_NEAR(rig.placed[0].position.x, 0, 1e-3);
    // The car stands 18 m out from the door along its direction, 100 + 18, and 1.5 m above it, 4 +
    // 1.5. The chase position lies further out on the same line: 100 + 26 and 4 + 3.
    EXPECT_NEAR(rig.placed[0].position.y, 118, 1e-3);
    EXPECT_NEAR(rig.placed[0].position.z, 5.5, 1e-3);
    // The car looks against the door's direction (0, 1), so the angle is taken from (-0, -1),
    // which is -π/2. The minus on the zero does not change the result.
    EXPECT_NEAR(rig.placed[0].yaw, std::atan2(-1.0f, -0.0f), 1e-6) << "facing the door";
    EXPECT_EQ(rig.placed[0].probe, 20);
    ASSERT_TRUE(rig.chase);
    EXPECT_NEAR(rig.chase->y, 126, 1e-3);
    EXPECT_NEAR(rig.chase->z, 7, 1e-3);
    EXPECT_EQ(rig.takeSteps(), std::vector<std::string>{"carlot"});
    EXPECT_TRUE(rig.prologue.waitingForCar());
    EXPECT_EQ(rig.messages, std::vector<std::string>{"Sin coche: compra uno en el concesionario"});

    // The race the script ends after the arrest adds nothing.
    rig.end(true);
    // While a car is awaited, a won race leads neither to another race nor to the drive.
    rig.frame();
    EXPECT_TRUE(rig.takeSteps().empty());
    EXPECT_FALSE(rig.prologue.driving());
    // Adding a car to the save stands for buying one. The prologue notices it on the next frame,
    // ends the wait and starts the drive.
    rig.career.save.cars.push_back("GTI");
    rig.frame();
    EXPECT_FALSE(rig.prologue.waitingForCar());
    EXPECT_TRUE(rig.prologue.driving());
    EXPECT_EQ(rig.takeSteps(), std::vector<std::string>{"drive"});
}

// The arrest names the cash the save holds when it happens; the prize of the race it cuts short is
// paid afterwards, when its script ends that race.
TEST(PrologueArrest, TheCashNamedAtTheArrestIsTheSavesCashThen) {
    PrologueRig rig;
    // The race system holds a const database, so the prize is changed in a copy that then replaces
    // it. Event 4 is P4, the race 16.2.1.
    RaceDatabase db = *rig.races.system.db;
    db.events[4].cash = 1500.9f;
    rig.races.system.db = std::make_shared<const RaceDatabase>(std::move(db));
    rig.career.newGame(false);
    // Ends the race newGame started, so the run below begins the last race with none under way.
    rig.races.system.session->abandon();
    rig.career.save.racesWon = {"P0", "P1", "P2", "P3"};
    rig.career.save.cash = 3500;
    rig.prologue.run();
    ASSERT_EQ(rig.running(), "16.2.1");

    rig.prologue.jumpToCarLot();
    EXPECT_TRUE(rig.logged("Prólogo: arrestado. El BMW se pierde; al concesionario con 3500 $"));
    rig.end(RaceStandings::scripted(rig.races.system.session->event, RaceContext::career, 1));
    rig.frame();
    // The prize of 1500.9 is paid as 1500: 3500 + 1500 = 5000. The log line checked above came
    // before the payment and so names 3500.
    EXPECT_EQ(rig.career.save.cash, 5000);

    // Out of a race nothing is added.
    rig.career.save.cash = 700;
    rig.prologue.jumpToCarLot();
    EXPECT_TRUE(rig.logged("Prólogo: arrestado. El BMW se pierde; al concesionario con 700 $"));
}

// A new career over one waiting at the lot or driving to the safehouse starts at its first race,
// with nothing of the one played before going on.
TEST(PrologueNewCareer, NothingOfTheCareerPlayedBeforeGoesOn) {
    // Both cases have lost the starting car and differ in what is owned: with no car the prologue
    // waits at the lot, with the GTI it drives.
    const struct {
        const char* what;
        std::vector<std::string> owned;
        bool driving;
    } cases[] = {{"waiting at the lot", {}, false}, {"driving to the safehouse", {"GTI"}, true}};
    for (const auto& c : cases) {
        PrologueRig rig;
        rig.career.newGame(false);
        rig.races.system.session->abandon();
        rig.career.save.prologueCarLost = true;
        rig.career.save.cars = c.owned;
        rig.prologue.run();
        ASSERT_EQ(rig.prologue.waitingForCar(), !c.driving) << c.what;
        ASSERT_EQ(rig.prologue.driving(), c.driving) << c.what;
        // Drops what the first career recorded, so the checks below see only what the new one
        // causes.
        rig.lines.clear();
        rig.checkpoints.clear();
        rig.takeSteps();

        rig.career.newGame(false);
        // 120 frames of 1/60 s make two seconds, twice the length of the timer, so a drive still
        // alive would have reached the safehouse and moved the save to bin 15.
        for (int i = 0; i < 120; ++i) rig.frame();  // past the old drive's one-second timer
        EXPECT_EQ(rig.running(), "16.1.0") << c.what;
        EXPECT_EQ(rig.takeSteps(), std::vector<std::string>{"race:16.1.0"}) << c.what << ": no drive";
        EXPECT_FALSE(rig.prologue.waitingForCar()) << c.what;
        EXPECT_FALSE(rig.prologue.driving()) << c.what;
        EXPECT_FALSE(rig.prologue.gpsTarget) << c.what;
        EXPECT_FALSE(rig.logged("  guion: SMS 15")) << c.what;
        EXPECT_TRUE(rig.prologue.active()) << c.what;
        EXPECT_EQ(rig.career.save.currentBin, 16) << c.what << ": the old drive did not end the new prologue";
        // Only the drive had set a marker, so only that case expects one clearing call. The case
        // at the lot expects no call at all.
        const std::vector<std::optional<glm::vec3>> cleared =
            c.driving ? std::vector<std::optional<glm::vec3>>{std::nullopt} : std::vector<std::optional<glm::vec3>>{};
        EXPECT_EQ(rig.checkpoints, cleared) << c.what << ": the old marker goes";
    }
}

TEST(PrologueArrest, TheNoCarMessageFollowsTheFrontEndsLanguage) {
    struct Case {
        bool english;
        const char* message;
    } cases[] = {{false, "Sin coche: compra uno en el concesionario"}, {true, "No car: buy one at the car lot"}};
    for (const Case& c : cases) {
        PrologueRig rig;
        // Without this line assets stays null, and the message is the Spanish one.
        if (c.english) rig.assets = englishTexts(rig.folder);
        rig.career.newGame(false);
        rig.prologue.jumpToCarLot();
        EXPECT_EQ(rig.messages, std::vector<std::string>{c.message}) << c.english;
        EXPECT_TRUE(rig.placed.empty()) << "no car lot known: the car stays";
    }
}

TEST(PrologueArrest, OutsideThePrologueTheStartingCarIsKept) {
    PrologueRig rig;
    // With true the new career does not enter the prologue. The arrest then has nothing to take,
    // and no step is recorded from either call.
    rig.career.newGame(true);
    rig.prologue.jumpToCarLot();
    EXPECT_EQ(rig.career.save.cars, std::vector<std::string>{kStart});
    EXPECT_FALSE(rig.career.save.prologueCarLost);
    EXPECT_TRUE(rig.steps.empty());
}

// Doors and directions are lists of any length, so they can be malformed. The invalid ones stand
// about 1 m from the origin and the valid one at 300 m, so choosing by distance alone would pick
// the wrong door. In the 3-D case the first door lies straight above the origin: ignoring height
// would make its distance 0 and let it win over 99.9.
TEST(PrologueCarLot, TheNearestValidDoorWinsAndTheFirstOfEquals) {
    // Comparisons with NaN are false, so such a door cannot be ranked by distance and has to be
    // rejected beforehand.
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        std::vector<Prologue::CarLotDoor> lots;
        std::optional<float> chosenX;  // the chosen door's x
    } cases[] = {
        {"equal distances: the first", {{{100, 0, 0}, {1, 0}}, {{0, 100, 0}, {1, 0}}}, 100},
        {"99.9 m beats 100 m", {{{100, 0, 0}, {1, 0}}, {{0, 99.9f, 0}, {1, 0}}}, 0},
        {"distance in 3-D", {{{0, 0, 100}, {1, 0}}, {{99.9f, 0, 0}, {1, 0}}}, 99.9f},
        {"a door needs three numbers", {{{1, 0}, {1, 0}}, {{300, 0, 0}, {1, 0}}}, 300},
        {"a direction needs two numbers", {{{1, 0, 0}, {1}}, {{300, 0, 0}, {1, 0}}}, 300},
        {"numbers must be finite", {{{nan, 0, 0}, {1, 0}}, {{1, 0, 0}, {nan, 0}}, {{300, 0, 0}, {1, 0}}}, 300},
        {"no valid lot", {{{1, 0}, {1, 0}}}, std::nullopt},
        {"no lot", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto lot = Prologue::carLot(c.lots, glm::vec3(0));
        // An ASSERT, because chosenX is dereferenced below whenever a lot is returned.
        ASSERT_EQ(lot.has_value(), c.chosenX.has_value()) << c.name;
        if (lot) {
            EXPECT_EQ(lot->door[0], *c.chosenX) << c.name;
        }
    }
}

TEST(PrologueDrive, TheScriptNavigatesSendsItsMessageAndItsSafehouseOpensBinFifteenOnce) {
    PrologueRig rig;
    // Saving is turned on because the test reads the file back near its end. The file lies in the
    // rig's temporary folder, and the destructor resets the path.
    rig.career.persist = true;
    rig.career.newGame(false);
    rig.races.system.session->abandon();
    // A lost starting car together with another one owned sends run straight to the drive,
    // although no race is in racesWon.
    rig.career.save.prologueCarLost = true;
    rig.career.save.cars = {"GTI"};
    rig.prologue.run();
    EXPECT_EQ(rig.running(), "") << "the car was lost: no race";
    EXPECT_TRUE(rig.prologue.driving());
    EXPECT_TRUE(rig.logged("Prólogo: al garaje (race_bin_16/drive_to_safe_house)"));
    EXPECT_TRUE(rig.logged("  guion: SMS 15"));
    // -45.9 becomes -45, where rounding down would give -46. Only the logged text is cut:
    // gpsTarget keeps the full coordinates.
    EXPECT_TRUE(rig.logged("  guion: GPS al garaje (120, -45)")) << "cut towards zero";
    EXPECT_EQ(rig.messages, std::vector<std::string>{"Mensaje nuevo"});
    ASSERT_TRUE(rig.prologue.gpsTarget);
    EXPECT_EQ(*rig.prologue.gpsTarget, glm::vec3(120.7f, -45.9f, 3));
    EXPECT_EQ(rig.checkpoints, std::vector<std::optional<glm::vec3>>{rig.prologue.gpsTarget});

    // Half a second is short of the one-second timer; the next 0.6 s bring the total to 1.1 s, and
    // the handler for its end then completes the prologue.
    rig.frame(0.5f);
    EXPECT_TRUE(rig.prologue.active());
    rig.frame(0.6f);
    EXPECT_FALSE(rig.prologue.active());
    EXPECT_FALSE(rig.prologue.driving());
    EXPECT_EQ(rig.checkpoints.back(), std::nullopt) << "the marker is cleared";
    EXPECT_EQ(rig.career.save.currentBin, 15);
    EXPECT_FALSE(rig.career.save.prologueCarLost);
    EXPECT_EQ(rig.played, (std::vector<std::string>{"STORYFMV_SAF25", "BLACKLIST_15"}));
    EXPECT_EQ(rig.seen, (std::vector<std::string>{"STORYFMV_SAF25", "BLACKLIST_15"}));
    EXPECT_EQ(CareerSave::read(rig.career.saveURL).currentBin, 15);

    // The prologue is already over, so a second finish must not log, play the movies or count the
    // step again. The counts below cover the whole test.
    rig.prologue.finish();
    rig.frame();
    EXPECT_EQ(std::count(rig.steps.begin(), rig.steps.end(), "done"), 1);
    EXPECT_EQ(std::count(rig.lines.begin(), rig.lines.end(), "Prólogo completado: refugio. Lista Negra, bin 15"), 1);
    EXPECT_EQ(rig.played.size(), 2u);
}

// Continuing the career while the drive runs leaves it as it is: one message, one marker, and the
// safehouse reached when the first entry's timer ends.
TEST(PrologueDrive, ARunDuringTheDriveLeavesItAsItIs) {
    PrologueRig rig;
    rig.career.newGame(false);
    rig.races.system.session->abandon();
    rig.career.save.prologueCarLost = true;
    rig.career.save.cars = {"GTI"};
    rig.prologue.run();
    rig.frame(0.5f);
    // Called halfway through the timer, so a drive entered afresh would show up as a second
    // message, step or marker.
    rig.prologue.run();
    EXPECT_TRUE(rig.prologue.driving());
    EXPECT_EQ(std::count(rig.lines.begin(), rig.lines.end(), "  guion: SMS 15"), 1);
    EXPECT_EQ(std::count(rig.steps.begin(), rig.steps.end(), "drive"), 1);
    EXPECT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(rig.checkpoints.size(), 1u) << "the marker neither cleared nor set again";
    EXPECT_TRUE(rig.prologue.gpsTarget);
    // The total since the first entry is 1.1 s, past the timer's end. Had the second run restarted
    // the timer, only 0.6 s would have passed and the prologue would still be active.
    rig.frame(0.6f);
    EXPECT_FALSE(rig.prologue.active()) << "the drive's own timer ran on";
    EXPECT_EQ(rig.career.save.currentBin, 15);
}

TEST(PrologueDrive, WithoutScriptsTheDriveNeverStarts) {
    PrologueRig rig;
    // The host reads this member when asked, so the prologue finds no scripts although the rig
    // built them.
    rig.scripts = nullptr;
    rig.career.newGame(false);
    // With all five races won the drive is the sole step left, so its absence cannot be due to a
    // race being started instead.
    rig.career.save.racesWon = {"P0", "P1", "P2", "P3", "P4"};
    rig.prologue.run();
    rig.frame();
    EXPECT_TRUE(rig.prologue.active());
    EXPECT_FALSE(rig.prologue.driving());
}

TEST(PrologueBinding, AnotherEngineFindsNoHookNorStepUnderWay) {
    PrologueRig rig;
    rig.career.newGame(false);
    // Leaves a win waiting to be followed up, since no frame runs before the detach. That pending
    // step is what the detach has to drop.
    rig.end(true);
    rig.prologue.detach(&rig);
    EXPECT_EQ(rig.hooks.size(), 0u);
    rig.prologue.attach(rig.prologueHost());
    EXPECT_FALSE(rig.prologue.active());
    // Called directly rather than through the hook list, so the check holds whether or not a hook
    // has been added again.
    rig.prologue.frame(1.0f / 60);
    EXPECT_EQ(rig.running(), "") << "the race won before is not followed up";
}

}  // namespace
}  // namespace sorvanne
