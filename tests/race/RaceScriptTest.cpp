/*
 * Checks how a race and its event script talk to each other, using a recording script in place of
 * the interpreter. The session calls enter(), send() and update() on the script, which notes them
 * in Record; the tests answer through the RaceScriptActions that the session handed over when the
 * script was made. Actions may act at once, on a later frame or, once the session is gone, hardly
 * at all. Record is built before the rig and destroyed after it, because a race abandoned during
 * teardown still reports to the script.
 */
#include "race/RaceSession.h"

#include "race/RaceSessionTesting.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace sorvanne {
namespace race_script_test {

using Phase = RaceSession::Phase;
using Message = RaceHUDMessage;

constexpr float kFrame = 1.0f / 64;  // exact in binary, so whole seconds land on frames

// What a test script was told, kept outside it so it outlives the race.
struct Record {
    std::vector<std::string> states;
    std::vector<std::string> sent;
    int updates = 0;
    // The callbacks into the session, kept here so that tests can call them in the script's place,
    // even after the session has been destroyed.
    RaceScriptActions actions;
    std::function<void()> onDone;  // the script's "done" handler
};

// A script that keeps what it hears and, like the interpreter, reports each state change.
class TestScript : public RaceScript {
public:
    explicit TestScript(Record& record) : record(record) {}
    void enter(const std::string& next) override {
        // The new state is stored and recorded before stateChanged() runs, so state() already
        // gives the new answer to anything that callback sets off. onDone comes last, when the
        // session has heard of the change.
        state_ = next;
        record.states.push_back(next);
        record.actions.stateChanged(next);
        if (next == "done" && record.onDone) record.onDone();
    }
    void send(const std::string& message) override { record.sent.push_back(message); }
    void update(float, std::optional<glm::vec3>) override { ++record.updates; }
    std::string state() const override { return state_; }

private:
    Record& record;
    std::string state_;
};

// Outlives the rig, whose race system abandons a race still running as it goes.
struct Kept {
    Record record;
};

// The session rig whose event SPRINT_PRUEBA owns a script.
struct Scripted : Kept, test::RaceSessionRig {
    Scripted() {
        system.host.makeScript = [this](const std::string& owner,
                                        RaceScriptActions actions) -> std::unique_ptr<RaceScript> {
            // A null script is a valid answer and means that the event has no handlers. The lambda
            // holds `this`, so a rig must stay where it was built.
            if (owner != "SPRINT_PRUEBA") return nullptr;
            // Stored before the script exists, since enter() uses these callbacks from its first
            // call on.
            record.actions = std::move(actions);
            return std::make_unique<TestScript>(record);
        };
    }
    std::vector<std::string> customTexts() const {
        std::vector<std::string> texts;
        for (const Message& m : hud->messages)
            if (const auto* custom = std::get_if<Message::Custom>(&m.value)) texts.push_back(custom->text);
        return texts;
    }
    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

TEST(RaceScript, AnEventWithoutHandlersRunsWithoutAScript) {
    for (const bool hook : {false, true}) {
        Scripted rig;
        // Both ways to have no script are tried: no hook at all, and a hook that returns null for
        // an event id it does not know.
        if (!hook) rig.system.host.makeScript = nullptr;
        rig.event.id = "OTRA";
        const auto session = rig.start(0);
        ASSERT_TRUE(session);
        EXPECT_FALSE(session->script);
        for (int i = 0; i < 300; ++i) session->update(kFrame);
        EXPECT_TRUE(rig.record.states.empty());
        for (const std::string& line : rig.log) EXPECT_EQ(line.find("  guion de la prueba: "), std::string::npos);
    }
}

TEST(RaceScript, TheScriptHearsTheRaceStatesInOrder) {
    Scripted rig;
    rig.event.doCountdown = true;
    const auto session = rig.start(0);
    ASSERT_TRUE(session && session->script);
    EXPECT_TRUE(rig.logged("  guion de la prueba: SPRINT_PRUEBA"));
    EXPECT_EQ(rig.record.states, std::vector<std::string>{"prerace"});
    // 192 frames are three seconds, and the last of them ends the countdown and enters racing.
    for (int i = 0; i < 192; ++i) session->update(kFrame);
    EXPECT_EQ(rig.record.states, (std::vector<std::string>{"prerace", "racing"}));
    EXPECT_EQ(rig.record.updates, 192) << "ticked through the countdown";

    // finish() only marks the player as arrived; with nobody else to wait for, the next update
    // brings the results, where the script hears postrace and then done.
    session->finish(*session->player());
    session->update(kFrame);
    EXPECT_EQ(rig.record.states, (std::vector<std::string>{"prerace", "racing", "postrace", "done"}));
    ASSERT_EQ(rig.outcomes.size(), 1u);
    EXPECT_TRUE(rig.outcomes[0].playerWon);
    EXPECT_FALSE(rig.outcomes[0].rows.empty()) << "a race that ran to its results";
}

TEST(RaceScript, TheResultsEnterPostraceOnlyFromRacing) {
    const struct {
        const char* own;
        std::vector<std::string> last;
    } cases[] = {{"racing", {"racing", "postrace", "done"}},
                 {"esperando", {"racing", "esperando", "done"}},
                 {"prerace", {"racing", "prerace", "done"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        Scripted rig;
        const auto session = rig.start(0);
        ASSERT_TRUE(session && session->script);
        for (int i = 0; i < 10; ++i) session->update(kFrame);
        ASSERT_EQ(session->phase, Phase::racing);
        // Moves the script alone; the session's phase stays at racing. At the results postrace is
        // entered only if the script itself still says racing, so a script waiting in a state of
        // its own is not pulled out of it, though it does get done.
        session->script->enter(c.own);
        session->finish(*session->player());
        session->update(kFrame);
        ASSERT_GE(rig.record.states.size(), 3u);
        // Only the last three states are compared, which leaves out the ones entered at the start
        // and shows whether postrace came between the script's own state and done.
        EXPECT_EQ(std::vector<std::string>(rig.record.states.end() - 3, rig.record.states.end()), c.last);
        EXPECT_EQ(rig.outcomes.size(), 1u) << "the race still ends";
    }
}

// The script hears "done" while the session is still there: what its handlers do then takes
// effect, before the end puts the screen back.
TEST(RaceScript, TheDoneHandlersStillAct) {
    Scripted rig;
    const auto session = rig.start(0);
    ASSERT_TRUE(session && session->script);
    // Set after the start and before the end, because enter() calls it on reaching done. The fade
    // it asks for is recorded as 1 and the 0 after it comes from the end of the race, so the two
    // values prove the order.
    rig.record.onDone = [&rig] {
        rig.record.actions.log("adiós");
        rig.record.actions.message("fin del guion");
        rig.record.actions.fade(true);
    };
    session->abandon();
    EXPECT_TRUE(rig.logged("adiós"));
    EXPECT_EQ(rig.customTexts(), std::vector<std::string>{"fin del guion"});
    EXPECT_EQ(rig.fades, (std::vector<float>{1, 0})) << "the end's fade back in comes after";
}

TEST(RaceScript, ASabotagedEngineBlowsOnceAndCutsOnlyThePlayersThrottle) {
    Scripted rig;
    QuickRaceOptions options;
    // A second human, so that the filter below can show whose throttle is cut.
    options.humans.push_back({test::raceTestCar(), "DOS"});
    const auto session = rig.start(0, options);
    ASSERT_TRUE(session && session->script);
    rig.record.actions.sabotageEngine(5);
    EXPECT_TRUE(rig.logged("  guion: motor saboteado, revienta en 5 s"));
    // Five seconds are 320 frames, so one frame is still missing here. The 200 that follow run far
    // past the moment, and the single message and single notification show that the engine blows
    // once.
    for (int i = 0; i < 319; ++i) session->update(kFrame);
    EXPECT_FALSE(session->engineBlown);
    for (int i = 0; i < 200; ++i) session->update(kFrame);
    EXPECT_TRUE(session->engineBlown);
    EXPECT_EQ(rig.customTexts(), std::vector<std::string>{"¡El motor ha reventado!"});
    EXPECT_EQ(rig.record.sent, std::vector<std::string>{"notifyengineblown"});
    EXPECT_TRUE(rig.logged("  motor reventado"));

    for (RaceRacer* human : session->humans()) {
        DriverInput input;
        input.gas = 1;
        input.nos = true;
        bool reset = false;
        // The filter rewrites the input in place. Both humans press gas and nitrous; the player's
        // come back as 0 and false, the other driver's unchanged.
        session->filter(*human, input, reset, kFrame);
        EXPECT_EQ(input.gas, human->isPlayer ? 0 : 1) << human->name;
        EXPECT_EQ(input.nos, !human->isPlayer) << human->name;
    }
}

TEST(RaceScript, APhoneCallShowsAtOnceAndReachesTheScriptASecondLater) {
    Scripted rig;
    rig.system.host.storyMessage = [](int64_t n) { return "Mensaje " + std::to_string(n); };
    const auto session = rig.start(0);
    ASSERT_TRUE(session && session->script);
    rig.record.actions.cellCall(7);
    EXPECT_EQ(rig.customTexts(), std::vector<std::string>{"Llamada · Mensaje 7"});
    EXPECT_TRUE(rig.logged("  guion: llamada 7"));
    // The delay is 64 frames: after 63 nothing may have been sent, and the next frame delivers it.
    for (int i = 0; i < 63; ++i) session->update(kFrame);
    EXPECT_TRUE(rig.record.sent.empty());
    session->update(kFrame);
    EXPECT_EQ(rig.record.sent, std::vector<std::string>{"notifycellcallstarted"});
}

TEST(RaceScript, OnlyIndexZeroHandsThePlayersCarToTheAutopilot) {
    Scripted rig;
    const auto session = rig.start(0);
    ASSERT_TRUE(session && session->script);
    rig.record.actions.forceAIControl(1, true);
    EXPECT_FALSE(session->autopilot);
    rig.record.actions.forceAIControl(0, true);
    EXPECT_TRUE(session->autopilot);
    EXPECT_TRUE(rig.logged("  guion: control de la IA (0)"));
    session->update(kFrame);
    DriverInput input;
    bool reset = false;
    // The flag alone does not show that anything drives. Input for the player's car is filtered
    // once, and by then the automatic driver must exist.
    session->filter(*session->player(), input, reset, kFrame);
    EXPECT_TRUE(session->player()->autoDriver) << "the autopilot drives";
    rig.record.actions.forceAIControl(0, false);
    EXPECT_FALSE(session->autopilot);
    EXPECT_TRUE(rig.logged("  guion: control del jugador (0)"));
}

TEST(RaceScript, PoliceActionsWithoutAPursuitOnlyLog) {
    Scripted rig;
    const auto session = rig.start(0);
    ASSERT_TRUE(session && session->script);
    // With no pursuit there is nothing to end, so the state stays at none and only the log line
    // appears. The same call during a chase turns it into evaded.
    rig.record.actions.bailPursuit();
    EXPECT_EQ(rig.police().state, PoliceManager::State::none);
    EXPECT_EQ(rig.log.back(), "  guion: la policía abandona la persecución");
    rig.police().state = PoliceManager::State::chase;
    rig.record.actions.bailPursuit();
    EXPECT_EQ(rig.police().state, PoliceManager::State::evaded);

    rig.record.actions.noNewPursuits();
    EXPECT_GT(rig.police().lockout, 1e30f);
    // Switched off first so that the change can be seen. The switch comes on even though the car
    // then finds no place at that spot, which leaves only a log line.
    AIConfig::police = false;
    rig.record.actions.spawnCop({5000, 5000, 0}, 0, "copmidsize");
    EXPECT_TRUE(AIConfig::police) << "spawning a cop switches the police on";
    EXPECT_EQ(rig.log.back(), "  guion: policía «copmidsize» no cabe en (5000, 5000)");
    session->abandon();
    EXPECT_EQ(rig.police().lockout, 0) << "the bar ends with the race";
}

TEST(RaceScript, PostraceEndsTheRaceAsWonFromTheCountdownButNotWhileFinishing) {
    // Both contexts end the race alike but pay differently: a career race pays the prize without
    // its fraction, 1500.7 as 1500, and a test race pays 0.
    for (const RaceContext context : {RaceContext::test, RaceContext::career}) {
        Scripted rig;
        rig.event.doCountdown = true;
        rig.event.cash = 1500.7f;
        const auto session = rig.start(0, {}, context);
        ASSERT_TRUE(session && session->script);
        session->update(kFrame);
        // The request is only noted here, so the phase holds until the next update. The outcome is
        // a win with no rows and no time, since nobody drove to a finish.
        session->script->enter("postrace");
        EXPECT_EQ(session->phase, Phase::countdown) << "served by the next frame";
        session->update(kFrame);
        EXPECT_EQ(session->phase, Phase::done);
        EXPECT_TRUE(rig.logged("Carrera sprint_prueba: terminada por el guion"));
        ASSERT_EQ(rig.outcomes.size(), 1u);
        const RaceOutcome& outcome = rig.outcomes[0];
        EXPECT_TRUE(outcome.playerWon);
        EXPECT_FALSE(outcome.abandoned);
        EXPECT_TRUE(outcome.rows.empty());
        EXPECT_FALSE(outcome.playerTime);
        EXPECT_EQ(outcome.cash, context == RaceContext::career ? 1500 : 0);
        EXPECT_EQ(outcome.bounty, 0);
        EXPECT_EQ(rig.record.states.back(), "done");
    }

    Scripted rig;
    // The opponent is still on the road when the player finishes, which keeps the race in
    // finishing over the next update. Without one the race would be done by then, and an ignored
    // request could not be told from a served one.
    rig.event.opponents.resize(1);
    const auto session = rig.start(1);
    ASSERT_TRUE(session && session->script);
    session->finish(*session->player());
    ASSERT_EQ(session->phase, Phase::finishing);
    session->script->enter("postrace");
    session->update(kFrame);
    EXPECT_EQ(session->phase, Phase::finishing);
    EXPECT_TRUE(rig.outcomes.empty());
}

TEST(RaceScript, AnEnglishFrontEndGetsTheEnglishTexts) {
    Scripted rig;
    rig.system.host.language = [] { return std::string("english"); };
    const auto session = rig.start(0);
    ASSERT_TRUE(session && session->script);
    rig.record.actions.cellCall(3);
    rig.record.actions.call911();
    rig.record.actions.sms(4);
    rig.record.actions.introRace();
    // 0.01 s is shorter than one frame of 1/64 s, about 0.0156 s, so the single update below is
    // enough to blow the engine and add the last text.
    rig.record.actions.sabotageEngine(0.01f);
    session->update(kFrame);
    EXPECT_EQ(rig.customTexts(), (std::vector<std::string>{"Call · New message", "911: pursuit in progress",
                                                           "New message", "sprint_prueba · Sprint",
                                                           "Your engine has blown!"}));
}

TEST(RaceScript, ActionsAfterTheSessionIsGoneDoNothingButThePoliceSwitchAndTheJumpToTheCarLot) {
    Scripted rig;
    int jumps = 0;
    rig.system.host.jumpToCarLot = [&jumps] { ++jumps; };
    std::weak_ptr<RaceSession> gone;
    {
        const auto session = rig.start(0);
        ASSERT_TRUE(session && session->script);
        gone = session;
        session->abandon();
    }
    // Leaving the block dropped the test's own pointer. Expiry proves that neither the race system
    // nor the stored callbacks keep the session alive, so the calls below really run without one.
    ASSERT_TRUE(gone.expired());
    const size_t lines = rig.log.size();
    rig.record.actions.log("tarde");
    rig.record.actions.message("tarde");
    rig.record.actions.sabotageEngine(1);
    rig.record.actions.stateChanged("postrace");
    rig.record.actions.forceAIControl(0, true);
    rig.record.actions.fade(true);
    EXPECT_EQ(rig.log.size(), lines);
    EXPECT_EQ(rig.fades, std::vector<float>{0}) << "only the end's fade back in";
    rig.record.actions.jumpToCarLot();
    EXPECT_EQ(jumps, 1);

    // The switch is shared with other tests, so its value is saved here and put back at the end.
    const bool police = AIConfig::police;
    // Ends on false so that the spawnCop() call after the loop has something to switch on.
    for (const bool on : {false, true, false}) {
        rig.record.actions.setCopsEnabled(on);
        EXPECT_EQ(AIConfig::police, on) << "the switch needs no race";
    }
    rig.record.actions.spawnCop({10, 0, 0}, 0, "copmidsize");
    EXPECT_TRUE(AIConfig::police) << "a cop asked for turns the police on";
    EXPECT_EQ(rig.log.size(), lines) << "but none is placed without a race";
    AIConfig::police = police;
}

}  // namespace race_script_test
}  // namespace sorvanne
