/*
 * Drives a whole engine on the sample city and checks how races and the career hook onto it. The
 * fixture builds the engine, its data and a small off-screen target; the tests then step frames by
 * hand and read back what the race system, the scene lists and the crash world hold. Career and
 * RaceSystem are reached through process-wide accessors, so tests that change the career put back
 * what they found. Destroying the engine is part of the checks: the shared race system and the
 * career's movie service must go with it.
 */
#include "ai/AIWorld.h"
#include "career/Career.h"
#include "core/GameData.h"
#include "crash/CrashWorld.h"
#include "engine/Engine.h"
#include "movies/Movies.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "race/RaceSystem.h"
#include "render/TileStreamer.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sorvanne {
namespace engine_race_test {

namespace gpu = platform::gpu;

class EngineRaces : public test::GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        // With no device the engine, data and target stay null, so nothing here may be used.
        if (!device) return;
        data = std::make_shared<GameData>(std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680");
        ::testing::internal::CaptureStdout();
        engine = std::make_unique<Engine>(device, data, gpu::PixelFormat::bgra8Unorm);
        startOutput = ::testing::internal::GetCapturedStdout();
        target = device->makeTexture({gpu::PixelFormat::bgra8Unorm, 64, 36, 1, gpu::TextureUsage::shaderReadRenderTarget});
    }
    // Waits for the GPU, so results can be read as soon as it returns. The step is a sixtieth of a
    // second but the clock passed last stays 0.
    void frame() {
        auto cb = engine->queue->commandBuffer();
        engine->frame(*cb, target, 1.0f / 60, 1, 0);
        cb->commit();
        cb->waitUntilCompleted();
    }

    std::shared_ptr<GameData> data;
    std::unique_ptr<Engine> engine;
    std::shared_ptr<gpu::Texture> target;
    std::string startOutput;
};

