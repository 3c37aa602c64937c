/*
 * Runs the crash test rig on a sample city and checks what its scenarios rest on: the autopilot's
 * pedals and steering, the search for a long straight, the placing of parked cars, the frame clock
 * and timings, and the overlap measure. Tests that only add to a rig share one built for the
 * suite; the others build their own, to give it other options or to destroy it. A rig cannot be
 * made without a GPU, and the tests that need one are then skipped. The autopilot, scenario list
 * and overlap tests need none.
 */
#include "ai/AIRenderer.h"
#include "ai/AITestDriver.h"
#include "ai/AIWorld.h"
#include "app/CrashScenarios.h"
#include "app/CrashTestMode.h"
#include "app/CrashTestRig.h"
#include "app/Options.h"
#include "app/SeatedTestDriver.h"
#include "app/WindowlessRun.h"
#include "crash/CrashBody.h"
#include "crash/CrashEvent.h"
#include "crash/CrashWorld.h"
#include "engine/Engine.h"
#include "platform/Dispatch.h"
#include "platform/GPUTesting.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace sorvanne {
namespace crash_test_rig_test {

namespace fs = std::filesystem;

const std::string kSample = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";

// The extra arguments follow the shared ones: the program's name, the sample data and a 64x36
// picture that keeps the frames cheap to draw.
Options optionsFor(std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"sorvanne", "--data", kSample, "--size", "64x36"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Options::parse(arguments);
}

TEST(CrashTestAutopilot, HoldsTheSpeedAndSteersTowardTheTarget) {
    struct Case {
        const char* name;
        float kmh;  // the car's speed
        std::optional<glm::vec3> target;
        // Expected pedals and steering. The steer is 2.5 times the sine of the angle to the
        // target, cut at 1: a target 50 m ahead and 5 m to the left gives 2.5 * 0.0995 = 0.249,
        // one square to the left gives 2.5 and so 1. Gas is full well below the aimed speed, 0.3
        // around it and 0 from five over.
        float gas, left, right;
    };
    // The car stands at the origin facing +x; the autopilot aims for 50 km/h.
    const Case cases[] = {
        {"slower", 20, std::nullopt, 1, 0, 0},
        {"at the speed", 50, std::nullopt, 0.3f, 0, 0},
        {"a little faster", 54, std::nullopt, 0.3f, 0, 0},
        {"five over", 55, std::nullopt, 0, 0, 0},
        {"ahead", 20, glm::vec3(50, 0, 0), 1, 0, 0},
        {"ahead and to the left", 20, glm::vec3(50, 5, 0), 1, 2.5f * std::sin(std::atan2(5.0f, 50.0f)), 0},
        {"far left", 20, glm::vec3(0, 30, 0), 1, 1, 0},
        {"right", 20, glm::vec3(10, -30, 0), 1, 0, 1},
    };
    Car car;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The speed is in m/s and negative here, so a match shows that the autopilot goes by its
        // size: 54 km/h is given as -15.
        car.speed = -c.kmh / 3.6f;  // either way along the heading
        const DriverInput input = autopilot(car, 50, c.target);
        EXPECT_FLOAT_EQ(input.gas, c.gas);
        EXPECT_NEAR(input.steerLeft, c.left, 1e-4);
        EXPECT_NEAR(input.steerRight, c.right, 1e-4);
        EXPECT_EQ(input.brake, 0);
        EXPECT_FALSE(input.nos || input.lookBack || input.shiftUp || input.shiftDown);
    }
    // Heading +y, a target ahead and west of it lies to the left.
    car.yaw = std::acos(-1.0f) / 2;
    // Steering is relative to the heading: the target's bearing is about 101 degrees and the car's
    // is 90, which puts it 11 degrees to the left.
    EXPECT_GT(autopilot(car, 50, glm::vec3(-10, 50, 0)).steerLeft, 0);
}

