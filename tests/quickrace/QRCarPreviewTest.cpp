// The car preview: where preview cars stand, the orbiting camera, the engine's own car kept and
// given back, and the cache of preview cars; on bare cars without a GPU.
#include "core/Collision.h"
#include "core/GameData.h"
#include "quickrace/QRCarPreview.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvanne {
namespace qr_car_preview_test {

// Flat ground at height 2.
struct Plane final : PhysicsGround {
    // The arguments are ignored, so a car placed from any height comes down to 2; that is how the
    // tests tell a grounded height from the respawn's own.
    std::optional<GroundHit> ground(float, float, float, float) override { return GroundHit{2, {0, 0, 1}}; }
    std::vector<Wall> walls(glm::vec2, float) override { return {}; }
};

// Plays one engine: it owns the car slot, the camera values, the ground and the data that its host
// points into, so it must outlive every use of that host. The preview itself is a single shared
// object, so tests with two rigs can set two engines against each other.
struct Rig {
    // The comma expression writes world.json before the data is built from the folder. It also
    // relies on the folder being declared, and so made, before the data.
    Rig() : data((folder.write("world.json", R"({"disc":"X","tiles":[]})"), folder.path())) {
        host.car = &car;
        host.data = &data;
        host.ground = &ground;
        host.makeCar = [this](const std::string& id) -> std::shared_ptr<Car> {
            // Counted before the refusal, so a failed build counts too.
            ++built;
            if (id == "broken") return nullptr;
            auto made = std::make_shared<Car>();
            made->modelName = id;
            return made;
        };
        host.camPos = &camPos;
        host.yaw = &yaw;
        host.pitch = &pitch;
    }
    // Clears the shared preview while the rig's members still exist, and keeps its cars out of the
    // next test.
    ~Rig() { QRCarPreview::shared().reset(); }

    // The position may have any length, so a test can also give an unusable one. Zones are kept in
    // the order of the calls.
    void safehouse(std::vector<float> position, std::optional<float> rotation) {
        Zone zone;
        zone.zoneType = "safehouse";
        zone.respawn = Zone::Respawn{std::move(position), rotation};
        data.zones.push_back(zone);
    }

