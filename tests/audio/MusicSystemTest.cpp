/*
 * Drives the music director through simulated time and checks which music it picks, when it
 * switches and what reaches the output. Most tests change the rig's world (place, pursuit,
 * speech), step it, and read back the type, the traced lines and the songs started; each step
 * moves the director first and then renders the matching stretch of audio, without which the
 * tracks would not advance. Other tests leave the rig out and check how settings are read, how the
 * world snapshot is built and what is logged on loading. The last ones keep the rendered sound and
 * search it for silence, with long frames and with a pursuit file cut short.
 */
#include "ai/AITesting.h"
#include "ai/PoliceManager.h"
#include "audio/music/MusicOutput.h"
#include "audio/music/MusicSystem.h"
#include "support/DamagedFiles.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

using DirectorType = MusicSystem::MusicType;
using PlaceKind = MusicWorld::Place::Kind;
using DirectorPursuit = MusicWorld::Pursuit;

const std::filesystem::path kDirectorRoot = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";
constexpr double kFrame = 1.0 / 60;

// The director on the sample music (songs 0 "AL", 1 "IG", 2 "FE"; two pursuit projects), its
// waves decoded at once, stepped in frames of simulated time.
struct DirectorRig {
    MusicSystem music;
    std::vector<std::string> lines;
    std::vector<int> songs;  // the index of every song started, in order
    std::vector<std::string> announced;
    std::vector<float> left = std::vector<float>(MusicOutput::kChunk), right = left;
    // Output samples owed but not yet rendered. At 32000 Hz a frame of 1/60 s is 533.33 samples:
    // 533 are rendered and the 0.33 carries over, so the audio does not drift behind the
    // director's clock.
    double pending = 0;

    explicit DirectorRig(MusicSystem::Settings settings = {}, uint64_t seed = 1,
                         const std::filesystem::path& root = kDirectorRoot)
        : music(std::move(settings), seed) {
        // A static flag shared by all tracks, set before the music is loaded and cleared by the
        // destructor. Two rigs alive at once would disturb each other: the first to go turns it
        // off for both.
        MusicTrack::synchronousDecode = true;
        // What loading logs is dropped here; the log that collects announcements is installed only
        // afterwards.
        music.log = [](const std::string&) {};
        EXPECT_TRUE(music.prepare(root));
        music.log = [this](const std::string& line) {
            if (line.rfind("Música: ♪", 0) == 0) announced.push_back(line);
        };
        // Every song start is traced, the same song again too.
        music.setTrace([this](const std::string& line) {
            lines.push_back(line);
            // The index is read inside the callback, so this relies on the director setting
            // currentSong before it traces the line.
            if (line.rfind("tipo → LICENCED", 0) == 0 && music.currentSong) songs.push_back(music.currentSong->index);
        });
        // Set after prepare so that the first pursuit takes the first project, PURSUIT_A, which
        // the pursuit tests expect by name.
        music.interactiveIndex = 0;
        inGame();
    }
    ~DirectorRig() { MusicTrack::synchronousDecode = false; }

