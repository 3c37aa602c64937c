#include "career/Prologue.h"

#include "career/Career.h"
#include "core/Config.h"
#include "core/Warn.h"
#include "race/RaceData.h"
#include "race/RaceSession.h"
#include "race/RaceSystem.h"
#include "script/ScriptActivity.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <limits>

namespace sorvanne {
namespace {

bool prologueWon(const CareerSave& save, const std::string& id) {
    return std::find(save.racesWon.begin(), save.racesWon.end(), id) != save.racesWon.end();
}

bool allFinite(const std::vector<float>& values, size_t count) {
    return std::all_of(values.begin(), values.begin() + std::ptrdiff_t(count), [](float v) { return std::isfinite(v); });
}

}  // namespace

Prologue& Prologue::shared() {
    static Prologue prologue;
    return prologue;
}

Prologue::Prologue() {
    log = [](const std::string& line) { report(line); };
}

Prologue::~Prologue() = default;

void Prologue::attach(Host host) {
    detach(host_.engine);
    host_ = std::move(host);
}

void Prologue::detach(const void* engine) {
    if (host_.engine != engine) return;
    hook_.reset();
    host_ = Host{};
    active_ = false;
    waitingForCar_ = false;
    drive_.reset();
    retired_.reset();
    pending_ = nullptr;
    awaitedWin_.reset();
    gpsTarget.reset();
    // A race of the old engine that ends later is no longer the prologue's.
    ++binding_;
}

void Prologue::step(const std::string& name) {
    if (onStep) onStep(name);
}

void Prologue::hook() {
    if (hook_ || !host_.engine || !host_.frameHooks) return;
    hook_ = host_.frameHooks->add([this](float dt) { frame(dt); });
}

void Prologue::run() {
    hook();
    active_ = true;
    // Whatever was to follow the last race is what this call does.
    pending_ = nullptr;
    awaitedWin_.reset();
    // The step is read from the save alone: a wait at the lot goes, and so does a drive when the
    // save is back at a race (a new career over a saved one); a drive under way goes on as it is.
    waitingForCar_ = false;
    if (Career::shared().save.prologueCarLost != true)
        if (const RaceEvent* event = nextRace()) {
            retireDrive();
            start(*event);
            return;
        }
    afterCarLot();
}

const RaceEvent* Prologue::nextRace() const {
    RaceSystem* races = host_.engine && host_.races ? host_.races() : nullptr;
    if (!races) return nullptr;
    for (const char* key : Career::kPrologueEvents)
        if (const RaceEvent* event = races->db->event(key); event && !prologueWon(Career::shared().save, event->id))
            return event;
    return nullptr;
}

void Prologue::frame(float dt) {
    retired_.reset();
    if (!active_) return;
    RaceSystem* races = host_.races ? host_.races() : nullptr;
    // A won race is handed on only after its outro: until then it is not yet among the races won.
    const bool recorded = !awaitedWin_ || prologueWon(Career::shared().save, *awaitedWin_);
    if (pending_ && (!races || !races->session) && recorded) {
        awaitedWin_.reset();
        std::exchange(pending_, nullptr)();
    }
    if (waitingForCar_ && !Career::shared().save.cars.empty()) afterCarLot();
    if (drive_) {
        const Car* car = host_.car ? host_.car() : nullptr;
        drive_->update(dt, car ? std::optional(car->position) : std::nullopt);
    }
}

void Prologue::start(const RaceEvent& event) {
    RaceSystem* races = host_.engine && host_.races ? host_.races() : nullptr;
    if (!races) return;
    Career& career = Career::shared();
    if (career.save.currentCar != kStartingCar) {
        career.save.currentCar = kStartingCar;
        career.saveCareer();
    }
    if (host_.car && !host_.car()) {
        Config::playerPreset = kStartingCar;
        if (host_.loadCar) host_.loadCar();
    }
    log("Prólogo: " + event.eventId + " (" + event.id + ")");
    step("race:" + event.eventId);
    // Intro and tutorial movies come with the race system's start of a career race.
    races->start(event, RaceContext::career, std::nullopt, {}, [this, binding = binding_](const RaceOutcome& outcome) {
        if (binding == binding_) raceEnded(outcome);
    });
}

void Prologue::raceEnded(const RaceOutcome& outcome) {
    const RaceEvent& event = outcome.event;
    if (outcome.abandoned) {
        log("Prólogo: " + event.eventId + " abandonada; se retoma al continuar");
        return;
    }
    if (!outcome.playerWon) {
        log("Prólogo: " + event.eventId + " perdida, se repite");
        awaitedWin_.reset();
        pending_ = [this, event] { start(event); };
        return;
    }
    if (event.eventId == "16.1.1") log("Prólogo: escena NIS EndingNis03 (Brenn y Dravik) aún sin reproductor; se salta");
    // The last race ends in the arrest its script asks for.
    if (event.eventId == "16.2.1") return;
    awaitedWin_ = event.id;
    pending_ = [this] { run(); };
}

std::optional<Prologue::CarLotDoor> Prologue::carLot(const std::vector<CarLotDoor>& lots, glm::vec3 near) {
    std::optional<CarLotDoor> best;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (const CarLotDoor& lot : lots) {
        if (lot.door.size() < 3 || lot.out.size() < 2 || !allFinite(lot.door, 3) || !allFinite(lot.out, 2)) continue;
        const float distance = glm::length(glm::vec3(lot.door[0], lot.door[1], lot.door[2]) - near);
        if (!best || distance < bestDistance) {
            best = lot;
            bestDistance = distance;
        }
    }
    return best;
}

void Prologue::jumpToCarLot() {
    // Only the prologue's own race may take the starting car away.
    if (!active_) return;
    Career& career = Career::shared();
    log("Prólogo: arrestado. El BMW se pierde; al concesionario con " + std::to_string(career.save.cash) + " $");
    std::erase(career.save.cars, std::string(kStartingCar));
    career.save.prologueCarLost = true;
    career.saveCareer();
    if (host_.engine) {
        const Car* car = host_.car ? host_.car() : nullptr;
        const std::optional<CarLotDoor> lot =
            carLot(host_.carLots ? host_.carLots() : std::vector<CarLotDoor>{}, car ? car->position : glm::vec3(0));
        if (lot && car) {
            const glm::vec3 door(lot->door[0], lot->door[1], lot->door[2]);
            // The small offsets keep a zero direction from dividing by zero.
            const glm::vec3 n = glm::normalize(glm::vec3(lot->out[0] + 1e-6f, lot->out[1] + 1e-6f, 1e-6f));
            if (host_.placeCar)
                host_.placeCar(door + kLotCarOut * n + glm::vec3(0, 0, kLotCarUp), std::atan2(-lot->out[1], -lot->out[0]),
                               kLotProbe);
            if (host_.setChasePos) host_.setChasePos(door + kLotCameraOut * n + glm::vec3(0, 0, kLotCameraUp));
        }
    }
    step("carlot");
    afterCarLot();
}

void Prologue::retireDrive() {
    if (!drive_) return;
    retired_ = std::move(drive_);
    gpsTarget.reset();
    if (host_.setNextCheckpoint) host_.setNextCheckpoint(std::nullopt);
}

void Prologue::finish() {
    if (!active_) return;
    active_ = false;
    // Its script may be the caller: it goes once that call has returned.
    retired_ = std::move(drive_);
    if (host_.setNextCheckpoint) host_.setNextCheckpoint(std::nullopt);
    log("Prólogo completado: refugio. Lista Negra, bin 15");
    Career& career = Career::shared();
    career.save.currentBin = 15;
    career.save.prologueCarLost.reset();
    career.saveCareer();
    const CareerMovies& movies = career.movies();
    if (career.persist && movies.storyMovies()) {
        movies.playSequence({"STORYFMV_SAF25", "BLACKLIST_15"}, nullptr);
        movies.markSeen("STORYFMV_SAF25");
        movies.markSeen("BLACKLIST_15");
    }
    step("done");
    // Again, so the movies just seen are in the file.
    career.saveCareer();
    career.applyBin();
}

}  // namespace sorvanne
