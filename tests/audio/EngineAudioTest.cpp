/*
 * Drives the engine sound model one fixed step at a time and checks the state it leaves behind.
 * Each engine test builds an EngineAudio from a spec, a shift spec, a player flag and a random
 * seed, feeds it car states through step(), and then reads its RPM, shift stage, queued sounds or
 * output gains. The model compares a step with the ones before it, so tests first run a few steady
 * steps and then change gear or throttle. The first test covers the ramp and the running mean by
 * themselves, without an engine.
 */
#include "audio/sfx/EngineAudio.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace engine_audio_test {

using Shift = EngineAudio::ShiftState;

// The default idle and red line equal the ends of the normalised range, 1000 to 10000, so for an
// engine that is not the player's the rpm passed here is also the expected physRPM. Gears count
// from reverse at 0, with neutral at 1 and first at 2.
SFXCarState engineAt(float rpm, int gear, float throttle = 0, float idle = 1000, float redline = 10000) {
    SFXCarState s;
    s.rpm = rpm;
    s.gear = gear;
    s.throttle = throttle;
    s.idle = idle;
    s.redline = redline;
    return s;
}

// Sets just the number of disengage stages; each keeps its default fall and time. Zero stages
// gives an up-shift nothing to run.
ShiftSpec withStages(int stages) {
    ShiftSpec shift;
    shift.upDisengage.resize(size_t(stages));
    return shift;
}

TEST(SFXRamps, EasedRampsAndRunningMeans) {
    SFXInterp ramp{100, 300, 200, 100, false};
    EXPECT_FLOAT_EQ(ramp.value(), 200);
    ramp.eq = true;
    EXPECT_NEAR(ramp.value(), 200, 0.01f) << "sin² of a quarter turn is a half";
    ramp.t = 50;
    // A quarter of the way through, sin² of 22.5° is 0.1464466, so the eased value is about 129.3
    // where a linear ramp would give 150.
    EXPECT_NEAR(ramp.value(), 100 + 200 * 0.1464466f, 0.01f);
    ramp.advance(1000);
    EXPECT_FLOAT_EQ(ramp.t, 200) << "never past its end";
    EXPECT_FLOAT_EQ(SFXInterp{}.value(), 0);

    SFXAverage avg(3);
    EXPECT_FLOAT_EQ(avg.value(), 0);
    avg.record(3);
    avg.record(6);
    // Empty slots don't count: (3 + 6) / 2, not / 3. The fourth record then replaces the 3, giving
    // (6 + 9 + 12) / 3 = 9.
    EXPECT_FLOAT_EQ(avg.value(), 4.5f);
    for (float x : {9.0f, 12.0f}) avg.record(x);
    EXPECT_FLOAT_EQ(avg.value(), 9) << "the oldest slot was overwritten";
    avg.flush(-1);
    EXPECT_FLOAT_EQ(avg.value(), -1);
    // Four records into three slots put the write position at 4 mod 3 = 1, and flush changes the
    // values without moving it.
    EXPECT_EQ(avg.k, 1) << "a flush leaves the write position";
}

TEST(EngineAudio, PhysicalRpmIsNormalisedAndBentForThePlayer) {
    struct Case {
        const char* name;
        SFXCarState state;
        bool player;
        float physRPM;
    };
    // Idle to red line is stretched onto 1000 to 10000: 4000 between 2000 and 6000 is half way, so
    // 1000 + 0.5 * 9000 = 5500. The player's map then bends that to 4825. An empty or reversed
    // range gives 1000, and rpm past the red line stops at 10000.
    const Case cases[] = {
        {"idle equal to red line", engineAt(5000, 2, 0, 3000, 3000), false, 1000},
        {"red line below idle", engineAt(5000, 2, 0, 3000, 2000), false, 1000},
        {"half way, not the player", engineAt(4000, 2, 0, 2000, 6000), false, 5500},
        {"half way through the default map", engineAt(4000, 2, 0, 2000, 6000), true, 4825},
        {"beyond the red line", engineAt(9000, 2, 0, 2000, 6000), false, 10000},
    };
    for (const Case& c : cases) {
        EngineAudio engine({}, {}, c.player, 1);
        engine.step(c.state, EngineAudio::kStep);
        EXPECT_NEAR(engine.physRPM, c.physRPM, 0.05f) << c.name;
    }
}

