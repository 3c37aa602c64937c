// The cop cars: which model a cop gets, patrols, pursuit spawns and how many chase, far-cop
// removal, the route field, formations and how every cop is driven.
#include "ai/AIModel.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "ai/TrafficManager.h"
#include "core/Collision.h"
#include "core/MathUtil.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

using Role = AIVehicle::CopRole;

// The helicopter stands in the same cop list as the cars, so it is filtered out both when a car is
// drawn and when a level's cars are counted.
bool isGroundCop(const PursuitLevel::Cop& c) { return c.model != "COPHELI"; }

// The integer part of a tuning value; one beyond int's range counts as its nearer end.
int integerPart(float v) { return int(std::clamp(double(std::trunc(v)), -2147483648.0, 2147483647.0)); }

// The player's right and forward in the ground plane.
glm::vec3 rightOf(float yaw) { return {std::sin(yaw), -std::cos(yaw), 0.0f}; }
// Yaw is in radians, counterclockwise from +X: yaw 0 faces (1, 0) and has its right at (0, -1).
glm::vec3 forwardOf(float yaw) { return {std::cos(yaw), std::sin(yaw), 0.0f}; }

// A point given in the player's frame, a quarter of a second ahead of the player.
glm::vec3 aroundPlayer(const AIPlayer& player, float x, float y) {
    // The lead makes a slot move with a fast player. At 40 m/s straight ahead it is 10 m, so a
    // slot at y = -13 lies 3 m behind where the player is now.
    return player.pos + rightOf(player.yaw) * x + forwardOf(player.yaw) * y + 0.25f * player.vel();
}

}  // namespace

// Fresh pursuit spawns pass false and stay off secondary roads. Relaning, scripted cops and the
// route field pass true, so a cop can still follow a player who turns onto one.
bool PoliceManager::openToCops(int seg, bool secondaryToo) {
    return world.net.openToCops(seg) && (secondaryToo || !(world.net.segs[size_t(seg)].flags & RoadNet::secondary));
}

std::optional<std::pair<std::string, std::shared_ptr<const AIModel>>> PoliceManager::pickCop(const PursuitLevel& lv) {
    std::vector<const PursuitLevel::Cop*> candidates;
    for (const PursuitLevel::Cop& c : lv.cops)
        if (isGroundCop(c) && !c.model.empty()) candidates.push_back(&c);
    if (candidates.empty()) return std::nullopt;
    // Every entry weighs at least 1, so the sum is never 0.
    uint64_t total = 0;
    for (const PursuitLevel::Cop* c : candidates) total += uint64_t(std::max(c->chance, 1));
    // Chances 3, 0 and 1 weigh 3, 1 and 1, total 5. A draw of 0 to 2 takes the first entry, 3 the
    // second and 4 the third, because the walk stops at the first entry that takes r below 0.
    int64_t r = int64_t(world.rng.next() % total);
    const PursuitLevel::Cop* chosen = candidates.front();
    for (const PursuitLevel::Cop* c : candidates) {
        r -= std::max(c->chance, 1);
        if (r < 0) {
            chosen = c;
            break;
        }
    }
    std::shared_ptr<const AIModel> model = world.models.model(chosen->model);
    // No other entry is tried when the drawn one has no model. The callers treat it as a failed
    // attempt, and the timed ones try again about a second later.
    if (!model) return std::nullopt;
    return std::make_pair(chosen->type, std::move(model));
}

