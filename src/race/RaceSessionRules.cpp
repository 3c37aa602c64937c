// The rules that end a racer's race besides the finish: the drag engine's heat, its shift rating
// and its crash, the toll-booth clock, the arrest, and the goals of challenge races.
#include "race/RaceSession.h"

#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/TextFormat.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {
namespace racerules {

// Judges the humans in each racing frame and decides when the race moves to its finishing phase.
// rules() applies the rules of the race kind first, then the arrest, then the challenge goal, and
// last looks for a human still racing. The verdicts are kept in the racer's own flags, which
// racerules::out() reads back, so a racer put out by one step is left alone by the later ones.
constexpr float kHotShare = 0.97f;  // of the red line
// From cold, an engine held above the hot share gives out after about 2.2 s (1 / 0.45); cooling
// from full heat to none takes about 8.3 s (1 / 0.12).
constexpr float kHeatRate = 0.45f, kCoolRate = 0.12f;  // per second
constexpr float kGoodShift = 0.04f, kFairShift = 0.12f;
// Counted in frames with the current one included, so the oldest speed is five frames back and the
// time covered varies with the frame rate.
constexpr size_t kCrashFrames = 6;
constexpr float kCrashFrom = 15, kCrashDrop = 14;  // m/s
// Up to this time challengeGoal() leaves a missing pursuit alone, even when pursuitStartTime is
// set.
constexpr double kForcedPursuitAfter = 5;        // seconds of race clock

bool out(const RaceRacer& racer) { return racer.finished || racer.knockedOut || racer.dnf; }

// A gear outside the table gives 0, so a caller that divides by the result needs a floor of its
// own.
float ratio(const std::vector<float>& ratios, int gear) {
    return gear >= 0 && size_t(gear) < ratios.size() ? ratios[size_t(gear)] : 0.0f;
}

}  // namespace racerules
}  // namespace

float RaceSession::milestoneMeasure(const std::string& milestone, const PoliceManager& police,
                                    const AIStats& stats) const {
    // The AI counters are measured from this snapshot: 12 damaged now against 9 at the start
    // counts as 3. Without a snapshot they count in full. The cost to state and the infractions
    // are read from the police as they stand.
    const AIStats start = statsAtStart.value_or(AIStats{});
    if (milestone == "pursuit_length" || milestone == "pursuit_evasion_time")
        return pursuitStartTime ? float(clock - *pursuitStartTime) : police.pursuitTime;
    if (milestone == "cops_damaged") return float(stats.copsDamaged - start.copsDamaged);
    if (milestone == "cops_destroyed") return float(stats.copsDestroyed - start.copsDestroyed);
    if (milestone == "bounty_in_pursuit" || milestone == "cost_to_state_in_pursuit" || milestone == "cost_to_state")
        return float(police.costToState);
    if (milestone == "roadblocks_dodged" || milestone == "tire_spikes_dodged" || milestone == "spike_strips_dodged")
        return float(stats.roadblocksDodged - start.roadblocksDodged);
    if (milestone == "total_infractions" || milestone == "infractions") return float(police.infractions.size());
    return 0;
}

void RaceSession::rules(float dt) {
    for (RaceRacer* human : humans())
        if (!racerules::out(*human)) humanRules(*human, dt);
    RaceRacer* me = player();

    AIWorld* world = ai();
    if (world && AIConfig::police && world->police) {
        PoliceManager& police = *world->police;
        // Comes after the human rules, so a clock that runs out in the same frame keeps its own
        // reason. Only the main player can be arrested out of the race.
        if (police.state == PoliceManager::State::busted && me) dnf(*me, "arrestado");
        if (event.kind == RaceEvent::Kind::challenge && event.challenge && event.challenge->milestone)
            challengeGoal(*event.challenge, police, world->stats);
    }
    // Opponents do not count here, so they may still be driving when the finishing phase begins.
    if (phase == Phase::racing && std::all_of(racers.begin(), racers.end(), [](const RaceRacer& racer) {
            return !racer.isHuman() || racerules::out(racer);
        }))
        enterFinishing();
}

// The caller must have checked that the goal has a milestone, as it is dereferenced here. The
// value is stored in milestoneValue on every call, met or not, because showResults() passes it to
// the settlement.
void RaceSession::challengeGoal(const RaceChallenge& goal, PoliceManager& police, const AIStats& stats) {
    using State = PoliceManager::State;
    RaceRacer* me = player();
    milestoneValue = milestoneMeasure(*goal.milestone, police, stats);
    const float threshold = goal.threshold;
    bool met = false;
    // A goal where more is better is met the moment it is reached. The other sort is judged only
    // once the police are evaded: with a threshold of 120, a value of 90 meets it and 150
    // disqualifies the player.
    if (goal.biggerIsBetter) {
        met = milestoneValue >= threshold;
    } else if (police.state == State::evaded) {
        if (milestoneValue > threshold) {
            if (me) dnf(*me, "evasión demasiado lenta");
        } else {
            met = true;
        }
    }
    // A goal of 0 or less is no goal: it can only be failed.
    if (met && threshold > 0 && me && !racerules::out(*me)) {
        me->finished = true;
        me->finishTime = clock;
        // log must hold a function by now, since calling an empty std::function throws.
        log(format("  desafío cumplido: %s = %.0f (objetivo %.0f)", goal.milestone->c_str(),
                   double(milestoneValue), double(threshold)));
        enterFinishing();
    }
    // A challenge always has a pursuit to measure.
    if (police.state != State::chase && police.state != State::cooldown && police.state != State::evaded &&
        pursuitStartTime && clock > racerules::kForcedPursuitAfter)
        overrides.forcePursuit();
}

