/*
 * Drives a car's sound frame by frame with made-up car states and checks the gains, pitches,
 * delays and stop flags that reach the mixer's voices. Most tests call update() on one SFXCarSound
 * directly; the last two go through SFXWorld, which creates, keeps and silences the sounds of the
 * cars in a frame. State carries over between updates (engine step remainder, previous velocity,
 * nitrous held or not), so the order and length of the frames are part of each test.
 */
#include "audio/SFXWorldTesting.h"

#include "audio/sfx/SFXCarSound.h"
#include "crash/CrashSounds.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsFile.h"

#include <cmath>

namespace sorvanne::test {
namespace car_sound_test {

constexpr float kFrame = 1.0f / 60;
// The gain each side gets from a centred sound, about √½; expected levels below are multiplied by
// it.
constexpr float kNeutral = 0.707f;

// A car in ordinary running: all four wheels down and the rpm between idle and redline. Gear 0 is
// reverse, as the whine test uses it, and the default gear 2 is a forward one. Velocity is left at
// its default, so tests that need speed set it themselves.
SFXCarState running(float rpm = 2000, int gear = 2) {
    SFXCarState s;
    s.rpm = rpm;
    s.idle = 800;
    s.redline = 7000;
    s.gear = gear;
    s.wheelsOnGround = 4;
    return s;
}

std::unique_ptr<SFXCarSound> carSound(SFXWorld& world, const std::string& car = "BMWM3GTRE46", bool local = true) {
    auto sound = SFXCarSound::make(world, car, local, 1);
    EXPECT_TRUE(sound) << car;
    return sound;
}

// One-shots stay in the mixer's list after they are added, so tests compare the count before and
// after an update, or index from the old size, to find the new ones. The tag carries the default
// car's name, so this finds nothing for another car.
std::vector<std::shared_ptr<SFXSampleVoice>> shots(const SFXMixer& mixer) { return voicesTagged(mixer, "BMWM3GTRE46:shot"); }

TEST(SFXCarSound, BuildsItsVoicesFromTheCarsRecords) {
    auto world = preparedWorld();
    auto full = carSound(*world);
    EXPECT_TRUE(full->engine && full->turbo);
    for (const auto* v : {&full->spoolV, &full->skidSideV, &full->skidFwdV, &full->windLV, &full->windRV, &full->roadV,
                          &full->whineV})
        EXPECT_TRUE(*v);
    EXPECT_TRUE(full->accelV && full->decelV);
    EXPECT_EQ(full->accelV->tag, "BMWM3GTRE46:accel");
    EXPECT_EQ(full->decelV->tag, "BMWM3GTRE46:decel");
    // The engine takes its lowest frequency from the bank that the accel voice plays, so the two
    // must agree.
    EXPECT_FLOAT_EQ(*full->engine->minVarnoFreq, full->accelV->voice.synth.data->minFrequency);

    auto other = carSound(*world, "BMWM3GTRE46", false);
    EXPECT_FALSE(other->windLV || other->windRV || other->roadV) << "wind and road are heard inside the car only";
    EXPECT_FALSE(SFXCarSound::make(*world, "NOPE", true, 1));

    const size_t before = world->mixer->voices.size();
    full->remove();
    size_t stopped = 0;
    for (const auto& v : world->mixer->voices) stopped += v->params.stop;
    // Accel, decel, spool, two skids, two winds, road and whine make nine. remove() only raises
    // the stop flag; the voices stay in the mixer's list, as the size check below shows.
    EXPECT_EQ(stopped, 9u) << "all but the nitrous loop, which plays only while engaged";
    EXPECT_EQ(world->mixer->voices.size(), before);
}

TEST(SFXCarSound, TheEngineStepsAtThirtyHertzAndALongFrameDropsTheRest) {
    auto world = preparedWorld();
    auto sound = carSound(*world);
    sound->update(running(), 0, {});
    EXPECT_FLOAT_EQ(sound->engine->tick, 0);
    EXPECT_FLOAT_EQ(sound->engine->clock, 0);
    EXPECT_FLOAT_EQ(sound->accelV->params.gainL, 0) << "a frame of no time changes nothing";

    sound->update(running(), 0.5f, {});
    // Half a second would be 15 steps of 1/30 s, but one update runs at most 8. The other 7 are
    // discarded rather than saved, which is why the tick remainder is 0 and the next frame does
    // not try to catch up.
    EXPECT_NEAR(sound->engine->clock, 8.0f / 30, 1e-5);
    EXPECT_FLOAT_EQ(sound->engine->tick, 0);

    // Four frames of 1/60 s add up to two engine steps, taking the clock from 8/30 to 10/30.
    for (int i = 0; i < 4; ++i) sound->update(running(), kFrame, {});
    EXPECT_NEAR(sound->engine->clock, 10.0f / 30, 1e-5);
    EXPECT_GT(sound->accelV->params.gainL, 0);
}

TEST(SFXCarSound, NitrousShootsOncePerEngagementAndLoopsWhileHeld) {
    auto world = preparedWorld();
    auto sound = carSound(*world);
    SFXCarState s = running();
    sound->update(s, kFrame, {});
    EXPECT_TRUE(shots(*world->mixer).empty());
    s.nos = true;
    // Five frames with the nitrous held count as one engagement: the shot belongs to the change
    // from off to on, while the loop lasts as long as the state does.
    for (int i = 0; i < 5; ++i) sound->update(s, kFrame, {});
    EXPECT_EQ(sound->events["nitro"], 1);
    ASSERT_TRUE(sound->nosV);
    EXPECT_FLOAT_EQ(sound->nosV->params.gainL, kNeutral * 0.5f);
    EXPECT_EQ(shots(*world->mixer).size(), 1u);
    // Kept apart because the release clears sound->nosV, and the stop flag of the old voice still
    // has to be read.
    const auto loop = sound->nosV;

    s.nos = false;
    sound->update(s, kFrame, {});
    EXPECT_FALSE(sound->nosV);
    EXPECT_TRUE(loop->params.stop);
    const auto fired = shots(*world->mixer);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_FLOAT_EQ(fired[1]->params.gainL, kNeutral * 0.4f) << "the release shot";

    s.nos = true;
    sound->update(s, kFrame, {});
    EXPECT_EQ(sound->events["nitro"], 2);
}

TEST(SFXCarSound, WindRoadAndReverseWhineFollowTheSpeed) {
    auto world = preparedWorld();
    auto sound = carSound(*world);
    SFXCarState s = running();
    s.velocity = {26.8224f, 0, 0};  // 60 mph
    sound->update(s, kFrame, {});
    EXPECT_NEAR(sound->windLV->params.gainL, 0.078f, 0.001f);
    // Each wind voice leans to its own side, with a quarter of its level on the other.
    EXPECT_NEAR(sound->windLV->params.gainR, 0.078f / 4, 0.001f);
    EXPECT_NEAR(sound->windRV->params.gainR, 0.078f, 0.001f);
    // The road level grows in proportion to speed, 0.28 at 70 mph: at 60 mph it is 0.24.
    EXPECT_NEAR(sound->roadV->params.gainL, 0.28f * 60 / 70, 0.001f);
    EXPECT_FLOAT_EQ(sound->whineV->params.gainL, 0) << "forward gears do not whine";

    s.velocity = {6, 0, 0};  // 13.4 mph
    sound->update(s, kFrame, {});
    EXPECT_FLOAT_EQ(sound->windLV->params.gainL, 0);

    s = running(1500, 0);
    s.velocity = {-3, 0, 0};
    sound->update(s, kFrame, {});
    // Reverse gear at 3 m/s: the whine is centred, so each side gets 0.15 × 0.707.
    EXPECT_NEAR(sound->whineV->params.gainL, 0.15f * kNeutral, 1e-5);
    EXPECT_NEAR(sound->whineV->params.pitch, 0.8f, 1e-5);
}

TEST(SFXCarSound, WithoutAnOverrunBankTheThirdLayerGoesToTheAccelVoice) {
    auto world = preparedWorld();
    auto sound = carSound(*world, "copmidsize");
    ASSERT_TRUE(sound->accelV);
    EXPECT_FALSE(sound->decelV);
    // Ten frames make about five engine steps, enough for the overrun layer to have a gain.
    for (int i = 0; i < 10; ++i) sound->update(running(3000), kFrame, {});
    const EngineAudioOut& out = sound->engine->out;
    EXPECT_GT(out.ovraGain, 0);
    // With no decel voice the two layers share one, and their gains join as the root of the sum of
    // squares: 0.3 and 0.4 would give 0.5, not 0.7. The 0.62 is the engine voice's own factor.
    EXPECT_NEAR(sound->accelV->params.gainL, kNeutral * 0.62f * std::hypot(out.accelGain, out.ovraGain), 1e-5);
}

TEST(SFXCarSound, PendingSputtersPopAtMostThreeAtRisingDelays) {
    // Three is the limit itself and five lies past it. Both must give three pops and leave the
    // queue at 0, so the extra two are dropped and not held for the next frame.
    for (const int pending : {3, 5}) {
        auto world = preparedWorld();
        auto sound = carSound(*world);
        sound->update(running(), kFrame, {});
        sound->engine->pendingSputters = pending;
        const size_t before = shots(*world->mixer).size();
        sound->update(running(), kFrame, {});
        const auto fired = shots(*world->mixer);
        ASSERT_EQ(fired.size() - before, 3u) << pending;
        EXPECT_EQ(sound->events["petardeo"], 3);
        EXPECT_EQ(sound->engine->pendingSputters, 0);
        EXPECT_EQ(fired[before]->delay, 0);
        for (size_t k = before + 1; k < fired.size(); ++k) {
            const int gap = fired[k]->delay - fired[k - 1]->delay;
            // Delays are in samples at 48 kHz: successive pops lie 0.07 to 0.19 s apart, about
            // 3360 to 9120 samples. The spare sample on either side allows for rounding the two
            // delays separately.
            EXPECT_GE(gap, int(0.07 * 48000) - 1);
            EXPECT_LE(gap, int(0.19 * 48000) + 1);
        }
    }
}

// Shift, sputter and blow-off levels past full scale and delays of any length are played as they
// stand: the gain is the level times its factor, and a delay longer than a voice can count waits
// as long as it can.
TEST(AllowanceSound, OneShotLevelsAndDelaysAreUsedAsTheyStand) {
    auto world = preparedWorld();
    auto sound = carSound(*world);
    sound->update(running(), kFrame, {});
    const size_t before = shots(*world->mixer).size();
    sound->engine->pendingShiftSounds = {{1, 2.5f, 60}, {0, 1, 1e30f}, {1, 1, -1}};
    // The sputter volume is taken relative to 32767, so 65534 is a level of 2 and the shot plays
    // at 2 × 0.35.
    sound->engine->spec.sputterVol = 65534;
    sound->engine->pendingSputters = 1;
    sound->turbo->pendingBlowoff = TurboAudio::Blowoff{1, 1.5f};
    sound->update(running(), kFrame, {});
    const auto fired = shots(*world->mixer);
    // In the order the shots are fired: the shift sounds as queued, then the sputter, then the
    // blow-off. A 60 s delay is 60 × 48000 = 2880000 samples, 1e30 s is held at the largest 32-bit
    // int, and −1 s becomes 0.
    const struct {
        float gain;
        int delay;
    } expected[] = {{2.5f * 0.6f, 2880000}, {0.6f, 2147483647}, {0.6f, 0}, {2 * 0.35f, 0}, {1.5f * 0.55f * 1.3f, 0}};
    ASSERT_EQ(fired.size() - before, std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(fired[before + k]->params.gainL, kNeutral * expected[k].gain, 1e-5);
        EXPECT_EQ(fired[before + k]->delay, expected[k].delay);
    }
}

// Only the bottoming-out group sounds, so a stitched voice says which prefix was asked for.
constexpr const char* kBottomOnly = R"([{"name": "CRSH_CAR_BOTM_LIT", "refs": [[0, 20000, 4096, 0, 0, 0, 0]]}])";

TEST(SFXCarSound, SuddenVelocityChangesSoundAsImpactsGraded) {
    struct Case {
        const char* name;
        glm::vec3 change;
        const char* event;
        bool bottom;
    };
    // The size of the jump picks the grade: 1 m/s is silent, 5 and 7 are light, 12 is hard. Only
    // the mainly upward jump also asks for the bottoming-out stitch.
    const Case cases[] = {
        {"5 m/s sideways in one frame", {5, 0, 0}, "golpe LIT", false},
        {"7 m/s upward", {0.5f, 0, 7}, "golpe LIT", true},
        {"1 m/s", {1, 0, 0}, nullptr, false},
        {"12 m/s", {0, 12, 0}, "golpe HRD", false},
    };
    for (const Case& c : cases) {
        StitchFolder folder(kBottomOnly);
        auto world = preparedWorld(folder.t.path());
        auto sound = carSound(*world);
        SFXCarState s = running();
        s.velocity = {20, 0, 0};
        // The first update only sets the velocity to compare with, so arriving at 20 m/s is not
        // itself a hit.
        sound->update(s, kFrame, {});
        s.velocity += c.change;
        sound->update(s, kFrame, {});
        int total = 0;
        // Sums every kind that begins with "golpe", so a hit filed under the wrong grade as well
        // as the right one would show.
        for (const auto& [kind, n] : sound->events) total += kind.rfind("golpe", 0) == 0 ? n : 0;
        EXPECT_EQ(total, c.event ? 1 : 0) << c.name;
        if (c.event) {
            EXPECT_EQ(sound->events[c.event], 1) << c.name;
        }
        EXPECT_EQ(!voicesTagged(*world->mixer, "stitch").empty(), c.bottom) << c.name;

        // Undoing the change is a jump of the same size one frame later, so only the quiet time
        // after a hit can keep it silent.
        s.velocity -= c.change;
        sound->update(s, kFrame, {});
        total = 0;
        for (const auto& [kind, n] : sound->events) total += kind.rfind("golpe", 0) == 0 ? n : 0;
        EXPECT_EQ(total, c.event ? 1 : 0) << c.name << ": a second hit within 0.25 s is silent";
    }
}

// A physics car of the sample's record `model` at rest at the origin.
std::shared_ptr<Car> soundTestCar(PhysicsGround& ground, const std::string& model) {
    auto car = std::make_shared<Car>();
    car->specs = PhysicsFile::load(sampleData())->specs(model);
    car->bodyHalf = {2.25f, 0.9f, 0.65f};
    car->place({0, 0, 0}, 0, ground, 1);
    return car;
}

TEST(SFXCarSound, TheWorldVoicesSoundingCarsFallsBackForUnknownModelsAndStopsThemWhenGone) {
    FlatWorld flat;
    auto world = preparedWorld();
    SFXWorld::Frame f;
    f.drive = true;
    f.dt = kFrame;
    f.player = soundTestCar(flat.world, "TRAF4DSEDA");
    ASSERT_TRUE(f.player->vehicle);
    world->update(f);
    ASSERT_EQ(world->carSounds.size(), 1u);
    const SFXCarSound& sound = *world->carSounds[0].sound;
    EXPECT_EQ(sound.name, "BMWM3GTRE46") << "no sound record of its own";
    EXPECT_TRUE(sound.isLocal);
    EXPECT_EQ(sound.engine->rng.state, 2u) << "the fallback's seed is i + 1, its engine's one more";
    // Held by its own pointer, since the update after the player changes replaces this car's
    // sound; `sound` above must not be used from then on.
    const auto accel = sound.accelV;

    world->update(f);
    EXPECT_EQ(world->carSounds.size(), 1u) << "one sound per car, kept";
    // The first frame of 1/60 s is half an engine step, so the accel voice gets its gain only with
    // this second one.
    EXPECT_GT(accel->params.gainL, 0);

    f.player = soundTestCar(flat.world, "BMWM3GTRE46");
    world->update(f);
    ASSERT_EQ(world->carSounds.size(), 1u);
    EXPECT_TRUE(accel->params.stop) << "the car that went is silenced";
    EXPECT_EQ(world->carSounds[0].sound->engine->rng.state, 7919u + 1) << "its own record, seed 7919 × (i + 1)";
}

TEST(SFXCarSound, ACrashSoundNearbyCoversTheCarsOwnImpact) {
    FlatWorld flat;
    auto world = preparedWorld();
    CrashSounds crash;
    SFXWorld::Frame f;
    f.drive = true;
    f.dt = kFrame;
    f.player = soundTestCar(flat.world, "BMWM3GTRE46");
    f.crashSounds = &crash;
    f.crashTime = 10;
    world->update(f);
    // A crash sound 1 m from the car and 0.1 s old on the frame's clock of 10.
    crash.recent.push_back({SFXCarState(*f.player->vehicle).position + glm::vec3(1, 0, 0), 9.9});
    f.player->vehicle->rb.linearVel.z += 8;  // physics z is the world's x: 8 m/s in one frame
    world->update(f);
    EXPECT_EQ(world->carSounds[0].sound->events.size(), 0u);

    crash.recent.clear();
    // Taking the 8 m/s back is another jump of the same size. It sounds one frame after the
    // covered one, so a covered hit does not start the 0.25 s of quiet.
    f.player->vehicle->rb.linearVel.z -= 8;
    world->update(f);
    EXPECT_EQ(world->carSounds[0].sound->events.size(), 1u) << "the same hit with no crash sound near";
}

}  // namespace car_sound_test
}  // namespace sorvanne::test
