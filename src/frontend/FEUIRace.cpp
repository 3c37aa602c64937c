// The controller as the single-screen RaceHUD, and the HUD test scenarios.
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {
namespace {

// The test scenarios' racers, in grid order.
constexpr const char* kDemoRacers[4] = {"Dravik", "Tovin", "Hask", "Venro"};

// The lambda takes unsigned char because tolower is undefined for negative values, which a signed
// char yields for non-ASCII bytes.
std::string lowerScenario(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

}  // namespace

// Works on a copy of the race state and hands the whole copy back through setRace. Without a HUD
// or a race `change` is not called, so callbacks may use `hud` unchecked. The template's body
// lives in this file, so its callers must too.
template <class F>
void FEUI::editRace(F&& change) {
    if (!hud || !hud->race()) return;
    FEHud::RaceState state = *hud->race();
    change(state);
    hud->setRace(std::move(state));
}

// Replaces any race state already there with one built from the setup. The drag HUD gets the same
// state if it exists by now; it is made later, on a drag race's first frame.
void FEUI::beginRace(const RaceHUDSetup& setup) {
    if (!hud) return;
    hud->setRace(FEHud::RaceState(setup));
    if (dragHud) dragHud->setRace(hud->race());
}

// With the race state cleared, setters that arrive late find no race in editRace and change
// nothing.
void FEUI::endRace() {
    if (!hud) return;
    hud->setRace(std::nullopt);
    if (dragHud) dragHud->setRace(std::nullopt);
}

void FEUI::showCountdown(int value) {
    editRace([&](FEHud::RaceState& r) { r.countdown = value; });
}

void FEUI::setPosition(int position, int of) {
    editRace([&](FEHud::RaceState& r) {
        r.position = position;
        r.racerCount = of;
    });
}

void FEUI::setLap(int lap, int of) {
    editRace([&](FEHud::RaceState& r) {
        // Compared before r.lap is overwritten, so the message is queued on the step into the last
        // lap and not on repeats: with 2 stored, setLap(3, 3) queues it, and a second setLap(3, 3)
        // does not. The lower bound of 2 keeps one-lap races from announcing a final lap.
        if (r.lap < lap && lap == of && lap >= 2) hud->pendingMessages.push_back({RaceHUDMessage::FinalLap{}});
        r.lap = lap;
        r.laps = of;
    });
}

void FEUI::setTimer(double raceTime, std::optional<double> lapTime, std::optional<double> bestLap) {
    editRace([&](FEHud::RaceState& r) {
        r.raceTime = raceTime;
        r.lapTime = lapTime;
        r.bestLap = bestLap;
    });
}

void FEUI::setProgress(float percent) {
    editRace([&](FEHud::RaceState& r) { r.percentComplete = percent; });
}

void FEUI::setRacers(const std::vector<RaceHUDRacer>& racers) {
    editRace([&](FEHud::RaceState& r) {
        r.racers = racers;
        // An empty list leaves the count given by setPosition in place.
        if (!racers.empty()) r.racerCount = int(racers.size());
    });
}

void FEUI::setNextCheckpoint(std::optional<glm::vec3> position) {
    // Out of a race the marker still shows where the story sends the player.
    if (hud && !hud->race()) hud->roamCheckpoint = position;
    // Does nothing without a race, so a position reaches either the roaming marker or the race
    // state, not both.
    editRace([&](FEHud::RaceState& r) { r.nextCheckpoint = position; });
}

void FEUI::setRoute(const std::vector<glm::vec3>& points) {
    editRace([&](FEHud::RaceState& r) { r.route = points; });
}

void FEUI::setRacerBlips(const std::vector<glm::vec3>& positions) {
    editRace([&](FEHud::RaceState& r) { r.blips = positions; });
}

// `of` overwrites the race's checkpoint count on each call, so callers must pass the full count
// every time.
void FEUI::setSpeedtrap(float totalMps, int passed, int of) {
    editRace([&](FEHud::RaceState& r) {
        r.speedtrapTotal = totalMps;
        r.speedtrapPassed = passed;
        r.checkpointCount = of;
    });
}

void FEUI::setDrag(int shiftQuality, float engineTemp) {
    editRace([&](FEHud::RaceState& r) {
        r.shiftQuality = shiftQuality;
        r.engineTemp = engineTemp;
    });
}

// Bypasses editRace, so messages are queued outside a race as well.
void FEUI::showMessage(const RaceHUDMessage& message) {
    if (hud) hud->pendingMessages.push_back(message);
}

// The name is stored whatever it is; the dialogs and scripted races are then started from its
// lower-case form.
void FEUI::startScenario(const std::string& name) {
    hudScenario = name;
    const std::string lower = lowerScenario(name);
    const std::string player = assets->language() == "spanish" ? "Jugador" : "Player";
    if (lower == "results") {
        RaceResults results;
        results.kind = RaceKind::circuit;
        results.playerWon = true;
        results.rows = {{1, player, true, 203.41, 66.2, std::nullopt},
                        {2, kDemoRacers[0], false, 205.88, std::nullopt, std::nullopt},
                        {3, kDemoRacers[2], false, 211.02, std::nullopt, std::nullopt},
                        {4, kDemoRacers[3], false, std::nullopt, std::nullopt, std::nullopt}};
        showResults(results, nullptr);
        return;
    }
    if (lower == "zuredurov") {
        // Fifteen locked rivals; the last has won its races and one milestone of two.
        std::vector<ZuredurovRival> rivals;
        for (int rank = 1; rank <= 15; ++rank) {
            ZuredurovRival r;
            r.rank = rank;
            r.racesRequired = 3;
            r.milestonesRequired = 2;
            r.bounty = 12750;
            r.bountyRequired = 10000;
            // Rank 15 has 3 of 3 races and 12750 of 10000 bounty, so its second milestone is all
            // it lacks.
            if (rank == 15) {
                r.racesWon = 3;
                r.milestonesDone = 1;
            }
            rivals.push_back(r);
        }
        showZuredurov(rivals, 15, nullptr);
        return;
    }
    if (lower == "carwon") {
        showCarWon("Mitsubishi Lancer Evolution VIII", "", 9, nullptr);
        return;
    }
    // Names such as "hud-chase" stop here; their values come from scenarioInput.
    if (!lower.starts_with("race-")) return;
    struct KindWord {
        const char* word;
        RaceKind kind;
        int laps;
    };
    constexpr KindWord kWords[] = {{"sprint", RaceKind::sprint, 1},       {"drag", RaceKind::drag, 1},
                                   {"knockout", RaceKind::knockout, 3},   {"speedtrap", RaceKind::speedtrap, 1},
                                   {"tollbooth", RaceKind::tollbooth, 1}};
    RaceKind kind = RaceKind::circuit;
    int laps = 3;
    // The first word found in table order decides, and a name with none of them stays a three-lap
    // circuit.
    for (const KindWord& w : kWords)
        if (lower.find(w.word) != std::string::npos) {
            kind = w.kind;
            laps = w.laps;
            break;
        }
    RaceHUDSetup setup;
    setup.kind = kind;
    setup.laps = laps;
    // The player takes the second slot in place of the second demo name, matching setPosition(2,
    // 4) below. The distances step down by 45: 60, 15, -30 and -75.
    for (int i = 0; i < 4; ++i)
        setup.racers.push_back({i == 1 ? player : kDemoRacers[i % 4], i == 1, false, 60.0f - 45.0f * float(i), i + 1, 0});
    setup.showMinimap = true;
    setup.checkpointCount = kind == RaceKind::tollbooth ? 6 : kind == RaceKind::speedtrap ? 5 : 0;
    setup.eventID = kind == RaceKind::sprint      ? "1.2.1"
                    : kind == RaceKind::tollbooth ? "1.5.1"
                    : kind == RaceKind::speedtrap ? "1.4.1"
                                                  : "1.1.1";
    // Has to come before the setters below, which change nothing until a race state exists.
    beginRace(setup);
    setPosition(2, 4);
    // The kinds above have one or three laps, so lap 2 is not the last one and queues no final-lap
    // message.
    setLap(2, laps);
    setTimer(83.47, 41.2, 40.9);
    setProgress(46);
    // Passes the setup's own count back, since setSpeedtrap overwrites it for every kind of race.
    setSpeedtrap(92, 2, setup.checkpointCount);
    if (const auto car = host.playerCar ? host.playerCar() : std::nullopt) {
        const glm::vec3 p = car->first;
        // The yaw becomes a unit vector in the ground plane, with yaw 0 along +x. One blip lies 60
        // ahead, shifted by 4 in x, the other 40 behind, and the checkpoint is 180 ahead.
        const glm::vec3 d(std::cos(car->second), std::sin(car->second), 0);
        setRacerBlips({p + 60.0f * d + glm::vec3(4, 0, 0), p - 40.0f * d});
        setNextCheckpoint(p + 180.0f * d);
    }
    // "race-countdown-go" shows 0, and other countdown names show 3.
    if (lower.find("countdown") != std::string::npos) showCountdown(lower.ends_with("go") ? 0 : 3);
    if (lower.find("wrongway") != std::string::npos) showMessage({RaceHUDMessage::WrongWay{true}});
    if (lower.find("final") != std::string::npos) showMessage({RaceHUDMessage::FinalLap{}});
    // "toll" is also part of "tollbooth", so every tollbooth scenario gets this message.
    if (lower.find("toll") != std::string::npos) showMessage({RaceHUDMessage::Tollbooth{12.5}});
    if (kind == RaceKind::drag) setDrag(2, 0.3f);
}

// Starts from the live input and overwrites selected fields, so a name matching no branch still
// gets the common values set first. Each call advances the scenario's frame count, so it must be
// called once per frame for the timed changes to keep their pace.
HudInput FEUI::scenarioInput(const HudInput& input, const std::string& scenario) {
    const std::string lower = lowerScenario(scenario);
    const int c = scenarioFrames++;
    // Without a player position the cops are placed around the origin.
    const glm::vec2 base = input.playerPos.value_or(glm::vec2(0));
    const glm::vec2 d = input.playerDir;
    // These are the heading turned by 90 degrees: for d = (1, 0), left is (0, 1) and right is (0,
    // -1).
    const glm::vec2 left(-d.y, d.x), right(d.y, -d.x);
    auto cops = [&](bool inPursuit, std::initializer_list<glm::vec2> at) {
        std::vector<HudBlip> blips;
        for (const glm::vec2 p : at) blips.push_back({p, d, inPursuit, false});
        return blips;
    };
    HudInput out = input;
    // Speed, rpm and gear are only raised to a minimum, so a car that is already faster keeps its
    // own values.
    out.speed = std::max(out.speed, 41.7f);
    out.rpm = std::max(out.rpm, 6100.0f);
    out.gear = std::max(out.gear, 5);
    out.nos = 0.7f;
    out.speedBreaker = 1.0f;
    out.heat = 1.3f;
    // A chase with four cops engaged, two destroyed and three damaged; busted is the same chase
    // standing still, caught once the scenario has run 31 frames.
    auto chase = [&] {
        out.heat = 3.4f;
        out.inPursuit = true;
        out.timeUntilBusted = 0.3f;
        out.costToState = 12750;
        out.timeUntilBackup = 24;
        out.pursuitSeconds = 83.4f;
        out.copsEngaged = 4;
        out.copsDestroyed = 2;
        out.copsDamaged = 3;
        out.cops = cops(true, {base - 25.0f * d + 3.0f * left, base - 60.0f * d + 4.0f * right,
                               base + 140.0f * d + 20.0f * left, base - 300.0f * d});
    };
    if (lower == "hud-free") {
        out.heat = 1.6f;
        out.radarRange = 0.6f;
        out.radarDirection = 0.4f;
        out.cops = cops(false, {base + 220.0f * d + 30.0f * left, base - 150.0f * d + 60.0f * right});
    } else if (lower == "hud-chase") {
        chase();
    } else if (lower == "hud-busted") {
        chase();
        // These assignments must follow chase(), which sets timeUntilBusted to 0.3.
        out.timeUntilBusted = 0.9f;
        out.speed = 0;
        out.rpm = 1000;
        out.gear = 1;
        // pursuitOutcome reacts to a rise of this counter, so it has to be seen at 0 before it
        // turns 1.
        out.bustedCount = c > 30 ? 1 : 0;
    } else if (lower == "hud-cooldown") {
        // chase() is not called here, so fields left unset, such as copsDestroyed, keep the live
        // input's values.
        out.heat = 3.7f;
        out.inPursuit = true;
        out.cooldown = true;
        out.timeUntilBusted = -1;
        out.cooldownRemaining = 22;
        out.cooldownRequired = 60;
        out.costToState = 18400;
        out.pursuitSeconds = 131;
        out.copsEngaged = 3;
        out.cops = cops(true, {base - 420.0f * d + 60.0f * left, base + 380.0f * d + 200.0f * right});
    } else if (lower == "hud-evaded") {
        out.heat = 2.9f;
        // The pursuit ends on the very frame the evaded counter rises: both switch when c goes
        // from 30 to 31.
        out.inPursuit = c < 31;
        out.cooldown = true;
        out.evadedCount = c > 30 ? 1 : 0;
        out.timeUntilBusted = -1;
        out.cooldownRemaining = 0;
        out.costToState = 21250;
        out.pursuitSeconds = 147.3f;
    }
    return out;
}

}  // namespace sorvanne
