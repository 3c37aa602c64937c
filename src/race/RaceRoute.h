#pragma once

// The racing line of one race: a dense polyline over the road graph from the start marker through
// every gate of every lap, on the centre of the lanes running the way of travel, with its distance,
// direction and road room at each point. Built once, then read only. Distances are measured in the
// ground plane; lateral offsets are positive to the right of travel.

#include <cstddef>
#include <glm/vec3.hpp>
#include <vector>

namespace sorvanne {

class RaceBarrierLines;
class RoadNet;
struct RaceMarker;

class RaceRoute {
public:
    struct Point {
        glm::vec3 p{0.0f};
        float dist = 0;
        glm::vec3 tangent{1, 0, 0};  // unit, z = 0
        float left = 6;              // room to the road's left edge, metres
        float right = 6;
    };
    struct Projection {
        float dist = 0;
        float lateral = 0;  // right of travel
        float gap = 0;      // half the height difference plus the ground distance to the line
    };

    // Bounds that keep hostile data from hanging a build or filling memory: laps beyond the first
    // kMaxLaps, or beyond kMaxGatePasses gates over all laps, are not laid out, and the line ends
    // at kMaxPoints points or where its distance would pass float range.
    static constexpr int kMaxLaps = 1000;
    static constexpr size_t kMaxGatePasses = 10000;
    static constexpr size_t kMaxPoints = size_t(1) << 21;

    // `laps` within 1 … the laps a course of `gatesPerLap` gates may run.
    static int lapsWithin(int64_t laps, size_t gatesPerLap);

    // Drawn with straight lines where the graph offers no way; those places count in legErrors.
    // `loopGates`, when given, replace `gates` on every lap after the first; the laps are cut by
    // lapsWithin, and gates past kMaxGatePasses are left out. Never fails.
    RaceRoute(const RoadNet& net, const RaceBarrierLines& barriers, const RaceMarker& start,
              const std::vector<RaceMarker>& gates, int laps, const std::vector<RaceMarker>* loopGates = nullptr);

    // The point at a route distance, clamped to the line; a default point when it is empty.
    Point sample(float dist) const;
    // The stretch (point i to i + 1) holding a distance, 0 … count − 2; 0 below three points.
    int index(float dist) const;
    // The closest place of the line to q among the stretches within hint − back … hint + ahead.
    Projection project(glm::vec3 q, float hint, float back, float ahead) const;
    // About one point every 40 m, the last point always repeated at the end.
    std::vector<glm::vec3> minimapPoints() const;
    // The final point's distance; 0 when empty.
    float length() const { return points.empty() ? 0.0f : points.back().dist; }

    std::vector<Point> points;
    std::vector<float> gateDistances;  // every gate of every lap, in passing order
    float lapLength = 0;
    float firstLapLength = 0;
    int legErrors = 0;
};

}  // namespace sorvanne
