/*
 * Checks the sound world from its settings to the voices it leaves in the mixer. Settings come
 * from the player's file or the command line; prepare then loads a sound folder and sets up the
 * mixer, and update takes one Frame per step and works out the mute, the listeners and the cars
 * that sound. The tests drive those calls by hand and read the world's public fields afterwards.
 * Only the master gain test renders audio, so elsewhere voices pile up unless the world itself
 * drops them. Console text is captured where its exact wording is part of the behaviour.
 */
#include "audio/SFXWorldTesting.h"

#include "core/SettingsFile.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <glm/geometric.hpp>

namespace sorvanne::test {
namespace {

using Vehicles = std::vector<std::shared_ptr<AIVehicle>>;

// Points the data folder and the home folder into a temporary one, so reading the settings does
// not touch the real player's file. The folder is declared before the environment and is therefore
// destroyed after it.
class SFXWorldSettings : public ::testing::Test {
protected:
    SFXWorldSettings() { env.set("XDG_DATA_HOME", (t / "data").string()).set("HOME", t.path().string()); }
    // The path has to agree with XDG_DATA_HOME above: the tests read the file back through
    // SettingsFile::path() and expect this same text.
    void writeSettings(const std::string& text) { t.write("data/Sorvanne/settings.json", text); }

    TempFolder t;
    ScopedEnv env;
};

// One bad or missing field discards the other too: "enabled": false beside "master": "0.5" reads
// as true and 0.8, not as false and 0.8. A missing or null field does so silently, while a value
// of the wrong kind is reported on stderr.
TEST_F(SFXWorldSettings, TheSoundKeyIsReadWholeOrBothFieldsTakeTheirDefaults) {
    struct Case {
        std::optional<std::string> file;
        bool enabled;
        float master;
        std::string told;  // the line's place and reason; empty when nothing is said
    };
    const std::string both = "; se usan los valores por defecto (true y 0.8)";
    const std::string notGain = "«sound.master» debe ser un número" + both;
    // 1e39 and 1e308 are valid doubles but lie beyond the largest float, about 3.4e38, so they get
    // a message of their own instead of the one for a value that is no number.
    const std::string pastFloat = "«sound.master» debe ser un número finito" + both;
    const Case cases[] = {
        {std::nullopt, true, 0.8f, ""},
        {R"({"sound": {"enabled": false, "master": 0.5}})", false, 0.5f, ""},
        {R"({"sound": {"enabled": false}})", true, 0.8f, ""},
        {R"({"sound": {"master": 0.5, "enabled": null}})", true, 0.8f, ""},
        {R"({"sound": {"enabled": "no", "master": 0.5}})", true, 0.8f, "«sound.enabled» debe ser true o false" + both},
        {R"({"sound": {"enabled": "no"}})", true, 0.8f, "«sound.enabled» debe ser true o false" + both},
        {R"({"sound": {"enabled": false, "master": "0.5"}})", true, 0.8f, notGain},
        {R"({"sound": {"enabled": false, "master": "NaN"}})", true, 0.8f, notGain},
        {R"({"sound": {"enabled": false, "master": []}})", true, 0.8f, notGain},
        {R"({"sound": {"enabled": false, "master": 1e39}})", true, 0.8f, pastFloat},
        {R"({"sound": {"enabled": false, "master": -1e39}})", true, 0.8f, pastFloat},
        {R"({"sound": {"enabled": false, "master": 1e308}})", true, 0.8f, pastFloat},
        {R"({"sound": 0})", true, 0.8f, "«sound» debe ser un objeto" + both},
        {R"({"music": {"enabled": false, "master": 0.5}})", true, 0.8f, ""},
        {R"([1, 2])", true, 0.8f, "debe ser un objeto"},
    };
    for (const Case& c : cases) {
        const std::string file = c.file.value_or("no file");
        // Clears what the previous case wrote; removing a file that does not exist is no error.
        std::filesystem::remove(SettingsFile::path());
        if (c.file) writeSettings(*c.file);
        ::testing::internal::CaptureStderr();
        SFXWorld::Settings s;
        EXPECT_NO_THROW(s = SFXWorld::readSettings()) << file;
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.enabled, c.enabled) << file;
        EXPECT_FLOAT_EQ(s.master, c.master) << file;
        if (c.told.empty()) {
            EXPECT_EQ(told, "") << file;
        } else {
            // One line is expected per problem, opening with the settings file's path and holding
            // the reason somewhere after it.
            EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << file << "\n" << told;
            EXPECT_EQ(told.rfind(SettingsFile::path().string(), 0), 0u) << told;
            EXPECT_NE(told.find(c.told), std::string::npos) << file << "\n" << told;
        }
        // The player's text stays as they wrote it.
        std::ifstream in(SettingsFile::path());
        if (c.file) {
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *c.file);
        }
    }
}

