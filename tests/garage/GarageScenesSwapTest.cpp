/*
 * Tests when the car of a previewed swap takes the place of the garage's own car in a frame. The
 * scene set's host callbacks read the fixture's members, so a test steers the outcome by changing
 * those. A key goes in through preview, update steps the swap, and apply gets an empty frame that
 * is then checked for a car.
 */
#include "garage/GarageScenes.h"

#include "garage/GarageCutout.h"
#include "garage/GarageTesting.h"
#include "garage/InteriorLibrary.h"
#include "garage/WorldGarages.h"
#include "physics/TestSpecs.h"
#include "render/Renderer.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace sorvanne {
namespace garage_scenes_swap_test {

constexpr float kDt = 1.0f / 60.0f;

// The scene set of a world garage entered with the cut-out on and the stage hidden; the engine's
// car stands 6 m inside its door. Every key builds a physics car; there are no scene files.
class GarageScenesSwap : public ::testing::Test {
protected:
    GarageScenesSwap() : library(nullptr, "", nullptr) {
        // The world comes first, since the car's place on the next line is worked out from its
        // door frame. The callback hands out engineCar's address, so later moves are seen.
        world = test::placedGarage(test::garageAtDoor(0), library, cutout, [this] { return &engineCar; });
        engineCar.position = world->current->doorP - world->current->out * 6.0f;
        cutout.uniforms.on.x = 1;

        GarageScenes::Host host;
        host.dataRoot = "/nonexistent";
        host.cutout = &cutout;
        host.placed = [this]() -> const WorldGarages::Placed* { return world->current.get(); };
        host.world = world;
        host.buildCar = [](const std::string&) {
            auto car = std::make_shared<Car>();
            car->specs = test::testSpecs();
            car->bodyHalf = {2.25f, 0.9f, 0.65f};
            car->halfLength = 2.25f;
            car->halfWidth = 0.9f;
            return car;
        };
        host.stageActive = [this] { return stageActive; };
        scenes = GarageScenes::create(std::move(host));
    }

    // Declared before world, as is the library: members are destroyed in reverse order, so both
    // outlive it.
    GarageCutout cutout;
    InteriorLibrary library;
    Car engineCar;
    bool stageActive = false;
    std::shared_ptr<WorldGarages> world;
    std::shared_ptr<GarageScenes> scenes;
};

TEST_F(GarageScenesSwap, TheSwapsCarReplacesTheFramesOnlyInAnEnteredGarageWithTheStageHidden) {
    scenes->preview("MUSTANGGT");
    ASSERT_TRUE(scenes->swap);
    SceneFrame waiting;
    scenes->apply(waiting);
    EXPECT_FALSE(waiting.car) << "while the camera looks away the garage's own car stays";

    // At most 30 steps, half a second of game time, so a swap that never leaves phase 0 fails the
    // check below instead of looping forever.
    for (int i = 0; i < 30 && scenes->swap->phase == 0; ++i) scenes->update(kDt);
    ASSERT_GE(scenes->swap->phase, 1) << "the scene set steps the swap";

    struct Case {
        const char* name;
        bool stage, cut, replaced;
    };
    // The swap keeps the phase reached above; between rows only the two flags change, so they
    // alone explain a different result.
    for (const Case c : {Case{"entered", false, true, true}, Case{"stage showing", true, true, false},
                         Case{"cut-out off", false, false, false}}) {
        SCOPED_TRACE(c.name);
        stageActive = c.stage;
        cutout.uniforms.on.x = c.cut ? 1.0f : 0.0f;
        SceneFrame frame;
        scenes->apply(frame);
        EXPECT_EQ(frame.car.has_value(), c.replaced);
        EXPECT_EQ(frame.carShadow.has_value(), c.replaced);
    }
}

TEST_F(GarageScenesSwap, NoKeyEndsThePreviewAndNothingStartsWithoutAPlacedGarage) {
    scenes->preview("MUSTANGGT");
    ASSERT_TRUE(scenes->swap);
    scenes->preview(std::nullopt);
    EXPECT_FALSE(scenes->swap);

    // From here the host's placed callback returns null, and preview, update and apply must all
    // cope with that.
    world->current.reset();
    scenes->preview("MUSTANGGT");
    EXPECT_FALSE(scenes->swap);
    scenes->update(kDt);
    SceneFrame frame;
    scenes->apply(frame);
    EXPECT_FALSE(frame.car);
}

}  // namespace garage_scenes_swap_test
}  // namespace sorvanne
