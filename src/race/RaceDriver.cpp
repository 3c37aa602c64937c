/*
 * Turns a car's place along its route into one frame of pedals, steering and nitrous. In drive,
 * the bends ahead set potentialSpeed, speedLimit climbs towards it, cars in the way shift the
 * lateral offset or lower the target speed, and the controllers steer and work the pedals towards
 * the result. computePotentials must have set top speed and grips first, which the constructor
 * sees to, and catchUpStep sets glueSkill, which drive adds to baseSkill. Speeds, timers and error
 * histories carry over between frames, so resetState is needed once the car has been moved.
 */
#include "race/RaceDriver.h"

#include "core/MathUtil.h"
#include "physics/PTable.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsMath.h"
#include "race/RaceRoute.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

// With lo above hi this returns hi, where std::clamp would be undefined. drive meets that case on
// roads narrower than 2.4 m: 1 m on each side gives lo 0.2 and hi -0.2, so the result is -0.2.
float clampTo(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// The driver's tables, read at the skill unless noted.
const PTable kGripGainShare{{0.36f, 0.9f}, 0, 1};
const PTable kCornerSpeedShare{{0.85f, 1.0f}, 0, 1};
const PTable kAcceleration{{0.65f, 1.0f}, 0, 1};
const PTable kDragAcceleration{{0.82f, 1.0f}, 0, 1};
// Equal entries: half of the skill above 1 reaches kOverSkillBoost, whatever baseSkill is.
const PTable kOverSkillWeight{{0.5f, 0.5f, 0.5f}, 0, 1};  // at baseSkill
const PTable kOverSkillBoost{{1.0f, 1.33f, 1.66f, 2.0f}, 0, 1};
const PTable kNosEagerness{{0.25f, 1.0f}, 0, 1};
// Steering gains below 10 m/s, at |v| over 0…160.
const PTable kSteerP{{0.328f, 0.22f, 0.148f, 0.115f, 0.09f, 0.074f, 0.057f, 0.049f, 0.043f, 0.04f}, 0, 160};
const PTable kSteerI{{0.21f, 0.244f, 0.267f, 0.29f, 0.305f, 0.321f, 0.328f, 0.336f, 0.341f, 0.344f}, 0, 160};
const PTable kSteerD{{0, 0.075829f, 0.075829f, 0.073826f, 0.060403f, 0.04698f, 0.04698f, 0.040268f, 0.040268f, 0.040268f}, 0, 160};
const PTable kCatchUpBehind{{0.33f, 0.66f, 1.0f}, 0, 1};  // at baseSkill
const PTable kCatchUpAhead{{1.0f, 1.0f, 0.66f}, 0, 1};

// Bends are looked for every kBendStep metres up to kMaxLookAhead: the braking distance from
// 1000 mph, with room to spare.
constexpr float kBendStep = 8;
// Also bounds the bend loop in drive to 2048 steps a frame.
constexpr float kMaxLookAhead = 16384;

// Forward speed in the body's frame, negative rolling backwards.
float forwardSpeed(const PVehicle& v) { return inverseRotate(v.rb.orientation, v.rb.linearVel).z; }

}  // namespace

void PidHistory::record(float err, float dt) {
    errs.push_back(err);
    dts.push_back(std::max(dt, 0.0001f));
    // One more than the window, because a derivative over nD steps needs nD + 1 errors.
    const size_t keep = size_t(std::max(std::max(nI, nD), 0)) + 1;
    if (errs.size() > keep) {
        errs.erase(errs.begin(), errs.end() - ptrdiff_t(keep));
        dts.erase(dts.begin(), dts.end() - ptrdiff_t(keep));
    }
}

float PidHistory::integral() const {
    const size_t n = std::min(errs.size(), size_t(std::max(nI, 0)));
    float sum = 0;
    for (size_t k = errs.size() - n; k < errs.size(); ++k) sum += errs[k] * dts[k];
    return sum;
}

