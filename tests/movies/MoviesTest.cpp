/*
 * Drives the movie service frame by frame with headless players and checks what it queues, logs,
 * records and calls back. Names are queued first and turned into movies when a frame runs, so many
 * tests prepare a library, queue something, and then step frames or look at the queue directly.
 * Completions matter most: the game waits on them, so they must run whether a movie plays, is
 * skipped, is unknown or cannot be played. The rest covers settings, skip requests, the idle count
 * at the splash screen and the movies tied to career moments.
 */
#include "movies/MoviePlayer.h"
#include "movies/Movies.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace movies_service_test {

// A service on the sample library with headless players and its lines kept.
struct Service {
    // Declared before the service so that the folder is destroyed after it.
    TempFolder home;
    Movies movies;
    std::vector<std::string> lines;
    KeySet keys;
    bool splash = false;
    Movies::Host host;

    explicit Service(Movies::Settings settings = Movies::Settings{}) : movies(settings) {
        // This callback and the splash one capture the object's address, so a Service must stay
        // where it was built and not be copied or moved.
        movies.log = [this](const std::string& line) { lines.push_back(line); };
        movies.realtimePlayers = false;
        host.keys = &keys;
        host.atSplash = [this] { return splash; };
        // The idle test never calls prepare(); the service then takes its data folder from here.
        host.root = kMapData;
    }
    // Kept out of the constructor because some tests prepare another folder, and the splash test
    // needs none prepared.
    void prepare() { movies.prepare(kMapData, std::nullopt, {{"sorvanne"}, std::nullopt, home.path()}); }
    bool frame(float dt = 1.0f / 60) { return movies.frame(host, nullptr, nullptr, dt); }
};

TEST(Movies, ReadsTheMoviesSettingsWholeAndTheRunsSwitches) {
    TempFolder tmp;
    // The file counts only if both keys are there and both are booleans; otherwise both fall back
    // to true, even the one that was valid. The arguments are applied after the file: --skip-intro
    // turns the intro off although the file asks for it, and each switch leaves the other setting
    // alone.
    struct Case {
        const char* file;  // null: no file
        std::vector<std::string> arguments;
        bool enabled, intro;
    } cases[] = {
        {nullptr, {}, true, true},
        {R"({"movies": {"enabled": false, "intro": false}})", {}, false, false},
        {R"({"movies": {"enabled": false}})", {}, true, true},                 // a key missing
        {R"({"movies": {"enabled": 0, "intro": false}})", {}, true, true},     // mistyped: both defaults
        {R"({"movies": {"enabled": false, "intro": "no"}})", {}, true, true},
        {R"({"movies": false})", {}, true, true},
        {R"({"other": 1})", {}, true, true},
        {"{not json", {}, true, true},
        {R"({"movies": {"enabled": true, "intro": true}})", {"--skip-intro"}, true, false},
        {nullptr, {"x", "--no-movies"}, false, true},
    };
    for (const Case& c : cases) {
        const auto path = tmp / "settings.json";
        // The path is shared by all cases, so a file left by the previous one would be read by a
        // case that wants none.
        std::filesystem::remove(path);
        if (c.file) tmp.write("settings.json", c.file);
        const Movies::Settings s = Movies::Settings::read(path, c.arguments);
        EXPECT_EQ(s.enabled, c.enabled) << (c.file ? c.file : "(none)");
        EXPECT_EQ(s.intro, c.intro) << (c.file ? c.file : "(none)");
    }
}

// Skip requests of one movie along its clock: only fresh presses count, and only past skipAfter.
TEST(Movies, SkipsOnlyOnFreshPressesPastTheMoviesRule) {
    struct Step {
        double clock;
        KeySet held;
        bool pad;
        bool skips;
    };
    struct Case {
        const char* movie;
        std::vector<Step> steps;
    } cases[] = {
        {"STORYFMV_RAC01", {{2.0, {49}, false, false}, {3.0, {}, false, false}, {5.1, {49}, false, true}}},
        {"STORYFMV_RAC01", {{0.0, {49}, false, false}, {5.0, {49}, false, false}, {6.0, {49}, false, false}}},
        {"STORYFMV_RAC01", {{5.0, {}, true, true}}},
        {"MAROTHLOGO", {{0.5, {53}, false, false}, {0.6, {}, true, false}, {0.7, {36}, false, false}}},
        {"PSA", {{0.0, {36}, false, true}}},  // while loading the clock reads 0
        {"PSA", {{0.3, {12}, false, false}, {0.4, {12, 53}, false, true}}},
    };
    for (const Case& c : cases) {
        const MoviePlayer::SkipRule rule = MoviePlayer::skipRule(c.movie);
        // One watch lives through a whole case, since it must remember which keys were held at the
        // step before.
        Movies::SkipWatch watch;
        for (const Step& s : c.steps) {
            // The watch has to be asked first and on every step. If the rule came first, && would
            // leave the watch out until 5 s, and a key held since 0 s would then look freshly
            // pressed. In the last case, key 53 counts as fresh although 12 is still held from the
            // step before.
            const bool skips = watch.requested(s.held, s.pad) && rule.skippable && s.clock >= rule.skipAfter;
            EXPECT_EQ(skips, s.skips) << c.movie << " at " << s.clock;
        }
    }
}

