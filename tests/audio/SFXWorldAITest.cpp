/*
 * Tests which AI vehicles and scripted sounds get voices, and with what parameters. A case
 * typically builds a prepared world, hands it a list of vehicles and calls updateAI or update; the
 * world keeps its sounding vehicles in tables by id and puts the voices in its mixer, and the
 * checks read both. The stitch cases load their groups from a JSON string instead. Only the last
 * case calls the mixer's render, to measure how loud a passing car is on each side.
 */
#include "audio/SFXWorldTesting.h"

#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>

namespace sorvanne::test {
namespace {

using Kind = AIVehicle::Kind;
using Vehicles = std::vector<std::shared_ptr<AIVehicle>>;

std::set<int64_t> keys(const auto& table) {
    std::set<int64_t> out;
    for (const auto& [id, entry] : table) out.insert(id);
    return out;
}

TEST(SFXWorldAI, TheFourNearestCopsWithLightsHaveSirensAndAFifthTakesOverAtOnce) {
    auto world = preparedWorld();
    Vehicles cops;
    for (int i = 0; i < 5; ++i) {
        cops.push_back(aiCar(i + 1, Kind::cop, {100.0f + 50.0f * float(i), 0, 0}));
        cops.back()->lights = true;
    }
    cops.push_back(aiCar(9, Kind::cop, {20, 0, 0}));           // no lights
    cops.push_back(aiCar(10, Kind::cop, {510, 0, 0}));         // out of range
    cops.back()->lights = true;
    world->updateAI(cops, nullptr, 1.0f / 60);
    EXPECT_EQ(keys(world->sirens), (std::set<int64_t>{1, 2, 3, 4}));
    // Held here because the table drops this entry on the next update, and the stop flag is read
    // after that.
    const std::shared_ptr<SFXSampleVoice> first = world->sirens.at(1).voice;

    cops[0]->lights = false;
    world->updateAI(cops, nullptr, 1.0f / 60);
    EXPECT_EQ(keys(world->sirens), (std::set<int64_t>{2, 3, 4, 5}));
    EXPECT_TRUE(first->params.stop);
    EXPECT_EQ(voicesTagged(*world->mixer, "siren").size(), 4u);
    // Placed for the listener at the origin: 18 m of reference at 150 m, full level in the middle.
    const SFXSampleVoice& second = *world->sirens.at(2).voice;
    // Car 2 is 150 m away, so this comes to 0.7071 * 18 / 150 * 0.55, about 0.0467 on each side.
    EXPECT_NEAR(second.params.gainL, 0.7071f * 18 / std::hypot(150.0f, 1.5f) * 0.55f, 1e-3);
    EXPECT_NEAR(second.params.gainR, second.params.gainL, 1e-3);
    EXPECT_GE(second.params.lowpass, 2500);
}

TEST(SFXWorldAI, ASirenStartingOnADrawBelow07WailsThenSwapsPatterns) {
    auto world = preparedWorld();
    // A generator state whose first draw is 0.69.
    uint64_t seed = 0;
    // Tries seeds until the first draw falls in a sliver just under the limit of 0.7. The probe
    // uses that draw up, so the world gets a fresh generator with the same seed.
    for (;; ++seed) {
        SplitMix probe(seed);
        const float u = probe.nextFloat();
        if (u >= 0.69f && u < 0.6905f) break;
    }
    world->rng = SplitMix(seed);
    const Vehicles cops{aiCar(3, Kind::cop, {30, 0, 0})};
    cops[0]->lights = true;
    const std::string bank = *world->lib->miscBank("SIREN_MB");
    SFXWorld::Frame f;
    f.dt = 0.1f;
    f.ai = cops;
    world->update(f);
    ASSERT_TRUE(world->sirens.count(3));
    EXPECT_TRUE(world->sirens.at(3).wail);
    EXPECT_EQ(world->sirens.at(3).voice->sample, world->lib->sample(bank, 2));
    EXPECT_EQ(world->sirens.at(3).voice->tag, "siren3");
    // A time on the world's clock and not a remaining duration, so it can be compared with clock
    // after the swap.
    const float swapAt = world->sirens.at(3).switchAt;
    EXPECT_GE(swapAt, 5.0f);
    EXPECT_LT(swapAt, 8.0f);

    // Holding the old voice keeps its address taken, so the pointer comparison below can't mistake
    // a new voice for it.
    const std::shared_ptr<SFXSampleVoice> wail = world->sirens.at(3).voice;
    while (world->sirens.at(3).voice == wail) world->update(f);
    // The clock moves in steps of 0.1, so the swap may be seen a little late: from about swapAt -
    // 0.01 to swapAt + 0.21 is accepted.
    EXPECT_NEAR(world->clock, swapAt + 0.1f, 0.11f);
    EXPECT_FALSE(world->sirens.at(3).wail);
    EXPECT_EQ(world->sirens.at(3).voice->sample, world->lib->sample(bank, 0));
    EXPECT_TRUE(wail->params.stop);
}

TEST(SFXWorldAI, PoliceEnginesRevThroughEach45KmhBandAndOnlyTheThreeNearestRun) {
    // The load rises from 0.35 by 0.55 across each 45 km/h band and then drops back: 40 gives
    // 0.839, while 50 is 5 into the second band and gives 0.411. At 0 and 4.9 the engine idles at
    // 0.02.
    const std::pair<float, float> cases[] = {{40, 0.35f + 0.55f * 40 / 45}, {50, 0.35f + 0.55f * 5 / 45}, {0, 0.02f},
                                             {4.9f, 0.02f}};
    for (const auto& [kmh, t] : cases) EXPECT_NEAR(SFXWorld::copEngineLoad(kmh / 3.6f), t, 1e-4) << kmh;
    EXPECT_NEAR(SFXWorld::copEngineLoad(40 / 3.6f), 0.839f, 1e-3);
    EXPECT_NEAR(SFXWorld::copEngineLoad(50 / 3.6f), 0.411f, 1e-3);

    auto world = preparedWorld();
    Vehicles cops;
    // Cars 1 to 4 lie at 20, 50, 80 and 110 m and car 8 at 160 m, so the limit of three leaves out
    // 4 and 8.
    for (int i = 0; i < 4; ++i) cops.push_back(aiCar(i + 1, Kind::cop, {20.0f + 30.0f * float(i), 0, 0}));
    cops.push_back(aiCar(8, Kind::cop, {160, 0, 0}));
    cops[0]->speed = 40 / 3.6f;
    world->updateAI(cops, nullptr, 1.0f / 60);
    EXPECT_EQ(keys(world->copEngines), (std::set<int64_t>{1, 2, 3}));
    const SFXVarnoVoice& engine = *world->copEngines.at(1);
    const VarnoData& bank = *engine.voice.synth.data;
    EXPECT_NEAR(engine.params.varnoFreq, bank.minFrequency + 0.839f * (bank.maxFrequency - bank.minFrequency), 2);
    EXPECT_EQ(engine.tag, "cop1");
}

TEST(SFXWorldAI, TrafficLoopsAlternateByIdAndOnlyTheSixNearestPlay) {
    auto world = preparedWorld();
    const std::string bank = *world->lib->miscBank("TRAFFIC_MB");
    Vehicles cars;
    // Ids 7 to 14 stand in order of distance, so the six nearest are 7 to 12. The sample goes by
    // the id's parity: odd 7 gets 1, even 8 gets 0.
    for (int i = 0; i < 8; ++i) cars.push_back(aiCar(i + 7, Kind::traffic, {5.0f + 5.0f * float(i), 3, 0}, "trafpickup"));
    cars.push_back(aiCar(30, Kind::traffic, {75, 0, 0}));
    world->updateAI(cars, nullptr, 1.0f / 60);
    EXPECT_EQ(keys(world->traffic), (std::set<int64_t>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(world->traffic.at(7)->sample, world->lib->sample(bank, 1));
    EXPECT_EQ(world->traffic.at(8)->sample, world->lib->sample(bank, 0));
    EXPECT_TRUE(world->traffic.at(7)->loop);

    cars.erase(cars.begin());
    // The car has left the list, but the world keeps its voice until the next update. Car 13 then
    // moves up into sixth place.
    const std::shared_ptr<SFXSampleVoice> seven = world->traffic.at(7);
    world->updateAI(cars, nullptr, 1.0f / 60);
    EXPECT_EQ(keys(world->traffic), (std::set<int64_t>{8, 9, 10, 11, 12, 13}));
    EXPECT_TRUE(seven->params.stop) << "a car the AI world removed falls silent in the same frame";
}

TEST(SFXWorldAI, ATrafficLoopFollowsItsCarsSignedSpeed) {
    // Gain follows speed / 20 and pitch speed / 25, each capped at 1 but free to go negative. At
    // 10 the gain is (0.5 * 0.75 + 0.25) * 0.35 = 0.219 and the pitch 0.4 * 0.4 + 0.8 = 0.96. At
    // -5 the gain drops to 0.022, below the 0.0875 of a standing car; 40 meets both caps.
    const struct {
        float speed, gain, pitch;  // the factors on the placement's gain and pitch
    } cases[] = {
        {-5, (-0.25f * 0.75f + 0.25f) * 0.35f, -0.2f * 0.4f + 0.8f},
        {0, 0.25f * 0.35f, 0.8f},
        {10, (0.5f * 0.75f + 0.25f) * 0.35f, 0.4f * 0.4f + 0.8f},
        {40, 0.35f, 1.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        auto world = preparedWorld();
        const Vehicles cars{aiCar(7, Kind::traffic, {20, 3, 0}, "trafpickup")};
        cars[0]->speed = c.speed;
        world->updateAI(cars, nullptr, 1.0f / 60);
        ASSERT_TRUE(world->traffic.count(7));
        // Asking the world for the same placement leaves just the speed's own factors to compare.
        const SFXSpace s = world->space(cars[0]->pos, {c.speed, 0, 0}, 8, 70);
        const SFXVoiceParams& p = world->traffic.at(7)->params;
        EXPECT_NEAR(p.gainL, s.gainL * c.gain, 1e-6f);
        EXPECT_NEAR(p.gainR, s.gainR * c.gain, 1e-6f);
        EXPECT_NEAR(p.pitch, s.pitch * c.pitch, 1e-6f);
    }
}

TEST(SFXWorldAI, APassingPlayerDrawsAHornAtMostEveryHalfSecondAndItRestsSixAfter) {
    auto world = preparedWorld();
    const std::string bank = *world->lib->miscBank("TRAFFIC_MB");
    struct Case {
        std::string type;
        int sound;
    };
    for (const Case& c : {Case{"trafpickup", 3}, Case{"copmidsize", 2}, Case{"nosuchcar", 2}}) {
        world->mixer->voices.clear();
        // The three types share one world and one car id, so a leftover rest period would hold
        // back the next type's first horn.
        world->hornCooldown.clear();
        const Vehicles cars{aiCar(4, Kind::traffic, {5, 0, 0}, c.type)};
        Car player;
        player.speed = 20;
        std::vector<float> honks;
        float t = 0;
        for (int frame = 0; frame < 600; ++frame, t += 0.1f) {
            const size_t before = voicesTagged(*world->mixer, "horn").size();
            world->updateAI(cars, &player, 0.1f);
            // A horn shows as a rise in the number of horn voices, since no render here takes
            // finished ones away. 600 frames of 0.1 s make a minute.
            if (voicesTagged(*world->mixer, "horn").size() > before) honks.push_back(t);
        }
        ASSERT_GE(honks.size(), 3u) << c.type;
        // Adding up 0.1 in floats drifts, so the six-second rest is checked as 5.95.
        for (size_t i = 1; i < honks.size(); ++i) EXPECT_GE(honks[i] - honks[i - 1], 5.95f) << c.type;
        const auto horns = voicesTagged(*world->mixer, "horn");
        EXPECT_EQ(horns.front()->sample, world->lib->sample(bank, c.sound)) << c.type;
        EXPECT_FALSE(horns.front()->loop);
        EXPECT_LE(horns.front()->delay, int(48000 * 0.15));
    }

    // Too slow, or too far: never.
    world->mixer->voices.clear();
    const Vehicles cars{aiCar(4, Kind::traffic, {5, 0, 0})};
    Car slow;
    slow.speed = 17;
    Car far;
    far.speed = 30;
    // This is 10 m from the car at x = 5, so distance and not speed rules it out.
    far.position = {15, 0, 0};
    for (int frame = 0; frame < 300; ++frame) {
        world->updateAI(cars, &slow, 0.1f);
        world->updateAI(cars, &far, 0.1f);
    }
    EXPECT_TRUE(voicesTagged(*world->mixer, "horn").empty());
    // The car was examined and put off although nothing sounded; the six-second rest after a horn
    // would show as more than 0.5.
    EXPECT_GT(world->hornCooldown.at(4), 0) << "re-examined every half second";
    EXPECT_LE(world->hornCooldown.at(4), 0.5f) << "re-examined every half second";
}

// The groups of `stitches` played once each at a unit space: the first piece's voice, or none.
struct StitchCase {
    std::string group;
    size_t voices;
    double gain;
    float pitch;
    int delay;
};

void expectStitches(const std::string& stitches, std::span<const StitchCase> cases) {
    // Declared before the world that is given its path, so the folder is removed after the world
    // is gone.
    StitchFolder folder(stitches);
    auto world = preparedWorld(folder.t.path());
    SFXSpace unit;
    unit.gainL = unit.gainR = 1;
    unit.lowpass = 3000;
    for (const StitchCase& c : cases) {
        SCOPED_TRACE(c.group);
        world->mixer->voices.clear();
        SplitMix rng(1);
        world->playStitch(c.group, unit, rng);
        const auto voices = voicesTagged(*world->mixer, "stitch");
        ASSERT_EQ(voices.size(), c.voices);
        if (voices.empty()) continue;
        const SFXSampleVoice& v = *voices[0];
        // The tolerance is absolute up to a gain of 1 and relative above it, as a float can't hold
        // a huge gain to within 1e-4.
        EXPECT_NEAR(v.params.gainL, c.gain, 1e-4 * std::max(1.0, c.gain));
        EXPECT_NEAR(v.params.gainR, c.gain, 1e-4 * std::max(1.0, c.gain));
        EXPECT_FLOAT_EQ(v.params.pitch, c.pitch);
        EXPECT_FLOAT_EQ(v.params.lowpass, 3000);
        EXPECT_EQ(v.delay, c.delay);
        EXPECT_FALSE(v.loop);
    }
}

TEST(SFXWorldAI, StitchPiecesTakeTheirLevelPitchAndDelay) {
    // In a ref the second number over 32767 is the level, the third over 4096 the pitch and the
    // fourth the delay in milliseconds. 250 ms is 12000 frames at 48000 Hz, 500 / 4096 = 0.12 is
    // raised to 0.25, and a level of -1 plays at gain 0.
    const StitchCase cases[] = {
        {"PIECE", 1, 20000.0 / 32767 * 0.8, 1, 12000},
        {"QUIET", 1, 0, 1, 0},
        {"LOW", 1, 20000.0 / 32767 * 0.8, 0.25f, 0},
        {"NOBANK", 0, 0, 0, 0},
        {"MISSING", 0, 0, 0, 0},
    };
    // The second ref of PIECE has six numbers where the others have seven and adds no voice.
    // 4294967300 is 2^32 + 4 and would become the existing bank 4 if cut to 32 bits.
    expectStitches(R"([
        {"name": "PIECE", "refs": [[4, 20000, 4096, 250, 0, 0, 0], [4, 20000, 4096, 250, 0, 0]]},
        {"name": "QUIET", "refs": [[4, -1, 4096, 0, 0, 0, 0]], "volume": 32767},
        {"name": "LOW", "refs": [[4, 20000, 500, 0, 0, 0, 0]]},
        {"name": "NOBANK", "refs": [[99, 20000, 4096, 0, 0, 0, 0], [4294967300, 20000, 4096, 0, 0, 0, 0]]}])",
                   cases);
    EXPECT_NEAR(20000.0f / 32767 * 0.8f, 0.488f, 1e-3);
}

// Volumes and levels past full scale, pitches of any height, delays of any length and integers
// of 64 bits are played as they stand; a delay longer than a voice can count waits as long as it
// can, and one before now is none.
TEST(AllowanceSound, StitchValuesOfAnySizeAreUsedAsTheyStand) {
    constexpr double kTop = 9223372036854775807.0;
    // 60000 ms * 48 = 2880000 frames, and -250 ms becomes 0. FOREVER waits 2^62 ms, whose product
    // with 48 wraps to 0 in 64-bit integers; the delay has to stop at the largest int instead.
    // LOUD multiplies a volume of 40000 / 32767 by a level of 65534 / 32767 = 2.
    const StitchCase cases[] = {
        {"LOUD", 1, 40000.0 / 32767 * 65534.0 / 32767 * 0.8, 1, 0},
        {"HIGH", 1, 20000.0 / 32767 * 0.8, 64, 0},
        {"LATE", 1, 20000.0 / 32767 * 0.8, 1, 2880000},
        {"EARLY", 1, 20000.0 / 32767 * 0.8, 1, 0},
        {"FOREVER", 1, 20000.0 / 32767 * 0.8, 1, 2147483647},
        {"WIDE", 1, kTop / 32767 * (kTop / 32767) * 0.8, float(kTop / 4096), 2147483647},
    };
    expectStitches(R"([
        {"name": "LOUD", "refs": [[4, 65534, 4096, 0, -5, 0, 0]], "volume": 40000},
        {"name": "HIGH", "refs": [[4, 20000, 262144, 0, -5, 0, 0]]},
        {"name": "LATE", "refs": [[4, 20000, 4096, 60000, -5, 0, 0]]},
        {"name": "EARLY", "refs": [[4, 20000, 4096, -250, -5, 0, 0]]},
        {"name": "FOREVER", "refs": [[4, 20000, 4096, 4611686018427387904, -5, 0, 0]]},
        {"name": "WIDE", "refs": [[4, 9223372036854775807, 9223372036854775807, 9223372036854775807, -9223372036854775808,
                                   0, 0]], "volume": 9223372036854775807}])",
                   cases);
}

TEST(SFXWorldAI, AHelicopterChops8AndAHalfTimesASecondWithin600m) {
    auto world = preparedWorld();
    struct Case {
        float distance;
        size_t chops;
    };
    for (const Case c : {Case{500, 17}, Case{610, 0}}) {
        world->mixer->voices.clear();
        // The caller owns timer and index, which carry the rhythm from call to call, so they are
        // reset once per distance and not per frame. 120 frames are 2 s, and 2 * 8.5 = 17 chops.
        float timer = 0;
        int64_t index = 0;
        for (int frame = 0; frame < 120; ++frame)
            world->heliSound(1.0f / 60, {c.distance, 0, 80}, {0, 0, 0}, timer, index);
        const auto chops = voicesTagged(*world->mixer, "heli");
        EXPECT_EQ(chops.size(), c.chops) << c.distance;
        EXPECT_EQ(index, int64_t(c.chops));
        if (chops.empty()) continue;
        const std::string bank = *world->lib->miscBank("FX_HELICOPTER");
        EXPECT_EQ(chops[1]->sample, world->lib->sample(bank, 1));
        EXPECT_GE(chops[0]->params.lowpass, 1500);
        EXPECT_GT(chops[0]->params.gainL, 0);
    }
}

}  // namespace
}  // namespace sorvanne::test

