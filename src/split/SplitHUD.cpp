/*
 * Feeds one player's race state to two HUDs, the slot's own and a drag one, and lets one of them
 * show at a time. Setters go through edit(), which rewrites the state of both, so either can take
 * over with current values. Messages go instead to the one HUD that current() picks. The drag HUD
 * is made in update(), not in beginRace(), so a race can start before it exists.
 */
#include "split/SplitHUD.h"

#include "core/Warn.h"
#include "frontend/FERuntime.h"
#include "frontend/HudInput.h"

namespace sorvanne {

SplitHUD::SplitHUD(FEAssets& assets_, FEHud::Kind kind_, bool minimap_)
    : assets(assets_), kind(kind_), minimap(minimap_), hud(FEHud::make(assets_, kind_)) {
    // A missing package leaves `hud` null; the object stays usable because later uses test the
    // pointer.
    if (!hud)
        warn(std::string("Pantalla partida: falta el paquete ") + FEHud::packageName(kind) +
             " (reconvierte el paso «frontend» de tools/)");
}

FEHud::Kind SplitHUD::dragKind(FEHud::Kind kind) {
    switch (kind) {
        case FEHud::Kind::split1: return FEHud::Kind::dragSplit1;
        case FEHud::Kind::split2: return FEHud::Kind::dragSplit2;
        default: return FEHud::Kind::drag;
    }
}

FEHud* SplitHUD::current() const {
    return raceKind == RaceKind::drag && dragHud ? dragHud.get() : hud.get();
}

std::vector<FEPackageRT*> SplitHUD::packages() const {
    std::vector<FEPackageRT*> out;
    for (const FEHud* h : {hud.get(), dragHud.get()})
        if (h && h->pkg->visible) out.push_back(h->pkg.get());
    return out;
}

void SplitHUD::update(int64_t ms, const HudInput& input, bool visible, float visibleHalfWidth) {
    const bool drag = raceKind == RaceKind::drag;
    if (drag && !dragHud && !dragTried) {
        // Once a race: a missing package would be looked for on disk, and told, every frame.
        dragTried = true;
        dragHud = FEHud::make(assets, dragKind(kind));
        // The race began before this HUD existed, so it takes over the state gathered so far.
        // Without it, edit() would skip the new HUD for having no race.
        if (dragHud) dragHud->setRace(hud ? hud->race() : std::nullopt);
    }
    for (FEHud* h : {hud.get(), dragHud.get()})
        if (h) h->setWidescreen(visibleHalfWidth);
    // Both HUDs are updated in each frame, the unused one with `visible` false.
    if (hud) hud->update(ms, input, visible && !drag);
    if (dragHud) dragHud->update(ms, input, visible && drag);
}

// Copies the state, changes the copy and hands it back through setRace(). HUDs without a race are
// skipped, so setters called outside a race change nothing. The change can run twice, once per
// HUD, so it must not move out of what it captures.
template <class Change>
void SplitHUD::edit(Change&& change) {
    for (FEHud* h : {hud.get(), dragHud.get()}) {
        if (!h || !h->race()) continue;
        FEHud::RaceState state = *h->race();
        change(state);
        h->setRace(std::move(state));
    }
}

void SplitHUD::beginRace(const RaceHUDSetup& setup) {
    raceKind = setup.kind;
    // Lets a new race look for the drag package again after an earlier failure.
    dragTried = false;
    FEHud::RaceState state(setup);
    if (!minimap) state.setup.showMinimap = false;
    for (FEHud* h : {hud.get(), dragHud.get()})
        if (h) h->setRace(state);
}

void SplitHUD::endRace() {
    raceKind.reset();
    for (FEHud* h : {hud.get(), dragHud.get()})
        if (h) h->setRace(std::nullopt);
}

void SplitHUD::showCountdown(int value) {
    edit([&](FEHud::RaceState& r) { r.countdown = value; });
}

void SplitHUD::setPosition(int position, int of) {
    edit([&](FEHud::RaceState& r) {
        r.position = position;
        r.racerCount = of;
    });
}

void SplitHUD::setLap(int lap, int of) {
    // One final-lap message, on the HUD that shows: the first time the last lap begins.
    if (FEHud* shown = current(); shown && shown->race() && shown->race()->lap < lap && lap == of && lap >= 2)
        shown->pendingMessages.push_back({RaceHUDMessage::FinalLap{}});
    // The stored lap is replaced after the test above, which needs the old one: going from 2 to 3
    // of 3 queues the message, a repeated 3 does not.
    edit([&](FEHud::RaceState& r) {
        r.lap = lap;
        r.laps = of;
    });
}

void SplitHUD::setTimer(double raceTime, std::optional<double> lapTime, std::optional<double> bestLap) {
    edit([&](FEHud::RaceState& r) {
        r.raceTime = raceTime;
        r.lapTime = lapTime;
        r.bestLap = bestLap;
    });
}

void SplitHUD::setProgress(float percent) {
    edit([&](FEHud::RaceState& r) { r.percentComplete = percent; });
}

void SplitHUD::setRacers(const std::vector<RaceHUDRacer>& racers) {
    edit([&](FEHud::RaceState& r) {
        r.racers = racers;
        // An empty list keeps the count already stored.
        if (!racers.empty()) r.racerCount = int(racers.size());
    });
}

void SplitHUD::setNextCheckpoint(std::optional<glm::vec3> position) {
    edit([&](FEHud::RaceState& r) { r.nextCheckpoint = position; });
}

void SplitHUD::setRoute(const std::vector<glm::vec3>& points) {
    edit([&](FEHud::RaceState& r) { r.route = points; });
}

void SplitHUD::setRacerBlips(const std::vector<glm::vec3>& positions) {
    edit([&](FEHud::RaceState& r) { r.blips = positions; });
}

void SplitHUD::setSpeedtrap(float totalMps, int passed, int of) {
    edit([&](FEHud::RaceState& r) {
        r.speedtrapTotal = totalMps;
        r.speedtrapPassed = passed;
        r.checkpointCount = of;
    });
}

void SplitHUD::setDrag(int shiftQuality, float engineTemp) {
    edit([&](FEHud::RaceState& r) {
        r.shiftQuality = shiftQuality;
        r.engineTemp = engineTemp;
    });
}

void SplitHUD::showMessage(const RaceHUDMessage& message) {
    if (FEHud* shown = current()) shown->pendingMessages.push_back(message);
}

}  // namespace sorvanne
