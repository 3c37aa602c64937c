// The phases of a world garage: the rules, and the machine that applies them to the placed
// garage and the player's car each frame, with the garage camera and what the garage draws.
#include "garage/WorldGaragePhases.h"

#include "core/MathUtil.h"
#include "garage/GarageCutout.h"
#include "garage/GarageRenderer.h"
#include "garage/InteriorLibrary.h"
#include "garage/RollerDoor.h"
#include "garage/WorldGarages.h"
#include "platform/Paths.h"
#include "render/Renderer.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

namespace sorvanne::WorldGaragePhases {
namespace {

constexpr float kDegrees = kPi / 180.0f;

// Closer than this to the sight line, a showroom car hides the car.
constexpr float kCarClearance = 2.4f;

// The z of the 3D cross product: positive when b points counterclockwise of a, zero when they are
// parallel.
float cross2(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }

// Solves p + t·r = q + u·s; the segments meet when both t and u lie in 0 to 1. (0,0)-(2,0) against
// (1,-1)-(1,1) gives d = 4 and t = u = 0.5.
bool segmentsCross(glm::vec2 p, glm::vec2 p2, glm::vec2 q, glm::vec2 q2) {
    const glm::vec2 r = p2 - p, s = q2 - q;
    const float d = cross2(r, s);
    // Parallel segments, overlapping ones included, and segments of no length count as not
    // crossing; this also keeps the divisions below from a zero divisor.
    if (d == 0) return false;
    const float t = cross2(q - p, s) / d, u = cross2(q - p, r) / d;
    return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

}  // namespace

// The numerators already hold the factor π (340 × π ≈ 1068.14), so dividing by 180 yields radians.
float cameraHeading(bool carLot) { return carLot ? 1068.1415f / 180.0f : 958.0908f / 180.0f; }

// Projects the car onto the door's axes, which must be unit vectors for the results to be metres.
// With the door at the origin and `out` along +x, a car at (5, -2) moving at (-3, 0) has along 5,
// lateral 2 and toward 3.
Approach measure(const GarageLines& g, glm::vec3 position, glm::vec3 velocity, float speed) {
    const glm::vec3 fromDoor = position - g.doorP;
    Approach a;
    a.along = glm::dot(g.out, fromDoor);
    a.lateral = std::abs(glm::dot(g.left, fromDoor));
    a.kmh = std::abs(speed) * 3.6f;
    a.zoneDist = glm::length(glm::vec2(position) - g.zone);
    a.toward = glm::dot(-g.out, velocity);
    a.spotDist = glm::length(glm::vec2(position) - glm::vec2(g.spot));
    // Also true for a car in front of the door but far to one side, so the rules that mean "past
    // the door" test `along` as well.
    a.outOfRoom = a.lateral >= g.halfWidth || a.along <= -g.depth;
    return a;
}

// The limits leave a gap so that the state does not flicker: with radius 10 the zone counts as
// near under 18 m but arms only beyond 24 m. In between, the flag passed in is kept. Nothing here
// clears it; the caller does that.
Closed closed(const Approach& a, float radius, float doorW, bool armed) {
    Closed c;
    c.near = a.zoneDist < radius + 8 || (a.along > 0 && a.along < 14 && a.lateral < doorW);
    c.armed = armed || (!c.near && (a.zoneDist > radius + 14 || a.along > 18));
    // A car close to the door or the zone centre counts as approaching even when it stands still
    // or points elsewhere.
    c.approaching = a.toward > 1 || a.along < 6 || a.zoneDist < radius + 2;
    c.open = c.near && c.approaching && c.armed && a.kmh < 45;
    return c;
}

// The depth test comes first, so a car 5 m behind the door plane is settled at once as inside or
// leaving. From 3 m behind to 30 m in front the phase waits.
Move opening(const Approach& a) {
    if (a.along < -3) return a.outOfRoom ? Move::leaving : Move::inside;
    if (a.along > 30 || a.lateral > 30) return Move::leaving;
    return Move::stay;
}

// Parked time builds up only while the car is slow and on the spot; otherwise the result keeps its
// default 0 and the count starts over. With steps of 0.25 s the third one parks, since 0.5 is not
// yet more than 0.5. Parking wins over leaving.
Inside inside(const Approach& a, float parkedTime, float dt) {
    Inside in;
    if (a.spotDist < 4 && a.kmh < 2) {
        in.parkedTime = parkedTime + dt;
        in.park = in.parkedTime > 0.5f;
    }
    in.leaving = !in.park && (a.along > 3 || a.outOfRoom);
    return in;
}

// The door must reach fully open before it is sent down, and once it has started down closeDoor is
// false again. Without a door, closed needs only the distance. closed and back exclude each other:
// one needs the car outside or out of the room, the other needs it deep within.
Leaving leaving(const Approach& a, std::optional<float> doorOpen) {
    Leaving l;
    l.closeDoor = doorOpen && (a.along > 4 || a.outOfRoom) && *doorOpen >= 1;
    l.closed = (a.along > 2 || a.outOfRoom) && (!doorOpen || *doorOpen <= 0.001f);
    l.back = a.along < -3 && !a.outOfRoom;
    return l;
}

float doorStep(float dt, float camDt) { return dt > 0 ? dt : camDt; }

// Keeping a current fix that is still clear stops the camera from hopping between equally good
// views. The search goes round the whole circle at one distance before it moves closer, so turning
// is preferred to closing in.
CamFix clearView(const CamFix& current, const std::function<bool(const CamFix&)>& blocked) {
    if (!blocked(current)) return current;
    for (const float k : {1.0f, 0.85f, 0.7f, 0.55f})
        for (int i = 0; i < 10; ++i)
            for (const float sign : {1.0f, -1.0f}) {
                // A zero offset has no mirrored twin, so it is tested once.
                if (i == 0 && sign < 0) continue;
                const CamFix candidate{sign * 20.0f * float(i), k};
                if (!blocked(candidate)) return candidate;
            }
    // The last resort is returned untested and may still be blocked.
    return {0, 0.45f};
}

// Heights are dropped: a wall or car blocks by its place in XY, even when the eye is above it.
bool sightBlocked(glm::vec3 target3, glm::vec3 eye3, const std::vector<glm::vec3>& cars, const std::vector<Wall>& walls) {
    const glm::vec2 target(target3), eye(eye3), line = eye - target;
    const float length2 = glm::dot(line, line);
    for (const glm::vec3& car3 : cars) {
        const glm::vec2 car(car3);
        // The nearest point of the segment, or the target for a car beside neither end's span.
        float t = length2 > 0 ? glm::dot(line, car - target) / length2 : 0.0f;
        if (!(t >= 0 && t < 1)) t = 0;
        if (glm::length(car - (target + line * t)) < kCarClearance) return true;
    }
    for (const Wall& wall : walls)
        if (segmentsCross(target, eye, wall.a, wall.b)) return true;
    return false;
}

// The rotation applies first, then the translation, so the frame turns about the car and its
// origin is the car's position.
glm::mat4 cameraFrame(glm::vec3 carPosition, float carYaw, float theta) {
    return glm::rotate(glm::translate(glm::mat4(1.0f), carPosition), carYaw - theta, glm::vec3(0, 0, 1));
}

// orbitV is measured from straight below the car: 0 is under it, 90 level with it, 180 overhead.
// With radius 5, orbitV 90 and orbitH 0 the local eye is (0, -5, 0); a dh of 90 moves it to (-5,
// 0, 0). The orbit centres on the frame's origin, not on lookAt.
glm::vec3 orbitEye(const FECameraAngle& angle, const glm::mat4& frame, const CamFix& fix) {
    const float v = angle.orbitV * kDegrees, h = (angle.orbitH + fix.dh) * kDegrees;
    const float r = fix.k * angle.radius;
    const glm::vec3 local = -r * glm::vec3(std::sin(v) * std::sin(h), std::sin(v) * std::cos(h), std::cos(v));
    return glm::vec3(frame * glm::vec4(local, 1));
}

// The inverse of orbitEye for an unchanged fix, so a camera started from this angle stands where
// the chase camera stood, as long as that was at least 0.5 m from the car.
FECameraAngle angleFromChase(glm::vec3 chasePos, glm::vec3 chaseTarget, glm::vec3 carPosition, float carYaw,
                             float theta) {
    // The transpose of a pure rotation is its inverse; the car's position is subtracted separately
    // below.
    const glm::mat3 back = glm::transpose(glm::mat3(cameraFrame(glm::vec3(0), carYaw, theta)));
    const glm::vec3 rel = back * (chasePos - carPosition);
    // The floor keeps the division below defined when the chase eye sits on the car itself.
    const float r = std::max(glm::length(rel), 0.5f);
    FECameraAngle a;
    // Rounding can push the ratio slightly past ±1, where acos gives NaN.
    a.orbitV = std::acos(std::clamp(-rel.z / r, -1.0f, 1.0f)) / kDegrees;
    a.orbitH = std::atan2(-rel.x, -rel.y) / kDegrees;
    a.radius = r;
    a.roll = 0;
    a.fov = 70;
    a.lookAt = back * (chaseTarget - carPosition);
    a.animSpeed = 1;
    a.damping = 8;
    a.periods = 1;
    return a;
}

}  // namespace sorvanne::WorldGaragePhases

namespace sorvanne {
namespace {

// The first of a closed garage's debug lines each second.
constexpr int kDebugEvery = 60;

GarageDrawItem drawItem(std::shared_ptr<GPUMesh> mesh, const glm::mat4& model, std::optional<glm::mat4> clip,
                        glm::vec3 tint) {
    GarageDrawItem item;
    item.mesh = std::move(mesh);
    item.model = model;
    item.clip = clip;
    item.tint = tint;
    return item;
}

// Without `shadow` the scene car carries no shadow matrix; apply uses that for the preview car,
// whose shadow goes into frame.carShadow instead.
SceneCar sceneCar(const Car& car, bool shadow) {
    const auto parts = car.partMatrices();
    SceneCar scene{car.mesh, std::vector<glm::mat4>(parts.begin(), parts.end()), std::nullopt};
    if (shadow) scene.shadow = car.shadowMatrix();
    return scene;
}

// A room 10 m wide with its centre 1.5 m off the door line gets a half width of 6.5 m.
WorldGaragePhases::GarageLines linesOf(const WorldGarages::Placed& g) {
    // Across the door line the room reaches its farther side, and never less than a door's width.
    const float halfWidth = std::max(g.width / 2 + std::abs(g.sceneCentre.value_or(0.0f)), g.doorW);
    return {g.doorP, g.out, g.left, glm::vec2(g.info.zone[0], g.info.zone[1]), g.spot, halfWidth, g.depth};
}

std::string debugLine(const WorldGaragePhases::Approach& a, bool armed, bool approaching) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "  cerrado: zona %.1f m · puerta %.1f m · lateral %.1f · %.0f km/h · armado %s · acercándose %s",
                  double(a.zoneDist), double(a.along), double(a.lateral), double(a.kmh), armed ? "sí" : "no",
                  approaching ? "sí" : "no");
    return text;
}

}  // namespace

