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

std::string lowerScenario(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

}  // namespace

template <class F>
void FEUI::editRace(F&& change) {
    if (!hud || !hud->race()) return;
    FEHud::RaceState state = *hud->race();
    change(state);
    hud->setRace(std::move(state));
}

void FEUI::beginRace(const RaceHUDSetup& setup) {
    if (!hud) return;
    hud->setRace(FEHud::RaceState(setup));
    if (dragHud) dragHud->setRace(hud->race());
}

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
        if (!racers.empty()) r.racerCount = int(racers.size());
    });
}

void FEUI::setNextCheckpoint(std::optional<glm::vec3> position) {
    editRace([&](FEHud::RaceState& r) { r.nextCheckpoint = position; });
}

void FEUI::setRoute(const std::vector<glm::vec3>& points) {
    editRace([&](FEHud::RaceState& r) { r.route = points; });
}

void FEUI::setRacerBlips(const std::vector<glm::vec3>& positions) {
    editRace([&](FEHud::RaceState& r) { r.blips = positions; });
}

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

void FEUI::showMessage(const RaceHUDMessage& message) {
    if (hud) hud->pendingMessages.push_back(message);
}

void FEUI::startScenario(const std::string& name) {
    hudScenario = name;
    const std::string lower = lowerScenario(name);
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
    for (const KindWord& w : kWords)
        if (lower.find(w.word) != std::string::npos) {
            kind = w.kind;
            laps = w.laps;
            break;
        }
    const std::string player = assets->language() == "spanish" ? "Jugador" : "Player";
    RaceHUDSetup setup;
    setup.kind = kind;
    setup.laps = laps;
    for (int i = 0; i < 4; ++i)
        setup.racers.push_back({i == 1 ? player : kDemoRacers[i % 4], i == 1, false, 60.0f - 45.0f * float(i), i + 1, 0});
    setup.showMinimap = true;
    setup.checkpointCount = kind == RaceKind::tollbooth ? 6 : kind == RaceKind::speedtrap ? 5 : 0;
    setup.eventID = kind == RaceKind::sprint      ? "1.2.1"
                    : kind == RaceKind::tollbooth ? "1.5.1"
                    : kind == RaceKind::speedtrap ? "1.4.1"
                                                  : "1.1.1";
    beginRace(setup);
    setPosition(2, 4);
    setLap(2, laps);
    setTimer(83.47, 41.2, 40.9);
    setProgress(46);
    setSpeedtrap(92, 2, setup.checkpointCount);
    if (const auto car = host.playerCar ? host.playerCar() : std::nullopt) {
        const glm::vec3 p = car->first;
        const glm::vec3 d(std::cos(car->second), std::sin(car->second), 0);
        setRacerBlips({p + 60.0f * d + glm::vec3(4, 0, 0), p - 40.0f * d});
        setNextCheckpoint(p + 180.0f * d);
    }
    if (lower.find("countdown") != std::string::npos) showCountdown(lower.ends_with("go") ? 0 : 3);
    if (lower.find("wrongway") != std::string::npos) showMessage({RaceHUDMessage::WrongWay{true}});
    if (lower.find("final") != std::string::npos) showMessage({RaceHUDMessage::FinalLap{}});
    if (lower.find("toll") != std::string::npos) showMessage({RaceHUDMessage::Tollbooth{12.5}});
    if (kind == RaceKind::drag) setDrag(2, 0.3f);
}

HudInput FEUI::scenarioInput(const HudInput& input, const std::string&) {
    HudInput out = input;
    out.speed = std::max(out.speed, 41.7f);
    out.rpm = std::max(out.rpm, 6100.0f);
    out.gear = std::max(out.gear, 5);
    out.nos = 0.7f;
    out.speedBreaker = 1.0f;
    out.heat = 1.3f;
    ++scenarioFrames;
    return out;
}

}  // namespace sorvanne