// The master is a linear gain: any float is the player's, a boost above 1 and a level below 0 too,
// and the mixer takes it as it stands; the sound line says it in whole percent.
class AllowanceSoundSettings : public SFXWorldSettings {};

TEST_F(AllowanceSoundSettings, AnyMasterGainIsUsedAsItStands) {
    // The percentages must be worked out in something wider than a float: 3.4e38 times 100 would
    // overflow one. The long figure is the float nearest to 3.4e38 times 100, hence not a round
    // number. At the other end 1e-30 rounds to 0 %, though the gain itself is kept.
    const struct {
        const char* master;
        float read;
        const char* percent;
    } cases[] = {
        {"1.5", 1.5f, "150"},   {"7", 7, "700"},         {"0", 0, "0"},
        {"-1", -1, "-100"},     {"1e-30", 1e-30f, "0"},  {"3.4e38", 3.4e38f, "33999999521443642490773241379936429670400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.master);
        writeSettings(std::string(R"({"sound": {"enabled": true, "master": )") + c.master + "}}");
        ::testing::internal::CaptureStderr();
        const SFXWorld::Settings s = SFXWorld::readSettings();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(s.enabled);
        EXPECT_FLOAT_EQ(s.master, c.read);

        SFXWorld world(s);
        auto steady = std::make_shared<SFXSample>();
        // Two blocks of 256 frames stay within these 1000, so the voice has signal throughout. At
        // a master of 7 the plain product would be 0.5 × 7 = 3.5, so a result below 1 shows that
        // the mixer limits its output.
        steady->data.assign(1000, 0.5f);
        steady->rate = 48000;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(world.prepare(sampleData(), 48000));
        const std::string line = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(line.find(std::string(" · volumen ") + c.percent + " %\n"), std::string::npos) << line;
        EXPECT_FLOAT_EQ(world.mixer->master, c.read);
        // Whatever the gain, the mix it makes is a sound: no NaN, never full scale.
        auto voice = std::make_shared<SFXSampleVoice>(steady, true, "steady");
        voice->params.gainL = voice->params.gainR = 1;
        world.mixer->add(voice);
        std::vector<float> left(256), right(256);
        world.mixer->render(left.data(), right.data(), 256);
        world.mixer->render(left.data(), right.data(), 256);
        for (const float v : left) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1);
    }
}

// Unlike the file's master, --volume is clamped to 0 to 1: 2 becomes 1 and -1 becomes 0. A word,
// or no value at all, leaves the gain as it was.
TEST(SFXWorld, TheCommandLineOverridesTheSettingsForTheRun) {
    struct Case {
        std::vector<std::string> args;
        bool enabled;
        float master;
    };
    const Case cases[] = {
        {{"sorvanne", "--volume", "2"}, true, 1},
        {{"sorvanne", "--volume", "-1"}, true, 0},
        {{"sorvanne", "--volume", "0.25"}, true, 0.25f},
        {{"sorvanne", "--volume", "fuerte"}, true, 0.5f},
        {{"sorvanne", "--volume"}, true, 0.5f},
        {{"sorvanne", "--drive", "--sound-off"}, false, 0.5f},
    };
    for (const Case& c : cases) {
        // 0.5 differs from the default of 0.8, so an ignored argument can be told from a reset to
        // the default.
        SFXWorld::Settings s{true, 0.5f};
        SFXWorld::applyArguments(s, c.args);
        EXPECT_EQ(s.enabled, c.enabled) << c.args.back();
        EXPECT_FLOAT_EQ(s.master, c.master) << c.args.back();
    }
}

