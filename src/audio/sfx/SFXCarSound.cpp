/*
 * Makes the sounds of one car on the shared mixer from the car's state in each frame. The
 * constructor looks up the car's records and adds voices for the banks and samples it finds; these
 * stay on the mixer and get new parameters in each update. update steps the engine model at a
 * fixed rate, copies its result into the voices, then plays what the model left pending as
 * one-shot voices, and last compares velocities for an impact. Parameters of voices already on the
 * mixer are written under mixer->lock, and remove flags the held voices to stop.
 */
#include "audio/sfx/SFXCarSound.h"

#include "audio/sfx/SFXLibrary.h"
#include "audio/sfx/SFXMixer.h"
#include "audio/sfx/SFXVoice.h"
#include "audio/sfx/SFXWorld.h"
#include "core/JsonRead.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

constexpr float kCarSoundMph = 2.2369363f;
constexpr int kMaxSteps = 8;
constexpr int kMaxSputters = 3;
constexpr float kNitrousGain = 0.5f;

const SFXRecord* named(const SFXLibrary::Records& records, const std::optional<std::string>& key) {
    if (!key) return nullptr;
    const auto it = records.find(*key);
    return it == records.end() ? nullptr : &it->second;
}

void place(SFXVoiceParams& p, const SFXSpace& s, float gainL, float gainR, float pitch, float lowpass) {
    p.gainL = s.gainL * gainL;
    p.gainR = s.gainR * gainR;
    p.pitch = pitch;
    p.lowpass = lowpass;
}

// Skids start at a little slip and are full at a lot.
float skidLevel(float onGround, float slip, float from, float range) {
    // The sideways skid starts at 1.2 with a range of 5, so a slip of 3.7 gives 0.5 and 6.2 or
    // more gives 1; with no wheel on the ground it is 0.
    return onGround * std::clamp((slip - from) / range, 0.0f, 1.0f);
}

}  // namespace

std::unique_ptr<SFXCarSound> SFXCarSound::make(SFXWorld& world, const std::string& car, bool isLocal, uint64_t seed) {
    // The constructor dereferences lib, mixer and the car's record without a test, so they are
    // tested here.
    if (!world.lib || !world.mixer || !world.lib->carSounds(car)) return nullptr;
    return std::unique_ptr<SFXCarSound>(new SFXCarSound(world, car, isLocal, seed));
}

// The order of the steps is the order of the random draws.
SFXCarSound::SFXCarSound(SFXWorld& world, std::string car, bool local, uint64_t seed)
    : lib(world.lib), mixer(world.mixer), name(std::move(car)), rng(seed), isLocal(local), world_(world) {
    const SFXRecord& rec = *lib->carSounds(name);
    const std::optional<std::string> engineName = rec.text("engine");
    const SFXRecord* engineRecord = named(lib->engines(), engineName);
    const SFXRecord* shiftRecord = named(lib->shifts(), rec.text("shift"));
    const ShiftSpec shift(shiftRecord ? &shiftRecord->json() : nullptr);

    std::optional<EngineAudioSpec> spec;
    if (engineRecord) spec.emplace(*engineName, engineRecord->json());
    if (spec) {
        // seed + 1 gives the engine model a random sequence apart from this car's rng, so draws in
        // one do not shift the other.
        engine.emplace(*spec, shift, isLocal, seed + 1);
        if (const auto bank = spec->accel ? lib->varno(*spec->accel) : nullptr) {
            engine->minVarnoFreq = bank->minFrequency;
            accelV = std::make_shared<SFXVarnoVoice>(bank, name + ":accel");
            mixer->add(accelV);
        }
        if (const auto bank = spec->decel ? lib->varno(*spec->decel) : nullptr) {
            decelV = std::make_shared<SFXVarnoVoice>(bank, name + ":decel");
            mixer->add(decelV);
        }
    }
    if (const SFXRecord* t = named(lib->turbos(), rec.text("turbo"))) {
        turbo.emplace(&t->json());
        turboBank = t->text("BankName");
    }
    shiftBank = shift.bank;
    nosBank = lib->globalBank("nos", 0);
    skidBank = lib->globalBank("skid", 0);
    if (spec) sweetBank = spec->sweet;

    const auto sound = [this](const std::optional<std::string>& bank, int index) {
        return bank ? lib->sample(*bank, index) : nullptr;
    };
    spoolV = loop(sound(turboBank, 0), "spool");
    skidSideV = loop(sound(skidBank, 0), "skid-side");
    skidFwdV = loop(sound(skidBank, 1), "skid-fwd");
    if (isLocal) {
        const std::optional<std::string> wind = lib->globalBank("wind", 0);
        const auto left = sound(wind, 0), right = sound(wind, 1);
        if (left && right) {
            windLV = loop(left, "wind-l");
            windRV = loop(right, "wind-r");
        }
        roadV = loop(sound(lib->globalBank("roadnoise", 0), 5), "road");
    }
    whineV = loop(sound(lib->miscBank("CAR_TRANNY"), 0), "reverse");
}

