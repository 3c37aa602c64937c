// Where every racer stands: progress along the route, the gates it passed, speed traps, the
// wrong-way and off-route watch of the humans, finishing and disqualification, and resets.
#include "race/RaceSession.h"

#include "ai/AIModel.h"
#include "ai/AIWorld.h"
#include "core/Collision.h"
#include "core/TextFormat.h"
#include "race/RaceStandings.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {
namespace racetrack {

constexpr float kDegrees = 3.1415925f / 180;
// Metres of route searched behind and ahead of the last known progress. The window keeps a car
// from jumping to another stretch of the route that happens to pass close by.
constexpr float kProjectBack = 40, kProjectAhead = 120;
constexpr float kOnLineGap = 60;        // beyond this the projection is not trusted
// In metres. It is shorter than the 40 m the projection looks back, so the limit does take effect.
constexpr float kMaxProgressDrop = 30;  // per frame
constexpr float kGateOvershoot = 80;    // a gate this far behind the racer counts as passed
constexpr float kWrongWaySpeed = -3;    // m/s along the route
constexpr float kWrongWayOn = 1.5f;
constexpr float kOffRouteGap = 80;
constexpr float kOffRouteLimit = 6;
constexpr float kTrapReach = 12;
// Seconds granted to the humans still racing once the first of them is out.
constexpr double kHumansGrace = 30;
constexpr float kResetRepeat = 40;  // resets this close to the last one make a streak
constexpr float kResetStep = 25;    // metres further on per repeated reset
constexpr float kResetBeforeGate = 10;  // a reset stops this far short of the next gate to pass
constexpr float kNearbyAI = 220;

// True when the racer's race is over for whichever reason. The gates, `finish`, `dnf` and
// `checkHumans` all rely on this one test.
bool out(const RaceRacer& racer) { return racer.finished || racer.knockedOut || racer.dnf; }

// A marker's place; z is 0 when only x and y are given.
glm::vec3 markerPoint(const std::vector<float>& pos) {
    return {pos.size() > 0 ? pos[0] : 0.0f, pos.size() > 1 ? pos[1] : 0.0f, pos.size() > 2 ? pos[2] : 0.0f};
}

float groundDistance(glm::vec3 a, glm::vec3 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace racetrack
}  // namespace

// Updates one racer for one frame. The order matters: progress comes first because the gates and
// the wrong-way test read it, and the resets come last because they move the car. `lastPos` is
// written on each way out, since the next gate test runs from there to the new position.
void RaceSession::track(RaceRacer& racer, float dt) {
    Car& car = *racer.car;
    const glm::vec3 pos = car.position;
    const float length = routeLength();
    // Without a usable route there is nothing to project on, but `lastPos` still follows the car,
    // so a later gate test does not span a stale, long move.
    if (route.points.empty() || length <= 1) {
        racer.lastPos = pos;
        return;
    }

    const RaceRoute::Projection on =
        route.project(pos, racer.progress, racetrack::kProjectBack, racetrack::kProjectAhead);
    if (on.gap < racetrack::kOnLineGap) {
        // Gains are taken whole, losses at most 30 m a frame: from 500 m, a projection at 465 m
        // gives 470 m. When the gap is 60 m or more, the old progress and lateral offset are kept.
        racer.progress = std::max(on.dist, racer.progress - racetrack::kMaxProgressDrop);
        racer.lateral = on.lateral;
    }
    racer.gap = on.gap;
    racer.topSpeed = std::max(racer.topSpeed, std::abs(car.speed));

    // Progress and top speed above are kept up in other phases too, whereas gates, traps and the
    // watch of the humans need a running race and a racer still in it. An open challenge has none
    // of them.
    const bool running =
        (phase == Phase::racing || phase == Phase::finishing) && !racetrack::out(racer) && !openChallenge();
    if (!running) {
        racer.lastPos = pos;
        return;
    }

    // A loop and not a single test, because a fast car or a long frame can pass several gates at
    // once. It stops at the first gate not passed, so gates are taken strictly in order.
    for (int i = racer.nextGate; i >= 0 && size_t(i) < gates.size(); ++i) {
        const RaceCourse::Gate& gate = gates[size_t(i)];
        // The second condition rescues a racer who went around the marker: a gate at 300 m counts
        // once progress exceeds 380 m, so a missed gate does not block those after it.
        if (!crossesGate(gate.marker, racer.lastPos, pos) && !(racer.progress > gate.dist + racetrack::kGateOvershoot))
            break;
        passGate(racer, i);
        racer.nextGate = i + 1;
        // `passGate` may have finished the racer or put it out through the knockout check; the
        // gates after that must not count.
        if (racetrack::out(racer)) break;
    }

    if (event.kind == RaceEvent::Kind::speedtrap) {
        for (size_t j = 0; j < event.speedtraps.size(); ++j) {
            const RaceSpeedtrap& trap = event.speedtraps[j];
            // The first reading of a trap is the one that stays; driving through again does not
            // improve it. A trap without all three coordinates is skipped.
            if (trap.pos.size() < 3 || racer.speedtrapSpeeds.count(int(j))) continue;
            const glm::vec3 at = racetrack::markerPoint(trap.pos);
            // A trap reaches at least 12 m across the ground, however small its own radius, and 12
            // m up or down, so a road on a bridge above it does not trigger it.
            if (!(racetrack::groundDistance(pos, at) < std::max(trap.radius, racetrack::kTrapReach)) ||
                !(std::abs(pos.z - at.z) < racetrack::kTrapReach))
                continue;
            const float mps = glm::length(car.velocity());
            racer.speedtrapSpeeds[int(j)] = mps;
            if (!racer.isHuman()) continue;
            if (RaceHUD* view = hud(racer)) view->showMessage({RaceHUDMessage::Speedtrap{mps}});
            log(format("  radar %d: %.0f km/h (%s)", int(j) + 1, double(mps) * 3.6, racer.name.c_str()));
        }
    }

    // Debug output, on when the environment variable is set. It comes in the first sixtieth of
    // every second second of the race clock: at 0, 2, 4 s and so on.
    if (racer.isPlayer && std::getenv("SORVANNE_DEBUG_RACE") && int64_t(std::floor(clock * 60)) % 120 == 0) {
        std::string near;
        int count = 0;
        if (const CollisionWorld* world = system.host.scene.collision) {
            for (const Wall& wall : world->dynamicWalls) {
                const glm::vec2 p(pos.x, pos.y), ab = wall.b - wall.a;
                const float span = glm::dot(ab, ab);
                // Nearest point of the wall to the car, as a fraction from `a` to `b`. A wall of
                // zero length takes `a` itself, which avoids dividing by zero.
                const float t = span > 0 ? std::clamp(glm::dot(p - wall.a, ab) / span, 0.0f, 1.0f) : 0.0f;
                if (glm::length(p - (wall.a + ab * t)) > 12) continue;
                near += (count++ ? " " : "") +
                        format("[(%.0f,%.0f)-(%.0f,%.0f) z %.0f..%.0f]", double(wall.a.x), double(wall.a.y),
                               double(wall.b.x), double(wall.b.y), double(wall.zMin), double(wall.zMax));
            }
        }
        log(format(
            "  dbg pos (%.1f, %.1f, %.1f) v %.1f gas? prog %.0f gap %.1f lat %.1f · muros dinámicos cerca: %d %s",
            double(pos.x), double(pos.y), double(pos.z), double(car.speed), double(racer.progress), double(on.gap),
            double(on.lateral), count, near.c_str()));
    }

    if (racer.isHuman()) {
        // Velocity along the route's direction: sliding sideways gives about zero, and rolling
        // back slower than 3 m/s is not held against the racer.
        const glm::vec3 along = route.sample(racer.progress).tangent;
        if (glm::dot(car.velocity(), along) < racetrack::kWrongWaySpeed)
            racer.wrongWayTime += dt;
        else
            racer.wrongWayTime = std::max(racer.wrongWayTime - 2 * dt, 0.0f);
        // The timer fills at the rate of time and drains twice as fast: 1.5 s of driving backwards
        // is forgotten after 0.75 s of anything else. The HUD hears of it when the state changes,
        // not on each frame.
        const bool wrongWay = racer.wrongWayTime > racetrack::kWrongWayOn;
        if (wrongWay != racer.hudWrongWay) {
            racer.hudWrongWay = wrongWay;
            if (RaceHUD* view = hud(racer)) view->showMessage({RaceHUDMessage::WrongWay{wrongWay}});
        }
        // Must be off the route without a break: one frame back within 80 m starts the six seconds
        // again. Falling below `kFallLimit` resets at once.
        racer.offRouteTime = on.gap > racetrack::kOffRouteGap ? racer.offRouteTime + dt : 0.0f;
        if (racer.offRouteTime > racetrack::kOffRouteLimit || pos.z < kFallLimit) resetRacer(racer);

        // Judged where the car stands now, after any reset above.
        const glm::vec3 now = car.position;
        for (const RaceMarker& marker : event.resets) {
            if (marker.pos.size() < 2) continue;
            const glm::vec3 at = racetrack::markerPoint(marker.pos);
            const float c = std::cos(marker.yaw * racetrack::kDegrees), s = std::sin(marker.yaw * racetrack::kDegrees);
            const float dx = now.x - at.x, dy = now.y - at.y;
            const float halfWidth = marker.width ? *marker.width * 0.5f : 75.0f;
            // The offset is turned into the marker's own axes: within 2.5 m along its yaw, within
            // half its width across it (75 m if none is given) and within 20 m in height. One hit
            // ends the search, as the car has moved by then.
            if (std::abs(c * dx + s * dy) < 2.5f && std::abs(-s * dx + c * dy) < halfWidth &&
                std::abs(now.z - at.z) < 20) {
                resetRacer(racer);
                break;
            }
        }
    }
    // The move of the next frame starts where the car was before any reset of this one.
    racer.lastPos = pos;
}

// Whether the straight move `from`-`to` passes through the marker in the direction of its yaw. It
// tests the whole move and not the end position, so a fast car cannot skip over a thin gate
// between two frames.
bool RaceSession::crossesGate(const RaceMarker& marker, glm::vec3 from, glm::vec3 to) {
    if (marker.pos.size() < 2) return false;
    const glm::vec3 at = racetrack::markerPoint(marker.pos);
    const glm::vec2 n(std::cos(marker.yaw * racetrack::kDegrees), std::sin(marker.yaw * racetrack::kDegrees));
    const glm::vec2 P(at.x, at.y), a(from.x, from.y), b(to.x, to.y);
    const float sa = glm::dot(n, a - P), sb = glm::dot(n, b - P);
    // Signed distances to the gate's plane: the move must begin behind it and end on it or beyond.
    // Driving back through the gate fails, and a move that starts on the plane does not count
    // twice.
    if (!(sa < 0 && sb >= 0)) return false;
    // The fraction of the move at which the plane is met. From 2 m behind to 3 m beyond, t is -2 /
    // -5 = 0.4. The condition above keeps the divisor from being zero.
    const float t = sa / (sa - sb);
    const glm::vec2 C = a + (b - a) * t;
    const std::vector<float>* dims = marker.dims ? &*marker.dims : nullptr;
    // Half the width, widened by a quarter, plus 4 m. A gate 40 m wide gives 20 * 1.25 + 4 = 29,
    // the same as the default for a marker without dimensions.
    const float halfWidth = dims && dims->size() > 1 ? (*dims)[1] * 0.5f * 1.25f + 4 : 29.0f;
    if (!(std::abs(glm::dot(glm::vec2(-n.y, n.x), C - P)) <= halfWidth)) return false;
    // Half the height, at least 10 m, plus 4 m: a 6 m gate reaches 14 m up and down from the
    // marker's place.
    const float halfHeight = dims && dims->size() > 2 ? std::max((*dims)[2] * 0.5f, 10.0f) + 4 : 24.0f;
    const float z = from.z + t * (to.z - from.z);
    return std::abs(z - at.z) <= halfHeight;
}

// Applies the effect of one gate. An ordinary gate concerns humans alone, giving time at a
// tollbooth or a checkpoint message; a finish gate closes a lap for any racer. `track` moves
// `nextGate` on afterwards, so it still points at this gate here.
void RaceSession::passGate(RaceRacer& racer, int index) {
    const RaceCourse::Gate& gate = gates[size_t(index)];
    // The place is worked out from a fresh ranking, because the stored `position` need not match
    // the standings at this moment.
    const auto place = [this, &racer] {
        const std::vector<RaceRacer*> ranked = ranking();
        return int(std::find(ranked.begin(), ranked.end(), &racer) - ranked.begin()) + 1;
    };
    if (!gate.isFinish) {
        if (!racer.isHuman()) return;
        RaceHUD* view = hud(racer);
        if (event.kind == RaceEvent::Kind::tollbooth && gate.marker.timeBonus) {
            const float bonus = *gate.marker.timeBonus;
            racer.timeRemaining += bonus;
            if (view) view->showMessage({RaceHUDMessage::Tollbooth{bonus}});
            log(format("  peaje %s: +%.0f s (quedan %.1f s)", gate.marker.name.value_or("").c_str(),
                       double(bonus), racer.timeRemaining));
            return;
        }
        if (view) view->showMessage({RaceHUDMessage::Checkpoint{}});
        log(format("  punto de control %d/%d a %.1f s (posición %d)", index + 1, int(gates.size()), clock,
                   place()));
        return;
    }

    racer.lapsCompleted += 1;
    const double lap = clock - racer.lapStart;
    racer.lapTimes.push_back(lap);
    racer.bestLap = racer.bestLap ? std::min(*racer.bestLap, lap) : lap;
    // The next lap is timed from the same instant, so the lap times add up to the time raced
    // without gaps.
    racer.lapStart = clock;
    if (racer.isPlayer) log(format("  vuelta %d: %.2f s (posición %d)", racer.lapsCompleted, lap, place()));
    // The last lap returns here, so it brings neither the final-lap message nor a knockout check.
    if (racer.lapsCompleted >= laps) {
        finish(racer);
        return;
    }
    if (racer.isHuman() && laps == racer.lapsCompleted + 1)
        if (RaceHUD* view = hud(racer)) view->showMessage({RaceHUDMessage::FinalLap{}});
    // Comes last because it may put racers out, this one included; `track` looks for that after
    // each gate.
    if (event.kind == RaceEvent::Kind::knockout) knockoutCheck(racer.lapsCompleted);
}

void RaceSession::finish(RaceRacer& racer) {
    // A knocked-out or disqualified racer must not rank among the finishers.
    if (racetrack::out(racer)) return;
    racer.finished = true;
    racer.finishTime = clock;
    log(format("  %s %s termina en %.2f s", racer.isHuman() ? "JUGADOR" : "rival", racer.name.c_str(),
               clock));
    if (racer.isHuman()) checkHumans();
}

// Acts in the racing phase alone, so a repeated call cannot start the hold again.
void RaceSession::enterFinishing() {
    if (phase != Phase::racing) return;
    phase = Phase::finishing;
    // A drag race or a lone racer leaves no field to wait for, hence the shorter hold.
    finishHold = event.kind == RaceEvent::Kind::drag || racers.size() == 1 ? kShortFinishHold : kFinishHold;
}

// The flag is set before `checkHumans` runs, because that method counts this racer as out by
// reading it. A racer who has already finished cannot be disqualified.
void RaceSession::dnf(RaceRacer& racer, const std::string& reason) {
    if (racetrack::out(racer)) return;
    racer.dnf = true;
    racer.dnfReason = reason;
    log("  " + racer.name + ": " + reason);
    if (racer.isHuman()) checkHumans();
}

// Called when a human finishes or is disqualified. Once no human is left in the race it moves on
// to the finishing phase; otherwise the first call starts the 30 s of grace and later ones leave
// that clock alone.
void RaceSession::checkHumans() {
    const bool allOut = std::all_of(racers.begin(), racers.end(),
                                    [](const RaceRacer& racer) { return !racer.isHuman() || racetrack::out(racer); });
    if (allOut)
        enterFinishing();
    else if (!humansGrace)
        humansGrace = racetrack::kHumansGrace;
}

std::vector<RaceRacer*> RaceSession::ranking() { return RaceStandings::ranking(racers, event.rankByPoints); }

void RaceSession::resetRacer(RaceRacer& racer) {
    Car& car = *racer.car;
    // Without a route to place the car on, the car's own reset has to do, and the streak and the
    // counters stay as they are.
    if (openChallenge() || route.points.empty()) {
        car.reset();
        return;
    }
    // Counts resets that follow one another on the same stretch, so a car put back at a spot it
    // cannot leave is moved further on each time.
    racer.resetStreak =
        std::abs(racer.progress - racer.lastResetProgress) < racetrack::kResetRepeat ? racer.resetStreak + 1 : 0;
    // Starts 5 m back, plus 25 m per repeat: at 500 m a first reset goes to 495 m, a second from
    // the same progress to 520 m. The result stays between the start and 1 m before the end of the
    // route.
    float target = std::min(std::max(racer.progress - 5 + racetrack::kResetStep * float(racer.resetStreak), 0.0f),
                            routeLength() - 1);
    // Never beyond the next gate still to pass: the car would leave its marker behind.
    if (racer.nextGate >= 0 && size_t(racer.nextGate) < gates.size())
        target = std::min(target, std::max(gates[size_t(racer.nextGate)].dist - racetrack::kResetBeforeGate, 0.0f));
    racer.lastResetProgress = target;

    const RaceRoute::Point at = route.sample(target);
    // An AI driver returns to its own lane at first; after a repeat the car goes to the route line
    // instead, in case the lane itself is blocked.
    float lateral = racer.resetStreak == 0 && racer.driver ? racer.driver->laneOffset : 0.0f;
    // On a road narrower than 3 m the left bound wins.
    lateral = std::max(std::min(lateral, at.right - 1.5f), 1.5f - at.left);
    // Points right of the direction of travel: a tangent along +x gives -y. With 6 m of road on
    // the left and 4 m on the right, the offset is held between -4.5 and 2.5 m.
    const glm::vec3 right(at.tangent.y, -at.tangent.x, 0);
    car.place(at.p + lateral * right + glm::vec3(0, 0, 1.5f), std::atan2(at.tangent.y, at.tangent.x), ground(), 4);
    if (racer.driver) racer.driver->resetState();

    racer.resets += 1;
    racer.lastPos = car.position;
    // A repeat jumps ahead, so progress is moved along with it and the next projection searches
    // around the car's new place. A first reset leaves progress as it was.
    if (racer.resetStreak > 0) racer.progress = target;
    racer.wrongWayTime = racer.offRouteTime = 0;
    if (racer.isPlayer) log("  reinicio del jugador en la ruta (" + std::to_string(int(racer.progress)) + " m)");
}

// Refills `list` with what the racer's driver must avoid: the other racers at any distance and the
// AI vehicles near it. The old contents are dropped first, so the caller can reuse one vector.
void RaceSession::others(const RaceRacer& racer, std::vector<RaceDriver::Other>& list) const {
    list.clear();
    for (const RaceRacer& other : racers)
        if (&other != &racer && other.car)
            list.push_back({other.car->position, other.car->velocity(), other.car->halfWidth});
    const AIWorld* world = ai();
    if (!world) return;
    const glm::vec3 at = racer.car->position;
    for (const auto& v : world->vehicles) {
        if (!(glm::length(v->pos - at) <= racetrack::kNearbyAI)) continue;
        // The vehicle's velocity is rebuilt from its heading and speed, so it lies flat, without
        // any vertical part.
        list.push_back({v->pos, glm::vec3(std::cos(v->yaw), std::sin(v->yaw), 0) * v->speed, v->model->halfWidth});
    }
}

}  // namespace sorvanne