    test::TempFolder folder;
    GameData data;
    Plane ground;
    // Keeps the engine's first car alive and known while previews replace what the slot holds.
    std::shared_ptr<Car> own = std::make_shared<Car>();
    std::shared_ptr<Car> car = own;
    CarPreviewHost host;
    glm::vec3 camPos{0.0f};
    float yaw = 0, pitch = 0;
    int built = 0;
};

TEST(QRCarPreview, TheCameraCirclesTheCarFromItsHeadingTurnedAndLooksAboveIt) {
    struct Case {
        glm::vec3 car;
        float heading, angle;
    };
    for (const Case& c : {Case{{0, 0, 0}, 0, 0}, Case{{100, -20, 5}, 1.2f, 0}, Case{{3, 4, 2}, -0.5f, 2.1f}}) {
        const QRCarPreview::Eye eye = QRCarPreview::orbit(c.car, c.heading, c.angle);
        // The eye stands 0.9 radians round from the heading: with heading and angle 0 it is about
        // 3.85 along x and 4.86 along y from the car.
        const float theta = c.heading + c.angle + 0.9f;
        EXPECT_NEAR(eye.position.x, c.car.x + 6.2f * std::cos(theta), 1e-4);
        EXPECT_NEAR(eye.position.y, c.car.y + 6.2f * std::sin(theta), 1e-4);
        EXPECT_NEAR(eye.position.z, c.car.z + 1.8f, 1e-5);
        // Toward the car, 1.1 m down over 6.2 m.
        EXPECT_NEAR(std::remainder(eye.yaw - (theta + float(M_PI)), 2 * float(M_PI)), 0, 1e-5);
        // The eye is 1.8 above the car and looks 1.1 down, so it aims at a point 0.7 above the
        // car's position, about 0.176 radians below level.
        EXPECT_NEAR(eye.pitch, -std::atan2(1.1f, 6.2f), 1e-5);
    }
    EXPECT_FLOAT_EQ(QRCarPreview::kOrbitRate, 0.35f);
}

TEST(QRCarPreview, ShowsTheCarAtTheSafehouseRespawnAndTheCameraFollowsIt) {
    Rig e;
    e.safehouse({500, 600, 30}, 90);
    QRCarPreview& preview = QRCarPreview::shared();
    preview.camera(&e.host, 0);
    EXPECT_EQ(e.camPos, glm::vec3(0)) << "nothing shown: the camera stays";

    preview.show("A", e.host);
    ASSERT_NE(e.car, e.own);
    EXPECT_EQ(e.car->modelName, "A");
    EXPECT_EQ(e.car->position, glm::vec3(500, 600, 2)) << "on the ground below the respawn";
    // The zone's rotation is in degrees and the car's yaw in radians, so 90 becomes half of pi.
    EXPECT_NEAR(e.car->yaw, 3.1415925f / 2, 1e-6);
    EXPECT_EQ(preview.shown, "A");
    EXPECT_EQ(preview.saved, e.own);

    preview.camera(&e.host, 0.35f);
    const QRCarPreview::Eye eye = QRCarPreview::orbit(e.car->position, e.car->yaw, 0.35f);
    // Compared exactly: the camera must take what orbit gives for the car's pose and the same
    // angle.
    EXPECT_EQ(e.camPos, eye.position);
    EXPECT_EQ(e.yaw, eye.yaw);
    EXPECT_EQ(e.pitch, eye.pitch);
    preview.camera(nullptr, 1);
    EXPECT_EQ(e.camPos, eye.position);

    // The engine's own car is kept once, across every later preview, and given back.
    preview.show("B", e.host);
    // At this second show the slot holds preview A. Saving the slot's car again would lose the
    // engine's own, so the saved one must still be the first.
    EXPECT_EQ(e.car->modelName, "B");
    EXPECT_EQ(preview.saved, e.own);
    // Asked by the address of the car slot, not by the car in it.
    EXPECT_TRUE(preview.showsOn(&e.car));
    std::shared_ptr<Car> otherEngine;
    EXPECT_FALSE(preview.showsOn(&otherEngine));
    preview.undo(e.host);
    EXPECT_FALSE(preview.showsOn(&e.car)) << "the menus' own camera comes back";
    EXPECT_EQ(e.car, e.own);
    EXPECT_FALSE(preview.shown);
    EXPECT_FALSE(preview.saved);
    EXPECT_EQ(preview.cache.size(), 2u) << "preview cars stay until the race starts";
    preview.reset();
    EXPECT_TRUE(preview.cache.empty());
}

TEST(QRCarPreview, CachedCarsAreReusedAndAFailedBuildKeepsThePreviousPreview) {
    Rig e;
    QRCarPreview& preview = QRCarPreview::shared();
    preview.show("A", e.host);
    // Held to compare by identity, since a rebuilt car would have the same model name.
    const std::shared_ptr<Car> a = e.car;
    preview.show("A", e.host);
    EXPECT_EQ(e.built, 1) << "the same car again: nothing built";
    preview.show("B", e.host);
    preview.show("A", e.host);
    EXPECT_EQ(e.car, a) << "coming back to a car reuses it";
    // One build each for A and B over four shows.
    EXPECT_EQ(e.built, 2);

    preview.show("broken", e.host);
    EXPECT_EQ(e.car, a);
    EXPECT_EQ(preview.shown, "A");
    EXPECT_EQ(preview.saved, e.own);
}

TEST(QRCarPreview, WithoutAUsableSafehouseCarsStandAtTheLastSpot) {
    struct Case {
        std::vector<float> respawn;
        glm::vec3 at;
        float yaw;
    };
    // A respawn counts only with exactly three coordinates. With two or four the car stands at the
    // last spot, 1700 by 2300, brought down from 40 to the ground at 2.
    for (const Case& c : {Case{{1, 2}, {1700, 2300, 2}, 0}, Case{{1, 2, 3, 4}, {1700, 2300, 2}, 0},
                          Case{{10, 20, 30}, {10, 20, 2}, 0}}) {
        Rig e;
        // Set by hand, because the preview is shared and an earlier case may have moved its spot.
        QRCarPreview::shared().spot = {1700, 2300, 40};
        QRCarPreview::shared().yaw = 0;
        e.safehouse(c.respawn, std::nullopt);
        // A second, usable safehouse: if the search went on past a bad first one, the car would
        // stand at 900 by 900.
        Zone later;
        later.zoneType = "safehouse";
        later.respawn = Zone::Respawn{{900, 900, 9}, 45};
        e.data.zones.push_back(later);
        QRCarPreview::shared().show("A", e.host);
        EXPECT_EQ(e.car->position, c.at) << "only the first safehouse counts";
        EXPECT_EQ(e.car->yaw, c.yaw);
    }
}

TEST(QRCarPreview, AnotherEngineStartsAfresh) {
    Rig first;
    QRCarPreview::shared().show("A", first.host);
    Rig second;
    // With the data shared, the hosts still differ in their car slots, and that must be enough to
    // keep A from being reused.
    second.host.data = &first.data;  // same folder, other engine
    QRCarPreview::shared().show("A", second.host);
    EXPECT_EQ(second.built, 1) << "a car of another engine is not reused";
    EXPECT_EQ(QRCarPreview::shared().saved, second.own);
    // The first engine's undo no longer reaches a preview it does not own.
    QRCarPreview::shared().undo(first.host);
    // The first slot still holds its preview car, since neither the second engine's show nor this
    // undo gives the first its own car back.
    EXPECT_NE(first.car, first.own);
    EXPECT_EQ(QRCarPreview::shared().shown, "A");
}

TEST(QRCarPreview, AnEngineThatGoesTakesItsCarsEvenFromAnEngineInItsPlace) {
    Rig rig, other;
    QRCarPreview& preview = QRCarPreview::shared();
    preview.show("A", rig.host);
    preview.detach(&other.car);
    EXPECT_EQ(preview.shown, "A") << "another engine's going leaves the preview alone";
    // Detaching must empty the cache as well as the shown car; a kept A would be reused below and
    // the count would stay at 1.
    preview.detach(&rig.car);
    EXPECT_TRUE(preview.cache.empty());
    EXPECT_FALSE(preview.shown);
    // An engine whose car slot has the same address, as a new one may, builds its own car.
    preview.show("A", rig.host);
    EXPECT_EQ(rig.built, 2);
}

}  // namespace qr_car_preview_test
}  // namespace sorvanne
