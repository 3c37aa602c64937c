#include "app/GarageTestMode.h"

#include "garage/WorldGaragePhases.h"
#include "physics/FlatGround.h"
#include "physics/TestSpecs.h"
#include "vehicle/Car.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace sorvanne {
namespace garage_autopilot_test {

// A door at the origin facing +x with the spot 10 m inside; the physics car starts 18 m out,
// where the test mode puts it, and drives on the flat floor the garage gives it. The garage's own
// parking rule says when it has parked.
struct Drive {
    Drive(glm::vec3 start, float yaw) {
        car->specs = test::testSpecs();
        car->bodyHalf = {2.25f, 0.9f, 0.65f};
        car->halfLength = 2.25f;
        car->halfWidth = 0.9f;
        car->place(start, yaw, ground, 1);
        pilot.doorPoint = lines.doorP + lines.out * 4.0f;
        pilot.spot = lines.spot;
    }

    // The frame the car parks on, or -1.
    int parkWithin(int frames) {
        float parkedTime = 0;
        for (int i = 0; i < frames; ++i) {
            DriverInput input;
            pilot.drive(input, car->position, car->yaw, car->speed);
            Car::Input controls;
            controls.driver = input;
            car->update(kDt, controls, ground);
            const auto a = WorldGaragePhases::measure(lines, car->position, car->velocity(), car->speed);
            const WorldGaragePhases::Inside in = WorldGaragePhases::inside(a, parkedTime, kDt);
            if (in.park) return i;
            parkedTime = in.parkedTime;
        }
        return -1;
    }

    static constexpr float kDt = 1.0f / 60.0f;
    WorldGaragePhases::GarageLines lines{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {6, 0}, {-10, 0, 0}};
    FlatGround ground;
    std::unique_ptr<Car> car = std::make_unique<Car>();
    GarageAutopilot pilot;
};

// Held at a standstill the brake pedal selects reverse: an autopilot that stands on it at the spot
// backs off the spot and drives on again.
TEST(GarageAutopilot, ComesToRestOnTheSpotSoTheGarageParksIt) {
    const struct {
        glm::vec3 start;
        float yaw;
    } cases[] = {
        {{18, 0, 0}, 3.1415925f},         // facing the door, as the test mode starts
        {{18, 5, 0}, 3.1415925f + 0.3f},  // off to one side and askew
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.start.y << " m aside");
        Drive drive(c.start, c.yaw);
        const int frame = drive.parkWithin(2400);
        ASSERT_GE(frame, 0) << "still moving at " << drive.car->speed << " m/s, "
                            << glm::length(glm::vec2(drive.car->position - drive.lines.spot)) << " m from the spot";
        EXPECT_LT(frame, 20 * 60);
        EXPECT_TRUE(drive.pilot.reachedDoor);
        EXPECT_LT(drive.car->position.x, -3) << "in the room";
        // And it stays: a second more leaves it where it stopped.
        const glm::vec3 rested = drive.car->position;
        drive.parkWithin(60);
        EXPECT_LT(glm::length(drive.car->position - rested), 0.1f);
    }
}

}  // namespace garage_autopilot_test
}  // namespace sorvanne
