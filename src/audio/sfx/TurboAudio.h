#pragma once

#include "core/SplitMix.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

// A turbo's spool and blow-off, driven by the engine model's load: the charge builds under load up
// to a ceiling that grows with RPM, leaks off load, and lifting off after spooling queues a
// blow-off for the car sound to play.
class TurboAudio {
public:
    enum class State { none, spooling, blowoff };
    struct Blowoff {
        int id = 1;
        float vol = 0;  // linear gain
    };

    // The turbo's record of "turbos"; anything but an object gives the defaults. Values are read
    // as an engine's are, told as `place` in `lines` when given.
    explicit TurboAudio(const nlohmann::json* record = nullptr, const std::string& place = "turbos",
                        std::vector<std::string>* lines = nullptr);

    // One frame: `torque` is the load 0…100, `physRPM` the normalised RPM 1000…10000.
    void step(float torque, float physRPM, float dt);

    float chargeTime = 20;  // the charge at full spool, at least 1
    float leakRate = 0.5f;  // charge lost per step off load
    float volSpool = 10000, volBlow1 = 26000, volBlow2 = 26000;
    float spoolPercent = 0;
    float charge = 0;
    bool reachedPeak = false;
    float peakTime = 0;
    State state = State::none;
    std::optional<Blowoff> pendingBlowoff;  // taken and cleared by the car sound
    float spoolGain = 0;
    SplitMix rng{1968};
};

}  // namespace sorvanne
