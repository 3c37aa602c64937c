/*
 * Renders music channels and whole outputs into plain buffers and compares the samples with
 * expected values. Most inputs are constant waves, so a single sample shows the gain, fade, clip
 * or filter applied to it. The first tests drive a bare channel; the later ones go through the
 * mix, the master gain and, in two cases, a platform graph. Samples are scaled by 1/32768, so
 * 16384 comes out as 0.5, and one millisecond is 32 frames. Only the last test starts a device.
 */
#include "audio/music/MusicOutput.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>

namespace sorvanne {
namespace {

using MusicFrames = std::vector<float>;

// Both sides share one sample vector, so left and right must render alike.
std::shared_ptr<const MusicPCM> wave(std::vector<int16_t> left, int rate = 32000) {
    auto pcm = std::make_shared<MusicPCM>();
    pcm->left = pcm->right = std::make_shared<const std::vector<int16_t>>(std::move(left));
    pcm->rate = rate;
    return pcm;
}

std::shared_ptr<const MusicPCM> constant(int16_t value, int length, int rate = 32000) {
    return wave(std::vector<int16_t>(size_t(length), value), rate);
}

MusicChannel::Segment segment(int id, std::shared_ptr<const MusicPCM> pcm) { return {id, 10 + id, std::move(pcm), 0}; }

// One channel rendered into fresh buffers.
struct ChannelRig {
    MusicChannel channel;
    MusicFrames left, right;
    void render(int n) {
        left.assign(size_t(n), 0.0f);
        right.assign(size_t(n), 0.0f);
        channel.render(left.data(), right.data(), n);
    }
};

TEST(MusicChannel, AQueuedSegmentFollowsThePlayingOneWithoutAGap) {
    ChannelRig rig;
    rig.channel.enqueue(segment(1, constant(16384, 10)));
    rig.channel.enqueue(segment(2, constant(8192, 10)));
    rig.channel.enqueue(segment(3, constant(-8192, 6)));
    // remaining counts the queue too: 10 + 10 + 6 = 26 frames. poll(false) lists no starts,
    // although the first segment already counts as playing.
    MusicChannel::Poll before = rig.channel.poll(false);
    EXPECT_EQ(before.playing, std::pair(1, 11));
    EXPECT_EQ(before.queued, 2);
    EXPECT_DOUBLE_EQ(before.remaining, 26 / 32000.0);
    EXPECT_TRUE(before.started.empty());

    rig.render(20);
    MusicFrames expected(10, 0.5f);
    expected.resize(20, 0.25f);
    EXPECT_EQ(rig.left, expected);
    EXPECT_EQ(rig.right, expected);
    // The second ended exactly at the end of that call: the third is promoted at once.
    const MusicChannel::Poll after = rig.channel.poll(true);
    EXPECT_EQ(after.playing, std::pair(3, 13));
    EXPECT_EQ(after.started, (std::vector<std::pair<int, int>>{{1, 11}, {2, 12}, {3, 13}}));
    // poll(true) hands over the list of starts once; asking again finds it empty.
    EXPECT_TRUE(rig.channel.poll(true).started.empty());
    rig.render(6);
    EXPECT_EQ(rig.left, MusicFrames(6, -0.25f));
    EXPECT_FALSE(rig.channel.poll(false).playing);
}

TEST(MusicChannel, StopFadesThePlayingSegmentAndEmptiesTheQueueAtOnce) {
    struct Case {
        double fadeMs;
        int silentFrom;
    };
    // 25 ms at 32 frames each is 800, and 10 ms is 320. Zero and negative times still take one
    // frame: the first sample is at full level, the next is silent.
    for (const Case c : {Case{25, 800}, Case{0, 1}, Case{10, 320}, Case{-5, 1}}) {
        SCOPED_TRACE(c.fadeMs);
        ChannelRig rig;
        rig.channel.enqueue(segment(1, constant(16384, 4000)));
        rig.channel.enqueue(segment(2, constant(16384, 4000)));
        rig.channel.stop(c.fadeMs);
        const MusicChannel::Poll p = rig.channel.poll(false);
        EXPECT_FALSE(p.playing);
        EXPECT_EQ(p.queued, 0);
        // In two calls, so the fade carries across them.
        rig.render(c.silentFrom / 2);
        MusicFrames all = rig.left;
        rig.render(1000);
        all.insert(all.end(), rig.left.begin(), rig.left.end());
        // Frame k has gain 1 - k / length: at 25 ms, frame 400, the first of the second call, is
        // 0.5 * 0.5 = 0.25.
        for (int k = 0; k < c.silentFrom; ++k) ASSERT_NEAR(all[size_t(k)], 0.5f * (1 - float(k) / c.silentFrom), 1e-5) << k;
        for (size_t k = size_t(c.silentFrom); k < all.size(); ++k) ASSERT_EQ(all[k], 0.0f) << k;
        EXPECT_TRUE(rig.channel.fading.empty());
        // The channel's own gain is untouched.
        EXPECT_EQ(rig.channel.gain, 1.0f);
    }
}

TEST(MusicChannel, ARampReachesItsTargetOnTheSameSamplePlayingOrIdle) {
    for (const bool idle : {false, true}) {
        SCOPED_TRACE(idle ? "en reposo" : "sonando");
        ChannelRig rig;
        if (!idle) rig.channel.enqueue(segment(1, constant(16384, 5000)));
        rig.channel.target = 0;
        rig.channel.step = -1.0f / 800;
        // 300 + 499 frames leave the 800-frame ramp one short, with the gain near 1/800. The next
        // frame must land on exactly 0 and clear step, and an idle channel has to count the same
        // frames.
        rig.render(300);
        rig.render(499);
        EXPECT_GT(rig.channel.gain, 0.0f);
        EXPECT_NE(rig.channel.step, 0.0f);
        rig.render(1);
        EXPECT_EQ(rig.channel.gain, 0.0f);
        EXPECT_EQ(rig.channel.step, 0.0f);
        if (!idle) {
            // A frame is scaled by the gain from before its own step, so the last one still
            // sounds.
            EXPECT_NEAR(rig.left[0], 0.5f / 800, 1e-6);
        }
        // Upwards too.
        rig.channel.target = 0.5f;
        rig.channel.step = 0.5f / 100;
        rig.render(100);
        EXPECT_EQ(rig.channel.gain, 0.5f);
        EXPECT_EQ(rig.channel.step, 0.0f);
    }
}

TEST(MusicChannel, OtherRatesInterpolateAndHoldTheLastSample) {
    ChannelRig rig;
    rig.channel.enqueue(segment(1, wave({0, 3200, 6400}, 22050)));
    rig.render(7);
    const float s = 1.0f / 32768;
    // This is 22050 / 32000, the source samples per output frame. The first six frames read at 0,
    // 0.689, 1.378, 2.067, 2.756 and 3.445: the second gives 0.689 * 3200 = 2205, the fourth and
    // fifth hold the last sample (index 2), and the sixth is past the end.
    const double r = 0.6890625;
    const MusicFrames expected = {0, float(r * 3200) * s, float(3200 + (2 * r - 1) * 3200) * s, 6400 * s, 6400 * s, 0, 0};
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(rig.left[k], expected[k], 1e-6) << k;

    // The step per output sample over a long wave.
    ChannelRig longer;
    longer.channel.enqueue(segment(1, constant(100, 50000, 22050)));
    longer.render(1000);
    longer.render(1000);
    EXPECT_NEAR(longer.channel.playing->pos, 2000 * r, 1e-9);
    EXPECT_NEAR(longer.channel.poll(false).remaining, (50000 - 2000 * r) / 22050, 1e-12);
}

// An output whose one channel plays `value` from a constant wave.
struct OutputRig {
    // Must stay above channel, whose initializer calls makeChannel() on it: members are built in
    // declaration order.
    MusicOutput output;
    std::shared_ptr<MusicChannel> channel = output.makeChannel();
    MusicFrames left, right;
    explicit OutputRig(int16_t value, int length = 100000) { channel->enqueue(segment(1, constant(value, length))); }
    void render(int n) {
        // 7 lies outside the ±1 of the output, so a frame left unwritten shows up.
        left.assign(size_t(n), 7.0f);
        right.assign(size_t(n), 7.0f);
        output.render(left.data(), right.data(), n);
    }
};

TEST(MusicOutput, MasterGainRampsOverOneCallAndTheClipIsSoft) {
    struct Case {
        int16_t value;
        float gain;
        float out;
    };
    // 0.5 at gain 1.8 would be 0.9 and is bent to 0.892, while 0.5 at gain 1 passes unchanged. The
    // last case drives about 100 into the clip and gets 1.
    for (const Case c : {Case{16384, 1.8f, 0.8924234f}, Case{-16384, 1.8f, -0.8924234f}, Case{16384, 1.0f, 0.5f},
                         Case{32767, 100.0f, 1.0f}}) {
        SCOPED_TRACE(c.out);
        OutputRig rig(c.value);
        rig.output.gainLive = rig.output.gainTarget = c.gain;
        rig.render(8);
        EXPECT_NEAR(rig.left[7], c.out, 1e-6);
        EXPECT_EQ(rig.left, rig.right);
        // peak is taken after the master gain but before the clip, so it can exceed 1.
        EXPECT_NEAR(rig.output.peak.load(), std::fabs(c.value / 32768.0f * c.gain), 1e-4);
        EXPECT_LE(std::fabs(rig.left[7]), 1.0f);
    }

    OutputRig rig(16384);
    {
        std::lock_guard guard(rig.output.lock);
        rig.output.gainTarget = 0;
    }
    // A fresh output has gain 0.8 and spreads the change over this one call, whatever its length:
    // frame 512 of 1024 has gain 0.4 and gives 0.2.
    rig.render(1024);
    for (int n : {0, 1, 512, 1023}) EXPECT_FLOAT_EQ(rig.left[size_t(n)], 0.5f * (0.8f - 0.8f * float(n) / 1024)) << n;
    EXPECT_EQ(rig.output.gainLive, 0.0f);
    rig.render(16);
    EXPECT_EQ(rig.left, MusicFrames(16, 0.0f));
}

// A volume of any float may drive the master gain to the ends of the float range or past them:
// the output stays a number within ±1, through the ramp and the filter, with silence still silent.
TEST(MusicOutput, AnyMasterGainGivesFiniteSoundWithinOne) {
    constexpr float kMax = std::numeric_limits<float>::max();
    const struct {
        float from, to, cutoff;
    } cases[] = {
        {kMax, kMax, 65535}, {-kMax, kMax, 65535}, {kMax, -kMax, 1000},
        {0.8f, std::numeric_limits<float>::infinity(), 1000}, {-kMax, -std::numeric_limits<float>::infinity(), 65535},
    };
    // From -max to max the difference overflows to infinity, and infinity times a zero sample is
    // NaN; neither may reach the sound. Cutoff 1000 turns the filter on, where one bad value would
    // stay in its state for later calls.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        for (const int16_t value : {int16_t(16384), int16_t(0)}) {
            OutputRig rig(value);
            rig.output.gainLive = c.from;
            rig.output.gainTarget = c.to;
            rig.output.lowpassHz = c.cutoff;
            for (int call = 0; call < 3; ++call) {
                rig.render(64);
                for (const float x : rig.left) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1.0f) << x;
                if (value == 0) {
                    ASSERT_EQ(rig.left, MusicFrames(64, 0.0f));
                }
            }
        }
    }
}

