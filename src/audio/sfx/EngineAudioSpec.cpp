#include "audio/sfx/EngineAudioSpec.h"

#include "core/JsonRead.h"

#include <algorithm>

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::kLoose;

// A gearbox has a handful of disengage stages; more from the data would only cost time.
constexpr size_t kMaxStages = 16;

const Json* member(const Json& record, std::string_view key) {
    return record.is_object() ? JsonRead::optional(record, key) : nullptr;
}

void number(const Json& record, std::string_view key, float& field) {
    if (const Json* v = member(record, key))
        if (const std::optional<float> n = JsonRead::as::number(*v, kLoose)) field = *n;
}

std::optional<std::string> text(const Json& record, std::string_view key) {
    const Json* v = member(record, key);
    return v ? JsonRead::as::text(*v, kLoose) : std::nullopt;
}

// Element `first` and every fourth after it of a list of at least 16 numbers, `count` of them.
template <size_t N>
std::optional<std::array<float, N>> groupsOfFour(const Json* list, std::initializer_list<size_t> picks) {
    if (!list) return std::nullopt;
    const auto numbers = JsonRead::each(JsonRead::as::number)(*list, kLoose);
    if (!numbers || numbers->size() < 16) return std::nullopt;
    std::array<float, N> out{};
    size_t k = 0;
    for (const size_t i : picks) out[k++] = (*numbers)[i];
    return out;
}

std::optional<ShiftSpec::Curve> curve(const Json& record, std::string_view key) {
    return groupsOfFour<8>(member(record, key), {0, 1, 4, 5, 8, 9, 12, 13});
}

}  // namespace

float SFXGraph::value(float x) const {
    if (pts.empty()) return 0;
    if (x <= pts.front().x) return pts.front().y;
    if (x >= pts.back().x) return pts.back().y;
    // The first point past x and the one before it: at a vertical step that is the later point.
    const auto b = std::upper_bound(pts.begin(), pts.end(), x, [](float v, const glm::vec2& p) { return v < p.x; });
    const glm::vec2 a = *(b - 1);
    if (b->x <= a.x) return b->y;
    return a.y + (b->y - a.y) * (x - a.x) / (b->x - a.x);
}

EngineAudioSpec::EngineAudioSpec(std::string engineName, const Json& r) : name(std::move(engineName)) {
    accel = text(r, "Filename_VarnoAccel");
    decel = text(r, "Filename_VarnoDecel");
    number(r, "MinRPM", minRPM);
    number(r, "MaxRPM", maxRPM);
    number(r, "VARNO_Decel_MinRPM", decelMinRPM);
    number(r, "VARNO_Decel_MaxRPM", decelMaxRPM);
    number(r, "VARNO_DECEL_FADE_IN", decelFadeIn);
    number(r, "VARNO_DECEL_FADE_OUT", decelFadeOut);
    number(r, "VARNOMix_S_RPM", varnoMixS);
    number(r, "VARNOMix_L_RPM", varnoMixL);
    number(r, "DECEL_VARNOMix_S_RPM", decelVarnoMixS);
    number(r, "DECEL_VARNOMix_L_RPM", decelVarnoMixL);
    number(r, "Varno_ACL_Neg_S_RPM", aclNegS);
    number(r, "OVRAMix_S_RPM", ovraMixS);
    number(r, "OVRAMix_L_RPM", ovraMixL);
    number(r, "DECEL_OVRAMix_S_RPM", decelOvraMixS);
    number(r, "DECEL_OVRAMix_L_RPM", decelOvraMixL);
    number(r, "OVRAVol", ovraVol);
    number(r, "DECEL_OVRAVol", decelOvraVol);
    number(r, "VARNOAccelVol", accelVol);
    number(r, "VarnoDecelVol", decelVol);
    number(r, "Master_Vol", masterVol);
    number(r, "AccelDeltaRPMThreshold", accelThreshold);
    number(r, "DecelDeltaRPMThreshold", decelThreshold);
    // The engine model divides by these.
    accelThreshold = std::max(accelThreshold, 1.0f);
    decelThreshold = std::max(decelThreshold, 1.0f);
    number(r, "VARNO_LowPassCutoff", lowPassCutoff);
    if (const auto map = groupsOfFour<4>(member(r, "PhysicsRPM_Map"), {1, 5, 9, 13})) rpmMap = *map;
    if (const Json* banks = member(r, "SweetBank"); banks && banks->is_array() && !banks->empty())
        sweet = JsonRead::as::text(banks->front(), kLoose);
    number(r, "Vol_Sputters", sputterVol);
    number(r, "Vol_ShiftSweets", shiftSweetVol);
}

ShiftSpec::ShiftSpec(const Json* record) {
    if (!record || !record->is_object()) return;
    const Json& r = *record;
    bank = text(r, "BankName");
    if (const Json* stages = member(r, "Up_DisengageFall"); stages && stages->is_array()) {
        const Json* curves = member(r, "Up_DisengageFall_Curve");
        for (size_t i = 0; i < std::min(stages->size(), kMaxStages); ++i) {
            Stage stage;
            number((*stages)[i], "rpm", stage.rpm);
            number((*stages)[i], "time", stage.time);
            if (curves && curves->is_array() && i < curves->size())
                if (const auto c = groupsOfFour<8>(&(*curves)[i], {0, 1, 4, 5, 8, 9, 12, 13})) stage.curve = *c;
            upDisengage.push_back(stage);
        }
    }
    if (const Json* engage = member(r, "Up_Engage")) {
        upEngage = Stage{1000, 150, kFall};
        number(*engage, "rpm", upEngage.rpm);
        number(*engage, "time", upEngage.time);
        if (const auto c = curve(r, "Up_Engage_Curve")) upEngage.curve = *c;
    }
    number(r, "Up_Engaging_Attack_Vol", upAttackVol);
    number(r, "Up_Engaging_Attack_T", upAttackT);
    number(r, "Up_Vol_Shift", upVol);
    number(r, "Down_Vol_Shift", downVol);
    number(r, "Up_Shift_Sound_Delay", upDelay);
    number(r, "Down_Shift_Sound_Delay", downDelay);
    number(r, "Down_Disengage_Fall_RPM", downFallRPM);
    number(r, "Down_Disengage_Fall_T", downFallT);
    number(r, "Down_Engaging_Rise_RPM", downRiseRPM);
    number(r, "Down_Engaging_Rise_T", downRiseT);
    number(r, "Down_Engaging_Fall_RPM", downEngFallRPM);
    number(r, "Down_Engaging_Fall_T", downEngFallT);
    number(r, "Down_Reattach_Scale", downReattach);
}

SFXGraph ShiftSpec::graph(const Curve& c, float time, float rpm) {
    SFXGraph g;
    for (int i = 0; i <= 6; ++i) {
        const float t = float(i) / 6, u = 1 - t;
        const float b0 = u * u * u, b1 = 3 * t * u * u, b2 = 3 * t * t * u, b3 = t * t * t;
        const float x = b0 * c[0] + b1 * c[2] + b2 * c[4] + b3 * c[6];
        const float y = b0 * c[1] + b1 * c[3] + b2 * c[5] + b3 * c[7];
        g.pts.push_back({x * time, y * rpm});
    }
    return g;
}

}  // namespace sorvanne