void RaceSession::humanRules(RaceRacer& racer, float dt) {
    switch (event.kind) {
    case RaceEvent::Kind::drag:
        if (racer.car->vehicle) dragRules(racer, dt);
        break;
    case RaceEvent::Kind::tollbooth:
        racer.timeRemaining -= dt;
        // Written as a negation so that a time that is not a number also counts as run out; the
        // reset to 0 keeps the HUD from showing less than nothing.
        if (!(racer.timeRemaining > 0)) {
            racer.timeRemaining = 0;
            dnf(racer, "tiempo agotado");
        }
        break;
    default: break;
    }
}

void RaceSession::dragRules(RaceRacer& racer, float dt) {
    Car& car = *racer.car;
    const EngineRacer& engine = car.vehicle->engine;

    // The floor of 1 keeps a red line of 0 from dividing by zero. With a red line of 7000 the
    // engine heats above 6790 rpm.
    const float share = engine.rpm / std::max(engine.engine.RED_LINE, 1.0f);
    const float heat = racer.engineTemp + dt * (share > racerules::kHotShare ? racerules::kHeatRate
                                                                               : -racerules::kCoolRate);
    // std::clamp lets a NaN through, and it would then stay in engineTemp from frame to frame, so
    // it is turned into a cold engine first.
    racer.engineTemp = std::isnan(heat) ? 0.0f : std::clamp(heat, 0.0f, 1.0f);
    // The shift and the crash are still judged in the frame the engine gives out.
    if (racer.engineTemp >= 1) dnf(racer, "motor roto");

    const int gear = engine.gear;
    // Only up-shifts that leave gear index 2 or higher are rated; the last rating stands until the
    // next such shift.
    if (racer.lastGear >= 2 && racer.lastGear < gear) {
        const std::vector<float>& ratios = engine.tranny.GEAR_RATIO;
        const float point = engine.shiftPoint(racer.lastGear, gear);
        const float from = racerules::ratio(ratios, racer.lastGear);
        const float to = std::max(racerules::ratio(ratios, gear), 0.01f);
        // The revs after the shift are turned back into those of the old gear at the same road
        // speed. With ratios 2.0 and 1.5, 4500 rpm now means 6000 before; against a shift point of
        // 6200 the error is 200 / 6200, about 0.03, which rates 2. At 4200 rpm it is about 0.10
        // and rates 1.
        float err = std::abs(engine.rpm * from / to - point);
        if (point > 1) err /= point;
        racer.shiftQuality = err < racerules::kGoodShift ? 2 : err < racerules::kFairShift ? 1 : 0;
    }
    racer.lastGear = gear;

    // Removing the oldest entry before adding the new one holds the window at six speeds.
    if (racer.crashWindow.size() >= racerules::kCrashFrames) racer.crashWindow.erase(racer.crashWindow.begin());
    racer.crashWindow.push_back(car.speed);
    const float oldest = racer.crashWindow.front();
    // Both limits must be passed: 30 to 15 m/s is a crash, while 16 to 3 is not, as it loses only
    // 13.
    if (!(oldest > racerules::kCrashFrom && oldest - car.speed > racerules::kCrashDrop)) return;
    log(format("  choque: %.1f → %.1f m/s en (%.0f, %.0f) a %.0f m de ruta (desvío %.1f m)", double(oldest),
               double(car.speed), double(car.position.x), double(car.position.y), double(racer.progress),
               double(racer.lateral)));
    // Serves the log alone. The list is not empty, so the first vehicle sets nearest and it can be
    // dereferenced below.
    if (const AIWorld* world = ai(); world && !world->vehicles.empty()) {
        const AIVehicle* nearest = nullptr;
        float best = 0;
        for (const auto& v : world->vehicles) {
            const float d = glm::length(v->pos - car.position);
            if (!nearest || d < best) {
                nearest = v.get();
                best = d;
            }
        }
        log(format("  coche de la IA más cercano: %s a %.1f m", nearest->typeName.c_str(), double(best)));
    }
    // If the engine gave out in this same frame, dnf() has already stored that reason and this
    // call changes nothing.
    dnf(racer, "siniestro total");
}

}  // namespace sorvanne