    void inGame() {
        music.world.place = {PlaceKind::game, 0};
        music.world.carPosition = glm::vec2(1660, 2410);  // zone 2, the city ambience
    }
    // The music plays on only as the output renders it.
    void step(double dt = kFrame) {
        music.step(dt);
        pending += dt * MusicOutput::kRate;
        // At most one chunk fits the buffers. What a longer step leaves over stays in `pending`
        // for the next ones.
        const int n = std::min(int(pending), MusicOutput::kChunk);
        pending -= n;
        music.output->render(left.data(), right.data(), n);
    }
    void run(double seconds) {
        for (double t = 0; t < seconds; t += kFrame) step();
    }
    // Runs until `done` holds, at most `limit` seconds; the seconds it took.
    template <class Done>
    double until(Done done, double limit = 300) {
        double t = 0;
        for (; t < limit && !done(); t += kFrame) step();
        return t;
    }
    // The licensed track's song ends at once: the next step starts another.
    void endSong() {
        music.licensed->stop(0);
        step();
    }
    // Searches all lines since the rig was made or `lines` was last cleared, not just those of the
    // latest step.
    bool traced(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

// Keys are song indexes written as text, and the values say where a song may play: {"1", "FE"}
// keeps song 1 out of the game, and {"2", "AL"} lets song 2 in as well. The volume stays at its
// default.
MusicSystem::Settings withPlaylist(std::map<std::string, std::string> playlist, bool shuffle = true) {
    MusicSystem::Settings s;
    s.playlist = std::move(playlist);
    s.shuffle = shuffle;
    return s;
}

// Through settings.json: one value of another type, or beyond a float, costs the whole record its
// values, told once with the key.
TEST(MusicSystem, AStoredValueOfAnotherTypeGivesTheWholeRecordItsDefaults) {
    test::TempFolder home;
    test::ScopedEnv env;
    // Stored settings are looked up under this folder, so the test reads the file it writes and
    // not the user's own.
    env.set("XDG_DATA_HOME", (home / "data").string());
    // Interactive and shuffle are the opposite of their defaults: if a faulty record were taken in
    // part, one of them would show up as false.
    const nlohmann::json rest = {{"interactive", false}, {"marothTracks", true}, {"shuffle", false}};
    // In turn: a number beyond the largest float (about 3.4e38), a text for a number, a number for
    // a playlist text, and an array for the playlist object.
    const nlohmann::json cases[] = {
        {{"volume", 1e39}, {"playlist", {{"3", "FE"}}}},
        {{"volume", "0.5"}, {"playlist", {{"3", "FE"}}}},
        {{"volume", 0.5}, {"playlist", {{"3", 5}}}},
        {{"volume", 0.5}, {"playlist", nlohmann::json::array()}},
    };
    for (const auto& changes : cases) {
        nlohmann::json music = rest;
        music.update(changes);
        home.write("data/Sorvanne/settings.json", nlohmann::json{{"music", music}}.dump());
        testing::internal::CaptureStderr();
        const MusicSystem::Settings s = MusicSystem::readSettings(MusicSystem::storedSettings(), {});
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.volume, 0.8f) << music.dump();
        EXPECT_TRUE(s.interactive && s.shuffle) << music.dump();
        EXPECT_TRUE(s.playlist.empty()) << music.dump();
        // One line break means one message, however many values the record loses.
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        EXPECT_NE(told.find("«music» toma todos sus valores por defecto"), std::string::npos) << told;
    }
}

// The stored volume is a gain: every float is kept as written, and nothing is told.
TEST(AllowanceMusic, TheStoredVolumeIsAnyFloat) {
    test::TempFolder home;
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", (home / "data").string());
    for (const float volume : {4.5f, -1.0f, 0.0f, 1e30f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()}) {
        SCOPED_TRACE(volume);
        // Interactive is stored as false, against its default, so the check below shows that the
        // record was really read and the volume did not merely survive by chance.
        const nlohmann::json music = {{"volume", volume}, {"interactive", false}, {"marothTracks", true}, {"shuffle", false},
                                      {"playlist", nlohmann::json::object()}};
        home.write("data/Sorvanne/settings.json", nlohmann::json{{"music", music}}.dump());
        testing::internal::CaptureStderr();
        const MusicSystem::Settings s = MusicSystem::readSettings(MusicSystem::storedSettings(), {});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(s.volume, volume);
        EXPECT_FALSE(s.interactive);
    }
}

TEST(MusicSystem, SettingsAreTheWholeRecordOrTheDefaultsAndTheCommandLineWins) {
    // A complete record whose volume lies above 1, to tell a stored volume, kept as it is, from
    // one on the command line, which is clamped.
    const nlohmann::json full = {{"volume", 2.0}, {"interactive", false}, {"marothTracks", true}, {"shuffle", false},
                                 {"playlist", {{"3", "FE"}}}};
    struct Case {
        const char* name;
        // Empty means that nothing is stored, so the defaults (0.8, interactive) apply before the
        // command line.
        std::optional<nlohmann::json> stored;
        std::vector<std::string> args;
        float volume;
        bool interactive;
    };
    // A record lacking a key counts as no record: the lone volume 0.5 gives 0.8. The command line
    // changes the volume alone, so "off" over the full record still reports interactive as false.
    // 1.7 is held to 1 and -2 to 0, while a word that is no number leaves the stored 2.0.
    const Case cases[] = {
        {"one key alone", nlohmann::json{{"volume", 0.5}}, {}, 0.8f, true},
        {"the file's volume as it stands", full, {}, 2.0f, false},
        {"a playlist entry that is no text", nlohmann::json{{"volume", 0.5}, {"interactive", true}, {"marothTracks", true},
                                                            {"shuffle", true}, {"playlist", {{"1", 3}}}},
         {}, 0.8f, true},
        {"not an object", nlohmann::json(4), {}, 0.8f, true},
        {"clamped above", std::nullopt, {"sorvanne", "--music-volume", "1.7"}, 1.0f, true},
        {"clamped below", std::nullopt, {"sorvanne", "--music-volume", "-2"}, 0.0f, true},
        {"a word keeps the setting", full, {"sorvanne", "--music-volume", "alto"}, 2.0f, false},
        {"off", full, {"sorvanne", "--music-off"}, 0.0f, false},
        {"the volume wins over off", std::nullopt, {"sorvanne", "--music-off", "--music-volume", "0.3"}, 0.3f, true},
        {"only the first volume", std::nullopt, {"sorvanne", "--music-volume", "0.2", "--music-volume", "0.9"}, 0.2f, true},
    };
    for (const Case& c : cases) {
        const MusicSystem::Settings s = MusicSystem::readSettings(c.stored, c.args);
        EXPECT_FLOAT_EQ(s.volume, c.volume) << c.name;
        EXPECT_EQ(s.interactive, c.interactive) << c.name;
    }
    const MusicSystem::Settings read = MusicSystem::readSettings(full, {});
    EXPECT_FALSE(read.shuffle);
    EXPECT_EQ(read.playlist, (std::map<std::string, std::string>{{"3", "FE"}}));
}

TEST(MusicSystem, WhatPlaysInGameFollowsVolumeSplitScreenAndDragRaces) {
    struct Case {
        const char* name;
        float volume;
        bool splitScreen, drag;
        DirectorType type;
    };
    // All four cases run with an active pursuit; the other fields decide whether it may take over
    // the music. The last sets split screen too, so that the pursuit music is out of the way and
    // the drag race alone rules out the songs.
    const Case cases[] = {
        {"a pursuit takes pursuit music", 0.8f, false, false, DirectorType::interactive},
        {"volume 0 starts neither songs nor pursuit music", 0.0f, false, false, DirectorType::ambience},
        {"a pursuit in split screen keeps the songs", 0.8f, true, false, DirectorType::licensed},
        {"a drag race plays the zone's ambience", 0.8f, true, true, DirectorType::ambience},
    };
    for (const Case& c : cases) {
        MusicSystem::Settings settings;
        settings.volume = c.volume;
        DirectorRig rig(settings);
        rig.music.world.pursuit = DirectorPursuit::active;
        rig.music.world.splitScreen = c.splitScreen;
        rig.music.world.noLicensed = c.drag;
        rig.run(1);
        EXPECT_EQ(rig.music.type, c.type) << c.name;
        if (c.type == DirectorType::ambience) {
            // Zone 2 follows from the car position set by the rig.
            EXPECT_EQ(rig.music.ambienceZone, 2) << c.name;
        }
        if (c.volume == 0) {
            EXPECT_EQ(rig.music.currentGain(), 0.0f) << c.name;
        }
    }
}

TEST(MusicSystem, SongsInOrderWrapAndEveryStartIsAnnounced) {
    {
        // The playlist opens songs 1 and 2 to every place; with song 0 already "AL", all three are
        // in the game's list. Five starts then run 0, 1, 2 and wrap to 0, 1.
        DirectorRig rig(withPlaylist({{"2", "AL"}, {"1", "AL"}}, false));
        rig.step();
        for (int k = 0; k < 4; ++k) rig.endSong();
        EXPECT_EQ(rig.songs, (std::vector<int>{0, 1, 2, 0, 1}));
        EXPECT_EQ(rig.announced.size(), 5u);
    }
    {
        // With song 1 moved to the front end and song 2 there already, only song 0 is left in game
        // and must follow itself.
        DirectorRig rig(withPlaylist({{"1", "FE"}}, false));
        rig.step();
        for (int k = 0; k < 3; ++k) rig.endSong();
        EXPECT_EQ(rig.songs, (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(rig.announced.size(), 4u) << "a song that follows itself is announced again";
    }
}

// A song whose event the licensed project lacks stops as it starts: picked, the director would
// switch songs on every frame.
TEST(MusicSystem, ASongThatCannotStartIsNeverPicked) {
    const test::TempFolder t;
    const std::filesystem::path music = test::linkedCopy(kDirectorRoot, t / "datos", "music/music.json");
    std::ifstream in(kDirectorRoot / "music/music.json");
    nlohmann::json index = nlohmann::json::parse(in);
    // The number is 11259375 in decimal, the form in which the message below names it.
    index["songs"][0]["pathEvent"] = 0xABCDEF;
    // The temporary stream closes at the end of this statement, so the whole index is on disk
    // before the rig loads it.
    std::ofstream(music) << index.dump();
    testing::internal::CaptureStderr();
    // Without a playlist the game's list is songs 0 and 1. Song 0 has just lost its event, so only
    // song 1 may be picked.
    DirectorRig rig(withPlaylist({}, false), 1, t / "datos");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("songs[0].pathEvent nombra el evento «11259375»"), std::string::npos);
    rig.run(5);
    // The fault started a song a frame; the one song left plays through, perhaps more than once.
    ASSERT_FALSE(rig.songs.empty());
    // Five seconds are about 300 steps, so a new song on every frame would go far past 10.
    EXPECT_LT(rig.songs.size(), 10u);
    EXPECT_TRUE(std::all_of(rig.songs.begin(), rig.songs.end(), [](int song) { return song == 1; }))
        << testing::PrintToString(rig.songs);
}

TEST(MusicSystem, TheSameSongAfterOtherMusicIsAnnouncedAgain) {
    DirectorRig rig(withPlaylist({{"1", "FE"}}, false));
    rig.step();
    ASSERT_EQ(rig.announced.size(), 1u);
    // The splash music replaces the song for one step, so going back in game is a new start and
    // not the same song playing on.
    rig.music.world.place = {PlaceKind::splash, 0};
    rig.step();
    ASSERT_EQ(rig.music.type, DirectorType::splash);
    rig.inGame();
    rig.step();
    EXPECT_EQ(rig.songs, (std::vector<int>{0, 0}));
    ASSERT_EQ(rig.announced.size(), 2u);
    EXPECT_EQ(rig.announced[1], rig.announced[0]);
}

TEST(MusicSystem, ACycleNeverOpensWithTheSongThatClosedTheLast) {
    // Two songs in game: with no repeat across cycles, they alternate whatever the draws.
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        // Default settings shuffle songs 0 and 1. Ten starts make five cycles of two, with four
        // places where a cycle could open with the song that closed the one before.
        DirectorRig rig({}, seed);
        rig.step();
        for (int k = 0; k < 9; ++k) rig.endSong();
        ASSERT_EQ(rig.songs.size(), 10u);
        for (size_t i = 1; i < rig.songs.size(); ++i) EXPECT_NE(rig.songs[i], rig.songs[i - 1]) << seed << " " << i;
    }
}

TEST(MusicSystem, AnInGameSongFadesOutSlowlyOnEnteringTheFrontEnd) {
    // Moving song 0 to the front end leaves song 1 alone in game. It is an "IG" song, so the front
    // end's list does not hold it and the director has to change songs.
    DirectorRig rig(withPlaylist({{"0", "FE"}}));
    rig.run(0.5);
    ASSERT_EQ(rig.songs, (std::vector<int>{1}));
    rig.music.world.place = {PlaceKind::frontend, 11};
    rig.step();
    EXPECT_TRUE(rig.traced("la canción no es de esta lista: siguiente"));
    ASSERT_TRUE(rig.music.currentSong);
    EXPECT_NE(rig.music.currentSong->defPlay, "IG");
    MusicChannel& channel = rig.music.licensed->channel();
    // The fade list belongs to the channel and is read under its lock.
    std::lock_guard guard(channel.lock);
    ASSERT_FALSE(channel.fading.empty());
    // From the song's full volume to nothing in 1.5 s.
    EXPECT_NEAR(channel.fading.front().step, 1 / (1.5f * 32000), 1e-9);
}

TEST(MusicSystem, PursuitMusicOutlivesAShortPursuitThenAmbienceHoldsBeforeASong) {
    DirectorRig rig;
    rig.step();
    ASSERT_EQ(rig.music.type, DirectorType::licensed);
    rig.music.world.pursuit = DirectorPursuit::active;
    rig.run(0.1);
    ASSERT_EQ(rig.music.type, DirectorType::interactive);
    EXPECT_TRUE(rig.traced("tipo → INTERACTIVE (PURSUIT_A)"));
    // Over before the music started: it still goes on for its first two seconds.
    rig.music.world.pursuit = DirectorPursuit::inactive;
    rig.run(0.3);
    EXPECT_EQ(rig.music.type, DirectorType::interactive);
    rig.until([&] { return rig.music.type != DirectorType::interactive; });
    ASSERT_EQ(rig.music.type, DirectorType::ambience);
    // The limit lies above the expected 40 to 41 s, so an ambience that never ends comes back as
    // about 60 and fails the upper bound below.
    const double held = rig.until([&] { return rig.music.type != DirectorType::ambience; }, 60);
    EXPECT_EQ(rig.music.type, DirectorType::licensed);
    EXPECT_GT(held, 40);
    EXPECT_LT(held, 41);
}

TEST(MusicSystem, ConsecutivePursuitsTakeTheProjectsInTurn) {
    DirectorRig rig;
    for (const char* project : {"PURSUIT_A", "PURSUIT_B", "PURSUIT_A"}) {
        rig.music.world.pursuit = DirectorPursuit::active;
        // Three seconds pass the first two, during which the pursuit music would go on regardless
        // of the pursuit.
        rig.run(3);
        ASSERT_EQ(rig.music.type, DirectorType::interactive);
        EXPECT_TRUE(rig.traced(std::string("tipo → INTERACTIVE (") + project + ")")) << project;
        rig.music.world.pursuit = DirectorPursuit::inactive;
        rig.until([&] { return rig.music.type != DirectorType::interactive; });
        // Without this the third round would find the PURSUIT_A line of the first and pass
        // whatever project it took.
        rig.lines.clear();
    }
}

TEST(MusicSystem, TheRadioDucksTheMusicInGameOnly) {
    DirectorRig rig;
    rig.step();
    const float undimmed = rig.music.currentGain();
    rig.music.world.speech = true;
    // The level is in hundredths of a decibel: -555 is -5.55 dB, and 10^(-5.55/20) is about 0.528.
    const float target = std::pow(10.0f, -555.0f / 2000);
    EXPECT_NEAR(target, 0.528f, 0.001f);
    float duck = 1;
    // Each call of currentGain moves the duck 15 % of the way to its target, so the number of
    // calls matters: from 1 it goes to about 0.929, then 0.869. An extra call in the loop would
    // put the expected values one step behind.
    for (int k = 0; k < 5; ++k) {
        duck += (target - duck) * 0.15f;
        EXPECT_NEAR(rig.music.currentGain(), undimmed * duck, 1e-5f) << k;
    }
    // Back to 1 with the speech still on, so that any ducking in the menu would show as a changed
    // duckGain.
    rig.music.duckGain = 1;
    rig.music.world.place = {PlaceKind::frontend, 11};
    const float menu = rig.music.currentGain();
    EXPECT_EQ(rig.music.duckGain, 1.0f);
    EXPECT_GT(menu, 0.0f);
}

TEST(MusicSystem, TheTitleScreenAndAMovieHoldTheOutput) {
    DirectorRig rig;
    rig.music.world.place = {PlaceKind::splash, 0};
    rig.step();
    EXPECT_EQ(rig.music.type, DirectorType::splash);
    EXPECT_TRUE(rig.traced("LICENSED: evento title"));
    EXPECT_FALSE(rig.music.licensed->stopped);

    bool moviePending = true;
    // The hook reads the local flag by reference, so changing the flag below is enough to change
    // its answer.
    rig.music.hooks.moviePending = [&] { return moviePending; };
    rig.music.setMoviePlaying(true);
    rig.step();
    EXPECT_TRUE(rig.music.output->paused);
    // Nobody calls setMoviePlaying(false): once the hook says no movie is pending, the next step
    // lets the output go by itself.
    moviePending = false;
    rig.step();
    EXPECT_FALSE(rig.music.output->paused);
}

TEST(MusicSystem, TheSnapshotReadsThePoliceTheRadioAndTheHooks) {
    // No music is prepared: the snapshot is built from its inputs and the hooks alone.
    MusicSystem music({}, 1);
    const MusicWorld nothing = music.observe({});
    EXPECT_EQ(nothing.place.kind, PlaceKind::none);
    EXPECT_EQ(nothing.pursuit, DirectorPursuit::inactive);
    // With no police to measure from, the distance is -1, which no real distance can be.
    EXPECT_EQ(nothing.pursuitDistance, -1);
    EXPECT_EQ(nothing.timeUntilBusted, 5);
    EXPECT_FALSE(nothing.speech || nothing.splitScreen || nothing.noLicensed);

    test::SmallAIWorld ai{test::straightRoad(0, 1000)};
    // The player stands at x = 100, so the patrol at 110 is 10 away and the pursuing car at 140 is
    // 40 away. The snapshot must give the 40.
    ai.world->player = test::humanAt({100, 0, 0}, 30);
    ai.car(0, 110, true, test::CarKind::cop);  // a patrol nearer than the chase counts for nothing
    ai.car(0, 140, true, test::CarKind::cop).copRole = AIVehicle::CopRole::pursuit;
    PoliceManager& police = *ai.world->police;
    // Cooldown is reported twice: as a searching pursuit and through the flag of its own.
    police.state = PoliceManager::State::cooldown;
    police.heat = 4.2f;
    // The time until busted counts down from 5, so a timer of 1.5 leaves 3.5.
    police.bustTimer = 1.5f;
    police.timeSinceSeen = 3;
    music.hooks.splitScreen = [] { return true; };
    // The radio is busy until 12 and the time is 10, so speech is on.
    const MusicWorld w = music.observe({.drive = true, .ai = ai.world.get(), .now = 10, .radioBusyUntil = 12});
    EXPECT_EQ(w.place.kind, PlaceKind::game);
    EXPECT_EQ(w.pursuit, DirectorPursuit::searching);
    EXPECT_TRUE(w.cooldown);
    EXPECT_FALSE(w.busted);
    EXPECT_NEAR(w.pursuitDistance, 40, 0.5f);
    EXPECT_EQ(w.perpLostTime, 3);
    EXPECT_TRUE(w.collapseActive);
    EXPECT_EQ(w.timeUntilBusted, 3.5f);
    EXPECT_TRUE(w.highIntensity);
    EXPECT_TRUE(w.speech);
    EXPECT_TRUE(w.splitScreen);
}

TEST(MusicSystem, AFolderWithoutMusicIsSaidAndTriedOnce) {
    MusicSystem music({}, 1);
    std::vector<std::string> logged;
    music.log = [&](const std::string& line) { logged.push_back(line); };
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "sorvanne-no-music";
    EXPECT_FALSE(music.prepare(root));
    // The second call fails again but adds no line, as the comparison with a single logged entry
    // shows.
    EXPECT_FALSE(music.prepare(root));
    EXPECT_EQ(logged, std::vector<std::string>{"Música: no hay " + root.string() + "/music (vuelve a convertir el disco)"});
    // Stepping with no music loaded must do no harm: nothing is picked and the gain is 0.
    music.step(0.1);
    EXPECT_EQ(music.type, DirectorType::none);
    EXPECT_EQ(music.currentGain(), 0.0f);
}

TEST(MusicSystem, AnUnusableMusicFolderIsToldWithItsFaultThenAsMissing) {
    test::TempFolder folder;
    // The folder exists but is empty, so loading gets far enough to report a fault of its own, and
    // the line for missing music follows it.
    std::filesystem::create_directories(folder / "music");
    MusicSystem music({}, 1);
    std::vector<std::string> logged;
    music.log = [&](const std::string& line) { logged.push_back(line); };
    EXPECT_FALSE(music.prepare(folder.path()));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "Música: " + music.failure);
    EXPECT_FALSE(music.failure.empty());
    EXPECT_EQ(logged[1], "Música: no hay " + folder.path().string() + "/music (vuelve a convertir el disco)");
}