TEST(EngineAudio, GearChangesStartTheRightTransient) {
    struct Case {
        const char* name;
        int from, to;
        float rpm;
        int stages;
        Shift state;
        std::vector<int> sounds;
    };
    // Up-shifts need both more than 3000 rpm and at least one stage. A down-shift at 2500 rpm
    // still runs its stages but stays silent. Changes out of neutral or into reverse start
    // nothing.
    const Case cases[] = {
        {"up at 2500 rpm", 3, 4, 2500, 1, Shift::none, {}},
        {"up above 3000 rpm", 3, 4, 3050, 1, Shift::upDisengage, {1}},
        {"up with no disengage stages", 3, 4, 3050, 0, Shift::none, {}},
        {"neutral into first", 1, 2, 5000, 1, Shift::none, {}},
        {"first into reverse", 2, 0, 5000, 1, Shift::none, {}},
        {"down at 2500 rpm", 3, 2, 2500, 1, Shift::downDisengage, {}},
        {"down above 3000 rpm", 4, 3, 5000, 1, Shift::downDisengage, {0}},
    };
    for (const Case& c : cases) {
        EngineAudio engine({}, withStages(c.stages), false, 1);
        engine.step(engineAt(c.rpm, 2), EngineAudio::kStep);
        engine.step(engineAt(c.rpm, c.from), EngineAudio::kStep);
        // Reaching the starting gear can itself be a shift, such as 2 to 3 at 3050 rpm, and its
        // sounds would otherwise be counted with those of the change under test.
        engine.pendingShiftSounds.clear();
        engine.step(engineAt(c.rpm, c.to), EngineAudio::kStep);
        EXPECT_EQ(engine.shiftState, c.state) << c.name;
        std::vector<int> sounds;
        for (const auto& s : engine.pendingShiftSounds) sounds.push_back(s.sample);
        EXPECT_EQ(sounds, c.sounds) << c.name;
    }
}

TEST(EngineAudio, TheDefaultDownShiftFallsBlipsFallsAndReattaches) {
    EngineAudio engine({}, {}, false, 1);
    for (int i = 0; i < 10; ++i) engine.step(engineAt(5000, 3), EngineAudio::kStep);
    std::vector<std::pair<Shift, float>> stages;
    Shift last = Shift::none;
    // shifting() is still false before the first step in the lower gear, so i == 0 lets the loop
    // start. The limit of 200 ends the test if the shift never finishes.
    for (int i = 0; i < 200 && (i == 0 || engine.shifting()); ++i) {
        engine.step(engineAt(4000, 2), EngineAudio::kStep);
        // Records a stage with its length when the state changes, so the return to none becomes
        // the fifth entry.
        if (engine.shiftState != last) stages.emplace_back(engine.shiftState, engine.shiftRPM.ms);
        last = engine.shiftState;
    }
    ASSERT_EQ(stages.size(), 5u);
    EXPECT_EQ(stages[0], std::make_pair(Shift::downDisengage, 250.0f));
    EXPECT_EQ(stages[1].first, Shift::downRise);
    EXPECT_NEAR(stages[1].second, 420, 0.01f) << "first gear blips for 0.7 of the rise time";
    EXPECT_EQ(stages[2], std::make_pair(Shift::downFall, 370.0f));
    EXPECT_EQ(stages[3].first, Shift::downReattach);
    EXPECT_GE(stages[3].second, 1);
    EXPECT_LE(stages[3].second, 800);
    EXPECT_EQ(stages[4].first, Shift::none);
}

TEST(EngineAudio, AnUpShiftDipsThroughItsStagesAndReengages) {
    ShiftSpec shift = withStages(2);
    EngineAudio engine({}, shift, false, 1);
    for (int i = 0; i < 10; ++i) engine.step(engineAt(6000, 3, 1), EngineAudio::kStep);
    float lowest = engine.engRPM;
    std::vector<Shift> seen;
    for (int i = 0; i < 60; ++i) {
        engine.step(engineAt(6000, 4, 1), EngineAudio::kStep);
        lowest = std::min(lowest, engine.engRPM);
        // Runs of the same state collapse into one entry, so the order of stages is compared and
        // not how long they last.
        if (seen.empty() || seen.back() != engine.shiftState) seen.push_back(engine.shiftState);
    }
    EXPECT_EQ(seen, (std::vector<Shift>{Shift::upDisengage, Shift::upEngaging, Shift::none}));
    // One stage of 1000 rpm would reach no lower than 5000, so a dip below 4500 shows that the
    // second stage ran too.
    EXPECT_LT(lowest, 6000 - 1500) << "two default stages of 1000 rpm each";
    EXPECT_NEAR(engine.engRPM, 6000, 1);
}

