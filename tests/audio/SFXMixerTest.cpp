/*
 * Checks the sound mixer and its voices against worked-out sample values. A rig adds constant
 * voices to an SFXMixer, renders blocks and compares the left and right buffers, so the expected
 * frames follow from voice value, gain, low-pass, master and soft clip. Parameters changed between
 * two renders show up as ramps across the next block. Some cases call renderMono on a voice
 * directly, without a mixer, and others pull the mixer through an AudioGraph.
 */
#include "audio/sfx/SFXAnalysis.h"
#include "audio/sfx/SFXMixer.h"
#include "core/FileRead.h"
#include "platform/audio/AudioGraph.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <gtest/gtest.h>
#include <vector>

namespace sorvanne {
namespace {

// A voice of one constant value that notes each block it is asked for.
struct ConstantVoice : SFXVoice {
    explicit ConstantVoice(float v) : SFXVoice("const"), value(v) {}
    bool renderMono(float* out, int count, double, float, float) override {
        blocks.push_back(count);
        for (int i = 0; i < count; ++i) out[i] += value;
        return true;
    }
    float value;
    std::vector<int> blocks;
};

struct MixerRig {
    std::shared_ptr<SFXMixer> mixer = std::make_shared<SFXMixer>(48000);
    std::vector<float> left, right;

