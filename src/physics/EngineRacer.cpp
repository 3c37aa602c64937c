/*
 * Steps a car's engine, clutch and gearbox and couples them to the driven wheels. simulate guards
 * step, which takes the throttle, applies nitrous, limiter and boost, may change gear, then works
 * out the load on the engine and the driveTorque for the wheels. The need to shift is judged at
 * the end of one step and acted on by autoShift in the next. Shift points are worked out from the
 * specs in reset and stay as they are until calcShiftPoints runs again. Gear 0 is reverse, 1
 * neutral and 2 the first forward gear.
 */
#include "physics/EngineRacer.h"

#include "core/Warn.h"
#include "physics/PhysicsMath.h"
#include "physics/SuspensionRacer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace sorvanne {
namespace {

// A curve of samples spread evenly over IDLE…MAX_RPM, read at an engine speed clamped to IDLE…RED_LINE.
float readCurve(const std::vector<float>& samples, const VehicleSpecs::Engine& e, float rpm) {
    const int last = static_cast<int>(samples.size()) - 1;
    const float x = clampf(rpm, e.IDLE, e.RED_LINE);
    // With five samples over 1000 to 9000 rpm, 4000 rpm falls at 3000 · 4 / 8000 = 1.5, halfway
    // between samples 1 and 2. The list must not be empty; the callers see to that.
    const float p = (x - e.IDLE) * static_cast<float>(last) / (e.MAX_RPM - e.IDLE);
    // The upper neighbour is held at the last sample; NaN and out-of-range positions stay in the table.
    if (!(p > 0)) return samples[0];
    // Past this check p is below last, so samples[i + 1] exists.
    if (!(p < static_cast<float>(last))) return samples[last];
    const int i = static_cast<int>(std::floor(p));
    return samples[i] + (samples[i + 1] - samples[i]) * (p - static_cast<float>(i));
}

// Engine speeds from the data span a few hundred steps; one of millions (a red line of 1e9 rpm)
// would stall every reset, so a scan ends after this many.
constexpr int kMaxScanSteps = 1 << 16;

// x from `from` in steps of 50 rpm while `more(x)`; stops if the step no longer moves x.
template <typename More, typename Visit>
void scan50(float from, More more, Visit visit) {
    float x = from;
    for (int step = 0; step < kMaxScanSteps && more(x); ++step, x += 50) {
        if (visit(x)) return;
        // From 2^30 upwards floats lie at least 128 apart, so adding 50 rounds back to x and the
        // scan would stand still.
        if (x + 50 == x) return;
    }
}

// x / by where the engine's speeds divide; a divisor of no size (a red line of 0) leaves x as it is.
double perSpeed(double x, float by) { return std::fabs(by) > 1e-6f ? x / by : x; }

// The engine's speeds enter products whose float result overflows (a red line of 3e38 times an
// engine speed) while the ratio they make fits: those are worked out in double, which holds any
// product of three floats, and the result is held to the float range.
float toFloat(double x) {
    constexpr double most = std::numeric_limits<float>::max();
    // The clamp has to come before the cast: converting a double outside the float range is
    // undefined.
    return static_cast<float>(std::clamp(x, -most, most));
}

// The record's drivetrain value of the largest size, as the line about an overflowing step names
// it: with one value far out of scale, the one that overflowed.
std::string largestValue(const EngineRacer& e) {
    std::string name;
    float most = -1;
    auto see = [&](const std::string& key, float v) {
        // Starting from -1 lets a first value of 0 count. Of equal sizes the earlier name stays,
        // and a NaN is never chosen.
        if (std::fabs(v) > most) {
            most = std::fabs(v);
            char text[32];
            name = key + " = " + std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
        }
    };
    see("engine.IDLE", e.engine.IDLE);
    see("engine.RED_LINE", e.engine.RED_LINE);
    see("engine.MAX_RPM", e.engine.MAX_RPM);
    see("engine.FLYWHEEL_MASS", e.engine.FLYWHEEL_MASS);
    for (size_t i = 0; i < e.engine.TORQUE.size(); ++i)
        see("engine.TORQUE[" + std::to_string(i) + "]", e.engine.TORQUE[i]);
    for (size_t i = 0; i < e.tranny.GEAR_RATIO.size(); ++i)
        see("transmission.GEAR_RATIO[" + std::to_string(i) + "]", e.tranny.GEAR_RATIO[i]);
    see("transmission.FINAL_GEAR", e.tranny.FINAL_GEAR);
    see("transmission.TORQUE_CONVERTER", e.tranny.TORQUE_CONVERTER);
    see("nos.TORQUE_BOOST", e.nosInfo.TORQUE_BOOST);
    see("induction.HIGH_BOOST", e.induction.HIGH_BOOST);
    see("induction.LOW_BOOST", e.induction.LOW_BOOST);
    return name;
}

}  // namespace

