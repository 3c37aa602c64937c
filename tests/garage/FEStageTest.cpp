/*
 * Checks the garage stage, which puts a room, a car and a camera in place of the world's scene.
 * The first tests call its static helpers alone. The others run on an engine: enter picks the
 * room, the car and the camera move for a kind, and only then do drawItems and apply give the
 * frame its contents. They share the career, the tuning flag, the configured preset and the camera
 * pose table with the rest of the process, so what a test changes there has to be put back.
 */
#include "garage/FEStage.h"

#include "career/Career.h"
#include "career/CareerSave.h"
#include "core/Config.h"
#include "engine/EngineTesting.h"
#include "garage/CarTuning.h"
#include "garage/GarageSystem.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace festage {

TEST(FEStage, OnlyTheFrontTyresAndWheelsAreTurned) {
    std::vector<glm::mat4> parts(15, glm::mat4(1.0f));
    // One turned part stands away from the origin, so a rotation about the world's axis instead of
    // the part's own would move it and fail the check on its last column.
    parts[5] = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    const std::vector<glm::mat4> turned = FEStage::steered(parts);
    ASSERT_EQ(turned.size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 1 && i != 2 && i != 5 && i != 6) {
            EXPECT_EQ(turned[i], parts[i]) << i;
            continue;
        }
        // About 21.67° counter-clockwise about the part's own z, where the part stands.
        EXPECT_FLOAT_EQ(turned[i][0].x, 0.9293112f) << i;
        EXPECT_FLOAT_EQ(turned[i][0].y, 0.36929747f) << i;
        EXPECT_FLOAT_EQ(turned[i][1].x, -0.36929747f) << i;
        EXPECT_EQ(turned[i][2], parts[i][2]) << i;
        EXPECT_EQ(turned[i][3], parts[i][3]) << i;
    }
    // With three parts only 1 and 2 can be turned. Indices 5 and 6 do not exist here, so steered
    // must check the size before it touches them.
    const std::vector<glm::mat4> few = FEStage::steered(std::vector<glm::mat4>(3, glm::mat4(1.0f)));
    ASSERT_EQ(few.size(), 3u);
    EXPECT_EQ(few[0], glm::mat4(1.0f));
    EXPECT_FLOAT_EQ(few[2][0].y, 0.36929747f);
}

TEST(FEStage, EachKindHasItsRoomYawShiftAndCarHeading) {
    // Angles are in radians: 5.934119 is about 340° and 5.3227267 about 305°. The shift runs along
    // Y and is nonzero for the car lot alone, while the room's yaw and the car's heading are
    // separate values.
    const struct {
        GarageKind kind;
        const char* interior;
        float yaw, shift, carYaw;
    } cases[] = {
        {GarageKind::mainFE, "PLATFORMCRIB", 2.3459407f, 0, 5.3227267f},
        {GarageKind::safehouse, "CAREER_SAFEHOUSE", 5.2857832f, 0, 5.3227267f},
        {GarageKind::customShop, "CUSTOMIZATION_SHOP", 0, 0, 5.3227267f},
        {GarageKind::backroom, "CUSTOMIZATION_SHOP_BACKROOM", 0, 0, 5.3227267f},
        {GarageKind::carLot, "CAR_LOT", 0, 0.075f, 5.934119f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FEStage::interiorName(c.kind), c.interior);
        EXPECT_EQ(GarageSystem::lightingName(c.kind), c.interior);
        EXPECT_FLOAT_EQ(FEStage::interiorYaw(c.kind), c.yaw) << c.interior;
        EXPECT_FLOAT_EQ(FEStage::carYaw(c.kind), c.carYaw) << c.interior;
        const glm::mat4 model = FEStage::interiorModel(c.kind);
        EXPECT_EQ(glm::vec3(model[3]), FEStage::origin + glm::vec3(0, c.shift, 0)) << c.interior;
        EXPECT_NEAR(model[0].x, std::cos(c.yaw), 1e-6) << c.interior;
        EXPECT_NEAR(model[0].y, std::sin(c.yaw), 1e-6) << c.interior;
    }
}

