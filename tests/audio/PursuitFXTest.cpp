/*
 * Drives the pursuit radio director through hand-set police states, heat and cops, and checks
 * which lines it asks for, in which voice and with which parameters. PursuitRig owns the little
 * world, the radio, the light bar and the director; a test changes the police fields, takes a
 * step, and reads the requests collected in `said`. Time is the rig's own `now`, which the radio
 * reads as its clock, so busy windows pass without real waiting. The tests that open real sound
 * output do so on SDL's dummy driver or with a pad that finds nothing.
 */
#include "ai/AITesting.h"
#include "ai/PoliceManager.h"
#include "audio/pad/PadBluetoothAudio.h"
#include "audio/radio/PoliceRadio.h"
#include "audio/radio/PursuitFX.h"
#include "core/Warn.h"
#include "input/LightBarConfig.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOutput.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

using FxState = PoliceManager::State;
using FxLine = PursuitFX::Line;

const std::filesystem::path kRadioRoot = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";
constexpr float kFxStep = 0.1f;

// The director on a small AI world's police and a silent radio on the sample radio data, whose
// clock moves with the steps; every request it makes is kept.
struct PursuitRig {
    // Member order matters here: `capture` writes into `reported`, `police` refers into `ai`, and
    // `fx` is built from `radio` and `light`, so each must come after what it uses and is
    // destroyed before it.
    std::vector<std::string> reported;
    ReportCapture capture{[this](const std::string& line) { reported.push_back(line); }};
    SmallAIWorld ai{straightRoad(0, 2000)};
    PoliceManager& police = *ai.world->police;
    PoliceRadio radio;
    LightBar light;
    PursuitFX fx{radio, light, 5};
    std::vector<FxLine> said;
    double now = 1000;

    // The clock is replaced so that busy windows are measured against `now`, and the pad speaker
    // is cleared so that a test gets one only by setting it. The callbacks capture `this`, so a
    // rig must stay where it was built.
    explicit PursuitRig(PoliceRadio::Settings settings = {}) : radio(settings, true, 3) {
        radio.clock = [this] { return now; };
        radio.padSpeaker = nullptr;
        fx.heard = [this](const FxLine& line) { said.push_back(line); };
        ai.world->player = humanAt({500, 0, 0}, 20);
    }
    // The clock moves before the update, so the radio judges the request at the end of the step.
    // The windowless flag is true here, but it matters only if this is the first update the
    // director gets.
    void step(float dt = kFxStep) {
        now += dt;
        fx.update(police, dt, kRadioRoot, true);
    }
    // The count adds up the float 0.1f, slightly more than a tenth, in a double. Ten steps
    // therefore reach just over 1.0 and run(1) takes exactly 10 steps; run(45) takes 450.
    void run(double seconds) {
        for (double t = 0; t < seconds; t += kFxStep) step();
    }
    // The radio done with whatever it was saying.
    void quiet() { now = std::max(now, radio.busyUntil) + 0.1; }
    AIVehicle& chasingCop(float dist = 100) {
        AIVehicle& cop = ai.car(0, dist, true, CarKind::cop);
        cop.copRole = AIVehicle::CopRole::pursuit;
        return cop;
    }
    std::vector<FxLine> named(const std::string& name) const {
        std::vector<FxLine> out;
        std::copy_if(said.begin(), said.end(), std::back_inserter(out), [&](const FxLine& l) { return l.name == name; });
        return out;
    }
};

// A pad speaker clock that never ticks: no pad is found.
struct StillClock : PadBluetoothAudio::Clock {
    void start(double, std::function<bool()>) override {}
    void stop() override {}
};

