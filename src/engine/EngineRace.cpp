// The race system's hook-up: it is bound to every engine when the engine is made, so the game
// and every windowless run load the races and step them in the frame hooks.
#include "engine/Engine.h"

#include "ai/AIWorld.h"
#include "core/GameData.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

namespace sorvanne {

void Engine::attachRaces() {
    RaceSystem::Host host;
    host.engine = this;
    host.data = data.get();
    host.scene = {data->root, device.get(), textures.get(), &extraMeshes, collision.get()};
    host.frameHooks = &frameHooks;
    host.drivenCar = [this]() -> std::optional<glm::vec3> {
        if (mode != Mode::drive || !car) return std::nullopt;
        return car->position;
    };
    host.keys = &keys;
    host.roads = ai ? &ai->net : nullptr;
    RaceSystem::attach(host);
}

void Engine::detachRaces() { RaceSystem::detach(this); }

}  // namespace sorvanne
