/*
 * Turns the JSON records of engines and gear shifts into plain structs of floats, and provides the
 * piecewise-linear curves the shifts are built from. Both constructors start from the defaults in
 * the header and overwrite a field when the record holds a usable value, so a bad attribute costs
 * that one field and not the record. Complaints go to the caller's lines under the place of the
 * record. ShiftSpec::graph turns a stage's normalised curve into points, and SFXGraph::value reads
 * such points back by linear interpolation.
 */
#include "audio/sfx/EngineAudioSpec.h"

#include "audio/sfx/SoundRecordRead.h"
#include "core/JsonRead.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvanne {
namespace {

using JsonRead::Json;

// Elements `picks` of a list of at least 16 numbers, each a float; the others are not used but
// must be numbers too.
template <size_t N>
std::optional<std::array<float, N>> groupsOfFour(const Json* list, const std::string& place,
                                                 std::vector<std::string>* lines, std::initializer_list<size_t> picks) {
    if (!list) return std::nullopt;
    const auto numbers = JsonRead::each(JsonRead::as::real)(*list, JsonRead::kLoose);
    // Checked before the cast to float below, since converting a double past float range is
    // undefined; the comparison is also false for a NaN, which turns the list down.
    const auto isFloat = [](double v) { return std::fabs(v) <= std::numeric_limits<float>::max(); };
    if (!numbers || numbers->size() < 16 || !std::all_of(numbers->begin(), numbers->end(), isFloat)) {
        if (lines) lines->push_back(place + " debe ser una lista de al menos 16 números: se usa el valor por omisión");
        return std::nullopt;
    }
    std::array<float, N> out{};
    size_t k = 0;
    // Nothing checks the picks: there must be at most N of them, each below 16.
    for (const size_t i : picks) out[k++] = float((*numbers)[i]);
    return out;
}

// Takes the first two numbers of each group of four as one control point's time and RPM, so 16
// numbers give the 8 of a Curve.
std::optional<ShiftSpec::Curve> curve(const SoundRecordRead& r, std::string_view key) {
    return groupsOfFour<8>(r.find(key), r.place(key), r.lines(), {0, 1, 4, 5, 8, 9, 12, 13});
}

}  // namespace

float SFXGraph::value(float x) const {
    if (pts.empty()) return 0;
    // NaN too: curves from the data may overflow into it.
    if (!(x > pts.front().x)) return pts.front().y;
    if (x >= pts.back().x) return pts.back().y;
    // The first point past x and the one before it: at a vertical step that is the later point.
    const auto b = std::upper_bound(pts.begin(), pts.end(), x, [](float v, const glm::vec2& p) { return v < p.x; });
    // Points that do not rise (a NaN among them) leave no answer past the last.
    if (b == pts.end()) return pts.back().y;
    // x lies past the first point here, so b is never the first and b - 1 exists. With points (0,
    // 0) and (100, -330), x = 50 gives -165.
    const glm::vec2 a = *(b - 1);
    // Rising points have a.x <= x < b->x; this catches lists out of order and keeps the divisor
    // below positive.
    if (b->x <= a.x) return b->y;
    return a.y + (b->y - a.y) * (x - a.x) / (b->x - a.x);
}

EngineAudioSpec::EngineAudioSpec(std::string engineName, const Json& record, std::vector<std::string>* lines)
    : name(std::move(engineName)) {
    // Uses the member name, as engineName has already been moved from.
    const SoundRecordRead r(&record, "engines." + name, lines);
    accel = r.text("Filename_VarnoAccel");
    decel = r.text("Filename_VarnoDecel");
    r.number("MinRPM", minRPM);
    r.number("MaxRPM", maxRPM);
    r.number("VARNO_Decel_MinRPM", decelMinRPM);
    r.number("VARNO_Decel_MaxRPM", decelMaxRPM);
    r.number("VARNO_DECEL_FADE_IN", decelFadeIn);
    r.number("VARNO_DECEL_FADE_OUT", decelFadeOut);
    r.number("VARNOMix_S_RPM", varnoMixS);
    r.number("VARNOMix_L_RPM", varnoMixL);
    r.number("DECEL_VARNOMix_S_RPM", decelVarnoMixS);
    r.number("DECEL_VARNOMix_L_RPM", decelVarnoMixL);
    r.number("Varno_ACL_Neg_S_RPM", aclNegS);
    r.number("OVRAMix_S_RPM", ovraMixS);
    r.number("OVRAMix_L_RPM", ovraMixL);
    r.number("DECEL_OVRAMix_S_RPM", decelOvraMixS);
    r.number("DECEL_OVRAMix_L_RPM", decelOvraMixL);
    r.number("OVRAVol", ovraVol);
    r.number("DECEL_OVRAVol", decelOvraVol);
    r.number("VARNOAccelVol", accelVol);
    r.number("VarnoDecelVol", decelVol);
    r.number("Master_Vol", masterVol);
    // The engine model divides by these.
    r.number("AccelDeltaRPMThreshold", accelThreshold, 1);
    r.number("DecelDeltaRPMThreshold", decelThreshold, 1);
    r.number("VARNO_LowPassCutoff", lowPassCutoff);
    // Takes the second number of each group of four; the map is replaced whole or not at all.
    if (const auto map = groupsOfFour<4>(r.find("PhysicsRPM_Map"), r.place("PhysicsRPM_Map"), lines, {1, 5, 9, 13}))
        rpmMap = *map;
    if (const Json* banks = r.list("SweetBank"); banks && !banks->empty()) {
        sweet = JsonRead::as::text(banks->front(), JsonRead::kLoose);
        if (!sweet) r.tell("SweetBank", "[0] debe ser un texto: se ignora");
    }
    r.number("Vol_Sputters", sputterVol);
    r.number("Vol_ShiftSweets", shiftSweetVol);
}

