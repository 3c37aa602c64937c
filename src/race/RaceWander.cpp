// The course of a race without checkpoints or finish: gates dropped along a seeded walk over the
// road graph, so the same start always gives the same course.
#include "race/RaceSession.h"

#include "ai/RoadNet.h"
#include "core/SplitMix.h"

#include <cmath>

namespace sorvanne {
namespace {
namespace racewander {

constexpr uint64_t kSeed = 805470;
constexpr float kSearch = 80;        // metres from the start marker to its road
constexpr float kGateSpacing = 300;  // metres of road between gates
constexpr int kMaxSegments = 400;

}  // namespace racewander
}  // namespace

std::vector<RaceMarker> RaceSession::wanderGates(RoadNet& net, const RaceMarker& from, float meters) {
    if (from.pos.size() < 2) return {from};
    const glm::vec3 start(from.pos[0], from.pos[1], from.pos.size() > 2 ? from.pos[2] : 0.0f);
    const auto hit = net.nearest(start, racewander::kSearch, [&net](int seg) {
        return !(net.segs[size_t(seg)].flags & RoadNet::noTraffic) && !net.blocked(seg);
    });
    if (!hit) return {from};

    const float yaw = from.yaw * 3.1415925f / 180;
    const glm::vec3 along = net.tangent(hit->seg, hit->t);
    bool forward = along.x * std::cos(yaw) + along.y * std::sin(yaw) >= 0;
    int seg = hit->seg;

    std::vector<RaceMarker> gates;
    SplitMix rng(racewander::kSeed);
    float covered = 0, mark = racewander::kGateSpacing;
    for (int walked = 0; walked < racewander::kMaxSegments && covered < meters; ++walked) {
        const RoadNet::Seg& s = net.segs[size_t(seg)];
        covered += s.length;
        const int node = forward ? s.n1 : s.n0;
        if (covered >= mark) {
            const glm::vec3 heading = net.tangent(seg, forward ? 1.0f : 0.0f) * (forward ? 1.0f : -1.0f);
            const glm::vec3 at = net.nodePos[size_t(node)];
            RaceMarker gate;
            gate.pos = {at.x, at.y, at.z};
            gate.yaw = std::atan2(heading.y, heading.x) * 180 / 3.1415925f;
            gates.push_back(std::move(gate));
            mark = covered + racewander::kGateSpacing;
        }
        const std::optional<int> next = net.next(seg, node, false, nullptr, rng);
        if (!next) break;
        seg = *next;
        forward = net.segs[size_t(seg)].n0 == node;
    }
    if (gates.empty()) return {from};
    return gates;
}

}  // namespace sorvanne
