/*
 * Turns a car's physics into the levels, pitch and filtering of its engine sound, one step at a
 * time. SFXCarState snapshots the vehicle; EngineAudio::step rescales its speed and throttle, lets
 * a gear change take over speed, torque and volume through a chain of timed stages, then mixes
 * three layers and writes the result to out. Shift sounds and exhaust pops are queued beside it.
 * The order inside step matters, since the mix reads the torque, speed change and volume set just
 * before it. The mix glides and averages advance per call, whatever dt is, unlike the shift ramps.
 */
#include "audio/sfx/EngineAudio.h"

#include "physics/PVehicle.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace sorvanne {
namespace {

constexpr float kMph = 2.2369363f;

// Physics axes are y up; the world's are z up.
glm::vec3 world(glm::vec3 p) { return {p.z, -p.x, p.y}; }

float moveToward(float from, float to, float most) { return from + std::clamp(to - from, -most, most); }

float lerp(float p, float q, float w) { return p + w * (q - p); }

}  // namespace

SFXCarState::SFXCarState(const PVehicle& v) {
    position = world(v.rb.position);
    velocity = world(v.rb.linearVel);
    forward = world(v.rb.orientation * glm::vec3(0, 0, 1));
    rpm = v.engine.rpm;
    idle = v.specs.engine.IDLE;
    redline = v.specs.engine.RED_LINE;
    gear = v.engine.gear;
    throttle = v.controls.gas;
    brake = v.controls.brake;
    nos = v.engine.nosEngaged >= 1;
    nosEmpty = v.engine.nosInfo.NOS_CAPACITY > 0 && v.engine.nosInfo.TORQUE_BOOST > 0 && v.engine.nosCapacity <= 0.001f;
    wheelsOnGround = v.susp.numWheelsOnGround;
    int loaded = 0;
    for (const Tire& t : v.susp.tires) {
        // Slip is averaged over the tires under load; with none loaded the division below is
        // skipped.
        if (!(t.compression > 0)) continue;
        ++loaded;
        slipForward += std::abs(t.slip);
        slipSide += std::abs(t.lateralSpeed);
    }
    if (loaded > 0) {
        slipForward /= float(loaded);
        slipSide /= float(loaded);
    }
    onLimiter = rpm > redline - 150 && throttle > 0.5f;
}

// A duration of 0 or less gives the end value at once. With eq the ramp eases at both ends: a
// quarter of the time covers only 0.146 of the distance.
float SFXInterp::value() const {
    const float u = ms > 0 ? std::clamp(t / ms, 0.0f, 1.0f) : 1.0f;
    if (!eq) return a + (b - a) * u;
    const float s = std::sin(u * 3.1415925f / 2);
    return a + (b - a) * s * s;
}

SFXAverage::SFXAverage(int slots) : count_(std::clamp(slots, 1, kMaxSlots)) {}

void SFXAverage::record(float x) {
    slots_[size_t(k)] = x;
    k = (k + 1) % count_;
    n = std::min(n + 1, count_);
}

void SFXAverage::flush(float x) {
    std::fill_n(slots_.begin(), count_, x);
    n = count_;
}

float SFXAverage::value() const {
    if (n == 0) return 0;
    float sum = 0;
    for (int i = 0; i < n; ++i) sum += slots_[size_t(i)];
    return sum / float(n);
}

EngineAudio::EngineAudio(EngineAudioSpec s, ShiftSpec sh, bool player, uint64_t seed)
    : spec(std::move(s)), shift(std::move(sh)), isPlayer(player), rng(seed) {
    // With decelMinRPM 2000, decelMaxRPM 8000, decelFadeOut 0.1 and decelFadeIn 0.2, the points of
    // full weight lie at 2600 and 6800.
    const float range = spec.decelMaxRPM - spec.decelMinRPM;
    // The overrun layer is heard only inside the record's overrun band.
    decelXfade.pts = {{0, 0},
                      {spec.decelMinRPM, 0},
                      {spec.decelMinRPM + range * spec.decelFadeOut, 1},
                      {spec.decelMaxRPM - range * spec.decelFadeIn, 1},
                      {spec.decelMaxRPM, 0}};
}