// Read in step at a thousand times the excess load, which is negative there. The result, times
// CLUTCH_SLIP, is the share of that excess added to L.
const PGraph EngineRacer::clutchPlay{{{-10, 1}, {-7.5f, 0.96f}, {-3.5f, 0.925f}, {-0.3f, 0.875f}, {-0.05f, 0}}};

EngineRacer::EngineRacer(const VehicleSpecs& specs)
    : model(specs.model),
      engine(specs.engine),
      tranny(specs.transmission),
      induction(specs.induction),
      nosInfo(specs.nos),
      tires(specs.tires) {
    reset();
    // The tank is a fraction from 0 to 1. It is filled here and not in reset, so matchSpeed, which
    // resets, does not refill it.
    nosCapacity = nosInfo.NOS_CAPACITY > 0 ? 1 : 0;
}

void EngineRacer::reset() {
    driveTorque = 0;
    angularVelocity = engine.IDLE / kRpmPerRadS;
    angularAcceleration = transmissionVelocity = 0;
    rpm = engine.IDLE;
    clutch.state = Clutch::State::engaged;
    clutch.time = 0;
    inductionBoostValue = 0;
    shiftPotential = 0;
    gear = 2;
    gearShiftTimer = throttle = 0;
    clutchRPMDiff = 0;
    spool = psi = 0;
    nosBoost = 1;
    nosEngaged = 0;
    sportShifting = 0;
    calcShiftPoints();
}

// A gear outside the table has ratio 0, which step treats as no gear to drive through.
float EngineRacer::ratio(int g) const { return g >= 0 && g < gearCount() ? tranny.GEAR_RATIO[g] : 0; }

float EngineRacer::efficiency(int g) const {
    // A gear without an efficiency of its own loses nothing.
    return g >= 0 && g < static_cast<int>(tranny.GEAR_EFFICIENCY.size()) ? tranny.GEAR_EFFICIENCY[g] : 1;
}

float EngineRacer::upPoint(int g) const {
    return g >= 0 && g < static_cast<int>(shiftUpRPM.size()) ? shiftUpRPM[size_t(g)] : 0;
}

float EngineRacer::downPoint(int g) const {
    return g >= 0 && g < static_cast<int>(shiftDownRPM.size()) ? shiftDownRPM[size_t(g)] : 0;
}

float EngineRacer::meanTireRadius() const { return (tires.radius(0) + tires.radius(1)) / 2; }

// ---- Curves ----

float EngineRacer::torque(const VehicleSpecs::Engine& e, float rpm) {
    if (e.TORQUE.size() < 2) return 0;
    return readCurve(e.TORQUE, e, rpm);
}

float EngineRacer::brakingTorque(float torqueNm, float atRPM) const {
    if (engine.ENGINE_BRAKING.empty()) return 0;
    // A single sample holds at every engine speed, since a curve needs two. The value is the share
    // of the engine's torque that brakes: 200 Nm at 0.3 gives -60 Nm.
    const float value = engine.ENGINE_BRAKING.size() == 1 ? engine.ENGINE_BRAKING[0]
                                                          : readCurve(engine.ENGINE_BRAKING, engine, atRPM);
    return -(torqueNm * clampf(value, 0, 1));
}

EngineRacer::Boost EngineRacer::inductionBoost(float atRPM, float spoolLevel) const {
    const VehicleSpecs::Induction& in = induction;
    spoolLevel = clampf(spoolLevel, 0, 1);
    if (in.HIGH_BOOST <= 0 && in.LOW_BOOST <= 0) return {};
    const float spoolRPM = engine.IDLE + in.SPOOL * (engine.RED_LINE - engine.IDLE);
    const float top = std::max(in.HIGH_BOOST, in.LOW_BOOST);
    if (atRPM >= spoolRPM) {
        const float span = engine.RED_LINE - spoolRPM;
        // With idle at 1000, red line at 7000 and SPOOL 0.5, the boost sets in at 4000 rpm. At
        // 5500 m is 0.5, so LOW_BOOST 0.1 and HIGH_BOOST 0.3 give 0.2, and a PSI of 12 reads 12 ·
        // 0.2 / 0.3 = 8.
        const float m = span <= 1e-6f ? 0 : clampf((atRPM - spoolRPM) / span, 0, 1);
        const float d = in.HIGH_BOOST * m + in.LOW_BOOST * (1 - m);
        return {spoolLevel * d, top <= 1e-6f ? 0 : spoolLevel * in.PSI * clampf(d / top, 0, 1)};
    }
    // Below the spool speed a negative VACUUM takes torque away, nothing at idle and more towards
    // the spool speed. The division by top holds because the early return leaves at least one
    // boost above 0.
    if (in.VACUUM < 0) {
        const float span = spoolRPM - engine.IDLE;
        const float m = span <= 1e-6f ? 0 : clampf((atRPM - engine.IDLE) / span, 0, 1);
        return {spoolLevel * in.VACUUM * m, -in.PSI * m * clampf(-in.VACUUM * m / top, 0, 1)};
    }
    return {};
}

