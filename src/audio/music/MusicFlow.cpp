/*
 * Runs pursuit music as a state machine stepped 30 times a second: each step advances the clock,
 * smooths the player's speed and the pursuit distance, and hands the world to the current state's
 * method, which adjusts intensity and may ask for another state. changeState requests a section by
 * event and waits; newPart, told which part is playing, then enters the matching state. Nothing in
 * update leaves transition, so a run begins with an outside call to newPart, setState or
 * changeState. Muted or non-interactive music falls back to transition through reset.
 */
#include "audio/music/MusicFlow.h"

#include <algorithm>

namespace sorvanne {
namespace {

using Pursuit = MusicWorld::Pursuit;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

struct FlowEvent {
    int number;
    const char* name;
    int wayloom;
};
constexpr FlowEvent kFlowEvents[] = {
    {9, "EVT_STOP", 46398097},     {10, "EVT_NEUTRAL", 46193775},    {11, "EVT_LOSE", 48833071},
    {12, "EVT_WIN", 38898709},     {13, "EVT_ELUDE", 45323833},      {14, "EVT_ENDWIN", 48398670},
    {15, "EVT_ENDBUSTED", 38561910}, {17, "EVT_START", 40792706},    {18, "EVT_INITSWAP", 43038428},
};

// Null for a number outside the table, such as 16, which eventName then prints as "16" and
// wayloomEvent turns into 0.
const FlowEvent* flowEvent(int number) {
    for (const FlowEvent& e : kFlowEvents)
        if (e.number == number) return &e;
    return nullptr;
}

// The state each pursuit part stands for, by part index.
constexpr MusicFlow::State kPartStates[] = {
    MusicFlow::State::terminal, MusicFlow::State::lose,     MusicFlow::State::elude,
    MusicFlow::State::win,      MusicFlow::State::neutral,  MusicFlow::State::terminal,
    MusicFlow::State::terminal, MusicFlow::State::terminal, MusicFlow::State::terminal,
};

// Parts 0 and 8 also map to the terminal state but are left out here, so terminal() starts over on
// them and stays put on 5 to 7.
bool endingPart(int part) { return part >= 5 && part <= 7; }

}  // namespace

const char* MusicFlow::name(State state) {
    switch (state) {
    case State::transition: return "transition";
    case State::waiting: return "waiting";
    case State::neutral: return "neutral";
    case State::lose: return "lose";
    case State::win: return "win";
    case State::elude: return "elude";
    case State::terminal: return "terminal";
    }
    return "";
}

int MusicFlow::wayloomEvent(int event) {
    const FlowEvent* e = flowEvent(event);
    return e ? e->wayloom : 0;
}

std::string MusicFlow::eventName(int event) {
    const FlowEvent* e = flowEvent(event);
    return e ? e->name : std::to_string(event);
}

void MusicFlow::send(int event) {
    if (system) system->sendFlowEvent(event);
}

void MusicFlow::setState(State s) {
    if (s == state) return;
    if (system) system->trace(std::string("MusicFlow: ") + name(state) + " → " + name(s));
    state = s;
}

void MusicFlow::reset() {
    state = State::transition;
    // The clock itself is not reset, nor is boostTimer, so times already stored remain comparable
    // with now.
    timer = now;
    elapsed = 0;
    busy = 0;
    intensity = 0;
    avgPlayerSpeed = 0;
    avgPursuitDist = 0;
    currentPart = -1;
    restrained = true;
}

// Any index is recorded, but one outside -1 to 8 leaves the state as it was. timer is not
// restarted, so elapsed in the new state still counts from the request made in changeState,
// waiting included.
void MusicFlow::newPart(int index) {
    currentPart = index;
    if (index == -1) setState(State::terminal);
    else if (index >= 0 && index <= 8) setState(kPartStates[index]);
}

// Passes through waiting even when the music is already in the wanted part; the state is then
// entered at once, with timer and busy freshly set. busy at 1 holds back the slower exits of
// neutral, lose and win until their minimum time has passed.
void MusicFlow::changeState(State s, const MusicWorld& world) {
    if (s == state) return;
    setState(State::waiting);
    timer = now;
    elapsed = 0;
    busy = 1;
    auto enterOr = [&](bool there, int event) {
        if (there) setState(s);
        else send(event);
    };
    switch (s) {
    case State::neutral: enterOr(currentPart == 4, kNeutral); break;
    case State::lose: enterOr(currentPart == 1, kLose); break;
    case State::win: enterOr(currentPart == 3, kWin); break;
    case State::elude:
        // Elude measures speed from zero, so the pace held before the request does not count
        // towards its jump to win.
        avgPlayerSpeed = 0;
        enterOr(currentPart == 2, kElude);
        break;
    case State::terminal: enterOr(endingPart(currentPart), world.busted ? kEndBusted : kEndWin); break;
    case State::transition:
    case State::waiting: setState(s); break;
    }
}

void MusicFlow::update(const MusicWorld& world, const MusicSettings& settings) {
    // Advanced before the volume test, so the clock also runs while the music is off.
    now += 1.0 / 30;
    if (settings.volume == 0 || !settings.interactive) {
        if (state != State::transition) reset();
        return;
    }
    if (state == State::transition) return;
    elapsed = now - timer;
    // A missing distance (−1) leaves the average where it is.
    const float d = world.pursuitDistance > 0 ? world.pursuitDistance : avgPursuitDist;
    // Each step keeps 95% of the speed average: from 0 at a steady 100 mph it reads 5, then 9.75,
    // and about 79 after one second. The distance average moves more slowly, taking in 3% a step.
    avgPlayerSpeed = avgPlayerSpeed * 0.95f + world.playerSpeedMPH * 0.05f;
    avgPursuitDist = avgPursuitDist * 0.97f + d * 0.03f;
    switch (state) {
    case State::waiting:
        // Clearing the flag first makes this a single kStart, sent only if the wait lasts over
        // half a second.
        if (startDelay && elapsed > 0.5) {
            startDelay = false;
            send(kStart);
        }
        break;
    case State::neutral: neutral(world); break;
    case State::lose: lose(world); break;
    case State::win: win(world); break;
    case State::elude: elude(world); break;
    case State::terminal: terminal(); break;
    case State::transition: break;
    }
}

void MusicFlow::neutral(const MusicWorld& world) {
    if (world.cooldown || (elapsed >= 30 && !restrained)) busy = 0;
    const float speed = world.playerSpeedMPH, top = topSpeed;
    float i = intensity;
    // Each line pulls intensity 1% of the way towards 1 when its cause holds. Without a cause this
    // one decays it by 1%, while the next two leave it unchanged. From 0.5, a close pursuit gives
    // 0.505 and a recent crash then 0.50995.
    i = clamp01(i * 0.99f + (avgPursuitDist < 32 ? 0.01f : 0.0f));
    i = clamp01(i * 0.99f + (world.timeLastCrashed >= 2.5f ? i * 0.01f : 0.01f));
    i = clamp01(i * 0.99f + (world.timeLastNailedCop >= 2.5f ? i * 0.01f : 0.01f));
    intensity = restrained ? std::min(i, 0.5f) : i;
    if (world.pursuit == Pursuit::inactive) return changeState(State::terminal, world);
    // After a reset neutral is restrained: intensity is capped at 0.5 and, outside cooldown, only
    // the end of the pursuit lets it leave in the first 30 s. Lifting this restarts timer, so a
    // busy still at 1 needs 30 s more before the slower exits open.
    if (!world.cooldown && restrained) {
        if (elapsed <= 30) return;
        restrained = false;
        intensity = 1;
        timer = now;
    }
    const bool searching = world.pursuit == Pursuit::searching;
    // These exits ignore busy. With topSpeed at its default of 160 the limit is 20 mph.
    if (speed < top * 0.125f) {
        if (world.collapseActive) {
            intensity = 0.86f;
            return changeState(State::lose, world);
        }
        if (searching && world.timeLastCrashed > 4 && world.perpLostTime > 4) return changeState(State::elude, world);
    }
    if (busy != 0) return;
    if (world.cooldown) return changeState(speed >= top * 0.35f ? State::win : State::elude, world);
    if (searching && avgPlayerSpeed < top * 0.125f) return changeState(State::elude, world);
    if (avgPlayerSpeed > top * 0.5f) return changeState(State::win, world);
    if (avgPursuitDist < 32) {
        changeState(State::lose, world);
        intensity = 0.35f;
    }
}

void MusicFlow::lose(const MusicWorld& world) {
    if (elapsed >= 45) busy = 0;
    if (world.pursuit == Pursuit::inactive) return changeState(State::terminal, world);
    const float speed = world.playerSpeedMPH, top = topSpeed;
    const float i = intensity;
    if (speed < top * 0.125f && world.timeUntilBusted > 0.5f && world.highIntensity) {
        intensity = 1;
    } else {
        // The causes pull towards 0.86, as 0.0086 is 1% of it; with none, intensity decays by 1% a
        // step. A value of 0.93 or more, such as the 1 set above, is first cut to 0.792.
        const float f = clamp01((speed < top * 0.375f ? 0.0086f : 0.0f) + (i < 0.93f ? i * 0.99f : 0.792f));
        const float g = clamp01(f * 0.99f + (world.timeLastCrashed >= 2.5f ? f * 0.01f : 0.0086f));
        intensity = clamp01(g * 0.99f + 0.01f * (world.timeLastNailedCop >= 2.5f ? g : 0.86f));
    }
    // Tested before busy, so this exit is open even in the first 45 s.
    if ((world.pursuit == Pursuit::searching || world.cooldown) && world.perpLostTime > 4) {
        changeState(speed < top * 0.35f ? State::elude : State::win, world);
        intensity = 1;
        return;
    }
    if (busy != 0) return;
    if (avgPlayerSpeed > top * 0.5f || elapsed > 90 || world.perpLostTime > 5) {
        changeState(State::neutral, world);
        intensity = 0.65f;
    }
}

void MusicFlow::win(const MusicWorld& world) {
    if (elapsed >= 45) busy = 0;
    const float speed = world.playerSpeedMPH, top = topSpeed;
    const float i = clamp01(intensity * 0.99f + (avgPlayerSpeed > top * 0.5f ? 0.01f : 0.0f));
    intensity = i;
    // A recent crash or nailed cop pins intensity to 0.25, overriding the smoothed value.
    // Otherwise a long fast run, above 128 mph at the default topSpeed, gets a lift at most every
    // 10 s: 0.6 becomes 0.69.
    if (world.timeLastCrashed < 2 || world.timeLastNailedCop < 2) {
        intensity = 0.25f;
    } else if (world.timeLastCrashed > 10 && world.timeLastNailedCop > 10 && speed > top * 0.8f && now - boostTimer > 10) {
        intensity = std::min(i * 1.15f, 1.0f);
        boostTimer = now;
    }
    const bool searching = world.pursuit == Pursuit::searching;
    if (world.pursuit == Pursuit::inactive) return changeState(State::terminal, world);
    if (speed < top * 0.125f && world.collapseActive) return changeState(State::lose, world);
    if (avgPlayerSpeed < top * 0.125f && (searching || world.cooldown)) return changeState(State::elude, world);
    if (elapsed > 90 && busy == 0) changeState(State::neutral, world);
}

void MusicFlow::elude(const MusicWorld& world) {
    if (elapsed >= 5) busy = 0;
    if (world.pursuit == Pursuit::inactive) return changeState(State::terminal, world);
    intensity = clamp01(intensity * 0.99f + (avgPlayerSpeed > 10 ? 0.01f : 0.0f));
    if (world.pursuit == Pursuit::active) {
        // A negative distance fails this test and takes the neutral path, like one over 50.
        if (world.pursuitDistance >= 0 && world.pursuitDistance <= 50) return changeState(State::lose, world);
        changeState(State::neutral, world);
        intensity = 0.8f;
        return;
    }
    if (world.pursuit == Pursuit::searching && avgPlayerSpeed > topSpeed * 0.45f) changeState(State::win, world);
}

void MusicFlow::terminal() {
    if (endingPart(currentPart)) return;
    // Taken before reset, which sets currentPart to -1. reset also writes state without tracing,
    // hence the line sent below.
    const int part = currentPart;
    reset();
    if (system) system->trace("MusicFlow: fin (parte " + std::to_string(part) + ") → reinicio");
}

}  // namespace sorvanne
