// Roadblocks: the roll during a pursuit, the search for a spot ahead of the player, the setup tables,
// placement, and what a standing roadblock does as the player nears, passes or leaves it.
#include "ai/AIModel.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/Collision.h"
#include "core/MathUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

using Role = AIVehicle::CopRole;

constexpr float kReach = 250;  // how far ahead along the road a roadblock stands

}  // namespace

// An item reads as kind, x, z and a. x is metres across the road, positive to the player's left as
// they arrive; z is metres back towards the player; a is a share of a full turn from facing the
// player.
PoliceManager::Setup PoliceManager::S(float minWidth, int cars, std::vector<Item> items) {
    return {minWidth, cars, std::move(items)};
}

// Built on the first call and kept for the rest of the run, so chooseSetup can hand out pointers
// into it. The car count of a row must equal its number of 'C' items, since only that count is
// checked against the free cop slots. An angle of 0.25 or 0.75 parks a car broadside; 0.5 turns
// its back to the player.
const std::vector<PoliceManager::Setup>& PoliceManager::normalSetups() {
    static const std::vector<Setup> table = {
        S(8, 2, {{'C', -3, 0, 0.75f}, {'C', 2, -0.35f, 0.27f}}),
        S(12, 3, {{'C', -5.2f, -2, 0.875f}, {'C', 0, -2, 0.12f}, {'C', 4.5f, -1, 0.87f}, {'B', -2.9f, 0.2f, 0.48f}}),
        S(5.5f, 2, {{'C', -2, 0, 0.26f}, {'C', 2, 5, 0.48f}, {'B', 1.5f, 1.7f, 0.61f}}),
        S(6.5f, 2, {{'C', -2, 0, 0.75f}, {'C', 3, 4, 0.25f}, {'B', 1.5f, 1.7f, 0.61f}}),
        S(8.5f, 2, {{'C', -0.9f, 0, 0.72f}, {'C', 4, 0, 0.32f}, {'B', -4.8f, -0.8f, 0.54f}}),
        S(15, 4,
          {{'C', -5, 0, 0.71f}, {'C', 1, 0, 0.29f}, {'C', 5, 6, 0.24f}, {'C', 8, 2, 0.5f}, {'B', 4.1f, -1.4f, 0.57f},
           {'B', 6.1f, -1.4f, 0.43f}}),
        S(13, 3,
          {{'C', -4, 1, 0.26f}, {'C', -0.9f, -4.2f, 0.75f}, {'C', 5, -4, 0.26f}, {'B', -3.3f, -2.2f, 0.4f},
           {'B', -5, -4, 0.46f}}),
        S(11.4f, 3,
          {{'C', -4.4f, -1.2f, 0.65f}, {'C', 0, 2.4f, 0.24f}, {'C', 4.4f, -1.2f, 0.35f}, {'B', 0, -2.7f, 0.49f},
           {'B', 2.1f, 0, 0.35f}, {'B', -2.1f, 0, 0.65f}}),
        S(12.1f, 3,
          {{'C', -4.5f, 0, 0.75f}, {'C', 1, 0, 0.25f}, {'C', 4, 4.5f, 0.72f}, {'B', 4.3f, -1.2f, 0.48f},
           {'B', 4.9f, 0.3f, 0.04f}}),
        S(10, 4,
          {{'C', -4.5f, 0, 0.27f}, {'C', -0.3f, -4, 0.75f}, {'C', 4.2f, -4, 0.24f}, {'C', 4, 0, 0.26f},
           {'B', -4.9f, -5, 0.51f}, {'B', -4.2f, -3.3f, 0.53f}}),
        S(14, 4,
          {{'C', -4.5f, 0, 0.25f}, {'C', 1, 0, 0.75f}, {'C', 0, 5.4f, 0.25f}, {'C', 5.3f, 5.4f, 0.22f},
           {'B', -2, 2.2f, 0.37f}, {'B', 5.4f, -0.2f, 0.53f}}),
        S(12, 4,
          {{'C', -4.3f, 0, 0.74f}, {'C', -5, 4, 0.75f}, {'C', 0.2f, 4, 0.27f}, {'C', 4, 0, 0.25f},
           {'B', -0.7f, -1, 0.355f}, {'B', 0.7f, -1, 0.635f}}),
        S(22, 4, {{'C', -9, 0, 0.74f}, {'C', -3, 0, 0.25f}, {'C', 3, 0, 0.75f}, {'C', 9, 0, 0.25f}, {'B', 0, -3, 0.5f}}),
        S(15, 3, {{'C', -5.9f, 0, 0.74f}, {'C', 0, 0, 0.25f}, {'C', 5.9f, 0, 0.75f}, {'B', 3, -2, 0.51f}}),
        S(28, 5,
          {{'C', -12, 0, 0.75f}, {'C', -6, 0, 0.25f}, {'C', 0, 0, 0.75f}, {'C', 6, 0, 0.25f}, {'C', 12, 0, 0.75f},
           {'B', -3, -3.4f, 0.5f}}),
    };
    return table;
}