TEST(MusicOutput, LowPassOnlyBelowTwentyKilohertzWithAFortyHertzFloor) {
    struct Case {
        float hz;
        float k;  // the first sample over the input
    };
    // k is 1 - exp(-2π * hz / 32000): 1000 Hz gives 0.178, and 10 Hz is raised to 40. From 20000
    // up, samples pass unfiltered.
    for (const Case c : {Case{1000, 0.178275f}, Case{10, 1 - std::exp(-6.2831853f * 40 / 32000)}, Case{19999, 0.980293f},
                         Case{20000, 1}, Case{65535, 1}}) {
        SCOPED_TRACE(c.hz);
        OutputRig rig(16384);
        rig.output.gainLive = rig.output.gainTarget = 1;
        rig.output.lowpassHz = c.hz;
        rig.render(4);
        EXPECT_NEAR(rig.left[0] / 0.5f, c.k, 1e-4);
        // Each frame closes the share k of the distance left to the input: at 1000 Hz the second
        // reaches 1 - 0.8217² = 0.325.
        EXPECT_NEAR(rig.left[1] / 0.5f, 1 - (1 - c.k) * (1 - c.k), 1e-4);
        // lpL follows the output even with the filter off, so a lower cutoff set later continues
        // from the current level.
        EXPECT_NEAR(rig.output.lpL, rig.left[3], 1e-7);
    }
}