// ---- Shift points and gear helpers ----

void EngineRacer::calcShiftPoints() {
    shiftUpRPM.fill(0);
    shiftDownRPM.fill(0);
    const int count = gearCount();
    // Fewer than three ratios leave no forward gear. The upper bound keeps the gear indexes
    // written below at 9 or less.
    if (count < 3 || count > 10) return;
    // The shift points assume a fully spooled induction, not the boost of the moment.
    auto T = [&](float x) { return torque(engine, x) * (1 + inductionBoost(x, 1).boost); };
    const float redLine = engine.RED_LINE;

    for (int i = 2; i <= count - 2; ++i) {
        const float r = tranny.GEAR_RATIO[i], q = tranny.GEAR_RATIO[i + 1];
        // Kept when the next gear never pulls harder below the red line.
        float found = redLine - 100;
        // Shift where the next gear, entered at x · q/r, gives more wheel torque.
        scan50((redLine + engine.IDLE) / 2, [&](float x) { return x < redLine; },
               [&](float x) {
                   // With ratios 3 and 2, shifting at 6000 rpm enters the next gear at 4000. The
                   // shift pays once T(6000) is below 2/3 of T(4000): 200 against 330 · 2/3 = 220
                   // does. A ratio near 0 must not be divided by.
                   const bool past = std::fabs(r) <= 1e-5f ? T(x) < 0 : T(x) < q * T(x * q / r) / r;
                   if (past) found = x;
                   return past;
               });
        shiftUpRPM[i] = found;
        // The down point of the next gear is the engine speed at which an up shift lands in it,
        // 4000 rpm in the same example.
        shiftDownRPM[i + 1] = std::fabs(r) <= 1e-5f ? 0 : (q / r) * shiftUpRPM[i];
    }
    shiftUpRPM[count - 1] = redLine;

    float best = 0;
    // Stays at idle when no torque above 0 is found, which torqueConverterPosition then reads as a
    // span of 0.
    peakTorqueRPM = engine.IDLE;
    if (engine.IDLE <= redLine)
        scan50(engine.IDLE, [&](float x) { return x <= redLine; },
               [&](float x) {
                   const float t = T(x);
                   if (t > best) {
                       best = t;
                       peakTorqueRPM = x;
                   }
                   // Never ends the scan early, since a curve may rise again after a first peak.
                   return false;
               });
    peakTorque = best * kLbFtToNm;
}

float EngineRacer::shiftPoint(int from, int to) const {
    if (from < 1 || to < 2 || from == to) return 0;
    // Only the gear being left decides: 2 to 5 gives the up point of gear 2.
    return from < to ? upPoint(from) : downPoint(from);
}

float EngineRacer::roadSpeed(float atRPM, int g) const {
    const double total = double(ratio(g)) * tranny.FINAL_GEAR;
    if (total == 0 || !(engine.RED_LINE > engine.IDLE)) return 0;
    const float R = meanTireRadius();
    const double red = engine.RED_LINE, idle = engine.IDLE;
    return toFloat(red * (atRPM - idle) / (std::fabs(total) * (red - idle)) / kRpmPerRadS * R);
}

float EngineRacer::speedometer(float atRPM, int g) const {
    const float speed = roadSpeed(atRPM, g);
    if (!engine.SPEED_LIMITER.empty()) {
        const float limit = engine.SPEED_LIMITER[0] * kMphToMs;
        if (limit > 0) return std::min(speed, limit);
    }
    return speed;
}

float EngineRacer::maxSpeedometer() const {
    if (gearCount() == 0) return 0;
    return speedometer(engine.RED_LINE, gearCount() - 1);
}

float EngineRacer::guessRPM(float speed, int g) const {
    const float R = meanTireRadius();
    if (R <= 0) return engine.IDLE;
    const float w = std::fabs(speed) / R;
    const float k = kRpmPerRadS;
    const float idle = engine.IDLE / k, red = engine.RED_LINE / k;
    // The way back from roadSpeed: the wheel speed of that example, 41.9 rad/s, times 10 is half
    // the red line, so the result is 1000 + 7000 · 0.5 = 4500 rpm.
    const double x = (idle + perSpeed((double(red) - idle) * w * tranny.FINAL_GEAR * ratio(g), red)) * kRadSToRpm;
    return clampf(toFloat(x), engine.IDLE, engine.RED_LINE);
}