// Each row has at least one 'S' strip. Strips and 'B' props do not count as cars, so the first row
// needs a single free slot. The narrowest row here asks for 8 m, against 5.5 m in the normal
// table.
const std::vector<PoliceManager::Setup>& PoliceManager::spikeSetups() {
    static const std::vector<Setup> table = {
        S(8, 1, {{'C', -3, 0, 0.75f}, {'S', 2, -0.35f, 0.52f}}),
        S(15, 3,
          {{'S', -5, 0, 0.5f}, {'C', 1, 0, 0.29f}, {'C', 5, 6, 0.24f}, {'C', 8, 2, 0.5f}, {'B', 4.1f, -1.4f, 0.57f},
           {'B', 6.1f, -1.4f, 0.43f}}),
        S(15, 2,
          {{'C', -4, 1, 0.26f}, {'C', -0.9f, -4.2f, 0.75f}, {'S', 5, -4, 0.5f}, {'B', -3.3f, -2.2f, 0.4f},
           {'B', -5, -4, 0.46f}}),
        S(14.1f, 2,
          {{'S', -4.8f, 0, 0.5f}, {'C', 1, 0, 0.25f}, {'C', 4, 4.5f, 0.72f}, {'B', 4.3f, -1.2f, 0.48f},
           {'B', 4.9f, 0.3f, 0.04f}}),
        S(12, 3, {{'C', -4.5f, 0, 0.27f}, {'S', -0.3f, -4.4f, 0.5f}, {'C', 4.2f, -4, 0.24f}, {'C', 4, 0, 0.26f}}),
        S(13, 3,
          {{'S', -4, 0, 0.51f}, {'C', -5, 4, 0.75f}, {'C', 0.2f, 4, 0.27f}, {'C', 4, 0, 0.25f}, {'B', -0.7f, -1, 0.355f},
           {'B', 0.7f, -1, 0.635f}}),
        S(21, 2, {{'S', -9, 0, 0.5f}, {'C', -3, 0, 0.75f}, {'C', 3, 0, 0.25f}, {'S', 9, 0, 0.5f}, {'B', 0, -3, 0.5f}}),
        S(15, 2, {{'S', -5.2f, 0, 0.5f}, {'C', 0, 0, 0.25f}, {'C', 5.9f, 0, 0.75f}, {'B', 3, -2, 0.51f}}),
        S(28, 4, {{'C', -12, 0, 0.75f}, {'C', -6, 0, 0.25f}, {'S', -1, 0, 0.51f}, {'C', 5, 0, 0.75f}, {'C', 11, 0, 0.25f}}),
    };
    return table;
}

// Returns the widest row that fits, or the nearest in width when none does, which may be wider
// than the road. Null means every row needs more cars than are free. On a 12.4 m road with 14
// free, w is 13.4 and the 13 m normal row wins; with only 2 free it is the 8.5 m one. A 4 m road
// fits nothing and gets the 5.5 m row.
const PoliceManager::Setup* PoliceManager::chooseSetup(float width, int free, bool spikes) {
    const std::vector<Setup>& table = spikes ? spikeSetups() : normalSetups();
    const float w = width + 1;
    const Setup* fitting = nullptr;
    const Setup* closest = nullptr;
    for (const Setup& row : table) {
        if (row.cars > free) continue;
        // The strict comparison keeps the earlier row when two share a width, so table order
        // decides between the two 12 m setups.
        if (row.minWidth < w && (!fitting || row.minWidth > fitting->minWidth)) fitting = &row;
        if (!closest || std::abs(w - row.minWidth) < std::abs(w - closest->minWidth)) closest = &row;
    }
    return fitting ? fitting : closest;
}

