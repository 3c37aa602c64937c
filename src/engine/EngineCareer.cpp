// The career's hook-up: bound to the engine once its races are attached, stepped by the race
// system's free-roam tick and told of every career race's outcome.
#include "engine/Engine.h"

#include "career/Career.h"
#include "career/Prologue.h"
#include "career/StoryText.h"
#include "core/GameData.h"
#include "frontend/FEAssets.h"
#include "frontend/FEUI.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"
#include "vehicle/CarPresets.h"

#include <algorithm>

namespace sorvanne {

void Engine::attachCareer() {
    if (!races) return;
    Career& career = Career::shared();
    Career::Host host;
    host.engine = this;
    host.races = [this] { return races.get(); };
    host.ai = [this] { return ai.get(); };
    host.car = [this]() -> const Car* { return car.get(); };
    host.loadCar = [this] { loadCar(); };
    host.driving = [this] { return mode == Mode::drive; };
    host.toggleMode = [this] { toggleMode(); };
    host.carExists = [this](const std::string& key) {
        return CarPresets::named(key, *data).has_value() || Car::pack(*data, key) != nullptr;
    };
    host.presetCar = [this](const std::string& name) -> std::optional<std::string> {
        for (const CarPreset& preset : CarPresets::all(*data))
            if (preset.name == name) return preset.car;
        return std::nullopt;
    };
    host.showMessage = [this](const RaceHUDMessage& message) {
        if (ui) ui->showMessage(message);
    };
    host.string = [this](uint32_t hash) -> std::optional<std::string> {
        if (!ui) return std::nullopt;
        return ui->assets->string(hash);
    };
    host.showCarWon = [this](const std::string& carName, const std::string& rivalName, int rivalRank,
                             std::function<void()> onContinue) {
        if (ui) ui->showCarWon(carName, rivalName, rivalRank, std::move(onContinue));
    };
    career.attach(std::move(host));
    attachPrologue();

    // Another engine's career is not this race system's to call.
    races->careerFreeRoam = [this, &career](float dt) {
        if (career.engine() == this) career.updateFreeRoam(dt);
    };
    races->careerOutcome = [this, &career](const RaceOutcome& outcome) {
        if (career.engine() == this) career.record(outcome);
    };
    races->host.storyMessage = [this](int64_t n) {
        // Held weakly: the texts go with the front end that owns them.
        StoryText::assets = ui ? std::shared_ptr<const FEAssets>(ui, ui->assets.get()) : nullptr;
        return StoryText::sms(n);
    };
    // The minimap's world icons follow the running career and the prologue's car lot and drive.
    ui_mapCareer = [this, &career]() -> std::optional<MapIcons::Career> {
        if (!career.active || career.engine() != this) return std::nullopt;
        MapIcons::Career view;
        view.bin = int(std::clamp<int64_t>(career.save.currentBin, 0, 16));
        view.milestonesDone = career.save.milestonesDone;
        view.canChallengeRival = career.canChallengeRival();
        view.nextBossRace = career.nextBossRace();
        view.prologueWaitsForCar = Prologue::shared().waitingForCar();
        view.prologueDrives = Prologue::shared().driving();
        return view;
    };
}

void Engine::detachCareer() {
    ui_mapCareer = nullptr;
    detachPrologue();
    Career::shared().detach(this);
}

}  // namespace sorvanne
