/*
 * Builds the world's parts, then drives one frame after another: interface, player, fade, races,
 * hooks, views, crash physics, AI, effects, and finally drawing. Control state flows from the pads
 * and keys into either the car with its chase camera or the free camera, and both leave an eye and
 * a direction that makeFrame turns into matrices. Switching modes hands the viewpoint across
 * through chasePos, chaseTarget, camPos, yaw and pitch. Deferred tasks share the frame clock and
 * run before the interface and the world are stepped.
 */
#include "engine/Engine.h"

#include "core/Collision.h"
#include "core/Config.h"
#include "core/Error.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "core/Warn.h"
#include "garage/CarTuning.h"
#include "input/Controllers.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "render/ScreenFade.h"
#include "render/TextureCache.h"
#include "render/TileStreamer.h"
#include "vehicle/Car.h"
#include "vehicle/CarPresets.h"

#include <cmath>
#include <tuple>
#include <glm/geometric.hpp>

namespace sorvanne {

namespace gpu = platform::gpu;

// The first safehouse zone decides the result: if its respawn point is missing or malformed, the
// search ends there instead of trying later zones. A missing rotation counts as 0 degrees, and 90
// degrees comes back as about 1.571 radians.
std::optional<std::pair<glm::vec3, float>> Engine::safehouseRespawn(const GameData& data) {
    for (const Zone& zone : data.zones) {
        if (zone.zoneType != "safehouse") continue;
        if (!zone.respawn || zone.respawn->position.size() != 3) return std::nullopt;
        const auto& p = zone.respawn->position;
        return std::pair(glm::vec3(p[0], p[1], p[2]), zone.respawn->rotation.value_or(0.0f) * kPi / 180.0f);
    }
    return std::nullopt;
}

// The body's order matters: the renderer needs the queue and the texture cache, and setupAI uses
// the textures, collision world and renderer made before it. Races come before the career, which
// binds to them.
Engine::Engine(std::shared_ptr<gpu::Device> device_, std::shared_ptr<GameData> data_, gpu::PixelFormat outputFormat,
               std::vector<std::string> arguments_)
    : device(std::move(device_)), data(std::move(data_)), arguments(std::move(arguments_)), outputFormat_(outputFormat) {
    queue = device->makeCommandQueue(3, "motor");
    if (!queue) throw Error("sin cola de comandos Vulkan");
    textures = std::make_shared<TextureCache>(device);
    renderer = std::make_unique<Renderer>(device, queue, textures, outputFormat);
    renderer->fx = FXData::shared(*data);
    streamer = std::make_unique<TileStreamer>(*data, device, textures);
    collision = std::make_unique<CollisionWorld>(data->root);
    streamer->loadFarTiles();

    // Start above the safehouse, looking at it from behind its respawn heading.
    if (const auto respawn = safehouseRespawn(*data)) {
        const auto [p, r] = *respawn;
        // With r = 0 and a respawn at (100, 200, 10), the camera starts at (40, 200, 45). At a
        // pitch of -0.4 its line of sight drops about 25 over those 60 units, passing roughly 10
        // above the point.
        camPos = {p.x - 60 * std::cos(r), p.y - 60 * std::sin(r), p.z + 35};
        yaw = r;
        pitch = -0.4f;
    }
    setupAI();
    attachRaces();
    attachCareer();
    // After the AI, whose car lights it may take over; the races add no overlay in between.
    setupFX();
}

// Subsystems are unhooked here while the members they use still exist, since members are destroyed
// only after this body. The career goes before the races it is bound to, and the effects before
// the AI whose lights they may draw.
Engine::~Engine() {
    endSplit();
    detachGarage();
    detachMusic();
    detachSound();
    detachQuickRace();
    detachCareer();
    detachRaces();
    releaseFX();
    releaseAI();
}

void Engine::defer(double delay, std::function<void()> task) {
    deferred_.emplace_back(frameNow_ + delay, std::move(task));
}

void Engine::runDeferred(double now) {
    // Tasks may defer more; those wait at least for the next frame.
    std::vector<std::function<void()>> due;
    // Due tasks are moved out before any of them runs, because a task that calls defer would grow
    // deferred_ during the scan. They run in the order they were added, not by due time: at now =
    // 5.1, a task due at 5.0 added first runs before one due at 4.9.
    std::erase_if(deferred_, [&](auto& entry) {
        if (entry.first > now) return false;
        due.push_back(std::move(entry.second));
        return true;
    });
    for (const auto& task : due) task();
}

ScreenFade& Engine::screenFade() {
    if (!screenFade_) {
        screenFade_ = std::make_shared<ScreenFade>(*device, outputFormat_);
        fadeOverlay_ = renderer->overlays.add(screenFade_);
    }
    return *screenFade_;
}

void Engine::frame(gpu::CommandBuffer& cb, const std::shared_ptr<gpu::Texture>& target, float dt, float scale,
                   double now) {
    // A movie that owns the frame skips everything below, so the world does not advance and
    // deferred tasks wait. Those that fell due meanwhile run on the first frame after it.
    if (updateMovies(cb, target, dt)) return;
    runDeferred(now);
    frameNow_ = now;
    updateUI(dt);
    // Held by the front end, the world stands still; the fade still moves.
    const float h = uiHolds() ? 0.0f : dt;
    // Gets the real dt because it checks uiHolds itself.
    updatePlayer(dt);
    updateFade(dt);
    updateRaces(h);
    frameHooks.forEach([h](const std::function<void(float)>& hook) { hook(h); });
    // Views are built after the player and the hooks have moved things, and before the AI step,
    // which needs the camera. The car's matrices are copied here, so a slowdown from updateAI
    // shows from the next frame. The list has at least one entry, which makes front() valid below.
    const std::vector<RenderView> views = updateViews(now, *target);
    updateCrash();
    updateAI(h, views.front().frame);
    updateFX();
    renderer->encode(cb, views, target, scale);
}

void Engine::updateFade(float dt) {
    ScreenFade& fade = screenFade();
    // The fade moves 2 units per second, so 0 to 1 takes half a second. The min and max stop it
    // exactly on the target.
    if (fade.target > 0 || fade.value > 0)
        fade.value = fade.value < fade.target ? std::min(fade.value + 2 * dt, fade.target)
                                              : std::max(fade.value - 2 * dt, fade.target);
}

SceneFrame Engine::updateScene(double now) {
    // The same choice of eye as in makeFrame; the two must agree, or tiles would stream around a
    // point other than the one drawn from. Streaming comes first because makeFrame reads the tile
    // states.
    const glm::vec3 point = carCam && car ? carPoint(carCam->first) : mode == Mode::drive ? chasePos : camPos;
    streamer->update({point}, now, false);
    return makeFrame();
}

std::vector<RenderView> Engine::updateViews(double now, const gpu::Texture& target) {
    if (splitActive()) {
        std::vector<RenderView> views = splitViews(now, target);
        if (!views.empty()) return views;
    }
    return {RenderView{updateScene(now), RenderRect{}}};
}

void Engine::updatePlayer(float dt) {
    if (uiHolds()) {
        // Mouse movement made while the game is held is dropped, so the view does not jump on
        // resuming. Returning here also stops the scene clock.
        mouseDelta = glm::vec2(0);
        return;
    }
    time += dt;
    GameInput& input = GameInput::shared();
    // A front end starts the pads with its menu buttons. Its Start opens and closes the pause,
    // so in play only the touchpad's two-finger tap toggles the camera: the press that resumes
    // must not also take the player out of the car.
    Controllers& pads = Controllers::shared();
    if (!ui) {
        pads.start();
        if (mode == Mode::fly && pads.poll().toggleFreeCamera) input.pendingToggle = true;
        if (std::exchange(input.pendingToggle, false)) toggleMode();
    } else if (uiPlays()) {
        if (mode == Mode::fly && pads.poll().photo) input.pendingPhoto = true;
        if (std::exchange(input.pendingPhoto, false)) toggleMode();
    }
    if (mode == Mode::drive) {
        if (!car) {
            mode = Mode::fly;
            return;  // the mouse movement stays for the next frame
        }
        updateDrive(dt);
    } else if (uiPlays()) {
        updateFly(dt);
    }
    mouseDelta = glm::vec2(0);
}

void Engine::updateDrive(float dt) {
    GameInput::Frame i = playerInputOverride ? playerInputOverride() : GameInput::shared().poll(keys);
    // Filters run before the controls are copied into carInput, so their changes can take effect
    // in this very step.
    driverFilters.forEach([&](const DriverFilter& filter) { filter(i.driver, i.reset, dt); });
    Car::Input carInput;
    carInput.driver = i.driver;
    car->update(dt, carInput, *collision);
    // The reset follows the step and precedes the camera update, so the camera works from the
    // car's state after the reset.
    if (i.reset) car->reset();
    ChaseCamera& camera = car->camera();
    const int views = int(camera.views.size());
    if (i.nextCamera && views > 0) {
        camera.index = (camera.index + 1) % views;
        camera.initialized = false;
    }
    if (i.prevCamera && views > 0) {
        // Adding views keeps the remainder from going negative: from index 0 of 4, (0 - 1 + 4) % 4
        // gives 3. The views > 0 test also prevents a division by zero.
        camera.index = (camera.index - 1 + views) % views;
        camera.initialized = false;
    }
    camera.update(dt, *car, i.driver.lookBack, cameraAspect.value_or(aspect));
    chasePos = camera.eye;
    chaseTarget = camera.target;
    // The split screen sends each player's own pad its feedback.
    if (!splitActive()) Controllers::shared().update(car->padFeedback());
}

// Turns the point by yaw alone, ignoring the car's pitch and roll. At a yaw of 90 degrees, local
// (2, 0, 1) lands 2 along +Y and 1 above the car's position. The car must exist; callers test it
// first.
glm::vec3 Engine::carPoint(const glm::vec3& local) const {
    const float c = std::cos(car->yaw), s = std::sin(car->yaw);
    return {car->position.x + c * local.x - s * local.y, car->position.y + s * local.x + c * local.y,
            car->position.z + local.z};
}

void Engine::loadCar() {
    if (car) return;
    bool chosen = false;
    if (Config::playerPreset) {
        // A car bought at the lot is a model key without a preset; either way its stored tune dresses it.
        const std::string& key = *Config::playerPreset;
        chosen = CarPresets::named(key, *data) || Car::pack(*data, key);
        if (chosen)
            car = CarTuning::build(key, garage_tuning(), std::nullopt);
        else
            warn("coche: no hay preset «" + key + "» en presets.json; coche de serie");
    }
    // The stock car stands in for an unknown preset only; a chosen car that cannot be built leaves none.
    if (!chosen)
        car = Car::create(*device, *data, *textures, "BMWM3GTRE46", Config::playerPaint, CarConfig{}, std::nullopt);
    // Building may yield no car; toggleMode then stays in the free camera.
    if (!car) return;
    glm::vec3 position = camPos;
    float heading = yaw;
    if (const auto respawn = safehouseRespawn(*data)) std::tie(position, heading) = *respawn;
    car->place(position, heading, *collision, 50);
    const glm::vec3 p = car->position;
    // Gives the chase view a usable eye, 7 behind and 2.5 above the placed car, before the chase
    // camera has run its first update.
    chasePos = {p.x - 7 * std::cos(car->yaw), p.y - 7 * std::sin(car->yaw), p.z + 2.5f};
    chaseTarget = p + glm::vec3(0, 0, 1);
}

void Engine::updateFly(float dt) {
    yaw -= 0.0022f * mouseDelta.x;
    // The limit lies just short of straight up (about 1.571), where forward would have no
    // horizontal part and normalizing right would divide by zero.
    pitch = std::clamp(pitch - 0.0022f * mouseDelta.y, -1.5f, 1.5f);
    const glm::vec3 forward(std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch));
    const glm::vec3 right = glm::normalize(glm::vec3(forward.y, -forward.x, 0));
    glm::vec3 m(0);
    if (down(Key::w) || down(Key::up)) m += forward;
    if (down(Key::s) || down(Key::down)) m -= forward;
    if (down(Key::d) || down(Key::right)) m += right;
    if (down(Key::a) || down(Key::left)) m -= right;
    if (down(Key::e) || down(Key::space)) m.z += 1;
    if (down(Key::q) || down(Key::control)) m.z -= 1;
    const float speed = down(Key::shift) || down(Key::rightShift) ? 220.0f : 40.0f;
    // Normalizing keeps diagonal movement at the same speed as straight movement. Opposite keys
    // can cancel to a zero vector, which must not be normalized.
    if (m != glm::vec3(0)) camPos += glm::normalize(m) * speed * dt;
}

