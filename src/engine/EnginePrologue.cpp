// The prologue's hook-up: bound to the engine with the career, its frame hook among the engine's,
// its arrest requested by the race scripts through the race system, its car lots those of the
// garage service serving this engine.
#include "engine/Engine.h"

#include "career/Prologue.h"
#include "core/Collision.h"
#include "core/GameData.h"
#include "frontend/FEAssets.h"
#include "frontend/FEUI.h"
#include "garage/GarageSystem.h"
#include "garage/WorldGarages.h"
#include "race/RaceSystem.h"
#include "script/ScriptLibrary.h"
#include "vehicle/Car.h"

namespace sorvanne {

void Engine::attachPrologue() {
    Prologue::Host host;
    host.engine = this;
    host.frameHooks = &frameHooks;
    host.races = [this] { return races.get(); };
    host.car = [this] { return car.get(); };
    host.loadCar = [this] { loadCar(); };
    host.placeCar = [this](glm::vec3 position, float yaw, float probe) {
        if (car && collision) car->place(position, yaw, *collision, probe);
    };
    host.setChasePos = [this](glm::vec3 position) { chasePos = position; };
    host.carLots = [this] {
        std::vector<Prologue::CarLotDoor> lots;
        const GarageSystem* garage = GarageSystem::of(this);
        if (!garage || !garage->world) return lots;
        for (const GarageInfo& info : garage->world->infos)
            if (info.zoneType == "carlot") lots.push_back({info.door, info.out});
        return lots;
    };
    host.showMessage = [this](const RaceHUDMessage& message) {
        if (ui) ui->showMessage(message);
    };
    host.setNextCheckpoint = [this](std::optional<glm::vec3> position) {
        if (ui) ui->setNextCheckpoint(position);
    };
    // Held weakly by the story texts: they go with the front end that owns them.
    host.assets = [this]() -> std::shared_ptr<const FEAssets> {
        return ui ? std::shared_ptr<const FEAssets>(ui, ui->assets.get()) : nullptr;
    };
    host.scripts = [this] { return ScriptLibrary::load(*data); };
    Prologue::shared().attach(std::move(host));
    if (races) races->host.jumpToCarLot = [] { Prologue::shared().jumpToCarLot(); };
}

void Engine::detachPrologue() {
    if (races) races->host.jumpToCarLot = nullptr;
    Prologue::shared().detach(this);
}

}  // namespace sorvanne