TEST(SFXWorld, PrepareLoadsAFolderOnceAndSaysWhatItHas) {
    SFXWorld world(SFXWorld::Settings{false, 0.25f});
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(world.prepare(sampleData(), 48000));
    // Keeping the first library alive means an equal pointer later on is the same object, not a
    // new one at a reused address.
    const std::shared_ptr<SFXLibrary> first = world.lib;
    const std::shared_ptr<SFXMixer> mixer = world.mixer;
    ASSERT_TRUE(world.prepare(sampleData(), 48000));
    // Covers both calls, so the single line expected below also shows that the second one printed
    // nothing. The sound is switched off here, yet the data is loaded and the mixer is merely
    // muted.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(world.lib, first);
    EXPECT_EQ(world.mixer, mixer);
    EXPECT_EQ(out, "Sonido: " + std::to_string(first->bankNames().size()) + " bancos, " +
                       std::to_string(first->varnoNames().size()) + " motores, " + std::to_string(first->cars().size()) +
                       " coches · volumen 25 % (apagado)\n");
    EXPECT_TRUE(mixer->muted);
    EXPECT_FLOAT_EQ(mixer->master, 0.25f);

    // A folder without sound data says so; the mixer stays, and a later call tries again.
    TempFolder empty;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(world.prepare(empty.path(), 48000));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Sonido: no hay " + empty.path().string() + "/sound (vuelve a convertir el disco)\n");
    EXPECT_FALSE(world.lib);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(world.prepare(sampleData(), 48000));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(world.mixer, mixer);
}

TEST(SFXWorld, ThePauseMutesAndTheNextGameFrameUnmutes) {
    auto world = preparedWorld();
    SFXWorld::Frame f;
    f.dt = 1.0f / 60;
    const bool held[] = {false, true, true, false};
    const bool muted[] = {false, true, true, false};
    for (size_t i = 0; i < std::size(held); ++i) {
        f.held = held[i];
        world->update(f);
        EXPECT_EQ(world->mixer->muted, muted[i]) << i;
    }
    // The last round left held at false, so only the switch can keep the next frame muted.
    world->applyArguments({"sorvanne", "--sound-off", "--volume", "0.3"});
    world->update(f);
    EXPECT_TRUE(world->mixer->muted) << "sound switched off stays muted in play";
    EXPECT_FLOAT_EQ(world->mixer->master, 0.3f);
}

TEST(SFXWorld, StitchNamesWithoutTheirTrailingDigitsFormOneGroup) {
    // Entries that are not usable still take up a position: X1 is 0, the numeric name 1, X2 2, the
    // bare 5 3, X 4 and X2Y 5. Groups hold these positions in the index. X2Y does not end in a
    // digit, so it keeps its whole name.
    StitchFolder folder(R"([{"name": "X1", "refs": [[0, 20000, 4096, 0, 0, 0, 0]]}, {"name": 3},
                           {"name": "X2", "refs": [[1, 20000, 4096, 0, 0, 0, 0]]}, 5,
                           {"name": "X", "refs": [[2, 20000, 4096, 0, 0, 0, 0]]}, {"name": "X2Y"}])");
    auto world = preparedWorld(folder.t.path());
    EXPECT_EQ(world->stitchByName.at("X"), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(world->stitchByName.at("X2Y"), (std::vector<int>{5}));
    EXPECT_EQ(world->stitchByName.size(), 2u);

    const std::string bank = *world->lib->globalBank("stitch", 0);
    std::set<const SFXSample*> heard;
    SplitMix rng(5);
    // Forty picks from a group of three make a miss very unlikely, and the fixed seed repeats the
    // same picks on every run.
    for (int i = 0; i < 40; ++i) world->playStitch("X", {}, rng);
    for (const auto& v : voicesTagged(*world->mixer, "stitch")) heard.insert(v->sample.get());
    // Compares addresses, which relies on the library handing out the same object whenever a
    // sample is asked for again.
    EXPECT_EQ(heard, (std::set<const SFXSample*>{world->lib->sample(bank, 0).get(), world->lib->sample(bank, 1).get(),
                                                 world->lib->sample(bank, 2).get()}));
}