void EngineAudio::step(const SFXCarState& state, float dt) {
    clock += dt;
    // Kept from before the update: the end of step() pops the exhaust on a fall from above 60 to
    // below 5.
    const float p = physTRQ;
    physTRQ = moveToward(physTRQ, state.throttle * 100, 100);

    float f = state.redline > state.idle ? std::clamp((state.rpm - state.idle) / (state.redline - state.idle), 0.0f, 1.0f) : 0;
    if (isPlayer) {
        // A cubic Bézier curve over four values reshapes the player's engine speed; 0, 1/3, 2/3, 1
        // would leave it as it is.
        const float g = 1 - f;
        const auto& m = spec.rpmMap;
        f = g * g * g * m[0] + 3 * f * g * g * m[1] + 3 * f * f * g * m[2] + f * f * f * m[3];
    }
    // The shift curves and limits below work on this scale of 1000 to 10000: halfway gives 5500.
    physRPM = 1000 + 9000 * f;

    // Into or out of reverse and neutral makes no transient.
    if (lastGear > 1 && state.gear > lastGear)
        beginUpShift();
    else if (state.gear > 1 && state.gear < lastGear)
        beginDownShift();
    lastGear = state.gear;

    updateShift(dt);
    const float base = shifting() ? shiftRPM.value() : physRPM;

    // The wobble is two ramps, up to a depth and back to 0; the second starts when the first is
    // done.
    compression.advance(dt * 1000);
    if (compression.done() && compressionPending) {
        compression = compression2;
        compressionPending = false;
    }
    const float wobble = !compression.done() || compressionPending ? compression.value() : 0;
    prevRPM = engRPM;
    engRPM = base + wobble;

    // Flushing makes the torque follow the shift's ramp without the lag of the average.
    if (shifting())
        trq.flush(shiftTRQ.value());
    else
        trq.record(physTRQ);
    out.torque = trq.value();

    engineVol = shifting() ? (1 + shiftVol.value()) * 32767 : 32767;
    if (shifting()) {
        prevPhysRPM = physRPM;
        const float d = engRPM - prevRPM;
        if (shiftState == ShiftState::upEngaging)
            avgDelta.record(std::abs(d));
        else if (shiftState == ShiftState::downRise)
            avgDelta.flush(d);
        else
            avgDelta.record(d);
    } else {
        // Measured on physRPM, so the wobble added to engRPM does not disturb the steadiness it
        // depends on.
        avgDelta.record(physRPM - prevPhysRPM);
        prevPhysRPM = physRPM;
    }

    const float u = engRPM >= 1000 ? (std::min(engRPM, 10000.0f) - 1000) / 9000 : 0;
    const float bankRPM = spec.minRPM + (spec.maxRPM - spec.minRPM) * u;
    updateDualMix(bankRPM, shiftState == ShiftState::upEngaging);

    const float mph = glm::length(state.velocity) * kMph;
    // After 3 s above 30 mph with a nearly constant engine speed, a new wobble is drawn every 60
    // to 209 steps, taking 25 to 124 ms each way and 25 to 124 rpm deep. The draws must keep their
    // order for a seed to repeat its sound.
    if (mph > 30 && std::abs(avgDelta.value()) < 30) {
        if (clock > steadySince + 3) {
            if (steadyFrames == 0) {
                steadyFrames = int(rng.next() % 150 + 60);
                const float duration = float(std::max<uint64_t>(rng.next() % 100 + 25, 1));
                const float depth = float(rng.next() % 100 + 25);
                compression = {0, depth, duration, 0, true};
                compression2 = {depth, 0, duration, 0, true};
                compressionPending = true;
            }
            steadyFrames -= 1;
        }
    } else {
        steadySince = clock;
    }

    out.varnoFreq = bankRPM;
    out.pitchBelowMin = 1;
    if (minVarnoFreq && bankRPM < *minVarnoFreq && *minVarnoFreq > 0) {
        // With a minimum of 2000 and 1500 wanted, the frequency stays at 2000 and the factor 0.75
        // carries the rest.
        out.varnoFreq = *minVarnoFreq;
        out.pitchBelowMin = bankRPM / *minVarnoFreq;
    }
    const float m = spec.masterVol / 32767;
    const auto gain = [m](float volume) {
        // A level of 16256 at a masterVol of 32767 is 63.5 of 127, a gain of 0.5; a negative level
        // gives 0.
        const float v = volume * m / 256;
        return v >= 0 ? std::min(v, 127.0f) / 127 : 0.0f;
    };
    out.accelGain = gain(volAccel);
    out.decelGain = gain(volDecel);
    out.ovraGain = gain(volOvra);
    out.lowpass = mixCutoff;
    out.audioRPM = engRPM;

    // Lifting off a high-revving engine pops the exhaust.
    if (!shifting() && physTRQ < 5 && p > 60 && engRPM > 5500 && rng.nextFloat() < 0.6f)
        pendingSputters += int(rng.next() % 3 + 1);
}

