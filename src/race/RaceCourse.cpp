/*
 * Works out a race's lap count, grid marker and gate list from its event, and the text of its
 * opening line. A requested lap count matters for lap races only. Gates are laid out lap after
 * lap, and one running index pairs them with the route's distances.
 */
#include "race/RaceCourse.h"

#include <algorithm>
#include <cstdio>

namespace sorvanne::RaceCourse {

int64_t askedLaps(const RaceEvent& event, std::optional<int> requested) {
    return event.isLapRace() && requested ? int64_t(*requested) : event.laps;
}

int laps(const RaceEvent& event, std::optional<int> requested) {
    return RaceRoute::lapsWithin(askedLaps(event, requested), event.checkpoints.size() + (event.finish ? 1 : 0));
}

// The pointer leads into `event`, which must outlive it.
const RaceMarker* startMarker(const RaceEvent& event) {
    if (event.start) return &*event.start;
    if (!event.checkpoints.empty()) return &event.checkpoints.front();
    if (event.finish) return &*event.finish;
    return nullptr;
}

std::vector<RaceMarker> gateMarkers(const RaceEvent& event) {
    std::vector<RaceMarker> markers = event.checkpoints;
    if (event.finish) markers.push_back(*event.finish);
    return markers;
}

std::vector<Gate> gates(const RaceEvent& event, int laps, const std::vector<float>& gateDistances,
                        float routeLength) {
    const std::vector<RaceMarker> markers = gateMarkers(event);
    std::vector<Gate> list;
    // A negative count cast to size_t would ask for a huge reserve, hence the 0.
    list.reserve(markers.size() * size_t(std::max(laps, 0)));
    for (int lap = 0; lap < laps; ++lap)
        for (size_t i = 0; i < markers.size(); ++i) {
            // With 3 markers, marker 1 of lap index 2 is entry 1 + 2 * 3 = 7.
            const size_t entry = i + size_t(lap) * markers.size();
            const float dist = entry < gateDistances.size() ? gateDistances[entry] : routeLength;
            list.push_back({markers[i], dist, event.finish && i + 1 == markers.size(), lap + 1});
        }
    return list;
}

std::string openingLine(const RaceEvent& event, size_t racers, const RaceRoute& route, size_t gates,
                        size_t barrierLines) {
    // Only numbers pass through the fixed buffer; the ids, of whatever length, are joined outside
    // it.
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "%zu corredores · ruta %.0f m (dato RaceLength %.0f m) · %zu puertas",
                  racers, double(route.length()), double(event.length), gates);
    return "Carrera " + event.eventId + " (" + event.id + "): " + numbers + " · " +
           std::to_string(event.barriers.size()) + " vallas (" + std::to_string(barrierLines) +
           " líneas) · tramos sin camino " + std::to_string(route.legErrors);
}

}  // namespace sorvanne::RaceCourse
