// The career's story and tutorial movies, asked of a movie service that records the calls.
#include "career/Career.h"

#include "ai/PoliceManager.h"
#include "career/CareerTesting.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using test::CareerRig;
using Calls = std::vector<std::string>;

// Marks seen into the career's save, as the real service does.
struct RecordingMovies {
    // The callback reads this at call time, so a test can still change the answer after record()
    // has handed out the service.
    bool story = true;
    Calls calls;

    // The returned callbacks keep a pointer to this object, and markSeen keeps a reference to the
    // career, so both must outlive the service. Played and seen names go into the same list, which
    // makes their relative order checkable.
    CareerMovies record(Career& career) {
        CareerMovies m;
        m.storyMovies = [this] { return story; };
        // The continuation runs inside the call, as if the movie ended at once. A chain of play,
        // mark seen and play the next is therefore complete when the career's own method returns.
        m.play = [this](const std::string& name, CareerMovies::Then then) {
            calls.push_back("play " + name);
            if (then) then();
        };
        m.playSequence = [this](const std::vector<std::string>& names, CareerMovies::Then then) {
            std::string line = "sequence";
            for (const std::string& name : names) line += " " + name;
            calls.push_back(line);
            if (then) then();
        };
        m.markSeen = [this, &career](const std::string& name) {
            calls.push_back("seen " + name);
            // The list is optional and stays unset until a first movie is marked, so it has to be
            // created before anything can be added.
            if (!career.save.moviesSeen) career.save.moviesSeen = std::vector<std::string>{};
            career.save.moviesSeen->push_back(name);
        };
        m.careerContinue = [this](int bin) { calls.push_back("continue " + std::to_string(bin)); };
        return m;
    }
};

// How a case departs from a career that persists, has story movies and a front end, and has seen
// nothing; plain departs in nothing.
enum class Given { plain, persistOff, storyOff, allSeen, noFrontEnd };

// Beats the rival of `bin` and accepts the car-won screen, when there is one.
void beatRival(CareerRig& rig, int64_t bin) {
    // The bin and the race id have to agree. For bin 14 the race won is JEFE14, which moves the
    // career to bin 13, and so the movie expected next is BLACKLIST_13.
    rig.career.save.currentBin = bin;
    rig.career.record(rig.won("JEFE" + std::to_string(bin)));
    // The next rival's movie waits for the player to accept this screen. With no front end nothing
    // is shown, nothing is accepted and no movie is asked for.
    for (const test::ShownCarWon& shown : rig.carWon)
        if (shown.onContinue) shown.onContinue();
}

// Puts the police straight into a chase, then runs one frame of a sixtieth of a second, in which
// the career notices the pursuit.
void pursuitStarts(CareerRig& rig) {
    rig.ai.world->police->state = PoliceManager::State::chase;
    rig.career.updateFreeRoam(1.0f / 60);
}

// The cost is set before the career hears of the evasion, because it decides whether the bounty
// tutorial is due: 1 plays it, 0 does not.
void evades(CareerRig& rig, int64_t cost) {
    PoliceManager& police = *rig.ai.world->police;
    police.costToState = cost;
    rig.career.pursuitEvaded(police, rig.ai.world->stats);
}