TEST_F(EngineRaces, TheEngineBindsTheRacesAndTheirHookFollowsThePlayersCar) {
    // The effects' line may follow: the effects load once a process, whichever engine comes first.
    EXPECT_THAT(startOutput,
                testing::StartsWith("Choques: 3 coches con volúmenes · 13 rompibles · 1 derrumbes de persecución\n"
                                    "Helicóptero: hoja de vuelo con 4 triángulos\n"
                                    "IA: 148 segmentos · 2 patrones de tráfico · 5 niveles de calor · 4 zonas\n"
                                    "Carreras: 16 pruebas · 17 bins · 20 hitos · 4 grupos de vallas\n"));
    const std::shared_ptr<RaceSystem> races = engine->races;
    ASSERT_TRUE(races);
    EXPECT_EQ(RaceSystem::shared(), races);
    // Compared by address: the race world must write into this engine's own mesh list and
    // collision, not into copies.
    EXPECT_EQ(races->world.scene.extraMeshes, &engine->extraMeshes);
    EXPECT_EQ(races->world.scene.collision, engine->collision.get());

    // An engage zone around the safehouse, where the player's car appears.
    RaceEvent event = *races->db->event("SPRINT_AVENIDA");
    const glm::vec3 home = Engine::safehouseRespawn(*engine->data)->first;
    // The event was copied out of the database, so moving its zone here leaves the stored event as
    // it was.
    event.engage->pos = {home.x, home.y, 0};
    races->setWorldEvents({event});
    frame();
    EXPECT_FALSE(races->promptEvent) << "the free camera is offered nothing";

    // Another owner's entries at the same plug-in points, which the race must leave alone.
    int otherFilterCalls = 0;
    // The handle returned by add keeps the entry in place and dropping it removes the entry, so
    // all three handles must live until the last checks. Their entries come first in each list,
    // which puts the race's own at index 1.
    const auto otherFilter = engine->driverFilters.add([&](DriverInput&, bool&, float) { ++otherFilterCalls; });
    const std::shared_ptr<GPUMesh> tile = engine->streamer->tiles().at(0).far;
    const auto otherMeshes = engine->extraMeshes.add({tile});
    const auto otherCars = engine->extraCars.add({SceneCar{}});

    engine->toggleMode();
    ASSERT_TRUE(engine->car);
    frame();
    EXPECT_EQ(races->promptEvent, "SPRINT_AVENIDA");
    EXPECT_FALSE(races->prevAccept);
    // Accept starts the race on the engine: the player's car at the back of the grid, its
    // controls through the race, the opponents' cars built from the data folder (a preset, a car
    // type and a fallback), drawn and taking part in crash physics.
    engine->keys = {76};
    ::testing::internal::CaptureStdout();
    frame();
    const std::string opening = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(races->prevAccept);
    const std::shared_ptr<RaceSession> session = races->session;
    ASSERT_TRUE(session);
    // The data folder's mission scripts load with the first race and say so first.
    const size_t race = opening.find("Carrera 1.1.1 (SPRINT_AVENIDA): 4 corredores");
    // An absent line gives npos, which is ruled out before substr runs: substr(0, npos) would hand
    // back the whole text.
    EXPECT_TRUE(race == 0 || (race != std::string::npos && opening.substr(0, race).starts_with("Guiones: ")))
        << opening;
    EXPECT_EQ(session->context, RaceContext::career);
    EXPECT_EQ(session->racers.back().car, engine->car);
    EXPECT_EQ(engine->driverFilters.size(), 2u);
    EXPECT_EQ(engine->extraMeshes.size(), 2u) << "the race's barriers beside the other owner's";
    // The race began inside the last frame, so one more is stepped before the opponents are looked
    // for among the drawn cars and crash bodies.
    frame();
    ASSERT_EQ(engine->extraCars.size(), 2u);
    // Four racers less the player leave three.
    EXPECT_EQ(engine->extraCars[1].size(), 3u) << "the opponents after the other owner's car";
    const size_t meshEntries = engine->extraMeshes.size();
    const CrashWorld* crash = engine->crashWorld();
    ASSERT_TRUE(crash);
    std::vector<std::pair<const Car*, CrashBody::Role>> listed;
    for (const auto& [car, role] : crash->cars) listed.emplace_back(car.get(), role);
    std::vector<std::pair<const Car*, CrashBody::Role>> expected = {{engine->car.get(), CrashBody::Role::player}};
    // The player is the last racer and is already listed first, so the loop stops one short.
    // Writing it as i + 1 also avoids the unsigned wrap that size() - 1 would give on an empty
    // list.
    for (size_t i = 0; i + 1 < session->racers.size(); ++i)
        expected.emplace_back(session->racers[i].car.get(), CrashBody::Role::racer);
    EXPECT_EQ(listed, expected) << "the player, then every opponent as a racer";
    EXPECT_GT(engine->collision->dynamicWalls.size(), 0u) << "the race's barriers stand";

    ::testing::internal::CaptureStdout();
    // The local session pointer keeps the object alive while the race system lets go of it inside
    // this call. The session, its walls and its filter must be gone on return, before another
    // frame runs.
    session->abandon();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Carrera 1.1.1 abandonada\n");
    EXPECT_FALSE(races->session);
    EXPECT_TRUE(engine->collision->dynamicWalls.empty());
    // The other owner's entries stay, and only theirs.
    EXPECT_TRUE(otherFilter);
    EXPECT_EQ(engine->driverFilters.size(), 1u);
    ASSERT_TRUE(otherCars);
    EXPECT_EQ(otherCars->size(), 1u);
    EXPECT_EQ(engine->extraCars.size(), 1u);
    ASSERT_TRUE(otherMeshes);
    EXPECT_EQ(*otherMeshes, std::vector<std::shared_ptr<GPUMesh>>{tile});
    EXPECT_EQ(engine->extraMeshes.size(), meshEntries) << "the barriers' entry stays, empty";
    const int callsBefore = otherFilterCalls;
    frame();
    EXPECT_EQ(otherFilterCalls, callsBefore + 1) << "the other owner's filter still runs";
    // Read after a frame, unlike the walls above.
    ASSERT_EQ(crash->cars.size(), 1u) << "the opponents left crash physics with the race";
    EXPECT_EQ(crash->cars[0].second, CrashBody::Role::player);

    // Barriers can stand without a race too: no session runs here, and applying one group raises
    // one wall.
    races->world.binGroups = {{"BARRIER_LOCKED_NORTE", false}};
    races->world.apply();
    EXPECT_EQ(engine->collision->dynamicWalls.size(), 1u);

    // The test still holds races, so the race system object outlives the engine; shared() must
    // turn null all the same.
    engine.reset();
    EXPECT_FALSE(RaceSystem::shared()) << "a destroyed engine's race system is no longer shared";
}