void PoliceManager::patrol(float dt, const PursuitLevel& lv) {
    patrolTimer -= dt;
    const auto patrols = std::count_if(world.vehicles.begin(), world.vehicles.end(),
                                       [](const auto& v) { return v->isCop() && v->copRole == Role::patrol; });
    if (!(patrols < integerPart(lv.num("NumPatrolCars", 1)) && patrolTimer <= 0 && lockout <= 0)) return;
    // Set before anything can fail, so an attempt that finds no model, pattern or spot also waits
    // a second instead of repeating each frame.
    patrolTimer = 1;
    const auto pick = pickCop(lv);
    if (!pick) return;
    const TrafficPattern* pattern = nullptr;
    if (world.traffic->pattern)
        pattern = &*world.traffic->pattern;
    else if (const auto it = world.tables.trafficPatterns.find("default"); it != world.tables.trafficPatterns.end())
        pattern = &it->second;
    if (!pattern) return;
    if (const auto car = world.traffic->spawn(pick->second, pick->first, pattern, AIVehicle::Kind::cop)) {
        // The patrol count above goes by this role, so it has to be set here for the car to fill a
        // place.
        car->copRole = Role::patrol;
        world.traffic->setCruise(*car, pattern);
    }
}

std::shared_ptr<AIVehicle> PoliceManager::placeCop(int seg, float t, int lane, const std::shared_ptr<const AIModel>& model,
                                                   const std::string& typeName) {
    RoadNet& net = world.net;
    const RoadNet::Seg& s = net.segs[size_t(seg)];
    // On a two-way road the sign of the dot product decides: if the player lies along the tangent
    // from this point, the cop drives with the segment, otherwise against it.
    const bool forward =
        (s.flags & RoadNet::oneWay) || glm::dot(net.tangent(seg, t), world.player.pos - net.point(seg, t)) >= 0;
    auto car = std::make_shared<AIVehicle>(++world.nextID, AIVehicle::Kind::cop, model, typeName);
    if (lane < 0) {
        const std::vector<float> lanes = net.laneOffsets(seg, forward, forward ? 0 : 1, trafficLaneTypes);
        lane = lanes.empty() ? 0 : int(world.rng.next() % lanes.size());
    }
    car->lane = lane;
    car->seg = seg;
    car->forward = forward;
    const float along = net.distance(seg, t);
    // dist runs in the direction of travel, not from the segment's start. At 50 m along a 200 m
    // segment a forward car has dist 50 and an oncoming one 150.
    car->dist = forward ? along : s.length - along;
    // Needs lane, seg and forward set first. The sideways offset is then interpolated between the
    // lane's two ends, and pose comes last because it places the car from all of these; callers
    // read groundOK and pos only afterwards.
    car->updateLaneEnds(net);
    car->lat = car->latStart + (car->latEnd - car->latStart) * car->dist / s.length;
    car->mode = AIVehicle::Mode::lane;
    car->pose(net, world.collision, 0);
    return car;
}

bool PoliceManager::spawnPursuitCop(const PursuitLevel& lv) {
    const auto pick = pickCop(lv);
    if (!pick) return false;
    const AIPlayer& player = world.player;
    for (int i = 0; i < 8; ++i) {
        const float u1 = world.rng.nextFloat(), u2 = world.rng.nextFloat();
        // Even tries look behind the player and odd ones ahead, turned by up to one radian either
        // way. The point lies 150 to 320 m out.
        const float angle = player.yaw + (i % 2 == 0 ? kPi : 0.0f) + (2 * u1 - 1);
        const glm::vec3 p = player.pos + glm::vec3(std::cos(angle), std::sin(angle), 0) * (150 + 170 * u2);
        if (world.tables.inZone("noCopSpawn", glm::vec2(p))) continue;
        const auto hit = world.net.nearest(p, 60, [this](int s) { return openToCops(s, false); });
        if (!hit) continue;
        const glm::vec3 q = world.net.point(hit->seg, hit->t);
        // Snapping to a road can move the point up to 60 m, so one drawn at 150 m could end up 90
        // m from the player. The distance is therefore tested again on the road point.
        if (glm::length(q - player.pos) < 120) continue;
        // The first six tries refuse a point in view. The last two accept it, so an open view does
        // not block the spawn altogether.
        if (world.onScreen(q, 3) && i <= 5) continue;
        const auto car = placeCop(hit->seg, hit->t, -1, pick->second, pick->first);
        if (!car->groundOK) continue;
        const bool crowded = std::any_of(world.vehicles.begin(), world.vehicles.end(),
                                         [&](const auto& v) { return glm::length(v->pos - car->pos) < 12; });
        if (crowded) continue;
        car->copRole = Role::pursuit;
        car->lights = true;
        // 60 mph, so the car joins already moving instead of pulling away from rest.
        car->speed = 26.8224f;
        world.vehicles.push_back(car);
        ++world.stats.copsSpawned;
        world.stats.modelsUsed.insert(car->model->name);
        return true;
    }
    return false;
}