// Restarts phaseTime even when the phase stays the same. The log line and the release test need
// the old phase, so both come before the assignment.
void WorldGarages::setPhase(Phase p) {
    if (p != phase && log)
        log("garaje " + (current ? current->info.key() : std::string("—")) + ": " + std::string(rawValue(phase)) +
            " → " + std::string(rawValue(p)));
    // The car leaves the menu still standing on the spot; without this flag the inside phase would
    // park it again after half a second.
    if (phase == Phase::menu && p == Phase::leaving) releasedOnSpot = true;
    phase = p;
    phaseTime = 0;
}

// One frame's step: choose the garage, move the door, measure the car, apply the current phase's
// rule, then update walls and camera. The garage is chosen only while driving in the closed phase,
// so it is not swapped in the middle of a visit. dt is game time; camDt also runs the door and the
// garage camera when dt is 0.
void WorldGarages::update(float dt, float camDt) {
    Car* car = host.car ? host.car() : nullptr;
    if (!car) return;
    const glm::vec3 p = car->position;
    if (host.driving && host.driving()) {
        if (phase == Phase::closed) {
            const GarageInfo* nearest = nullptr;
            float best = 0;
            for (const GarageInfo& g : infos) {
                const float d = glm::length(glm::vec2(p) - glm::vec2(g.zone[0], g.zone[1]));
                if (!nearest || d < best) {
                    nearest = &g;
                    best = d;
                }
            }
            // Placing within 150 m of the zone but dropping only beyond 220 m from the door leaves
            // a margin against repeated loading. The collection test keeps a garage that is
            // already placed from being placed again each frame.
            if (nearest && best < 150 && (!current || current->info.collection != nearest->collection)) {
                current = place(*nearest);
                armed = false;
            } else if (current && glm::length(glm::vec2(p) - glm::vec2(current->doorP)) > 220) {
                current.reset();
            }
        }
    } else if (phase != Phase::parked && phase != Phase::menu) {
        // Outside driving only the parked and menu phases go on; in the others the door and
        // phaseTime stand still too.
        return;
    }
    if (!current) return;
    // A placement below may not replace the garage this step works on.
    const std::shared_ptr<Placed> placed = current;
    Placed& g = *placed;
    // Moves before the rules run, so the leaving phase judges this frame's opening. A target set
    // below takes effect on the next update.
    if (g.door) g.door->advance(WorldGaragePhases::doorStep(dt, camDt));
    phaseTime += dt;
    const WorldGaragePhases::Approach a = WorldGaragePhases::measure(linesOf(g), p, car->velocity(), car->speed);
    // These are the limits under which `inside` counts parked time: the car must first roll or
    // move off the spot before it can park again.
    if (a.kmh >= 2 || a.spotDist >= 4) releasedOnSpot = false;

    switch (phase) {
    case Phase::closed: {
        const WorldGaragePhases::Closed c = WorldGaragePhases::closed(a, g.info.radius, g.doorW, armed);
        armed = c.armed;
        if (log && platform::environment("SORVANNE_GARAGE_DEBUG") && int(phaseTime * 60) % kDebugEvery == 0)
            log(debugLine(a, armed, c.approaching));
        if (c.open) {
            setPhase(Phase::opening);
            setCutout(true);
            if (g.door) g.door->target = 1;
        }
        break;
    }
    case Phase::opening:
        switch (WorldGaragePhases::opening(a)) {
        case WorldGaragePhases::Move::inside: setPhase(Phase::inside); break;
        case WorldGaragePhases::Move::leaving:
            setPhase(Phase::leaving);
            if (g.door) g.door->target = 0;
            break;
        case WorldGaragePhases::Move::stay: break;
        }
        break;
    case Phase::inside: {
        WorldGaragePhases::Inside in = WorldGaragePhases::inside(a, parkedTime, dt);
        // The empty result also zeroes parkedTime, so the half second is counted from the start
        // after the release.
        if (releasedOnSpot) in = {};
        parkedTime = in.parkedTime;
        if (in.park)
            park(placed, *car);
        else if (in.leaving)
            setPhase(Phase::leaving);
        break;
    }
    case Phase::parked:
    case Phase::menu: break;
    case Phase::leaving: {
        const WorldGaragePhases::Leaving l =
            WorldGaragePhases::leaving(a, g.door ? std::optional<float>(g.door->open) : std::nullopt);
        // closeDoor is only set when an opening was passed in, which means g.door exists.
        if (l.closeDoor) g.door->target = 0;
        if (l.closed) {
            setCutout(false);
            setPhase(Phase::closed);
            // The car may be only 2 m out, so it has to get well away before this door opens for
            // it again.
            armed = false;
        }
        // Reverses a door that is already on its way down, from wherever it is.
        if (l.back) {
            setPhase(Phase::inside);
            if (g.door) g.door->target = 1;
        }
        break;
    }
    }
    updateWalls();
    if (phase == Phase::parked || phase == Phase::menu) mover.update(camDt);
}

