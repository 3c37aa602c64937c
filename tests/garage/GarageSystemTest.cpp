/*
 * Tests the garage service on a started engine: how it is attached, how it steps the stage's
 * camera, and what an entered stage does to the frame's lighting, the garage drawn and the state
 * the effects read. Most tests start the engine and call attachGarage before they touch the stage,
 * while the last lets the front end make the service. The service goes when its engine goes, so a
 * pointer to it holds only until the engine is reset.
 */
#include "garage/GarageSystem.h"

#include "career/Career.h"
#include "engine/EngineTesting.h"
#include "frontend/FEUI.h"
#include "fx/EffectsSystem.h"
#include "garage/CarTuning.h"
#include "garage/GarageRenderer.h"
#include "render/SceneShading.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace sorvanne::test {
namespace garagesystem {

TEST(GarageSystem, TheCameraStepIsDtElseTheFixedStepElseTheCappedWallClock) {
    const struct {
        float dt;
        std::optional<float> fixed;
        double gap;
        float step;
    } cases[] = {
        {0.02f, std::nullopt, 0.5, 0.02f},   {0.02f, 1.0f / 60, 0.5, 0.02f},      {0, 1.0f / 60, 0.5, 1.0f / 60},
        {0, std::nullopt, 0.05, 0.05f},      {0, std::nullopt, 5.0, 0.1f},        {0, std::nullopt, -1.0, 0.0f},
    };
    // The last two arguments are the time now and the time of the step before, so the gap is their
    // difference. With neither dt nor a fixed step, a gap of 0.05 s passes unchanged, 5 s is cut
    // to 0.1 and a clock that went back 1 s gives 0.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(GarageSystem::cameraStep(c.dt, c.fixed, 100 + c.gap, 100), c.step) << c.dt << " " << c.gap;
}

class GarageSystemTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Career::shared().persist = false;
        CarTuning::persist = false;
    }
    // The base teardown runs before the flags are put back, so whatever it does still happens with
    // persistence off.
    void TearDown() override {
        EngineTest::TearDown();
        Career::shared().persist = persisted;
        CarTuning::persist = tunesPersisted;
    }
    // Read while the fixture is constructed, before SetUp clears the flags, so these hold the
    // values to go back to.
    const bool persisted = Career::shared().persist, tunesPersisted = CarTuning::persist;
};

TEST_F(GarageSystemTest, AttachingTwiceGivesOneServiceOverlayHookAndOverride) {
    start();
    // Counted before the attach, so the checks below measure what it adds and don't depend on what
    // the engine registers by itself.
    const size_t overlays = engine->renderer->overlays.size(), hooks = engine->frameHooks.size(),
                 overrides = engine->frameOverrides.size();
    GarageSystem* garage = engine->attachGarage();
    ASSERT_TRUE(garage);
    EXPECT_EQ(engine->attachGarage(), garage);
    EXPECT_EQ(GarageSystem::shared(), garage);
    EXPECT_EQ(GarageSystem::of(engine.get()), garage);
    EXPECT_EQ(engine->renderer->overlays.size(), overlays + 1);
    EXPECT_EQ(engine->renderer->overlays[0], garage->renderer) << "garages draw before every other overlay";
    EXPECT_EQ(engine->frameHooks.size(), hooks + 1);
    EXPECT_EQ(engine->frameOverrides.size(), overrides + 1);
    // Lends an address that differs from the engine's. There is no Engine behind it, so the lookup
    // must compare the pointer and not read through it.
    int other = 0;
    EXPECT_FALSE(GarageSystem::of(reinterpret_cast<const Engine*>(&other))) << "another engine sees no service";
    engine.reset();
    EXPECT_FALSE(GarageSystem::shared()) << "an engine that goes takes its service along";
}

TEST_F(GarageSystemTest, TheStageCameraTakesTheFixedStepElseTheWallClockAtMostATenth) {
    start();
    GarageSystem* garage = engine->attachGarage();
    ASSERT_TRUE(garage);
    garage->stage.enter(GarageKind::mainFE, std::nullopt, false);
    FECameraAngle far = FECameraAngle::fallback;
    far.orbitH = 90;
    far.animSpeed = 100;
    garage->stage.mover.glide(far);
    const FECameraMover& mover = garage->stage.mover;

    garage->fixedStep = 1.0f / 60;
    garage->update(0);
    EXPECT_FLOAT_EQ(mover.t(), 1.0f / 60);
    garage->update(0.25f);
    EXPECT_FLOAT_EQ(mover.t(), 1.0f / 60 + 0.25f) << "a running game's dt wins";

    garage->fixedStep.reset();
    // Longer than the 0.1 s cap, so the next step lands exactly on the cap however late the thread
    // wakes.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    float before = mover.t();
    garage->update(0);
    EXPECT_FLOAT_EQ(mover.t() - before, 0.1f) << "a frozen front end steps by the wall clock, at most 0.1 s";
    before = mover.t();
    // Called straight after the capped step: it comes out near zero only if that update moved the
    // clock's mark, as a stale mark would give 0.1 again.
    garage->update(0);
    EXPECT_GE(mover.t() - before, 0.0f);
    EXPECT_LT(mover.t() - before, 0.05f);
}

