// The sound world beside the AI's crash world and helicopter, wired as the engine's sound hook-up
// wires them.
#include "audio/SFXWorldTesting.h"

#include "ai/AITesting.h"
#include "ai/PoliceHeli.h"
#include "ai/PoliceManager.h"
#include "crash/CrashWorld.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsFile.h"
#include "physics/PhysicsMath.h"
#include "vehicle/Car.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace {

// Both callbacks hold the sound world by reference, so it must still exist whenever the AI or the
// crash world calls them. The helicopter's timer and index are passed through by reference, so its
// caller keeps the chop state between calls. A null crash leaves only the helicopter wired.
void hookUp(SFXWorld& sound, AIWorld& ai, CrashWorld* crash) {
    ai.heliSound = [&sound](float dt, const PoliceHeli& heli, float& chopTimer, int64_t& chopIndex) {
        sound.heliSound(dt, heli.pos, heli.vel, chopTimer, chopIndex);
    };
    if (crash)
        crash->sounds.playStitch = [&sound](const std::string& group, const SFXSpace& space, SplitMix& rng) {
            sound.playStitch(group, space, rng);
        };
}

TEST(SFXWorldCrash, ACarToCarCrashAddsStitchedVoices) {
    SmallAIWorld s(straightRoad(-300, 300));
    ::testing::internal::CaptureStdout();
    auto made = std::make_unique<CrashWorld>(*s.world, std::make_shared<const CrashData>(sampleData()));
    ::testing::internal::GetCapturedStdout();
    // Taken before the move: the AI world owns the crash world from the next line on, and the
    // object itself stays where it is, so this pointer remains good.
    CrashWorld* crash = made.get();
    s.world->crash = std::move(made);
    auto sound = preparedWorld();
    hookUp(*sound, *s.world, crash);

    auto model = std::make_shared<AIModel>(*boxModel("TRAF4DSEDA", 2.4f, 0.95f));
    model->hasDamageParts = true;
    AIVehicle& sedan = s.car(0, 320, true, CarKind::traffic, model);
    sedan.mode = CarMode::parked;
    auto car = std::make_shared<Car>();
    car->specs = PhysicsFile::load(sampleData())->specs("BMWM3GTRE46");
    car->bodyHalf = {2.25f, 0.9f, 0.65f};
    car->halfLength = 2.25f;
    car->halfWidth = 0.9f;
    // Level with the sedan and 14 m short of it along x; at the 25 m/s set below, the centres
    // would meet after 0.56 s.
    car->place({sedan.pos.x - 14, sedan.pos.y, 0}, 0, s.flat.world, 1);
    PVehicle& v = *car->vehicle;
    // Forward is the body's local z, turned into the world by its orientation. Suspension and
    // engine are given the same 25 so that they agree with the moving body from the first step.
    v.rb.linearVel = rotate(v.rb.orientation, {0, 0, 1}) * 25.0f;
    v.susp.matchSpeed(25);
    v.engine.matchSpeed(25);

    // Ends at the first stitch requested, or after 60 steps without one, which the assertion below
    // then reports.
    for (int i = 0; i < 60 && crash->sounds.requested.empty(); ++i) {
        car->update(kPhysicsStep, Car::Input{}, s.flat.world);
        crash->cars = {{car, CrashBody::Role::player}};
        AIPlayer player = humanAt(car->position, 25);
        s.world->update(kPhysicsStep, player, glm::vec3(0.0f), {1, 0, 0}, std::nullopt);
        SFXWorld::Frame f;
        f.dt = kPhysicsStep;
        f.camPos = car->position + glm::vec3(-7, 0, 2);
        f.ai = s.world->vehicles;
        sound->update(f);
        // Copied once the sound world has placed its listener for this camera, so the crash world
        // works with it from the next step on.
        crash->sounds.listeners = sound->listeners;
    }
    ASSERT_FALSE(crash->sounds.requested.empty());
    EXPECT_EQ(crash->sounds.requested.begin()->first.rfind("CRSH_CAR_2_CAR_", 0), 0u);
    const auto stitched = voicesTagged(*sound->mixer, "stitch");
    ASSERT_FALSE(stitched.empty());
    // The sum is tested because panning may leave one side silent.
    EXPECT_GT(stitched[0]->params.gainL + stitched[0]->params.gainR, 0);
}

TEST(SFXWorldCrash, AHelicopterInTheAirChopsWhileWithin600mOfTheListener) {
    using Json = nlohmann::json;
    RoadGraph g;
    const int from = g.node({-1000, 0, 0}), to = g.node({1000, 0, 0});
    g.seg(from, to);
    const Json cops = Json::array({{{"copType", "copheli"}, {"model", "COPHELI"}, {"count", 1}}});
    const std::string tables = Json{{"heatTable", {"h1"}}, {"pursuitLevels", {{"h1", {{"cops", cops}}}}}}.dump();
    SmallAIWorld s(g, tables, {"COPHELI"});
    s.world->player.exists = true;
    s.world->police->state = PoliceManager::State::chase;
    HeliManager& manager = *s.world->heli;
    manager.forceSpawn = true;
    auto sound = preparedWorld();
    hookUp(*sound, *s.world, nullptr);

    ::testing::internal::CaptureStdout();
    manager.update(1 / 60.0f);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(manager.heli);
    struct Case {
        glm::vec3 listener;
        size_t chops;
    };
    // It spawns 250 m behind the player and 60 m up.
    for (const Case c : {Case{{0, 0, 0}, 17}, Case{{1000, 0, 0}, 0}}) {
        sound->listeners = {SFXListener{c.listener}};
        // Voices and timer start afresh, so each case counts its own chops only.
        sound->mixer->voices.clear();
        manager.chopTimer = 0;
        for (int i = 0; i < 120; ++i) manager.update(1 / 60.0f);
        EXPECT_EQ(voicesTagged(*sound->mixer, "heli").size(), c.chops) << c.listener.x;
    }
}

}  // namespace
}  // namespace sorvanne::test