// The garage service of an engine on the sample data, with the user's save and tunes left alone.
class FEStageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!device) return;
        // Both flags go off before the engine starts, so that neither the start nor a test works
        // on the user's files.
        Career::shared().persist = false;
        CarTuning::persist = false;
        start();
        garage = engine->attachGarage();
        ASSERT_TRUE(garage);
    }
    // GoogleTest calls this even when SetUp stopped early for want of a device; the saved values
    // are valid then too, as they were taken on construction.
    void TearDown() override {
        Career& career = Career::shared();
        career.persist = persisted;
        career.active = activeCareer;
        career.save = savedCareer;
        career.saveURL = savedURL;
        CarTuning::persist = tunesPersisted;
        Config::playerPreset = configured;
        EngineTest::TearDown();
    }

    GarageSystem* garage = nullptr;
    // These initialisers run when the fixture is constructed, before SetUp changes anything, and
    // each test gets a new fixture. Reading the values inside SetUp after the flags are cleared
    // would save the wrong ones.
    const bool persisted = Career::shared().persist, activeCareer = Career::shared().active,
               tunesPersisted = CarTuning::persist;
    const CareerSave savedCareer = Career::shared().save;
    const std::filesystem::path savedURL = Career::shared().saveURL;
    const std::optional<std::string> configured = Config::playerPreset;
};

TEST_F(FEStageTest, TheCarLotRoomIsShiftedAndTheFrameShowsOnlyTheStage) {
    FEStage& stage = garage->stage;
    stage.enter(GarageKind::carLot, std::nullopt, false);
    EXPECT_TRUE(stage.active);
    const std::vector<GarageDrawItem> items = stage.drawItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(glm::vec3(items[0].model[3]), FEStage::origin + glm::vec3(0, 0.075f, 0));
    EXPECT_FALSE(items[0].clip);
    EXPECT_EQ(stage.mover.total(), 0.0f) << "not animated: at the final pose at once";
    EXPECT_EQ(stage.mover.current, FECameraAngle::table.at("angle_final_car_lot"));

    stage.enter(GarageKind::mainFE, std::nullopt, false);
    EXPECT_EQ(glm::vec3(stage.drawItems()[0].model[3]), FEStage::origin);

    SceneFrame frame = engine->makeFrame();
    // The frame is filled with a mesh, an extra car and a main car first, so that the checks prove
    // apply removes what the world had put there.
    frame.meshes.push_back(nullptr);
    frame.extraCars.push_back({});
    frame.car = SceneCar{};
    stage.car.reset();
    stage.apply(frame, 4.0f / 3.0f);
    EXPECT_TRUE(frame.meshes.empty());
    EXPECT_TRUE(frame.extraCars.empty());
    EXPECT_FALSE(frame.car) << "no stage car, none drawn";
    EXPECT_EQ(frame.camPos, stage.mover.matrices(FEStage::origin, 4.0f / 3.0f, 1).eye);

    stage.active = false;
    EXPECT_TRUE(stage.drawItems().empty());
}