    std::shared_ptr<ConstantVoice> add(float value, float gainL, float gainR) {
        auto v = std::make_shared<ConstantVoice>(value);
        v->params.gainL = gainL;
        v->params.gainR = gainR;
        mixer->add(v);
        return v;
    }
    void render(int n) {
        // The 9s are stale data that no expected result contains, so a render that adds to the
        // buffers or skips frames fails the comparison.
        left.assign(size_t(n), 9.0f);
        right.assign(size_t(n), 9.0f);
        mixer->render(left.data(), right.data(), n);
    }
};

std::shared_ptr<const VarnoData> engineBank() {
    const auto file = readFile(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680/sound/VARNO/V8_ACCEL.VRN");
    return file ? VarnoData::parse(*file) : nullptr;
}

// Frame i holds the value i, so a rendered value reads directly as the playback position.
std::shared_ptr<SFXSample> ramp(int frames, int rate, std::optional<std::pair<int, int>> loop = std::nullopt) {
    auto s = std::make_shared<SFXSample>();
    for (int i = 0; i < frames; ++i) s->data.push_back(float(i));
    s->rate = rate;
    s->loop = loop;
    return s;
}

using Frames = std::vector<float>;

TEST(SFXMixer, GainsStartAtTheirTargetsRampOverABlockAndStopFadesOut) {
    MixerRig rig;
    auto v = rig.add(0.5f, 0.5f, 0.5f);
    rig.render(4);
    EXPECT_EQ(rig.left, Frames(4, 0.25f));
    EXPECT_EQ(rig.right, Frames(4, 0.25f));
    {
        std::lock_guard guard(rig.mixer->lock);
        v->params.gainL = 1;
        v->params.gainR = 0;
    }
    rig.render(4);
    // A block ramps from the old gain, and the target itself is reached at the next block's first
    // frame. Left goes from 0.5 to 1 in steps of 0.125: gains 0.5, 0.625, 0.75, 0.875 times the
    // value 0.5.
    EXPECT_EQ(rig.left, (Frames{0.25f, 0.3125f, 0.375f, 0.4375f}));
    EXPECT_EQ(rig.right, (Frames{0.25f, 0.1875f, 0.125f, 0.0625f}));
    {
        std::lock_guard guard(rig.mixer->lock);
        v->params.stop = true;
    }
    rig.render(4);
    EXPECT_EQ(rig.left, (Frames{0.5f, 0.375f, 0.25f, 0.125f}));
    EXPECT_EQ(rig.right, Frames(4, 0.0f));
    // The voice is still listed after its fade-out block. The next render drops it without asking
    // it for samples, hence three blocks for four renders.
    EXPECT_EQ(rig.mixer->voices.size(), 1u);
    rig.render(4);
    EXPECT_TRUE(rig.mixer->voices.empty());
    EXPECT_EQ(rig.left, Frames(4, 0.0f));
    EXPECT_EQ(v->blocks.size(), 3u);
}

// Stands in for the frame thread changing the list while the block renders: it empties the
// mixer's list mid-block, dropping the only other hold on the voices.
struct ListClearingVoice : SFXVoice {
    explicit ListClearingVoice(SFXMixer& m) : SFXVoice("clear"), mixer(m) {}
    bool renderMono(float* out, int count, double, float, float) override {
        // The list is swapped out under the lock but released after it, so no voice is destroyed
        // while the lock is held. The second clearing voice finds the list already empty.
        std::vector<std::shared_ptr<SFXVoice>> dropped;
        {
            std::lock_guard guard(mixer.lock);
            dropped.swap(mixer.voices);
        }
        dropped.clear();
        for (int i = 0; i < count; ++i) out[i] += 0.25f;
        return true;
    }
    SFXMixer& mixer;
};

TEST(SFXMixer, VoicesTheFrameThreadDropsLiveUntilTheirBlockIsRendered) {
    MixerRig rig;
    for (int k = 0; k < 2; ++k) {
        auto v = std::make_shared<ListClearingVoice>(*rig.mixer);
        v->params.gainL = v->params.gainR = 1;
        rig.mixer->add(v);
    }
    auto last = rig.add(0.25f, 1, 1);
    std::weak_ptr<SFXVoice> watch = last;
    last.reset();
    rig.render(8);
    // Every voice of the snapshot played its block, then went with it.
    EXPECT_EQ(rig.left, Frames(8, 0.75f));
    EXPECT_TRUE(rig.mixer->voices.empty());
    EXPECT_TRUE(watch.expired());
}

TEST(SFXMixer, SilentSampleVoicesWaitWhileSilentEnginesRunOn) {
    const auto bank = engineBank();
    ASSERT_TRUE(bank);
    MixerRig rig;
    auto sample = std::make_shared<SFXSampleVoice>(ramp(1000, 48000), true, "s");
    auto engine = std::make_shared<SFXVarnoVoice>(bank, "e");
    engine->params.varnoFreq = 3000;
    rig.mixer->add(sample);
    rig.mixer->add(engine);
    rig.render(512);
    // The silent sample holds its place and so will start from its beginning once it is audible,
    // while the engine's synth has moved on past the position for 3000.
    EXPECT_EQ(sample->pos, 0);
    EXPECT_TRUE(engine->voice.synth.started);
    EXPECT_GT(engine->voice.synth.playbackPos, bank->frequencyToSample(3000));
}

TEST(SFXMixer, LowPassFromNineteenKilohertzIsOffAndBelowFortyIsForty) {
    auto mix = [](float cutoff) {
        MixerRig rig;
        auto v = rig.add(0.5f, 1, 1);
        v->params.lowpass = cutoff;
        rig.render(64);
        // lpL is the left filter's memory: still 0 after a render, it shows that the filter was
        // bypassed.
        return std::pair(rig.left, v->lpL);
    };
    const auto [open, openState] = mix(19000);
    EXPECT_EQ(open, Frames(64, 0.5f));
    EXPECT_EQ(openState, 0);
    EXPECT_EQ(mix(10).first, mix(40).first);
    EXPECT_NE(mix(40).first, mix(100).first);
    EXPECT_GT(mix(40).second, 0);
}

TEST(SFXMixer, MasterRampsOverABlockAfterThePeakIsTaken) {
    MixerRig rig;
    rig.add(0.5f, 1, 1);
    rig.render(4);
    rig.mixer->master = 0;
    rig.render(4);
    // The master falls from 1 to 0, so the factors over the four frames are 1, 0.75, 0.5 and 0.25.
    EXPECT_EQ(rig.left, (Frames{0.5f, 0.375f, 0.25f, 0.125f}));
    EXPECT_EQ(rig.mixer->peak.load(), 0.5f);
    rig.render(4);
    EXPECT_EQ(rig.left, Frames(4, 0.0f));
}

TEST(SFXMixer, SoftClipPassesUpToPointEightAndNeverReachesOne) {
    // Above 0.8 the curve is 0.8 + 0.2 * tanh((x - 0.8) / 0.2), so 1.0 gives about 0.952. For -3
    // the tanh is so close to 1 that the sum would round to -1; the expected value is the nearest
    // float short of it.
    const std::pair<float, float> cases[] = {
        {0.8f, 0.8f}, {1.0f, 0.8f + 0.2f * std::tanh(1.0f)}, {-3.0f, -0.99999994f}};
    for (const auto& [in, out] : cases) {
        MixerRig rig;
        rig.add(in, 1, 1);
        rig.render(2);
        EXPECT_FLOAT_EQ(rig.left[0], out) << in;
        // EXPECT_FLOAT_EQ allows a few units in the last place and would accept -1 itself, so the
        // strict bound needs its own check.
        EXPECT_GT(rig.left[0], -1.0f) << in;
    }
    EXPECT_NEAR(0.8f + 0.2f * std::tanh(1.0f), 0.9523f, 1e-4);
}

// Gains, pitches and cut-offs from the data are taken as they stand, at any size a float holds:
// where two voices overflow into infinities that cancel, the frame is silent, never NaN.
TEST(AllowanceSound, TheMixOfAnyFiniteParametersIsASound) {
    constexpr float kTop = std::numeric_limits<float>::max();
    MixerRig rig;
    // Twice kTop overflows a float. On the left the two voices have opposite signs, on the right
    // -2 times -kTop has the same sign as the first voice, so one side cancels and the other piles
    // up.
    rig.add(2, kTop, kTop)->params.pitch = kTop;
    rig.add(-2, kTop, -kTop)->params.lowpass = -kTop;
    for (int block = 0; block < 3; ++block) {
        rig.render(64);
        for (size_t i = 0; i < rig.left.size(); ++i) {
            // NaN compares false, so this form of the check fails on it too.
            ASSERT_TRUE(std::fabs(rig.left[i]) < 1) << rig.left[i];
            ASSERT_TRUE(std::fabs(rig.right[i]) < 1) << rig.right[i];
        }
    }
    // A master past any level, and back.
    rig.mixer->master = kTop;
    rig.render(64);
    // The distance from kTop to -kTop is twice what a float holds, so a ramp step computed in
    // floats would overflow.
    rig.mixer->master = -kTop;
    rig.render(64);
    for (size_t i = 0; i < rig.left.size(); ++i) ASSERT_TRUE(std::fabs(rig.left[i]) < 1) << rig.left[i];
}

TEST(SFXMixer, ARequestOfThreeThousandFramesIsServedInChunks) {
    MixerRig rig;
    auto v = rig.add(0.1f, 1, 1);
    auto graph = std::make_shared<platform::AudioGraph>();
    graph->attach(rig.mixer->makeNode());
    Frames l(3000), r(3000);
    ASSERT_TRUE(graph->renderOffline(l.data(), r.data(), 3000));
    EXPECT_EQ(v->blocks, (std::vector<int>{1024, 1024, 952}));
    // The source holds the mixer weakly: once it is gone the graph is silent.
    rig.mixer.reset();
    // The buffers still hold the first render's samples, so the zero below has to be written by
    // this one.
    ASSERT_TRUE(graph->renderOffline(l.data(), r.data(), 100));
    EXPECT_EQ(l[0], 0);
}

TEST(SFXSampleVoice, EndsLoopsAndWaits) {
    // A non-looping 10-frame sample at pitch 1 plays 9 frames.
    SFXSampleVoice once(ramp(10, 48000), false, "once");
    Frames out(16);
    EXPECT_FALSE(once.renderMono(out.data(), 16, 48000, 1, 1));
    EXPECT_EQ(out, (Frames{0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0}));

    // Loop 2…7 at 1.5 frames a step: the overshoot past 7 carries over to 2.
    SFXSampleVoice looped(ramp(10, 48000, std::pair(2, 7)), true, "loop");
    out.assign(10, 0);
    EXPECT_TRUE(looped.renderMono(out.data(), 10, 48000, 1.5f, 1.5f));
    // From 6 the step lands on 7.5, which becomes 2.5; from 5.5 it lands on 7 exactly, which
    // already counts as 2.
    EXPECT_EQ(out, (Frames{0, 1.5f, 3, 4.5f, 6, 2.5f, 4, 5.5f, 2, 3.5f}));

    // Any pitch is taken as it stands: 100 frames a step, wrapping at the loop end.
    SFXSampleVoice fast(ramp(300, 48000, std::pair(0, 299)), true, "fast");
    out.assign(5, 0);
    EXPECT_TRUE(fast.renderMono(out.data(), 5, 48000, 100, 100));
    EXPECT_EQ(out, (Frames{0, 100, 200, 1, 101}));

    // A delay of 1500 frames spans two blocks of 1024.
    SFXSampleVoice late(ramp(2000, 48000), false, "late", 3, 1500);
    out.assign(1024, 0);
    EXPECT_TRUE(late.renderMono(out.data(), 1024, 48000, 1, 1));
    EXPECT_EQ(out, Frames(1024, 0.0f));
    // 1500 - 1024 = 476 frames are left to wait. The voice then begins at frame 3, the start
    // position it was given.
    EXPECT_EQ(late.delay, 476);
    out.assign(1024, 0);
    EXPECT_TRUE(late.renderMono(out.data(), 1024, 48000, 1, 1));
    EXPECT_EQ(out[475], 0);
    EXPECT_EQ(out[476], 3);
    EXPECT_EQ(out[477], 4);
}

TEST(SFXVarnoVoice, BelowTheBanksLowestRPMPlaysThatRPM) {
    const auto bank = engineBank();
    ASSERT_TRUE(bank);
    SFXVarnoVoice low(bank, "low"), lowest(bank, "lowest");
    // With no mixer in between, the frequency is set in live and not in params.
    low.live.varnoFreq = 100;
    lowest.live.varnoFreq = bank->minFrequency;
    Frames a(2000), b(2000);
    EXPECT_TRUE(low.renderMono(a.data(), 2000, 48000, 1, 1));
    EXPECT_TRUE(lowest.renderMono(b.data(), 2000, 48000, 1, 1));
    EXPECT_EQ(a, b);
    EXPECT_EQ(low.voice.synth.targetPos, bank->freqPos[0]);
    EXPECT_NE(a, Frames(2000, 0.0f));
}

// A looping 1 kHz tone at 32000 Hz: 32 frames a cycle, the loop's end equal to its start.
std::shared_ptr<SFXSample> tone() {
    auto s = std::make_shared<SFXSample>();
    // The last value repeats the first, so interpolation just before the loop end runs towards the
    // value the loop resumes with. 3200 / 32 = 100 whole cycles keep the phase unbroken.
    for (int i = 0; i <= 3200; ++i) s->data.push_back(float(std::sin(2 * M_PI * i / 32.0)));
    s->rate = 32000;
    s->loop = std::pair(0, 3200);
    return s;
}

double rms(const Frames& x) {
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    return std::sqrt(sum / double(x.size()));
}

TEST(SFXMixer, OfflineThroughTheGraphKeepsLevelAndPitch) {
    auto mixer = std::make_shared<SFXMixer>(48000);
    auto v = std::make_shared<SFXSampleVoice>(tone(), true, "tone");
    v->params.gainL = v->params.gainR = 0.5f;
    mixer->add(v);
    platform::AudioGraph graph;
    graph.attach(mixer->makeNode());
    Frames left, right, l(4000), r(4000);
    for (int k = 0; k < 12; ++k) {
        ASSERT_TRUE(graph.renderOffline(l.data(), r.data(), 4000));
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }
    ASSERT_EQ(left.size(), 48000u);
    // A full-scale sine has an RMS of 0.7071, and the gain of 0.5 makes it 0.354; the tolerance is
    // 1 %.
    EXPECT_NEAR(rms(left), 0.354, 0.00354);
    EXPECT_NEAR(rms(right), 0.354, 0.00354);
    // 1 kHz at 48000 Hz is 48 frames a cycle; without conversion from 32000 Hz it would be 32.
    EXPECT_EQ(SFXAnalysis::period(left, 40, 60), 48);
    EXPECT_EQ(SFXAnalysis::period(right, 40, 60), 48);
}

}  // namespace
}  // namespace sorvanne
