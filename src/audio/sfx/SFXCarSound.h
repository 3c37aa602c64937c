#pragma once

// The whole sound of one car: its two granular engine layers driven by the engine model, shift
// clunks, turbo spool and blow-off, nitrous, sputters, skids, wind, road noise, the reverse whine
// and impacts. Its voices live in the world's mixer; frame thread only.

#include "audio/sfx/EngineAudio.h"
#include "audio/sfx/TurboAudio.h"
#include "core/SplitMix.h"
#include "crash/SoundSpace.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace sorvanne {

class SFXLibrary;
class SFXMixer;
class SFXWorld;
struct SFXSample;
class SFXSampleVoice;
class SFXVarnoVoice;

class SFXCarSound {
public:
    // None when the library has no record for `car`. The world gives the library, the mixer, the
    // stitched impacts and where other cars and crash sounds are.
    static std::unique_ptr<SFXCarSound> make(SFXWorld& world, const std::string& car, bool isLocal, uint64_t seed);
    SFXCarSound(const SFXCarSound&) = delete;
    SFXCarSound& operator=(const SFXCarSound&) = delete;

    // Once a frame with the car's state and its place for the listeners.
    void update(const SFXCarState& state, float dt, const SFXSpace& space);
    // Stops every voice; the sound is not used again.
    void remove();

    std::shared_ptr<SFXLibrary> lib;
    std::shared_ptr<SFXMixer> mixer;
    std::string name;  // prefix of every voice tag
    std::optional<EngineAudio> engine;
    std::optional<TurboAudio> turbo;
    std::shared_ptr<SFXVarnoVoice> accelV, decelV;
    std::shared_ptr<SFXSampleVoice> spoolV, nosV, skidSideV, skidFwdV, windLV, windRV, roadV, whineV;
    std::optional<std::string> turboBank, shiftBank, nosBank, skidBank, sweetBank;
    bool lastNOS = false;
    std::optional<glm::vec3> prevVel;
    float impactCooldown = 0;
    SplitMix rng;
    bool isLocal = false;
    std::map<std::string, int> events;  // one-shots started, by kind

private:
    SFXCarSound(SFXWorld& world, std::string car, bool isLocal, uint64_t seed);
    std::shared_ptr<SFXSampleVoice> loop(const std::shared_ptr<const SFXSample>& sample, const std::string& tag);
    void shot(const std::shared_ptr<const SFXSample>& sample, const SFXSpace& space, float gain, double delaySeconds = 0);
    void setVoices(const SFXCarState& state, const SFXSpace& space);
    void nitrous(const SFXCarState& state, const SFXSpace& space);
    void oneShots(const SFXSpace& space);
    void impact(const SFXCarState& state, float dt, const SFXSpace& space);

    SFXWorld& world_;
};

}  // namespace sorvanne