int EngineRacer::guessGear(float speed) const {
    if (speed < 0) return 0;
    const int count = gearCount();
    // Three ratios are reverse, neutral and one forward gear, so there is nothing to choose.
    if (count == 3) return 2;
    // Takes the lowest gear that would not already be due for an up shift at this speed; past them
    // all, the top gear.
    for (int g = 2; g <= count - 2; ++g)
        if (guessRPM(speed, g) <= upPoint(g)) return g;
    return count - 1;
}

void EngineRacer::matchSpeed(float speed) {
    // Comes first because it puts the gear and the speeds back to their starting values.
    reset();
    gear = guessGear(speed);
    rpm = guessRPM(speed, gear);
    // Engine and transmission start at the same speed, so the first step finds no difference to
    // pull together.
    angularVelocity = transmissionVelocity = rpm / kRpmPerRadS;
    if (clutch.state == Clutch::State::disengaged) clutch = Clutch{};
}

bool EngineRacer::doGearChange(int g) {
    if (g < 0 || g >= gearCount() || g == gear) return false;
    // The time grows with the new gear's ratio: a SHIFT_SPEED of 0.2 and a ratio of 3 take 0.6 s
    // going up, and a quarter of that, 0.15 s, going down.
    gearShiftTimer = tranny.SHIFT_SPEED * tranny.GEAR_RATIO[g];
    if (g < gear) gearShiftTimer *= 0.25f;
    gear = g;
    // The clutch opens for the change, and step starts to close it again.
    if (clutch.state == Clutch::State::engaged) clutch.state = Clutch::State::disengaged;
    // The old verdict was about the gear just left; kept, it could cause a second shift.
    shiftPotential = 0;
    return true;
}

void EngineRacer::shift(int delta) {
    // The lowest target is neutral, so a driver's shift cannot reach reverse, and the next line
    // refuses to leave it.
    const int target = std::min(std::max(gear + delta, 1), gearCount() - 1);
    if (gear == 0 || target == gear || gearShiftTimer > 0) return;
    if (!automatic) {
        doGearChange(target);
        return;
    }
    // An automatic refuses a request against its own verdict, up while it wants down (1) or down
    // while it wants up (2), and refuses to go into neutral.
    if ((delta > 0 && shiftPotential == 1) || (delta < 0 && shiftPotential == 2) || target <= 1) return;
    // Holds autoShift off after a driver's shift. step counts it down only while a shift is due,
    // in 1.25 s at full throttle and half that with the throttle closed.
    if (doGearChange(target)) sportShifting = 1.25f;
}

float EngineRacer::downShiftRPM(int g) const {
    float down = downPoint(g);
    if (g > 2 && tranny.GEAR_RATIO[g - 1] > 0) {
        // A light throttle lets the engine fall further before a down shift: with idle 1000 and a
        // down point of 4000, f is 2950 with the throttle closed and 4000 with it fully open.
        float f = engine.IDLE + (down - engine.IDLE) * 0.65f;
        f += throttle * (down - f);
        // The limit lies 200 rpm under where an up shift from the gear below lands, so the box
        // does not shift straight back down.
        down = std::min(upPoint(g - 1) * tranny.GEAR_RATIO[g] / tranny.GEAR_RATIO[g - 1] - 200, f);
    }
    return down;
}

int EngineRacer::findShiftPotential(int g, float atRPM) const {
    if (g < 2) return 0;
    if (atRPM >= upPoint(g) && g != gearCount() - 1) return 2;
    if (atRPM <= downShiftRPM(g) && g != 2) return 1;
    return 0;
}

void EngineRacer::autoShift(const SuspensionRacer& susp) {
    if (gear == 0 || gearShiftTimer > 0 || sportShifting > 0) return;
    // An automatic never stays in neutral; it takes first gear before anything else.
    if (gear == 1) {
        gear = 2;
        return;
    }
    if (shiftPotential == 2) {
        // An up shift waits until all four tyres press on the ground and slip less than 4. Written
        // with negations, the test also refuses a NaN.
        for (const Tire& t : susp.tires)
            if (!(t.compression > 0) || !(t.slip < 4)) return;
        doGearChange(gear + 1);
    } else if (shiftPotential == 1) {
        if (gear - 1 == 2) {
            doGearChange(2);
            return;
        }
        const float engineRPM = transmissionVelocity * kRadSToRpm;
        // Looks down from the next lower gear for the first one whose engine speed would lie above
        // its down point, so it may skip gears. From ratio 1 at 1500 rpm, a ratio of 1.3 gives
        // 1950; if that gear's down point is 2200, the search goes on. Gear 2 is the last resort.
        for (int candidate = gear - 1; candidate >= 3; --candidate) {
            const float there = engineRPM * tranny.GEAR_RATIO[candidate] / tranny.GEAR_RATIO[gear];
            if (there >= upPoint(candidate) || there > downShiftRPM(candidate)) {
                doGearChange(candidate);
                return;
            }
        }
        doGearChange(2);
    }
}

