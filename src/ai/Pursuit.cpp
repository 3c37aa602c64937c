// The pursuit: sighting, the state machine, heat, the bust and evade meters, costs and infractions.
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/Collision.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {

// Drives the police response to the player as a state machine stepped once per frame. update ages
// the timers, refreshes the sighting flag about four times a second, then hands control to the
// code for the current state. Sightings or ramming lead into startPursuit, pursue moves between
// chase and cooldown and picks the outcome, and endPursuit sends the cops away and sets a lockout.
// The steps share seen, timeSinceSeen, heat and the role of each cop, so their order within a
// frame matters. The report methods feed collisions and destroyed cops into the same state.
const char* PoliceManager::stateName(State s) {
    switch (s) {
    case State::none: return "none";
    case State::chase: return "chase";
    case State::cooldown: return "cooldown";
    case State::busted: return "busted";
    case State::evaded: return "evaded";
    }
    return "";
}
namespace {

// Metres per second, compared with the absolute speed, so reversing fast counts too.
constexpr float kFastMps = 29.0576f;  // 65 mph: fast enough to be chased on sight
constexpr float kCopFee = 250;

float horizontal(glm::vec3 a, glm::vec3 b) { return glm::length(glm::vec2(b - a)); }

}  // namespace

void PoliceManager::update(float dt) {
    // Without a level for the current heat the whole update stops, timers included.
    const PursuitLevel* lv = world.tables.level(heat);
    if (!lv) return;
    stateTime += dt;
    copDestroyedBonusTimer -= dt;
    lockout -= dt;
    tick += dt;
    bool doTick = false;
    // Sighting runs before the state switch, so pursue works with a fresh seen flag on the frames
    // where doTick is set. Between ticks the last answer stands.
    if (tick >= 0.25f) {
        sightingTick(*lv);
        doTick = true;
    }
    removeFarCops();
    switch (state) {
    case State::chase:
    case State::cooldown: pursue(dt, *lv, doTick); break;
    case State::none: patrol(dt, *lv); break;
    case State::busted:
        // Cops brake to a stop at 12 m/s² while the arrest lasts. After 3 s endPursuit clears it.
        for (const auto& v : world.vehicles) {
            if (!v->isCop()) continue;
            v->speed = std::max(v->speed - 12 * dt, 0.0f);
            v->braking = true;
            v->lights = false;
        }
        if (stateTime > 3) endPursuit(false);
        break;
    case State::evaded:
        // Patrols keep running during the evaded state, and sightingTick can open a new pursuit
        // from it once the lockout has run out.
        if (stateTime > 3) state = State::none;
        patrol(dt, *lv);
        break;
    }
    driveCops(dt, *lv);
    updateRoadblock(dt, *lv);
    world.stats.maxHeat = std::max(world.stats.maxHeat, heat);
}

// Clears seen and earns it again from the helicopter, roadblock cops or pursuing cops, then lets
// patrols that see the player join or start a pursuit. A patrol that joins here sets seen only
// from a later tick, because its role is tested before it joins.
void PoliceManager::sightingTick(const PursuitLevel& lv) {
    tick = 0;
    seen = false;
    const AIPlayer& player = world.player;
    if (!player.exists) return;
    const bool hidden = world.tables.inZone("hidden", glm::vec2(player.pos));
    // The helicopter's sighting counts even inside a hidden zone, which blinds only the cops
    // below.
    if (heliSpotting && pursuing()) seen = true;
    for (size_t i = 0; i < world.vehicles.size(); ++i) {
        AIVehicle& cop = *world.vehicles[i];
        if (!cop.isCop() || cop.copRole == AIVehicle::CopRole::flee) continue;
        const bool sees = !hidden && canSee(cop, lv);
        // A roadblock cop needs no clear line: being within 60 m of a player outside a hidden zone
        // is enough.
        if (cop.copRole == AIVehicle::CopRole::roadblock && !hidden && glm::length(cop.pos - player.pos) < 60) seen = true;
        if (!sees) continue;
        if (cop.copRole == AIVehicle::CopRole::pursuit) seen = true;
        if (pursuing()) {
            if (cop.copRole == AIVehicle::CopRole::patrol) join(cop);
        } else if ((state == State::none || state == State::evaded) && lockout <= 0) {
            // Being seen is not enough: the player must be speeding, have hit traffic within the
            // last second, carry heat above 3 or have rammed a cop.
            if (std::abs(player.speed) >= kFastMps || world.time - trafficHitTime < 1 || heat > 3 || rammed)
                startPursuit(cop);
        }
    }
    // Inside a pursuitStart zone a patrol within front sight range starts the chase whatever the
    // player's speed, walls or facing. If the loop above already began one, the state is chase and
    // this is skipped.
    if ((state == State::none || state == State::evaded) && lockout <= 0 &&
        world.tables.inZone("pursuitStart", glm::vec2(player.pos))) {
        for (size_t i = 0; i < world.vehicles.size(); ++i) {
            AIVehicle& cop = *world.vehicles[i];
            if (cop.isCop() && cop.copRole == AIVehicle::CopRole::patrol && glm::length(cop.pos - player.pos) < lv.frontLOS()) {
                startPursuit(cop);
                break;
            }
        }
    }
}

// Tests range, then facing, then walls, cheapest first. Within the rear range facing does not
// matter; between rear and front range the player must be within about 107° of the cop's heading,
// since the cosine must exceed -0.3. With ranges of 40 and 120 m, a player 80 m directly behind
// goes unseen, while one 30 m behind can be seen.
bool PoliceManager::canSee(const AIVehicle& cop, const PursuitLevel& lv) const {
    const glm::vec3 playerPos = world.player.pos;
    const float d = horizontal(cop.pos, playerPos);
    const float front = lv.frontLOS(), rear = lv.rearLOS();
    if (d > std::max(front, rear)) return false;
    if (d > rear) {
        if (!(d < front)) return false;
        const glm::vec3 u = glm::normalize(glm::vec3(playerPos.x - cop.pos.x + 1e-6f, playerPos.y - cop.pos.y + 1e-6f, 1e-6f));
        if (!(glm::dot(u, glm::vec3(std::cos(cop.yaw), std::sin(cop.yaw), 0)) > -0.3f)) return false;
    }
    const glm::vec3 a = cop.pos + glm::vec3(0, 0, 1), b = playerPos + glm::vec3(0, 0, 1);
    // The sight line, raised 1 m at both ends, is tested in pieces shorter than 25 m horizontally:
    // 60 m gives 3 pieces of 20 m.
    const int n = std::max(int(std::floor(d / 25)) + 1, 1);
    for (int i = 1; i <= n; ++i)
        if (world.collision.hitsWall(a + (b - a) * (float(i - 1) / float(n)), a + (b - a) * (float(i) / float(n)))) return false;
    return true;
}

void PoliceManager::join(AIVehicle& cop) {
    cop.copRole = AIVehicle::CopRole::pursuit;
    cop.lights = true;
    costToState += int64_t(kCopFee);
}

// Resets everything counted per pursuit, then enlists the given cop and each patrol within 250 m.
// Heat is kept from before. The caller checks the lockout; this method does not.
void PoliceManager::startPursuit(AIVehicle& cop) {
    state = State::chase;
    bustTimer = evade = timeSinceSeen = hiddenTime = seenStreak = stateTime = pursuitTime = 0;
    spawnTimer = 2;
    roadblockTimer = 8 + 4 * world.rng.nextFloat();
    formationClock = 0;
    infractions.clear();
    // Must come before the joins, which add 250 each: a starter and two nearby patrols open the
    // pursuit at 750.
    costToState = copsDamaged = copsDestroyed = 0;
    copDestroyedMultiplier = 1;
    copDestroyedBonusTimer = 0;
    const AIPlayer& player = world.player;
    if (std::abs(player.speed) >= kFastMps) infractions.insert("speeding");
    if (rammed) infractions.insert("assault");
    lastKnown = player.pos;
    join(cop);
    for (const auto& v : world.vehicles)
        if (v.get() != &cop && v->isCop() && v->copRole == AIVehicle::CopRole::patrol && glm::length(v->pos - player.pos) <= 250)
            join(*v);
    ++world.stats.pursuitsStarted;
    if (world.onPursuitChanged) world.onPursuitChanged(true);
}

// Turns every cop into a fleeing one, which sightingTick and forcePursuit pass over, so the same
// cars do not resume the chase on sight. Escape lowers heat by the level's factor, at least to 1,
// and locks out new pursuits for 60 s; an arrest resets heat to 1 with 20 s.
void PoliceManager::endPursuit(bool evaded) {
    for (size_t i = 0; i < world.vehicles.size(); ++i) {
        AIVehicle& v = *world.vehicles[i];
        if (!v.isCop()) continue;
        v.copRole = AIVehicle::CopRole::flee;
        v.lights = false;
        // 35 mph in metres per second.
        v.cruise = 15.6464f;
        if (v.mode == AIVehicle::Mode::free) relane(v);
    }
    // Parked roadblock cops are put back on lanes before the reset, while the roadblock's list can
    // still be read.
    if (roadblock) {
        for (const auto& cop : roadblock->cops)
            if (cop->mode == AIVehicle::Mode::parked) relane(*cop);
        roadblock.reset();
    }
    if (evaded) {
        const PursuitLevel* lv = world.tables.level(heat);
        heat = std::max(heat * (lv ? lv->evadeSuccessHeatAdjust() : 0.95f), 1.0f);
        state = State::evaded;
        lockout = 60;
        ++world.stats.evaded;
    } else {
        state = State::none;
        heat = 1;
        lockout = 20;
    }
    stateTime = 0;
    rammed = false;
    bustTimer = 0;
    evade = 0;
    if (world.onPursuitChanged) world.onPursuitChanged(false);
}

// Starts a pursuit with the nearest cop that is not fleeing, if it is under 400 m away, and
// otherwise tries to spawn one. Clearing the lockout also lets ordinary sightings start a pursuit
// if neither works.
void PoliceManager::forcePursuit() {
    if (pursuing() || state == State::busted || !world.tables.level(heat) || !world.player.exists) return;
    lockout = 0;
    AIVehicle* nearest = nullptr;
    float best = 0;
    for (const auto& v : world.vehicles) {
        if (!v->isCop() || v->copRole == AIVehicle::CopRole::flee) continue;
        const float d = glm::length(v->pos - world.player.pos);
        if (!nearest || d < best) nearest = v.get(), best = d;
    }
    if (nearest && best < 400) {
        startPursuit(*nearest);
        return;
    }
    if (spawnPursuitCop(*world.tables.level(heat)))
        for (auto it = world.vehicles.rbegin(); it != world.vehicles.rend(); ++it)
            if ((*it)->isCop()) {
                startPursuit(**it);
                return;
            }
}

// Advances one frame of chase or cooldown. The bust is settled before the evade meter, so an
// arrest wins when both would complete in the same frame.
void PoliceManager::pursue(float dt, const PursuitLevel& lv, bool doTick) {
    const AIPlayer& player = world.player;
    pursuitTime += dt;
    bool lost = false;
    if (seen) {
        timeSinceSeen = 0;
        lastKnown = player.pos;
    } else {
        timeSinceSeen += dt;
        // The 0.3 s grace outlasts the 0.25 s sighting interval, so at usual frame rates one
        // missed sighting does not count as losing the player.
        lost = timeSinceSeen > 0.3f;
    }
    // Heat climbs only during the chase, one level per scaled level time: with 120 s per level, 60
    // s adds 0.5.
    if (state == State::chase)
        heat = std::min(heat + dt / std::max(lv.timePerHeatLevel() * lv.scaleEscalation(int(AIConfig::careerBucket)), 1.0f),
                        AIConfig::maxOpenWorldHeat);

    const float kmh = std::abs(player.speed) * 3.6f;
    // The height limit keeps a cop on a bridge above or a road below from counting towards an
    // arrest.
    const bool close = std::any_of(world.vehicles.begin(), world.vehicles.end(), [&](const auto& v) {
        return v->isCop() && v->copRole == AIVehicle::CopRole::pursuit && horizontal(v->pos, player.pos) < 15 &&
               std::abs(v->pos.z - player.pos.z) < 1.5f;
    });
    // The timer drains twice as fast as it fills, so 3 s of progress is gone after 1.5 s away.
    if (close && !lost && kmh < lv.bustSpeedKmh())
        bustTimer += dt;
    else
        bustTimer = std::max(bustTimer - 2 * dt, 0.0f);
    if (bustTimer >= 5) {
        state = State::busted;
        stateTime = 0;
        ++world.stats.busted;
        if (onBusted) onBusted();
        return;
    }
    updateMeter(lv, kmh);

    const float timeout = lv.evadeTimeout();
    // Cooldown credits the time already unseen: just past 7 s with a 35 s timeout, evade starts
    // near 0.2. A timeout below 1 leaves the raw seconds, which end the pursuit in this same
    // frame.
    if (state == State::chase && timeSinceSeen > 7) {
        state = State::cooldown;
        stateTime = 0;
        infractions.insert("resisting_arrest");
        seenStreak = 0;
        evade = std::max(timeout >= 1 ? timeSinceSeen / timeout : timeSinceSeen, 0.05f);
    }
    if (state == State::cooldown) {
        const bool hidden = world.tables.inZone("hidden", glm::vec2(player.pos));
        if (lost) {
            seenStreak = 0;
            float k = 1;
            if (hidden) {
                // Hiding adds to the normal rate: a multiplier of 1 doubles it, so a 30 s timeout
                // fills by 2/30 per second.
                k += lv.hiddenZoneTimeMultiplier();
                hiddenTime += dt * lv.hiddenZoneTimeMultiplier();
            }
            evade = std::max(evade + dt * k / std::max(timeout, 1.0f), 0.05f);
        } else {
            seenStreak += dt;
            // Decay goes by sighting tick, not by frame: four ticks leave about 75% of the meter.
            // More than 2.5 s in view brings the chase back.
            if (doTick) evade *= 0.93f;
            if (seenStreak > 2.5f) {
                state = State::chase;
                stateTime = 0;
                hiddenTime = 0;
                evade = 0;
            }
        }
        if (state == State::cooldown && evade >= 1) {
            endPursuit(true);
            return;
        }
    }

    const bool anyPursuer = std::any_of(world.vehicles.begin(), world.vehicles.end(), [](const auto& v) {
        return v->isCop() && v->copRole == AIVehicle::CopRole::pursuit;
    });
    holdPursuers(dt, lv);
    // With no pursuer and no roadblock left, 10 s of cooldown is enough, however full evade is.
    if (!anyPursuer && !roadblock && state == State::cooldown && stateTime > 10) endPursuit(true);
    rollRoadblock(dt, lv);
    refreshField(dt);
    chooseFormation(dt, lv);
}

// Sets meter from -0.5 (escaping) to 0.5 (nearly caught), using the nearest pursuer; with none,
// 999 m stands in. It is a gauge: pursue decides by bustTimer and evade.
void PoliceManager::updateMeter(const PursuitLevel& lv, float kmh) {
    float n = 999;
    for (const auto& v : world.vehicles)
        if (v->isCop() && v->copRole == AIVehicle::CopRole::pursuit) n = std::min(n, glm::length(v->pos - world.player.pos));
    const float evadeEdge = lv.meterDeadZoneEvade(), bustEdge = lv.meterDeadZoneBusted();
    if (n > evadeEdge) {
        meter = std::max(std::min(-0.1f - 0.4f * (n - evadeEdge) / std::max(lv.frontLOS() - evadeEdge, 1.0f), -0.1f), -0.5f);
    } else if (n >= bustEdge || kmh > 112.63f) {
        meter = 0;
    } else {
        // Closeness weighs 0.3 and slowness 0.7. With a bust edge of 35 m, a cop at 25 m gives
        // 0.15; at 60 km/h with a bust speed of 20, slowness gives 0.35, so meter is 0.3.
        // Differences below 1 are not divided by, which avoids a zero divisor.
        float a = bustEdge - n;
        if (bustEdge - 15 >= 1) a /= bustEdge - 15;
        const float da = a >= 1 ? 0.3f : 0.3f * std::max(a, 0.0f);
        float b = 100 - kmh;
        if (100 - lv.bustSpeedKmh() >= 1) b /= 100 - lv.bustSpeedKmh();
        const float db = b >= 1 ? 0.7f : 0.7f * std::max(b, 0.0f);
        meter = 0.1f + 0.4f * (da + db);
    }
}

void PoliceManager::reportTrafficHit() {
    // Recorded outside a pursuit too, since sightingTick treats a recent hit as cause for a chase.
    trafficHitTime = world.time;
    if (pursuing()) {
        costToState += 500;
        infractions.insert("hit_and_run");
    }
}

void PoliceManager::reportCopHit(AIVehicle& cop, float closing) {
    // Set before startPursuit so that the new pursuit lists the assault; it stays set until
    // endPursuit.
    rammed = true;
    // Cost grows with closing speed from 4 to 30: 17 gives 1000, 30 or more gives 2000, and the
    // least is 50.
    const float f = (closing - 4) / 26;
    const float g = f >= 1 ? 40.0f : 40.0f * std::max(f, 0.0f);
    costToState += std::max(50 * int64_t(std::trunc(g)), int64_t(50));
    if (pursuing())
        infractions.insert("assault");
    // Ramming a cop during an arrest breaks out of it into a new chase.
    else if (lockout <= 0 && world.player.exists)
        startPursuit(cop);
}

void PoliceManager::notifyCopDestroyed(AIVehicle& cop) {
    ++world.stats.copsDestroyed;
    cop.lights = false;
    if (cop.copRole == AIVehicle::CopRole::roadblock || cop.copRole == AIVehicle::CopRole::pursuit)
        cop.copRole = AIVehicle::CopRole::flee;
    if (!pursuing()) return;
    // Reads the bonus timer before restarting it: kills in quick succession score 1, 2, 3 and then
    // stay at 3, and a late one drops back to 1.
    copDestroyedMultiplier = copDestroyedBonusTimer > 0 ? std::min<int64_t>(copDestroyedMultiplier + 1, 3) : 1;
    const PursuitLevel* lv = world.tables.level(heat);
    copDestroyedBonusTimer = lv ? lv->num("DestroyCopBonusTime", 10) : 10;
    ++copsDestroyed;
    costToState += 5000;
    lastCopDestroyedType = cop.typeName;
    int64_t rep = 0;
    if (const auto it = world.tables.aiVehicle.find(cop.typeName); it != world.tables.aiVehicle.end()) {
        const std::vector<int>& points = it->second.repPointsForDestroying;
        if (!points.empty()) {
            // Bounded while still a float: a test may start the police at any heat.
            const int index = int(std::clamp(std::trunc(heat) - 1.0f, 0.0f, float(points.size() - 1)));
            // Heat 2.7 picks the second entry; heat beyond the table uses the last. Negative
            // points count as 0.
            rep = std::max(points[size_t(index)], 0);
        }
    }
    lastCopDestroyedRep = rep * copDestroyedMultiplier;
}

}  // namespace sorvanne