void PoliceManager::holdPursuers(float dt, const PursuitLevel& lv) {
    int64_t total = 0;  // counts as large as an int's, summed
    for (const PursuitLevel::Cop& c : lv.cops)
        if (isGroundCop(c)) total += c.count;
    const int64_t patrols = integerPart(lv.num("NumPatrolCars", 1));
    // With 6 cars listed, one patrol car and a full engagement of 5, a chase wants 5 pursuers and
    // a cooldown 2. A chase never wants more than 8, whatever the tables say.
    const int64_t target = state == State::cooldown
                               ? (total < 3 ? std::max(total, patrols) : std::max<int64_t>(patrols, 2))
                               : std::min<int64_t>({total, integerPart(lv.num("FullEngagementCopCount", 5)), 8});
    std::vector<AIVehicle*> pursuers;
    for (const auto& v : world.vehicles)
        if (v->isCop() && v->copRole == Role::pursuit) pursuers.push_back(v.get());
    const int active = int(pursuers.size());

    spawnTimer -= dt;
    // The limit of 7 counts cops of every role, so patrols, roadblock cars and fleeing cars all
    // take room from new pursuers. A failed spawn is retried after a second instead of the level's
    // own delay.
    if (state == State::chase && active < target && world.count(AIVehicle::Kind::cop) <= 7 && spawnTimer <= 0)
        spawnTimer = spawnPursuitCop(lv) ? lv.timeBetweenCopSpawn() : 1.0f;
    fleeTimer -= dt;
    if (target < active && fleeTimer <= 0) {
        AIVehicle* farthest = pursuers.front();
        for (AIVehicle* v : pursuers)
            if (glm::length(v->pos - world.player.pos) > glm::length(farthest->pos - world.player.pos)) farthest = v;
        // Surplus pursuers leave one at a time, two seconds apart and farthest first. The car is
        // not deleted here: as a fleeing cop it drives off along the lanes until removeFarCops
        // takes it.
        farthest->copRole = Role::flee;
        farthest->lights = false;
        if (farthest->mode == AIVehicle::Mode::free) relane(*farthest);
        fleeTimer = 2;
    }
}

void PoliceManager::removeFarCops() {
    // The test circle is pushed forward along the view. With a unit centerFwd, a fleeing cop goes
    // beyond 75 m behind the centre but only beyond 225 m ahead of it; an idle patrol beyond 300 m
    // and 450 m.
    const glm::vec3 ahead = world.center + 75.0f * world.centerFwd;
    // Gathered first so that the walk over world.vehicles is finished before removal starts. The
    // shared pointers keep each car alive through its own removal.
    std::vector<std::shared_ptr<AIVehicle>> leaving;
    for (const auto& v : world.vehicles) {
        if (!v->isCop() || v->offscreenTime <= 2) continue;
        // Patrol cars stay while a pursuit runs, and pursuers and roadblock cars are not removed
        // here at all.
        const bool fleeing = v->copRole == Role::flee, idle = v->copRole == Role::patrol && !pursuing();
        if ((fleeing && glm::length(v->pos - ahead) > 150) || (idle && glm::length(v->pos - ahead) > 375))
            leaving.push_back(v);
    }
    for (const auto& v : leaving) world.remove(*v);
}