void EngineAudio::beginUpShift() {
    shiftState = ShiftState::none;
    if (physRPM < 3000 || shift.upDisengage.empty()) return;
    shiftState = ShiftState::upDisengage;
    engRPM = prevRPM;
    const ShiftSpec::Stage& first = shift.upDisengage.front();
    graph = ShiftSpec::graph(first.curve, first.time, first.rpm);
    stage = 0;
    tStage = 0;
    rpmOffset = prevRPM;
    shiftRPM = {prevRPM, prevRPM, 1, 0, false};
    shiftVol = {};
    shiftTRQ = {physTRQ, 0, 100, 0, false};
    pendingShiftSounds.push_back({1, shift.upVol / 32767, shift.upDelay});
    if (spec.sweet && rng.nextFloat() < 0.5f) pendingSputters += 1;
}

// Unlike the upshift it runs at any engine speed; only its sound needs more than 3000.
// updateShift() then takes it through rise, fall and reattachment.
void EngineAudio::beginDownShift() {
    shiftState = ShiftState::downDisengage;
    engRPM = prevRPM;
    shiftTRQ = {physTRQ, 0, 50, 0, false};
    shiftRPM = {prevRPM, std::clamp(prevRPM - shift.downFallRPM, 1000.0f, 10000.0f), std::max(shift.downFallT, 1.0f), 0,
                false};
    shiftVol = {};
    if (physRPM > 3000) pendingShiftSounds.push_back({0, shift.downVol / 32767, shift.downDelay});
}

// A ramp with equal ends, so value() stays at rpm, kept within 1000 to 10000, however much time
// passes.
void EngineAudio::hold(float rpm) {
    const float r = std::clamp(rpm, 1000.0f, 10000.0f);
    shiftRPM = {r, r, 1, 0, false};
}

void EngineAudio::updateShift(float dt) {
    if (!shifting()) return;
    const float d = dt * 1000;
    shiftRPM.advance(d);
    shiftTRQ.advance(d);
    shiftVol.advance(d);
    tStage += d;
    // The end points follow the live engine, so that handing back to it makes no jump.
    if (shiftState == ShiftState::downReattach) shiftRPM.b = physRPM;
    if (shiftState == ShiftState::upEngaging || shiftState == ShiftState::downReattach) shiftTRQ.b = physTRQ;
    const bool done = shiftRPM.done();
    const float graphEnd = graph.pts.empty() ? 0 : graph.pts.back().x;
    const float h = engRPM < 1500 ? 0.0f : 1.0f;

    switch (shiftState) {
    case ShiftState::none: break;
    case ShiftState::upDisengage:
        if (tStage <= graphEnd) {
            hold(rpmOffset + graph.value(tStage));
        } else if (size_t(stage) + 1 < shift.upDisengage.size()) {
            // The next stage starts from the speed the last one reached, with this step's time
            // already counted.
            stage += 1;
            const ShiftSpec::Stage& s = shift.upDisengage[size_t(stage)];
            graph = ShiftSpec::graph(s.curve, s.time, s.rpm);
            tStage = d;
            rpmOffset = shiftRPM.value();
            hold(rpmOffset + graph.value(tStage));
        } else {
            // From here on the curve is added to the live physRPM, no longer to the speed an
            // earlier stage left.
            shiftState = ShiftState::upEngaging;
            graph = ShiftSpec::graph(shift.upEngage.curve, shift.upEngage.time, shift.upEngage.rpm);
            tStage = 0;
            rpmOffset = physRPM;
            shiftTRQ = {physTRQ, physTRQ, 1, 0, false};
            shiftVol = {shift.upAttackVol, 0, std::max(shift.upAttackT, 1.0f), 0, false};
        }
        break;
    case ShiftState::upEngaging:
        if (tStage <= graphEnd) {
            rpmOffset = physRPM;
            hold(physRPM + graph.value(tStage));
        } else {
            shiftState = ShiftState::none;
        }
        break;
    case ShiftState::downDisengage:
        if (done) {
            shiftState = ShiftState::downRise;
            // lastGear already holds the new gear; below 3 the rise takes 70% of the time, 140 ms
            // instead of 200.
            const float t = lastGear < 3 ? shift.downRiseT * 0.7f : shift.downRiseT;
            shiftRPM = {engRPM, std::clamp(physRPM + shift.downRiseRPM * h, 1000.0f, 10000.0f), std::max(t, 1.0f), 0, true};
            shiftTRQ = {out.torque, 100 * h, 215, 0, false};
        }
        break;
    case ShiftState::downRise:
        if (done) {
            shiftState = ShiftState::downFall;
            shiftRPM = {engRPM, engRPM - shift.downEngFallRPM * h, std::max(shift.downEngFallT, 1.0f), 0, false};
            shiftTRQ = {100 * h, 0, 215, 0, false};
        }
        break;
    case ShiftState::downFall:
        if (done) {
            shiftState = ShiftState::downReattach;
            // The larger the gap, the longer the glide: 2000 at a factor of 0.1 takes 200 ms,
            // within limits of 1 and 800.
            shiftRPM = {engRPM, physRPM, std::clamp(std::abs(engRPM - physRPM) * shift.downReattach, 1.0f, 800.0f), 0, true};
            shiftTRQ = {0, physTRQ, 60, 0, false};
        }
        break;
    case ShiftState::downReattach:
        if (done) shiftState = ShiftState::none;
        break;
    }
}