TEST(MusicSystem, TheSummaryNamesSongsProjectsMixAndVolume) {
    MusicSystem music({}, 1);
    std::vector<std::string> logged;
    music.log = [&](const std::string& line) { logged.push_back(line); };
    ASSERT_TRUE(music.prepare(kDirectorRoot));
    ASSERT_EQ(logged.size(), 1u);
    // The project is read back from the index chosen on loading, so the expected line does not
    // depend on that choice.
    const std::string pursuit = music.interactive[size_t(music.interactiveIndex)]->project().name;
    EXPECT_EQ(logged[0], "Música: 3 canciones, 3 proyectos Wayloom (persecución: " + pursuit + ") · mezcla MAPOUTPUT · volumen 80 %");
}

// The stored volume may be any float: the summary gives its per cent truncated, however large.
TEST(MusicSystem, TheSummaryGivesAnyVolumeInPerCent) {
    // The digits show how the product is taken. 0.29f lies just under 0.29, so a product in double
    // would truncate to 28; rounded to float it is 29. 1e30f gives the float nearest to 1e32 for
    // the same reason. The largest float times 100 no longer fits a float and appears as its exact
    // value. -0.001 becomes -0.1, which truncates to 0 and must carry no minus sign.
    const struct {
        float volume;
        std::string shown;
    } cases[] = {{0.29f, "29"}, {-1.0f, "-100"}, {-0.001f, "0"}, {1e30f, "100000003318135351409612647563264"},
                 {std::numeric_limits<float>::max(), "34028234663852885981170418348451692544000"}};
    for (const auto& c : cases) {
        MusicSettings settings;
        settings.volume = c.volume;
        MusicSystem music(settings, 1);
        std::vector<std::string> logged;
        music.log = [&](const std::string& line) { logged.push_back(line); };
        ASSERT_TRUE(music.prepare(kDirectorRoot));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(logged[0].ends_with(" · volumen " + c.shown + " %")) << logged[0];
    }
}

