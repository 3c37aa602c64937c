/*
 * Loads the sample music folder and checks it from two sides. The first test walks the samples of
 * the loaded projects, decodes them and holds the results against their index entries, then checks
 * the mix levels and the ambience zone of one map point. The second decodes a single tone, queues
 * it twice on one channel and looks at the rendered signal around the join, once straight from the
 * output and once through the platform graph. Both renderings measure the join against the middle
 * of the first wave, so the limits follow the tone itself.
 */
#include "audio/music/AmbienceMap.h"
#include "audio/music/MusicLibrary.h"
#include "audio/music/MusicOutput.h"
#include "audio/sfx/SFXAnalysis.h"
#include "platform/audio/AudioGraph.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <utility>

namespace sorvanne {
namespace {

const std::filesystem::path kMusicRoot = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";

TEST(MusicSampleData, EverySampleOfEveryProjectDecodesAsItsIndexSays) {
    std::string why;
    const auto library = MusicLibrary::load(kMusicRoot, &why);
    ASSERT_TRUE(library) << why;
    ASSERT_EQ(library->projects.size(), 3u);
    EXPECT_EQ(library->songs.size(), 3u);
    // Collected over all projects and asserted after the loop: the checks inside would pass just
    // as well on a set with no wave over 4 s, no stereo sample or no 22050 Hz one.
    bool longWave = false, stereo = false, slow = false;
    for (const auto& project : library->projects) {
        SCOPED_TRACE(project->name);
        ASSERT_TRUE(project->hasBank());
        for (size_t i = 0; i < project->samples.size(); ++i) {
            const MusicSampleRef& ref = project->samples[i];
            const auto pcm = project->decode(int(i));
            ASSERT_TRUE(pcm) << i;
            EXPECT_EQ(pcm->length(), ref.samples) << i;
            EXPECT_EQ(pcm->rate, ref.rate) << i;
            // Left and right must compare equal for a mono sample and differ for a stereo one.
            EXPECT_EQ(pcm->left != pcm->right, ref.channels == 2) << i;
            const auto loudest = std::max_element(pcm->left->begin(), pcm->left->end());
            EXPECT_GT(*loudest, 1000) << i;
            longWave |= ref.ms > 4000;
            stereo |= ref.channels == 2;
            slow |= ref.rate == 22050;
        }
        // Every song and ambience event finds its program.
        if (project == library->projects.front()) {
            for (const MusicSong& song : library->songs) EXPECT_TRUE(project->event(song.pathEvent)) << song.title;
            for (const auto& [zone, id] : library->ambienceEvents) EXPECT_TRUE(project->event(id)) << zone;
        }
    }
    EXPECT_TRUE(longWave && stereo && slow);
    EXPECT_TRUE(library->mix.fromFile);
    // Levels whose words are written unsigned and signed alike.
    const MusicMix& mix = library->mix;
    const std::pair<int, int> levels[] = {{mix.licensedFE, -1000}, {mix.licensedIG, 150}, {mix.composedFE, -200},
                                          {mix.composedIG, 0},     {mix.ambienceFE, -450}, {mix.ambienceIG, -650},
                                          {mix.speechDuck, -555}};
    for (size_t i = 0; i < std::size(levels); ++i) EXPECT_EQ(levels[i].first, levels[i].second) << i;

    // The music test's car stands in a zone with an ambience event.
    const auto map = AmbienceMap::load(kMusicRoot);
    ASSERT_TRUE(map);
    const int zone = map->zone(1660, 2410);
    EXPECT_EQ(zone, 2);
    EXPECT_TRUE(library->ambienceEvents.count(zone));
}

// The largest step between neighbouring samples and the period of `samples` around `at`.
struct Seam {
    float largestStep = 0;
    int period = 0;
};

// `at` needs at least 400 samples before it and 400 from it on: the indexes are unsigned, and the
// period is measured over [at - 400, at + 400). The step search covers 200 on each side.
Seam seamAround(const std::vector<float>& samples, size_t at, int periodLo, int periodHi) {
    Seam s;
    for (size_t i = at - 200; i < at + 200; ++i) s.largestStep = std::max(s.largestStep, std::fabs(samples[i + 1] - samples[i]));
    s.period = SFXAnalysis::period(std::span(samples).subspan(at - 400, 800), periodLo, periodHi);
    return s;
}

TEST(MusicSampleData, TheTwentyTwoKilohertzToneQueuedTwicePlaysOnWithoutAGap) {
    const auto library = MusicLibrary::load(kMusicRoot);
    ASSERT_TRUE(library);
    const auto tone = library->projects.front()->decode(2);
    ASSERT_TRUE(tone);
    ASSERT_EQ(tone->rate, 22050);
    const auto pcm = std::make_shared<const MusicPCM>(*tone);
    const float amplitude = float(*std::max_element(pcm->left->begin(), pcm->left->end())) / 32768;

    // Offline at 32000 Hz: the first wave takes 32000 output samples.
    {
        MusicOutput output;
        output.gainLive = output.gainTarget = 1;
        auto channel = output.makeChannel();
        channel->enqueue({1, 2, pcm, 0});
        channel->enqueue({2, 2, pcm, 0});
        std::vector<float> left(48000), right(48000);
        // Blocks of 1000 put the join at 32000 exactly on a block boundary, the start of the 33rd
        // call.
        for (size_t done = 0; done < left.size(); done += 1000) output.render(left.data() + done, right.data() + done, 1000);
        // The range 20 to 60 holds the expected period of 32, which is 1000 Hz at 32000 Hz, and
        // leaves out its double, 64.
        const Seam seam = seamAround(left, 32000, 20, 60);
        const Seam mid = seamAround(left, 16000, 20, 60);
        EXPECT_EQ(seam.period, 32);
        EXPECT_EQ(mid.period, 32);
        // The first wave's last sample is held rather than led into the next, a little more than a
        // sine's step; a silent sample would jump by the whole amplitude.
        EXPECT_LT(seam.largestStep, 1.5f * mid.largestStep);
        // A sine of period 32 moves by at most 2π/32, about 0.196 of its amplitude, from one
        // sample to the next.
        EXPECT_LT(mid.largestStep, 0.25f * amplitude);
        EXPECT_EQ(channel->poll(true).started.size(), 2u);
    }
    // Through the platform graph at 48000 Hz.
    {
        MusicOutput output;
        output.gainLive = output.gainTarget = 1;
        auto channel = output.makeChannel();
        channel->enqueue({1, 2, pcm, 0});
        channel->enqueue({2, 2, pcm, 0});
        platform::AudioGraph graph;
        graph.attach(output.makeNode());
        std::vector<float> left(72000), right(72000);
        for (size_t done = 0; done < left.size(); done += 4000) ASSERT_TRUE(graph.renderOffline(left.data() + done, right.data() + done, 4000));
        // The same 1 s wave now ends at 48000 and its 1000 Hz tone has a period of 48; 30 to 80
        // leaves out both 24 and 96.
        const Seam seam = seamAround(left, 48000, 30, 80), mid = seamAround(left, 24000, 30, 80);
        EXPECT_EQ(seam.period, 48);
        EXPECT_LT(seam.largestStep, 1.5f * mid.largestStep);
    }
}

}  // namespace
}  // namespace sorvanne
