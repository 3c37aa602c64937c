#pragma once

// The rules of a world garage's phases, apart from the engine and the GPU: how the car stands
// against the placed garage, when the door opens, when the car has parked or left, and where the
// garage camera may stand.

#include "core/Collision.h"
#include "garage/FECameraAngle.h"

#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <limits>
#include <optional>
#include <vector>

namespace sorvanne::WorldGaragePhases {

// The garage camera's heading offset θ in radians: about 304.97°, or 340° at a car lot. Garage
// camera angles are expressed in the frame translate(car) × rotate-about-Z(car yaw − θ).
float cameraHeading(bool carLot);

// The car measured against the placed garage.
struct Approach {
    float along = 0;     // out from the door plane: positive outside, negative inside
    float lateral = 0;   // across the door line, either side
    float kmh = 0;       // the car's speed, either way
    float zoneDist = 0;  // from the zone centre, in XY
    float toward = 0;    // the car's velocity toward the door, m/s
    float spotDist = 0;  // from the parking spot, in XY
    // Beside the room or behind it: past the door plane is then no way in.
    bool outOfRoom = false;
};

// Where the garage is, for measuring.
struct GarageLines {
    glm::vec3 doorP{0.0f};
    glm::vec3 out{1, 0, 0};
    glm::vec3 left{0, 1, 0};
    glm::vec2 zone{0.0f};
    glm::vec3 spot{0.0f};
    // The room behind the door: half its width across the door line, its depth from the door.
    float halfWidth = std::numeric_limits<float>::infinity();
    float depth = std::numeric_limits<float>::infinity();
};

Approach measure(const GarageLines& garage, glm::vec3 position, glm::vec3 velocity, float speed);

// A shut garage as the car comes by.
struct Closed {
    bool near = false;         // by the zone or just in front of the door
    bool approaching = false;  // heading for the door, at it or in the zone's heart
    bool armed = false;        // the flag after this frame
    bool open = false;         // the door opens now
};
// `radius` is the zone's, doorW the door's width. Arming needs the car to have been well away
// first, so a garage placed around a standing car does not open at once; the door opens only
// below 45 km/h.
Closed closed(const Approach& a, float radius, float doorW, bool armed);

enum class Move { stay, inside, leaving };
// While the door opens: 3 m past the door plane, in the room, is inside; 30 m out or aside gives
// up, and so does a car past the door plane beside the room or behind it (it went round the
// building, or was put elsewhere).
Move opening(const Approach& a);

struct Inside {
    float parkedTime = 0;  // after this frame
    bool park = false;     // stood still on the spot for more than 0.5 s of game time
    bool leaving = false;  // drove back out past 3 m, or is out of the room
};
Inside inside(const Approach& a, float parkedTime, float dt);

// Out of the room counts as out of the door: a car gone round the building never drives back in.
struct Leaving {
    bool closeDoor = false;  // the door, fully open, starts down: the car is 4 m out
    bool closed = false;     // the cycle ends once the door is shut and the car 2 m out
    bool back = false;       // drove back in, 3 m past the door plane: phase inside, door up
};
// doorOpen: how far the door is open, none without a door.
Leaving leaving(const Approach& a, std::optional<float> doorOpen);

// The door's step: the game step, or the camera's while the game stands still.
float doorStep(float dt, float camDt);

// The garage camera's horizontal offset (degrees) and distance scale.
struct CamFix {
    float dh = 0;
    float k = 1;
    bool operator==(const CamFix&) const = default;
};

// The current fix when its view is clear, else the first clear one of: k 1, 0.85, 0.7, 0.55, each
// with dh 0, +20, −20, +40, −40 … ±180; else dh 0 at k 0.45.
CamFix clearView(const CamFix& current, const std::function<bool(const CamFix&)>& blocked);

// Whether, in XY, a showroom car stands within 2.4 m of the segment target → eye (of the target
// for a car whose nearest point is not in [target, eye)), or the segment crosses one of the walls
// (ends included; a parallel wall never crosses).
bool sightBlocked(glm::vec3 target, glm::vec3 eye, const std::vector<glm::vec3>& cars, const std::vector<Wall>& walls);

// The orbit eye of `angle` turned by dh and scaled by k, carried into the world by `frame`.
glm::vec3 orbitEye(const FECameraAngle& angle, const glm::mat4& frame, const CamFix& fix);

// The chase camera as a garage camera angle around the car, in the frame rotate-about-Z(yaw − θ).
FECameraAngle angleFromChase(glm::vec3 chasePos, glm::vec3 chaseTarget, glm::vec3 carPosition, float carYaw,
                             float theta);

// translate(car) × rotate-about-Z(car yaw − θ).
glm::mat4 cameraFrame(glm::vec3 carPosition, float carYaw, float theta);

}  // namespace sorvanne::WorldGaragePhases