// The sample data folder with one music file cut short, the rest linked.
struct CutMusic {
    test::TempFolder folder;
    // Built from `folder`, which must stay declared before it: members are initialised in the
    // order of their declaration.
    std::filesystem::path root = folder / "SLUS-24680";

    CutMusic(const std::string& file, uintmax_t bytes) {
        namespace fs = std::filesystem;
        // The music folder is a real directory while its neighbours are links, so that one file in
        // it can differ from the samples.
        fs::create_directories(root / "music");
        for (const auto& entry : fs::directory_iterator(kDirectorRoot))
            if (entry.path().filename() != "music") fs::create_symlink(entry.path(), root / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(kDirectorRoot / "music")) {
            const fs::path to = root / "music" / entry.path().filename();
            if (entry.path().filename() != file) {
                fs::create_symlink(entry.path(), to);
                continue;
            }
            // This file is copied and not linked: resizing follows a link and would cut the sample
            // itself.
            fs::copy_file(entry.path(), to);
            fs::resize_file(to, bytes);
        }
    }
};

// The longest run of output samples below −80 dBFS on both sides, in seconds.
double longestSilence(const std::vector<float>& left, const std::vector<float>& right) {
    size_t run = 0, longest = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        // A sample loud on either side ends the run, so sound on one side only is not silence.
        // 1600 quiet samples in a row are 0.05 s at 32000 Hz.
        run = std::fabs(left[i]) < 1e-4f && std::fabs(right[i]) < 1e-4f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return double(longest) / MusicOutput::kRate;
}