// One rig on the sample city for the tests that only add to it.
class CrashTestRigOnSample : public ::testing::Test {
protected:
    // The folder comes first because the rig's screenshot path lies in it. The subfolder "out" is
    // left for the test that takes a shot to make, and a null rig for SetUp to deal with.
    static void SetUpTestSuite() {
        folder = new test::TempFolder;
        rig = CrashTestRig::make(optionsFor({"--screenshot", (*folder / "out" / "c.png").string()}));
    }
    // Lets the rig go before the folder its screenshot path points into.
    static void TearDownTestSuite() {
        rig.reset();
        delete folder;
    }
    // A skip here keeps the test body from running, so the bodies can use the rig without a null
    // check.
    void SetUp() override {
        if (!rig) GTEST_SKIP() << "no GPU";
    }

    // Static, since gtest makes a new fixture object for each test and the folder and rig have to
    // outlast them.
    static inline test::TempFolder* folder = nullptr;
    static inline std::shared_ptr<CrashTestRig> rig;
};

TEST_F(CrashTestRigOnSample, FindsTheLongStraightNearTheSafehouse) {
    // The avenue x = 400 runs 300 m north from y = 100 without a junction; the streets y = 200 and
    // 300 cross it unjoined, their middles farther from this point than the avenue's.
    const auto s = rig->straight({400, 255, 0.5f}, 140);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->start.x, 400, 0.01);
    // The 140 m run goes from y = 115 to 255, within the avenue's 100 to 400.
    EXPECT_NEAR(s->start.y, 115, 0.01);
    EXPECT_NEAR(s->dir.x, 0, 1e-4);
    EXPECT_NEAR(s->dir.y, 1, 1e-4);
    EXPECT_EQ(s->dir.z, 0);
    EXPECT_NEAR(rig->ai->net.segs[size_t(s->seg)].length, 300, 1);
    // From here the avenue's middle at (400, 250) is 45 m away, so the street y = 200 wins and the
    // direction turns to x.
    const auto street = rig->straight({400, 205, 0.5f}, 140);
    ASSERT_TRUE(street);
    EXPECT_NEAR(street->start.y, 200, 0.01);
    EXPECT_NEAR(street->dir.x, 1, 1e-4);
    EXPECT_FALSE(rig->straight({400, 120, 0.5f}, 2000)) << "no segment is that long";
    EXPECT_FALSE(rig->straight({50000, 50000, 0}, 140)) << "nothing within 1500 m";
}

TEST_F(CrashTestRigOnSample, PlacesParkedCarsOnTheGroundAndRemovesThemAll) {
    // Earlier tests may have left vehicles on the shared rig, and the counts below start from
    // none.
    rig->clearAI();
    const int64_t before = rig->ai->nextID;
    const auto cop = rig->makeAI("COPMIDSIZE", "copmidsize", AIVehicle::Kind::cop, {400, 200, 7}, 1.2f);
    ASSERT_TRUE(cop);
    // The counter is raised before it is used: with nextID at 7 the cop gets 8.
    EXPECT_EQ(cop->id, before + 1);
    EXPECT_EQ(cop->typeName, "copmidsize");
    EXPECT_EQ(cop->kind, AIVehicle::Kind::cop);
    EXPECT_EQ(cop->mode, AIVehicle::Mode::parked);
    EXPECT_FLOAT_EQ(cop->yaw, 1.2f);
    EXPECT_NEAR(cop->pos.z, 0, 0.01) << "on the road, not where it was asked for";
    const auto car = rig->makeAI("TRAF4DSEDA", "traf4dseda", AIVehicle::Kind::traffic, {400, 220, 0}, 0);
    ASSERT_TRUE(car);
    EXPECT_EQ(rig->ai->vehicles.size(), 2u);

    // A model whose build failed gives no car; the rig adds no word to the library's own line.
    ::testing::internal::CaptureStderr();
    // The wait is cut so that the two failing calls do not hold up the suite, and set back after
    // them because the other tests share this rig.
    rig->modelWait = 0.05;
    EXPECT_FALSE(rig->makeAI("NOSUCHCAR", "nosuchcar", AIVehicle::Kind::traffic, {400, 240, 0}, 0));
    EXPECT_FALSE(rig->makeAI("NOSUCHCAR", "nosuchcar", AIVehicle::Kind::traffic, {400, 240, 0}, 0));
    rig->modelWait = CrashTestRig::kModelWait;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("modelo de IA"), std::string::npos) << said;
    // The failed calls left nothing behind: still the cop and the traffic car.
    EXPECT_EQ(rig->ai->vehicles.size(), 2u);

    rig->clearAI();
    EXPECT_TRUE(rig->ai->vehicles.empty());
}