std::shared_ptr<SFXSampleVoice> SFXCarSound::loop(const std::shared_ptr<const SFXSample>& sample, const std::string& tag) {
    if (!sample) return nullptr;
    // A random start point, so cars with different seeds do not run the same loop in step. A
    // missing sample returns before the draw and so changes the draws that follow.
    const double at = double(rng.nextFloat()) * double(sample->data.size() / 2);
    // Silent until the first update gives it gains.
    auto voice = std::make_shared<SFXSampleVoice>(sample, sample->loop.has_value(), name + ":" + tag, at);
    mixer->add(voice);
    return voice;
}

void SFXCarSound::shot(const std::shared_ptr<const SFXSample>& sample, const SFXSpace& s, float gain, double delaySeconds) {
    const int delay = delayFrames(delaySeconds * mixer->outRate);
    auto voice = std::make_shared<SFXSampleVoice>(sample, false, name + ":shot", 0, delay);
    // Set before the voice is handed to the mixer, so the lock is not needed here.
    place(voice->params, s, gain, gain, s.pitch, s.lowpass);
    mixer->add(std::move(voice));
}

void SFXCarSound::update(const SFXCarState& state, float dt, const SFXSpace& space) {
    // Written this way round to turn down a NaN as well as zero and negative times.
    if (!(dt > 0)) return;
    if (engine) {
        engine->tick += dt;
        for (int i = 0; i < kMaxSteps && engine->tick >= EngineAudio::kStep; ++i) {
            // The remainder carries over: a frame of 0.04 s runs one step and leaves about 0.007 s
            // for the next.
            engine->tick -= EngineAudio::kStep;
            engine->step(state, EngineAudio::kStep);
            // A long frame drops the rest instead of catching up.
            if (i == kMaxSteps - 1) engine->tick = 0;
        }
        if (turbo) turbo->step(engine->out.torque, engine->physRPM, dt);
    }
    setVoices(state, space);
    nitrous(state, space);
    oneShots(space);
    impact(state, dt, space);
    // Stored last, because impact needs the velocity of the update before.
    prevVel = state.velocity;
}