// Steps the director in frames of `frame` seconds of wall time (music time capped as the game's
// hook caps it) and keeps everything the output renders meanwhile.
struct Recorder {
    // Shares the rig but keeps its own count of owed samples. Whatever the rig renders through its
    // own step, run or until is not recorded.
    explicit Recorder(DirectorRig& director) : rig(director) {}
    DirectorRig& rig;
    std::vector<float> left, right;
    double pending = 0;

    void frames(double seconds, double frame) {
        std::vector<float> l(MusicOutput::kChunk), r(MusicOutput::kChunk);
        for (double t = 0; t < seconds; t += frame) {
            // The director gets the capped time for its music and the real frame length beside it,
            // as on a machine that falls behind.
            rig.music.step(std::min(frame, MusicSystem::kMaxStep), frame);
            pending += frame * MusicOutput::kRate;
            // Unlike the rig's step, this renders all whole samples owed, chunk by chunk. A frame
            // of 1.5 s is 48000 samples at 32000 Hz even though the director moved on by less, and
            // that is what strains the queue.
            for (int n = int(pending); n > 0;) {
                const int count = std::min(n, MusicOutput::kChunk);
                rig.music.output->render(l.data(), r.data(), count);
                left.insert(left.end(), l.begin(), l.begin() + count);
                right.insert(right.end(), r.begin(), r.begin() + count);
                pending -= count;
                n -= count;
            }
        }
    }
};