TEST(SFXWorld, AMixerNobodyPullsKeepsNoStoppedVoicesAndFewOneShots) {
    auto world = preparedWorld();
    SplitMix rng(3);
    for (int i = 0; i < 100; ++i) world->playStitch("CRSH_CAR_2_CAR_FRNT_HRD", {}, rng);
    const Vehicles cops{aiCar(1, AIVehicle::Kind::cop, {10, 0, 0})};
    cops[0]->lights = true;
    SFXWorld::Frame f;
    f.ai = cops;
    world->update(f);
    ASSERT_EQ(world->sirens.size(), 1u);
    // Held here so that its stop flag can still be read after the world and the mixer have let it
    // go.
    const std::shared_ptr<SFXSampleVoice> siren = world->sirens.at(1).voice;
    cops[0]->lights = false;
    world->update(f);
    EXPECT_TRUE(siren->params.stop);
    const auto& voices = world->mixer->voices;
    EXPECT_EQ(std::count(voices.begin(), voices.end(), siren), 0);
    EXPECT_EQ(voicesTagged(*world->mixer, "stitch").size(), SFXWorld::kMaxUnheardOneShots);
    // Counts every voice, stopped ones included, where voicesTagged skips those. What remains is
    // the capped one-shots and the cop's engine; the siren has gone without any render to clear it
    // out.
    EXPECT_EQ(voices.size(), SFXWorld::kMaxUnheardOneShots + world->copEngines.size());
}

// A physics car of the sample at p.
std::shared_ptr<Car> physicsCar(PhysicsGround& ground, glm::vec3 p) {
    auto car = std::make_shared<Car>();
    car->specs = PhysicsFile::load(sampleData())->specs("BMWM3GTRE46");
    car->bodyHalf = {2.25f, 0.9f, 0.65f};
    car->place(p, 0, ground, 1);
    return car;
}

TEST(SFXWorld, SplitScreenCarsArePannedApartForTwoAndCentredForMore) {
    FlatWorld flat;
    auto world = preparedWorld();
    std::vector<std::shared_ptr<Car>> cars;
    for (int i = 0; i < 3; ++i) cars.push_back(physicsCar(flat.world, {10.0f * float(i), 0, 0}));
    struct Case {
        size_t players;
        std::vector<std::pair<float, float>> gains;
    };
    // The squares of each pair add up to about 1 (0.872² + 0.489², or 0.707² twice), so panning
    // moves a car without changing its power. With two players the first leans left and the second
    // right.
    const Case cases[] = {
        {1, {{0.707f, 0.707f}}},
        {2, {{0.872f, 0.489f}, {0.489f, 0.872f}}},
        {3, {{0.707f, 0.707f}, {0.707f, 0.707f}, {0.707f, 0.707f}}},
    };
    for (const Case& c : cases) {
        // Captures the case by reference, so it may be called only within this round; the next one
        // replaces it before updating.
        world->localCarsProvider = [&] { return std::vector(cars.begin(), cars.begin() + std::ptrdiff_t(c.players)); };
        world->update({});
        ASSERT_EQ(world->soundingCars.size(), c.players);
        for (size_t i = 0; i < c.players; ++i) {
            const SFXWorld::SoundingCar& s = world->soundingCars[i];
            EXPECT_TRUE(s.local);
            EXPECT_EQ(s.car.lock(), cars[i]);
            EXPECT_NEAR(s.space.gainL, c.gains[i].first, 1e-3) << c.players << " players, car " << i;
            EXPECT_NEAR(s.space.gainR, c.gains[i].second, 1e-3) << c.players << " players, car " << i;
            // The cars stand 10 m apart, yet a local car counts as being at its listener.
            EXPECT_FLOAT_EQ(s.space.distance, 0);
        }
    }
}

