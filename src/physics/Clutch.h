#pragma once

namespace sorvanne {

// The clutch between engine and gearbox.
struct Clutch {
    enum class State { engaged, engaging, disengaged };

    State state = State::engaged;
    float time = 0;        // seconds left of the engagement
    float engageTime = 0;  // seconds the current engagement takes

    // The share of engine torque passed this step: 1 engaged, 0.25 disengaged, ramping between.
    float update(float dt);
    void engage(float seconds);  // starts engaging over `seconds`
};

}  // namespace sorvanne