void EngineAudio::updateDualMix(float bankRPM, bool noSmoothing) {
    // Torque of 35 and more counts as full load, 17.5 as half.
    const float a = std::clamp(out.torque / 35, 0.0f, 1.0f);
    // The offset puts the zero point at a fall of 10 per step, so a steady speed counts as 10.
    const float m = std::abs(avgDelta.value() + 10);
    const float e = std::clamp(m / spec.accelThreshold, 0.0f, 1.0f);
    const float o = std::clamp(m / spec.decelThreshold, 0.0f, 1.0f);
    const float x = decelXfade.value(bankRPM);
    out.decelCross = x;

    const float accel = lerp(spec.aclNegS, lerp(spec.varnoMixS, spec.varnoMixL, e), a);
    // Reaches 0 at full load and outside the overrun band.
    const float decel = (1 - a) * x * lerp(spec.decelVarnoMixS, spec.decelVarnoMixL, o);
    const float cutoff = lerp(std::min(spec.lowPassCutoff, 24000.0f), 25000, a);
    const float ovra = lerp(1 - x + x * lerp(spec.decelOvraMixS, spec.decelOvraMixL, o), lerp(spec.ovraMixS, spec.ovraMixL, e), a);
    // The engaging stage of an upshift takes its targets at once; otherwise a mix needs five steps
    // from 0 to 1.
    if (noSmoothing) {
        mixAccel = accel, mixDecel = decel, mixCutoff = cutoff, mixOvra = ovra;
    } else {
        mixAccel = moveToward(mixAccel, accel, 0.2f);
        mixDecel = moveToward(mixDecel, decel, 0.2f);
        mixCutoff = moveToward(mixCutoff, cutoff, 6000);
        mixOvra = moveToward(mixOvra, ovra, 0.2f);
    }

    const float v = engineVol / 32767;
    const float toAccel = mixAccel * spec.accelVol * v;
    const float toDecel = mixDecel * spec.decelVol * v;
    const float toOvra = v * mixOvra * lerp(spec.decelOvraVol, spec.ovraVol, a);
    if (noSmoothing) {
        volAccel = toAccel, volDecel = toDecel, volOvra = toOvra;
    } else {
        // A second limit on top of the mix's own: going from 0 to 28000 takes four steps.
        volAccel = moveToward(volAccel, toAccel, 7000);
        volDecel = moveToward(volDecel, toDecel, 7000);
        volOvra = moveToward(volOvra, toOvra, 7000);
    }
}

}  // namespace sorvanne
