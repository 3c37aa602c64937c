#pragma once

#include "ai/PoliceManager.h"
#include "audio/radio/RadioLibrary.h"
#include "core/SplitMix.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sorvanne {

class LightBar;
class PoliceRadio;

// Turns the police state into radio traffic — a pursuit starting, contact lost and regained, an
// arrest, an escape, heat rising, backup, roadblocks, timed chatter in a pursuit and idle dispatch
// chatter — and is the one writer of the light bar's pursuit state and heat. Frame thread, once
// per AI step.
class PursuitFX {
public:
    // One request to the radio, as made.
    struct Line {
        std::string name;
        int voice = 0;
        RadioParams params;
        int priority = 0;
        bool after = false;
        bool accepted = false;
    };

    static constexpr int kVoices = 8;
    // A roadblock closer than this is announced as ahead, metres.
    static constexpr float kApproach = 220;
    static const std::vector<std::string>& chaseChatter();
    static const std::vector<std::string>& cooldownChatter();

    // The process's director on the process's radio and light bar; `arguments` reach the radio
    // when this call makes it.
    static PursuitFX& shared(const std::vector<std::string>& arguments);

    PursuitFX(PoliceRadio& radio, LightBar& light, uint64_t seed);

    // A new engine's police: what the last one's pursuit left is forgotten.
    void attach(const void* engine);
    // That engine going: the radio closes the output its police spoke on and drops their lines not
    // yet played. Another engine's going changes nothing.
    void detach(const void* engine);
    // One AI step of `dt` seconds. The first call attaches the radio to `root`, silent when
    // `headless` (a windowless run): no pad speaker service, no audio device.
    void update(const PoliceManager& police, float dt, const std::filesystem::path& root, bool headless);

    PoliceManager::State last = PoliceManager::State::none;
    int lastHeat = 1;
    int lastCops = 0;
    bool hadRoadblock = false;
    bool approached = false;
    bool dodged = false;
    double chatter = 0;  // seconds until pursuit chatter may be tried
    double ambient = 40;  // seconds until idle dispatch chatter may be tried
    int voice = 0;        // the pursuing unit's
    bool started = false;
    SplitMix rng;
    // Hears every request to the radio (the tests).
    std::function<void(const Line&)> heard;

private:
    bool say(const std::string& name, int voice, RadioParams params, int priority, bool after = false);
    void stateChanged(PoliceManager::State state, int hi, int cops, float heat);
    void pursuit(const PoliceManager& police, float dt, int hi, int cops);
    void idle(float dt);

    PoliceRadio& radio_;
    LightBar& light_;
    const void* engine_ = nullptr;
};

}  // namespace sorvanne
