// A race's mission script: attached when the race opens, told the race's states, ticked every
// frame with the sabotage and phone timers, served the race's actions, and able to end the race
// as won.
#include "race/RaceSession.h"

#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/TextFormat.h"
#include "crash/CrashWorld.h"
#include "race/RaceStandings.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

#include <limits>

namespace sorvanne {
namespace {
namespace racescript {

constexpr float kCellCallNotice = 1;  // seconds from the call on the HUD to the script hearing of it

const char* kindName(RaceEvent::Kind kind) {
    switch (kind) {
    case RaceEvent::Kind::sprint: return "Sprint";
    case RaceEvent::Kind::circuit: return "Circuito";
    case RaceEvent::Kind::knockout: return "Eliminación";
    case RaceEvent::Kind::drag: return "Drag";
    case RaceEvent::Kind::speedtrap: return "Radar";
    case RaceEvent::Kind::tollbooth: return "Peaje";
    case RaceEvent::Kind::challenge: return "Desafío";
    }
    return "";
}

}  // namespace racescript
}  // namespace

bool RaceSession::english() const { return system.host.language && system.host.language() == "english"; }

// Asks the host for the text of story message `n`. Without that hook the number is dropped and a
// generic line in the HUD's language takes its place.
std::string RaceSession::storyMessage(int64_t n) const {
    if (system.host.storyMessage) return system.host.storyMessage(n);
    return english() ? "New message" : "Mensaje nuevo";
}

// Gives the race its script, if the host can make one. `makeScript` may return null, and `script`
// then stays empty, which makes `updateScript` return at once, its timers included.
void RaceSession::attachScript() {
    if (!system.host.makeScript) return;
    script = system.host.makeScript(event.id, scriptActions());
    if (script) log("  guion de la prueba: " + event.id);
}

// Every action holds the session weakly and does nothing once the session is gone; the script's
// "done" handlers still act, before the end puts the police and the screen back. The police switch
// and the jump to the car lot need no race, and a cop asked for turns the police on even after it.
RaceScriptActions RaceSession::scriptActions() {
    // `weak_from_this` yields a usable pointer only when a shared_ptr already owns the session, so
    // this must not run from a constructor: each `lock` would then fail. The session holds the
    // script, so a strong pointer kept in the script's actions would close a cycle and neither
    // would be freed.
    const std::weak_ptr<RaceSession> weak = weak_from_this();
    RaceScriptActions a;
    a.log = [weak](const std::string& line) {
        if (const auto s = weak.lock(); s) s->log(line);
    };
    // Index 0 is the one this action obeys; a call with another index changes nothing and logs
    // nothing.
    a.forceAIControl = [weak](int64_t index, bool on) {
        const auto s = weak.lock();
        if (!s || index != 0) return;
        s->autopilot = on;
        s->log(std::string("  guion: control ") + (on ? "de la IA" : "del jugador") + " (" + std::to_string(index) +
               ")");
    };
    // Arms the countdown that `updateScript` runs down. A second call replaces the time left
    // instead of adding to it, and zero or less blows the engine on the next update.
    a.sabotageEngine = [weak](float seconds) {
        const auto s = weak.lock();
        if (!s) return;
        s->sabotageLeft = seconds;
        s->log(format("  guion: motor saboteado, revienta en %.0f s", double(seconds)));
    };
    a.spawnCop = [weak](glm::vec3 pos, float, const std::string& type) {
        // Set before the session is looked up, so that it takes effect even when the lock below
        // fails.
        AIConfig::police = true;
        const auto s = weak.lock();
        if (!s) return;
        AIWorld* world = s->ai();
        const bool placed = world && world->police && world->police->spawnScriptedCop(pos, type);
        s->log(format("  guion: policía «%s» %s (%.0f, %.0f)", type.c_str(), placed ? "en" : "no cabe en",
                      double(pos.x), double(pos.y)));
    };
    a.setCopsEnabled = [](bool on) { AIConfig::police = on; };
    a.bailPursuit = [weak] {
        const auto s = weak.lock();
        if (!s) return;
        if (AIWorld* world = s->ai(); world && world->police && world->police->pursuing())
            world->police->endPursuit(true);
        s->log("  guion: la policía abandona la persecución");
    };
    // Puts the largest finite float in the lockout in place of a real duration.
    a.noNewPursuits = [weak] {
        const auto s = weak.lock();
        if (!s) return;
        if (AIWorld* world = s->ai(); world && world->police)
            world->police->lockout = std::numeric_limits<float>::max();
    };
    a.fade = [weak](bool toBlack) {
        const auto s = weak.lock();
        if (s && s->system.host.fadeTo) s->system.host.fadeTo(toBlack ? 1.0f : 0.0f);
    };
    a.message = [weak](const std::string& text) {
        if (const auto s = weak.lock(); s) s->hudAll(text);
    };
    // The HUD shows the call at once, while the script hears of it through `updateScript` when
    // `kCellCallNotice` has run out.
    a.cellCall = [weak](int64_t n) {
        const auto s = weak.lock();
        if (!s) return;
        s->cellCallStart = racescript::kCellCallNotice;
        s->hudAll((s->english() ? "Call · " : "Llamada · ") + s->storyMessage(n));
        s->log("  guion: llamada " + std::to_string(n));
    };
    a.sms = [weak](int64_t n) {
        const auto s = weak.lock();
        if (!s) return;
        s->hudAll(s->storyMessage(n));
        s->log("  guion: SMS " + std::to_string(n));
    };
    a.call911 = [weak] {
        const auto s = weak.lock();
        if (!s) return;
        s->hudAll(s->english() ? "911: pursuit in progress" : "911: persecución en curso");
        s->log("  guion: llamada al 911");
    };
    a.introRace = [weak] {
        if (const auto s = weak.lock(); s)
            s->hudAll(s->event.eventId + " · " + racescript::kindName(s->event.kind));
    };
    // Props are collected first and then marked `gone`; the action changes their state and does
    // not remove them from the container it has just searched.
    a.nukeSmack = [weak](glm::vec3 pos, float radius) {
        const auto s = weak.lock();
        if (!s || !s->ai() || !s->system.host.crash) return;
        CrashWorld* crash = s->system.host.crash();
        if (!crash) return;
        std::vector<Smackable*> props;
        crash->smackables.near(pos, radius, props);
        for (Smackable* prop : props) prop->state = Smackable::State::gone;
    };
    // Copies the host's handler instead of the session, so it works after the race. A handler set
    // on the host after this point is not picked up.
    a.jumpToCarLot = [host = system.host.jumpToCarLot] {
        if (host) host();
    };
    // Raises a flag instead of ending the race here, in the middle of a call made by the script
    // itself. A "postrace" that comes outside the countdown or the racing phase is ignored.
    a.stateChanged = [weak](const std::string& state) {
        const auto s = weak.lock();
        if (s && state == "postrace" && (s->phase == Phase::countdown || s->phase == Phase::racing))
            s->scriptEndRequested = true;
    };
    return a;
}

// Runs the two script timers, then the script itself. The timers count down in whatever phase the
// session is, but the script is ticked just from the countdown to the finishing phase.
void RaceSession::updateScript(float dt) {
    if (!script) return;
    if (sabotageLeft) {
        *sabotageLeft -= dt;
        // Written as "not above zero" so that a NaN also ends the timer. With 0.02 s left and a
        // frame of 0.03 s the rest is -0.01 and the engine blows in this frame.
        if (!(*sabotageLeft > 0)) {
            // Cleared before the script is told, so a handler that arms a new sabotage from inside
            // `send` does not have it wiped afterwards.
            sabotageLeft.reset();
            engineBlown = true;
            log("  motor reventado");
            hudAll(english() ? "Your engine has blown!" : "¡El motor ha reventado!");
            script->send("notifyengineblown");
        }
    }
    if (cellCallStart) {
        *cellCallStart -= dt;
        if (!(*cellCallStart > 0)) {
            // Cleared before `send` for the same reason as the sabotage timer: the handler may
            // place another call.
            cellCallStart.reset();
            script->send("notifycellcallstarted");
        }
    }
    if (phase == Phase::countdown || phase == Phase::racing || phase == Phase::finishing) {
        const RaceRacer* me = player();
        // Without a player the script still gets its tick, with an empty position.
        script->update(dt, me ? std::optional<glm::vec3>(me->car->position) : std::nullopt);
    }
}

void RaceSession::finishByScript() {
    // Outside these phases the call does nothing, so a race that has not opened or is already over
    // is not ended by it.
    if (phase != Phase::countdown && phase != Phase::racing && phase != Phase::finishing) return;
    log("Carrera " + event.eventId + ": terminada por el guion");
    const RaceRacer* me = player();
    // Uses the position last stored on the player, without ranking again; 0 means there is no
    // player. The outcome counts as a win whatever that position is.
    end(RaceStandings::scripted(event, context, me ? me->position : 0));
}

}  // namespace sorvanne
