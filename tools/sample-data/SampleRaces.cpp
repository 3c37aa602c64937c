// The race database of the sample city, races.json: one event of each kind on the road grid (and
// a second toll-booth run and challenge), fifteen rival bins with a world race, a boss race and a
// milestone each, the prologue's bin 16 with its five short races and pursuit milestones, the
// quick races' bin 21 with a circuit and its reverse twin (the college area; the sprint is on the
// coast, the rest in the city), and four barrier groups closing side
// streets (one with a wall file, one from its lines, one drive-through, one drawn with a model). Every event's length is its route's length along the grid.
#include "SampleCity.h"
#include "SampleFiles.h"
#include "SampleGLB.h"

#include <cmath>
#include <cstring>

namespace sample {
namespace {

struct Point {
    float x, y;
};

// The middle of the lanes running the way of travel, right of the centre line: 3.6 m on the
// avenues, 5.1 m where the avenue y = 700 counts its parking lanes, varying evenly along a
// segment between its junctions (every 100 m). Every race runs on the avenues.
float laneCentre(Point p, bool alongY) {
    auto atJunction = [](float y) { return std::lround(y) == 700 ? 5.1f : 3.6f; };
    if (!alongY) return atJunction(p.y);
    const float below = std::floor(p.y / 100) * 100, f = (p.y - below) / 100;
    return atJunction(below) + f * (atJunction(below + 100) - atJunction(below));
}

// Metres of the racing line over `laps` passes of the road pieces between consecutive points (the
// first point is the start, the last the finish): each piece shifted onto its lane centre, each
// bend joined straight across from one lane centre to the next.
int routeLength(const std::vector<Point>& points, int laps = 1) {
    double lap = 0;
    bool first = true;
    Point lastEnd{};
    for (size_t i = 1; i < points.size(); ++i) {
        const Point a = points[i - 1], b = points[i];
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        const float tx = (b.x - a.x) / len, ty = (b.y - a.y) / len;
        const bool alongY = std::abs(ty) > std::abs(tx);
        const float ca = laneCentre(a, alongY), cb = laneCentre(b, alongY);
        const Point start{a.x + ca * ty, a.y - ca * tx}, end{b.x + cb * ty, b.y - cb * tx};
        if (!first) lap += std::hypot(start.x - lastEnd.x, start.y - lastEnd.y);
        lap += std::hypot(end.x - start.x, end.y - start.y);
        lastEnd = end;
        first = false;
    }
    return int(std::lround(lap * laps));
}

Json pos(Point p, float z = city::kGroundZ) { return {p.x, p.y, z}; }

// A gate across the road at p, crossed heading `yaw` degrees; 40 m wide like the sample roads.
Json gate(Point p, int yaw, const char* name) { return {{"name", name}, {"pos", pos(p)}, {"yaw", yaw}, {"dims", {1, 40, 8}}}; }

Json opponent(const std::string& name, const Json& extra = Json::object()) {
    Json o = extra;
    o["name"] = name;
    return o;
}

// Every required key of an event, with the values most events share.
Json event(const std::string& id, const std::string& eventId, const std::string& kind, Point start, int yaw,
           const std::vector<Point>& route) {
    return {{"id", id},
            {"eventId", eventId},
            {"kind", kind},
            {"bin", "B15"},
            {"binIndex", 15},
            {"bossRace", false},
            {"region", "city"},
            {"laps", 1},
            {"length", routeLength(route)},
            {"cash", 1000},
            {"reputation", 250},
            {"looping", false},
            {"knockoutsPerLap", 1},
            {"timeLimit", 0},
            {"copsInRace", false},
            {"scriptedCops", false},
            {"pursuitRace", false},
            {"trafficLevel", 20},
            {"maxHeat", 1},
            {"forceHeat", 0},
            {"useWorldHeat", false},
            {"doCountdown", true},
            {"rollingStart", false},
            {"initialSpeed", 0},
            {"rankByPoints", false},
            {"rivalBestTime", 0},
            {"targets", {{"gold", 60}, {"silver", 75}, {"bronze", 90}}},
            {"catchUp", {{"enabled", true}, {"override", false}, {"skill", {0.2}}, {"spread", {1000}}, {"integral", 0}, {"derivative", 0}}},
            {"availableQuickRace", true},
            {"initiallyUnlocked", true},
            {"challengeSeries", false},
            {"unlockRaces", Json::array()},
            {"checkpointsVisible", true},
            {"start", {{"name", "SALIDA"}, {"pos", pos(start)}, {"yaw", yaw}}},
            {"checkpoints", Json::array()},
            {"speedtraps", Json::array()},
            {"shortcuts", Json::array()},
            {"resets", Json::array()},
            {"copSpawns", Json::array()},
            {"opponents", Json::array()},
            {"barriers", Json::array()},
            // At the start line, a metre above the road.
            {"engage", {{"name", id + "_ENGAGE"}, {"pos", pos(start, city::kGroundZ + 1)}, {"radius", 10}}}};
}

Json barrierRef(const std::string& group) { return {{"group", group}, {"flipped", false}}; }

Json events() {
    Json list = Json::array();

    // Markers stand between junctions, where the road they belong to is the only one near.

    // Sprint along the avenue y = 100, one opponent of each car source.
    Json sprint = event("SPRINT_AVENIDA", "1.1.1", "sprint", {150, 100}, 0, {{150, 100}, {650, 100}});
    sprint["checkpoints"] = Json::array({gate({450, 100}, 0, "CP1")});
    sprint["finish"] = gate({650, 100}, 0, "META");
    sprint["opponents"] = {opponent("ALA", {{"preset", "M3GTRALERON"}, {"skill", 80}}),
                           opponent("CUPE", {{"carType", "RIVALCOUPE"}, {"racerName", "Cupé"}}),
                           opponent("SOMBRA", {{"minPerformance", 0.5}})};
    sprint["barriers"] = Json::array({barrierRef("BARRIER_MODEL")});
    sprint["region"] = "coastal";
    list.push_back(sprint);

    // Circuit of two laps round the square of avenues x, y = 100 … 400 against four opponents;
    // the gate at (150, 400) keeps it off the path across the park from (200, 400) to (100, 300).
    const std::vector<Point> lap = {{150, 100}, {400, 100}, {400, 400}, {100, 400}, {100, 100}, {150, 100}};
    Json circuit = event("CIRCUITO_PLAZA", "1.2.1", "circuit", lap[0], 0, lap);
    circuit["laps"] = 2;
    circuit["length"] = routeLength(lap, 2);
    circuit["looping"] = true;
    circuit["checkpoints"] = {gate({400, 250}, 90, "CP1"), gate({250, 400}, 180, "CP2"), gate({150, 400}, 180, "CP3"),
                              gate({100, 250}, 270, "CP4")};
    circuit["finish"] = gate(lap[0], 0, "META");
    circuit["resets"] = {{{"name", "PARQUE"}, {"pos", pos({250, 250})}, {"yaw", 0}, {"width", 30}}};
    circuit["opponents"] = {opponent("ALA", {{"preset", "M3GTRALERON"}}), opponent("RAYO", {{"preset", "M3GTRALERON"}, {"skill", 70}}),
                            opponent("NUBE", {{"preset", "M3GTRALERON"}, {"skill", 60}}),
                            opponent("BRISA", {{"preset", "M3GTRALERON"}, {"skill", 50}})};
    circuit["barriers"] = {barrierRef("BARRIER_LINES"), barrierRef("BARRIER_DRIVE_THROUGH")};
    list.push_back(circuit);

    // Knock-out of three laps round the square x, y = 400 … 700 against three opponents, the
    // last of them the bin's rival; the gate at (450, 700) keeps it off the streets x = 500 and
    // y = 600, as short as the square's corner.
    const std::vector<Point> square = {{450, 400}, {700, 400}, {700, 700}, {400, 700}, {400, 400}, {450, 400}};
    Json knockout = event("ELIMINACION_NORTE", "1.3.1", "knockout", square[0], 0, square);
    knockout["bossRace"] = true;
    knockout["laps"] = 3;
    knockout["length"] = routeLength(square, 3);
    knockout["looping"] = true;
    knockout["checkpoints"] = {gate({700, 550}, 90, "CP1"), gate({550, 700}, 180, "CP2"), gate({450, 700}, 180, "CP3"),
                               gate({400, 550}, 270, "CP4")};
    knockout["finish"] = gate(square[0], 0, "META");
    knockout["opponents"] = {opponent("ALA", {{"preset", "M3GTRALERON"}}), opponent("CUPE", {{"carType", "RIVALCOUPE"}}),
                             opponent("rivals/corredor_jefe", {{"boss", true}, {"preset", "RIVALCOUPEJEFE"}})};
    list.push_back(knockout);

    // Drag down the avenue x = 700, two lanes each way.
    Json drag = event("DRAG_ESTE", "1.4.1", "drag", {700, 150}, 90, {{700, 150}, {700, 550}});
    drag["finish"] = gate({700, 550}, 90, "META");
    drag["opponents"] = Json::array({opponent("ALA", {{"preset", "M3GTRALERON"}})});
    list.push_back(drag);

    // Speed traps up the avenue x = 100 from a rolling start, ranked by the sum of the speeds.
    Json speedtrap = event("RADAR_OESTE", "1.5.1", "speedtrap", {100, 450}, 90, {{100, 450}, {100, 680}});
    speedtrap["rankByPoints"] = true;
    speedtrap["doCountdown"] = false;
    speedtrap["rollingStart"] = true;
    speedtrap["finish"] = gate({100, 680}, 90, "META");
    speedtrap["speedtraps"] = {
        {{"name", "RADAR1"}, {"pos", pos({100, 500})}, {"radius", 15}, {"threshold", 120}, {"bounty", 100}},
        {{"name", "RADAR2"}, {"pos", pos({100, 650})}, {"radius", 15}, {"threshold", 140}, {"bounty", 150}}};
    speedtrap["opponents"] = Json::array({opponent("ALA", {{"preset", "M3GTRALERON"}})});
    list.push_back(speedtrap);

    // Toll booths up the avenue x = 400, each adding time to a 20 s clock: the first is 80 m away.
    Json tollbooth = event("PEAJE_CENTRO", "1.6.1", "tollbooth", {400, 450}, 90, {{400, 450}, {400, 680}});
    tollbooth["timeLimit"] = 20;
    Json booth1 = gate({400, 530}, 90, "PEAJE1"), booth2 = gate({400, 610}, 90, "PEAJE2");
    booth1["timeBonus"] = 10;
    booth2["timeBonus"] = 8;
    tollbooth["checkpoints"] = {booth1, booth2};
    tollbooth["finish"] = gate({400, 680}, 90, "META");
    list.push_back(tollbooth);

    // A challenge without gates: destroy three police cars.
    Json challenge = event("DESAFIO_POLICIA", "1.7.1", "challenge", {300, 100}, 0, {{300, 100}});
    challenge["doCountdown"] = false;
    challenge["copsInRace"] = true;
    challenge["challengeSeries"] = true;
    challenge["availableQuickRace"] = false;
    challenge["forceHeat"] = 2;
    challenge["maxHeat"] = 3;
    challenge["challenge"] = {{"milestone", "cops_destroyed"}, {"threshold", 3}, {"biggerIsBetter", true}, {"epic", false}};
    list.push_back(challenge);

    // A toll-booth run up the avenue x = 700 whose 3 s clock runs out long before its first booth.
    Json shortToll = event("PEAJE_CORTO", "1.6.2", "tollbooth", {700, 450}, 90, {{700, 450}, {700, 680}});
    shortToll["timeLimit"] = 3;
    Json farBooth = gate({700, 610}, 90, "PEAJE1");
    farBooth["timeBonus"] = 10;
    shortToll["checkpoints"] = Json::array({farBooth});
    shortToll["finish"] = gate({700, 680}, 90, "META");
    list.push_back(shortToll);

    // A challenge won by keeping a pursuit going for 10 s.
    Json chase = event("DESAFIO_PERSECUCION", "1.7.2", "challenge", {550, 100}, 0, {{550, 100}});
    chase["doCountdown"] = false;
    chase["copsInRace"] = true;
    chase["challengeSeries"] = true;
    chase["availableQuickRace"] = false;
    chase["challenge"] = {{"milestone", "pursuit_length"}, {"threshold", 10}, {"biggerIsBetter", true}, {"epic", false}};
    list.push_back(chase);

    // The prologue's five races of bin 16, started by the prologue, never offered in the world:
    // short sprints up the avenue y = 100 and one lap round the square x, y = 100 … 300, whose
    // gates stand 50 m past each corner so the road to each is the one way round. No opponents:
    // the autopilot wins what the scripts do not end first.
    const std::vector<Point> prologueLap = {{150, 100}, {300, 100}, {300, 300}, {100, 300}, {100, 100}, {150, 100}};
    const std::pair<const char*, int> prologue[] = {{"16.1.0", 500}, {"16.2.2", 750}, {"16.2.3", 1000}, {"16.1.1", 1250},
                                                    {"16.2.1", 1500}};
    for (const auto& [eventId, cash] : prologue) {
        const bool sprintRace = eventId[3] == '1';
        const Point finish{650, 100};
        Json race = sprintRace ? event(std::string("PROLOGO_") + eventId, eventId, "sprint", {150, 100}, 0,
                                       {{150, 100}, finish})
                               : event(std::string("PROLOGO_") + eventId, eventId, "circuit", prologueLap[0], 0,
                                       prologueLap);
        if (sprintRace) {
            race["checkpoints"] = Json::array({gate({finish.x - 200, 100}, 0, "CP1")});
            race["finish"] = gate(finish, 0, "META");
        } else {
            race["looping"] = true;
            race["checkpoints"] = {gate({300, 150}, 90, "CP1"), gate({250, 300}, 180, "CP2"),
                                   gate({100, 250}, 270, "CP3")};
            race["finish"] = gate(prologueLap[0], 0, "META");
        }
        race["bin"] = "B16";
        race["binIndex"] = 16;
        race["cash"] = cash;
        race["availableQuickRace"] = false;
        race.erase("engage");
        list.push_back(race);
    }

    // The quick race's circuit: one lap of the square of avenues x, y = 100 … 400 (well over 20 s
    // for the autopilot), kept out of the world; its ".r" twin runs the square the other way.
    Json quick = event("CIRCUITO_RAPIDO", "15.1.1", "circuit", lap[0], 0, lap);
    quick["looping"] = true;
    quick["checkpoints"] = circuit["checkpoints"];
    quick["finish"] = gate(lap[0], 0, "META");
    quick["opponents"] = {opponent("ALA", {{"preset", "M3GTRALERON"}}), opponent("RAYO", {{"preset", "M3GTRALERON"}, {"skill", 70}}),
                          opponent("NUBE", {{"preset", "M3GTRALERON"}, {"skill", 60}})};
    quick["barriers"] = circuit["barriers"];
    quick.erase("engage");
    const std::vector<Point> back(lap.rbegin(), lap.rend());
    Json reversed = event("CIRCUITO_RAPIDO_R", "15.1.1.r", "circuit", back[0], 180, back);
    reversed["looping"] = true;
    reversed["opponents"] = quick["opponents"];
    reversed["barriers"] = quick["barriers"];
    reversed["checkpoints"] = {gate({100, 250}, 90, "CP1"), gate({150, 400}, 0, "CP2"), gate({250, 400}, 0, "CP3"),
                               gate({400, 250}, 270, "CP4")};
    reversed["finish"] = gate(back[0], 180, "META");
    reversed.erase("engage");
    for (Json* q : {&quick, &reversed}) {
        (*q)["bin"] = "B21";
        (*q)["binIndex"] = 21;
        (*q)["region"] = "college";
        list.push_back(*q);
    }
    return list;
}

const char* const kWorldRaces[] = {"SPRINT_AVENIDA", "CIRCUITO_PLAZA", "DRAG_ESTE", "RADAR_OESTE", "PEAJE_CENTRO", "DESAFIO_POLICIA"};
const char* const kMilestoneTypes[] = {"speedtrap", "pursuit_length", "pursuit_evasion_time", "cops_damaged",
                                       "cops_destroyed", "cost_to_state", "infractions"};

Json milestones() {
    Json list = Json::array();
    for (int bin = 15; bin >= 1; --bin) {
        const std::string type = kMilestoneTypes[(15 - bin) % std::size(kMilestoneTypes)];
        Json m = {{"id", "HITO_" + std::to_string(bin)}, {"binIndex", bin}, {"type", type}, {"goalEasy", type == "speedtrap" ? 150 : 3},
                  {"goalHard", type == "speedtrap" ? 200 : 6}, {"bounty", 500 * (16 - bin)}};
        if (type == "speedtrap") {
            m["pos"] = pos({700, 250});
            m["radius"] = 20;
        }
        list.push_back(m);
    }
    // The pursuit milestones no rival bin has, in the prologue's bin.
    const char* const prologueTypes[] = {"roadblocks_dodged", "spike_strips_dodged", "bounty_in_pursuit",
                                         "cost_to_state_in_pursuit", "total_infractions"};
    for (size_t i = 0; i < std::size(prologueTypes); ++i)
        list.push_back({{"id", "HITO_16_" + std::to_string(i + 1)}, {"binIndex", 16}, {"type", prologueTypes[i]},
                        {"goalEasy", 2}, {"goalHard", 4}, {"bounty", 250}});
    return list;
}

Json bins() {
    Json list = Json::array();
    for (int bin = 15; bin >= 1; --bin) {
        Json b = {{"id", "B" + std::to_string(bin)},
                  {"binIndex", bin},
                  {"boss", "rivals/corredor_" + std::to_string(bin)},
                  {"bossPreset", "RIVALCOUPEJEFE"},
                  {"bossSkill", 90},
                  {"worldRaces", {kWorldRaces[(15 - bin) % std::size(kWorldRaces)]}},
                  {"bossRaces", {"ELIMINACION_NORTE"}},
                  {"requiredBounty", 500 * (16 - bin)},
                  {"requiredRacesWon", 1},
                  {"requiredChallenges", 1},
                  {"barriers", bin >= 8 ? Json::array({barrierRef("BARRIER_LOCKED_NORTE")}) : Json::array()},
                  {"heat", {{"base", bin > 10 ? 1 : 2}, {"max", bin > 5 ? 3 : 5}, {"scale", 1}}},
                  {"rewards", {{{"id", "PREMIO_" + std::to_string(bin)}, {"type", "cash_bonus"}, {"cash", 5000}}}},
                  {"milestones", {"HITO_" + std::to_string(bin)}}};
        list.push_back(b);
    }
    // The prologue: no rival, no races offered, its pursuit milestones.
    Json milestones16 = Json::array();
    for (int i = 1; i <= 5; ++i) milestones16.push_back("HITO_16_" + std::to_string(i));
    list.push_back({{"id", "B16"},
                    {"binIndex", 16},
                    {"worldRaces", Json::array()},
                    {"bossRaces", Json::array()},
                    {"requiredBounty", 0},
                    {"requiredRacesWon", 0},
                    {"requiredChallenges", 0},
                    {"barriers", Json::array()},
                    {"heat", {{"base", 1}, {"max", 2}, {"scale", 1}}},
                    {"rewards", Json::array()},
                    {"milestones", milestones16}});
    // Quick races only: no rival, nothing in the career's world.
    list.push_back({{"id", "B21"},
                    {"binIndex", 21},
                    {"worldRaces", {"CIRCUITO_RAPIDO"}},
                    {"bossRaces", Json::array()},
                    {"requiredBounty", 0},
                    {"requiredRacesWon", 0},
                    {"requiredChallenges", 0},
                    {"barriers", Json::array()},
                    {"heat", {{"base", 1}, {"max", 1}, {"scale", 1}}},
                    {"rewards", Json::array()},
                    {"milestones", Json::array()}});
    return list;
}

constexpr int kLockedWallFile = 7;

// Each group closes one side street with a line across it, away from every event's route.
Json barrierGroups() {
    return {{"BARRIER_LOCKED_NORTE",
             {{"hash", "0a1b2c3d"}, {"number", kLockedWallFile}, {"driveThrough", false},
              {"min", {280, 729, -1}}, {"max", {320, 731, 3}}, {"lines", {{280, 730, 320, 730}}}}},
            {"BARRIER_LINES",
             {{"hash", "1b2c3d4e"}, {"driveThrough", false}, {"min", {180, 129, 0}}, {"max", {220, 131, 2}},
              {"lines", {{180, 130, 220, 130}}}}},
            {"BARRIER_DRIVE_THROUGH", {{"hash", "2c3d4e5f"}, {"driveThrough", true}, {"lines", {{130, 180, 130, 220}}}}},
            {"BARRIER_MODEL",
             {{"hash", "3d4e5f60"}, {"glb", "barriers/valla.glb"}, {"driveThrough", false}, {"min", {729, 280, 0}},
              {"max", {731, 320, 2}}, {"lines", {{730, 280, 730, 320}}}}}};
}

void putRace32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// A collision file with one ground triangle (which the barrier reader skips) and one wall.
std::vector<uint8_t> wallFile() {
    std::vector<uint8_t> out = {'Z', 'D', 'R', 'C'};
    putRace32(out, 1);
    putRace32(out, 1);
    putRace32(out, 1);
    const float floats[] = {280, 725, 0, 320, 725, 0, 300, 735, 0,  // triangle
                            280, 730, 320, 730, 3.5f, -1};          // wall, heights in either order
    for (const float f : floats) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        putRace32(out, bits);
    }
    return out;
}

// A striped fence standing on the line of BARRIER_MODEL.
std::vector<uint8_t> fenceModel() {
    GLBWriter glb;
    const int material = glb.material({{"name", "VALLA"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.9, 0.35, 0.1, 1.0}}}}});
    MeshPrimitive fence;
    fence.material = material;
    fence.box({729.6f, 280, city::kGroundZ}, {730.4f, 320, city::kGroundZ + 1.2f}, 1, true, false);
    glb.setRoots({glb.node({{"name", "VALLA"}, {"mesh", glb.mesh("VALLA", {fence})}})});
    return glb.bytes();
}

}  // namespace

void writeRaces(const fs::path& dataFolder) {
    writeJson(dataFolder / "races.json",
              {{"events", events()}, {"bins", bins()}, {"milestones", milestones()}, {"barrierGroups", barrierGroups()}});
    writeBytes(dataFolder / "collision" / "groups" / (std::to_string(kLockedWallFile) + ".bin"), wallFile());
    writeBytes(dataFolder / "barriers" / "valla.glb", fenceModel());
}

}  // namespace sample
