// The sample city's AI tables, ai.json: two traffic patterns with their own models, five heat
// levels (roadblocks certain at the third, the helicopter from the fourth), the support table,
// cop attributes, infractions, and one zone of each kind placed on the city; and the helicopter's
// flight sheet. The broken variant gets tables whose entries have the wrong types.
#include "SampleCity.h"
#include "SampleFiles.h"

namespace sample {
namespace {

Json rectangle(const std::string& type, const std::string& data, float x0, float y0, float x1, float y1) {
    return {{"type", type},
            {"data", data.empty() ? Json::array() : Json::array({data})},
            {"bbox", {x0, y0, x1, y1}},
            {"points", {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}};
}

Json cop(const std::string& type, const std::string& model, int count, int chance) {
    return {{"copType", type}, {"model", model}, {"count", count}, {"chance", chance}};
}

Json formation(int id, float duration, float frequency) {
    return {{"formationId", id}, {"duration", duration}, {"frequency", frequency}};
}

Json level(int heat) {
    Json cops = Json::array({cop("copmidsize", "COPMIDSIZE", 1 + heat, heat < 3 ? 100 : 70)});
    if (heat >= 2) cops.push_back(cop("copgto", "COPGTO", heat, heat < 3 ? 20 : 30));
    if (heat >= 4) cops.push_back(cop("copheli", "COPHELI", 1, 100));
    Json formations = Json::array({formation(1, 6, 1)});
    if (heat >= 2) formations.push_back(formation(2, 8, 0.5f));
    if (heat >= 4) formations.push_back(formation(3, 10, 0.5f));
    const float roadblock[] = {0, 30, 100, 60, 80};
    return {{"cops", cops},
            {"formations", formations},
            {"evadetimeout", 15 + 5 * heat},
            {"frontLOSdistance", 120 + 15 * heat},
            {"rearLOSdistance", 40 + 5 * heat},
            {"EvadeSuccessHeatAdjust", 0.95},
            {"TimePerHeatLevel", 45 + 15 * heat},
            {"ScaleEscalationPerBucket", {1.0, 0.85, 0.7}},
            {"BustSpeed", 5},
            {"MeterDeadZoneEvadeDist", 50},
            {"MeterDeadZoneBustedDistance", 35},
            {"HiddenZoneTimeMultiplier", 3},
            {"TimeBetweenCopSpawn", 14 - 2 * heat},
            {"roadblockprobability", roadblock[heat - 1]},
            {"roadblockspikechance", heat >= 3 ? 50 : 0},
            {"CollapseSpeed", 50},
            {"CollapseInnerRadius", 6},
            {"BoxinTightness", 0.5},
            {"SearchModeCityMPH", 45},
            {"SearchModeHwyMPH", 65},
            {"NumPatrolCars", heat < 3 ? 1 : 2},
            {"FullEngagementCopCount", 2 + heat},
            {"SearchModeRoadblockChance", heat >= 3 ? 40 : 0},
            {"SearchModeRoadblockRadius", 800},
            {"StaggerFormationTime", 10},
            {"MaxCopsCollapsing", 4 + heat / 2},
            {"DestroyCopBonusTime", 10},
            {"HeliFuelTime", 60},
            {"heliLOSdistance", 250},
            {"TimeBetweenHeliActive", 90}};
}

Json tables() {
    Json levels = Json::object(), support = Json::object(), heatTable = Json::array(), supportTable = Json::array();
    for (int heat = 1; heat <= 5; ++heat) {
        const std::string name = "heat" + std::to_string(heat), supportName = "support" + std::to_string(heat);
        levels[name] = level(heat);
        heatTable.push_back(name);
        support[supportName] = {{"minimumSupportDelay", 35 - 5 * heat}};
        supportTable.push_back(supportName);
    }
    const Json sedan = {{"vehicle", "traf4dseda"}, {"model", "TRAF4DSEDA"}, {"rate", 3}, {"maxInstances", 16}, {"percent", 100}};
    // A share of the traffic rather than a count: a few vans among the sedans.
    const Json van = {{"vehicle", "trafvan"}, {"model", "TRAFVAN"}, {"rate", 4}, {"maxInstances", 0}, {"percent", 25}};
    const Json pickup = {{"vehicle", "trafpickup"}, {"model", "TRAFPICKUP"}, {"rate", 2}, {"maxInstances", 20}, {"percent", 100}};
    const float sx = city::kSafehouseX, sy = city::kSafehouseY;
    const float span = 250;
    return {{"trafficPatterns",
             {{"default", {{"vehicles", {sedan, van}}, {"spawnTime", 2}, {"speedStreetMph", 35}, {"speedHighwayMph", 55}}},
              {"downtown", {{"vehicles", {pickup}}, {"spawnTime", 1.5}, {"speedStreetMph", 30}, {"speedHighwayMph", 45}}}}},
            {"heatTable", heatTable},
            {"pursuitLevels", levels},
            {"supportTable", supportTable},
            {"pursuitSupport", support},
            {"aiVehicle",
             {{"cops", {{"maxSpeedKmh", 200}, {"topSpeedMultiplier", 1.0}, {"accelerationMultiplier", 1.0},
                        {"repPointsForDestroying", {100, 150, 200, 250, 300}}}},
              {"copgto", {{"maxSpeedKmh", 240}, {"topSpeedMultiplier", 1.15}, {"accelerationMultiplier", 1.3},
                          {"repPointsForDestroying", {200, 250, 300, 350, 400}}}}}},
            {"vehicles",
             {{"copmidsize", {{"model", "COPMIDSIZE"}}},
              {"copgto", {{"model", "COPGTO"}}},
              {"copheli", {{"model", "COPHELI"}}},
              {"traf4dseda", {{"model", "TRAF4DSEDA"}}},
              {"trafpickup", {{"model", "TRAFPICKUP"}}}}},
            {"infractions", {{"speeding", 100}, {"reckless", 250}, {"hitAndRun", 500}, {"resisting", 1000}}},
            {"zones",
             // Downtown is the diamond around the safehouse; the road x = 400 at y = 120 lies outside it.
             {{{"type", "trafficPattern"},
               {"data", {"downtown"}},
               {"bbox", {sx - span, sy - span, sx + span, sy + span}},
               {"points", {{sx, sy - span}, {sx + span, sy}, {sx, sy + span}, {sx - span, sy}}}},
              rectangle("hidden", "", 250, 580, 350, 620),            // under the overpass
              rectangle("pursuitStart", "", 650, 150, 750, 250),      // the avenue x = 700 near y = 200
              rectangle("noCopSpawn", "", sx - 40, sy - 40, sx + 40, sy + 40)}}};
}

// The helicopter's flight sheet in the file's units (x and y in quarter metres, z in sixteenths):
// the ground under the whole city and its highway as two triangles, and a roof 20 m over the road
// x = 300 beside the overpass, under which a player is out of the helicopter's sight.
Json heliSheet() {
    auto tri = [](std::initializer_list<float> xs, std::initializer_list<float> ys, std::initializer_list<float> zs) {
        Json out = Json::array();
        for (const auto* list : {&xs, &ys})
            for (const float v : *list) out.push_back(v * 4);
        for (const float v : zs) out.push_back(v * 16);
        return out;
    };
    const float lo = -100, hi = city::kExtent + 100, east = city::Highway().x1 + 100;
    Json ground = tri({lo, east, east}, {lo, lo, hi}, {0, 0, 0});
    for (const auto& v : tri({lo, east, lo}, {lo, hi, hi}, {0, 0, 0})) ground.push_back(v);
    Json roof = tri({280, 320, 320}, {540, 540, 580}, {20, 20, 20});
    for (const auto& v : tri({280, 320, 280}, {540, 580, 580}, {20, 20, 20})) roof.push_back(v);
    return {{"sections", {{"ground", ground}, {"canopy", roof}}}};
}

}  // namespace

void writeAI(const fs::path& dataFolder) {
    writeJson(dataFolder / "ai.json", tables());
    writeJson(dataFolder / "effects" / "heli-sheet.json", heliSheet());
}

void writeBrokenAI(const fs::path& dataFolder) {
    writeJson(dataFolder / "ai.json",
              {{"trafficPatterns", {"default", "downtown"}},
               {"heatTable", {"heat1", 2}},
               {"pursuitLevels", {{"heat1", {{"cops", {cop("copmidsize", "COPMIDSIZE", 2, 100), "copgto"}}}}}},
               {"supportTable", "support1"},
               {"aiVehicle", {{"cops", {{"maxSpeedKmh", "200"}, {"repPointsForDestroying", {100, "200"}}}}}},
               {"vehicles", {{"copmidsize", {{"model", 7}}}}},
               {"infractions", {{"speeding", "100"}}},
               {"zones", {rectangle("hidden", "", 0, 0, 100, 100), {{"type", "noCopSpawn"}, {"bbox", {0, 0, 100}}}, 5}}});
}

}  // namespace sample