TEST(MusicOutput, PausedIsExactSilenceWithEveryPositionHeld) {
    OutputRig rig(16384);
    rig.output.paused = true;
    rig.render(64);
    EXPECT_EQ(rig.left, MusicFrames(64, 0.0f));
    EXPECT_EQ(rig.right, MusicFrames(64, 0.0f));
    EXPECT_EQ(rig.channel->playing->pos, 0.0);
    rig.output.paused = false;
    rig.render(4);
    // 0.5 times the starting gain of 0.8.
    EXPECT_EQ(rig.left, MusicFrames(4, 0.4f));
    EXPECT_EQ(rig.channel->playing->pos, 4.0);
}

TEST(MusicOutput, ThreeChannelsMixAndTheSourceServesThePlatformGraph) {
    MusicOutput output;
    output.gainLive = output.gainTarget = 1;
    output.makeChannel()->enqueue(segment(1, constant(3277, 70000)));
    // 3277 is about 0.1, so two constant waves add up to 0.2 whatever their rates; the third
    // channel is idle and adds nothing.
    output.makeChannel()->enqueue(segment(2, constant(3277, 70000, 22050)));
    output.makeChannel();
    auto graph = std::make_shared<platform::AudioGraph>();
    graph->attach(output.makeNode());
    MusicFrames left(3000), right(3000);
    ASSERT_TRUE(graph->renderOffline(left.data(), right.data(), 3000));
    for (size_t i = 10; i < left.size(); i += 97) EXPECT_NEAR(left[i], 2 * 3277 / 32768.0f, 1e-4) << i;
    // 3000 frames at 48 kHz are 2000 at 32 kHz, give or take the resampler's lead.
    EXPECT_NEAR(output.channels[0]->playing->pos, 2000, 4);
}