// Called with the time step. Nothing happens until the timer runs out, and then at most one roll
// is made.
void PoliceManager::rollRoadblock(float dt, const PursuitLevel& lv) {
    roadblockTimer -= dt;
    if (roadblockTimer > 0) return;
    // The timer is rearmed for 8 to 12 s before the remaining tests, so a refused or lost roll
    // also waits a full interval.
    roadblockTimer = 8 + 4 * world.rng.nextFloat();
    const std::vector<float>& delays = world.tables.supportDelay;
    const float whole = std::trunc(heat);
    // Heat 2.7 truncates to 2 and reads entry 1. The range test comes before the conversion
    // because a NaN or huge heat has no defined integer value; those give -1, which falls back to
    // the 10 s delay.
    const int64_t index = whole >= 1 && whole <= 1e6f ? int64_t(whole) - 1 : -1;
    const float delay = AIConfig::careerBucket >= 0 && index >= 0 && index < int64_t(delays.size()) ? delays[size_t(index)] : 10.0f;
    // One roadblock at a time: buildRoadblock overwrites the member, and the cars of an earlier
    // one would lose their owner.
    if (roadblock || !(pursuitTime > delay)) return;

    const bool unseen = timeSinceSeen > 0.3f;
    float chance = lv.roadblockProbability();
    if (unseen) {
        const float radius = lv.num("SearchModeRoadblockRadius", 1000);
        const float gap = glm::length(lastKnown - world.player.pos);
        // A radius of 0 or less leaves no chance rather than dividing by it.
        const float share = radius > 0 ? std::max((radius - gap) / radius, 0.0f) : 0.0f;
        // While the player is out of sight the chance fades linearly with their distance from the
        // last known position. With a radius of 1000, a gap of 250 and a configured chance of 40,
        // the roll is against 30 %.
        chance = lv.num("SearchModeRoadblockChance", 0) * share;
    }
    if (world.debug) std::printf("  control: tirada %.0f %%, visto %s\n", double(chance), unseen ? "no" : "sí");
    if (!(100 * world.rng.nextFloat() < chance)) return;
    if (world.debug) std::printf("  control: ¡sale!\n");
    // Spikes need a chase in progress. Outside it the second random number is not drawn, which
    // shifts the later sequence of the generator.
    const bool spikes = state == State::chase && 100 * world.rng.nextFloat() < lv.roadblockSpikeChance();
    buildRoadblock(lv, spikes);
}