// Slope from the error nD steps back, or the oldest while the history is short, to the newest.
// Errors 0, 1, 3 at steps of 0.1 s with nD = 4 give a = 2, a span of 0.2 s and a slope of 15.
float PidHistory::derivative() const {
    if (errs.size() < 2) return 0;
    const size_t a = std::min(size_t(std::max(nD, 0)), errs.size() - 1);
    float span = 0;
    for (size_t k = dts.size() - a; k < dts.size(); ++k) span += dts[k];
    return (errs.back() - errs[errs.size() - 1 - a]) / std::max(span, 0.0001f);
}

float RaceDriver::massOf(const VehicleSpecs& specs) { return std::max(specs.mass, 1.0f); }

// The low-speed grip is the smaller end of the tire curve; the other scales it by gravity plus
// downforce per mass. Grip 1.5, gravity 9.81, top 60, AERO_COEFFICIENT 0.05 and mass 1500 add 4 to
// gravity, so the second value is about 2.11.
std::pair<float, float> RaceDriver::grips(const VehicleSpecs& specs, float top) {
    const std::vector<float>& grip = specs.tires.STATIC_GRIP;
    const float g0 = grip.empty() ? 1.5f : std::min(grip.front(), grip.back());
    const float G = specs.rigidbody.GRAVITY > 0 ? specs.rigidbody.GRAVITY : 9.81f;
    return {g0, g0 * (G + 2 * top * specs.chassis.AERO_COEFFICIENT * 1000 / massOf(specs)) / G};
}

RaceDriver::RaceDriver(Car& car_, const RaceRoute& route_, float skill, const RaceCatchUpParams& catchUp_,
                       float laneOffset_, bool drag, const Car* player, float minPerformance)
    : car(car_),
      route(route_),
      isDrag(drag),
      baseSkill(clampTo(skill, 0, 1)),
      catchUp(catchUp_),
      laneOffset(laneOffset_),
      lateral(laneOffset_) {
    if (car.vehicle) car.vehicle->susp.aiDriver = true;
    computePotentials(player, minPerformance);
}

void RaceDriver::computePotentials(const Car* player, float minPerformance) {
    if (!car.vehicle) return;
    const PVehicle& v = *car.vehicle;
    const float m = clampTo(minPerformance, 0, 1);
    float top = v.engine.maxSpeedometer();
    auto [low, high] = grips(v.specs, top);
    if (player && player->vehicle) {
        const PVehicle& p = *player->vehicle;
        const float playerTop = p.engine.maxSpeedometer();
        const auto [pLow, pHigh] = grips(p.specs, playerTop);
        // Keeps a value already at or below the player's. With m = 0.25, an own top speed of 80
        // against 60 becomes 60 + 0.25 * 20 = 65.
        auto pull = [m](float own, float theirs) { return std::min(own, theirs) + m * (own - std::min(own, theirs)); };
        top = pull(top, playerTop);
        low = pull(low, pLow);
        high = pull(high, pHigh);
    }
    topSpeed = std::max(top, 20.0f);
    startGrip = low;
    endGrip = high;
    hasNOS = v.engine.nosInfo.NOS_CAPACITY > 0 && v.engine.nosInfo.TORQUE_BOOST > 0;
}