TEST_F(FEStageTest, TheCarSettlesAtTheKindsHeadingWithItsFrontWheelsTurned) {
    FEStage& stage = garage->stage;
    stage.enter(GarageKind::carLot, std::nullopt, false);
    ASSERT_TRUE(stage.car) << "the configured preset's car";
    EXPECT_EQ(stage.carKey, *Config::playerPreset);
    // The car keeps its heading within one turn.
    EXPECT_NEAR(std::remainder(stage.car->yaw - 5.934119f, 2 * 3.14159265f), 0, 1e-3);
    EXPECT_NEAR(stage.car->position.x, FEStage::origin.x, 0.5f);
    EXPECT_NEAR(stage.car->position.y, FEStage::origin.y, 0.5f);

    const std::shared_ptr<Car> car = stage.car;
    stage.enter(GarageKind::mainFE, std::nullopt, false);
    EXPECT_EQ(stage.car, car) << "the same key keeps its car";
    // remainder folds the difference to at most half a turn either way, so a heading stored as
    // −0.9604586 matches 5.3227267, one full turn above it.
    EXPECT_NEAR(std::remainder(stage.car->yaw - 5.3227267f, 2 * 3.14159265f), 0, 1e-3);
    SceneFrame frame = engine->makeFrame();
    stage.apply(frame, 1.5f);
    ASSERT_TRUE(frame.car);
    const auto parts = car->partMatrices();
    // The turn is made on a copy for the frame: the car's own part matrices stay straight, so
    // applying again does not add a second turn.
    EXPECT_EQ(frame.car->parts, FEStage::steered({parts.begin(), parts.end()}));
    EXPECT_EQ(frame.carShadow, car->shadowMatrix());

    testing::internal::CaptureStderr();
    // A failed load must also drop the car already there; keeping it would show a car that does
    // not belong to the requested key. The capture only keeps the failure's output off the
    // console.
    stage.loadCar(std::string("NO_EXISTE"));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(stage.car) << "a car that cannot be built leaves the room empty";
    EXPECT_FALSE(stage.carParts());
}

TEST_F(FEStageTest, AnAnimatedEntryGlidesFromTheEntryPoseOrJumpsWithoutOne) {
    FEStage& stage = garage->stage;
    // These are copies, not references: the entry pose is erased from the table below and needs a
    // source to be restored from.
    const FECameraAngle entry = FECameraAngle::table.at("angle_entry_backroom"),
                        final = FECameraAngle::table.at("angle_final_backroom");
    stage.enter(GarageKind::backroom, std::nullopt, true);
    EXPECT_EQ(stage.mover.start(), entry);
    EXPECT_EQ(stage.mover.goal(), final);
    EXPECT_FLOAT_EQ(stage.mover.total(), std::max(final.animSpeed, 0.05f));

    FECameraAngle::table.erase("angle_entry_backroom");
    stage.enter(GarageKind::backroom, std::nullopt, true);
    // The pose goes back before the checks, so the shared table is whole again for later tests
    // even if one of them fails.
    FECameraAngle::table["angle_entry_backroom"] = entry;
    EXPECT_EQ(stage.mover.total(), 0.0f);
    EXPECT_EQ(stage.mover.current, final);
}

TEST_F(FEStageTest, TheStageCarIsThePresetElseTheCareersElseTheConfiguredOne) {
    Career& career = Career::shared();
    TempFolder t;
    CareerSave saved;
    saved.currentCar = "DESDE_PARTIDA";
    saved.save(t / "save.json");
    t.write("broken.json", "{");
    // The car in memory differs from the one on disk and from the configured one, so each answer
    // names its source.
    career.save.currentCar = "EN_CARRERA";
    Config::playerPreset = "CONFIGURADO";
    // The rows go down the order of choice. A requested preset wins, then the active career's car.
    // With no active career the save on disk is read, but only while persist is on. An unreadable
    // save, or persist off, leads to the configured preset, and with none configured the built-in
    // key in the last row is used.
    const struct {
        std::optional<std::string> preset;
        bool active, persist;
        const char* save;
        bool configured;
        const char* key;
    } cases[] = {
        {"PEDIDO", true, true, "save.json", true, "PEDIDO"},
        {std::nullopt, true, true, "save.json", true, "EN_CARRERA"},
        {std::nullopt, false, true, "save.json", true, "DESDE_PARTIDA"},
        {std::nullopt, false, true, "broken.json", true, "CONFIGURADO"},
        {std::nullopt, false, false, "save.json", true, "CONFIGURADO"},
        {std::nullopt, false, false, "save.json", false, "BMWM3GTRE46"},
    };
    for (const auto& c : cases) {
        career.active = c.active;
        career.persist = c.persist;
        career.saveURL = t / c.save;
        Config::playerPreset = c.configured ? std::optional<std::string>("CONFIGURADO") : std::nullopt;
        EXPECT_EQ(FEStage::chooseCar(c.preset), c.key);
    }
}

}  // namespace festage
}  // namespace sorvanne::test
