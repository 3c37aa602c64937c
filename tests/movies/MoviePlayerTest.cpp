#include "movies/MPCFile.h"
#include "movies/MoviePlayer.h"
#include "movies/MovieBytes.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace sorvanne::test {
namespace movie_player_test {

// The sample data folder's library, reading the sample disc image.
struct SampleMovies {
    TempFolder home;
    std::unique_ptr<MovieLibrary> library =
        MovieLibrary::load(kMapData, std::nullopt, {{"sorvanne"}, std::nullopt, home.path()});

    const MovieInfo& info(const std::string& name) const { return *library->info(name); }
};

void waitLoaded(const MoviePlayer& player) {
    while (!player.loaded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Headless steps of a sixtieth of a second at the movie's rate until it ends; the distinct subtitles seen.
std::set<std::string> playHeadless(MoviePlayer& player, int maxSteps = 2000) {
    std::set<std::string> seen;
    waitLoaded(player);
    const int samples = player.audioRate() / 60;
    std::vector<float> left(static_cast<size_t>(samples)), right(static_cast<size_t>(samples));
    for (int step = 0; step < maxSteps; ++step) {
        player.headlessWait();
        player.update();
        if (player.state() == MoviePlayer::State::finished || player.state() == MoviePlayer::State::failed) break;
        if (auto text = player.subtitle()) seen.insert(*text);
        player.pullAudio(left.data(), right.data(), samples);
    }
    return seen;
}

TEST(MoviePlayer, SkipRulesByName) {
    struct Case {
        const char* name;
        bool skippable;
        double after;
    } cases[] = {
        {"MAROTHLOGO", false, 0},       {"marothlogo", false, 0},           {"STORYFMV_RAC01", true, 5},
        {"storyfmv_pin11", true, 5},    {"STORYFMV_BUS12", true, 5},        {"STORYFMV_QRN06_COH06A", true, 5},
        {"STORYFMV_DRV08", true, 5},    {"STORYFMV_DDA01", true, 5},        {"STORYFMV_BLA134", true, 0},
        {"PSA", true, 0},               {"BLACKLIST_07", true, 0},
    };
    for (const Case& c : cases) {
        const MoviePlayer::SkipRule rule = MoviePlayer::skipRule(c.name);
        EXPECT_EQ(rule.skippable, c.skippable) << c.name;
        EXPECT_EQ(rule.skipAfter, c.after) << c.name;
    }
}

TEST(MoviePlayer, PlaysAWholeMovieInPresentationOrderOnTheAudioClock) {
    const SampleMovies sample;
    MoviePlayer player(sample.info("STORYFMV_BLA134"), *sample.library, false);
    EXPECT_EQ(player.clock(), 0);
    const std::set<std::string> seen = playHeadless(player);
    EXPECT_EQ(player.state(), MoviePlayer::State::finished);
    EXPECT_EQ(player.shown + player.skipped, 50);
    EXPECT_TRUE(player.ptsOrderOK);
    EXPECT_LT(player.maxLag, 1.0 / 25);
    EXPECT_NEAR(player.clock(), 2.0, 0.02);
    EXPECT_EQ(player.duration(), 2.0);
    EXPECT_FALSE(seen.empty());

    const auto stats = player.stats();
    const std::set<std::string> keys = {"movie", "videoFrames", "decoded", "decodeErrors", "shown",
                                        "skipped", "videoSeconds", "audioSeconds", "avLengthDiffMs", "maxLeadMs",
                                        "maxLagMs", "meanAbsOffsetMs", "presentationOrderOK"};
    std::set<std::string> got;
    for (const auto& [key, value] : stats) got.insert(key);
    EXPECT_EQ(got, keys);
    EXPECT_EQ(std::get<int>(stats.at("decodeErrors")), 0);
    EXPECT_EQ(std::get<int>(stats.at("decoded")), 50);
    EXPECT_EQ(player.damaged(), 0);
    EXPECT_TRUE(std::get<bool>(stats.at("presentationOrderOK")));
    EXPECT_TRUE(std::holds_alternative<double>(stats.at("meanAbsOffsetMs")));
}

// The clock is the track's position at its own rate: at 1 Hz each sample is a second. Pulled 800
// samples a step, as the movie test does, the movie still ends at its length, in as many steps as
// its track has samples / 800, every picture shown or passed.
TEST(MoviePlayer, EndsAtItsLengthHoweverSlowTheTracksRate) {
    const SampleMovies sample;
    const MovieInfo& info = sample.info("STORYFMV_BLA134");
    const MovieLibrary::Opener open = sample.library->opener(info);
    MoviePlayer player(info, {}, [open] {
        auto slow = std::make_shared<MPCFile>(*open());
        slow->sampleRate = 1;
        return std::shared_ptr<const MPCFile>(std::move(slow));
    }, false);
    waitLoaded(player);
    std::vector<float> l(800), r(800);
    int steps = 0;
    for (; steps < 1000 && player.state() != MoviePlayer::State::finished; ++steps) {
        player.headlessWait();
        player.update();
        player.pullAudio(l.data(), r.data(), 800);
    }
    EXPECT_EQ(player.state(), MoviePlayer::State::finished);
    EXPECT_EQ(player.duration(), 95984.0);  // 2 s at 48000 Hz in whole frames of 28, each now a second
    EXPECT_EQ(steps, 121);                  // 120 pulls of 800 reach it; the next update ends the movie
    EXPECT_EQ(player.shown + player.skipped, 50);
    EXPECT_TRUE(player.ptsOrderOK);
}

TEST(MoviePlayer, PlaysOnWhenItsLibraryIsReplacedWhileItLoads) {
    // As the movie service does when it prepares another data folder: the old library goes.
    auto sample = std::make_unique<SampleMovies>();
    const MovieInfo info = sample->info("PSA");
    MoviePlayer player(info, *sample->library, false);
    sample.reset();
    playHeadless(player);
    EXPECT_EQ(player.state(), MoviePlayer::State::finished);
    EXPECT_EQ(player.shown + player.skipped, 25);
}

TEST(MoviePlayer, ShowsEachSubtitleOnlyInsideItsCue) {
    const SampleMovies sample;
    MoviePlayer player(sample.info("STORYFMV_BLA134"), *sample.library, false);
    ASSERT_GE(player.cues.size(), 2u);
    EXPECT_FALSE(player.subtitle());  // not yet playing
    waitLoaded(player);
    std::vector<float> l(800), r(800);
    struct Probe {
        double at;
        bool shows;
    };
    // Cues from the sample: 0.2–0.9 and 1.2–1.9; 0.95 falls between them.
    const Probe probes[] = {{0.1, false}, {0.3, true}, {0.95, false}, {1.5, true}};
    for (const Probe& p : probes) {
        while (player.clock() < p.at) {
            player.headlessWait();
            player.update();
            player.pullAudio(l.data(), r.data(), 480);
        }
        EXPECT_EQ(player.subtitle().has_value(), p.shows) << p.at;
    }
}

TEST(MoviePlayer, RunsASilentMovieOnTheWallClockToItsLastPicture) {
    const SampleMovies sample;
    double now = 100;
    MoviePlayer player(sample.info("MAROTHLOGO"), *sample.library, false, [&] { return now; });
    waitLoaded(player);
    double endedAt = -1;
    for (int step = 0; step < 200 && endedAt < 0; ++step) {
        player.headlessWait();
        player.update();
        if (player.state() == MoviePlayer::State::finished) endedAt = player.clock();
        now += 0.005;
    }
    // 25 pictures at 25 fps end at 1.0 − 0.02 s.
    EXPECT_NEAR(endedAt, 0.98, 0.006);
    EXPECT_EQ(player.shown + player.skipped, 25);
}

TEST(MoviePlayer, KeepsTimeOnTheWallWhenTheAudioOutputCannotStart) {
    const SampleMovies sample;
    const char* old = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    double now = 10;
    MoviePlayer player(sample.info("PSA"), *sample.library, true, [&] { return now; });
    waitLoaded(player);
    while (player.state() == MoviePlayer::State::loading) {
        player.headlessWait();
        player.update();
    }
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    now += 0.5;
    player.headlessWait();
    player.update();
    EXPECT_NEAR(player.clock(), 0.5, 1e-9);
    EXPECT_GT(player.current()->pts, 0);
}

// In real time the clock is the position pulled, less what the output has yet to play. A mono
// track whose samples count up by one every 28 tells the position by what comes out.
TEST(MoviePlayer, TakesTheOutputsLatencyOffTheAudioClockInRealTime) {
    test::ScopedEnv env;
    env.set("SDL_AUDIODRIVER", "dummy");
    struct FullGain {
        float kept = MoviePlayer::gainScale.exchange(1);
        ~FullGain() { MoviePlayer::gainScale = kept; }
    } gain;
    constexpr int kRate = 48000, kFrames = 20000;
    MovieBytes track;
    track.reserve(size_t(kFrames) * 57);
    for (int k = 0; k < kFrames; ++k) {
        const MovieBytes frame = rawFrame(0, 0, int16_t(k + 1));
        track.insert(track.end(), frame.begin(), frame.end());
    }
    const auto mpc = std::make_shared<const MPCFile>(
        mpcChunk("MPCh", sequenceHeader(64, 32, 1, 3) + pictureHeader(0, 1)) +
        mpcChunk("SCHl", audioTags({{0x84, kRate}})) + mpcChunk("SCDl", audioBlock(28 * kFrames, {track})));
    MovieInfo info;
    info.name = "LATENCY";
    MoviePlayer player(info, {}, [mpc] { return mpc; }, true);
    waitLoaded(player);
    while (player.state() == MoviePlayer::State::loading) {
        player.headlessWait();
        player.update();
    }
    const double latency = player.outputLatency();
    EXPECT_GT(latency, 0);
    EXPECT_LT(latency, 0.5);
    player.stop();  // the output pulls no more

    // Half a second on, past the latency; then one sample at a time up to the next step.
    std::vector<float> l(kRate / 2), r(kRate / 2);
    player.pullAudio(l.data(), r.data(), kRate / 2);
    const float before = l.back();
    ASSERT_GT(before, 0) << "the track ran out before the test";
    float now = before;
    for (int i = 0; i < 28 && now == before; ++i) player.pullAudio(&now, r.data(), 1);
    ASSERT_GT(now, before);
    // This sample's value counts its 28-sample run from 1.
    const long long stepIndex = std::llround(double(now) * 32768 / player.volume) - 1;
    const double pulled = double(28 * stepIndex + 1);
    EXPECT_NEAR(player.clock(), pulled / kRate - latency, 1e-9);
}

TEST(MoviePlayer, ReportsNoMeanOffsetBeforeAnyPictureAndStopsHarmlessly) {
    const SampleMovies sample;
    MoviePlayer player(sample.info("PSA"), *sample.library, false);
    const auto stats = player.stats();
    ASSERT_TRUE(std::holds_alternative<int>(stats.at("meanAbsOffsetMs")));
    EXPECT_EQ(std::get<int>(stats.at("meanAbsOffsetMs")), 0);
    waitLoaded(player);
    player.headlessWait();
    player.update();
    player.stop();
    player.stop();
    // The track still comes out after a stop (a real-time output is already closed then).
    std::vector<float> l(4800, 0), r(4800, 0);
    player.pullAudio(l.data(), r.data(), 4800);
    float peak = 0;
    for (float v : l) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.01f);
}

TEST(MoviePlayer, ReportsABrokenMovieOnceOnStandardError) {
    TempFolder home;
    auto library = MovieLibrary::load(std::string(SORVANNE_SAMPLE_DIR) + "/variants/movies-broken/SLUS-24680",
                                      std::nullopt, {{"sorvanne"}, std::nullopt, home.path()});
    ASSERT_TRUE(library);
    MoviePlayer player(*library->info("MAROTHLOGO"), *library, false);
    waitLoaded(player);
    EXPECT_EQ(player.state(), MoviePlayer::State::failed);
    ASSERT_TRUE(player.loadError());
    testing::internal::CaptureStderr();
    player.update();
    player.update();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Películas: MAROTHLOGO: ", 0), 0u) << err;
    EXPECT_EQ(err.find("Películas", 1), std::string::npos) << err;
}

// The container's rate is the clock's: any rate it can run on is played as it stands. At 0 Hz
// the clock would stand still, and past one output pull per output frame a pull would hold up the
// mixer: such a track is told once and left silent, and the pictures play on the wall clock.
TEST(AllowanceMovies, PlaysTheTrackAtAnyRateTheClockCanRunOnAndThePicturesAtAnyOther) {
    struct Case {
        uint32_t rate;
        bool played;
    };
    const Case cases[] = {{1, true},           {7999, true},          {192001, true},        {40'000'000, true},
                          {0, false},          {100'000'000, false},  {4294967295u, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto mpc = std::make_shared<const MPCFile>(
            mpcChunk("MPCh", sequenceHeader(64, 32, 1, 3) + pictureHeader(0, 1)) +
            mpcChunk("SCHl", audioTags({{0x84, c.rate}})) + mpcChunk("SCDl", audioBlock(28, {codedFrame(0, 0, {7})})));
        MovieInfo info;
        info.name = "RATE";
        double now = 0;
        MoviePlayer player(info, {}, [mpc] { return mpc; }, false, [&] { return now; });
        waitLoaded(player);
        testing::internal::CaptureStderr();
        player.headlessWait();
        player.update();
        player.update();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(player.state(), MoviePlayer::State::playing);
        if (c.played) {
            EXPECT_EQ(player.audioRate(), int(c.rate));
            EXPECT_DOUBLE_EQ(player.duration(), std::max(28.0 / c.rate, 1 / 25.0));
            EXPECT_EQ(said, "");
        } else {
            EXPECT_DOUBLE_EQ(player.duration(), 1 / 25.0);
            EXPECT_EQ(said, "Películas: RATE: audio a " + std::to_string(c.rate) +
                                " Hz, que no se puede reproducir; sigue sin sonido\n");
            now += 0.5;
            EXPECT_DOUBLE_EQ(player.clock(), 0.5);
        }
    }
}

}  // namespace movie_player_test
}  // namespace sorvanne::test