TEST(EngineAudio, LiftingOffAtHighRpmSputtersSixTimesInTen) {
    int sputtering = 0;
    const int runs = 400;
    // A new seed for each run samples the random choice 400 times, and because the seeds are fixed
    // the measured share doesn't change between runs.
    for (int seed = 1; seed <= runs; ++seed) {
        EngineAudio engine({}, {}, false, uint64_t(seed));
        for (int i = 0; i < 5; ++i) engine.step(engineAt(6000, 3, 1), EngineAudio::kStep);
        ASSERT_EQ(engine.pendingSputters, 0);
        engine.step(engineAt(6000, 3, 0), EngineAudio::kStep);
        EXPECT_GE(engine.pendingSputters, 0);
        EXPECT_LE(engine.pendingSputters, 3);
        sputtering += engine.pendingSputters > 0;
        // The throttle was already closed on the previous step, so this is no new lift and must
        // not add to the count.
        engine.step(engineAt(6000, 3, 0), EngineAudio::kStep);
        EXPECT_LE(engine.pendingSputters, 3) << "only the step that lifts off";
    }
    // With 400 runs at 0.6 the standard deviation is about 0.025, so 0.08 leaves a little over
    // three of them.
    EXPECT_NEAR(double(sputtering) / runs, 0.6, 0.08);

    EngineAudio low({}, {}, false, 1);
    for (int i = 0; i < 5; ++i) low.step(engineAt(5000, 3, 1), EngineAudio::kStep);
    for (int i = 0; i < 50; ++i) low.step(engineAt(5000, 3, 0), EngineAudio::kStep);
    EXPECT_EQ(low.pendingSputters, 0) << "5500 rpm or less never pops";
}

TEST(EngineAudio, SteadyCruisingWobblesAfterThreeSeconds) {
    EngineAudio engine({}, {}, false, 7);
    SFXCarState cruise = engineAt(4000, 4, 0.3f);
    // Velocity is in metres per second: 40 mph is about 17.9, above the 30 mph that the wobble
    // needs.
    cruise.velocity = {40 / 2.2369363f, 0, 0};
    int firstWobble = -1;
    float deepest = 0;
    for (int i = 0; i < 150; ++i) {
        engine.step(cruise, EngineAudio::kStep);
        const float wobble = engine.engRPM - engine.physRPM;
        // Catches the first step with a pending wobble; later ones leave firstWobble alone.
        if (firstWobble < 0 && engine.compressionPending) {
            firstWobble = i;
            EXPECT_GE(engine.steadyFrames, 59);
            EXPECT_LE(engine.steadyFrames, 208);
        }
        deepest = std::max(deepest, wobble);
    }
    ASSERT_GE(firstWobble, 0);
    EXPECT_GE(firstWobble * EngineAudio::kStep, 3) << "not before three steady seconds";
    EXPECT_LT(firstWobble * EngineAudio::kStep, 3.3);
    EXPECT_GT(deepest, 0);
    EXPECT_LE(deepest, 124);

    EngineAudio slow({}, {}, false, 7);
    cruise.velocity = {25 / 2.2369363f, 0, 0};
    // Runs twice as many steps as above with the same seed, so speed is the one difference that
    // can explain the missing wobble.
    for (int i = 0; i < 300; ++i) slow.step(cruise, EngineAudio::kStep);
    EXPECT_FALSE(slow.compressionPending) << "30 mph or less never wobbles";
}

TEST(EngineAudio, BelowTheBanksLowestRpmTheVoiceIsPitchedDown) {
    EngineAudioSpec spec;
    spec.minRPM = 700;
    EngineAudio engine(spec, {}, false, 1);
    engine.minVarnoFreq = 900;
    engine.step(engineAt(1000, 2), EngineAudio::kStep);
    EXPECT_FLOAT_EQ(engine.out.varnoFreq, 900);
    // At idle the voice would sit at the spec's minRPM of 700, but the bank starts at 900. The
    // frequency is held at 900 and the pitch makes up the rest: 700 / 900 = 0.7778.
    EXPECT_NEAR(engine.out.pitchBelowMin, 0.7778f, 0.0001f);

    engine.minVarnoFreq.reset();
    engine.step(engineAt(1000, 2), EngineAudio::kStep);
    EXPECT_FLOAT_EQ(engine.out.varnoFreq, 700);
    EXPECT_FLOAT_EQ(engine.out.pitchBelowMin, 1);
}

