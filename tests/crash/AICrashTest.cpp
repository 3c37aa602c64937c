/*
 * Runs police cars through whole AI world updates and checks what crash state does to them: fading
 * shock, wrecks, timed immobilisation and slides. The fixture builds a one-road world whose crash
 * hook passes each cop, with the fixture's crash data or null, to the code under test. A test sets
 * fields on a cop, runs frames and reads back speed, mode, lights and position. Crash specs have
 * to be added before the frame that looks them up.
 */
#include "ai/AITesting.h"
#include "ai/PoliceManager.h"
#include "crash/AICrash.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace aicrashtest {
namespace {

using Role = AIVehicle::CopRole;

constexpr float kTol = 1e-4f;

// One road along +x; no player, and the camera stays at the origin.
RoadGraph aicrashRoads() {
    RoadGraph g;
    const int from = g.node({-500, 50, 0}), to = g.node({500, 50, 0});
    g.seg(from, to);
    return g;
}

// Each frame is 0.1 s long, and the expected numbers in the tests are worked out from that step.
void frame(AIWorld& world) { world.update(0.1f, AIPlayer{}, glm::vec3(0.0f), {1, 0, 0}, std::nullopt); }

// A police level that sends no patrols of its own.
std::string aicrashTables() {
    using Json = nlohmann::json;
    return Json{{"heatTable", {"h1"}}, {"pursuitLevels", {{"h1", {{"NumPatrolCars", 0}}}}}}.dump();
}

// Cops of type "copmidsize" with model "COPBOX" on the road along +x, their crash handling installed
// as crash physics would install it.
struct CrashPolice : SmallAIWorld {
    std::unique_ptr<CrashData> crash;