void SFXCarSound::setVoices(const SFXCarState& state, const SFXSpace& space) {
    const EngineAudioOut out = engine ? engine->out : EngineAudioOut{1000, 1, 0, 0, 0, 0, 24000, 1000, 0};
    const float scale = isLocal ? 0.62f : 0.75f;
    // An 11 Hz chop of the accel layer at the rev limiter.
    float chop = 1;
    if (state.onLimiter && isLocal && std::sin(2 * 3.14159265358979 * 11 * platform::mediaTime()) <= 0) chop = 0.75f;
    // Load takes the overrun share away: with decelCross 1, a torque of 7 leaves 0.8 and 35 or
    // more leaves 0. Without a decel voice the share is 0, so ovraGain goes wholly to the accel
    // voice.
    const float cross = decelV ? out.decelCross * (1 - std::min(out.torque / 35, 1.0f)) : 0;
    const float pitch = space.pitch * out.pitchBelowMin * (state.nos ? 1.04f : 1.0f);
    const float lowpass = std::min(space.lowpass, out.lowpass);
    const float onGround = state.wheelsOnGround > 0 ? 1.0f : 0.0f;
    const float speed = glm::length(state.velocity);
    const float mph = speed * kCarSoundMph;

    // Held to the end of the function, so another holder of the lock sees the voices updated
    // together.
    std::lock_guard guard(mixer->lock);
    if (accelV) {
        // The two layers add as powers, not amplitudes: gains of 0.3 and 0.4 with cross 0 give 0.5
        // before the scale.
        const float g = chop * scale * std::hypot(out.accelGain, out.ovraGain * (1 - cross));
        place(accelV->params, space, g, g, pitch, lowpass);
        accelV->params.varnoFreq = out.varnoFreq;
    }
    if (decelV) {
        const float g = scale * std::hypot(out.decelGain, out.ovraGain * cross);
        place(decelV->params, space, g, g, pitch, lowpass);
        decelV->params.varnoFreq = out.varnoFreq;
    }
    if (spoolV && turbo) {
        const float g = turbo->spoolGain * 0.55f;
        place(spoolV->params, space, g, g, space.pitch * (turbo->spoolPercent * 0.75f + 0.55f), space.lowpass);
    }
    if (skidSideV) {
        const float t = skidLevel(onGround, state.slipSide, 1.2f, 5);
        place(skidSideV->params, space, t * 0.42f, t * 0.42f, space.pitch * (0.9f + 0.2f * t), space.lowpass);
    }
    if (skidFwdV) {
        const float t = skidLevel(onGround, state.slipForward, 2, 7);
        place(skidFwdV->params, space, t * 0.42f, t * 0.42f, space.pitch * (0.9f + 0.2f * t), space.lowpass);
    }
    if (windLV && windRV) {
        // Heard inside the car: neither placed nor muffled.
        const float w = 0.3f * std::pow(std::clamp((mph - 15) / 110, 0.0f, 1.0f), 1.5f);
        const float rise = 0.4f * std::min(mph / 150, 1.0f);
        windLV->params.gainL = w, windLV->params.gainR = 0.25f * w, windLV->params.pitch = 0.8f + rise;
        windRV->params.gainL = 0.25f * w, windRV->params.gainR = w, windRV->params.pitch = 0.82f + rise;
    }
    if (roadV) {
        roadV->params.gainL = roadV->params.gainR = onGround * std::min(mph / 70, 1.0f) * 0.28f;
        roadV->params.pitch = 0.7f + 0.6f * std::min(mph / 130, 1.0f);
    }
    if (whineV) {
        const float g = state.gear == 0 ? std::min(speed / 6, 1.0f) * 0.3f : 0.0f;
        place(whineV->params, space, g, g, 0.6f + 0.8f * std::min(speed / 12, 1.0f), space.lowpass);
    }
}

void SFXCarSound::nitrous(const SFXCarState& state, const SFXSpace& space) {
    if (!nosBank) return;
    // Acts on the change from the last update: a press fires the shot and starts the hiss, a
    // release ends it, and a held button only refreshes the parameters below.
    if (state.nos && !lastNOS) {
        if (const auto fire = lib->sample(*nosBank, 1)) shot(fire, space, kNitrousGain);
        events["nitro"] += 1;
        if (const auto hiss = lib->sample(*nosBank, 0)) {
            nosV = std::make_shared<SFXSampleVoice>(hiss, hiss->loop.has_value(), name + ":nos");
            mixer->add(nosV);
        }
    } else if (!state.nos && lastNOS) {
        if (nosV) {
            std::lock_guard guard(mixer->lock);
            // The flag must be set before the reset below, after which this object can no longer
            // reach the voice.
            nosV->params.stop = true;
        }
        nosV.reset();
        if (const auto off = lib->sample(*nosBank, 2)) shot(off, space, kNitrousGain * 0.8f);
    }
    if (nosV) {
        std::lock_guard guard(mixer->lock);
        place(nosV->params, space, kNitrousGain, kNitrousGain, space.pitch, space.lowpass);
    }
    lastNOS = state.nos;
}