// ---- Nitrous, limiter, boost ----

float EngineRacer::doNos(float dt, bool engaged, float absSpeed) {
    const VehicleSpecs::Nos& n = nosInfo;
    if (n.NOS_CAPACITY <= 0 || n.TORQUE_BOOST <= 0) return 1;
    const float mph = absSpeed * kMsToMph;
    float recharge = 0;
    if (gear >= 2 && mph >= n.RECHARGE_MIN_SPEED) {
        const float span = n.RECHARGE_MAX_SPEED - n.RECHARGE_MIN_SPEED;
        const float t = span <= 1e-6f ? 0 : clampf((mph - n.RECHARGE_MIN_SPEED) / span, 0, 1);
        // The seconds a full refill takes, blended between the two speeds; it stays 0, meaning no
        // refill, below the lower speed or outside the forward gears.
        recharge = n.RECHARGE_MIN + (n.RECHARGE_MAX - n.RECHARGE_MIN) * t;
    }
    // Nitrous needs 10 mph to start but keeps going down to 5 mph, because nosEngaged is 1 only
    // when the step before fired.
    const bool fires = gear >= 2 && throttle > 0 && engaged && nosCapacity > 0 &&
                       (mph >= 10 || (mph >= 5 && nosEngaged >= 1));
    if (fires) {
        // NOS_CAPACITY is the seconds a full tank lasts: with 5, a step of 0.01 s uses 0.002 of
        // it.
        nosCapacity = std::max(nosCapacity - dt / n.NOS_CAPACITY, 0.0f);
        nosEngaged = 1;
        return 1 + n.TORQUE_BOOST;
    }
    // After firing, nosEngaged fades to 0 first, and the tank refills only after that.
    if (nosEngaged > 0 && n.NOS_DISENGAGE > 0) {
        nosEngaged = std::max(nosEngaged - dt / n.NOS_DISENGAGE, 0.0f);
    } else {
        if (nosCapacity < 1 && recharge > 0) nosCapacity = std::min(nosCapacity + dt / recharge, 1.0f);
        nosEngaged = 0;
    }
    return 1;
}

void EngineRacer::doECU(float speed) {
    if (gear < 2 || engine.SPEED_LIMITER.size() < 2) return;
    const float limit = engine.SPEED_LIMITER[0] * kMphToMs, band = engine.SPEED_LIMITER[1] * kMphToMs;
    // Needs this step's throttle already set. With a limit of 100 and a band of 10, a speed of 105
    // halves the throttle and 110 closes it.
    if (limit > 0 && band > 0 && speed > limit) throttle *= 1 - clampf((speed - limit) / band, 0, 1);
}

void EngineRacer::doInduction(float dt) {
    const VehicleSpecs::Induction& in = induction;
    if (in.HIGH_BOOST <= 0 && in.LOW_BOOST <= 0) {
        inductionBoostValue = spool = psi = 0;
        return;
    }
    const float engineRPM = angularVelocity * kRadSToRpm;
    // Half throttle already asks for the full spool, and a gear change asks for none.
    float target = gearShiftTimer > 0 ? 0 : std::max(std::min(2 * throttle, 1.0f), 0.0f);
    if (in.SPOOL > 0 && engineRPM < engine.IDLE + in.SPOOL * (engine.RED_LINE - engine.IDLE)) target = 0;
    // The spool moves towards its target at a steady rate, and min and max stop it from
    // overshooting. A time near 0 jumps there at once, without a division.
    if (target > spool)
        spool = in.SPOOL_TIME_UP <= 1e-6f ? target : std::min(spool + dt / in.SPOOL_TIME_UP, target);
    else if (target < spool)
        spool = in.SPOOL_TIME_DOWN <= 1e-6f ? target : std::max(spool - dt / in.SPOOL_TIME_DOWN, target);
    spool = clampf(spool, 0, 1);
    const Boost b = inductionBoost(engineRPM, spool);
    inductionBoostValue = b.boost;
    // The pressure reading moves at most 20 a second, so by 0.2 in a step of 0.01 s.
    const float maxMove = 20 * dt;
    psi += clampf(b.psi - psi, -maxMove, maxMove);
}

// ---- Coupling to the wheels ----

float EngineRacer::driveMean(const SuspensionRacer& susp, bool front) const {
    // Wheels 0 and 1 are the front axle, 2 and 3 the rear.
    const int first = front ? 0 : 2;
    return (susp.wheelAngularVelocity(first) + susp.wheelAngularVelocity(first + 1)) / 2;
}