TEST(MusicSystem, MusicOffIsSilentFromTheFirstSample) {
    MusicSystem::Settings off;
    off.volume = 0;
    DirectorRig rig(off);
    Recorder record(rig);
    record.frames(0.5, kFrame);
    ASSERT_EQ(rig.music.type, DirectorType::ambience) << "the ambience is queued, and must not be heard";
    EXPECT_EQ(*std::max_element(record.left.begin(), record.left.end()), 0.0f);
    EXPECT_EQ(*std::min_element(record.right.begin(), record.right.end()), 0.0f);
}

TEST(MusicSystem, LongFramesDoNotEmptyTheQueueAndOrdinaryOnesKeepTheUsualLookAhead) {
    // The zone's ambience alone: between songs the director itself waits a frame.
    MusicSystem::Settings ambience;
    // With the songs off, only the ambience is left to play in game.
    ambience.marothTracks = false;
    DirectorRig rig(ambience);
    Recorder record(rig);
    record.frames(3, kFrame);
    ASSERT_EQ(rig.music.type, DirectorType::ambience);
    EXPECT_EQ(rig.music.licensed->lookahead, MusicTrack::kLookahead);
    // A loaded machine: frames of 1.5 s for half a minute. Only the first may find the queue short.
    record.frames(1.5, 1.5);
    // The first long frame is recorded before this mark and so left out of the search for silence.
    const size_t settled = record.left.size();
    // Twenty long frames in a row; from here the queue has to hold more than a whole frame of
    // sound.
    record.frames(30, 1.5);
    EXPECT_LT(longestSilence({record.left.begin() + ptrdiff_t(settled), record.left.end()},
                             {record.right.begin() + ptrdiff_t(settled), record.right.end()}),
              0.05);
    // Ordinary frames again: back to the usual look-ahead within a minute.
    record.frames(60, kFrame);
    // The look-ahead may grow under load, but it must come down again and not stay large for good.
    EXPECT_EQ(rig.music.licensed->lookahead, MusicTrack::kLookahead);
}

