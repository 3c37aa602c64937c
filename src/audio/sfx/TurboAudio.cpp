#include "audio/sfx/TurboAudio.h"

#include "core/JsonRead.h"

#include <algorithm>

namespace sorvanne {
namespace {

constexpr float kLoad = 20;

void number(const JsonRead::Json& record, std::string_view key, float& field) {
    if (const JsonRead::Json* v = JsonRead::optional(record, key))
        if (const std::optional<float> n = JsonRead::as::number(*v, JsonRead::kLoose)) field = *n;
}

}  // namespace

TurboAudio::TurboAudio(const nlohmann::json* record) {
    if (!record || !record->is_object()) return;
    number(*record, "ChargeTime", chargeTime);
    // The spool fraction divides by it.
    chargeTime = std::max(chargeTime, 1.0f);
    number(*record, "Leak_Rate", leakRate);
    number(*record, "Vol_Spool", volSpool);
    number(*record, "Vol_Blowoff1", volBlow1);
    number(*record, "Vol_Blowoff2", volBlow2);
}

void TurboAudio::step(float torque, float physRPM, float dt) {
    // A blow-off vents the boost built up to the moment of lifting off, before this step's leak.
    const float built = spoolPercent;
    const float delta = torque > kLoad ? torque * 0.01f : -leakRate;
    const float r = (physRPM - 1000) * 0.01f;
    const float ceiling = r >= 0 ? chargeTime * (0.4f + 0.6f * std::min(r, 1.0f)) : chargeTime * 0.4f;
    charge = std::clamp(charge + delta, 0.0f, ceiling);
    spoolPercent = charge / chargeTime;
    float spoolVol = volSpool;
    if (charge >= ceiling - 0.0001f) {
        if (!reachedPeak) {
            reachedPeak = true;
            peakTime = 0;
        }
        peakTime += dt;
        if (peakTime > 1) spoolVol = volSpool * 0.6f;
    } else {
        reachedPeak = false;
    }
    spoolGain = std::min(spoolPercent * 1.4f, 1.0f) * spoolVol / 32767;

    switch (state) {
    case State::none:
        if (torque > kLoad) state = State::spooling;
        break;
    case State::spooling:
        if (torque < kLoad) {
            state = State::blowoff;
            Blowoff b{1, volBlow1};
            if (built > 0.75f) b = {2 + int(rng.next() & 1), volBlow2};
            b.vol = built * b.vol / 32767;
            if (b.vol > 0.02f) pendingBlowoff = b;
            charge = 0;
        }
        break;
    case State::blowoff:
        state = State::none;
        break;
    }
}

}  // namespace sorvanne
