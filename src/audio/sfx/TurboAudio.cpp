#include "audio/sfx/TurboAudio.h"

#include "audio/sfx/SoundRecordRead.h"

#include <algorithm>

namespace sorvanne {
namespace {

constexpr float kLoad = 20;

}  // namespace

TurboAudio::TurboAudio(const nlohmann::json* record, const std::string& place, std::vector<std::string>* lines) {
    const SoundRecordRead r(record, place, lines);
    // The spool fraction divides by the charge time; a charge takes at least one step of load.
    r.number("ChargeTime", chargeTime, 1);
    r.number("Leak_Rate", leakRate);
    r.number("Vol_Spool", volSpool);
    r.number("Vol_Blowoff1", volBlow1);
    r.number("Vol_Blowoff2", volBlow2);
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
