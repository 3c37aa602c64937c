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
#include "vehicle/Car.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <thread>

namespace sorvanne {

std::shared_ptr<CrashTestRig> CrashTestRig::make(const Options& options, Needs needs) {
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
        reset = false;
    });
    return rig;
}

CrashTestRig::~CrashTestRig() = default;

Engine& CrashTestRig::engine() const { return *run->engine; }

double CrashTestRig::frame(float dt) {
    const double gpuMs = run->frame(dt);
    if (dt > 0) {
        gpu.push_back(gpuMs);
        cpu.push_back(run->cpuMs);
        if (crash) crashMs.push_back(crash->lastCost);
    }
    return run->cpuMs;
}

bool CrashTestRig::load(double timeout) {
    const double begun = platform::mediaTime();
    const auto left = [&] { return std::max(0.0, timeout - (platform::mediaTime() - begun)); };
    run->waitForTiles(0, timeout);
    const bool models = ai->models.waitForBuilds(left());
    if (crash)
        if (crash->renderer) crash->renderer->waitForLoads(left());
    // What settled after the last loading frame is drawn too: a shot straight after shows it.
    frame(0);
    return models;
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
        const float d = glm::length(net.point(s, 0.5f) - p);
        if (d < 1500) candidates.emplace_back(d, s);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    CollisionWorld& collision = *engine().collision;
    for (const auto& [distance, s] : candidates) {
        if (glm::dot(net.tangent(s, 0.05f), net.tangent(s, 0.95f)) <= 0.995f) continue;
        const glm::vec3 a = net.point(s, 0.05f), b = net.point(s, 0.95f);
        if (std::abs(a.z - b.z) > 0.04f * length) continue;
        const glm::vec3 up(0, 0, 0.5f);
        if (collision.hitsWall(a + up, b + up)) continue;
        return Straight{a, glm::normalize(glm::vec3(b.x - a.x, b.y - a.y, 0)), s};
    }
    return std::nullopt;
}

void CrashTestRig::clearAI() {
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
        if (models.failed(name) || platform::mediaTime() - begun > seconds) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return built;
}

std::shared_ptr<const AIModel> CrashTestRig::model(const std::string& name, double seconds) {
    auto built = awaitModel(name, seconds);
    if (built) return built;
    if (ai->models.failed(name)) {
        warn("no se pudo cargar el modelo de IA " + name);
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", seconds);
        warn("el modelo de IA " + name + " no estuvo listo en " + text + " s");
    }
    return nullptr;
}

std::shared_ptr<AIVehicle> CrashTestRig::testCar(std::shared_ptr<const AIModel> model) {
    auto car = AITestDriver::roadCar(*ai, std::move(model), start);
    if (!car) warn("no hay carretera cerca del punto de partida");
    return car;
}

std::shared_ptr<AIVehicle> CrashTestRig::makeAI(const std::string& model, const std::string& type,
                                                AIVehicle::Kind kind, glm::vec3 at, float yaw) {
    const auto built = this->model(model, kModelWait);
    if (!built) return nullptr;
    const auto car = std::make_shared<AIVehicle>(++ai->nextID, kind, built, type);
    car->pos = at;
    car->yaw = yaw;
    car->mode = AIVehicle::Mode::parked;
    car->speed = 0;
    if (const auto ground = engine().collision->ground(at.x, at.y, at.z + 2, 3)) car->pos.z = ground->z;
    ai->vehicles.push_back(car);
    return car;
}

DriverInput autopilot(const Car& car, float kmh, std::optional<glm::vec3> toward) {
    DriverInput input;
    const float now = std::abs(car.speed) * 3.6f;
    input.gas = now < kmh ? 1.0f : now < kmh + 5 ? 0.3f : 0.0f;
    if (toward) {
        const glm::vec2 h = glm::normalize(glm::vec2(toward->x - car.position.x, toward->y - car.position.y) + 1e-6f);
        const glm::vec2 f = glm::normalize(glm::vec2(std::cos(car.yaw), std::sin(car.yaw)) + 1e-6f);
        const float w = std::clamp(2.5f * (f.x * h.y - f.y * h.x), -1.0f, 1.0f);
        input.steerLeft = std::max(w, 0.0f);
        input.steerRight = std::max(-w, 0.0f);
    }
    return input;
}

}  // namespace sorvanne