TEST(MusicSystem, APursuitTrackThatDiesHandsBackToTheAmbienceForTheRestOfThePursuit) {
    // Cut after its first wave: that one plays whole, past the start's grace, and the next is refused.
    const CutMusic cut("PURSUIT_A.mus", 68776);
    DirectorRig rig({}, 1, cut.root);
    Recorder record(rig);
    record.frames(1, kFrame);
    rig.music.world.pursuit = DirectorPursuit::active;
    record.frames(0.5, kFrame);
    ASSERT_EQ(rig.music.type, DirectorType::interactive);
    ASSERT_TRUE(rig.traced("tipo → INTERACTIVE (PURSUIT_A)"));
    // The rig starts with project 0, so this is the track of the cut file. The reference lets the
    // conditions below follow it directly.
    const MusicTrack& track = *rig.music.interactive.at(0);
    ASSERT_LT(rig.until([&] { return !track.stopped; }, 5), 5) << "the pursuit music never started";
    // These waits render through the rig and are not recorded, so the silence of the dying track
    // does not count in the search further down.
    const double died = rig.until([&] { return track.stopped; }, 120);
    ASSERT_LT(died, 120) << "the cut track never ended";
    const double handedBack = rig.until([&] { return rig.music.type != DirectorType::interactive; }, 10);
    // The extra 0.1 s allows for about six frames between the end of the grace and the switch.
    EXPECT_LE(handedBack, MusicSystem::kDeadTrackGrace + 0.1);
    EXPECT_EQ(rig.music.type, DirectorType::ambience);
    // The pursuit goes on with the ambience, heard, not with another try at pursuit music.
    const size_t from = record.left.size();
    record.frames(20, kFrame);
    EXPECT_EQ(rig.music.type, DirectorType::ambience);
    // Up to 2 s of quiet is allowed here, far more than in the long-frame test: what matters is
    // that the ambience is heard at all.
    EXPECT_LT(longestSilence({record.left.begin() + ptrdiff_t(from), record.left.end()},
                             {record.right.begin() + ptrdiff_t(from), record.right.end()}),
              2.0);
    // The next pursuit has pursuit music again.
    rig.music.world.pursuit = DirectorPursuit::inactive;
    // The director has to see the pursuit end before a new one can begin; a flag left active would
    // still be the old pursuit.
    rig.run(1);
    rig.music.world.pursuit = DirectorPursuit::active;
    rig.run(1);
    EXPECT_EQ(rig.music.type, DirectorType::interactive);
}

}  // namespace
}  // namespace sorvanne