// Snaps the garage camera to the chase view and then glides to the garage's own angle, so the
// picture does not cut; the snap must come first. onParked runs last, when phase, door and camera
// are already set.
void WorldGarages::park(const std::shared_ptr<Placed>& placed, const Car& car) {
    setPhase(Phase::parked);
    camFix = {};
    if (placed->door) placed->door->target = 0;
    mover.snap(angleFromChase(car));
    const auto named = FECameraAngle::table.find("angle_final_" + std::string(sorvanne::rawValue(placed->kind)));
    FECameraAngle goal = named != FECameraAngle::table.end() ? named->second : FECameraAngle::fallback;
    // Works on a copy, so the table keeps its values: a speed of 1 becomes 1.6 here.
    goal.animSpeed = std::clamp(goal.animSpeed, 1.6f, 3.0f);
    mover.glide(goal);
    if (onParked) onParked(placed);
}

// Uses the same heading choice as apply; with a different one the first garage frame would be
// turned against the chase view. Without a chase hook both points fall on the car, which gives a
// level view at the minimum radius.
FECameraAngle WorldGarages::angleFromChase(const Car& car) const {
    const auto [eye, target] = host.chase ? host.chase() : std::pair{car.position, car.position};
    const float theta = WorldGaragePhases::cameraHeading(current && current->kind == GarageKind::carLot);
    return WorldGaragePhases::angleFromChase(eye, target, car.position, car.yaw, theta);
}

