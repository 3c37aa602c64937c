// The split screen's hook-up: what a split screen and a multiplayer race use of their engine, and
// the frame's side of the split screen. While one is active the tiles stream around every player and the frame draws its views of
// display 0, built without the scene overrides; the other displays draw through renderDisplay.
#include "engine/Engine.h"

#include "ai/AIWorld.h"
#include "core/Collision.h"
#include "frontend/FEUI.h"
#include "frontend/HudInput.h"
#include "platform/gpu/Texture.h"
#include "quickrace/MultiplayerRace.h"
#include "render/TileStreamer.h"
#include "split/SplitScreen.h"
#include "vehicle/Car.h"

namespace sorvanne {

SplitScreenHost Engine::splitHost() {
    SplitScreenHost host;
    host.device = device;
    host.keys = &keys;
    host.ground = collision.get();
    host.time = &time;
    host.ui = [this] { return ui.get(); };
    host.races = [this] { return races.get(); };
    host.sound = [this]() -> SFXWorld* { return soundWorld_; };
    host.heat = [this]() -> std::optional<float> {
        if (!ai || !ui) return std::nullopt;
        return ui_hudInput().heat;
    };
    host.scene = [this] { return sceneContent(); };
    host.bind = [this](std::shared_ptr<SplitScreen> split) { splitScreen = std::move(split); };
    host.drive = [this](std::shared_ptr<Car> player) {
        car = std::move(player);
        if (mode != Mode::drive) mode = Mode::drive;
    };
    host.playerInputOverride = &playerInputOverride;
    host.cameraAspect = &cameraAspect;
    host.frameHooks = &frameHooks;
    host.overlays = &renderer->overlays;
    host.uiOverlay = &uiOverlay_;
    host.displays.device = device;
    host.displays.queue = queue;
    host.displays.splitActive = [this] { return splitActive(); };
    host.displays.renderDisplay = [this](int display, platform::gpu::CommandBuffer& cb,
                                         const std::shared_ptr<platform::gpu::Texture>& target, float scale) {
        renderDisplay(display, cb, target, scale);
    };
    return host;
}

MultiplayerHost Engine::multiplayerHost() {
    MultiplayerHost host;
    host.split = splitHost();
    host.races = [this] { return races.get(); };
    host.car = &car;
    host.previousCar = &multiplayerCar_;
    host.startGame = [this] {
        if (ui) ui->startGame();
        mode = Mode::drive;
    };
    host.device = device;
    host.data = data.get();
    host.textures = textures.get();
    return host;
}

bool Engine::splitActive() const { return splitScreen && splitScreen->active; }

std::vector<std::shared_ptr<Car>> Engine::splitScreenCars() const {
    std::vector<std::shared_ptr<Car>> cars;
    if (splitActive())
        for (const auto& player : splitScreen->players) cars.push_back(player->car);
    return cars;
}

void Engine::endSplit() {
    if (splitScreen) splitScreen->end();
}

std::vector<RenderView> Engine::splitViews(double now, const platform::gpu::Texture& target) {
    streamer->update(splitScreen->streamingPoints(), now, false);
    return splitScreen->views(target);
}

void Engine::renderDisplay(int display, platform::gpu::CommandBuffer& cb,
                           const std::shared_ptr<platform::gpu::Texture>& target, float scale) {
    if (!splitActive() || !target) return;
    // Hold the split screen: a step inside the pass must not drop it.
    const std::shared_ptr<SplitScreen> split = splitScreen;
    split->currentDisplay = display;
    // The menus stay on the main display: the front end's entry draws nothing for this pass.
    std::shared_ptr<RenderOverlay> menus;
    if (uiOverlay_) menus = std::exchange(*uiOverlay_, std::make_shared<RenderOverlay>());
    renderer->encode(cb, split->views(*target), target, scale);
    if (menus) *uiOverlay_ = std::move(menus);
    split->currentDisplay = 0;
}

}  // namespace sorvanne
