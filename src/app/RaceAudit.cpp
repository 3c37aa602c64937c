/*
 * Starts the engine that the race modes share, and measures the game's routes without running a
 * race. The audit joins each event's start, checkpoints and finish into a route on the AI world's
 * road graph, then sets its length against the length in the data. A first pass keeps every event
 * that can be routed, a second narrows them to those with a length to compare, and the figures
 * printed come from both.
 */
#include "app/RaceAudit.h"

#include "ai/AIWorld.h"
#include "app/WindowlessRun.h"
#include "core/Percentile.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "race/RaceRoute.h"
#include "race/RaceSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace sorvanne {

std::unique_ptr<WindowlessRun> makeTestEngine(const Options& options) {
    return WindowlessRun::start(options, WindowlessRun::Needs::engine);
}

int runRaceAudit(const Options& options) {
    const std::unique_ptr<WindowlessRun> run = makeTestEngine(options);
    if (!run) return 1;
    const std::shared_ptr<RaceSystem> races = run->engine->races;
    if (!races || !run->engine->ai) {
        warn("Carreras no disponibles");
        return 1;
    }
    const RoadNet& net = run->engine->ai->net;

    struct Row {
        std::string label;
        float route = 0, data = 0;
        int legErrors = 0;
        double ratio = 0;
    };
    std::vector<Row> kept;
    int legErrors = 0;
    for (const RaceEvent& event : races->db->events) {
        if (!event.start) continue;
        // A copy, because the finish is appended as the last gate and the database must stay as it
        // is.
        std::vector<RaceMarker> gates = event.checkpoints;
        if (event.finish) gates.push_back(*event.finish);
        if (gates.empty()) continue;
        const RaceBarrierLines barriers = races->world.lines(&event.barriers);
        // Clamped while still 64 bits wide, so a count of 0 or a huge one is in range before it is
        // narrowed to int.
        const int laps = int(std::clamp<int64_t>(event.laps, 1, RaceRoute::kMaxLaps));
        const RaceRoute route(net, barriers, *event.start, gates, laps);
        kept.push_back({event.eventId + " " + std::string(RaceEvent::kindName(event.kind)), route.length(),
                        event.length, route.legErrors, 0});
        legErrors += route.legErrors;
    }

    std::vector<Row> measured;
    std::vector<double> ratios;
    int within = 0;
    for (Row row : kept) {
        // Keeps the division below away from a zero length.
        if (!(row.data > 0)) continue;
        row.ratio = double(row.route) / double(row.data);
        ratios.push_back(row.ratio);
        // A route of 5400 m against 5000 m gives 1.08 and counts; 5600 m gives 1.12 and does not.
        if (std::abs(row.ratio - 1) < 0.1) ++within;
        measured.push_back(row);
    }
    std::printf("Rutas: %d pruebas · %d tramos sin camino · con RaceLength: %d · ruta/dato mediana %.3f (p10 %.3f, p90 "
                "%.3f) · dentro del ±10 %%: %d\n",
                int(kept.size()), legErrors, int(measured.size()), pct(ratios, 0.5), pct(ratios, 0.1), pct(ratios, 0.9),
                within);
    // Distance from 1 counts on both sides, so 0.6 is listed before 1.3.
    std::stable_sort(measured.begin(), measured.end(),
                     [](const Row& a, const Row& b) { return std::abs(a.ratio - 1) > std::abs(b.ratio - 1); });
    for (size_t i = 0; i < measured.size() && i < 12; ++i) {
        const Row& r = measured[i];
        std::printf("  %s: ruta %.0f m · dato %.0f m (%.2f) · sin camino %d\n", r.label.c_str(), double(r.route),
                    double(r.data), r.ratio, r.legErrors);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace sorvanne