DriverInput RaceDriver::drive(float dt, float progress, float, const std::vector<Other>& others, bool stop,
                              bool staging) {
    DriverInput in;
    if (!car.vehicle || !(dt > 0)) return in;
    const PVehicle& vehicle = *car.vehicle;

    // Skill and speed.
    const float s = clampTo(baseSkill + glueSkill, 0, 1);
    // Braking the plan counts on, from 7.5 m/s² at skill 0 to 9.5 at skill 1.
    const float b = 2 * s + 7.5f;
    const float v = forwardSpeed(vehicle);

    // Bends ahead: the slowest speed that still lets the car brake down to each one in time. The
    // look-ahead grows with the speed squared, so it is capped where no car can be going.
    const float lookAhead = clampTo(v * v / (2 * b) + 30, 40, kMaxLookAhead);
    // Grip acceleration gained per m/s of speed; the corner formula below uses it as its linear
    // term.
    const float k = (endGrip - startGrip) * kGripGainShare.value(s) * 0.5f / std::max(topSpeed, 1.0f) * 9.8f;
    const float cornerShare = kCornerSpeedShare.value(s);
    float potential = topSpeed;
    for (int step = 0; float(step) * kBendStep < lookAhead; ++step) {
        const float e = float(step) * kBendStep;
        const glm::vec3 t0 = route.sample(progress + e).tangent, t1 = route.sample(progress + e + 12).tangent;
        // Bend in radians per metre, from the tangents 12 m apart. That is longer than the 8 m
        // step, so successive spans overlap. The clamp keeps a dot product rounded past 1 from
        // making acos return NaN.
        const float kappa = std::acos(clampTo(t0.x * t1.x + t0.y * t1.y, -1, 1)) / 12;
        const float X = k + std::sqrt(k * k + 4 * kappa * 9.8f * 0.9f * startGrip);
        // A straight with no grip gain would divide 0 by 0 below; it sets no limit anyway.
        if (X == 0 && kappa == 0) continue;
        // Solves kappa * v² = 0.9 * 9.8 * startGrip + k * v for v, capped at topSpeed. With k = 0,
        // kappa = 0.02 and startGrip 1.5, X is about 1.03 and the corner speed 25.7 m/s. On a
        // straight the first term of the max wins and gives topSpeed.
        const float corner = X / std::max(X / std::max(topSpeed, 0.1f), 2 * kappa);
        const float bend = cornerShare * corner * 0.9f;
        // Speed from which braking at b reaches the bend speed 6 m before the bend. A bend speed
        // of 23.1 at e = 48 with b = 9.5 allows about 36.5 m/s now.
        potential = std::min(potential, std::sqrt(bend * bend + 2 * b * std::max(e - 6, 0.0f)));
    }
    potentialSpeed = potential;

    // Acceleration the car can make.
    const float vr = std::max(v, speedLimit);
    const float topRef = topSpeed > 1 ? topSpeed : 1;
    // Fades with the square of speed: 9 at rest, 6.75 at half of top speed, and a floor of 0.5 so
    // the target can still creep up.
    float A = std::max(9 * (1 - (vr / topRef) * (vr / topRef)), 0.5f);
    A *= (isDrag ? kDragAcceleration : kAcceleration).value(s);
    if (nosOn) A *= 1.3f;
    A *= kOverSkillBoost.value(kOverSkillWeight.value(baseSkill) * clampTo(baseSkill + glueSkill - 1, 0, 1));
    A = std::max(A, 0.0f);

    const float am = (v - lastSpeed) / dt;
    lastSpeed = v;

    // Target speed: raised no faster than the car accelerates, held back when it cannot keep up.
    if (am < 0 && speedLimit < potentialSpeed && v < speedLimit) speedLimit += dt * std::min(A + am, 0.0f);
    if (speedLimit < potentialSpeed) {
        const float r = clampTo(speedLimit / std::max(potentialSpeed, 0.1f), 0, 1);
        // Near 0 while the target is far below the plan, near 1 close to it, so the car's measured
        // acceleration holds the rise back more and more. At half the plan with s = 0.5, w is
        // about 0.3.
        const float w = std::pow(r, 0.5f * s + 1.5f);
        speedLimit += dt * clampTo(A - am * w, 0, A);
    }
    // A lower plan takes effect at once; just the rise is gradual.
    speedLimit = std::max(std::min(potentialSpeed, speedLimit), 0.0f);
    float vt = stop || staging ? 0.0f : speedLimit;

    // Room on the road and cars in the way.
    const RaceRoute::Point here = route.sample(progress);
    const float lo = 1.2f - here.left, hi = here.right - 1.2f;
    avoidTimer -= dt;
    float wanted = laneOffset;
    for (const Other& o : others) {
        const glm::vec3 rel = o.pos - car.position;
        // Cars more than 4 m above or below are taken to be on another level of road.
        if (std::abs(rel.z) > 4) continue;
        const float ahead = glm::dot(rel, here.tangent);
        if (ahead < 2 || ahead > std::max(25.0f, 1.6f * v)) continue;
        const float along = glm::dot(o.vel, here.tangent);
        const float closing = v - along;
        // A car that is not being caught matters just within 8 m.
        if (closing < 1 && ahead > 8) continue;
        const RaceRoute::Point there = route.sample(progress + ahead);
        const float offset = (o.pos.x - there.p.x) * there.tangent.y - (o.pos.y - there.p.y) * there.tangent.x;
        const float halves = o.halfWidth + car.halfWidth;
        // The conflict width grows with closing speed: 10 m/s adds 0.4 m.
        if (!(std::abs(offset - lateral) < 0.04f * std::max(closing, 0.0f) + halves + 0.6f)) continue;
        const float c = halves + 0.8f;
        const float toLeft = clampTo(offset - c, lo, hi), toRight = clampTo(offset + c, lo, hi);
        // Takes the side that still clears the other car better after clamping to the road. With
        // lo -3, hi 3, the other at 1 and c = 2.8, left gives -1.8 (2.8 away) and right 3 (2
        // away), so it goes left. A later car in the list replaces this choice, while the speed
        // cap below keeps the lowest.
        const float chosen = std::abs(toLeft - offset) >= std::abs(toRight - offset) ? toLeft : toRight;
        wanted = chosen;
        avoidTimer = 1;
        // Too little room to pass: slow to the other's speed by 8 m behind it. At along 10, b 8
        // and ahead 28 that caps the target at about 20.5 m/s. The signed square makes an oncoming
        // car lower the cap.
        if (closing > 0 && std::abs(chosen - offset) - halves < 0.4f)
            vt = std::min(vt, std::sqrt(std::max(along * std::abs(along) + 2 * b * std::max(ahead - 8, 0.0f), 0.0f)));
    }

    // Lateral offset, moved at a bounded rate.
    wanted = clampTo(wanted, lo, hi);
    const float step = (3 + 0.06f * std::abs(v)) * dt;
    lateral += clampTo(wanted - lateral, -step, step);

    // Steering towards a point ahead on the line.
    const float steerAhead = clampTo(0.55f * std::abs(v) + 8, 12, 45);
    const RaceRoute::Point aimAt = route.sample(progress + steerAhead);
    const glm::vec3 aim = aimAt.p + lateral * glm::vec3(aimAt.tangent.y, -aimAt.tangent.x, 0);
    const float hx = std::cos(car.yaw), hy = std::sin(car.yaw);
    float dx = aim.x - car.position.x, dy = aim.y - car.position.y;
    const float dl = std::hypot(dx, dy);
    if (dl > 1e-6f) {
        dx /= dl;
        dy /= dl;
    } else {
        dx = hx;
        dy = hy;
    }
    float a = std::asin(clampTo(hx * dy - hy * dx, -1, 1));
    // asin covers just ±90°, so a target behind the car is unfolded to as much as ±pi and still
    // asks for a full turn.
    if (hx * dx + hy * dy < 0) a = a >= 0 ? kPi - a : -kPi - a;
    bodyErr.record(a, dt);
    const float speed = std::abs(v);
    const bool slow = speed < 10;
    const float P = slow ? kSteerP.value(speed) : 0.7f, I = slow ? kSteerI.value(speed) : 0.055f,
                D = slow ? kSteerD.value(speed) : 0.25f;
    // Limiting the integral and derivative keeps a long error or a sudden jump from swamping the
    // proportional term.
    const float q = P * a + I * clampTo(bodyErr.integral(), -0.5f, 0.5f) + D * clampTo(bodyErr.derivative(), -10, 10);
    const float lock = vehicle.specs.tires.STEERING;
    const float fullLock = lock > 0 ? lock * 45 * kPi / 180 : kPi / 4;
    // A positive angle lies to the left, hence the minus: a target left of the nose gives a
    // negative steer and so steerLeft.
    const float steer = clampTo(-q / fullLock * (slow ? 3.0f : 1.0f), -1, 1);
    if (v >= -1) {
        in.steerRight = std::max(steer, 0.0f);
        in.steerLeft = std::max(-steer, 0.0f);
    }

    // Pedals.
    velErr.record(v - vt, dt);
    // The last branch adds to the previous frame's pedal value, so throttleBrake settles at
    // whatever holds the speed; the clamp after it stops it winding up past full pedal.
    if (staging)
        throttleBrake = 0.8f;
    else if (vt < 0.5f || v < -1)
        throttleBrake = -1;
    else
        throttleBrake += -0.4f * (v - vt) - 0.01f * clampTo(velErr.integral(), -5, 5) -
                         0.1f * clampTo(velErr.derivative(), -10, 10);
    throttleBrake = clampTo(throttleBrake, -1, 1);
    in.gas = std::max(throttleBrake, 0.0f);
    in.brake = std::max(-throttleBrake, 0.0f);
    in.handBrake = staging ? 1.0f : 0.0f;

    // Nitrous on long pulls below the planned speed.
    const float remaining = vehicle.engine.nosCapacity;
    if (v <= 10 || !hasNOS || stop || staging || v >= speedLimit + 0.01f) {
        nosOn = false;
    } else {
        const float E = kNosEagerness.value(s);
        const float gap = (potentialSpeed - v) * E, push = (A - am) * E;
        // The two branches keep nitrous from flickering: once on it lasts more than 2s + 2 seconds
        // before the plan can end it, and it needs more than 20 - 16s seconds off before firing
        // again, which is 4 s at skill 1 and 20 s at skill 0.
        if (nosOn) {
            if (nosTimer > 2 * s + 2 && (gap < 5 || push < 0.15f * A)) nosOn = false;
        } else if (nosTimer < 16 * s - 20 && gap > 15 && push > 0.5f * A && remaining > 0.3f) {
            nosOn = true;
        }
    }
    if (remaining <= 0) nosOn = false;
    if (nosOn) {
        // The max restarts the count at 0 when the timer still holds negative off-time; the min
        // below does the same the other way.
        nosTimer = std::max(nosTimer + dt, 0.0f);
        in.nos = true;
    } else {
        nosTimer = std::min(nosTimer - dt, 0.0f);
    }

    // Progress watch: 3 m of new ground resets it.
    if (lastProgress + 3 < progress || stop || staging) {
        stuckTime = 0;
        // Stopping or staging behind the farthest mark must not move it back.
        lastProgress = std::max(lastProgress, progress);
    } else {
        stuckTime += dt;
    }
    return in;
}