// Works in three stages: walk the road to a segment, measure the spot, then place the setup. Every
// early return comes before the first car is added, so a failed search leaves the world as it was.
void PoliceManager::buildRoadblock(const PursuitLevel& lv, bool spikes) {
    RoadNet& net = world.net;
    const AIPlayer& player = world.player;
    // The start must be a segment within 40 m of the player. The second search, with the other
    // openToCops flag, runs only when the first finds none.
    auto hit = net.nearest(player.pos, 40, [this](int s) { return openToCops(s, false); });
    if (!hit) hit = net.nearest(player.pos, 40, [this](int s) { return openToCops(s, true); });
    if (!hit) return;

    // Walk the road ahead of the player until a segment reaches 250 m and may hold a roadblock.
    const glm::vec3 heading(std::cos(player.yaw), std::sin(player.yaw), 0.0f);
    int seg = hit->seg;
    // True when the player heads from n0 to n1 of the segment. The walk keeps this sense up to
    // date, as neighbouring segments may be stored in opposite directions.
    bool forward = glm::dot(net.tangent(seg, hit->t), heading) >= 0;
    const float covered = net.distance(seg, hit->t);
    // acc is the distance from the player to the entry end of the current segment, negative at
    // first because the player is already inside it. At 30 m along a 100 m segment it is -30 going
    // forward and -70 going backward, leaving 70 m or 30 m to the exit.
    float acc = forward ? -covered : -(net.segs[size_t(seg)].length - covered);
    glm::vec3 d = heading;
    bool found = false;
    for (int examined = 1; examined <= 80; ++examined) {
        const RoadNet::Seg& s = net.segs[size_t(seg)];
        const float end = acc + s.length;
        // The segment must reach the 250 m mark and be at least 30 m long, so that 15 m stay free
        // at both ends. An unsuitable one is walked through, so the roadblock can end up farther
        // away than 250 m.
        if (end >= kReach && !(s.flags & RoadNet::noTraffic) && s.length >= 30 && !net.blocked(seg) &&
            !(s.flags & (RoadNet::secondary | RoadNet::noRoadblock))) {
            found = true;
            break;
        }
        if (acc > 700) break;
        const int node = forward ? s.n1 : s.n0;
        std::vector<int> candidates;
        for (const int c : net.nodeSegs[size_t(node)]) {
            // Leaving out the current segment stops the walk from turning back on itself.
            if (c == seg || !net.isSeg(c) || net.blocked(c) || !net.openToCops(c)) continue;
            const RoadNet::Seg& cs = net.segs[size_t(c)];
            const bool startsHere = cs.n0 == node;
            if ((cs.flags & RoadNet::oneWay) && !startsHere) continue;
            // Lanes are measured at the end touching this node, in the direction that leads away
            // from it. A road with no traffic lanes that way is not a continuation.
            if (net.laneOffsets(c, startsHere, startsHere ? 0 : 1, trafficLaneTypes).empty()) continue;
            candidates.push_back(c);
        }
        // With no proper continuation, the police, one-way and lane tests are dropped and only
        // missing or blocked segments stay excluded.
        if (candidates.empty())
            for (const int c : net.nodeSegs[size_t(node)])
                if (c != seg && net.isSeg(c) && !net.blocked(c)) candidates.push_back(c);
        if (candidates.empty()) {
            if (world.debug)
                std::printf("  control: sin salida en nodo %d (%zu tramos) tras %.0f m, tramo %d flags %d blocked %s\n", node,
                            net.nodeSegs[size_t(node)].size(), double(std::trunc(acc)), seg, s.flags,
                            net.blocked(seg) ? "true" : "false");
            break;
        }
        int best = -1;
        float bestDot = 0;
        glm::vec3 bestDir(0.0f);
        for (const int c : candidates) {
            const RoadNet::Seg& cs = net.segs[size_t(c)];
            const int other = cs.n0 == node ? cs.n1 : cs.n0;
            // The tiny offset keeps normalize from dividing by zero when both nodes share a
            // position.
            const glm::vec3 dir = glm::normalize(net.nodePos[size_t(other)] - net.nodePos[size_t(node)] + glm::vec3(1e-6f));
            const float dot = glm::dot(d, dir);
            // The first candidate is taken whatever its dot product, so a road that bends sharply
            // back is still followed if it is the only one.
            if (best < 0 || dot > bestDot) best = c, bestDot = dot, bestDir = dir;
        }
        // The next junction is judged against the direction just taken, not the player's heading,
        // so the walk follows a curving road.
        d = bestDir;
        if (examined == 80) break;
        forward = net.segs[size_t(best)].n0 == node;
        seg = best;
        acc = end;
    }
    if (!found) {
        if (world.debug) std::printf("  control: sin tramo apto a 250 m\n");
        return;
    }

    // The spot on the found segment, and the road's width there.
    const RoadNet::Seg& s = net.segs[size_t(seg)];
    // Metres from the entry end to the 250 m mark, kept 15 m off both ends. With acc 180 a 200 m
    // segment gives 70, and a 75 m one gives 60; with acc 400 the mark is already behind and the
    // result is 15.
    const float along = std::max(std::min(kReach - acc, s.length - 15), 15.0f);
    const float t = net.t(seg, forward ? along : s.length - along);
    const glm::vec3 p = net.point(seg, t), tangent = net.tangent(seg, t);
    const auto start = net.roadExtents(seg, 0), finish = net.roadExtents(seg, 1);
    if (!start || !finish) return;
    // Edges are offsets to the right of the segment's centre line, blended between its two ends.
    // Edges of -6 and 8 give a width of 14 and a centre 1 m to the right.
    const float lo = start->min + (finish->min - start->min) * t, hi = start->max + (finish->max - start->max) * t;
    const float width = hi - lo;
    const glm::vec3 right = glm::normalize(glm::vec3(tangent.y + 1e-6f, 1e-6f - tangent.x, 1e-6f));

    // Caps the cops in the world at 14, counting those already chasing.
    const Setup* setup = chooseSetup(width, 14 - world.count(AIVehicle::Kind::cop), spikes);
    if (!setup) return;
    // Spreads the items sideways by up to 14 % and does not squeeze them. A 20 m road with cars to
    // spare gets the first 15 m setup; 20/15 is cut to 1.14, so its car at -5 stands at -5.7.
    const float stretch = std::clamp(width / setup->minWidth, 1.0f, 1.14f);
    Roadblock block;
    block.center = p + right * ((lo + hi) / 2);
    // The way the player is expected to drive through. The tests for passing the roadblock depend
    // on this sign.
    block.travel = forward ? tangent : -tangent;
    const glm::vec3 toward = -block.travel, across(-block.travel.y, block.travel.x, 0.0f);
    const float facing = std::atan2(-block.travel.y, -block.travel.x);
    for (const Item& item : setup->items) {
        glm::vec3 pos = block.center + across * (stretch * item.x) + toward * item.z;
        // Without ground under it, the item keeps the height worked out from the road.
        if (const auto ground = world.collision.ground(pos.x, pos.y, pos.z + 1, 2)) pos.z = ground->z;
        const float yaw = facing + 2 * kPi * item.a;
        if (item.kind != 'C') {
            block.props.push_back({pos, yaw, item.kind == 'S'});
            continue;
        }
        // When no cop model can be picked, this car is left out and the rest of the setup still
        // stands.
        const auto pick = pickCop(lv);
        if (!pick) continue;
        auto car = std::make_shared<AIVehicle>(++world.nextID, AIVehicle::Kind::cop, pick->second, pick->first);
        car->pos = pos;
        car->yaw = yaw;
        car->mode = AIVehicle::Mode::parked;
        // This role marks a car as still belonging to the roadblock. Dodging, release and clean-up
        // all test it.
        car->copRole = Role::roadblock;
        car->lights = true;
        car->speed = 0;
        world.vehicles.push_back(car);
        // The roadblock and the world share the same car object.
        block.cops.push_back(car);
        ++world.stats.copsSpawned;
        world.stats.modelsUsed.insert(car->model->name);
    }
    roadblock = std::move(block);
    ++world.stats.roadblocks;
}

