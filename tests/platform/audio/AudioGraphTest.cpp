#include "audio/sfx/SFXAnalysis.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSource.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace sorvanne::platform {
namespace {

// A 1 kHz sine at `rate` that notes the largest pull it was asked for.
struct SineSource {
    double rate;
    int64_t at = 0;
    int largest = 0;
    std::shared_ptr<AudioSource> node() {
        return std::make_shared<AudioSource>(rate, [this](float* l, float* r, int frames) {
            largest = std::max(largest, frames);
            for (int i = 0; i < frames; ++i, ++at) l[i] = r[i] = float(std::sin(2 * M_PI * 1000 * double(at) / rate));
        });
    }
};

TEST(AudioGraph, ResamplesASourceToFortyEightKilohertzWithItsPitch) {
    for (const double rate : {32000.0, 48000.0, 96000.0}) {
        SineSource sine{rate};
        AudioGraph graph;
        graph.attach(sine.node());
        std::vector<float> left, l(4096), r(4096);
        for (int k = 0; k < 12; ++k) {
            ASSERT_TRUE(graph.renderOffline(l.data(), r.data(), 4000));
            left.insert(left.end(), l.begin(), l.begin() + 4000);
        }
        EXPECT_NEAR(SFXAnalysis::period(left, 40, 60), 48, 0.48) << rate;
        // About a second of the source was pulled, never more than 1024 frames at once.
        EXPECT_NEAR(double(sine.at), rate, 2048) << rate;
        EXPECT_LE(sine.largest, AudioSource::kMaxPull) << rate;
        EXPECT_GT(std::fabs(left[100]) + std::fabs(left[101]), 0.1f) << rate;
    }
}

TEST(AudioGraph, SourcesSumAndDetachAtAnyTime) {
    AudioGraph graph;
    auto one = std::make_shared<AudioSource>(48000, [](float* l, float* r, int n) { std::fill_n(l, n, 0.25f), std::fill_n(r, n, -0.25f); });
    auto two = std::make_shared<AudioSource>(48000, [](float* l, float*, int n) { std::fill_n(l, n, 0.5f); });
    graph.attach(one);
    graph.attach(two);
    graph.attach(two);  // once only
    std::vector<float> l(8), r(8);
    ASSERT_TRUE(graph.renderOffline(l.data(), r.data(), 8));
    EXPECT_EQ(l, std::vector<float>(8, 0.75f));
    EXPECT_EQ(r, std::vector<float>(8, -0.25f));
    graph.detach(one);
    EXPECT_FALSE(graph.attached(one));
    ASSERT_TRUE(graph.renderOffline(l.data(), r.data(), 8));
    EXPECT_EQ(l, std::vector<float>(8, 0.5f));
    EXPECT_EQ(r, std::vector<float>(8, 0.0f));
    // The offline pull is bounded.
    std::vector<float> big(5000);
    EXPECT_FALSE(graph.renderOffline(big.data(), big.data(), 5000));
}

// Unit tests that open audio use the dummy driver (CI has no sound card); a test may name
// another for a while.
struct DriverScope {
    explicit DriverScope(const char* driver) { setenv("SDL_AUDIODRIVER", driver, 1); }
    ~DriverScope() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST(AudioOutput, TheDummyDriverPullsTheGraphAndAnUnknownOneFailsWithSDLsMessage) {
    {
        DriverScope driver("dummy");
        auto graph = std::make_shared<AudioGraph>();
        std::atomic<int> pulls = 0;
        graph->attach(std::make_shared<AudioSource>(48000, [&](float*, float*, int) { ++pulls; }));
        std::string error;
        auto output = AudioOutput::open(graph, error);
        ASSERT_TRUE(output) << error;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The output counts a pull once the graph has run it, so wait for its count, not the source's.
        while (output->framesPulled() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(pulls.load(), 0);
        EXPECT_GT(output->framesPulled(), 0);
    }
    DriverScope driver("no-such-driver");
    std::string error;
    EXPECT_FALSE(AudioOutput::open(std::make_shared<AudioGraph>(), error));
    EXPECT_NE(error.find("no-such-driver"), std::string::npos) << error;
}

}  // namespace
}  // namespace sorvanne::platform