SceneFrame Engine::makeFrame() {
    SceneFrame f = sceneContent();
    glm::vec3 eye = camPos, target, up(0, 0, 1);
    if (carCam && car) {
        eye = carPoint(carCam->first);
        target = carPoint(carCam->second);
    } else if (mode == Mode::drive) {
        eye = chasePos;
        target = chaseTarget;
        if (car) up = car->camera().up;
    } else {
        target = camPos + glm::vec3(std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch));
    }
    f.view = lookAt(eye, target, up);
    // The projection keeps the full view's aspect even when the chase camera was given another.
    const float fov = (mode == Mode::drive && car && !carCam ? car->camera().fovY : 55.0f) * kPi / 180.0f;
    const float focal = 1.0f / std::tan(fov / 2);
    // Reversed depth with no far plane: depth is 0.3 divided by the distance ahead, so it is 1 at
    // 0.3, 0.01 at 30, and tends to 0 far away. Depth tests and clears must follow that direction.
    f.proj = glm::mat4(glm::vec4(focal / aspect, 0, 0, 0), glm::vec4(0, focal, 0, 0), glm::vec4(0, 0, 0, -1),
                       glm::vec4(0, 0, 0.3f, 0));
    f.camPos = eye;
    frameOverrides.forEach([&](const auto& override_) { override_(f); });
    return f;
}

