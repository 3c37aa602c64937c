/*
 * Checks how MusicFlow picks and requests the sections of pursuit music, with a recording director
 * in place of the real one, so no sound is needed. A test puts the flow in a state and part,
 * changes the world, calls update, changeState or newPart, then reads the state and the events
 * sent. The usual path is a request that leaves the flow waiting, followed by newPart, which
 * reports the part now playing and settles the state.
 */
#include "audio/music/MusicFlow.h"
#include "audio/music/MusicSystem.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace sorvanne {
namespace {

using State = MusicFlow::State;
using Pursuit = MusicWorld::Pursuit;

// Keeps events and trace lines in call order, so comparing a whole vector also catches an extra or
// repeated one.
struct FakeDirector : MusicFlowDirector {
    std::vector<int> events;
    std::vector<std::string> lines;
    void sendFlowEvent(int event) override { events.push_back(event); }
    void trace(const std::string& line) override { lines.push_back(line); }
};

// The flow holds a pointer to the director beside it, so a rig has to stay where it was built: a
// copy's flow would still report to the first rig's director.
struct FlowRig {
    FakeDirector director;
    MusicFlow flow;
    MusicWorld world;
    MusicSystem::Settings settings;
    FlowRig() {
        flow.system = &director;
        world.pursuit = Pursuit::active;
    }
    // As the director starts pursuit music.
    void start() {
        // Reset goes first, so the state, timer and delay flag set after it are what the first
        // update sees.
        flow.reset();
        flow.setState(State::waiting);
        flow.timer = flow.now;
        flow.startDelay = true;
    }
    // The flow sits in `s` with the music in part `part`.
    void enter(State s, int part) {
        // Writes the fields directly instead of calling setState, so the setup adds no trace line
        // to those a test counts.
        flow.state = s;
        flow.currentPart = part;
    }
};

TEST(MusicFlow, EventNamesAndIds) {
    EXPECT_EQ(MusicFlow::eventName(17), "EVT_START");
    EXPECT_EQ(MusicFlow::eventName(15), "EVT_ENDBUSTED");
    EXPECT_EQ(MusicFlow::eventName(16), "16");
    EXPECT_EQ(MusicFlow::wayloomEvent(14), 48398670);
    EXPECT_EQ(MusicFlow::wayloomEvent(9), 46398097);
    EXPECT_EQ(MusicFlow::wayloomEvent(16), 0);
}

TEST(MusicFlow, SettingsThatSilenceItDropToTransition) {
    for (const bool interactiveOff : {true, false}) {
        FlowRig rig;
        rig.start();
        // Each setting is tried alone on a new rig, so either one must be enough to silence the
        // music.
        if (interactiveOff) rig.settings.interactive = false;
        else rig.settings.volume = 0;
        rig.flow.update(rig.world, rig.settings);
        EXPECT_EQ(rig.flow.state, State::transition);
        EXPECT_TRUE(rig.director.events.empty());
    }
}

TEST(MusicFlow, TheStartEventGoesOutOnceJustPastHalfASecond) {
    FlowRig rig;
    rig.start();
    double t = 0;
    // Forty steps of 1/30 s run to about 1.33 s, well past the event, so a second one would show.
    // The fifteenth step lands nominally on 0.5 itself, where the rounding of the sum decides
    // which side of the limit it falls.
    for (int k = 1; k <= 40; ++k) {
        rig.flow.update(rig.world, rig.settings);
        t += 1.0 / 30;
        EXPECT_EQ(rig.director.events.size(), t > 0.5 ? 1u : 0u) << k;
    }
    EXPECT_EQ(rig.director.events, std::vector<int>{MusicFlow::kStart});
    // The music answers with its first part.
    rig.flow.newPart(4);
    EXPECT_EQ(rig.flow.state, State::neutral);
}

TEST(MusicFlow, RequestsEnterAtOnceWhenTheMusicIsAlreadyThere) {
    FlowRig rig;
    rig.enter(State::neutral, 4);
    rig.flow.changeState(State::neutral, rig.world);
    EXPECT_EQ(rig.flow.busy, 0);
    EXPECT_TRUE(rig.director.lines.empty());

    // Part 4 is neutral's part, so nothing is sent; the flow still passes through waiting, which
    // gives two trace lines and raises busy.
    rig.enter(State::lose, 4);
    rig.flow.changeState(State::neutral, rig.world);
    EXPECT_EQ(rig.flow.state, State::neutral);
    EXPECT_EQ(rig.flow.busy, 1);
    EXPECT_TRUE(rig.director.events.empty());
    EXPECT_EQ(rig.director.lines, (std::vector<std::string>{"MusicFlow: lose → waiting", "MusicFlow: waiting → neutral"}));

    // Elsewhere the request goes out and the flow waits.
    rig.flow.changeState(State::win, rig.world);
    EXPECT_EQ(rig.flow.state, State::waiting);
    EXPECT_EQ(rig.director.events, std::vector<int>{MusicFlow::kWin});
}

TEST(MusicFlow, LoseCapsAHighIntensity) {
    struct Case {
        float before, after;
    };
    // The numbers fit a cap at 0.8 followed by a factor of 0.99: 0.93 becomes 0.8, then 0.792,
    // while 0.5 is under the cap and becomes 0.495.
    for (const Case c : {Case{0.93f, 0.792f}, Case{0.99f, 0.792f}, Case{0.5f, 0.495f}}) {
        SCOPED_TRACE(c.before);
        FlowRig rig;
        rig.enter(State::lose, 1);
        rig.flow.busy = 1;
        rig.world.playerSpeedMPH = 100;  // above 3/8 of top speed: no lift
        rig.flow.intensity = c.before;
        rig.flow.update(rig.world, rig.settings);
        EXPECT_NEAR(rig.flow.intensity, c.after, 1e-6);
    }
}

TEST(MusicFlow, AMissingDistanceLeavesTheAverage) {
    FlowRig rig;
    rig.enter(State::waiting, -1);
    rig.flow.avgPursuitDist = 20;
    // A distance of -1 means none is known. Averaged in, it would pull 20 down to 19.37; the later
    // 50 moves it to 20.9.
    rig.world.pursuitDistance = -1;
    rig.flow.update(rig.world, rig.settings);
    EXPECT_FLOAT_EQ(rig.flow.avgPursuitDist, 20);
    rig.world.pursuitDistance = 50;
    rig.flow.update(rig.world, rig.settings);
    EXPECT_FLOAT_EQ(rig.flow.avgPursuitDist, 20 * 0.97f + 50 * 0.03f);
}

TEST(MusicFlow, APursuitEndsWithTheEndingOfItsOutcomeAndRestartsAfterThePause) {
    for (const bool busted : {true, false}) {
        SCOPED_TRACE(busted);
        FlowRig rig;
        rig.enter(State::neutral, 4);
        rig.world.pursuit = Pursuit::inactive;
        rig.world.busted = busted;
        rig.flow.update(rig.world, rig.settings);
        EXPECT_EQ(rig.director.events, std::vector<int>{busted ? MusicFlow::kEndBusted : MusicFlow::kEndWin});
        EXPECT_EQ(rig.flow.state, State::waiting);

        rig.flow.newPart(busted ? 6 : 5);
        EXPECT_EQ(rig.flow.state, State::terminal);
        // While the ending part still plays, an update must not leave terminal; it takes part 8
        // and one more update to reach transition.
        rig.flow.update(rig.world, rig.settings);
        EXPECT_EQ(rig.flow.state, State::terminal);
        rig.flow.newPart(8);
        rig.flow.update(rig.world, rig.settings);
        EXPECT_EQ(rig.flow.state, State::transition);
        EXPECT_EQ(rig.flow.currentPart, -1);
        EXPECT_EQ(std::count(rig.director.lines.begin(), rig.director.lines.end(), "MusicFlow: fin (parte 8) → reinicio"), 1);
    }
}

TEST(MusicFlow, StateRulesRequestTheirNextSection) {
    // `set` is a plain function pointer, so the lambdas in the table cannot capture anything.
    struct Case {
        const char* name;
        State state;
        int part;
        void (*set)(MusicWorld&, MusicFlow&);
        int event;  // 0: none
        float intensity;  // < 0: not checked
    };
    // The neutral rows that expect kLose clear `restrained` first; the first row leaves it as a
    // new flow has it and gets no event. The close-police row sets the average itself, because one
    // update moves it by just 3% of the new distance.
    const Case cases[] = {
        {"neutral contenida no pide nada", State::neutral, 4, [](MusicWorld& w, MusicFlow&) { w.pursuitDistance = 10; }, 0, -1},
        {"neutral: policía cerca", State::neutral, 4,
         [](MusicWorld& w, MusicFlow& f) { f.restrained = false, f.avgPursuitDist = 10, w.playerSpeedMPH = 60; }, MusicFlow::kLose, 0.35f},
        {"neutral: encerrado", State::neutral, 4, [](MusicWorld& w, MusicFlow& f) { f.restrained = false, w.collapseActive = true; },
         MusicFlow::kLose, 0.86f},
        {"neutral: enfriamiento rápido", State::neutral, 4,
         [](MusicWorld& w, MusicFlow&) { w.cooldown = true, w.playerSpeedMPH = 100, w.pursuit = Pursuit::searching; }, MusicFlow::kWin, -1},
        {"lose: perdido de vista y lento", State::lose, 1,
         [](MusicWorld& w, MusicFlow&) { w.pursuit = Pursuit::searching, w.perpLostTime = 5, w.playerSpeedMPH = 20; }, MusicFlow::kElude, 1},
        {"elude: vuelve la policía lejos", State::elude, 2, [](MusicWorld& w, MusicFlow&) { w.pursuitDistance = 80; }, MusicFlow::kNeutral, 0.8f},
        {"elude: vuelve la policía cerca", State::elude, 2, [](MusicWorld& w, MusicFlow&) { w.pursuitDistance = 30; }, MusicFlow::kLose, -1},
        {"win: encerrado", State::win, 3, [](MusicWorld& w, MusicFlow&) { w.collapseActive = true; }, MusicFlow::kLose, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowRig rig;
        rig.enter(c.state, c.part);
        // Runs after enter, so a row can override what the rig and enter have set before the
        // single update.
        c.set(rig.world, rig.flow);
        rig.flow.update(rig.world, rig.settings);
        EXPECT_EQ(rig.director.events, c.event ? std::vector<int>{c.event} : std::vector<int>{});
        if (c.intensity >= 0) {
            EXPECT_NEAR(rig.flow.intensity, c.intensity, 1e-6);
        }
    }
}

}  // namespace
}  // namespace sorvanne