// Both starting modes are tried, and the pad's `open` callback acts as the probe: it must run when
// the first update has a window and must not run when it has none, which shows that silencing came
// before attaching.
TEST(PursuitFX, TheFirstWindowlessUpdateSilencesTheRadioBeforeAttachingIt) {
    for (const bool headless : {true, false}) {
        bool padOpened = false;
        // Declared before the rig because the radio is given a bare pointer to it; the pad is thus
        // still alive when the rig is destroyed.
        PadBluetoothAudio pad({.open = [&] { return padOpened = true; },
                               .changes = [] { return 0u; },
                               .find = [] { return std::vector<PadBluetoothAudio::Pad>{}; },
                               .error = [](const std::string&) {}},
                              std::make_unique<StillClock>());
        PursuitRig rig;
        rig.radio.padSpeaker = &pad;
        rig.police.state = FxState::chase;
        rig.police.heat = 4.5f;
        rig.light.lastClock = 42;
        rig.fx.update(rig.police, kFxStep, kRadioRoot, headless);
        EXPECT_EQ(rig.radio.silent, headless);
        EXPECT_EQ(padOpened, !headless);
        EXPECT_EQ(rig.radio.triedRoot, kRadioRoot);
        // The light bar follows the police whatever the radio does.
        EXPECT_EQ(rig.light.pursuit, PursuitLight::chase);
        EXPECT_EQ(rig.light.stateSince, 42);
        EXPECT_EQ(rig.light.heat, 4.5f);
        // The second update passes the opposite flag and a later light clock. `stateSince` must
        // stay at 42, since the police state did not change and only a change restarts it.
        rig.light.lastClock = 50;
        rig.fx.update(rig.police, kFxStep, kRadioRoot, !headless);
        EXPECT_EQ(rig.radio.silent, headless);  // only the first call decides
        EXPECT_EQ(rig.light.stateSince, 42);
    }
}

// The radio keeps its output from line to line; the engine whose police spoke takes it along when it
// goes, with the lines still waiting, so the sound card is free at once and stays free for the next
// owner (SDL's dummy driver has a single device).
TEST(PursuitFX, TheEngineGoingClosesTheRadiosOutputAndDropsTheLinesItLeft) {
    ScopedEnv env;
    env.set("SDL_AUDIODRIVER", "dummy");
    PursuitRig rig(PoliceRadio::Settings{.output = "mac"});
    const int engine = 1, other = 2;
    rig.fx.attach(&engine);
    rig.fx.update(rig.police, kFxStep, kRadioRoot, false);
    ASSERT_FALSE(rig.radio.silent);
    // The idle timer starts at 40 s, so 45 s of steps let one exchange through and leave too
    // little time for a second. These steps pass the windowless flag, yet the radio stays audible
    // because the update above already decided it.
    rig.run(45);
    ASSERT_EQ(rig.named("Unit911Reply").size(), 1u) << "the idle exchange";
    rig.radio.waitIdle();
    ASSERT_TRUE(rig.radio.outputOpen());
    // A reply waiting for the busy window to close, seconds from now.
    rig.radio.busyUntil = rig.now + 5;
    ASSERT_TRUE(rig.radio.say("Unit911Reply", 1, {}, 0, true));

    rig.fx.detach(&other);
    EXPECT_TRUE(rig.radio.outputOpen()) << "another engine's going leaves it";
    rig.fx.detach(&engine);
    EXPECT_FALSE(rig.radio.outputOpen());
    EXPECT_EQ(rig.radio.route(), "ninguna");
    {
        // Opening an output of our own proves that the device was really given back: with a single
        // dummy device this would fail if the radio still held it.
        std::string error;
        EXPECT_TRUE(platform::AudioOutput::open(std::make_shared<platform::AudioGraph>(), error)) << error;
    }
    rig.radio.waitIdle();
    EXPECT_FALSE(rig.radio.outputOpen()) << "the waiting reply went with the engine";

    // The next engine's police speak on a new output.
    rig.fx.attach(&other);
    // The clock is first taken past the busy window set above, which would otherwise still be
    // running, and then another 45 s of steps give the idle chatter time to speak and open an
    // output again.
    rig.quiet();
    rig.run(45);
    rig.radio.waitIdle();
    EXPECT_TRUE(rig.radio.outputOpen());
    EXPECT_EQ(rig.radio.route(), "altavoces del equipo");
}

