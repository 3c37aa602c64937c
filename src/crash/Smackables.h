#pragma once

// Knock-over props: each placed prop as a small rigid body with its own integration step, and the
// field that holds them all on a grid of 16 m cells by their home position.

#include "crash/CrashData.h"
#include "crash/CrashGeometry.h"

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace sorvanne {

class PhysicsGround;

// Bounds-frame vectors (y up) are carried into the prop's z-up frame by (x, y, z) → (z, −x, y).
class Smackable {
public:
    enum class State { attached, loose, moving, sleeping, gone };
    // The state's name in logs and reports: "attached", "loose", …
    static const char* stateName(State s);

    // Without bounds the prop is a 0.6 × 2 × 0.6 m post.
    Smackable(const SmackableDef& def, const SmackableType& type, const CrashRBSpecs& rb, const CrashBoundSet* bounds);

    // Collision primitives in world space.
    std::vector<CrashPrim> prims() const;
    // The change of angular velocity (world axes) of the torque impulse v, with the inertia scaled
    // per axis by scale (bounds frame).
    glm::vec3 invI(glm::vec3 v, glm::vec3 scale) const;
    // Advances a moving prop; any other state stays as it is.
    void step(float dt, PhysicsGround& ground);
    // The placement matrix carried along by the motion from the placement pose.
    glm::mat4 renderMatrix() const;

    SmackableDef def;
    SmackableType type;
    CrashRBSpecs rb;
    glm::vec3 root{0.0f};  // bounds frame
    std::vector<CrashPrimDef> localPrims;
    glm::vec3 localCG{0.0f};  // prop frame
    State state = State::loose;
    glm::vec3 pos{0.0f};
    glm::quat q{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 pos0{0.0f};
    glm::quat q0{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 vel{0.0f};
    glm::vec3 ang{0.0f};  // world axes
    float offscreen = 0;
    float goneTime = 0;
    int contacts = 0;
    float lastHitTime = -100;
    bool hitByPlayer = false;
    std::optional<int> breakerGroup;
    bool listed = false;
    glm::vec3 inertia{0.0f};  // diagonal, prop frame
};

class SmackableField {
public:
    explicit SmackableField(const CrashData& data);

    // Appends the props a body of the given radius around p may touch: resting ones by their home
    // cell, moving ones from the active list. Never clears `into`.
    void near(glm::vec3 p, float radius, std::vector<Smackable*>& into) const;
    // Appends the props to consider drawing around p: resting ones in the cells, then moving ones.
    void visible(glm::vec3 around, float radius, std::vector<Smackable*>& into) const;
    // Lists props that started moving, steps the active list and drops those that stopped.
    void stepActive(float dt, PhysicsGround& ground);

    std::vector<std::unique_ptr<Smackable>> all;  // placement order
    std::vector<Smackable*> active;
    bool enabled = false;

private:
    struct Cell {
        int64_t x0, y0, x1, y1;  // inclusive
    };
    static std::optional<Cell> cells(glm::vec3 p, float radius);
    template <typename Visit>
    void forEachCell(const Cell& range, Visit&& visit) const;

    std::unordered_map<uint64_t, std::vector<int>> grid;  // home cell → indices into all
};

}  // namespace sorvanne
