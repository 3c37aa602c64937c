/*
 * Watches the police once per AI step and turns what changed into radio requests. update() first
 * copies state and heat to the light bar, then compares the state with `last`: stateChanged()
 * speaks the transitions, and pursuit() or idle() runs the events and timers of the state itself.
 * All of them speak through say(), which returns whether the radio accepted the line. The
 * remembered heat, car count and roadblock flags make an event sound when it begins, not on each
 * step it lasts.
 */
#include "audio/radio/PursuitFX.h"

#include "ai/AIVehicle.h"
#include "ai/AIWorld.h"
#include "audio/radio/PoliceRadio.h"
#include "core/WallClock.h"
#include "input/LightBarConfig.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

using State = PoliceManager::State;

PursuitLight lightOf(State state) {
    switch (state) {
    case State::none: return PursuitLight::none;
    case State::chase: return PursuitLight::chase;
    case State::cooldown: return PursuitLight::cooldown;
    case State::busted: return PursuitLight::busted;
    case State::evaded: return PursuitLight::evaded;
    }
    return PursuitLight::none;
}

// The heat's whole level; a test may start the police at any heat, so it is bounded while a float.
int wholeHeat(float heat) { return int(std::floor(std::clamp(heat, -1e9f, 1e9f))); }

}  // namespace

// These have to be event names of the radio library, as a name it does not know is refused. A name
// beginning with "Disp" is spoken with voice 0 by pursuit().
const std::vector<std::string>& PursuitFX::chaseChatter() {
    static const std::vector<std::string> names = {"PursuitUpdateRep", "SuspectBehaviour", "IntentToRam", "DispPursuitUpdate",
                                                   "SuspectOutrun"};
    return names;
}

const std::vector<std::string>& PursuitFX::cooldownChatter() {
    static const std::vector<std::string> names = {"SuspectPossiblyGone", "QuadrentForming", "DispBreakAway"};
    return names;
}

PursuitFX& PursuitFX::shared(const std::vector<std::string>& arguments) {
    // Never destroyed, as the radio it speaks through.
    static PursuitFX& director = *new PursuitFX(PoliceRadio::shared(arguments), LightBar::shared(), unixSeconds());
    return director;
}

PursuitFX::PursuitFX(PoliceRadio& radio, LightBar& light, uint64_t seed) : rng(seed), radio_(radio), light_(light) {}

// The pursuit memory returns to its starting values, but `started` stays set: the radio keeps the
// folder and the headless choice of the first update().
void PursuitFX::attach(const void* engine) {
    if (engine == engine_) return;
    engine_ = engine;
    last = State::none;
    lastHeat = 1;
    lastCops = 0;
    hadRoadblock = approached = dodged = false;
    chatter = 0;
    ambient = 40;
}

void PursuitFX::detach(const void* engine) {
    // When a new engine attaches before the old one leaves, the late detach does not match and the
    // new engine's output stays open.
    if (engine != engine_) return;
    engine_ = nullptr;
    radio_.release();
}

bool PursuitFX::say(const std::string& name, int v, RadioParams params, int priority, bool after) {
    const bool accepted = radio_.say(name, v, params, priority, after);
    // Called for refused lines too. The params are moved only now, after the radio has read them.
    if (heard) heard({name, v, std::move(params), priority, after, accepted});
    return accepted;
}

void PursuitFX::update(const PoliceManager& police, float dt, const std::filesystem::path& root, bool headless) {
    if (!started) {
        started = true;
        // Before the attach, which would start the pad speaker service otherwise.
        radio_.silent = headless;
        radio_.attach(root);
    }
    const State state = police.state;
    // stateSince is written on a change alone; setting it on each step would keep restarting the
    // state's time.
    if (light_.pursuit != lightOf(state)) {
        light_.pursuit = lightOf(state);
        light_.stateSince = light_.lastClock;
    }
    light_.heat = police.heat;
    if (!radio_.library) {
        // Without a library `last` still follows the state, so an old transition is not spoken
        // should a library be bound later.
        last = state;
        return;
    }
    const int hi = police.heat >= 4 ? 1 : 0;
    int cops = 0;
    for (const auto& v : police.world.vehicles)
        if (v->isCop() && v->copRole == AIVehicle::CopRole::pursuit) ++cops;
    // Goes before pursuit(), so a chase that opens at heat 5 has lastHeat = 5 already and is not
    // announced as a heat rise in the same step.
    if (state != last) stateChanged(state, hi, cops, police.heat);
    if (state == State::chase || state == State::cooldown) pursuit(police, dt, hi, cops);
    else if (state == State::none) idle(dt);
}