TEST(Movies, ASequencePlaysWhatTheLibraryKnowsAndEndsOnce) {
    Service s;
    s.prepare();
    int done = 0;
    s.movies.playSequence({"psa", "NO_SUCH", "attract_movie"}, [&] { ++done; });
    // The unknown name is dropped when the sequence is queued, and the others are found whatever
    // their case: three names give two entries.
    ASSERT_EQ(s.movies.queue.size(), 2u);
    EXPECT_EQ(done, 0);
    // Each movie is skipped with a fresh Escape on its first frame (skippable from 0, even loading).
    for (int frame = 0; frame < 6 && s.movies.active(); ++frame) {
        // Even frames press Escape and odd frames release it. Without the release the key would
        // still be held when the second movie starts, and would not count as a fresh press for it.
        // The limit of six frames keeps a failure from looping forever.
        s.keys = frame % 2 ? KeySet{} : KeySet{53};
        EXPECT_TRUE(s.frame());
    }
    EXPECT_FALSE(s.movies.active());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(s.movies.history, (std::vector<std::string>{"PSA", "ATTRACT_MOVIE"}));
    EXPECT_TRUE(s.keys.empty());  // the skip key is taken out of the held keys
    EXPECT_EQ(s.lines[1], "Película: PSA (ENGLISH, 1.0 s)");
    EXPECT_EQ(s.lines[2].rfind("Película saltada: PSA a los 0.0 s", 0), 0u) << s.lines[2];
    EXPECT_FALSE(s.frame());

    // An empty list and a disabled service run their completion at once.
    s.movies.playSequence({}, [&] { ++done; });
    Service off(Movies::Settings{false, true});
    off.prepare();
    off.movies.play("PSA", [&] { ++done; });
    // One from the sequence, one from the empty list and one from the disabled service.
    EXPECT_EQ(done, 3);
    EXPECT_FALSE(off.movies.active());
}

// The line names the movie as it was queued; the history keeps the catalogue's spelling.
TEST(Movies, TheMovieLineNamesTheQueuedNameUpperCased) {
    Service s;
    // Three spellings tell the sources apart: the catalogue says "Psa", the caller queues "pSa"
    // and the log line shows "PSA".
    nlohmann::json catalogue = nlohmann::json::parse(std::ifstream(std::filesystem::path(kMapData) / "movies.json"));
    for (nlohmann::json& movie : catalogue["movies"])
        if (movie["name"] == "PSA") movie["name"] = "Psa";
    const std::filesystem::path root = s.home / "map-data" / "X";
    // This must come before the copy below: copy_file does not create directories, and writing the
    // catalogue is what makes the folder.
    s.home.write("map-data/X/movies.json", catalogue.dump());
    std::filesystem::copy_file(std::filesystem::path(kMapData) / "install.ok", root / "install.ok");
    s.movies.prepare(root, std::nullopt, {{"sorvanne"}, std::nullopt, s.home.path()});
    s.movies.play("pSa");
    EXPECT_TRUE(s.frame());
    EXPECT_EQ(s.lines.back(), "Película: PSA (ENGLISH, 1.0 s)");
    EXPECT_EQ(s.movies.history, std::vector<std::string>{"Psa"});
}

TEST(Movies, AQueuedNameANewLibraryLacksRunsItsCompletion) {
    Service s;
    // The name must be known when it is queued, or it would never reach the queue; only then is
    // the library swapped for an empty one.
    s.prepare();
    int done = 0;
    s.movies.play("PSA", [&] { ++done; });
    TempFolder other;
    other.write("map-data/X/movies.json", R"({"movies": []})");
    s.movies.prepare(other / "map-data" / "X", std::nullopt, {{"sorvanne"}, std::nullopt, s.home.path()});
    // The entry is looked up again in the library of the moment. Finding nothing, the frame
    // reports no movie, yet the completion still runs so that the caller is not left waiting.
    EXPECT_FALSE(s.frame());
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(s.movies.history.empty());
}

TEST(Movies, WithoutTheDiscImageSaysSoOnceAndGoesOn) {
    Service s;
    TempFolder home;
    s.movies.prepare(std::string(SORVANNE_SAMPLE_DIR) + "/variants/movies-no-iso/SLUS-24680", std::nullopt,
                     {{"sorvanne"}, std::nullopt, home.path()});
    int done = 0;
    s.movies.play("PSA", [&] { ++done; });
    s.movies.play("PSA", [&] { ++done; });
    // Both calls complete at once, while the explanation is logged for the first one only.
    EXPECT_EQ(done, 2);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[1].rfind("Películas: no se reproducen (no encuentro la ISO (", 0), 0u) << s.lines[1];
    EXPECT_NE(s.lines[1].find("); el juego sigue sin ellas"), std::string::npos);
}