TEST(PursuitFX, APursuitStartsWithANewUnitAndAnnouncesEachWholeHeatLevel) {
    PursuitRig rig;
    rig.police.state = FxState::chase;
    rig.police.heat = 2.7f;
    rig.step();
    ASSERT_EQ(rig.said.size(), 1u);
    EXPECT_EQ(rig.said[0].name, "InitPursuit");
    EXPECT_EQ(rig.said[0].params, (RadioParams{{2, 0}}));
    EXPECT_EQ(rig.said[0].priority, 3);
    EXPECT_TRUE(rig.said[0].accepted);
    EXPECT_EQ(rig.fx.lastHeat, 2);
    const int unit = rig.fx.voice;

    rig.police.heat = 2.95f;
    // quiet() moves the radio's clock without updating the director, so its timers stand still.
    // With the air free, a line that does not come was not due, rather than refused by a busy
    // radio.
    rig.quiet();
    rig.step();
    EXPECT_TRUE(rig.named("HeatJump").empty());
    struct Case {
        float heat;
        int param;
    };
    for (const Case c : {Case{3.0f, 1}, Case{10.5f, 8}}) {
        rig.police.heat = c.heat;
        rig.quiet();
        rig.step();
        const auto jumps = rig.named("HeatJump");
        ASSERT_FALSE(jumps.empty()) << c.heat;
        EXPECT_EQ(jumps.back().params, (RadioParams{{2, c.param}})) << c.heat;
        EXPECT_EQ(jumps.back().voice, unit);
        EXPECT_GE(rig.fx.chatter, 6);
    }
    // Refused while a more urgent line plays: backup is called instead.
    rig.police.heat = 11;
    // Both fields are needed to stage the refusal: the busy window must still be open and the line
    // in it must outrank the heat announcement that level 11 makes due.
    rig.radio.busyUntil = rig.now + 5;
    rig.radio.currentPriority = 5;
    rig.step();
    ASSERT_EQ(rig.named("CallForBU").size(), 1u);
    EXPECT_EQ(rig.named("CallForBU")[0].params.at(3), 3);
}

// Losing sight of the player is a pause within one pursuit, not its end. The chatter timer shows
// it: it is 10 after the opening step and loses one step for each of the next two, giving 9.9 and
// then 9.8, with no restart at either change.
TEST(PursuitFX, LostAndRegainedContactKeepTheUnitAndItsTimers) {
    PursuitRig rig;
    rig.police.state = FxState::chase;
    rig.police.heat = 2.5f;
    rig.step();
    const int unit = rig.fx.voice;
    rig.police.state = FxState::cooldown;
    rig.quiet();
    rig.step();
    ASSERT_EQ(rig.named("LostVisual").size(), 1u);
    EXPECT_EQ(rig.named("LostVisual")[0].voice, unit);
    EXPECT_NEAR(rig.fx.chatter, 10 - kFxStep, 1e-6);
    // A planted value far from the real heat of 2.5: if regaining contact started the pursuit
    // afresh, it would be set back to 2.
    rig.fx.lastHeat = 7;
    rig.police.state = FxState::chase;
    rig.quiet();
    rig.step();
    ASSERT_EQ(rig.named("RegainVisual").size(), 1u);
    EXPECT_EQ(rig.named("RegainVisual")[0].voice, unit);
    EXPECT_EQ(rig.named("InitPursuit").size(), 1u);
    EXPECT_EQ(rig.fx.lastHeat, 7);
    EXPECT_TRUE(rig.named("HeatJump").empty());
    EXPECT_NEAR(rig.fx.chatter, 10 - 2 * kFxStep, 1e-6);

    // The arrest takes two requests in one step, the unit's and then the dispatcher's reply in
    // voice 0, flagged to follow it. That is why the last two entries are read by position. The
    // idle timer is then set to 60 rather than its starting 40.
    rig.police.state = FxState::busted;
    rig.quiet();
    rig.step();
    ASSERT_GE(rig.said.size(), 2u);
    EXPECT_EQ(rig.said[rig.said.size() - 2].name, "Arrest");
    EXPECT_EQ(rig.said.back().name, "DispArrestReply");
    EXPECT_EQ(rig.said.back().voice, 0);
    EXPECT_TRUE(rig.said.back().after);
    EXPECT_EQ(rig.fx.ambient, 60);
}