void RaceDriver::catchUpStep(float dt, float playerProgress, float progress, float routeLength, bool speedtrap) {
    if (!catchUp.enabled) {
        glueSkill = 0;
        return;
    }
    // Progress past the end counts as the full route. On 2000 m, a player at 1500 and a driver at
    // 1000 give 75 - 50 = 25 percent, which is recorded as 500 m; positive means the player leads.
    auto percent = [routeLength](float p) { return routeLength > 0 ? std::min(p / routeLength, 1.0f) * 100 : 0.0f; };
    glueTimer += dt;
    if (glueTimer > 1) {
        glueErr.record((percent(playerProgress) - percent(progress)) * routeLength / 100, glueTimer);
        // Keeps the remainder, so samples stay about a second apart on average.
        glueTimer -= 1;
    }
    const float last = glueErr.errs.empty() ? 0.0f : glueErr.errs.back();
    const float w = clampTo(last / std::max(catchUp.spread, 1.0f) + glueErr.integral() * catchUp.integral +
                                glueErr.derivative() * catchUp.derivative,
                            -1, 1);
    float g = catchUp.skill >= 0 ? catchUp.skill * w : 0.0f;
    if (g > 0) g *= speedtrap ? 0.5f : kCatchUpBehind.value(baseSkill);
    if (g < 0) g *= speedtrap ? 0.5f : kCatchUpAhead.value(baseSkill);
    glueSkill = g;
}

// speedLimit and lastSpeed restart from zero as for a standing car, and lateral returns to its
// lane. glueSkill and lastProgress stay as they were.
void RaceDriver::resetState() {
    throttleBrake = speedLimit = stuckTime = lastSpeed = nosTimer = 0;
    nosOn = false;
    velErr.clear();
    bodyErr.clear();
    lateral = laneOffset;
}

}  // namespace sorvanne