// Adds the showroom and preview cars whenever the cutout is on, but takes over the camera only in
// the parked and menu phases. In the other phases the frame keeps the view it came with.
void WorldGarages::apply(SceneFrame& frame, float aspect) {
    if (!current || !host.cutout || !host.cutout->on()) return;
    const Placed& g = *current;
    for (const std::shared_ptr<Car>& car : g.display) frame.extraCars.push_back(sceneCar(*car, true));
    if (previewCar) {
        frame.car = sceneCar(*previewCar, false);
        frame.carShadow = previewCar->shadowMatrix();
    }
    const Car* car = host.car ? host.car() : nullptr;
    if ((phase != Phase::parked && phase != Phase::menu) || !car) return;

    const glm::mat4 R =
        WorldGaragePhases::cameraFrame(car->position, car->yaw, WorldGaragePhases::cameraHeading(g.kind == GarageKind::carLot));
    const glm::vec3 target(R * glm::vec4(mover.current.lookAt, 1));
    std::vector<glm::vec3> others;
    for (const std::shared_ptr<Car>& shown : g.display)
        if (shown.get() != car) others.push_back(shown->position);
    const auto blocked = [&](const WorldGaragePhases::CamFix& fix) {
        return WorldGaragePhases::sightBlocked(target, WorldGaragePhases::orbitEye(mover.current, R, fix), others,
                                               g.walls);
    };
    // Starting from last frame's fix and storing the result makes a detour last until it is
    // blocked itself.
    const WorldGaragePhases::CamFix fix = WorldGaragePhases::clearView({camFix.dh, camFix.k}, blocked);
    camFix = {fix.dh, fix.k};

    mover.userH = camFix.dh;
    const FECameraMover::Matrices m = mover.matrices(glm::vec3(0), aspect, camFix.k);
    // The mover works in the car's camera frame, so world points go through the inverse of R
    // before its view matrix; the eye goes the other way, through R.
    frame.view = m.view * glm::inverse(R);
    frame.proj = m.proj;
    frame.camPos = glm::vec3(R * glm::vec4(m.eye, 1));
}

