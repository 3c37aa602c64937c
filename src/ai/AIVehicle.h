#pragma once

// One AI car, traffic or cop (or the helicopter's body, without lane state), and how it drives
// along the road graph. World frame, Z up, metres; yaw 0 faces +x, counter-clockwise about +z.

#include "vehicle/Damage.h"

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

class AIModel;
class CollisionWorld;
class RoadNet;
struct SplitMix;

class AIVehicle {
public:
    enum class Kind { traffic, cop };
    enum class Mode { lane, free, parked };
    enum class CopRole { patrol, pursuit, roadblock, flee };

    AIVehicle(int64_t id, Kind kind, std::shared_ptr<const AIModel> model, std::string typeName);

    int64_t id;
    Kind kind;
    std::shared_ptr<const AIModel> model;  // never null
    std::string typeName;
    Mode mode = Mode::lane;
    CopRole copRole = CopRole::patrol;
    int seg = 0;
    bool forward = true;  // travels from the segment's first node toward its second
    float dist = 0;       // along the segment from the end where the car entered it
    int lane = 0;         // into the lanes of the travel direction
    float lat = 0;        // from the segment's axis, positive to the right of travel
    float latStart = 0, latEnd = 0;
    bool deadEnd = false;  // stopped for good at the end of a one-way segment
    glm::vec3 pos{0.0f};
    float yaw = 0, pitch = 0, roll = 0;
    float speed = 0;
    float cruise = 15;
    float steer = 0;  // −1 … 1
    float spin = 0;   // wheel angle
    bool braking = false;
    bool lights = false;
    bool crashed = false;
    glm::vec2 knock{0.0f};  // m/s
    float knockSpin = 0;    // rad/s
    bool dyn = false;         // a free body after a crash instead of lane driven
    glm::vec2 dynVel{0.0f};   // m/s, in free motion
    float yawRate = 0;        // rad/s, in free motion
    float dynTime = 0;        // since free motion began
    float dynCalm = 0;        // calm without a break
    DamageState damage;
    bool damagedByPerp = false;
    float immobilized = 0;
    float lastCrash = -100;
    float offscreenTime = 0;
    float age = 0;
    float lastSeenCheck = 0;
    glm::vec3 target{0.0f};
    bool groundOK = true;
    float blockedTime = 0;
    float laneLock = 0;
    bool directOK = false;

    bool isCop() const { return kind == Kind::cop; }
    // The names the debug lines and reports print.
    static const char* name(Mode mode);
    static const char* name(CopRole role);

    // Moves `step` metres along the lane graph, across at most 8 segment ends. `field` (per node,
    // toward the player) and `rng` go to the road graph's choice of the next segment.
    void advance(RoadNet& net, float step, bool cops, const std::vector<float>* field, SplitMix& rng);
    // Places the car on its lane for seg, dist and the lane offsets; dt 0 places it at once.
    void pose(const RoadNet& net, CollisionWorld& collision, float dt);
    void updateLaneEnds(const RoadNet& net);
    // The point on the segment axis d metres from the entry end and the unit tangent of travel.
    std::pair<glm::vec3, glm::vec3> axis(const RoadNet& net, float d) const;
    // One step toward `target` off the road graph.
    void driveFree(CollisionWorld& collision, float dt, float mu);
    // One step of a parked car's decaying push, or of its free body when it has one.
    void applyKnock(CollisionWorld& collision, float dt);

    // Horizontal world velocity: the free body's, else along the heading plus a parked car's knock.
    glm::vec2 planarVel() const;
    // Enters free motion; a car already in it keeps its dynTime.
    void beginDynamic(glm::vec2 vel, float rate);
    // One free-motion step: friction, wall bounces, ground height, and the end once calm or after 12 s.
    // Nothing happens unless dyn is set.
    void stepDynamic(CollisionWorld& collision, float dt);
};

}  // namespace sorvanne
