/*
 * Builds an engine without a window and gives scripted tests control over its frames, its AI cars
 * and the player's input. A test gets its rig from make, lets load step frames until streaming
 * settles, then places cars and calls frame with a positive dt, which also collects the timings.
 * Before a frame's controls are used, the filter installed by make asks the current driver
 * function for them, so a test steers by replacing that function. Most methods use the AI world
 * without checking it, which holds because make returns no rig without one.
 */
#include "app/CrashTestRig.h"

#include "ai/AITestDriver.h"
#include "ai/AIWorld.h"
#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "core/Collision.h"
#include "core/Warn.h"
#include "crash/CrashWorld.h"
#include "crash/SmackableRenderer.h"
#include "engine/Engine.h"
#include "frontend/FEUI.h"
#include "platform/Dispatch.h"
#include "platform/gpu/Texture.h"
#include "render/TileStreamer.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <thread>

namespace sorvanne {

std::shared_ptr<CrashTestRig> CrashTestRig::make(const Options& options, Needs needs) {
    // The constructor is private, so make_shared could not reach it.
    std::shared_ptr<CrashTestRig> rig(new CrashTestRig);
    // The test starts from --cam's first three numbers; its view takes exactly five.
    Options starting = options;
    starting.camStarts = true;
    rig->run = WindowlessRun::start(starting, WindowlessRun::Needs::engine);
    if (!rig->run) return nullptr;
    Engine& engine = *rig->run->engine;
    rig->ai = engine.ai.get();
    rig->crash = engine.crashWorld();
    if (needs == Needs::ai && (!rig->ai || !engine.aiRenderer)) {
        warn("IA no disponible (faltan roads.json o ai.json)");
        return nullptr;
    }
    if (needs == Needs::crash && (!rig->ai || !rig->crash)) {
        warn("sin IA o sin choques (faltan roads.json/ai.json o --no-crash)");
        return nullptr;
    }
    // The test's frames carry the in-game HUD, without menus.
    if (!options.noUI)
        if (const auto ui = engine.enableUI(rig->run->target->pixelFormat())) ui->startHUDOnly();
    rig->base = WindowlessRun::captureBase(options);
    rig->start = engine.camPos;
    if (const auto respawn = Engine::safehouseRespawn(*engine.data)) rig->start = respawn->first;
    if (const auto& c = options.camNumbers; c.size() >= 3) rig->start = {c[0], c[1], c[2]};
    // A copy of the filter may outlive the rig; it then leaves input alone.
    rig->filter_ = engine.driverFilters.add([weak = std::weak_ptr<CrashTestRig>(rig)](DriverInput& input, bool& reset,
                                                                                     float dt) {
        const auto self = weak.lock();
        if (!self) return;
        input = self->driver(dt);
        // Drops a reset request that arrives with the input, so only the test itself moves the car
        // back.
        reset = false;
    });
    return rig;
}

CrashTestRig::~CrashTestRig() = default;

Engine& CrashTestRig::engine() const { return *run->engine; }

double CrashTestRig::frame(float dt) {
    // Simulated time moves by dt. A loading frame (dt 0) still moves it one step: the tile
    // streamer runs on this clock, and standing still it would never stream, so a load could only
    // end at its timeout.
    if (dt > 0) run->clock += dt;
    // With dt above 0 the clock was already advanced above, so the run must leave it alone or the
    // time would count twice.
    const double gpuMs = run->frame(dt, dt > 0 ? WindowlessRun::Clock::stands : WindowlessRun::Clock::moves);
    // Loading frames stay out of the samples, so medians describe simulated frames only.
    if (dt > 0) {
        gpu.push_back(gpuMs);
        cpu.push_back(run->cpuMs);
        if (crash) crashMs.push_back(crash->lastCost);
    }
    return run->cpuMs;
}

bool CrashTestRig::settled() const {
    const TileStreamer& tiles = *engine().streamer;
    const TileStreamer::Stats& stats = tiles.stats();
    // A near level that failed is as done as one that loaded: it will not come by waiting.
    if (tiles.farLoaded() < static_cast<int>(tiles.tiles().size()) || tiles.inflight() != 0 ||
        tiles.finishedCount() != 0 || stats.nearReady + stats.nearFailed != stats.near)
        return false;
    // Zero seconds makes this a poll, so settled can be asked after every frame without stalling.
    if (!ai->models.waitForBuilds(0)) return false;
    // Without crash physics or its renderer there are no prop models to wait for.
    return !(crash && crash->renderer) || crash->renderer->waitForLoads(0);
}

bool CrashTestRig::load(double timeout) {
    const double begun = platform::mediaTime();
    for (;;) {
        // A frame comes before the first check because streaming advances only while frames run.
        frame(0);
        if (settled()) return true;
        // After the timeout only the car models decide the answer: tiles or props still missing do
        // not make it false.
        if (platform::mediaTime() - begun > timeout) return ai->models.waitForBuilds(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CrashTestRig::shot(const std::string& name) const {
    if (base) run->capture(*base + "-" + name + ".png");
}

std::optional<CrashTestRig::Straight> CrashTestRig::straight(glm::vec3 p, float length) {
    RoadNet& net = ai->net;
    std::vector<std::pair<float, int>> candidates;
    for (int s = 0; s < net.segCount(); ++s) {
        const RoadNet::Seg& seg = net.segs[size_t(s)];
        if (seg.flags & (RoadNet::noTraffic | RoadNet::secondary) || seg.length < length || net.blocked(s)) continue;
        // Distance is taken to the middle of the segment, so a long road passing close to p is
        // left out when its midpoint lies 1500 m away or more.
        const float d = glm::length(net.point(s, 0.5f) - p);
        if (d < 1500) candidates.emplace_back(d, s);
    }
    // Equal distances keep segment order, so the same network and point give the same choice.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    CollisionWorld& collision = *engine().collision;
    for (const auto& [distance, s] : candidates) {
        // Compares the directions near both ends: a dot product of 0.995 allows them to differ by
        // about 5.7°.
        if (glm::dot(net.tangent(s, 0.05f), net.tangent(s, 0.95f)) <= 0.995f) continue;
        const glm::vec3 a = net.point(s, 0.05f), b = net.point(s, 0.95f);
        // The height allowance follows the requested length, not the segment's: 140 m permits a
        // difference of 5.6 m.
        if (std::abs(a.z - b.z) > 0.04f * length) continue;
        const glm::vec3 up(0, 0, 0.5f);
        if (collision.hitsWall(a + up, b + up)) continue;
        // The height difference is dropped before normalizing, which keeps dir horizontal even on
        // a slight slope.
        return Straight{a, glm::normalize(glm::vec3(b.x - a.x, b.y - a.y, 0)), s};
    }
    return std::nullopt;
}

void CrashTestRig::clearAI() {
    // Walks a copy, since remove may change the world's list during the loop.
    const std::vector<std::shared_ptr<AIVehicle>> cars = ai->vehicles;
    for (const auto& car : cars) ai->remove(*car);
    ai->vehicles.clear();
}

std::shared_ptr<const AIModel> CrashTestRig::awaitModel(const std::string& name, double seconds) {
    AIModelLibrary& models = ai->models;
    models.preload({name});
    const double begun = platform::mediaTime();
    std::shared_ptr<const AIModel> built;
    while (!(built = models.model(name))) {
        // Checked only after asking for the model, so a build that finishes during the last sleep
        // is still returned.
        if (models.failed(name) || platform::mediaTime() - begun > seconds) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return built;
}

std::shared_ptr<const AIModel> CrashTestRig::pollModel(const std::string& name, double seconds, int everyMs) {
    AIModelLibrary& models = ai->models;
    models.preload({name});
    const double begun = platform::mediaTime();
    std::shared_ptr<const AIModel> built;
    // Asking for the model starts its build when it is neither built, building nor failed.
    while (!(built = models.model(name)) && platform::mediaTime() - begun <= seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    return built;
}

std::shared_ptr<AIVehicle> CrashTestRig::testCar(std::shared_ptr<const AIModel> model) {
    auto car = AITestDriver::roadCar(*ai, std::move(model), start);
    if (!car) warn("no hay carretera cerca del punto de partida");
    return car;
}

std::shared_ptr<AIVehicle> CrashTestRig::makeAI(const std::string& model, const std::string& type,
                                                AIVehicle::Kind kind, glm::vec3 at, float yaw) {
    const auto built = pollModel(model, modelWait, 10);
    if (!built) return nullptr;
    const auto car = std::make_shared<AIVehicle>(++ai->nextID, kind, built, type);
    car->pos = at;
    car->yaw = yaw;
    car->mode = AIVehicle::Mode::parked;
    car->speed = 0;
    // The lookup starts 2 m above the given point; when it finds no ground, the car keeps the
    // height it was given.
    if (const auto ground = engine().collision->ground(at.x, at.y, at.z + 2, 3)) car->pos.z = ground->z;
    ai->vehicles.push_back(car);
    return car;
}

DriverInput autopilot(const Car& car, float kmh, std::optional<glm::vec3> toward) {
    DriverInput input;
    const float now = std::abs(car.speed) * 3.6f;
    // For 80 km/h: full gas below 80, 0.3 from 80 up to 85, none from there on. The brake is not
    // used, so a car that is too fast only coasts. Reversing counts as speed too, through the
    // absolute value.
    input.gas = now < kmh ? 1.0f : now < kmh + 5 ? 0.3f : 0.0f;
    if (toward) {
        // The small offset keeps normalize from dividing by zero when the car stands exactly on
        // the target.
        const glm::vec2 h = glm::normalize(glm::vec2(toward->x - car.position.x, toward->y - car.position.y) + 1e-6f);
        const glm::vec2 f = glm::normalize(glm::vec2(std::cos(car.yaw), std::sin(car.yaw)) + 1e-6f);
        // The cross product is the sine of the angle from the car's heading to the target,
        // positive to the left. A target 10° to the left gives 0.17 × 2.5, about 0.43 of left
        // steering; full lock is reached at a sine of 0.4, about 24°.
        const float w = std::clamp(2.5f * (f.x * h.y - f.y * h.x), -1.0f, 1.0f);
        input.steerLeft = std::max(w, 0.0f);
        input.steerRight = std::max(-w, 0.0f);
    }
    return input;
}

}  // namespace sorvanne
