#pragma once

#include "input/DriverInput.h"

#include <glm/vec3.hpp>
#include <string>

namespace sorvanne {

class FEUI;
class GarageMenus;
struct Options;

// --garage-test ZONE: the world garage ZONE (key or collection) entered by an autopilot
// (--garage-mode drive, the default), or with the car put straight inside (any other mode), on the
// fixed step, its phase lines on standard output, then "Fase final" and the captures -1-fuera,
// -2-dentro and -3-aparcado after --screenshot. --garage-mode list prints every garage's placement
// line instead. Never reads or writes the user's save or tunes. Returns the exit status.
int runGarageTest(const Options& options, const std::string& zone);

// Opens the garage menu screen "--garage-screen" names: zuredurov, carlot, mycars, customize,
// parts, visual, or the tune lists paint, vinyl, rims, spoiler, kit and lightbar. Any other name
// opens none.
void openGarageScreen(FEUI& ui, GarageMenus& menus, const std::string& name);
// Moves the top screen's selection `steps` forward: its icon carousel when it has one, else its
// left/right handler.
void selectForward(FEUI& ui, int steps);

// The garage test's driver: to 4 m in front of the door at 6 m/s, then onto the spot, slowing
// down as it comes, and coasting to a stop there.
struct GarageAutopilot {
    glm::vec3 doorPoint{0.0f};  // 4 m out from the door
    glm::vec3 spot{0.0f};
    bool reachedDoor = false;

    // Rewrites the throttle, brake and steering for a car at `position` heading `yaw` (radians)
    // with signed speed `speed` (m/s); the other controls stay as they came.
    void drive(DriverInput& input, glm::vec3 position, float yaw, float speed);
};

}  // namespace sorvanne