void PoliceManager::refreshField(float dt) {
    fieldTimer -= dt;
    if (fieldTimer > 0) return;
    fieldTimer = 1;
    // During a cooldown the cops are routed to where the player was last known to be, not to where
    // the player really is.
    const glm::vec3 goal = state == State::cooldown ? lastKnown : world.player.pos;
    const auto hit = world.net.nearest(goal, 80, [this](int s) { return openToCops(s, true); });
    // With no road near the goal the previous field stays in use, so cops keep following the last
    // route.
    if (!hit) return;
    const RoadNet::Seg& seg = world.net.segs[size_t(hit->seg)];
    const int node = hit->t < 0.5f ? seg.n0 : seg.n1;
    // The field depends only on its goal node, so it is rebuilt only when the nearer end of the
    // goal's segment changes.
    if (node != fieldNode || !field) {
        field = world.net.distanceField(node, true);
        fieldNode = node;
    }
}

void PoliceManager::chooseFormation(float dt, const PursuitLevel& lv) {
    formationClock -= dt;
    formationAge += dt;
    if (formationClock > 0) return;
    // Turns alternate between a weighted draw from the level and the stagger formation 7.
    // pickWeighted starts false, so the first turn is a weighted one; a level without formations
    // gets 7 on both.
    const bool weighted = !pickWeighted;
    pickWeighted = !pickWeighted;
    formationAge = 0;
    if (weighted && !lv.formations.empty()) {
        float total = 0;
        for (const PursuitLevel::Formation& f : lv.formations) total += std::max(f.frequency, 0.01f);
        float r = total * world.rng.nextFloat();
        const PursuitLevel::Formation* chosen = &lv.formations.front();
        for (const PursuitLevel::Formation& f : lv.formations) {
            // Frequencies 1 and 3 total 4. A draw of 0.5 starts r at 2, the first entry leaves 1
            // and the second -2, so the second is chosen. If rounding leaves r above 0 at the end,
            // the first entry stands.
            r -= std::max(f.frequency, 0.01f);
            if (r <= 0) {
                chosen = &f;
                break;
            }
        }
        formation = chosen->type;
        formationClock = std::max(chosen->duration, 4.0f) + 3 * world.rng.nextFloat();
    } else {
        formation = 7;
        formationClock = lv.num("StaggerFormationTime", 10) + 3 * world.rng.nextFloat();
    }
}

std::vector<glm::vec2> PoliceManager::slots(const PursuitLevel& lv) const {
    switch (formation) {
    case 1: return {{4, -2.7f}, {-4, -2.7f}};
    case 2: {
        // Higher tightness draws the box in: at 0 the front slot is 16.1 m ahead and the sides 4 m
        // out, at 1 they are 11.9 m and about 3 m.
        const float k = 1.15f - 0.3f * lv.boxinTightness();
        return {{0, 14 * k}, {-3.5f * k, 0}, {3.5f * k, 0}, {0, -7.5f * k}};
    }
    case 3: return {{0, 14}, {-2.5f, 14}, {2.5f, 10}, {-5, 14}, {5, 14}};
    case 6: return {{-3, 0}, {-3, 5}, {-3, -5}};
    case 7: return {{0, -13}, {0, 13}, {3.5f, -13}, {-3.5f, 13}, {-3.5f, -13}, {3.5f, 13}};
    default: return {{0, -13}, {-3.5f, -13}, {3.5f, -13}, {0, -17}, {-3.5f, -17}, {3.5f, -17}};
    }
}

glm::vec3 PoliceManager::chaseSlot(int& counter, const AIPlayer& player) const {
    const int i = counter++;
    // Rows of three, 5 m apart: counter 0 gives 3.5 m left and 25 m back, counter 4 the middle of
    // the second row, 30 m back.
    return aroundPlayer(player, float(i % 3 - 1) * 3.5f, -(25 + 5 * float(i / 3)));
}

bool PoliceManager::clearPath(glm::vec3 a, glm::vec3 b) const {
    a.z += 0.6f;
    b.z += 0.6f;
    // Splits the line so that no wall query spans 25 m or more: 60 m becomes three pieces of 20 m.
    // The maximum keeps at least one piece when both points coincide.
    const int n = std::max(int(std::trunc(glm::length(b - a) / 25)) + 1, 1);
    for (int i = 1; i <= n; ++i)
        if (world.collision.hitsWall(a + (b - a) * (float(i - 1) / float(n)), a + (b - a) * (float(i) / float(n)))) return false;
    return true;
}