float EngineRacer::drivenWheelSpeed(const SuspensionRacer& susp) const {
    const float split = tranny.TORQUE_SPLIT;
    float w = split > 0 ? driveMean(susp, true) : 0;
    if (split < 1) {
        const float rear = driveMean(susp, false);
        // The driven axle turning faster in either direction counts, with its sign kept.
        if (std::fabs(rear) > std::fabs(w)) w = rear;
    }
    return w;
}

float EngineRacer::differentialAngularVelocity(const SuspensionRacer& susp) const {
    const float split = tranny.TORQUE_SPLIT;
    const bool reverse = gear == 0;
    float d = 0;
    // Starting from 0, this ignores axles turning against the gear: backwards in a forward gear,
    // forwards in reverse.
    auto take = [&](float mean) { d = reverse ? std::min(d, mean) : std::max(d, mean); };
    if (split > 0) take(driveMean(susp, true));
    if (split < 1) take(driveMean(susp, false));
    return d;
}

float EngineRacer::driveWheelSlippage(const SuspensionRacer& susp) const {
    const float split = tranny.TORQUE_SPLIT;
    const auto& t = susp.tires;
    if (split > 0 && split < 1) return (t[0].slip + t[1].slip + t[2].slip + t[3].slip) / 4;
    return split > 0 ? (t[0].slip + t[1].slip) / 2 : (t[2].slip + t[3].slip) / 2;
}

void EngineRacer::setDifferentialAngularVelocity(SuspensionRacer& susp, float w, float absSpeed) const {
    const float split = tranny.TORQUE_SPLIT;
    // Read once before any wheel changes, so both axles move by the same amount.
    const float d = drivenWheelSpeed(susp);
    auto setAxle = [&](int first) {
        Tire& l = susp.tires[first];
        Tire& r = susp.tires[first + 1];
        // Below 40 mph, or with both wheels off the ground, the axle turns as one; otherwise the
        // left and right difference stays. On a lone driven axle with wheels at 38 and 42 and a w
        // of 50, the first gives 50 and 50, the second 48 and 52.
        if (absSpeed * kMsToMph < 40 || (!(l.compression > 0) && !(r.compression > 0))) {
            l.av = r.av = w - d + (l.av + r.av) / 2;
        } else {
            l.av = w - d + l.av;
            r.av = w - d + r.av;
        }
    };
    if (split < 1) setAxle(2);
    if (split > 0) setAxle(0);
}

float EngineRacer::torqueConverterPosition(float engineRPM) const {
    const float span = peakTorqueRPM - engine.IDLE;
    // 0 at idle and 1 from the peak torque speed on.
    return span <= 1e-6f ? 0 : clampf((engineRPM - engine.IDLE) / span, 0, 1);
}

// ---- The step ----

void EngineRacer::simulate(float dt, const Controls& controls, SuspensionRacer& susp, float absSpeed) {
    const State before = state(susp);
    // Only a step that starts from finite values can have overflowed on its own.
    const auto slipFinite = [](const Tire& t) { return std::isfinite(t.slip); };
    const bool fromFinite = std::isfinite(absSpeed) && allFinite(before) &&
                            std::all_of(susp.tires.begin(), susp.tires.end(), slipFinite);
    step(dt, controls, susp, absSpeed);
    // A step that began with values that were not finite is left as it came out, since going back
    // would restore the same values.
    if (!fromFinite || allFinite(state(susp))) return;
    // Values read as written can make the step overflow (an idle of 3e38 rpm): the step is taken
    // back and gives no torque, so what the drivetrain hands on stays finite.
    restore(before, susp);
    driveTorque = angularAcceleration = 0;
    if (!overflowTold_)
        warn("physics.json: " + model + ": las cuentas del motor se desbordan con " + largestValue(*this) +
             "; el motor no da par");
    overflowTold_ = true;
}

EngineRacer::State EngineRacer::state(const SuspensionRacer& susp) const {
    const auto& t = susp.tires;
    // restore reads these by position, so the order has to match. It passes over places 1 and 3,
    // the acceleration and the drive torque, which simulate sets to 0 itself.
    return {{angularVelocity, angularAcceleration, transmissionVelocity, driveTorque, rpm, t[0].av, t[1].av, t[2].av,
             t[3].av}};
}

bool EngineRacer::allFinite(const State& s) {
    return std::all_of(s.values.begin(), s.values.end(), [](float v) { return std::isfinite(v); });
}