TEST_F(CrashTestRigOnSample, WithoutACameraTheTestStartsAtTheSafehouse) {
    const auto respawn = Engine::safehouseRespawn(*rig->engine().data);
    ASSERT_TRUE(respawn);
    // The shared rig is made without --cam, so its start falls back on the respawn place, taken
    // over unchanged.
    EXPECT_EQ(rig->start, respawn->first);
}

// Awaiting leaves the words to the caller (the model library says what it could not read); so
// does polling, which asks for a failed model again until its time is out.
TEST_F(CrashTestRigOnSample, AwaitingAModelLeavesTheWordsToTheCaller) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(rig->awaitModel("NOSUCHCAR", CrashTestRig::kModelWait));
    const double begun = platform::mediaTime();
    EXPECT_FALSE(rig->pollModel("NOSUCHCAR", 0.05, 10));
    // Only a lower bound is checked, as a busy machine may take longer.
    EXPECT_GE(platform::mediaTime() - begun, 0.05) << "a failed model is polled until the time is out";
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("modelo de IA NOSUCHCAR"), std::string::npos);
    // Failed requests do not spoil later ones: models that exist still come through, by waiting
    // and by polling.
    EXPECT_TRUE(rig->awaitModel("COPMIDSIZE", CrashTestRig::kModelWait));
    EXPECT_TRUE(rig->pollModel("TRAF4DSEDA", CrashTestRig::kModelWait, 10));
}

TEST_F(CrashTestRigOnSample, ASeatedTestDriverDrivesOnlyWhileItSits) {
    const auto model = rig->awaitModel("BMWM3GTRE46", CrashTestRig::kModelWait);
    ASSERT_TRUE(model);
    const auto car = rig->testCar(model);
    ASSERT_TRUE(car);
    // The driver has to outlive the seat, since the engine is given its address.
    const AITestDriver driver(car, 1);
    Engine& engine = rig->engine();
    ASSERT_TRUE(engine.aiRenderer);
    {
        // The constructor puts the driver and its car into the engine and the destructor takes
        // both out, so the inner scope marks how long it sits.
        const SeatedTestDriver seated(engine, driver);
        EXPECT_EQ(engine.testDriver, &driver);
        EXPECT_EQ(engine.aiRenderer->extraVehicles, std::vector{car});
    }
    EXPECT_EQ(engine.testDriver, nullptr);
    EXPECT_TRUE(engine.aiRenderer->extraVehicles.empty());
}

TEST_F(CrashTestRigOnSample, TimesOnlyRealFramesAndNamesShotsAfterTheBase) {
    const size_t before = rig->cpu.size();
    rig->frame(0);
    EXPECT_EQ(rig->cpu.size(), before) << "loading frames are not timed";
    EXPECT_GE(rig->frame(1.0f / 60), 0);
    EXPECT_EQ(rig->cpu.size(), before + 1);
    // A timed frame adds one entry to each of the three lists, which keeps entry i of one in step
    // with entry i of the others.
    EXPECT_EQ(rig->gpu.size(), rig->cpu.size());
    EXPECT_EQ(rig->crashMs.size(), rig->cpu.size());
    EXPECT_EQ(rig->crashMs.back(), rig->crash->lastCost);

    ASSERT_TRUE(rig->base);
    // The base is the screenshot path without its extension: out/c.png gives out/c, and a shot
    // named x goes to out/c-x.png.
    EXPECT_EQ(*rig->base, (*folder / "out" / "c").string());
    fs::create_directories(*folder / "out");
    ::testing::internal::CaptureStdout();
    rig->shot("frontal-1-golpe");
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(*folder / "out" / "c-frontal-1-golpe.png"));
}