void PoliceManager::relane(AIVehicle& v) {
    RoadNet& net = world.net;
    const auto hit = net.nearest(v.pos, 80, [this](int s) { return openToCops(s, true); });
    if (!hit) {
        v.mode = AIVehicle::Mode::free;
        return;
    }
    const RoadNet::Seg& seg = net.segs[size_t(hit->seg)];
    // The direction follows the car's own heading, unlike placeCop, which turns a new car toward
    // the player. A relaned cop thus does not flip round on a two-way road.
    const bool forward = (seg.flags & RoadNet::oneWay) || glm::dot(net.tangent(hit->seg, hit->t), forwardOf(v.yaw)) >= 0;
    const glm::vec3 keep = v.pos;
    v.seg = hit->seg;
    v.forward = forward;
    const float along = net.distance(hit->seg, hit->t);
    v.dist = forward ? along : seg.length - along;
    v.lane = 0;
    v.updateLaneEnds(net);
    v.lat = v.latStart + (v.latEnd - v.latStart) * v.dist / seg.length;
    v.mode = AIVehicle::Mode::lane;
    v.pose(net, world.collision, 0);
    // Lane following steers it from where it is to its lane.
    v.pos = keep;
    const auto [p, t] = v.axis(net, v.dist);
    // Signed offset to the right of the axis: with the axis along +X, a car 2 m toward -Y gets lat
    // 2. The tiny terms keep normalize from dividing by zero if the axis has no horizontal part.
    v.lat = glm::dot(keep - p, glm::normalize(glm::vec3(t.y + 1e-9f, 1e-9f - t.x, 1e-9f)));
}

bool PoliceManager::spawnScriptedCop(glm::vec3 at, const std::string& typeName) {
    const PursuitLevel* lv = world.tables.level(heat);
    if (!lv) return false;
    std::string upper = typeName;
    // Models are looked up by upper-case name, while the car keeps the type as the caller spelled
    // it, unless a drawn cop replaces both.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    std::string type = typeName;
    std::shared_ptr<const AIModel> model = world.models.model(upper);
    if (!model) {
        auto pick = pickCop(*lv);
        if (!pick) return false;
        type = std::move(pick->first);
        model = std::move(pick->second);
    }
    const auto hit = world.net.nearest(at, 80, [this](int s) { return openToCops(s, true); });
    if (!hit) return false;
    const auto car = placeCop(hit->seg, hit->t, 0, model, type);
    if (!car->groundOK) return false;
    car->copRole = Role::pursuit;
    car->lights = true;
    car->speed = 17.8816f;
    world.vehicles.push_back(car);
    ++world.stats.copsSpawned;
    lockout = 0;
    // Only an idle or evaded state starts a new pursuit; otherwise the car is added to the one in
    // progress.
    if (state == State::none || state == State::evaded)
        startPursuit(*car);
    else
        join(*car);
    return true;
}