ShiftSpec::ShiftSpec(const Json* record, const std::string& place, std::vector<std::string>* lines) {
    const SoundRecordRead r(record, place, lines);
    if (!r.isObject()) return;
    bank = r.text("BankName");
    if (const Json* stages = r.list("Up_DisengageFall")) {
        const Json* curves = r.list("Up_DisengageFall_Curve");
        for (size_t i = 0; i < stages->size(); ++i) {
            Stage stage;
            const std::string at = r.place("Up_DisengageFall") + "[" + std::to_string(i) + "]";
            const SoundRecordRead s(&(*stages)[i], at, lines);
            // A stage that is not an object is still added with its defaults, which keeps the
            // later stages at the same index as their curves.
            if (!s.isObject() && lines) lines->push_back(at + JsonRead::Says::object + ": se usa el valor por omisión");
            s.number("rpm", stage.rpm);
            s.number("time", stage.time);
            if (curves && i < curves->size())
                if (const auto c = groupsOfFour<8>(&(*curves)[i], r.place("Up_DisengageFall_Curve") + "[" + std::to_string(i) + "]",
                                                   lines, {0, 1, 4, 5, 8, 9, 12, 13}))
                    stage.curve = *c;
            upDisengage.push_back(stage);
        }
    }
    if (const Json* engage = r.find("Up_Engage")) {
        // A record with Up_Engage starts from kFall, not from the curve in the header, which stays
        // only when the attribute is absent.
        upEngage = Stage{1000, 150, kFall};
        const SoundRecordRead e(engage, r.place("Up_Engage"), lines);
        if (!e.isObject()) r.tell("Up_Engage", std::string(JsonRead::Says::object) + ": se usa el valor por omisión");
        e.number("rpm", upEngage.rpm);
        e.number("time", upEngage.time);
        if (const auto c = curve(r, "Up_Engage_Curve")) upEngage.curve = *c;
    }
    r.number("Up_Engaging_Attack_Vol", upAttackVol);
    r.number("Up_Engaging_Attack_T", upAttackT);
    r.number("Up_Vol_Shift", upVol);
    r.number("Down_Vol_Shift", downVol);
    r.number("Up_Shift_Sound_Delay", upDelay);
    r.number("Down_Shift_Sound_Delay", downDelay);
    r.number("Down_Disengage_Fall_RPM", downFallRPM);
    r.number("Down_Disengage_Fall_T", downFallT);
    r.number("Down_Engaging_Rise_RPM", downRiseRPM);
    r.number("Down_Engaging_Rise_T", downRiseT);
    r.number("Down_Engaging_Fall_RPM", downEngFallRPM);
    r.number("Down_Engaging_Fall_T", downEngFallT);
    r.number("Down_Reattach_Scale", downReattach);
}

SFXGraph ShiftSpec::graph(const Curve& c, float time, float rpm) {
    SFXGraph g;
    for (int i = 0; i <= 6; ++i) {
        const float t = float(i) / 6, u = 1 - t;
        // Cubic Bernstein weights, which sum to 1. For kFall with 200 ms and 1000 RPM, i = 3 gives
        // t = 0.5, weights 0.125, 0.375, 0.375, 0.125 and the point (99.25, -496.25).
        const float b0 = u * u * u, b1 = 3 * t * u * u, b2 = 3 * t * t * u, b3 = t * t * t;
        const float x = b0 * c[0] + b1 * c[2] + b2 * c[4] + b3 * c[6];
        const float y = b0 * c[1] + b1 * c[3] + b2 * c[5] + b3 * c[7];
        g.pts.push_back({x * time, y * rpm});
    }
    return g;
}

}  // namespace sorvanne