void SFXCarSound::oneShots(const SFXSpace& space) {
    if (engine && shiftBank) {
        for (const EngineAudio::ShiftSound& s : engine->pendingShiftSounds)
            if (const auto clunk = lib->sample(*shiftBank, s.sample)) {
                shot(clunk, space, s.vol * 0.6f, s.delay);
                events[s.sample == 1 ? "cambio arriba" : "cambio abajo"] += 1;
            }
        engine->pendingShiftSounds.clear();
    }
    if (engine && engine->pendingSputters >= 1 && sweetBank) {
        // Pops past the third are dropped, since the count is zeroed afterwards.
        const int n = std::min(engine->pendingSputters, kMaxSputters);
        const int c = lib->soundCount(*sweetBank);
        double offset = 0;
        const float gain = engine->spec.sputterVol / 32767 * 0.35f;
        for (int i = 0; i < n && c >= 1; ++i) {
            const int k = int(rng.next() % uint64_t(c));
            if (const auto pop = lib->sample(*sweetBank, k)) {
                shot(pop, space, gain, offset);
                events["petardeo"] += 1;
            }
            // 70–190 ms between pops.
            offset += double(rng.nextFloat()) * 0.12 + 0.07;
        }
        engine->pendingSputters = 0;
    }
    if (turbo && turbo->pendingBlowoff) {
        const TurboAudio::Blowoff b = *turbo->pendingBlowoff;
        if (turboBank && b.id < lib->soundCount(*turboBank))
            if (const auto blow = lib->sample(*turboBank, b.id)) {
                shot(blow, space, b.vol * 0.55f * 1.3f);
                events["descarga turbo"] += 1;
            }
        // Cleared even when no sample was found, so an old blow-off is not tried again later.
        turbo->pendingBlowoff.reset();
    }
}

void SFXCarSound::impact(const SFXCarState& state, float dt, const SFXSpace& space) {
    impactCooldown -= dt;
    if (!prevVel || impactCooldown > 0) return;
    const glm::vec3 dv = state.velocity - *prevVel;
    const float h = glm::length(glm::vec2(dv.x, dv.y));
    const float v = dv.z;
    // The horizontal limit grows with dt, so it is a limit on the rate of change, 132 m/s²: 2.2
    // m/s in a frame of 1/60 s, 4.4 in one of 1/30 s. The vertical one is a plain 6 m/s upwards.
    const bool hit = h > 2.2f * 60 * dt || v > 6;
    if (!hit || world_.crashSoundNear(state.position)) return;
    // h is brought to a frame of 1/60 s: a change of 10 m/s in 1/30 s counts as 5, which is LIT.
    const float severity = std::max(h / (60 * dt), 0.6f * v);
    const char* suffix = severity < 4 ? "VLIT" : severity < 7 ? "LIT" : severity < 11 ? "MED" : "HRD";
    std::string prefix;
    if (v > 6 && h < 2.2f) {
        prefix = "CRSH_CAR_BOTM_";
    } else {
        // The car's own position is kept out by the half metre.
        const bool carNear = std::any_of(world_.aiPositions.begin(), world_.aiPositions.end(), [&](glm::vec3 p) {
            const float d = glm::length(p - state.position);
            return d > 0.5f && d < 6;
        });
        const glm::vec2 along = glm::normalize(glm::vec2(dv.x, dv.y) + 1e-6f);
        // The small offset keeps the division finite when forward has no horizontal part.
        const glm::vec2 facing = glm::normalize(glm::vec2(state.forward.x, state.forward.y) + 1e-6f);
        // abs makes a hit from behind count as FRNT too; 0.7 is about 45 degrees off the car's
        // axis.
        prefix = std::string("CRSH_CAR_2_") + (carNear ? "CAR" : "WALL") + "_" +
                 (std::abs(glm::dot(along, facing)) > 0.7f ? "FRNT" : "SIDE") + "_";
    }
    world_.playStitch(prefix + suffix, space, rng);
    events[std::string("golpe ") + suffix] += 1;
    // Set only when a sound was asked for, so a hit skipped for a nearby crash sound does not
    // start the pause.
    impactCooldown = 0.25f;
}

// Only flags the voices held here; one-shots already given to the mixer play out, and voices that
// were never made are null and skipped.
void SFXCarSound::remove() {
    std::lock_guard guard(mixer->lock);
    for (SFXVoice* v : std::initializer_list<SFXVoice*>{accelV.get(), decelV.get(), spoolV.get(), nosV.get(),
                                                       skidSideV.get(), skidFwdV.get(), windLV.get(), windRV.get(),
                                                       roadV.get(), whineV.get()})
        if (v) v->params.stop = true;
}

}  // namespace sorvanne