void PoliceManager::driveCops(float dt, const PursuitLevel& lv) {
    const AIPlayer& player = world.player;
    struct Goal {
        glm::vec3 at;
        bool ram;
    };
    std::vector<std::pair<AIVehicle*, Goal>> slotted;
    if (pursuing() && player.exists) {
        std::vector<std::pair<float, AIVehicle*>> near;
        for (const auto& v : world.vehicles) {
            const float d = glm::length(v->pos - player.pos);
            // The height limit leaves out cops on a road above or below the player, who are close
            // in distance but cannot reach a slot.
            if (v->isCop() && v->copRole == Role::pursuit && d < 60 && std::abs(v->pos.z - player.pos.z) < 5)
                near.emplace_back(d, v.get());
        }
        std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<glm::vec2> offsets;
        bool ram = false;
        // A slow player seen within the last second is ringed instead of met in formation. The
        // ring has one slot per nearby cop up to the tuning limit, spread evenly: four cops stand
        // right, ahead, left and behind.
        if (std::abs(player.speed) * 3.6f < lv.collapseSpeedKmh() && timeSinceSeen < 1) {
            const int n = std::max(std::min(int(near.size()), integerPart(lv.num("MaxCopsCollapsing", 6))), 1);
            const std::optional<float> inner = lv.number("CollapseInnerRadius");
            // An inner radius of 4 gives a ring of 5.5 m, one of 2 gives 4.5 m, and a missing
            // value 7.5 m.
            const float radius = inner ? (*inner >= 3 ? *inner + 1.5f : 4.5f) : 7.5f;
            for (int k = 0; k < n; ++k) {
                const float theta = 2 * kPi * float(k) / float(n);
                offsets.push_back({radius * std::cos(theta), radius * std::sin(theta)});
            }
        } else {
            offsets = slots(lv);
            // The cops hold formation 1 or 2 for four seconds before they ram; chooseFormation
            // restarts that clock with each pick.
            ram = (formation == 1 || formation == 2) && formationAge > 4;
        }
        std::vector<glm::vec3> free;
        for (const glm::vec2 o : offsets) free.push_back(aroundPlayer(player, o.x, o.y));
        for (const auto& [distance, cop] : near) {
            if (free.empty()) break;
            // The nearest cop chooses first and takes its closest free slot, which is then erased
            // so that no two share one. Cops left without a slot fall back to chase positions in
            // drivePursuer.
            size_t best = 0;
            for (size_t s = 1; s < free.size(); ++s)
                if (glm::length(free[s] - cop->pos) < glm::length(free[best] - cop->pos)) best = s;
            slotted.push_back({cop, {free[best], ram}});
            free.erase(free.begin() + std::ptrdiff_t(best));
        }
    }

    // Restarted each frame, so the cops that need a chase position fill the rows from the front in
    // vehicle order.
    int chaseCounter = 0;
    for (size_t i = 0; i < world.vehicles.size(); ++i) {
        AIVehicle& cop = *world.vehicles[i];
        if (!cop.isCop()) continue;
        // When this hook returns true it has dealt with the cop for the frame, and no normal
        // driving is applied.
        if (world.copCrashStep && world.copCrashStep(cop, dt)) continue;
        if (cop.copRole == Role::roadblock) {
            cop.mode = AIVehicle::Mode::parked;
            cop.speed = 0;
            cop.braking = true;
        } else if (cop.copRole == Role::patrol || cop.copRole == Role::flee) {
            if (cop.mode != AIVehicle::Mode::lane) relane(cop);
            // Far from any road it keeps driving where it was going rather than jumping back to a lane.
            if (cop.mode == AIVehicle::Mode::lane)
                world.stepLane(cop, dt, false, nullptr, 0.6f, 2.5f);
            else
                cop.driveFree(world.collision, dt, 0.6f);
        } else if (player.exists) {
            const auto it = std::find_if(slotted.begin(), slotted.end(), [&](const auto& s) { return s.first == &cop; });
            std::optional<glm::vec3> slot;
            bool ram = false;
            if (it != slotted.end()) slot = it->second.at, ram = it->second.ram;
            drivePursuer(cop, dt, lv, slot, ram, chaseCounter);
        }
    }
}

