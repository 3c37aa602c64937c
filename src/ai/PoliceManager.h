#pragma once

// The police of one AI world: when the player is chased, the pursuit's state machine, heat, the
// bust and evade meters, costs and infractions, and the cop cars they command.

#include "ai/AITables.h"
#include "ai/AIVehicle.h"

#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

class AIModel;
class AIWorld;
struct AIPlayer;

class PoliceManager {
public:
    enum class State { none, chase, cooldown, busted, evaded };
    // The state's name in reports: "none", "chase", …
    static const char* stateName(State s);

    // A barrier or a spike strip of a roadblock.
    struct Prop {
        glm::vec3 pos{0.0f};
        float yaw = 0;
        bool spike = false;
    };
    // One thing a roadblock setup stands up: 'C' a parked cop car, 'B' a barrier, 'S' a spike strip;
    // x across the road, z toward the oncoming player (metres), a the heading in turns.
    struct Item {
        char kind = 'B';
        float x = 0, z = 0, a = 0;
    };
    struct Setup {
        float minWidth = 0;  // the road width it is made for, metres
        int cars = 0;
        std::vector<Item> items;
    };
    class Roadblock {
    public:
        glm::vec3 center{0.0f};  // middle of the drivable width
        glm::vec3 travel{1, 0, 0};  // the road's direction in the player's direction of travel
        std::vector<std::shared_ptr<AIVehicle>> cops;  // placement order; kept after they leave it
        std::vector<Prop> props;
        float age = 0;
        float nearTime = 0;  // within 300 m since it was built or last released a car
        bool dodged = false;
        bool spikesHit = false;
    };

    explicit PoliceManager(AIWorld& world) : world(world) {}

    // Once per frame while the police are switched on.
    void update(float dt);
    void reportTrafficHit();
    void reportCopHit(AIVehicle& cop, float closing);
    void notifyCopDestroyed(AIVehicle& cop);
    // Starts a pursuit now when none runs, with the nearest cop within 400 m or a new one.
    void forcePursuit();
    void endPursuit(bool evaded);
    // Places a pursuit cop near `at`; false changes nothing but the id counter.
    bool spawnScriptedCop(glm::vec3 at, const std::string& typeName);
    // Back onto the nearest road open to cops within 80 m, keeping its place; else mode free.
    void relane(AIVehicle& v);

    // A cop type and its ready model, drawn by the entries' chances.
    std::optional<std::pair<std::string, std::shared_ptr<const AIModel>>> pickCop(const PursuitLevel& lv);
    bool spawnPursuitCop(const PursuitLevel& lv);
    // The current formation's slots, (x right, y ahead) of the player.
    std::vector<glm::vec2> slots(const PursuitLevel& lv) const;
    // The next chase position behind the player; advances `counter`.
    glm::vec3 chaseSlot(int& counter, const AIPlayer& player) const;
    // Whether no wall cuts the line from a to b.
    bool clearPath(glm::vec3 a, glm::vec3 b) const;
    bool canSee(const AIVehicle& cop, const PursuitLevel& lv) const;

    static Setup S(float minWidth, int cars, std::vector<Item> items);
    static const std::vector<Setup>& normalSetups();
    static const std::vector<Setup>& spikeSetups();
    // The row for a road `width` wide when `free` more cop cars may join the world; none when every
    // row needs more.
    static const Setup* chooseSetup(float width, int free, bool spikes);
    // A roadblock about 250 m ahead of the player along the road, when a spot is found.
    void buildRoadblock(const PursuitLevel& lv, bool spikes);
    void updateRoadblock(float dt, const PursuitLevel& lv);

    AIWorld& world;
    State state = State::none;
    float heat = 1;
    float bustTimer = 0;
    float evade = 0;
    float meter = 0;
    float timeSinceSeen = 0;
    float hiddenTime = 0;
    float seenStreak = 0;
    float stateTime = 0;
    float pursuitTime = 0;
    float lockout = 0;
    float tick = 0;
    float spawnTimer = 0;
    float patrolTimer = 0;
    float fleeTimer = 0;
    float roadblockTimer = 10;
    std::optional<Roadblock> roadblock;
    glm::vec3 lastKnown{0.0f};
    float trafficHitTime = -100;
    bool rammed = false;
    std::optional<std::vector<float>> field;
    float fieldTimer = 0;
    int fieldNode = -1;
    int formation = 7;
    float formationClock = 0;
    float formationAge = 0;
    bool pickWeighted = false;
    int64_t costToState = 0;
    std::set<std::string> infractions;
    int64_t copsDamaged = 0;
    int64_t copsDestroyed = 0;
    int64_t copDestroyedMultiplier = 1;
    std::string lastCopDestroyedType;
    int64_t lastCopDestroyedRep = 0;
    float copDestroyedBonusTimer = 0;
    bool seen = false;
    bool heliSpotting = false;
    std::function<void()> onBusted;

    bool pursuing() const { return state == State::chase || state == State::cooldown; }

private:
    void sightingTick(const PursuitLevel& lv);
    void startPursuit(AIVehicle& cop);
    void pursue(float dt, const PursuitLevel& lv, bool doTick);
    void updateMeter(const PursuitLevel& lv, float kmh);
    void join(AIVehicle& cop);
    void rollRoadblock(float dt, const PursuitLevel& lv);
    // A roadblock car joining the chase.
    void release(AIVehicle& cop);

    void patrol(float dt, const PursuitLevel& lv);
    void removeFarCops();
    void holdPursuers(float dt, const PursuitLevel& lv);
    void refreshField(float dt);
    void chooseFormation(float dt, const PursuitLevel& lv);
    void driveCops(float dt, const PursuitLevel& lv);
    void drivePursuer(AIVehicle& cop, float dt, const PursuitLevel& lv, const std::optional<glm::vec3>& slot,
                      bool ram, int& chaseCounter);
    // A new cop on `seg` at t facing the player (one-way roads forward), in `lane`, or in a random
    // lane when it is negative; posed but not yet in the world.
    std::shared_ptr<AIVehicle> placeCop(int seg, float t, int lane, const std::shared_ptr<const AIModel>& model,
                                        const std::string& typeName);
    bool openToCops(int seg, bool secondaryToo);
};

}  // namespace sorvanne
