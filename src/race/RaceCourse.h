#pragma once

// The course of a race before it is driven: how many laps, where the grid stands and the gates in
// the order they must be passed over every lap.

#include "race/RaceData.h"
#include "race/RaceRoute.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

namespace RaceCourse {

struct Gate {
    RaceMarker marker;
    float dist = 0;  // route distance
    bool isFinish = false;
    int lap = 1;
};

// The starter's lap count for a lap race, else the event's, as given.
int64_t askedLaps(const RaceEvent& event, std::optional<int> requested);
// The laps run: askedLaps, at least 1, and no more than the route lays out for the event's gates.
int laps(const RaceEvent& event, std::optional<int> requested);
// The start, else the first checkpoint, else the finish; none when the event has none of them.
const RaceMarker* startMarker(const RaceEvent& event);
// The checkpoints and then the finish; empty when the course wanders.
std::vector<RaceMarker> gateMarkers(const RaceEvent& event);
// Every gate of every lap with its route distance: the route's gate distance when it laid one out,
// else the route's length.
std::vector<Gate> gates(const RaceEvent& event, int laps, const std::vector<float>& gateDistances,
                        float routeLength);

// The line a race writes when it opens, with its racers, route, gates and barriers.
std::string openingLine(const RaceEvent& event, size_t racers, const RaceRoute& route, size_t gates,
                        size_t barrierLines);

}  // namespace RaceCourse
}  // namespace sorvanne