TEST(EngineAudio, LoadMovesTheMixFromOverrunToAccelerationInSteps) {
    EngineAudioSpec spec(
        "E", nlohmann::json::parse(R"({"VARNO_Decel_MinRPM": 1000, "VARNO_Decel_MaxRPM": 8000, "MinRPM": 1000, "MaxRPM": 8000})"));
    EngineAudio engine(spec, {}, false, 1);
    engine.step(engineAt(5500, 3, 0), EngineAudio::kStep);
    EXPECT_FLOAT_EQ(engine.out.decelCross, 1) << "inside the overrun band";
    EXPECT_FLOAT_EQ(engine.mixAccel, 0.15f) << "the accel mix moves by at most 0.2 a step";
    // The mix moves by limited steps, so it needs several before the overrun gain shows its level.
    for (int i = 0; i < 20; ++i) engine.step(engineAt(5500, 3, 0), EngineAudio::kStep);
    EXPECT_GT(engine.out.decelGain, 0.1f);
    const float idleAccel = engine.out.accelGain;
    // Revving up under load: the accel layer follows the rise of the RPM.
    for (int i = 0; i < 20; ++i) engine.step(engineAt(3000 + 150 * float(i), 3, 1), EngineAudio::kStep);
    EXPECT_FLOAT_EQ(engine.out.torque, 100);
    EXPECT_FLOAT_EQ(engine.out.decelGain, 0) << "full load leaves no overrun";
    EXPECT_GT(engine.out.accelGain, idleAccel);
    EXPECT_FLOAT_EQ(engine.out.lowpass, 25000);
}

// Records at the ends of what a float holds, read as they stand: the model runs through drives,
// up- and down-shifts and sputters, and the layer gains it gives its voices stay within 0…1.
TEST(AllowanceSound, AnEngineOfExtremeAttributesStillGivesTheGainsOfASound) {
    const char* const records[][2] = {
        {R"({"MinRPM": -3.4e38, "MaxRPM": 3.4e38, "Master_Vol": 3.4e38, "VARNOAccelVol": 3.4e38,
             "OVRAMix_S_RPM": -3.4e38, "AccelDeltaRPMThreshold": 1, "VARNO_Decel_MinRPM": -3.4e38,
             "VARNO_Decel_MaxRPM": 3.4e38, "VARNO_DECEL_FADE_IN": 3.4e38, "VARNO_LowPassCutoff": -3.4e38,
             "PhysicsRPM_Map": [0,-3.4e38,0,0, 0,3.4e38,0,0, 0,-3.4e38,0,0, 0,3.4e38,0,0]})",
         R"({"Up_DisengageFall": [{"rpm": 3.4e38, "time": 3.4e38}, {"rpm": -3.4e38, "time": -1}],
             "Up_DisengageFall_Curve": [[3.4e38,3.4e38,0,0, -3.4e38,-3.4e38,0,0, 3.4e38,0,0,0, 0,3.4e38,0,0]],
             "Up_Engage": {"rpm": -3.4e38, "time": 3.4e38}, "Up_Engaging_Attack_Vol": 3.4e38,
             "Down_Disengage_Fall_T": -3.4e38, "Down_Engaging_Rise_RPM": 3.4e38, "Down_Reattach_Scale": 3.4e38,
             "Up_Vol_Shift": 3.4e38, "Up_Shift_Sound_Delay": 3.4e38})"},
        {R"({"MinRPM": 3.4e38, "MaxRPM": -3.4e38, "Master_Vol": -3.4e38, "DECEL_OVRAVol": 3.4e38})",
         R"({"Up_DisengageFall": [{"time": 0}], "Down_Engaging_Fall_T": 0, "Down_Reattach_Scale": -1})"},
    };
    for (const auto& [engineRecord, shiftRecord] : records) {
        SCOPED_TRACE(engineRecord);
        const nlohmann::json shift = nlohmann::json::parse(shiftRecord);
        // The player flag is on so that the record's PhysicsRPM_Map is applied.
        EngineAudio engine(EngineAudioSpec("X", nlohmann::json::parse(engineRecord)), ShiftSpec(&shift), true, 3);
        engine.minVarnoFreq = 900;
        // Climbs to gear 5 and back, then up and down once more, changing every 100 steps.
        const int gears[] = {2, 3, 4, 5, 4, 3, 2, 3, 2};
        for (int i = 0; i < 900; ++i) {
            // The rpm sweeps from 1000 to 9970 every 300 steps, while the throttle is open for 120
            // steps of every 200. The cycles drift apart, so shifts and lift-offs fall at
            // different rpm; the lift at step 520, for one, comes at 7600.
            SFXCarState state = engineAt(1000 + float(i % 300) * 30, gears[(i / 100) % 9], i % 200 < 120 ? 1.0f : 0.0f);
            state.velocity = {20, 0, 0};
            engine.step(state, EngineAudio::kStep);
            // A NaN gain fails as well, since both comparisons are false for it.
            for (const float gain : {engine.out.accelGain, engine.out.decelGain, engine.out.ovraGain})
                ASSERT_TRUE(gain >= 0 && gain <= 1) << i << ": " << gain;
            // Nothing here plays the queued sounds, so they are emptied each step instead of
            // piling up over 900.
            engine.pendingShiftSounds.clear();
            engine.pendingSputters = 0;
        }
    }
}

}  // namespace engine_audio_test
}  // namespace sorvanne
