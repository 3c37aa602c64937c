/*
 * Keeps traffic flowing with one timer per vehicle entry of the local pattern. A tick settles the
 * pattern, removes cars, advances the timers and then tries at most one spawn, so the order lets
 * freed places count at once. The timers and the cursor are indexed by the pattern's vehicle list,
 * and eligible reads that pattern without checking that there is one. The spawning code also
 * serves cops and callers without a pattern, and hands the new car to the world itself.
 */
#include "ai/TrafficManager.h"

#include "ai/AIModel.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {

// Capping the index at 9 leaves a right-hand neighbour even for x = 1. For 0.75 in offscreenTimes,
// scaled is 7.5 and the result lies halfway between 5.5 and 5, at 5.25.
float TrafficManager::table(std::span<const float, 11> values, float x) {
    const float scaled = std::clamp(x, 0.0f, 1.0f) * 10;
    const int i = std::min(int(std::floor(scaled)), 9);
    return values[size_t(i)] + (scaled - float(i)) * (values[size_t(i) + 1] - values[size_t(i)]);
}

void TrafficManager::managerTick(float elapsed) {
    const TrafficPattern* here = world.tables.pattern(glm::vec2(world.center));
    // Compared by name, so the timers survive from tick to tick while the focus stays within one
    // pattern.
    if (bool(here) != pattern.has_value() || (here && here->name != pattern->name)) {
        pattern = here ? std::optional<TrafficPattern>(*here) : std::nullopt;
        for (size_t i = 0; i < timers.size(); ++i) {
            // Each timer starts at a random part of its rate, so the entries do not all fall due
            // together.
            const float rate = pattern && i < pattern->vehicles.size() ? pattern->vehicles[i].rate : 0.0f;
            timers[i] = rate * world.rng.nextFloat();
        }
    }
    if (pattern) world.stats.patternsUsed.insert(pattern->name);

    // A pursuit thins the traffic.
    const float h = AIConfig::density * (world.police->pursuing() ? 0.75f : 1.0f);

    const float offscreenLimit = table(offscreenTimes, h), farLimit = table(despawnDistances, h);
    // Cars to remove are gathered first, so the loop does not walk the vehicle list while it
    // changes.
    std::vector<std::shared_ptr<AIVehicle>> leaving;
    for (const std::shared_ptr<AIVehicle>& v : world.vehicles) {
        if (v->kind != AIVehicle::Kind::traffic) continue;
        const float d = glm::length(v->pos - world.center);
        // A far car must also have been out of view long enough. Beyond 650 m, or at a dead end,
        // it goes even if visible.
        if ((d > farLimit && v->offscreenTime > offscreenLimit) || d > 650 || v->deadEnd ||
            (v->crashed && v->offscreenTime > 4 && d > 30))
            leaving.push_back(v);
    }
    for (const std::shared_ptr<AIVehicle>& v : leaving) world.remove(*v);

    // Placed after the removals, so cars are still cleared at density 0 or where no pattern
    // applies.
    if (!(h > 0) || !pattern || pattern->vehicles.empty()) return;
    const size_t n = std::min<size_t>(10, pattern->vehicles.size());
    const float timerSpeed = table(spawnTimerSpeeds, h);
    // Timers run on while traffic is full, so an entry may be due as soon as a place opens.
    for (size_t i = 0; i < n; ++i) timers[i] += elapsed * timerSpeed;
    const int64_t trafficCount = world.count(AIVehicle::Kind::traffic);
    if (trafficCount >= AIConfig::maxTraffic) return;
    for (size_t i = 0; i < n; ++i) {
        // The search starts after the last entry tried, giving each its turn. The remainder also
        // brings a cursor left by a longer pattern back into range.
        const size_t k = (size_t(cursor) + i) % n;
        if (!eligible(k, trafficCount)) continue;
        const TrafficPattern::Vehicle& entry = pattern->vehicles[k];
        const std::shared_ptr<const AIModel> model = world.models.model(entry.model);
        if (!model) continue;
        // The turn is used up even if the spawn fails, so one entry without a free spot cannot
        // hold back the others.
        cursor = int((k + 1) % n);
        const std::string name = entry.name;
        // Entries sharing a name count as one type, so a success restarts all their timers. After
        // a failure they stay due.
        if (spawn(model, name, &*pattern, AIVehicle::Kind::traffic))
            for (size_t j = 0; j < n; ++j)
                if (pattern->vehicles[j].name == name) timers[j] = 0;
        return;
    }
}

// Passes an entry whose timer has run past its rate and whose type is below both its instance cap
// and its percentage share. A cap or percentage below 1 means no such limit.
bool TrafficManager::eligible(size_t k, int64_t trafficCount) const {
    const TrafficPattern::Vehicle& entry = pattern->vehicles[k];
    if (!(entry.rate > 0) || !(timers[k] > entry.rate)) return false;
    int64_t ofType = 0;
    for (const std::shared_ptr<AIVehicle>& v : world.vehicles)
        ofType += v->kind == AIVehicle::Kind::traffic && v->typeName == entry.name;
    if (entry.maxInstances >= 1 && ofType >= entry.maxInstances) return false;
    if (entry.percent < 1) return true;
    // With a maximum of 20, 10 cars alive and 25 percent, m is 500 and up to 5 of the type may
    // exist. When the share comes to less than one car, a single one is still allowed.
    const int64_t m = (AIConfig::maxTraffic + 10 - trafficCount) * entry.percent;
    return m >= 100 ? ofType < m / 100 : ofType == 0;
}

