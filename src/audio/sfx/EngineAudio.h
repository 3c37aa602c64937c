#pragma once

// The engine sound's model: one car's physical state turned into the controls of its engine
// voices (the RPM the granular layers play at, the gains of the load, overrun and sampled layers,
// a low-pass) and the shift sounds and sputters played on top. Stepped at a fixed 1/30 s by the
// car sound; frame thread only.

#include "audio/sfx/EngineAudioSpec.h"
#include "core/SplitMix.h"

#include <algorithm>
#include <array>
#include <glm/vec3.hpp>
#include <optional>
#include <vector>

namespace sorvanne {

class PVehicle;

// One car's state as its sound uses it, in world axes.
struct SFXCarState {
    SFXCarState() = default;
    explicit SFXCarState(const PVehicle& vehicle);

    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};  // m/s
    glm::vec3 forward{1, 0, 0};
    float rpm = 0, idle = 0, redline = 0;
    int gear = 1;  // 0 reverse, 1 neutral, 2 and up forward
    float throttle = 0, brake = 0;
    bool nos = false;
    bool nosEmpty = false;
    int wheelsOnGround = 0;
    float slipForward = 0;  // mean |slip| of the loaded tyres
    float slipSide = 0;     // mean |lateral speed| of the loaded tyres
    bool onLimiter = false;
};

// A ramp from a to b over ms, eased with sin² when eq is set; its owner advances t up to ms.
struct SFXInterp {
    float a = 0, b = 0, ms = 1, t = 0;
    bool eq = false;

    float value() const;
    void advance(float d) { t = std::min(t + d, ms); }
    bool done() const { return t >= ms; }
};

// The mean of the last few values written (all of them once flushed).
class SFXAverage {
public:
    static constexpr int kMaxSlots = 8;
    explicit SFXAverage(int slots);

    void record(float x);
    void flush(float x);
    float value() const;

    int k = 0, n = 0;

private:
    int count_;
    std::array<float, kMaxSlots> slots_{};
};

struct EngineAudioOut {
    float varnoFreq = 1000;    // RPM of the granular voices
    float pitchBelowMin = 1;   // below the accel bank's lowest RPM the voice is pitched down
    float accelGain = 0, decelGain = 0, ovraGain = 0;
    float decelCross = 0;
    float lowpass = 24000;
    float audioRPM = 1000;
    float torque = 0;  // the smoothed load 0…100
};

class EngineAudio {
public:
    enum class ShiftState { none, upDisengage, upEngaging, downDisengage, downRise, downFall, downReattach };
    struct ShiftSound {
        int sample = 0;   // 1 up-shift, 0 down-shift
        float vol = 0;    // 0…1
        float delay = 0;  // s
    };
    static constexpr float kStep = 1.0f / 30;

    EngineAudio(EngineAudioSpec spec, ShiftSpec shift, bool isPlayer, uint64_t seed);

    // One model step of dt seconds (the car sound always passes kStep).
    void step(const SFXCarState& state, float dt);
    bool shifting() const { return shiftState != ShiftState::none; }

    EngineAudioSpec spec;
    ShiftSpec shift;
    bool isPlayer = false;
    EngineAudioOut out;
    float physTRQ = 0;
    float physRPM = 1000;  // normalised 1000…10000
    int lastGear = 1;
    SFXAverage trq{3};
    float engRPM = 1000, prevRPM = 1000;
    float engineVol = 32767;
    SFXInterp compression, compression2;
    bool compressionPending = false;
    SFXAverage avgDelta{4};
    float prevPhysRPM = 0;
    float mixAccel = 0, mixDecel = 0, mixCutoff = 24000, mixOvra = 0;
    float volAccel = 0, volDecel = 0, volOvra = 0;
    SFXGraph decelXfade;
    float steadySince = 0;
    int steadyFrames = 0;
    float clock = 0;
    ShiftState shiftState = ShiftState::none;
    int stage = 0;
    float tStage = 0;
    float rpmOffset = 0;
    SFXGraph graph;
    SFXInterp shiftRPM, shiftTRQ, shiftVol;
    std::vector<ShiftSound> pendingShiftSounds;  // played and cleared by the car sound
    int pendingSputters = 0;
    SplitMix rng;
    float tick = 0;  // the owner's unstepped frame time
    std::optional<float> minVarnoFreq;

private:
    void beginUpShift();
    void beginDownShift();
    void updateShift(float dt);
    void updateDualMix(float bankRPM, bool noSmoothing);
    void hold(float rpm);
};

}  // namespace sorvanne