// Turns a standing car into a pursuer. Changing the role also keeps updateRoadblock from deleting
// it when the roadblock is cleared. Each call adds 250 to the cost, so callers that may meet a
// released car check its role first.
void PoliceManager::release(AIVehicle& cop) {
    cop.copRole = Role::pursuit;
    cop.lights = true;
    costToState += 250;
    relane(cop);
}

void PoliceManager::updateRoadblock(float dt, const PursuitLevel&) {
    if (!roadblock) return;
    Roadblock& block = *roadblock;
    const AIPlayer& player = world.player;
    block.age += dt;
    const float gap = glm::length(block.center - player.pos);
    // Adds up all time spent within 300 m, not just one unbroken stay.
    if (gap < 300) block.nearTime += dt;

    if (!block.spikesHit)
        for (const Prop& prop : block.props) {
            if (!prop.spike) continue;
            // The offset is turned into the strip's own axes. Along its heading the reach is a
            // quarter of the car's length plus 0.6 m: a half length of 2.4 gives 1.8 m. The height
            // limit of 2 m ignores a player on a road above or below.
            const glm::vec3 q = player.pos - prop.pos;
            const float c = std::cos(prop.yaw), s = std::sin(prop.yaw);
            // The strip lies across its own heading, 4.4 m long.
            if (std::abs(q.z) < 2 && std::abs(q.x * c + q.y * s) < 0.5f * player.halfLength + 0.6f &&
                std::abs(q.x * s - q.y * c) < 2.2f) {
                block.spikesHit = true;
                ++world.stats.spikesHit;
                world.playerSpeedFactor *= 0.35f;
                // Up to three cars leave at once; a fourth holds its place until the player
                // passes.
                for (size_t i = 0; i < block.cops.size() && i < 3; ++i) {
                    block.cops[i]->mode = AIVehicle::Mode::lane;
                    release(*block.cops[i]);
                }
                // One hit is enough, even in the setup with two strips.
                break;
            }
        }

    // The dot product is the distance still to go along the road, so below -5 the player is more
    // than 5 m past the centre, whichever side they took.
    if (!block.dodged && glm::dot(block.travel, block.center - player.pos) < -5) {
        block.dodged = true;
        ++world.stats.roadblocksDodged;
        for (const auto& cop : block.cops)
            if (cop->copRole == Role::roadblock) release(*cop);
    }

    // If the player lingers nearby for over 20 s, the closest standing car goes after them, and
    // the count restarts so that the next waits another 20 s.
    if (!block.dodged && (block.nearTime > 20 || state == State::cooldown)) {
        AIVehicle* nearest = nullptr;
        for (const auto& cop : block.cops)
            if (cop->copRole == Role::roadblock &&
                (!nearest || glm::length(cop->pos - player.pos) < glm::length(nearest->pos - player.pos)))
                nearest = cop.get();
        if (nearest) {
            release(*nearest);
            block.nearTime = 0;
        }
    }

    // An undodged roadblock lasts until the player is 900 m away, a dodged one until 300 m, and
    // neither outlives the pursuit. Released cars stay in the world.
    if (gap > 900 || (gap > 300 && block.dodged) || !pursuing()) {
        for (const auto& cop : block.cops)
            if (cop->copRole == Role::roadblock) world.remove(*cop);
        // This ends the life of block, so nothing after it may use that reference.
        roadblock.reset();
    }
}

}  // namespace sorvanne