namespace sorvanne::test {
namespace {

// A traffic car drives past the listener on its left at 20 m/s; every frame of the mix is
// rendered and measured in half-second windows.
TEST(SFXWorldAI, ATrafficCarPassingTheListenerIsHeardLouderAndOnItsSideAsItPasses) {
    auto world = preparedWorld();
    world->listeners.assign(1, SFXListener{});
    const Vehicles cars{aiCar(7, Kind::traffic, {-60, 4, 0}, "TRAF4DSEDA")};
    cars[0]->speed = 20;
    // 800 frames are one step of 1/60 s at 48000 Hz, so the car's movement and the sound keep the
    // same time.
    constexpr int kFrames = 800, kWindowSteps = 30;
    std::vector<float> left(kFrames), right(kFrames);
    struct Window {
        double left = 0, right = 0;
        // Mean square per sample over both sides, in dB. The floor of 1e-12 gives a silent window
        // -120 dB instead of the log of 0.
        double level() const { return 10 * std::log10(std::max((left + right) / 2 / (kFrames * kWindowSteps), 1e-12)); }
        double balance() const { return 10 * std::log10(std::max(left, 1e-12) / std::max(right, 1e-12)); }
    };
    std::vector<Window> windows;
    for (int step = 0; step < 6 * 60; ++step) {
        // The car reaches x = 0 at step 180, the first of window 6, so the peak may fall on either
        // side of that edge.
        cars[0]->pos.x = -60 + 20 * float(step) / 60;
        world->updateAI(cars, nullptr, 1.0f / 60);
        world->mixer->render(left.data(), right.data(), kFrames);
        // Opens a window before the samples are added, so back() is valid from step 0 on.
        if (step % kWindowSteps == 0) windows.emplace_back();
        for (int k = 0; k < kFrames; ++k) {
            windows.back().left += double(left[size_t(k)]) * left[size_t(k)];
            windows.back().right += double(right[size_t(k)]) * right[size_t(k)];
        }
    }
    ASSERT_EQ(voicesTagged(*world->mixer, "traffic7").size(), 1u);
    // Level with the listener at 3 s: windows 5 and 6. Far away at 60 m: the first and the last.
    const auto loudest = std::max_element(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
        return a.level() < b.level();
    });
    const ptrdiff_t peakAt = loudest - windows.begin();
    EXPECT_GE(peakAt, 5);
    EXPECT_LE(peakAt, 6);
    EXPECT_GT(loudest->level(), -40) << "heard";
    EXPECT_GT(loudest->level(), windows.front().level() + 10);
    EXPECT_GT(loudest->level(), windows.back().level() + 10);
    EXPECT_GT(loudest->balance(), 3) << "on the listener's left";
    // At 60 m and only 4 m to the side the car is almost in line with the listener, so the balance
    // starts near the middle and swings left as it draws level.
    EXPECT_GT(loudest->balance(), windows.front().balance() + 2);
}

}  // namespace
}  // namespace sorvanne::test
