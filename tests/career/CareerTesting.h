/*
 * Builds a race database by hand and binds the shared Career to it through lambdas that read and
 * write the rig's own members. A test sets members such as driving or strings, calls the career,
 * then reads messages, carWon and lines to see what it asked for. Results of races come from won,
 * so no race has to be driven. Because the career and the AI settings are global, construction
 * replaces the save and the log, and destruction puts settings back; two rigs alive at once would
 * overwrite each other's binding.
 */
#pragma once

// The career bound to a small scripted engine: a race database made by hand, an AI world with its
// police, a car the test moves, and a front end that records what it is asked to show.

#include "ai/AITesting.h"
#include "career/Career.h"
#include "core/Warn.h"
#include "race/RaceData.h"
#include "race/RaceRacer.h"
#include "race/RaceSystem.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne::test {

inline RaceEvent careerEvent(const std::string& id, const std::string& eventId, float cash) {
    RaceEvent e;
    e.id = id;
    e.eventId = eventId;
    e.cash = cash;
    return e;
}

// The race ids must match the events careerDatabase adds: index 7 names "W7" and "JEFE7", which
// are stored there with event ids 7.1.1 and 7.3.1.
inline RaceBin careerBin(int64_t index) {
    RaceBin b;
    b.id = "B" + std::to_string(index);
    b.binIndex = index;
    b.boss = "rivals/corredor_" + std::to_string(index);
    b.worldRaces = {"W" + std::to_string(index)};
    b.bossRaces = {"JEFE" + std::to_string(index)};
    b.requiredRacesWon = 1;
    b.heat = {1, 3, 1};
    return b;
}

// Bins 15 … 1, each with a world race "W<n>" and a boss race "JEFE<n>"; bin 15 has a second boss
// race, the rival's car, a cash bonus, a lock and three milestones. Five prologue races.
inline RaceDatabase careerDatabase() {
    RaceDatabase db = RaceDatabase::decode(R"({"events":[],"bins":[],"milestones":[],"barrierGroups":{}})");
    const char* prologue[] = {"16.1.0", "16.2.2", "16.2.3", "16.1.1", "16.2.1"};
    // The prizes rise from 100 for P0 to 500 for P4, so an amount paid tells which prologue race
    // it came from.
    for (int i = 0; i < 5; ++i) db.events.push_back(careerEvent("P" + std::to_string(i), prologue[i], 100.0f * float(i + 1)));
    for (int n = 15; n >= 1; --n) {
        db.events.push_back(careerEvent("W" + std::to_string(n), std::to_string(n) + ".1.1", 1000));
        db.events.push_back(careerEvent("JEFE" + std::to_string(n), std::to_string(n) + ".3.1", 2000));
        RaceBin bin = careerBin(n);
        if (n == 15) {
            bin.boss = "rivals/el_primero";
            bin.bossPreset = "COCHE_RIVAL";
            bin.bossRaces = {"JEFE15", "JEFE15B"};
            // The second reward is not a cash_bonus. Its amount is large, so a total that counted
            // it by mistake would be off by 99999.
            bin.rewards = {{"PREMIO", "cash_bonus", 5000, std::nullopt}, {"OTRO", "car", 99999, std::nullopt}};
            bin.barriers = {{"BARRIER_LOCKED_NORTE", false}};
            bin.heat = {2, 4, 1};
            bin.milestones = {"RADAR", "HUIDA", "COSTE"};
        }
        db.bins.push_back(bin);
    }
    db.events.push_back(careerEvent("JEFE15B", "15.3.2", 2000));
    db.milestones = {{"RADAR", 15, "speedtrap", 100, 150, 250, std::vector<float>{0, 0, 0}, std::nullopt},
                     {"HUIDA", 15, "pursuit_evasion_time", 60, 30, 500, std::nullopt, std::nullopt},
                     {"COSTE", 15, "cost_to_state", 1000, 2000, 300, std::nullopt, std::nullopt}};
    // Runs after the last push_back, since an event added later would have no key. Both names lead
    // to the same index: "W3" and "3.1.1" find one event. emplace keeps the first entry if a key
    // repeats.
    for (size_t i = 0; i < db.events.size(); ++i) {
        db.byId.emplace(db.events[i].id, i);
        db.byId.emplace(db.events[i].eventId, i);
    }
    return db;
}

