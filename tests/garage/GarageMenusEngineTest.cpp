// The garage menus as the engine hooks them up: opened by a car parking in a world garage, and
// swapping the engine's own car.
#include "career/Career.h"
#include "engine/EngineTesting.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "garage/CarTuning.h"
#include "garage/GarageMenus.h"
#include "garage/GarageSystem.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace garagemenusengine {

class GarageMenusEngineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        env.set("XDG_DATA_HOME", (home / "data").string()).set("HOME", home.path().string());
        Career::shared().persist = false;
        Career::shared().save = CareerSave{};
        CarTuning::persist = false;
    }
    void TearDown() override {
        EngineTest::TearDown();
        Career::shared().persist = true;
        CarTuning::persist = true;
    }
    TempFolder home;
    ScopedEnv env;
};

TEST_F(GarageMenusEngineTest, ParkingInTheCarLotOpensItAndTheCarBoughtIsTheOneDriven) {
    start();
    ::testing::internal::CaptureStderr();
    const auto ui = engine->enableUI(platform::gpu::PixelFormat::bgra8Unorm);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ui) << said;
    GarageSystem* garage = GarageSystem::of(engine.get());
    ASSERT_TRUE(garage && garage->world) << "the sample city has garages";
    ASSERT_TRUE(garage->world->onParked);
    ASSERT_TRUE(engine->garageMenus);

    auto lot = std::make_shared<WorldGarages::Placed>();
    lot->kind = GarageKind::carLot;
    garage->world->current = lot;
    garage->world->onParked(lot);
    EXPECT_EQ(ui->state, FEUI::State::garage);
    ASSERT_FALSE(ui->screens.empty());
    EXPECT_EQ(ui->screens.back()->pkg->name, "Car_Select");
    EXPECT_EQ(garage->world->phase, WorldGarages::Phase::menu);

    const std::shared_ptr<Car> before = engine->car;
    ui->screens.back()->actions.at(0)();  // the GTI, the cheapest on sale
    EXPECT_EQ(Career::shared().save.currentCar, "GTI");
    ASSERT_TRUE(engine->car);
    EXPECT_NE(engine->car, before);
}

// The rival list the garage test opens is only looked at: the front end stays in the state it
// was in, where the player's own rival list makes it modal.
TEST_F(GarageMenusEngineTest, TheTestsRivalListLeavesTheFrontEndsStateAsItWas) {
    start();
    ::testing::internal::CaptureStderr();
    const auto ui = engine->enableUI(platform::gpu::PixelFormat::bgra8Unorm);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ui) << said;
    ASSERT_TRUE(engine->garageMenus);
    ASSERT_FALSE(Career::shared().rivals().empty()) << "the sample's race data has rivals";
    for (const FEUI::State state : {FEUI::State::garage, FEUI::State::game}) {
        ui->state = state;
        engine->garageMenus->showSafehouseZuredurovForTest();
        ASSERT_FALSE(ui->screens.empty());
        EXPECT_EQ(ui->screens.back()->pkg->name, "InGameReputationOverview");
        EXPECT_EQ(ui->state, state);
    }
    engine->garageMenus->showSafehouseZuredurov();
    EXPECT_EQ(ui->state, FEUI::State::modal);
}

}  // namespace garagemenusengine
}  // namespace sorvanne::test