TEST_F(EngineRaces, TheMinimapSeesTheCareerOnlyWhileItRunsOnThisEngine) {
    ASSERT_TRUE(engine->ui_mapCareer);
    Career& career = Career::shared();
    ASSERT_EQ(career.engine(), engine.get());
    // The career belongs to the process, so both values changed below are kept for putting back at
    // the end.
    const bool wasActive = career.active;
    const int64_t wasBin = career.save.currentBin;
    career.active = false;
    EXPECT_FALSE(engine->ui_mapCareer()) << "no career runs";
    career.active = true;
    career.save.currentBin = 12;
    // The view is made afresh at each call: bin 12, set on the line above, shows without a frame
    // in between.
    const auto view = engine->ui_mapCareer();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->bin, 12);
    EXPECT_EQ(view->nextBossRace, career.nextBossRace());
    career.active = wasActive;
    career.save.currentBin = wasBin;
}

TEST_F(EngineRaces, TheCareerPlaysItsMoviesThroughTheServiceOfItsEngineUntilTheEngineGoes) {
    Career& career = Career::shared();
    ASSERT_EQ(career.engine(), engine.get());
    EXPECT_FALSE(career.movies().storyMovies()) << "no movie service yet";

    test::TempFolder home;
    Movies movies;
    movies.log = [](const std::string&) {};
    movies.realtimePlayers = false;
    movies.prepare(data->root, std::nullopt, {{"sorvanne"}, std::nullopt, home.path()});
    engine->attachMovies(movies);
    EXPECT_FALSE(career.movies().storyMovies()) << "read when asked: the game's start-up sets it after";
    movies.gameMoments = true;
    EXPECT_TRUE(career.movies().storyMovies());
    career.movies().playSequence({"PSA", "ATTRACT_MOVIE"}, nullptr);
    // Two names give two entries in the order asked, so index 1 is the last of them.
    ASSERT_EQ(movies.queue.size(), 2u);
    EXPECT_EQ(movies.queue[1].name, "ATTRACT_MOVIE");

    // Marked in the career's own save; never the player's file.
    const bool wasActive = career.active, wasPersisting = career.persist;
    const auto wasSeen = career.save.moviesSeen;
    career.active = true;
    // Switched off before markSeen, which changes the save. The list is emptied as well, so the
    // one name found afterwards can only come from that call.
    career.persist = false;
    career.save.moviesSeen.reset();
    career.movies().markSeen("PURSUIT_TUTORIAL");
    EXPECT_EQ(career.save.moviesSeen, std::optional(std::vector<std::string>{"PURSUIT_TUTORIAL"}));
    career.active = wasActive;
    career.persist = wasPersisting;
    career.save.moviesSeen = wasSeen;

    // The movies object is local to the test and the engine belongs to the fixture, so without
    // this reset the engine would outlive the service attached to it.
    engine.reset();
    EXPECT_FALSE(career.movies().storyMovies()) << "gone with the engine";
}

}  // namespace engine_race_test
}  // namespace sorvanne