    explicit CrashPolice(bool withData = true) : SmallAIWorld(aicrashRoads(), aicrashTables()) {
        if (withData) crash = std::make_unique<CrashData>(flat.folder.path());
        // The lambda keeps this and reads crash at each call. Specs added after construction are
        // therefore seen, but the fixture must stay at its address while the world can still call
        // the hook.
        world->copCrashStep = [this](AIVehicle& cop, float dt) {
            return sorvanne::copCrashStep(cop, *world, *world->police, crash.get(), dt);
        };
    }
    // Writes through crash, so it needs a fixture built with data. Without a shock time the entry
    // exists but has no damage block, which the shock test tells apart from having no entry.
    void specs(const std::string& key, std::optional<float> shockTime) {
        VehicleCrashSpecs s;
        s.name = key;
        if (shockTime) {
            s.damage.emplace();
            s.damage->shockTime = *shockTime;
        }
        crash->vehicles[key] = s;
    }
    AIVehicle& cop(float x, Role role) {
        // The road starts at x = -500, so a distance of 500 + x along it puts the car at world x.
        AIVehicle& v = car(0, 500 + x, true, CarKind::cop, boxModel("COPBOX"));
        v.typeName = "copmidsize";
        v.copRole = role;
        v.lights = true;
        return v;
    }
};

TEST(CopCrashStep, ShockWearsOffOverTheCarsShockTimeWhileThePoliceKeepDriving) {
    struct Case {
        const char* name;
        bool data;
        const char* key;  // the crash specs entry, when there is one
        std::optional<float> shockTime;
        float shock, want;
    };
    // One frame takes 0.1 / shockTime off the shock: over 3 s that is 0.033, over 0.5 s it is 0.2,
    // so 0.9 drops to 0.7. A shock of 0.01 stops at zero instead of going negative. Where no
    // usable shock time is found, the shock is gone after a single frame.
    const Case cases[] = {
        {"by type name", true, "copmidsize", 3.0f, 0.9f, 0.9f - 0.1f / 3},
        {"by model name", true, "copbox", 0.5f, 0.9f, 0.7f},
        {"worn off", true, "copmidsize", 3.0f, 0.01f, 0},
        {"no damage specs", true, "copmidsize", std::nullopt, 0.9f, 0},
        {"zero shock time", true, "copmidsize", 0.0f, 0.9f, 0},
        {"unknown car", true, nullptr, std::nullopt, 0.9f, 0},
        {"no crash data", false, nullptr, std::nullopt, 0.9f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrashPolice w(c.data);
        if (c.key) w.specs(c.key, c.shockTime);
        AIVehicle& cop = w.cop(0, Role::patrol);
        cop.speed = 10;
        cop.damage.shock = c.shock;
        frame(*w.world);
        EXPECT_NEAR(cop.damage.shock, c.want, kTol);
        EXPECT_EQ(cop.mode, AIVehicle::Mode::lane);
        EXPECT_GT(cop.pos.x, 0.5f) << "driven along its lane";
        EXPECT_TRUE(cop.lights);
        EXPECT_EQ(cop.immobilized, 0.0f);
    }

    // Lookup order: the type name before the model name.
    CrashPolice both;
    both.specs("copmidsize", 3.0f);
    both.specs("copbox", 0.5f);
    const AIVehicle& cop = both.cop(0, Role::patrol);
    ASSERT_NE(crashSpecs(cop, both.crash.get()), nullptr);
    EXPECT_EQ(crashSpecs(cop, both.crash.get())->name, "copmidsize");
}

TEST(CopCrashStep, AWreckedCopBrakesToAStandstillWithItsLightsOffForGood) {
    CrashPolice w;
    AIVehicle& cop = w.cop(0, Role::patrol);
    cop.speed = 10;
    cop.damage.total = 1;
    const glm::vec3 at = cop.pos;
    frame(*w.world);
    // Braking takes 9 per second, so 0.1 s brings 10 down to 9.1. The 30 further frames could take
    // off 27, which shows that the speed stops at zero.
    EXPECT_NEAR(cop.speed, 9.1f, kTol);
    EXPECT_TRUE(cop.braking);
    EXPECT_FALSE(cop.lights);
    EXPECT_EQ(cop.mode, AIVehicle::Mode::parked);
    EXPECT_EQ(cop.pos, at) << "not driven";
    for (int i = 0; i < 30; ++i) frame(*w.world);
    EXPECT_EQ(cop.speed, 0.0f);
    EXPECT_EQ(cop.mode, AIVehicle::Mode::parked);
    EXPECT_EQ(cop.pos, at);

    // A wreck thrown into free motion rolls on at the wreck's deceleration.
    CrashPolice slid;
    AIVehicle& thrown = slid.cop(0, Role::pursuit);
    thrown.damage.destroy();
    thrown.yaw = 0;
    thrown.beginDynamic({20, 0}, 0);
    const float x = thrown.pos.x;
    frame(*slid.world);
    // The speed drops by 0.265 in the frame, and the move uses the reduced speed: 19.735 * 0.1 =
    // 1.9735.
    EXPECT_NEAR(thrown.dynVel.x, 19.735f, kTol);
    EXPECT_NEAR(thrown.pos.x, x + 1.9735f, kTol);
    EXPECT_FALSE(thrown.lights);
    EXPECT_EQ(thrown.mode, AIVehicle::Mode::parked);
}

TEST(CopCrashStep, AnImmobilisedCopIsHeldUntilItsTimeRunsOut) {
    CrashPolice w;
    AIVehicle& cop = w.cop(0, Role::patrol);
    cop.speed = 5;
    cop.immobilized = 0.25f;
    const glm::vec3 at = cop.pos;
    frame(*w.world);
    frame(*w.world);
    // Two frames take 0.2 from 0.25 s and 1.8 from the speed of 5.
    EXPECT_NEAR(cop.immobilized, 0.05f, kTol);
    EXPECT_NEAR(cop.speed, 3.2f, kTol);
    EXPECT_EQ(cop.mode, AIVehicle::Mode::parked);
    EXPECT_FALSE(cop.lights);
    EXPECT_EQ(cop.pos, at);
    frame(*w.world);
    // The third frame carries the timer below zero, where it is left unclamped, and the cop drives
    // again within that same frame.
    EXPECT_NEAR(cop.immobilized, -0.05f, kTol);
    EXPECT_EQ(cop.mode, AIVehicle::Mode::lane) << "the patrol took it back";
    EXPECT_GT(cop.pos.x, at.x);
}

TEST(CopCrashStep, ASlidingCopGoesBackOnTheRoadOnceCalmUnlessItHoldsARoadblock) {
    struct Case {
        Role role;
        AIVehicle::Mode before, after;
        float laneLock;
    };
    const Case cases[] = {
        {Role::patrol, AIVehicle::Mode::free, AIVehicle::Mode::lane, 1.5f},
        {Role::roadblock, AIVehicle::Mode::parked, AIVehicle::Mode::parked, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.role));
        CrashPolice w;
        AIVehicle& cop = w.cop(0, c.role);
        cop.mode = c.before;
        cop.pos.y += 3;
        cop.beginDynamic({3, 0}, 0);
        const float x = cop.pos.x;
        frame(*w.world);
        // The slide slows from 3 to 2.66 first and then moves the car 0.266.
        EXPECT_NEAR(cop.pos.x, x + 0.266f, kTol) << "slid, not driven";
        EXPECT_EQ(cop.mode, c.before);
        EXPECT_TRUE(cop.lights);
        // The limit of 20 frames keeps the loop finite; the assertion after it reports a slide
        // that has not ended. Stopping on the frame that clears dyn means laneLock is read just as
        // the slide ends.
        for (int i = 0; i < 20 && cop.dyn; ++i) frame(*w.world);
        ASSERT_FALSE(cop.dyn);
        EXPECT_EQ(cop.mode, c.after);
        EXPECT_EQ(cop.laneLock, c.laneLock);
    }
}

}  // namespace
}  // namespace aicrashtest
}  // namespace sorvanne::test