// Simulated time moves with the frames' dt (a loading frame's by one step, which streaming runs
// on); a load with nothing left to load takes one frame.
TEST(CrashTestRig, TheClockMovesByTheFramesAndNothingToLoadTakesOneFrame) {
    auto rig = CrashTestRig::make(optionsFor({}));
    if (!rig) GTEST_SKIP() << "no GPU";
    Engine& engine = rig->engine();
    // The engine needs a car and drive mode to ask for the player's controls, and those requests
    // are how this test sees the frames.
    engine.loadCar();
    ASSERT_TRUE(engine.car);
    engine.mode = Engine::Mode::drive;
    std::vector<float> frames;  // the dt of each frame, as the player's controls are asked for
    rig->driver = [&](float dt) {
        frames.push_back(dt);
        return DriverInput{};
    };
    // The first load does the real work; its frames are dropped so that only the second load's are
    // compared.
    EXPECT_TRUE(rig->load(120));
    frames.clear();
    EXPECT_TRUE(rig->load(120));
    EXPECT_EQ(frames, std::vector<float>{0.0f});
    // 0.25 has an exact binary form, so the float step and the double clock compare without a
    // tolerance; 1.0f / 60 would differ from 1.0 / 60.
    const double clock = rig->run->clock;
    rig->frame(0.25f);
    EXPECT_EQ(rig->run->clock, clock + 0.25);
}

// The driver reaches the player's car through the engine's filter, which holds the rig weakly.
TEST(CrashTestRig, DrivesThePlayerCarUntilTheRigIsGone) {
    auto rig = CrashTestRig::make(optionsFor({}));
    if (!rig) GTEST_SKIP() << "no GPU";
    EXPECT_FALSE(rig->base);
    rig->shot("nothing");  // without a base: no file, no line

    DriverInput asked;
    asked.gas = 0.7f;
    asked.steerLeft = 0.25f;
    rig->driver = [&](float) { return asked; };
    DriverInput input;
    // Starts true to show that the filter clears it.
    bool reset = true;
    ASSERT_EQ(rig->engine().driverFilters.size(), 1u);
    // Copied, so that the call after rig.reset() does not reach into the engine's own list.
    const DriverFilter filter = rig->engine().driverFilters[0];
    filter(input, reset, 1.0f / 60);
    EXPECT_EQ(input, asked);
    EXPECT_FALSE(reset);

    rig.reset();
    DriverInput untouched;
    untouched.brake = 1;
    reset = true;
    // The weak reference finds no rig any more, so the input and the flag stay as they came in.
    filter(untouched, reset, 1.0f / 60);
    EXPECT_EQ(untouched.brake, 1);
    EXPECT_EQ(untouched.gas, 0);
    EXPECT_TRUE(reset);
}

// Traffic needs an AI world but no crash physics; the camera given, not the safehouse, is its start.
TEST(CrashTestRig, AnAIRigRunsWithoutCrashPhysicsFromTheCameraGiven) {
    ::testing::internal::CaptureStderr();
    const auto rig =
        CrashTestRig::make(optionsFor({"--no-crash", "--cam", "410,120,5,90,0"}), CrashTestRig::Needs::ai);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A null rig alone does not tell a missing GPU from a failure, so the printed words decide
    // between skipping and failing.
    if (err.find("sin GPU") != std::string::npos) GTEST_SKIP() << "no GPU";
    ASSERT_TRUE(rig) << err;
    EXPECT_FALSE(rig->crash);
    EXPECT_EQ(rig->start, glm::vec3(410, 120, 5));
    EXPECT_TRUE(rig->load(120));
    rig->frame(1.0f / 60);
    // The CPU and GPU lists hold the one real frame and nothing from load, while crashMs gets no
    // entry without crash physics.
    EXPECT_EQ(rig->cpu.size(), 1u);
    EXPECT_EQ(rig->gpu.size(), 1u);
    EXPECT_TRUE(rig->crashMs.empty());
}