// The cop count is followed on each update whatever the timer says, and the timer decides only
// whether a rise is spoken. So the early cop passes unannounced, its leaving brings the count back
// to 1, and the later rise to 2 is announced by a voice other than the pursuing unit's.
TEST(PursuitFX, BackupIsAnnouncedOnlyOnceTheChatterTimerIsLow) {
    PursuitRig rig;
    rig.police.state = FxState::chase;
    rig.chasingCop();
    rig.step();
    // A cop that joins while the timer is above 6 is not announced, nor counted once it leaves.
    rig.run(1);
    AIVehicle& early = rig.chasingCop(200);
    rig.step();
    EXPECT_GT(rig.fx.chatter, 6);
    EXPECT_EQ(rig.fx.lastCops, 2);
    early.copRole = AIVehicle::CopRole::flee;
    rig.run(1.5);
    EXPECT_LT(rig.fx.chatter, 6);
    EXPECT_EQ(rig.fx.lastCops, 1);
    EXPECT_TRUE(rig.named("BUArrives").empty());
    rig.chasingCop(300);
    rig.step();
    const auto arrivals = rig.named("BUArrives");
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_NE(arrivals[0].voice, rig.fx.voice);
    EXPECT_EQ(arrivals[0].priority, 1);
}

// The call for a roadblock may come during cooldown, but the approach line waits for the chase
// state. Each stage is stepped three times with the air free, so a count of one means the line is
// not repeated, not that it found no room.
TEST(PursuitFX, ARoadblockIsCalledOnceApproachedInAChaseAndAvertedOnce) {
    PursuitRig rig;
    rig.police.state = FxState::chase;
    rig.step();
    rig.police.state = FxState::cooldown;
    PoliceManager::Roadblock block;
    block.center = {600, 0, 0};  // 100 m ahead of the player
    block.props.push_back({.spike = true});
    rig.police.roadblock = block;
    rig.quiet();
    rig.step();
    ASSERT_EQ(rig.named("CallForRB").size(), 1u);
    EXPECT_EQ(rig.named("CallForRB")[0].params.at(3), 1);
    EXPECT_TRUE(rig.named("RBApproach").empty());
    rig.police.state = FxState::chase;
    for (int k = 0; k < 3; ++k) {
        rig.quiet();
        rig.step();
    }
    EXPECT_EQ(rig.named("CallForRB").size(), 1u);
    ASSERT_EQ(rig.named("RBApproach").size(), 1u);
    // The approach is spoken by another unit, three voices on and wrapped at eight: if the
    // pursuing unit were voice 6, this would be voice 1.
    EXPECT_EQ(rig.named("RBApproach")[0].voice, (rig.fx.voice + 3) % 8);
    EXPECT_EQ(rig.named("RBApproach")[0].params, (RadioParams{{2, 1}}));
    rig.police.roadblock->dodged = true;
    for (int k = 0; k < 3; ++k) {
        rig.quiet();
        rig.step();
    }
    EXPECT_EQ(rig.named("RBAverted").size(), 1u);
}

// Ten minutes of one unbroken chase, so `fx.voice` at the end is still the voice that spoke
// throughout. Lines outside the chatter list, such as the opening announcement, are skipped before
// the voices are compared.
TEST(PursuitFX, ChatterSpeaksInTheRightVoiceAndIdleChatterFollowsTheSetting) {
    PursuitRig rig;
    rig.police.state = FxState::chase;
    rig.run(600);
    const auto& chase = PursuitFX::chaseChatter();
    int dispatcher = 0, lines = 0;
    for (const FxLine& line : rig.said) {
        if (std::find(chase.begin(), chase.end(), line.name) == chase.end()) continue;
        ++lines;
        EXPECT_EQ(line.voice, line.name == "DispPursuitUpdate" ? 0 : rig.fx.voice) << line.name;
        dispatcher += line.name == "DispPursuitUpdate";
    }
    EXPECT_GT(lines, 20);
    EXPECT_GT(dispatcher, 0);

    // With the setting off, the timer must still read its starting 40 after 45 s: it does not run
    // at all, rather than running out in silence.
    for (const bool ambient : {false, true}) {
        PursuitRig idle(PoliceRadio::Settings{.ambient = ambient});
        idle.run(45);
        EXPECT_EQ(idle.named("Disp911Report").size(), ambient ? 1u : 0u) << ambient;
        if (!ambient) {
            EXPECT_EQ(idle.fx.ambient, 40);
        }
    }
}

}  // namespace
}  // namespace sorvanne::test