// The arguments of one showCarWon call. The rig does not run onContinue; a test calls it to act as
// the player accepting.
struct ShownCarWon {
    std::string car, rival;
    int rank = 0;
    std::function<void()> onContinue;  // what accepting the screen does
};

// Career::shared() bound to the rig for its lifetime, with saving off and its lines recorded.
struct CareerRig {
    explicit CareerRig(RaceDatabase db = careerDatabase(), bool frontEnd = true)
        : system(RaceSystem::Host{}, std::make_shared<const RaceDatabase>(std::move(db))) {
        car->position = {500, 500, 0};
        Career::Host host;
        // The same pointer is given to detach in the destructor.
        host.engine = this;
        host.races = [this] { return &system; };
        host.ai = [this] { return ai.world.get(); };
        // The car object exists from the start but stays hidden from the career until loadCar sets
        // hasCar.
        host.car = [this]() -> const Car* { return hasCar ? car.get() : nullptr; };
        host.loadCar = [this] { hasCar = true; };
        host.driving = [this] { return driving; };
        host.toggleMode = [this] { driving = !driving; };
        host.presetCar = [](const std::string& name) -> std::optional<std::string> {
            if (name == "COCHE_RIVAL") return "RIVALCOUPE";
            return std::nullopt;
        };
        // Without a front end these three callbacks stay empty, which lets a test run the career
        // with nothing to show its messages on.
        if (frontEnd) {
            host.showMessage = [this](const RaceHUDMessage& m) { messages.push_back(m); };
            host.string = [this](uint32_t hash) -> std::optional<std::string> {
                const auto it = strings.find(hash);
                return it == strings.end() ? std::nullopt : std::optional(it->second);
            };
            host.showCarWon = [this](const std::string& c, const std::string& r, int rank, std::function<void()> then) {
                carWon.push_back({c, r, rank, std::move(then)});
            };
        }
        career.attach(std::move(host));
        // The career outlives each rig, so a fresh save removes what an earlier test left in it.
        career.save = CareerSave();
        career.persist = false;
        career.saveURL = folder / "save.json";
        career.log = [this](const std::string& line) { lines.push_back(line); };
    }
    ~CareerRig() {
        // The host's lambdas capture this, so the career has to let go of them before the members
        // are destroyed.
        career.detach(this);
        AIConfig::maxOpenWorldHeat = maxHeat;
        AIConfig::careerBucket = bucket;
        career.persist = true;
        career.saveURL = CareerSave::defaultURL();
        career.log = [](const std::string& line) { report(line); };
    }

    // The id is looked up and dereferenced unchecked, so it must be in the database. Passing
    // std::nullopt as time gives a win without a recorded time.
    RaceOutcome won(const std::string& id, std::optional<double> time = 120, int cash = 0, int bounty = 0) const {
        RaceOutcome o;
        o.event = *system.db->event(id);
        o.context = RaceContext::career;
        o.playerWon = true;
        o.playerPosition = 1;
        o.playerTime = time;
        o.cash = cash;
        o.bounty = bounty;
        return o;
    }
    std::vector<std::string> takeLines() { return std::exchange(lines, {}); }

    AIConfigScope config;
    // Member initializers run before the constructor's body, so these two hold the values from
    // before the career was attached.
    float maxHeat = AIConfig::maxOpenWorldHeat;
    int64_t bucket = AIConfig::careerBucket;
    TempFolder folder;
    SmallAIWorld ai{straightRoad(0, 1000)};
    RaceSystem system;
    std::shared_ptr<Car> car = std::make_shared<Car>();
    bool hasCar = false, driving = false;
    std::map<uint32_t, std::string> strings;
    std::vector<RaceHUDMessage> messages;
    std::vector<ShownCarWon> carWon;
    std::vector<std::string> lines;
    Career& career = Career::shared();
};

}  // namespace sorvanne::test
