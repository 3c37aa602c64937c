/*
 * Builds the AI simulation and runs its frames in a fixed order. Each frame first settles the
 * centre point and view frustum, which the later steps and the on-screen tests share, then moves
 * traffic, then police and helicopter, then deals with contacts, and last updates the visibility
 * timers from the final positions. The managers hold no cars of their own in this order of work:
 * they act on the world's shared vehicle list, road graph and tables.
 */
#include "ai/AIWorld.h"

#include "ai/AIModel.h"
#include "ai/PoliceHeli.h"
#include "ai/PoliceManager.h"
#include "ai/TrafficManager.h"
#include "core/Collision.h"
#include "core/CommandLine.h"
#include "core/Error.h"
#include "core/GameData.h"
#include "core/Warn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <glm/geometric.hpp>

namespace sorvanne {

glm::vec3 AIPlayer::vel() const { return {std::cos(yaw) * speed, std::sin(yaw) * speed, 0.0f}; }

std::unique_ptr<AIWorld> AIWorld::create(platform::gpu::Device* device, const GameData& data, TextureCache* textures,
                                         CollisionWorld& collision, const std::vector<std::string>& arguments,
                                         const CrashMaker& makeCrash) {
    const std::filesystem::path roads = data.root / "roads.json", ai = data.root / "ai.json";
    for (const std::filesystem::path& file : {roads, ai}) {
        std::error_code error;
        // Only a file known to be absent stops here. Other status errors fall through to the
        // readers below, whose Error also ends in a warning and a null result.
        if (std::filesystem::status(file, error).type() != std::filesystem::file_type::not_found) continue;
        warn("IA: faltan roads.json o ai.json en " + data.root.string() + " (falta " + file.filename().string() +
             "; la conversión del disco los escribe: README, «Converting a disc»)");
        return nullptr;
    }
    try {
        RoadNet net(roads);
        AITables tables(ai);
        for (const std::string& line : net.warnings) warn("IA: " + line);
        for (const std::string& line : tables.warnings) warn("IA: " + line);
        return std::make_unique<AIWorld>(device, data, textures, collision, std::move(net), std::move(tables),
                                         arguments, makeCrash);
    } catch (const Error& e) {
        warn(std::string("IA: ") + e.what());
        return nullptr;
    }
}

AIWorld::AIWorld(platform::gpu::Device* device, const GameData& data, TextureCache* textures, CollisionWorld& collision,
                 RoadNet roads, AITables aiTables, const std::vector<std::string>& arguments, const CrashMaker& makeCrash)
    : net(std::move(roads)), tables(std::move(aiTables)), models(device, data, textures), collision(collision),
      debug(std::getenv("SORVANNE_DEBUG_AI") != nullptr) {
    net.wallTest = [&collision](glm::vec3 a, glm::vec3 b) { return collision.hitsWall(a, b); };
    // The managers receive a world still under construction, so the graph, tables and models must
    // already be initialised; HeliManager, for one, preloads its model through models at once.
    traffic = std::make_unique<TrafficManager>(*this);
    police = std::make_unique<PoliceManager>(*this);
    if (makeCrash && !CommandLine::present(arguments, "--no-crash")) crash = makeCrash(*this);
    if (!CommandLine::present(arguments, "--no-heli")) heli = std::make_unique<HeliManager>(*this, data.root);

    std::vector<std::string> preload;
    for (const auto& [name, pattern] : tables.trafficPatterns)
        for (const TrafficPattern::Vehicle& v : pattern.vehicles) preload.push_back(v.model);
    for (const std::shared_ptr<const PursuitLevel>& level : tables.heatLevels)
        for (const PursuitLevel::Cop& cop : level->cops)
            if (cop.model != "COPHELI") preload.push_back(cop.model);
    models.preload(preload);
}

// Defined here because deleting the managers needs their full types, which the header only
// declares.
AIWorld::~AIWorld() = default;

void AIWorld::update(float dt, const AIPlayer& current, glm::vec3 cameraPos, glm::vec3 cameraFwd,
                     const std::optional<glm::mat4>& viewProj) {
    dt = std::min(dt, 0.1f);
    if (!(dt > 0)) return;
    time += dt;
    player = current;
    if (player.exists) {
        center = player.pos;
        centerFwd = {std::cos(player.yaw), std::sin(player.yaw), 0.0f};
        centerVel = player.vel();
    } else {
        center = cameraPos;
        // The small offset keeps normalize from receiving a zero vector when the camera looks
        // straight up or down.
        centerFwd = glm::normalize(glm::vec3(cameraFwd.x, cameraFwd.y, 0.0f) + glm::vec3(1e-6f));
        centerVel = glm::vec3(0.0f);
    }
    frustum = viewProj ? std::optional<Frustum>(Frustum(*viewProj)) : std::nullopt;

    traffic->tick += dt;
    if (traffic->tick >= 0.5f) {
        // The manager gets the time really elapsed, not a fixed half second: 0.48 s plus a frame
        // of 0.03 s passes 0.51, and the count restarts from zero.
        traffic->managerTick(traffic->tick);
        traffic->tick = 0;
    }
    for (size_t i = 0; i < vehicles.size(); ++i) {
        AIVehicle& v = *vehicles[i];
        if (v.kind != AIVehicle::Kind::traffic) continue;
        if (v.mode == AIVehicle::Mode::parked) {
            v.speed = 0;
            v.braking = true;
            v.applyKnock(collision, dt);
        } else if (v.mode == AIVehicle::Mode::lane) {
            stepLane(v, dt, false, nullptr, 0.6f, 2.0f);
        }
    }
    // The helicopter follows the police update because it reads the pursuit state, last known
    // position and time since the player was seen.
    if (AIConfig::police) {
        police->update(dt);
        if (heli) heli->update(dt);
    }
    // Active crash physics takes the place of the simple contact pass, so the two never push the
    // same cars in one frame.
    if (crash && crash->active())
        crash->step(dt);
    else
        resolveContacts(dt);
    updateTimers(dt);
    stats.maxTrafficActive = std::max<int64_t>(stats.maxTrafficActive, count(AIVehicle::Kind::traffic));
    stats.maxCopsActive = std::max<int64_t>(stats.maxCopsActive, count(AIVehicle::Kind::cop));
}

void AIWorld::updateTimers(float dt) {
    for (const std::shared_ptr<AIVehicle>& v : vehicles) {
        v->age += dt;
        bool seen;
        if (frustum) {
            const float r = std::max(v->model->halfLength, v->model->halfWidth);
            seen = frustum->intersects({v->pos - glm::vec3(r, r, 0), v->pos + glm::vec3(r, r, 1.5f * r)});
        } else {
            seen = glm::length(v->pos - center) < 120;
        }
        v->offscreenTime = seen ? 0.0f : v->offscreenTime + dt;
    }
}

int AIWorld::count(AIVehicle::Kind kind) const {
    return int(std::count_if(vehicles.begin(), vehicles.end(), [kind](const auto& v) { return v->kind == kind; }));
}

void AIWorld::remove(const AIVehicle& v) {
    // The list may hold the last reference to the car, so its kind is read, and crash physics told
    // to forget it, before the erase; v must not be read afterwards.
    const bool wasTraffic = v.kind == AIVehicle::Kind::traffic;
    if (crash) crash->forget(v);
    std::erase_if(vehicles, [&v](const std::shared_ptr<AIVehicle>& entry) { return entry.get() == &v; });
    if (wasTraffic) ++stats.trafficDespawned;
}

bool AIWorld::onScreen(glm::vec3 p, float r) const {
    if (frustum) return frustum->intersects({p - glm::vec3(r, r, 0), p + glm::vec3(r, r, 1.5f * r)});
    return glm::length(p - center) < 120;
}

}  // namespace sorvanne