void EngineRacer::restore(const State& s, SuspensionRacer& susp) {
    angularVelocity = s.values[0];
    transmissionVelocity = s.values[2];
    rpm = s.values[4];
    for (int i = 0; i < 4; ++i) susp.tires[size_t(i)].av = s.values[size_t(5 + i)];
}

void EngineRacer::step(float dt, const Controls& controls, SuspensionRacer& susp, float absSpeed) {
    // Set first because the nitrous, the limiter, the induction and the shift logic below all read
    // it.
    throttle = controls.gas;
    nosBoost = doNos(dt, controls.nos, absSpeed);
    // The limiter needs the uncapped reading: the speedometer stops at the limit itself.
    doECU(roadSpeed(transmissionVelocity * kRadSToRpm, gear));
    doInduction(dt);
    if (automatic) autoShift(susp);

    gearShiftTimer = std::max(gearShiftTimer - dt, 0.0f);
    if (shiftPotential != 0) sportShifting = std::max(sportShifting - dt * (2 - throttle), 0.0f);

    const bool neutral = gear == 1, reverse = gear == 0, launchGear = reverse || gear == 2;
    // A FLYWHEEL_MASS of 10 gives 0.5. Neutral cuts it to 0.175, so the engine revs more freely.
    float I = engine.FLYWHEEL_MASS * 0.025f + 0.25f;
    if (neutral) I *= 0.35f;
    const float split = tranny.TORQUE_SPLIT;

    const float W = drivenWheelSpeed(susp);
    const float D = differentialAngularVelocity(susp);
    const float n = static_cast<float>(susp.numWheelsOnGround);
    // Taken before the clutch may change state below; one that starts engaging in this step still
    // passes 0.25, the value its ramp begins with.
    const float c = clutch.update(dt);
    const float sign = reverse ? -1.0f : 1.0f;
    float G = sign * ratio(gear) * tranny.FINAL_GEAR;

    const float engineRPM = angularVelocity * kRadSToRpm;
    const float tcPosition = torqueConverterPosition(engineRPM);
    if (tranny.TORQUE_CONVERTER > 0) {
        // The converter multiplies torque most at idle: at full throttle a TORQUE_CONVERTER of 1
        // doubles G there, and nothing is left at the peak torque speed.
        float tc = tranny.TORQUE_CONVERTER * throttle * (1 - tcPosition);
        if (gearShiftTimer > 0) tc *= c;
        G *= 1 + tc;
    }
    if (!neutral && G == 0) {
        driveTorque = 0;  // no gear to drive through
        return;
    }

    const float maxW = engine.RED_LINE / kRpmPerRadS, idleW = engine.IDLE / kRpmPerRadS;

    if (launchGear) {
        const float limit = reverse ? 2400.0f : 800.0f;
        const float slow = idleW + limit / kRpmPerRadS;
        // Near idle with hardly any throttle the clutch opens in first and reverse, so a standing
        // car does not drag on the engine. Throttle or speed closes it in 0.05 s, against 0.25 s
        // in the higher gears.
        if (angularVelocity <= slow && transmissionVelocity <= slow && throttle < 0.1f) {
            if (clutch.state == Clutch::State::engaged) clutch.state = Clutch::State::disengaged;
        } else if (clutch.state == Clutch::State::disengaged) {
            clutch.engage(0.05f);
        }
    } else if (neutral) {
        if (clutch.state == Clutch::State::engaged) clutch.state = Clutch::State::disengaged;
    } else if (clutch.state == Clutch::State::disengaged) {
        clutch.engage(0.25f);
    }

    const float E = nosBoost * torque(engine, engineRPM) * kLbFtToNm * (1 + inductionBoostValue);
    float B = brakingTorque(E, engineRPM);
    const float prevT = transmissionVelocity;
    // Maps the wheel speed to engine speed as guessRPM does, with idle at a standstill, but
    // through G, which carries the direction and the converter.
    transmissionVelocity = toFloat(idleW + perSpeed((double(maxW) - idleW) * D * G, maxW));
    // B is normally negative, so this holds when the driven wheels turn against the gear.
    if (!neutral && clutch.state == Clutch::State::engaged && sign * W * B > 0) B = -B;
    const float net = E * throttle + B * (1 - throttle);
    engineBraking = net < 0;

    float L = 0, T = 0;
    if (!neutral) {
        // The load follows the share of wheels on the ground, with a quarter as the least, so an
        // airborne car still loads its engine.
        const float k = std::max(n / 4, 0.25f);
        switch (clutch.state) {
            case Clutch::State::engaged: {
                clutchRPMDiff = 0;
                L = -k * net;
                float den = perMass(1, I);
                if (split > 0) den += 0.05f * G * G * split;
                if (split < 1) den += 0.05f * G * G * (1 - split);
                // With all four wheels down k is 1 and net + L is 0, so x comes from the
                // transmission's change alone: one that speeds up makes x negative.
                const float x = (perMass(net + L, I) - (transmissionVelocity - prevT) / dt) / den;
                // Only a negative x counts, so the wheels never receive more than net.
                T = net + std::min(x, 0.0f);
                L -= k * x;
                if (susp.numWheelsOnGround > 0) {
                    const float s = driveWheelSlippage(susp);
                    if (throttle > 0.2f && sign * s > 0.1f && gear <= 2 && transmissionVelocity < angularVelocity) {
                        // Wheelspin at launch: the wheels are spun up to the engine.
                        transmissionVelocity = angularVelocity;
                        setDifferentialAngularVelocity(susp, angularVelocity / G, absSpeed);
                    } else {
                        // Pulls the engine towards the transmission's speed, by no more than the
                        // size of net.
                        L += clampf(20 * (transmissionVelocity - angularVelocity), -std::fabs(net), std::fabs(net));
                    }
                }
                break;
            }
            case Clutch::State::engaging: {
                const float d = std::min(angularVelocity - transmissionVelocity, 300.0f);
                const float diff = (transmissionVelocity - angularVelocity) * kRadSToRpm;
                // When the speed difference changes sign with over 2000 rpm on both sides, the
                // coupling is halved to damp the swing.
                const bool reversed = clutchRPMDiff != 0 && std::fabs(clutchRPMDiff) > 2000 &&
                                      diff * clutchRPMDiff < 0 && std::fabs(diff) > 2000;
                clutchRPMDiff = diff;
                // The torque follows the speed difference: a share of 0.625 and 30 rad/s give
                // 0.625 · 30 · 20 = 375.
                T = c * d * (reversed ? 10.0f : 20.0f);
                L = -k * T;
                break;
            }
            case Clutch::State::disengaged: clutchRPMDiff = 0; break;
        }
        if (launchGear && L < net && net + L < 0)
            L += (net + L) * clutchPlay.value((net + L) * 1000) * tranny.CLUTCH_SLIP;
        if (launchGear && throttle > 0 && clutch.state == Clutch::State::engaged && net * L < 0) {
            // Lightens the load at launch. Full throttle with a CLUTCH_SLIP of 0.5 gives a factor
            // of 0.5 at idle, so a quarter of the load, and 1 at the peak torque speed, the whole
            // load.
            const float slipFactor = 1 - throttle * tranny.CLUTCH_SLIP * (1 - throttle * tcPosition);
            L *= slipFactor * slipFactor;
        }
    }

    angularAcceleration = perMass(net + L, I);
    // The engine stays between idle and the red line, so it can neither stall nor run past it.
    angularVelocity = clampf(angularVelocity + dt * angularAcceleration, idleW, maxW);

    if (G != 0) {
        // The driven wheel speed that matches the red line, negative when G is; hence the
        // comparisons by sign and by size below.
        const float cap = maxW / G;
        auto limitAirborne = [&](Tire& t) {
            if (t.compression > 0) return;
            // A driven wheel in the air that turns against the gear is stopped; one past the cap
            // is held to it.
            if (t.av * cap < 0)
                t.av = 0;
            else if (std::fabs(t.av) > std::fabs(cap))
                t.av = cap;
        };
        for (int i = 0; i < 4; ++i)
            if (i < 2 ? split > 0 : split < 1) limitAirborne(susp.tires[i]);
        if (transmissionVelocity > maxW) {
            transmissionVelocity = maxW;
            if (G * T > 0) T = 0;
            // Brings the driven wheels back to the red line's speed as well, or the next step
            // would read the same excess from them.
            setDifferentialAngularVelocity(susp, cap, absSpeed);
        }
    }

    driveTorque = G * T * efficiency(gear);

    float target = angularVelocity * kRadSToRpm;
    const bool shifting = gearShiftTimer > 0 || clutch.state == Clutch::State::disengaged;
    const int j = neutral || (gear > 2 && shifting) ? 1 : 0;
    const float rate = perMass(-1000 * smoothRPMDecel[j], I);  // rpm per second
    // The reading may rise at once but fall only at the given rate; a heavier flywheel makes it
    // fall more slowly.
    if (target < rpm + dt * rate) target = rpm + dt * rate;
    // Smooths the reading only, as the physics of the step uses angularVelocity: from 3000 with a
    // target of 4000 it moves to 1350 + 2200 = 3550.
    rpm = 0.45f * rpm + 0.55f * target;

    // The verdict for the next step's autoShift, taken only with the clutch closed, as the
    // transmission speed is no guide during a change.
    shiftPotential = clutch.state == Clutch::State::engaged ? findShiftPotential(gear, transmissionVelocity * kRadSToRpm) : 0;
}

}  // namespace sorvanne
