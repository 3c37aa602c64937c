#include "audio/sfx/EngineAudioSpec.h"

#include "audio/sfx/SoundRecordRead.h"
#include "core/JsonRead.h"

#include <algorithm>

namespace sorvanne {
namespace {

using JsonRead::Json;

// A gearbox has a handful of disengage stages; more from the data would only cost time.
constexpr size_t kMaxStages = 16;
// Engine speeds, and the offsets a shift adds to them.
constexpr float kMaxRPM = 30000;
// The game's volume scale.
constexpr float kMaxVol = 32767;
// Stage times in ms.
constexpr float kMaxStageMs = 60000;
// Curve and map points are normalised.
constexpr float kMaxPoint = 100;

// Element `first` and every fourth after it of a list of at least 16 numbers, `count` of them.
template <size_t N>
std::optional<std::array<float, N>> groupsOfFour(const Json* list, const std::string& place,
                                                 std::vector<std::string>* lines, std::initializer_list<size_t> picks) {
    if (!list) return std::nullopt;
    const auto numbers = JsonRead::each(JsonRead::as::real)(*list, JsonRead::kLoose);
    const bool fits = numbers && std::all_of(numbers->begin(), numbers->end(),
                                             [](double v) { return v >= -kMaxPoint && v <= kMaxPoint; });
    if (!fits || numbers->size() < 16) {
        if (lines)
            lines->push_back(place + " debe ser una lista de al menos 16 números entre -100 y 100: se usa el valor por omisión");
        return std::nullopt;
    }
    std::array<float, N> out{};
    size_t k = 0;
    for (const size_t i : picks) out[k++] = float((*numbers)[i]);
    return out;
}

std::optional<ShiftSpec::Curve> curve(const SoundRecordRead& r, std::string_view key) {
    return groupsOfFour<8>(r.find(key), r.place(key), r.lines(), {0, 1, 4, 5, 8, 9, 12, 13});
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

EngineAudioSpec::EngineAudioSpec(std::string engineName, const Json& record, std::vector<std::string>* lines)
    : name(std::move(engineName)) {
    const SoundRecordRead r(&record, "engines." + name, lines);
    accel = r.text("Filename_VarnoAccel");
    decel = r.text("Filename_VarnoDecel");
    r.number("MinRPM", minRPM, 0, kMaxRPM);
    r.number("MaxRPM", maxRPM, 0, kMaxRPM);
    r.number("VARNO_Decel_MinRPM", decelMinRPM, 0, kMaxRPM);
    r.number("VARNO_Decel_MaxRPM", decelMaxRPM, 0, kMaxRPM);
    // Fractions of the overrun band, and mix levels.
    r.number("VARNO_DECEL_FADE_IN", decelFadeIn, 0, 1);
    r.number("VARNO_DECEL_FADE_OUT", decelFadeOut, 0, 1);
    r.number("VARNOMix_S_RPM", varnoMixS, 0, 1);
    r.number("VARNOMix_L_RPM", varnoMixL, 0, 1);
    r.number("DECEL_VARNOMix_S_RPM", decelVarnoMixS, 0, 1);
    r.number("DECEL_VARNOMix_L_RPM", decelVarnoMixL, 0, 1);
    r.number("Varno_ACL_Neg_S_RPM", aclNegS, 0, 1);
    r.number("OVRAMix_S_RPM", ovraMixS, 0, 1);
    r.number("OVRAMix_L_RPM", ovraMixL, 0, 1);
    r.number("DECEL_OVRAMix_S_RPM", decelOvraMixS, 0, 1);
    r.number("DECEL_OVRAMix_L_RPM", decelOvraMixL, 0, 1);
    r.number("OVRAVol", ovraVol, 0, kMaxVol);
    r.number("DECEL_OVRAVol", decelOvraVol, 0, kMaxVol);
    r.number("VARNOAccelVol", accelVol, 0, kMaxVol);
    r.number("VarnoDecelVol", decelVol, 0, kMaxVol);
    r.number("Master_Vol", masterVol, 0, kMaxVol);
    // The engine model divides by these.
    r.number("AccelDeltaRPMThreshold", accelThreshold, 1, kMaxRPM);
    r.number("DecelDeltaRPMThreshold", decelThreshold, 1, kMaxRPM);
    r.number("VARNO_LowPassCutoff", lowPassCutoff, 0, 48000);
    if (const auto map = groupsOfFour<4>(r.find("PhysicsRPM_Map"), r.place("PhysicsRPM_Map"), lines, {1, 5, 9, 13}))
        rpmMap = *map;
    if (const Json* banks = r.list("SweetBank"); banks && !banks->empty()) {
        sweet = JsonRead::as::text(banks->front(), JsonRead::kLoose);
        if (!sweet) r.tell("SweetBank", "[0] debe ser un texto: se ignora");
    }
    r.number("Vol_Sputters", sputterVol, 0, kMaxVol);
    r.number("Vol_ShiftSweets", shiftSweetVol, 0, kMaxVol);
}

ShiftSpec::ShiftSpec(const Json* record, const std::string& place, std::vector<std::string>* lines) {
    const SoundRecordRead r(record, place, lines);
    if (!r.isObject()) return;
    bank = r.text("BankName");
    if (const Json* stages = r.list("Up_DisengageFall")) {
        const Json* curves = r.list("Up_DisengageFall_Curve");
        for (size_t i = 0; i < std::min(stages->size(), kMaxStages); ++i) {
            Stage stage;
            const std::string at = r.place("Up_DisengageFall") + "[" + std::to_string(i) + "]";
            const SoundRecordRead s(&(*stages)[i], at, lines);
            if (!s.isObject() && lines) lines->push_back(at + JsonRead::Says::object + ": se usa el valor por omisión");
            s.number("rpm", stage.rpm, -kMaxRPM, kMaxRPM);
            s.number("time", stage.time, 0, kMaxStageMs);
            if (curves && i < curves->size())
                if (const auto c = groupsOfFour<8>(&(*curves)[i], r.place("Up_DisengageFall_Curve") + "[" + std::to_string(i) + "]",
                                                   lines, {0, 1, 4, 5, 8, 9, 12, 13}))
                    stage.curve = *c;
            upDisengage.push_back(stage);
        }
    }
    if (const Json* engage = r.find("Up_Engage")) {
        upEngage = Stage{1000, 150, kFall};
        const SoundRecordRead e(engage, r.place("Up_Engage"), lines);
        if (!e.isObject()) r.tell("Up_Engage", std::string(JsonRead::Says::object) + ": se usa el valor por omisión");
        e.number("rpm", upEngage.rpm, -kMaxRPM, kMaxRPM);
        e.number("time", upEngage.time, 0, kMaxStageMs);
        if (const auto c = curve(r, "Up_Engage_Curve")) upEngage.curve = *c;
    }
    r.number("Up_Engaging_Attack_Vol", upAttackVol, 0, 1);
    r.number("Up_Engaging_Attack_T", upAttackT, 0, kMaxStageMs);
    r.number("Up_Vol_Shift", upVol, 0, kMaxVol);
    r.number("Down_Vol_Shift", downVol, 0, kMaxVol);
    // The car sound starts a shot at most 10 s late.
    r.number("Up_Shift_Sound_Delay", upDelay, 0, 10);
    r.number("Down_Shift_Sound_Delay", downDelay, 0, 10);
    r.number("Down_Disengage_Fall_RPM", downFallRPM, -kMaxRPM, kMaxRPM);
    r.number("Down_Disengage_Fall_T", downFallT, 0, kMaxStageMs);
    r.number("Down_Engaging_Rise_RPM", downRiseRPM, -kMaxRPM, kMaxRPM);
    r.number("Down_Engaging_Rise_T", downRiseT, 0, kMaxStageMs);
    r.number("Down_Engaging_Fall_RPM", downEngFallRPM, -kMaxRPM, kMaxRPM);
    r.number("Down_Engaging_Fall_T", downEngFallT, 0, kMaxStageMs);
    r.number("Down_Reattach_Scale", downReattach, 0, 10);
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
