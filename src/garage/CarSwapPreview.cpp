// Starting and ending the car swap from the garage menus, and what it puts into the frame.

#include "garage/CarSwap.h"

#include "career/Career.h"
#include "core/Config.h"
#include "garage/FEStage.h"
#include "garage/WorldGarages.h"
#include "render/Renderer.h"

#include <algorithm>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

namespace sorvanne {
namespace {

void clearSwapPreview(WorldGarages& world) {
    world.previewCar.reset();
    world.previewKey.reset();
}

void showSwapCar(SceneFrame& frame, const Car& car) {
    const auto parts = car.partMatrices();
    frame.car = SceneCar{car.mesh, std::vector<glm::mat4>(parts.begin(), parts.end()), std::nullopt};
    frame.carShadow = car.shadowMatrix();
}

}  // namespace

std::string CarSwap::currentCarKey() {
    const Career& career = Career::shared();
    if (career.active) return career.save.currentCar;
    if (Config::playerPreset) return *Config::playerPreset;
    return FEStage::kStockCar;
}

float CarSwap::runFrom(glm::vec3 car, glm::vec3 doorPoint) {
    return std::clamp(glm::length(glm::vec2(doorPoint) - glm::vec2(car)) - 1.2f, 2.5f, 5.5f);
}

void CarSwap::preview(std::shared_ptr<CarSwap>& swap, const std::optional<std::string>& key,
                      const std::shared_ptr<WorldGarages>& world, const BuildCar& build) {
    if (!world) return;
    const Car* engineCar = world->host.car ? world->host.car() : nullptr;
    if (!key || !engineCar || !world->current) {
        if (swap) swap->finish();
        swap.reset();
        clearSwapPreview(*world);
        return;
    }
    if (swap && swap->key == *key) return;
    if (!swap && *key == currentCarKey()) {
        // The garage already shows the player's own car: no animation.
        clearSwapPreview(*world);
        return;
    }
    std::shared_ptr<Car> car = build ? build(*key) : nullptr;
    if (!car) return;
    clearSwapPreview(*world);

    Start start;
    start.spot = engineCar->position;
    start.yaw = engineCar->yaw;
    start.floorZ = world->current->ground;
    start.run = runFrom(engineCar->position, world->current->doorP);
    // The mover lives inside the world garages and goes with them.
    std::weak_ptr<FECameraMover> mover(std::shared_ptr<FECameraMover>(world, &world->mover));
    auto next = std::make_shared<CarSwap>(*key, std::move(car), start, std::move(mover));
    if (swap) {
        // Replaced without finishing: the camera glides on from where it is.
        next->previousGround = swap->ground;
        next->previous = swap->car;
    }
    swap = std::move(next);
}

void CarSwap::apply(SceneFrame& frame) const {
    if (phase > 0) {
        showSwapCar(frame, *car);
    } else if (previous) {
        showSwapCar(frame, *previous);
    }
}

}  // namespace sorvanne