TEST(MusicOutput, ASourceThatOutlivesItsOutputIsSilent) {
    auto graph = std::make_shared<platform::AudioGraph>();
    {
        // The graph keeps the node after this block destroys the output. Rendering must then
        // overwrite the ones in the buffers with zeros and still succeed.
        OutputRig rig(16384);
        graph->attach(rig.output.makeNode());
    }
    MusicFrames left(512, 1.0f), right(512, 1.0f);
    ASSERT_TRUE(graph->renderOffline(left.data(), right.data(), 512));
    EXPECT_EQ(left, MusicFrames(512, 0.0f));
}

// Unit tests that open audio use the dummy driver (CI has no sound card).
struct MusicDriverScope {
    explicit MusicDriverScope(const char* driver) { setenv("SDL_AUDIODRIVER", driver, 1); }
    // Leaves "dummy" set, not the earlier value, so later tests in the process need no sound card.
    ~MusicDriverScope() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST(MusicOutput, StartOpensTheDeviceOnceAndTriesAgainAfterAFailureToldEachTime) {
    {
        MusicDriverScope driver("no-such-driver");
        MusicOutput output;
        // The unknown driver name makes both calls fail. The same output then starts once the name
        // is valid, so a failed start must leave nothing behind that blocks another try.
        testing::internal::CaptureStderr();
        output.start();
        output.start();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(output.running());
        EXPECT_EQ(said.rfind("Música: SDL no arranca: ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << "each attempt is told: " << said;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        output.start();
        EXPECT_TRUE(output.running());
    }
    MusicDriverScope driver("dummy");
    MusicOutput output;
    output.start();
    output.start();
    EXPECT_TRUE(output.running());
}

}  // namespace
}  // namespace sorvanne