TEST(CrashTestRig, WithoutCrashPhysicsThereIsNoRig) {
    ::testing::internal::CaptureStderr();
    // With no second argument make requires crash physics, so --no-crash leads to a null rig and a
    // line that gives the possible causes.
    const auto rig = CrashTestRig::make(optionsFor({"--no-crash"}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (err.find("sin GPU") != std::string::npos) GTEST_SKIP() << "no GPU";
    EXPECT_FALSE(rig);
    EXPECT_NE(err.find("sin IA o sin choques (faltan roads.json/ai.json o --no-crash)\n"), std::string::npos) << err;
}

TEST(CrashTestScenarios, AllIsTheSixAnythingElseIsSplitAtCommas) {
    using List = std::vector<std::string>;
    const std::pair<std::string, List> cases[] = {
        {"all", {"frontal", "lateral", "pit", "rompibles", "derrumbe", "rendimiento"}},
        {"frontal,,pit", {"frontal", "pit"}},
        {",pit,pit,", {"pit", "pit"}},
        {"All", {"All"}},  // names match exactly
        {",", {}},
    };
    // Empty pieces are dropped and repeats stay, in the order given. Only the exact word "all"
    // stands for the six.
    for (const auto& [argument, expected] : cases) EXPECT_EQ(crashTestScenarios(argument), expected) << argument;
}

// A body at x on the x axis made of one sphere (radius r) or one cube (half size h).
std::shared_ptr<CrashBody> bodyAt(float x, bool sphere, float size) {
    // Raised on each call, so no two bodies share an id; the vehicle and the body's key carry the
    // same one.
    static int64_t id = 0;
    auto car = std::make_shared<AIVehicle>(++id, AIVehicle::Kind::traffic, nullptr, "t");
    car->pos = {x, 0, 0};
    car->mode = AIVehicle::Mode::parked;
    auto body = std::make_shared<CrashBody>(CrashKey{CrashKey::Kind::ai, id}, car, CrashBody::Role::traffic);
    body->root = glm::vec3(0.0f);
    CrashPrimDef def;
    def.sphere = sphere;
    def.radius = sphere ? size : 0;
    def.half = glm::vec3(size);
    body->defs = {def};
    return body;
}

TEST(CrashTestPenetration, TheDeepestOverlapOfAnyEventsBodies) {
    struct Case {
        const char* name;
        float xa;
        bool sphereA;
        float sizeA;
        float xb;
        bool sphereB;
        float sizeB;
        // The depth along x is the two reaches less the distance, 1 + 1 - 1.5 = 0.5, and 0 rather
        // than a negative number when apart. A centre inside the box counts the way out to the
        // nearest face plus the radius: (1 - 0.2) + 0.5 = 1.3.
        float depth;
    };
    const Case cases[] = {
        {"two spheres", 0, true, 1, 1.5f, true, 1, 0.5f},
        {"two spheres apart", 0, true, 1, 2.5f, true, 1, 0},
        {"a sphere against a box face", 0, true, 1, 1.8f, false, 1, 0.2f},
        {"a box against a sphere", 1.8f, false, 1, 0, true, 1, 0.2f},
        {"a sphere whose centre is inside the box", 0.2f, true, 0.5f, 0, false, 1, 1.3f},
        {"two boxes", 0, false, 1, 1.7f, false, 1, 0.3f},
        {"two boxes apart", 0, false, 1, 2.5f, false, 1, 0},
    };
    std::vector<CrashEvent> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrashEvent e;
        e.a = bodyAt(c.xa, c.sphereA, c.sizeA);
        e.b = bodyAt(c.xb, c.sphereB, c.sizeB);
        EXPECT_NEAR(CrashStage::overlap(std::span(&e, 1)), c.depth, 1e-4);
        // Kept for the check on the whole list, whose result is the largest single depth and not a
        // sum.
        all.push_back(e);
    }
    EXPECT_NEAR(CrashStage::overlap(all), 1.3f, 1e-4) << "the deepest of the step";
    EXPECT_EQ(CrashStage::overlap({}), 0);
}

}  // namespace crash_test_rig_test
}  // namespace sorvanne