TEST(SFXWorld, RaceOpponentsSoundNearestFirstAtMostFourAndNoCarIsHeldOnceGone) {
    FlatWorld flat;
    auto world = preparedWorld();
    SFXWorld::Frame f;
    f.drive = true;
    f.player = physicsCar(flat.world, {0, 0, 0});
    f.racers.push_back(f.player);
    // Racers 1 to 6 stand at x = 60 down to 10, so the later in the list, the nearer to the
    // player. The four heard are racers 6, 5, 4 and 3, which is where 7 - i comes from; 2, 1 and
    // the car at 500 are left out. The player is in the list as well but sounds once.
    for (int i = 0; i < 6; ++i) f.racers.push_back(physicsCar(flat.world, {60.0f - 10.0f * float(i), 30, 0}));
    f.racers.push_back(std::make_shared<Car>());  // an arcade car, the farthest
    f.racers.back()->position = {500, 0, 0};
    world->update(f);
    ASSERT_EQ(world->soundingCars.size(), 5u);
    EXPECT_EQ(world->soundingCars[0].car.lock(), f.player);
    EXPECT_TRUE(world->soundingCars[0].local);
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(world->soundingCars[i].car.lock(), f.racers[7 - i]) << i;
        EXPECT_FALSE(world->soundingCars[i].local);
        EXPECT_NEAR(world->soundingCars[i].space.distance, glm::length(f.racers[7 - i]->position - f.chasePos), 1e-3);
    }
    EXPECT_EQ(world->aiPositions.size(), 5u) << "the four heard and the player";

    // A weak pointer, so once the frame's list is cleared only the world could keep this car
    // alive.
    const std::weak_ptr<const Car> gone = world->soundingCars[1].car;
    f.racers.clear();
    world->update(f);
    EXPECT_TRUE(gone.expired()) << "the world holds no sounding car beyond its frame";
    EXPECT_EQ(world->soundingCars.size(), 1u);
}

TEST(SFXWorld, TheCameraListenerFollowsTheViewAndMovesWithIt) {
    // Not prepared: listeners and clock work without a library.
    SFXWorld world;
    SFXWorld::Frame f;
    f.dt = 0.5f;
    f.camPos = {10, 0, 0};
    f.yaw = float(M_PI / 2);
    world.update(f);
    ASSERT_EQ(world.listeners.size(), 1u);
    EXPECT_NEAR(world.listeners[0].forward.y, 1, 1e-6);
    EXPECT_EQ(world.listeners[0].velocity, glm::vec3(0)) << "no previous position";
    f.camPos = {10, 5, 0};
    world.update(f);
    // 5 m in a step of 0.5 s gives 10 m/s.
    EXPECT_EQ(world.listeners[0].velocity, glm::vec3(0, 10, 0));

    f.drive = true;
    f.chasePos = {0, 0, 2};
    // Eye and target coincide, so there is no direction to normalise and the listener falls back
    // to pointing up.
    f.chaseTarget = {0, 0, 2};
    world.update(f);
    EXPECT_EQ(world.listeners[0].forward, glm::vec3(0, 0, 1)) << "a vanished view direction still points somewhere";
    f.carCamEye = glm::vec3(3, 4, 5);
    world.update(f);
    EXPECT_EQ(world.listeners[0].position, glm::vec3(3, 4, 5));

    // The provider replaces the camera's listener instead of adding to it. Distance is taken to
    // the nearest: 3 from the second listener, against about 4.24 from the first.
    world.listenersProvider = [] { return std::vector<SFXListener>{{{1, 1, 1}}, {{2, 2, 2}}}; };
    world.update(f);
    EXPECT_EQ(world.listeners.size(), 2u);
    EXPECT_FLOAT_EQ(world.listenerDistance({2, 2, 5}), 3);
    // Five updates of 0.5 s each.
    EXPECT_FLOAT_EQ(world.clock, 2.5f);
}

}  // namespace
}  // namespace sorvanne::test
