#pragma once

#include "frontend/FEHud.h"
#include "race/RaceHUD.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sorvanne {

class FEPackageRT;

// A split-screen player's race HUD: the HUD package of the player's place on the screen, and the
// matching drag HUD, made the first time a drag race needs it. Race calls go to both; only the one
// for the running race shows.
class SplitHUD final : public RaceHUD {
public:
    // `kind` and `minimap` are those of the player's SplitSlot: a slot without the minimap hides it
    // in every race. A missing package is told on standard error; the HUD then shows nothing.
    SplitHUD(FEAssets& assets, FEHud::Kind kind, bool minimap);

    // The drag HUD of a slot's kind.
    static FEHud::Kind dragKind(FEHud::Kind kind);
    // The drag HUD during a drag race once it exists, else the slot's HUD; none without either.
    FEHud* current() const;
    // The visible packages of both HUDs, to be drawn in the player's HUD rectangle.
    std::vector<FEPackageRT*> packages() const;
    // One frame; `visibleHalfWidth` is half the player's visible canvas width.
    void update(int64_t ms, const HudInput& input, bool visible, float visibleHalfWidth);

    void beginRace(const RaceHUDSetup& setup) override;
    void endRace() override;
    void showCountdown(int value) override;
    void setPosition(int position, int of) override;
    void setLap(int lap, int of) override;
    void setTimer(double raceTime, std::optional<double> lapTime, std::optional<double> bestLap) override;
    void setProgress(float percent) override;
    void setRacers(const std::vector<RaceHUDRacer>& racers) override;
    void setNextCheckpoint(std::optional<glm::vec3> position) override;
    void setRoute(const std::vector<glm::vec3>& points) override;
    void setRacerBlips(const std::vector<glm::vec3>& positions) override;
    void setSpeedtrap(float totalMps, int passed, int of) override;
    void setDrag(int shiftQuality, float engineTemp) override;
    void showMessage(const RaceHUDMessage& message) override;

    FEAssets& assets;
    const FEHud::Kind kind;
    const bool minimap;
    std::unique_ptr<FEHud> hud;
    std::unique_ptr<FEHud> dragHud;
    std::optional<RaceKind> raceKind;  // none outside races

private:
    bool dragTried = false;  // this race has asked for the drag HUD

    // Changes the race state of each HUD that has one.
    template <class Change>
    void edit(Change&& change);
};

}  // namespace sorvanne