TEST_F(GarageSystemTest, TheMainStageIsLitAsItsRoomAndTheEffectsAndTheCityKnowIt) {
    start();
    GarageSystem* garage = engine->attachGarage();
    ASSERT_TRUE(garage);
    // Builds a frame and runs the registered overrides over it by hand, without drawing. The
    // renderer's items follow the stage only through such a run, so they are checked after a call.
    auto override = [&] {
        SceneFrame frame = engine->makeFrame();
        engine->frameOverrides.forEach([&](const auto& f) { f(frame); });
        return frame;
    };
    SceneFrame frame = override();
    EXPECT_TRUE(garage->renderer->items.empty()) << "no stage, no garage to draw";
    EXPECT_FALSE(frame.lighting.frontEnd);

    garage->stage.enter(GarageKind::mainFE, std::nullopt, false);
    frame = override();
    const SceneLighting crib = SceneLighting::frontEndPreset("PLATFORMCRIB");
    EXPECT_TRUE(frame.lighting.frontEnd);
    EXPECT_EQ(frame.lighting.ambientSky, crib.ambientSky);
    EXPECT_EQ(frame.lighting.envMap, crib.envMap);
    EXPECT_EQ(frame.lighting.sky, crib.sky);
    ASSERT_EQ(garage->renderer->items.size(), 1u);
    EXPECT_EQ(garage->renderer->items[0].model, FEStage::interiorModel(GarageKind::mainFE));

    // The world's cut-out comes from the service: off until a garage turns it on.
    ASSERT_TRUE(engine->renderer->cutout);
    EXPECT_EQ(engine->renderer->cutout().on, glm::vec4(0));
    garage->cutout.uniforms.on.x = 1;
    EXPECT_EQ(engine->renderer->cutout().on, glm::vec4(1, 0, 0, 0));

    // The checks above have already counted by now; the rest reads the effects' host and can't run
    // without it.
    if (!engine->effects) GTEST_SKIP() << "no effects in this build of the data";
    garage->fixedStep = 1.0f / 60;
    garage->stage.enter(GarageKind::carLot, std::nullopt, false);
    GarageState state = engine->effects->host.garage();
    EXPECT_TRUE(state.frontEnd);
    EXPECT_EQ(state.fixedStep, 1.0f / 60);
    ASSERT_TRUE(state.context);
    EXPECT_EQ(state.context->key, "CAR_LOT");
    EXPECT_EQ(state.context->model, FEStage::interiorModel(GarageKind::carLot));
    EXPECT_FALSE(state.context->clip);
    // The state held here is a copy from the earlier call, so it has to be asked for again once
    // the stage is off.
    garage->stage.active = false;
    state = engine->effects->host.garage();
    EXPECT_FALSE(state.frontEnd);
    EXPECT_FALSE(state.context);
}

TEST_F(GarageSystemTest, TheFrontEndAttachesTheServiceAndDrivesItsStage) {
    start();
    ::testing::internal::CaptureStderr();
    const auto ui = engine->enableUI(platform::gpu::PixelFormat::bgra8Unorm);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ui) << said;
    GarageSystem* garage = GarageSystem::of(engine.get());
    ASSERT_TRUE(garage) << "made with the front end";
    const FECameraMover& mover = garage->stage.mover;

    ui->showSplash();
    EXPECT_TRUE(garage->stage.active);
    EXPECT_EQ(garage->stage.kind, GarageKind::mainFE);
    // The splash is recognised by the angle its glide starts from, the menus below by the angle
    // they head for.
    EXPECT_EQ(mover.start(), FECameraAngle::table.at("angle_entry_main_fe")) << "the splash's entry glide";
    ui->showMainMenu();
    EXPECT_EQ(mover.goal(), FECameraAngle::forScreen("mainmenu"));
    ui->showCareerMenu();
    EXPECT_EQ(mover.goal(), FECameraAngle::forScreen("career_manager"));
    ui->startGame();
    EXPECT_FALSE(garage->stage.active) << "play starts: the stage stops drawing";
}

}  // namespace garagesystem
}  // namespace sorvanne::test