// Without the interior model nothing is drawn, the door included.
std::vector<GarageDrawItem> WorldGarages::drawItems() const {
    std::vector<GarageDrawItem> items;
    if (!current || !host.cutout || !host.cutout->on()) return items;
    const Placed& g = *current;
    std::shared_ptr<GPUMesh> interior = library.worldMesh(g.interior);
    if (!interior) return items;
    const std::optional<glm::mat4> clip =
        platform::environment("SORVANNE_GARAGE_NOCLIP") ? std::nullopt : std::optional<glm::mat4>(g.clip);
    items.push_back(drawItem(std::move(interior), g.interiorModel, clip, GarageMods::color(g.mod.tint)));
    if (g.door) {
        // Turns the slats' local +x to the outward heading, with the sill at doorP.
        const glm::mat4 origin =
            glm::rotate(glm::translate(glm::mat4(1.0f), g.doorP), g.yawOut, glm::vec3(0, 0, 1));
        // The pairs are temporary copies, so moving the mesh pointer out leaves the door's own
        // slats in place.
        for (auto& [slat, model] : g.door->slatModels(origin))
            items.push_back(drawItem(std::move(slat), model, std::nullopt, glm::vec3(1.0f)));
    }
    return items;
}

// Finds the zone by key or collection and puts the player's car either in front of the door or on
// the parking spot. Each failure returns before `current` is replaced.
std::shared_ptr<WorldGarages::Placed> WorldGarages::debugPlace(const std::string& zone, bool insideAt) {
    const auto info = std::find_if(infos.begin(), infos.end(),
                                   [&](const GarageInfo& g) { return g.key() == zone || g.collection == zone; });
    if (info == infos.end()) return nullptr;
    Car* car = host.car ? host.car() : nullptr;
    if (!car || !host.collision) return nullptr;
    std::shared_ptr<Placed> placed = place(*info);
    if (!placed) return nullptr;
    current = placed;
    const float facingDoor = placed->yawOut + kPi;
    if (!insideAt) {
        car->place(placed->doorP + placed->out * 18.0f + glm::vec3(0, 0, 2), facingDoor, *host.collision, 50);
        // Arming needs more than 18 m from the door or enough distance from the zone, which this
        // spot may not give, so the flag is set by hand.
        armed = true;
        return placed;
    }
    setCutout(true);
    // Setting both values opens the door at once, with no travel, to match the skipped opening
    // phase.
    if (placed->door) placed->door->open = placed->door->target = 1;
    car->place(placed->spot + glm::vec3(0, 0, 1), facingDoor, *host.collision, 3);
    setPhase(Phase::inside);
    return placed;
}

}  // namespace sorvanne
