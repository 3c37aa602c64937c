#pragma once

#include "physics/Clutch.h"
#include "physics/Controls.h"
#include "physics/PGraph.h"
#include "physics/VehicleSpecs.h"

#include <array>
#include <string>

namespace sorvanne {

class SuspensionRacer;

// The drivetrain of one physics vehicle: torque curve with boost and nitrous, clutch, an automatic
// gearbox on precomputed shift points, the speed limiter and the coupling to the driven wheels.
// Gears: 0 reverse, 1 neutral, 2 first and up, indexing GEAR_RATIO directly. The specs must come
// through PhysicsFile (3 to 10 gears, an efficiency per gear).
class EngineRacer {
public:
    static const PGraph clutchPlay;
    static constexpr std::array<float, 2> smoothRPMDecel{2.5f, 15.0f};

    struct Boost {
        float boost = 0;  // fractional torque gain
        float psi = 0;
    };

    explicit EngineRacer(const VehicleSpecs& specs);

    // Back to idle in first gear with fresh shift points; the nitrous left is kept.
    void reset();
    // One step; absSpeed is the body's speed in m/s. A step whose values overflow is taken back
    // without torque, told once.
    void simulate(float dt, const Controls& controls, SuspensionRacer& susp, float absSpeed);

    // The driver's shift request, +1 or −1.
    void shift(int delta);
    bool doGearChange(int gear);
    // Cruising at a road speed in m/s, for rolling starts.
    void matchSpeed(float speed);

    float shiftPoint(int from, int to) const;
    int guessGear(float speed) const;
    float guessRPM(float speed, int gear) const;
    // The road speed in m/s that an engine speed means in a gear, capped by the limiter.
    float speedometer(float rpm, int gear) const;
    float maxSpeedometer() const;

    Boost inductionBoost(float rpm, float spool) const;
    float brakingTorque(float torque, float rpm) const;
    // The torque curve in lb·ft.
    static float torque(const VehicleSpecs::Engine& engine, float rpm);

    std::string model;  // the record's, for what is told about it
    VehicleSpecs::Engine engine;
    VehicleSpecs::Transmission tranny;
    VehicleSpecs::Induction induction;
    VehicleSpecs::Nos nosInfo;
    VehicleSpecs::Tires tires;
    float driveTorque = 0;  // N·m to the driven wheels, negative in reverse
    int gear = 2;
    float gearShiftTimer = 0;
    float throttle = 0;
    float spool = 0;
    float psi = 0;
    float inductionBoostValue = 0;  // the stored `inductionBoost` field
    std::array<float, 10> shiftUpRPM{};
    std::array<float, 10> shiftDownRPM{};
    float angularVelocity = 0;  // rad/s
    float angularAcceleration = 0;
    float transmissionVelocity = 0;  // rad/s the driven wheels impose through the gear
    float nosCapacity = 0;
    float nosBoost = 1;
    float nosEngaged = 0;
    float clutchRPMDiff = 0;
    bool engineBraking = false;
    float sportShifting = 0;
    float rpm = 0;  // displayed, smoothed
    int shiftPotential = 0;  // 0 none, 1 down, 2 up
    float peakTorque = 0;  // N·m
    float peakTorqueRPM = 0;
    Clutch clutch;
    bool automatic = true;

    void calcShiftPoints();
    int findShiftPotential(int gear, float rpm) const;
    void autoShift(const SuspensionRacer& susp);
    float differentialAngularVelocity(const SuspensionRacer& susp) const;
    float driveWheelSlippage(const SuspensionRacer& susp) const;
    void setDifferentialAngularVelocity(SuspensionRacer& susp, float w, float absSpeed) const;
    float doNos(float dt, bool engaged, float absSpeed);
    void doInduction(float dt);
    void doECU(float speedometer);

private:
    // What a step changes that the next reads: the engine's speeds and torque, and the tyres' spin.
    struct State {
        std::array<float, 9> values;
    };
    State state(const SuspensionRacer& susp) const;
    void restore(const State& state, SuspensionRacer& susp);
    static bool allFinite(const State& state);
    void step(float dt, const Controls& controls, SuspensionRacer& susp, float absSpeed);

    bool overflowTold_ = false;
    int gearCount() const { return static_cast<int>(tranny.GEAR_RATIO.size()); }
    float ratio(int g) const;       // 0 outside the table
    float efficiency(int g) const;  // 1 outside the table
    // The shift tables hold ten gears; a gear past them (a longer GEAR_RATIO) reads 0.
    float upPoint(int g) const;
    float downPoint(int g) const;
    float meanTireRadius() const;
    float roadSpeed(float rpm, int gear) const;  // speedometer before the limiter's cap
    float downShiftRPM(int gear) const;          // shiftDownRPM lowered by the gear below and the throttle
    float driveMean(const SuspensionRacer& susp, bool front) const;
    float drivenWheelSpeed(const SuspensionRacer& susp) const;
    float torqueConverterPosition(float engineRPM) const;
};

}  // namespace sorvanne