void PursuitFX::stateChanged(State state, int hi, int cops, float heat) {
    switch (state) {
    case State::chase:
        // Chase after cooldown is the same pursuit regained, with the same voice. From any other
        // state a new pursuit starts: it draws a voice and takes the present heat and car count as
        // its baseline.
        if (last == State::cooldown) {
            say("RegainVisual", voice, {{2, hi}}, 3);
        } else {
            voice = int(rng.next() % kVoices);
            say("InitPursuit", voice, {{2, 0}}, 3);
            chatter = 8;
            lastHeat = wholeHeat(heat);
            lastCops = cops;
        }
        break;
    case State::cooldown:
        if (last == State::chase) {
            say("LostVisual", voice, {{2, hi}}, 3);
            chatter = 10;
        }
        break;
    case State::busted:
        say("Arrest", voice, {{2, hi}}, 5);
        // `after` lets the reply wait behind the arrest line instead of being refused by its equal
        // priority.
        say("DispArrestReply", 0, {}, 5, true);
        ambient = 60;
        break;
    case State::evaded:
        say("LostSuspect", voice, {{2, hi}}, 4);
        ambient = 60;
        break;
    case State::none: break;
    }
    // Set last, because the cases above read the state being left.
    last = state;
    approached = false;
}

void PursuitFX::pursuit(const PoliceManager& police, float dt, int hi, int cops) {
    const bool chase = police.state == State::chase;
    chatter -= dt;
    if (chase) {
        const int h = wholeHeat(police.heat);
        // Only a rise counts, and a fall does not lower lastHeat. From 3.9 to 4.0 the whole level
        // goes from 3 to 4 and the line gets the value 4 - 2 = 2.
        if (lastHeat < h) {
            lastHeat = h;
            if (!say("HeatJump", voice, {{2, std::clamp(h - 2, 0, 8)}}, 2)) {
                const int side = int(rng.next() % 2);
                say("CallForBU", voice, {{2, side}, {3, 3}}, 2);
            }
            // At 6 or more this also holds back the backup line below for the current step.
            chatter = std::max(chatter, 6.0);
        }
        // The offset runs from 1 to 6 over 8 voices, so it cannot come back to the pursuer: voice
        // 5 gives 6, 7, 0, 1, 2 or 3.
        if (lastCops < cops && chatter < 6) {
            // Another unit: never the pursuing one's own voice.
            say("BUArrives", (voice + 1 + int(rng.next() % 6)) % kVoices, {}, 1);
            chatter = 8;
        }
    }
    // Updated even when no line was said, and in cooldown too, so those arrivals are not announced
    // late.
    lastCops = cops;

    if (const auto& block = police.roadblock) {
        const int spikes = std::any_of(block->props.begin(), block->props.end(), [](const auto& p) { return p.spike; }) ? 1 : 0;
        if (!hadRoadblock) {
            const int side = int(rng.next() % 2);
            say("CallForRB", voice, {{2, side}, {3, spikes}}, 2);
        }
        // The flag is set whether or not the radio accepts, so one approach makes one request;
        // stateChanged() clears it, and a resumed chase can announce the same block again.
        if (chase && !approached && glm::length(block->center - police.world.player.pos) < kApproach) {
            approached = true;
            say("RBApproach", (voice + 3) % kVoices, {{2, spikes}}, 2);
        }
        if (block->dodged) {
            if (!dodged) say("RBAverted", (voice + 3) % kVoices, {}, 2);
            dodged = true;
        } else {
            dodged = false;
        }
    } else {
        approached = dodged = false;
    }
    hadRoadblock = police.roadblock.has_value();

    // While the channel is busy the timer stays at or below zero, and chatter is tried again on
    // the next step.
    if (chatter <= 0 && radio_.clock() >= radio_.busyUntil) {
        const std::vector<std::string>& list = chase ? chaseChatter() : cooldownChatter();
        const std::string& name = list[size_t(rng.next() % list.size())];
        const bool dispatcher = name.rfind("Disp", 0) == 0;
        say(name, dispatcher ? 0 : voice, {{2, name == "SuspectBehaviour" ? 0 : hi}}, 1);
        // The next chatter comes due 12 to 21 seconds later, accepted or not.
        chatter = 12 + double(rng.next() % 10);
    }
}

void PursuitFX::idle(float dt) {
    // pursuit() does not run in this state, so the flag is cleared here; otherwise the next
    // pursuit's first roadblock could go unannounced.
    hadRoadblock = false;
    if (!radio_.settings.ambient) return;
    ambient -= dt;
    if (ambient > 0 || radio_.clock() < radio_.busyUntil) return;
    // The unit answers only a call that was accepted, and `after` places it behind that call.
    if (say("Disp911Report", 0, {{3, 0}}, 0)) say("Unit911Reply", int(rng.next() % kVoices), {}, 0, true);
    ambient = 50 + double(rng.next() % 40);
}

}  // namespace sorvanne
