/*
 * Sets up rendering, tile streaming and collision on one device, then advances and draws one frame
 * per call of frame. The order there is fixed: update moves the camera, the fade steps, the hooks
 * run, the streamer is told where the viewer is, and makeFrame gathers the view, projection and
 * meshes for the renderer to encode. The mode chooses between the free camera (camPos, yaw, pitch)
 * and the chase camera.
 */
#include "core/Engine.h"

#include "core/Collision.h"
#include "core/Error.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "input/Controllers.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "render/ScreenFade.h"
#include "render/TextureCache.h"
#include "render/TileStreamer.h"

#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne {

namespace gpu = platform::gpu;

Engine::Engine(std::shared_ptr<gpu::Device> device_, std::shared_ptr<GameData> data_, gpu::PixelFormat outputFormat)
    : device(std::move(device_)), data(std::move(data_)), outputFormat_(outputFormat) {
    queue = device->makeCommandQueue(3, "motor");
    if (!queue) throw Error("sin cola de comandos Vulkan");
    textures = std::make_shared<TextureCache>(device);
    renderer = std::make_unique<Renderer>(device, queue, textures, outputFormat);
    renderer->fx = FXData::shared(*data);
    streamer = std::make_unique<TileStreamer>(*data, device, textures);
    collision = std::make_unique<CollisionWorld>(data->root);
    streamer->loadFarTiles();

    // Start above the safehouse, looking at it from behind its respawn heading.
    for (const Zone& zone : data->zones) {
        // Only the first safehouse counts: without a usable respawn the loop still ends there and
        // the camera keeps its defaults.
        if (zone.zoneType != "safehouse") continue;
        if (zone.respawn && zone.respawn->position.size() == 3) {
            const auto& p = zone.respawn->position;
            const float r = zone.respawn->rotation.value_or(0.0f) * kPi / 180.0f;
            // A heading of 90° puts the camera 60 units back along y and 35 up.
            camPos = {p[0] - 60 * std::cos(r), p[1] - 60 * std::sin(r), p[2] + 35};
            yaw = r;
            pitch = -0.4f;
        }
        break;
    }
}

Engine::~Engine() = default;

ScreenFade& Engine::screenFade() {
    // Built on first use and added to the overlays that one time.
    if (!screenFade_) {
        screenFade_ = std::make_shared<ScreenFade>(*device, outputFormat_);
        renderer->overlays.push_back(screenFade_);
    }
    return *screenFade_;
}

void Engine::frame(gpu::CommandBuffer& cb, const std::shared_ptr<gpu::Texture>& target, float dt, float scale,
                   double now) {
    update(dt);

    ScreenFade& fade = screenFade();
    // The value moves by 2 a second and stops at the target: 0 to 1 takes half a second. At the
    // target, the max branch returns the target itself, so it holds still.
    if (fade.target > 0 || fade.value > 0)
        fade.value = fade.value < fade.target ? std::min(fade.value + 2 * dt, fade.target)
                                              : std::max(fade.value - 2 * dt, fade.target);

    const float hookStep = dt;
    // Hooks run after the camera has moved and before makeFrame, so what they change shows in this
    // same frame.
    for (const auto& hook : frameHooks) hook(hookStep);

    const glm::vec3 point = mode == Mode::drive ? chasePos : camPos;
    streamer->update({point}, now, false);
    const SceneFrame f = makeFrame();
    renderer->encode(cb, {RenderView{f, RenderRect{}}}, target, scale);
}

void Engine::update(float dt) {
    time += dt;
    GameInput& input = GameInput::shared();
    Controllers& pads = Controllers::shared();
    pads.start();
    if (mode == Mode::fly && pads.poll().toggleFreeCamera) input.pendingToggle = true;
    if (input.pendingToggle) {
        input.pendingToggle = false;
        toggleMode();
    }
    // The drive mode needs the player's car; without one the engine flies.
    if (mode == Mode::drive) mode = Mode::fly;
    if (mode == Mode::fly) updateFly(dt);
    mouseDelta = glm::vec2(0);
}

void Engine::updateFly(float dt) {
    yaw -= 0.0022f * mouseDelta.x;
    // The limit stays under a quarter turn (1.571), so forward never points straight up or down,
    // where its x and y would vanish and right could not be normalised.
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
    // Normalised so two keys together go no faster than one; opposite keys cancel to zero, which
    // has no direction to normalise.
    if (m != glm::vec3(0)) camPos += glm::normalize(m) * speed * dt;
}

SceneFrame Engine::makeFrame() {
    SceneFrame f;
    glm::vec3 eye = camPos, target, up(0, 0, 1);
    if (mode == Mode::drive) {
        eye = chasePos;
        target = chaseTarget;
    } else {
        target = camPos + glm::vec3(std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch));
    }
    f.view = lookAt(eye, target, up);
    const float fov = 55.0f * kPi / 180.0f;
    const float focal = 1.0f / std::tan(fov / 2);
    // Reversed depth with no far plane: depth is 0.3 over the distance ahead, so 1 at 0.3 units,
    // 0.1 at 3 and towards 0 far away.
    f.proj = glm::mat4(glm::vec4(focal / aspect, 0, 0, 0), glm::vec4(0, focal, 0, 0), glm::vec4(0, 0, 0, -1),
                       glm::vec4(0, 0, 0.3f, 0));
    f.camPos = eye;
    f.time = static_cast<float>(time);
    for (const TileStreamer::TileState& tile : streamer->tiles()) {
        // A near mesh that is wanted but not there yet falls back to the far one.
        if (tile.wantNear && tile.near)
            f.meshes.push_back(tile.near);
        else if (tile.far)
            f.meshes.push_back(tile.far);
    }
    f.meshes.insert(f.meshes.end(), extraMeshes.begin(), extraMeshes.end());
    f.extraCars = extraCars;
    f.lighting = SceneLighting::world();
    for (const auto& override_ : frameOverrides) override_(f);
    return f;
}

void Engine::toggleMode() {
    // The free camera takes over the chase camera's eye and direction, so the picture does not
    // jump. The clamp keeps rounding from pushing asin out of its range.
    if (mode == Mode::drive) {
        camPos = chasePos;
        mode = Mode::fly;
        const glm::vec3 d = glm::normalize(chaseTarget - chasePos);
        yaw = std::atan2(d.y, d.x);
        pitch = std::asin(std::clamp(d.z, -1.0f, 1.0f));
    }
}

}  // namespace sorvanne