SceneFrame Engine::sceneContent() const {
    SceneFrame f;
    f.time = static_cast<float>(time);
    for (const TileStreamer::TileState& tile : streamer->tiles()) {
        // A near mesh that is wanted but not yet loaded falls back to the far one, so the tile
        // does not leave a hole while it streams. A tile with neither adds nothing.
        if (tile.wantNear && tile.near)
            f.meshes.push_back(tile.near);
        else if (tile.far)
            f.meshes.push_back(tile.far);
    }
    extraMeshes.forEach([&](const auto& meshes) { f.meshes.insert(f.meshes.end(), meshes.begin(), meshes.end()); });
    if (car) {
        const auto parts = car->partMatrices();
        f.car = SceneCar{car->mesh, std::vector<glm::mat4>(parts.begin(), parts.end()), std::nullopt};
        f.carShadow = car->shadowMatrix();
    }
    extraCars.forEach([&](const auto& cars) { f.extraCars.insert(f.extraCars.end(), cars.begin(), cars.end()); });
    f.lighting = SceneLighting::world();
    return f;
}

void Engine::toggleMode() {
    if (mode == Mode::drive) {
        camPos = chasePos;
        mode = Mode::fly;
        // Recovers yaw and pitch from the chase direction, the inverse of the formula in
        // makeFrame, so the view keeps its heading across the switch. A direction of (0, 1, 0)
        // gives yaw π/2 and pitch 0. The clamp guards asin against a component rounded slightly
        // beyond 1, which would give NaN.
        const glm::vec3 d = glm::normalize(chaseTarget - chasePos);
        yaw = std::atan2(d.y, d.x);
        pitch = std::asin(std::clamp(d.z, -1.0f, 1.0f));
    } else {
        loadCar();
        if (car) mode = Mode::drive;
    }
}

}  // namespace sorvanne
