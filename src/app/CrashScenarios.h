#pragma once

// The crash test's scenarios, each played on the rig from a clean start and answered with its
// record for the report.

#include "app/CrashTestRig.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

namespace sorvanne {

struct CrashEvent;

class CrashStage {
public:
    // What the crash world reported over a run of frames.
    struct Tally {
        int impacts = 0;      // events closing faster than 1 m/s
        float maxImpulse = 0;  // N·s
        float maxPen = 0;      // m, the deepest overlap left after a step
        int events = 0;
    };

    static constexpr float kStep = 1.0f / 60;

    // p0: where the stage's props and breakers are looked for; s: the straight the cars meet on.
    CrashStage(CrashTestRig& rig, glm::vec3 p0, const CrashTestRig::Straight& s);

    // The scenario's record, without "scenario" and "log"; it holds "error" when the scenario
    // could not run.
    nlohmann::json play(const std::string& name);

    // The player's car at p facing yaw, undamaged, with no AI car, crash event or log line left.
    void reset(glm::vec3 p, float yaw);
    // `seconds` of frames at 1/60 s, `each` called with the frame number before every step.
    Tally run(double seconds, const std::function<void(int frame)>& each);
    // The deepest overlap between the primitives of the two bodies of any event, after refreshing them.
    static float overlap(std::span<const CrashEvent> events);

private:
    nlohmann::json frontal();
    nlohmann::json lateral();
    nlohmann::json pit();
    nlohmann::json rompibles();
    nlohmann::json derrumbe();
    nlohmann::json rendimiento();

    CrashTestRig& rig_;
    glm::vec3 p0_;
    glm::vec3 start_, dir_, right_;
    float heading_;
};

}  // namespace sorvanne
