#pragma once

// One colliding thing of the crash world: a drivable car through its physics body, an AI car, or
// a prop, wrapped with its crash parameters and refreshed from its owner every step. World axes:
// z up; a vehicle's body frame is x right, y up, z forward.

#include "crash/CrashData.h"
#include "crash/CrashGeometry.h"

#include <cstdint>
#include <functional>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace sorvanne {

class AIVehicle;
class Car;
class CollisionWorld;
class Smackable;

// A body's stable identity: its owner's kind and an id that is never handed to another owner
// while the crash world lives (AI car ids, serials of drivable cars, prop indices).
struct CrashKey {
    enum class Kind : uint8_t { car, ai, smack };
    Kind kind = Kind::ai;
    int64_t id = 0;

    bool operator==(const CrashKey&) const = default;
    // Signed and stable; feeds the contact pair keys.
    int64_t hash() const { return int64_t(uint64_t(id) * 4 + uint64_t(kind)); }
};

struct CrashKeyHash {
    size_t operator()(const CrashKey& k) const { return std::hash<int64_t>()(k.hash()); }
};

// The vehicle physics keeps its body in y-up axes; these carry its vectors to the world and back.
namespace PhysicsAxes {
inline glm::vec3 toWorld(glm::vec3 p) { return {p.z, -p.x, p.y}; }
inline glm::vec3 angularToWorld(glm::vec3 w) { return {-w.z, w.x, -w.y}; }
inline glm::vec3 fromWorld(glm::vec3 v) { return {-v.y, v.z, v.x}; }
inline glm::vec3 angularFromWorld(glm::vec3 w) { return {w.y, -w.z, -w.x}; }
}  // namespace PhysicsAxes

class CrashBody : public std::enable_shared_from_this<CrashBody> {
public:
    enum class Role { player, human, racer, traffic, cop, smackable };
    // The body keeps a car or AI car alive while cached, so an event never points at a freed one.
    using Owner = std::variant<std::shared_ptr<Car>, std::shared_ptr<AIVehicle>, Smackable*>;

    CrashBody(CrashKey key, Owner owner, Role role) : key(key), owner(std::move(owner)), role(role) {}

    Car* car() const;
    AIVehicle* ai() const;
    Smackable* smack() const;

    // Pose and velocities from the owner, world primitives rebuilt, step sums cleared.
    void refresh();
    glm::vec3 velocity(glm::vec3 p) const;
    // The inverse inertia applied to v, the moments scaled per body axis by s.
    glm::vec3 invI(glm::vec3 v, glm::vec3 s) const;
    // A velocity change, written through to a car's or a prop's own body (AI cars get theirs when
    // the step settles).
    void apply(glm::vec3 dv, glm::vec3 dw);
    // A position correction; an AI car is not pushed through a wall, though its body moves.
    void move(glm::vec3 d, CollisionWorld& collision);

    CrashKey key;
    Owner owner;
    Role role;
    CrashRBSpecs rb;
    float mass = 1;
    glm::vec3 inertia{1.0f};
    glm::vec3 root{0.0f};
    std::vector<CrashPrimDef> defs;
    std::optional<DamageSpecs> damageSpecs;
    glm::vec3 origin{0.0f};
    glm::mat3 R{1.0f};
    std::vector<CrashPrim> prims;
    float radius = 3;
    glm::vec3 cg{0.0f};
    glm::vec3 lin{0.0f};
    glm::vec3 ang{0.0f};
    glm::vec3 dvSum{0.0f};
    glm::vec3 dwSum{0.0f};
};

}  // namespace sorvanne