TEST(CareerMovies, StoryAndTutorialMoviesPlayOnlyWhenPersistingWithStoryMoviesAndNotYetSeen) {
    struct Case {
        const char* what;
        Given given;
        std::function<void(CareerRig&)> act;
        Calls calls;
    };
    // Builds an action that writes a save at the given bin where the rig's career looks for one,
    // then starts the career. The file is made when the case runs, since the rig does not exist
    // before that.
    const auto startAt = [](int64_t bin) {
        return [bin](CareerRig& rig) {
            CareerSave saved;
            saved.currentBin = bin;
            saved.save(rig.career.saveURL);
            rig.career.start();
        };
    };
    const auto newGame = [](bool skip) { return [skip](CareerRig& rig) { rig.career.newGame(skip); }; };
    const auto beat = [](int64_t bin) { return [bin](CareerRig& rig) { beatRival(rig, bin); }; };
    const auto evaded = [](int64_t cost) { return [cost](CareerRig& rig) { evades(rig, cost); }; };
    // The rival's movie comes first and the story follows it. Each is marked seen before the next
    // one plays.
    const Calls rivalAndStory{"play BLACKLIST_13", "seen BLACKLIST_13", "play STORYFMV_RAP30", "seen STORYFMV_RAP30"};
    const Case cases[] = {
        {"a continued career asks for its bin's rival movie", Given::plain, startAt(12), {"continue 12"}},
        // The service itself knows whether story movies play and which rival movies were seen.
        {"asked even without story movies", Given::storyOff, startAt(12), {"continue 12"}},
        {"a career not kept continues none", Given::persistOff, startAt(12), {}},
        {"the prologue's bin has no rival", Given::plain, startAt(16), {}},
        {"skipping the prologue", Given::plain, newGame(true),
         {"sequence STORYFMV_SAF25 BLACKLIST_15", "seen STORYFMV_SAF25", "seen BLACKLIST_15"}},
        {"skipping, not kept", Given::persistOff, newGame(true), {}},
        {"skipping, no story movies", Given::storyOff, newGame(true), {}},
        {"with the prologue", Given::plain, newGame(false), {}},
        {"the rival of bin 13 and the story before him", Given::plain, beat(14), rivalAndStory},
        {"the story once", Given::allSeen, beat(14), {"play BLACKLIST_13", "seen BLACKLIST_13"}},
        {"the next rival", Given::plain, beat(3), {"play BLACKLIST_02", "seen BLACKLIST_02"}},
        {"the next rival, not kept", Given::persistOff, beat(3), {}},
        {"the next rival, no story movies", Given::storyOff, beat(3), {}},
        {"without a front end no screen", Given::noFrontEnd, beat(3), {}},
        {"the last rival leaves none to face", Given::plain, beat(1), {}},
        {"the first pursuit", Given::plain, pursuitStarts, {"play PURSUIT_TUTORIAL", "seen PURSUIT_TUTORIAL"}},
        {"a later pursuit", Given::allSeen, pursuitStarts, {}},
        {"a pursuit, not kept", Given::persistOff, pursuitStarts, {}},
        {"a pursuit, no story movies", Given::storyOff, pursuitStarts, {}},
        {"the first bounty", Given::plain, evaded(1), {"play BOUNTY_TUTORIAL", "seen BOUNTY_TUTORIAL"}},
        {"a later bounty", Given::allSeen, evaded(1), {}},
        {"an evasion that cost the state nothing", Given::plain, evaded(0), {}},
    };
    for (const Case& c : cases) {
        CareerRig rig(test::careerDatabase(), c.given != Given::noFrontEnd);
        RecordingMovies movies;
        // Runs before the service is attached, so the movies of this new game do not appear among
        // the calls a case expects.
        rig.career.newGame(true);  // in the world, at bin 15
        rig.career.attachMovies(&rig, movies.record(rig.career));
        rig.career.persist = c.given != Given::persistOff;
        movies.story = c.given != Given::storyOff;
        // The rival movies are left out of this list on purpose: beating bin 14 still plays
        // BLACKLIST_13, while STORYFMV_RAP30 is skipped as seen.
        if (c.given == Given::allSeen)
            rig.career.save.moviesSeen = Calls{"STORYFMV_RAP30", "PURSUIT_TUTORIAL", "BOUNTY_TUTORIAL"};
        c.act(rig);
        EXPECT_EQ(movies.calls, c.calls) << c.what;
    }
}

// A default CareerMovies can be called without checking for a service first: its play methods run
// the continuation directly, so whatever waits for a movie still happens.
TEST(CareerMovies, WithoutAMovieServiceNothingPlaysAndContinuationsRunAtOnce) {
    const CareerMovies none;
    int ran = 0;
    none.play("PURSUIT_TUTORIAL", [&] { ++ran; });
    none.playSequence({"STORYFMV_SAF25", "BLACKLIST_15"}, [&] { ++ran; });
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(none.storyMovies());

    // Another engine's service is not this career's to call.
    CareerRig rig;
    RecordingMovies movies;
    int otherEngine = 0;
    // The first argument identifies the owner by address alone, so a plain int can stand for
    // another engine. The rig's career belongs to &rig, and the attachment is ignored.
    rig.career.attachMovies(&otherEngine, movies.record(rig.career));
    rig.career.persist = true;
    rig.career.newGame(true);
    pursuitStarts(rig);
    EXPECT_EQ(movies.calls, Calls{});
    // A movie that was not played must not be marked either, or it would be lost to the player
    // once a service is there.
    EXPECT_FALSE(rig.career.save.moviesSeen);

    // Its detach forgets the service.
    rig.career.attachMovies(&rig, movies.record(rig.career));
    EXPECT_TRUE(rig.career.movies().storyMovies());
    rig.career.detach(&rig);
    EXPECT_FALSE(rig.career.movies().storyMovies());
}

}  // namespace
}  // namespace sorvanne