void PoliceManager::drivePursuer(AIVehicle& cop, float dt, const PursuitLevel& lv, const std::optional<glm::vec3>& slot,
                                 bool ram, int& chaseCounter) {
    const AIPlayer& player = world.player;
    float top = 1, accel = 6, vmax = 55.5556f;
    // The car's own type comes first, then the shared "cops" row, then the defaults above.
    auto attribs = world.tables.aiVehicle.find(cop.typeName);
    if (attribs == world.tables.aiVehicle.end()) attribs = world.tables.aiVehicle.find("cops");
    if (attribs != world.tables.aiVehicle.end()) {
        top = attribs->second.topSpeedMultiplier;
        accel = 6 * attribs->second.accelerationMultiplier;
        vmax = attribs->second.maxSpeedKmh / 3.6f;
    }

    cop.laneLock -= dt;
    cop.lastSeenCheck -= dt;
    // The wall test runs four times a second per cop rather than every frame; in between, directOK
    // keeps its last answer.
    if (cop.lastSeenCheck <= 0) {
        cop.lastSeenCheck = 0.25f;
        cop.directOK = glm::length(cop.pos - player.pos) < 85 && clearPath(cop.pos, player.pos);
    }
    if (state == State::busted) {
        cop.speed = 0;
        return;
    }
    const float d = glm::length(cop.pos - player.pos);
    // Nothing within 20 m, 12 m/s at 100 m, and the full 25 m/s from about 187 m, so distant cops
    // close in and near ones do not overshoot.
    const float catchUp = std::clamp((d - 20) * 0.15f, 0.0f, 25.0f);
    const RoadNet& net = world.net;
    // Lanes of both directions count, and four or more make the road a highway for the search
    // speed.
    const size_t lanes = net.laneOffsets(cop.seg, true, 0, trafficLaneTypes).size() +
                         net.laneOffsets(cop.seg, false, 0, trafficLaneTypes).size();
    const float searchMph = lanes >= 4 ? lv.num("SearchModeHwyMPH", 71) : lv.searchModeCityMph();
    const float playerSpeed = std::abs(player.speed);
    // In a chase the base is the player's speed times at most 1.15, never below 45 mph, plus the
    // catch-up. A player at 40 m/s, 100 m away, with a multiplier of 1 gives 52 m/s, still subject
    // to vmax.
    float laneSpeed = state == State::cooldown ? searchMph * 0.44704f
                                               : catchUp + std::max(playerSpeed * std::min(top, 1.15f), 20.1168f);
    laneSpeed = std::min(laneSpeed, vmax);
    if (cop.mode == AIVehicle::Mode::parked) relane(cop);

    std::optional<glm::vec3> goal;
    if (cop.laneLock <= 0 && cop.directOK) {
        if (slot)
            goal = slot;
        else if (state == State::chase && d < 60 && std::abs(cop.pos.z - player.pos.z) < 5)
            goal = chaseSlot(chaseCounter, player);
    }
    if (goal) {
        cop.mode = AIVehicle::Mode::free;
        cop.target = ram ? player.pos + 0.3f * player.vel() : *goal;
        const glm::vec3 heading = forwardOf(cop.yaw);
        const float along = glm::dot(cop.target - cop.pos, heading);
        const float alongPlayer = std::max(glm::dot(player.vel(), heading), 0.0f);
        // Outside a ram the cop matches the player's speed along its own heading and corrects by
        // 0.9 m/s per metre to the slot. With the player at 30 m/s, a slot 10 m ahead asks for 39
        // m/s and one 20 m behind for 18.
        float desired = ram ? playerSpeed + 8 : alongPlayer + std::clamp(0.9f * along, -12.0f, 25.0f);
        desired = std::min(desired, vmax);
        cop.speed = cop.speed >= desired ? std::max(desired, cop.speed - 14 * dt) : std::min(cop.speed + 1.5f * accel * dt, desired);
        cop.braking = desired < cop.speed - 0.5f;
        cop.driveFree(world.collision, dt, 1.6f);
        cop.spin += dt * cop.speed / cop.model->wheelRadius;
        if (d > 85) {
            relane(cop);
        } else if (cop.blockedTime > 1.5f) {
            relane(cop);
            cop.blockedTime = 0;
            // Three seconds on the roads before direct driving is allowed again; without the lock
            // the next frame could steer straight back into the same obstacle.
            cop.laneLock = 3;
        }
        return;
    }
    // relane leaves the mode free when no road is near, so the lane test below is needed: such a
    // cop drives on toward its earlier target.
    if (cop.mode == AIVehicle::Mode::free) relane(cop);
    if (cop.mode == AIVehicle::Mode::lane) {
        cop.cruise = laneSpeed;
        world.stepLane(cop, dt, true, field ? &*field : nullptr, 1.6f, accel);
    } else {
        cop.driveFree(world.collision, dt, 1.6f);
    }
}

}  // namespace sorvanne
