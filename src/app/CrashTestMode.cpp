/*
 * Plays the requested crash scenarios one after another on a single rig and turns their JSON
 * records into console lines and, given a base path, a report file. The rig, the player's car and
 * a straight road must all be there first; without one of them the run ends with 1 before any
 * scenario starts. Records are gathered in one object keyed by scenario name, so a name asked for
 * twice is played twice but only its last record is kept. The requested sounds and the crash costs
 * are read once, after the last scenario.
 */
#include "app/CrashTestMode.h"

#include "ai/AIWorld.h"
#include "app/CrashScenarios.h"
#include "app/CrashTestRig.h"
#include "app/RunReport.h"
#include "audio/sfx/SFXWorld.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "core/OptionTable.h"
#include "core/Percentile.h"
#include "core/Warn.h"
#include "crash/CrashWorld.h"
#include "engine/Engine.h"
#include "race/RaceData.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

using nlohmann::json;

const std::vector<std::string> kScenarios = {"frontal", "lateral", "pit", "rompibles", "derrumbe", "rendimiento"};

// A value as the summary line shows it: numbers in decimal, lists in brackets, records as key: value lists.
std::string summaryText(const json& value, bool quoted = false) {
    // Only nested strings get quotes, and nothing inside them is escaped: a top-level "ok" prints
    // as ok, the list holding it as ["ok"].
    if (value.is_string()) return quoted ? "\"" + value.get<std::string>() + "\"" : value.get<std::string>();
    if (value.is_array()) {
        std::string text = "[";
        for (size_t i = 0; i < value.size(); ++i) text += (i ? ", " : "") + summaryText(value[i], true);
        return text + "]";
    }
    if (value.is_object()) {
        std::string text = "[";
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            text += (first ? "\"" : ", \"") + key + "\": " + summaryText(member, true);
            first = false;
        }
        return text + "]";
    }
    // Numbers, booleans and null are left to the JSON library's own text.
    return value.dump();
}

std::string summaryLine(const std::string& name, const json& record) {
    std::vector<std::string> members;
    for (const auto& [key, value] : record.items())
        if (key != "log") members.push_back(key + "=" + summaryText(value));
    // Sorts the finished "key=value" texts, not the keys: "a1=2" comes before "a=1", because '1'
    // sorts below '='.
    std::sort(members.begin(), members.end());
    std::string line = "— " + name + ": ";
    for (size_t i = 0; i < members.size(); ++i) line += (i ? " · " : "") + members[i];
    return line;
}

std::vector<std::string> lastLines(const std::vector<std::string>& lines, size_t count) {
    // The min keeps the start inside the list: of 45 lines a count of 30 takes those from index 15
    // on, of 12 lines it takes all.
    return {lines.end() - std::ptrdiff_t(std::min(count, lines.size())), lines.end()};
}

}  // namespace

std::vector<std::string> crashTestScenarios(const std::string& argument) {
    if (argument == "all") return kScenarios;
    std::vector<std::string> names;
    // Pieces are views into the argument, so each is copied into a string of its own. Unknown
    // names pass through here; runCrashTest compares them with kScenarios.
    for (std::string_view piece : splitPieces(argument, ',')) names.emplace_back(piece);
    return names;
}

int runCrashTest(const Options& options, const std::string& scenarios) {
    const auto rig = CrashTestRig::make(options);
    if (!rig) return 1;
    Engine& engine = rig->engine();
    // These settings belong to no rig or engine instance, and nothing here puts them back after
    // the run.
    AIConfig::maxTraffic = 0;
    AIConfig::police = false;
    engine.loadCar();
    if (!engine.car) {
        warn("sin coche del jugador");
        return 1;
    }

    // The sound world's library and mixer, for the crash sounds; no output is opened.
    SFXWorld::shared().prepare(engine.data->root, 48000);
    const std::vector<std::string> names = crashTestScenarios(scenarios);
    for (const std::string& n : names)
        if (std::find(kScenarios.begin(), kScenarios.end(), n) == kScenarios.end())
            CommandLine::notAmong("--crash-test", n, kScenarios, "su informe dice escenario desconocido");
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    std::printf("Prueba de choques: %s · %d coches con volúmenes, %d rompibles\n", list.c_str(),
                int(rig->crash->data->carBounds.size()), int(rig->crash->smackables.all.size()));

    const auto s = rig->straight(rig->start, 140);
    if (!s) {
        warn("no hay un tramo recto cerca");
        return 1;
    }
    // Angle from the x axis, counter-clockwise: a road running along +y gives 90° in the line
    // below.
    const float heading = std::atan2(s->dir.y, s->dir.x);
    std::printf("Tramo recto: segmento %d desde (%.0f, %.0f, %.0f) rumbo %.0f°\n", s->seg, double(s->start.x),
                double(s->start.y), double(s->start.z), double(heading * 180 / kPi));
    std::fflush(stdout);

    CrashStage stage(*rig, rig->start, *s);
    engine.camPos = s->start;
    stage.reset(s->start, heading);
    // A timeout does not stop the run; the scenarios start with whatever has loaded in 120 s.
    rig->load(120);

    json report = json::object();
    bool allRan = true;
    for (const std::string& name : names) {
        json record = stage.play(name);
        // An error record, or one left empty by a car that could not be made.
        allRan = allRan && !record.contains("error") && !record.empty();
        // Name and log are added only after the check above, since they would make an empty record
        // look filled.
        record["scenario"] = name;
        record["log"] = lastLines(rig->crash->logLines, 30);
        std::printf("%s\n", summaryLine(name, record).c_str());
        std::fflush(stdout);
        // The move empties the record, so it has to follow the summary line.
        report[name] = std::move(record);
    }

    const std::map<std::string, int64_t>& requested = rig->crash->sounds.requested;
    report["sounds"] = requested;
    std::string stitches;
    for (const auto& [stitch, count] : requested)
        stitches += (stitches.empty() ? "" : " ") + stitch + "×" + std::to_string(count);
    std::printf("Golpes (stitches pedidos): %s\n", stitches.c_str());
    std::printf("Coste de los choques: mediana %.3f ms, p95 %.3f ms por fotograma\n", pct(rig->crashMs, 0.5),
                pct(rig->crashMs, 0.95));
    std::fflush(stdout);

    if (rig->base) {
        const std::string path = *rig->base + "-crash.json";
        if (!writeReport(report, path)) return 1;
        std::printf("Resultados: %s\n", path.c_str());
    }
    // A scenario that could not run is no result: its record says why.
    return allRan ? 0 : 1;
}

}  // namespace sorvanne
