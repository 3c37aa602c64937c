#pragma once

// The engine, gearbox and turbo records of the sound index turned into typed values: every
// attribute missing or not a number takes its default, so any record gives a usable engine.

#include <array>
#include <glm/vec2.hpp>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

// A piecewise-linear curve over increasing x.
struct SFXGraph {
    std::vector<glm::vec2> pts;

    // 0 when empty; the end values outside the points; a vertical step takes the later point.
    float value(float x) const;
};

struct EngineAudioSpec {
    EngineAudioSpec() = default;
    // `record` is the engine's entry of "engines"; anything but an object gives the defaults. A
    // number is taken as it stands; one of another type, or past float range, keeps its default
    // and is told in `lines` when given.
    EngineAudioSpec(std::string name, const nlohmann::json& record, std::vector<std::string>* lines = nullptr);

    std::optional<std::string> accel, decel;  // engine-synthesis banks for load and overrun
    float minRPM = 1000, maxRPM = 8000;
    float decelMinRPM = 0, decelMaxRPM = 0;
    float decelFadeIn = 0.02f, decelFadeOut = 0.25f;
    float varnoMixS = 0.05f, varnoMixL = 1.0f;
    float decelVarnoMixS = 0.18f, decelVarnoMixL = 0.75f;
    float aclNegS = 0.15f;
    float ovraMixS = 0.9f, ovraMixL = 0.25f;
    float decelOvraMixS = 0.8f, decelOvraMixL = 0.6f;
    float ovraVol = 16000, decelOvraVol = 12000;
    float accelVol = 24000, decelVol = 18000;
    float masterVol = 32767;
    float accelThreshold = 150, decelThreshold = 150;  // RPM deltas, at least 1
    float lowPassCutoff = 24000;
    std::array<float, 4> rpmMap{0, 0.2f, 0.6f, 1};
    std::optional<std::string> sweet;
    float sputterVol = 13500, shiftSweetVol = 15000;
    std::string name;
};

struct ShiftSpec {
    using Curve = std::array<float, 8>;  // four Bézier control points (time, RPM), normalised
    struct Stage {
        float rpm = 1000;
        float time = 200;  // ms
        Curve curve = kFall;
    };
    static constexpr Curve kFall{0, 0, 0.33f, -0.33f, 0.66f, -0.66f, 1, -1};

    ShiftSpec() = default;
    // The shift record; none or anything but an object gives the defaults. Values are read as an
    // engine's are, told as `place` in `lines` when given.
    explicit ShiftSpec(const nlohmann::json* record, const std::string& place = "shifts",
                       std::vector<std::string>* lines = nullptr);

    // Seven points of the curve at t = i / 6, scaled by (time, rpm): ms into the stage → RPM offset.
    static SFXGraph graph(const Curve& curve, float time, float rpm);

    std::optional<std::string> bank;
    std::vector<Stage> upDisengage;
    Stage upEngage{1000, 150, {0, 1, 0.38f, 1.84f, 0.65f, 0.26f, 1, 0}};
    float upAttackVol = 0.4f, upAttackT = 500;
    float upVol = 28000, downVol = 22000;
    float upDelay = 0.05f, downDelay = 0.05f;  // s
    float downFallRPM = 800, downFallT = 250;
    float downRiseRPM = 600, downRiseT = 600;
    float downEngFallRPM = 500, downEngFallT = 370;
    float downReattach = 0.85f;
};

}  // namespace sorvanne
