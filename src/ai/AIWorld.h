#pragma once

// The hub of the traffic and police simulation of one engine or test: the road graph, the AI
// tables, the car models, the AI cars and the managers that act on them, stepped once per frame.

#include "ai/AIConfig.h"
#include "ai/AICrashHook.h"
#include "ai/AIModelLibrary.h"
#include "ai/AITables.h"
#include "ai/AIVehicle.h"
#include "ai/RoadNet.h"
#include "core/MathUtil.h"
#include "core/SplitMix.h"

#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sorvanne {

class CollisionWorld;
class GameData;
class HeliManager;
class PoliceHeli;
class PoliceManager;
class TextureCache;
class TrafficManager;

// A human car as the AI sees it.
struct AIPlayer {
    bool exists = false;
    glm::vec3 pos{0.0f};
    float yaw = 0;    // 0 along +x, counter-clockwise about +z
    float speed = 0;  // signed, along the heading
    float halfLength = 2.3f;
    float halfWidth = 1.0f;

    glm::vec3 vel() const;
};

class AIWorld {
public:
    // Builds crash physics for a world under construction (unless --no-crash); none leaves it out.
    using CrashMaker = std::function<std::unique_ptr<AICrashHook>(AIWorld&)>;

    // Reads roads.json and ai.json under the data root; null after one line on standard error naming
    // the file when either is missing or unreadable. What they hold that is left out goes to
    // standard error too. Without a device the car models have no meshes. `arguments`:
    // the command line, for the switches that leave parts out (--no-crash, --no-heli).
    static std::unique_ptr<AIWorld> create(platform::gpu::Device* device, const GameData& data, TextureCache* textures,
                                           CollisionWorld& collision, const std::vector<std::string>& arguments = {},
                                           const CrashMaker& makeCrash = {});
    // A world over a graph and tables already read. The data, collision world, device and texture
    // cache must outlive it.
    AIWorld(platform::gpu::Device* device, const GameData& data, TextureCache* textures, CollisionWorld& collision,
            RoadNet net, AITables tables, const std::vector<std::string>& arguments = {}, const CrashMaker& makeCrash = {});
    ~AIWorld();
    AIWorld(const AIWorld&) = delete;
    AIWorld& operator=(const AIWorld&) = delete;

    // One frame; dt above 0.1 s counts as 0.1 s and a non-positive dt does nothing.
    void update(float dt, const AIPlayer& player, glm::vec3 cameraPos, glm::vec3 cameraFwd,
                const std::optional<glm::mat4>& viewProj);
    int count(AIVehicle::Kind kind) const;
    // Removes every entry that is this very car; counts a traffic despawn per call.
    void remove(const AIVehicle& v);
    // Whether a car of radius r at p may be seen: in the frustum, or within 120 m without one.
    bool onScreen(glm::vec3 p, float r) const;

    // One lane-following step (cops: driven by the police; field: per node, toward the player).
    void stepLane(AIVehicle& v, float dt, bool cops, const std::vector<float>* field, float mu, float accel);
    // The bend limit over the look-ahead on the current segment; never above top.
    float curveSpeed(const AIVehicle& v, float mu, float top) const;
    // The largest speed that keeps v behind whatever stands in the corridor ahead.
    float followLimit(const AIVehicle& v, float desired, float dt, bool chasing) const;

    RoadNet net;
    AITables tables;
    AIModelLibrary models;
    CollisionWorld& collision;
    std::vector<std::shared_ptr<AIVehicle>> vehicles;  // spawn order
    SplitMix rng{0x5eed2005};
    float time = 0;
    AIStats stats;
    AIPlayer player;
    std::vector<AIPlayer> others;  // the other human cars (split screen)
    glm::vec3 center{0.0f};
    glm::vec3 centerFwd{1, 0, 0};
    glm::vec3 centerVel{0.0f};
    std::optional<Frustum> frustum;
    int64_t nextID = 1;  // the last id handed out
    float playerSpeedFactor = 1;
    std::function<void(bool)> onPursuitChanged;
    // Installed with crash physics: a cop's crash handling, asked before the police drive it; true
    // when it moved the car this frame.
    std::function<bool(AIVehicle& cop, float dt)> copCrashStep;
    // Set by the sound hook-up: the helicopter's rotor sound, after each of its updates, with the
    // manager's chop clock and count.
    std::function<void(float dt, const PoliceHeli& heli, float& chopTimer, int64_t& chopIndex)> heliSound;
    std::set<int64_t> contacts;  // AI cars that touched the player in the last frame with a player
    std::map<int, int64_t> wallSegs;
    bool debug = false;  // SORVANNE_DEBUG_AI is set
    std::unique_ptr<TrafficManager> traffic;
    std::unique_ptr<PoliceManager> police;
    std::vector<std::shared_ptr<AIVehicle>> airVehicles;  // drawn, not stepped here
    std::unique_ptr<HeliManager> heli;                     // none with --no-heli
    // Crash physics, installed by the engine unless switched off; declared last so it goes first.
    std::unique_ptr<AICrashHook> crash;

private:
    // Pushes overlapping cars apart and reports hits to the player's car.
    void resolveContacts(float dt);
    void updateTimers(float dt);
};

}  // namespace sorvanne