TEST(Movies, PlaysTheAttractMovieAfterMoreThanThirtyIdleSecondsAtTheSplash) {
    Service s;
    s.splash = true;
    for (int i = 0; i < 60; ++i) EXPECT_FALSE(s.frame(0.5f));  // 30.0 s exactly
    // Steps of 0.5 add up without rounding, so the count is exactly 30 here and the next step
    // tells "more than" from "at least".
    EXPECT_EQ(s.movies.splashIdle, 30.0);
    s.keys = {0};  // any key held starts the count again
    EXPECT_FALSE(s.frame(0.5f));
    EXPECT_EQ(s.movies.splashIdle, 0);
    s.keys = {};
    for (int i = 0; i < 60; ++i) EXPECT_FALSE(s.frame(0.5f));
    EXPECT_TRUE(s.frame(0.5f));  // past 30 s: the library is prepared and the movie starts
    EXPECT_EQ(s.movies.history, std::vector<std::string>{"ATTRACT_MOVIE"});

    Service off(Movies::Settings{false, true});
    off.splash = true;
    // 35 s of idling, well past the limit, but with movies disabled.
    for (int i = 0; i < 70; ++i) EXPECT_FALSE(off.frame(0.5f));
    EXPECT_TRUE(off.movies.history.empty());
}

TEST(Movies, TheRivalMovieOfABinPlaysOncePerCareer) {
    Service s;
    s.prepare();
    std::optional<std::vector<std::string>> seen = std::vector<std::string>{"BLACKLIST_07"};
    int saves = 0;
    // The service gets a pointer to the caller's own list and adds to it in place; save is the
    // separate signal that the list has changed.
    s.movies.career.moviesSeen = [&] { return &seen; };
    s.movies.career.save = [&] { ++saves; };
    s.movies.gameMoments = true;
    // Bins 0 and 16 have no rival movie, and that of 7 is already in the list, so none of them may
    // add a name or ask for a save.
    for (const int bin : {0, 16, 7}) s.movies.careerContinue(bin);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(seen->size(), 1u);
    // An unseen bin counts as seen even when the library lacks its movie.
    s.movies.careerContinue(3);
    EXPECT_EQ(*seen, (std::vector<std::string>{"BLACKLIST_07", "BLACKLIST_03"}));
    EXPECT_EQ(saves, 1);
    // Marking a name twice leaves a single entry.
    s.movies.markSeen("BLACKLIST_03");
    EXPECT_EQ(seen->size(), 2u);
    // Outside the windowed game nothing happens.
    s.movies.gameMoments = false;
    s.movies.careerContinue(4);
    EXPECT_EQ(seen->size(), 2u);
}

TEST(Movies, ACareerRaceHasItsTutorialOnceItsIntroAndAfterAWinItsOutro) {
    Service s;
    s.prepare();
    // Starts with no list at all, not an empty one; the tutorial must still be remembered after it
    // has been queued.
    std::optional<std::vector<std::string>> seen;
    s.movies.career.moviesSeen = [&] { return &seen; };
    // Returns the queued names and empties the queue, so that each check sees only what its own
    // call added. The dropped entries' completions are not run.
    const auto queued = [&] {
        std::vector<std::string> names;
        for (const Movies::Entry& e : s.movies.queue) names.push_back(e.name);
        s.movies.queue.clear();
        return names;
    };
    using Names = std::vector<std::string>;
    s.movies.raceIntro("1.9.1", "x", "DRAG_TUTORIAL");  // outside the windowed game: nothing
    EXPECT_EQ(queued(), Names{});
    s.movies.gameMoments = true;
    s.movies.raceIntro("1.9.1", "x", "DRAG_TUTORIAL");  // the intro is the tutorial: once
    EXPECT_EQ(queued(), Names{"DRAG_TUTORIAL"});
    s.movies.raceIntro("nope", "15.1.1", "DRAG_TUTORIAL");  // by the other key; tutorial seen
    EXPECT_EQ(queued(), Names{"STORYFMV_BLA134"});
    // With the list gone the tutorial counts as unseen again, and it goes ahead of the race's own
    // intro.
    seen.reset();
    s.movies.raceIntro("15.1.1", "x", "DRAG_TUTORIAL");
    EXPECT_EQ(queued(), (Names{"DRAG_TUTORIAL", "STORYFMV_BLA134"}));

    int handed = 0;
    s.movies.raceOutro("1.9.1", "x", [&] { ++handed; });  // no outro: the outcome goes on at once
    EXPECT_EQ(handed, 1);
    s.movies.raceOutro("15.1.1", "x", [&] { ++handed; });
    ASSERT_EQ(s.movies.queue.size(), 1u);
    EXPECT_EQ(s.movies.queue[0].name, "PSA");
    // Runs the entry's completion by hand in place of playing the movie: the race's outcome is
    // handed on only after the outro.
    s.movies.queue[0].then();
    EXPECT_EQ(handed, 2);
}

}  // namespace movies_service_test
}  // namespace sorvanne::test