std::shared_ptr<AIVehicle> TrafficManager::spawn(const std::shared_ptr<const AIModel>& model, const std::string& typeName,
                                                 const TrafficPattern* pattern, AIVehicle::Kind kind) {
    RoadNet& net = world.net;
    const auto usable = [&net](int s) {
        return !(net.segs[size_t(s)].flags & (RoadNet::secondary | RoadNet::noTraffic)) && !net.blocked(s);
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        const float u1 = world.rng.nextFloat(), u2 = world.rng.nextFloat(), u3 = world.rng.nextFloat();
        // Spreads the direction up to 45 degrees to either side of the view.
        const float turn = (2 * u1 - 1) * 0.7853981f;
        const glm::vec3 f = world.centerFwd;
        const glm::vec3 direction(f.x * std::cos(turn) - f.y * std::sin(turn), f.x * std::sin(turn) + f.y * std::cos(turn), 0);
        // Speed towards the sample adds one second of travel, so a fast focus does not close in on
        // the new car too soon.
        const float reach = 150 + 100 * u2 + std::max(0.0f, glm::dot(world.centerVel, direction));
        const glm::vec3 sample = world.center + direction * reach;
        const std::optional<RoadNet::Hit> hit = net.nearest(sample, 60, usable);
        if (!hit) continue;

        // The probability of facing the focus: 1 at rest, 0.75 at 25 m/s and 0.5 from 50 m/s up.
        const float facing = 1 - 0.5f * std::clamp(glm::length(world.centerVel) / 50, 0.0f, 1.0f);
        const glm::vec3 reference = facing > u3 ? -direction : direction;
        const bool forward = glm::dot(net.tangent(hit->seg, hit->t), reference) >= 0;
        const RoadNet::Seg& seg = net.segs[size_t(hit->seg)];
        if ((seg.flags & RoadNet::oneWay) && !forward) continue;
        const std::vector<float> lanes = net.laneOffsets(hit->seg, forward, forward ? 0 : 1, trafficLaneTypes);
        if (lanes.empty()) continue;
        if (kind == AIVehicle::Kind::cop && world.tables.inZone("noCopSpawn", glm::vec2(sample))) continue;

        auto car = std::make_shared<AIVehicle>(++world.nextID, kind, model, typeName);
        car->lane = int(world.rng.next() % lanes.size());
        car->seg = hit->seg;
        car->forward = forward;
        const float along = net.distance(hit->seg, hit->t);
        // dist counts from the end where the car enters, so it is mirrored when driving backward
        // along the segment.
        car->dist = forward ? along : seg.length - along;
        // Needs lane, seg and forward set, and must precede the next line, which blends the two
        // lane ends it provides.
        car->updateLaneEnds(net);
        car->lat = car->latStart + (car->latEnd - car->latStart) * car->dist / seg.length;
        car->mode = AIVehicle::Mode::lane;
        car->pose(net, world.collision, 0);

        // Checked again on the final position, because snapping to a road up to 60 m from the
        // sample can bring the car closer than 150 m.
        if (!car->groundOK || glm::length(car->pos - world.center) < 150) continue;
        const bool crowded = std::any_of(world.vehicles.begin(), world.vehicles.end(), [&](const auto& other) {
            return glm::length(other->pos - car->pos) < 20;
        });
        if (crowded) continue;

        setCruise(*car, pattern);
        // Starts at three quarters of the slower speed whatever the road: about 11.7 m/s without a
        // pattern.
        car->speed = 0.75f * (pattern ? std::min(pattern->speedStreet, pattern->speedHighway)
                                      : std::min(defaultStreetSpeed, defaultHighwaySpeed));
        world.vehicles.push_back(car);
        ++(kind == AIVehicle::Kind::cop ? world.stats.copsSpawned : world.stats.trafficSpawned);
        world.stats.modelsUsed.insert(model->name);
        return car;
    }
    return nullptr;
}

void TrafficManager::setCruise(AIVehicle& v, const TrafficPattern* pattern) const {
    const RoadNet& net = world.net;
    const auto lanesAt = [&](int end) {
        return net.laneOffsets(v.seg, true, end, trafficLaneTypes).size() +
               net.laneOffsets(v.seg, false, end, trafficLaneTypes).size();
    };
    // Lanes of both directions are added up, so two each way make a highway. Taking the larger end
    // counts a road that narrows.
    const bool highway = std::max(lanesAt(0), lanesAt(1)) > 3;
    if (pattern)
        v.cruise = highway ? pattern->speedHighway : pattern->speedStreet;
    else
        v.cruise = highway ? defaultHighwaySpeed : defaultStreetSpeed;
}

}  // namespace sorvanne
