/*
 * Copies the pose and velocities of a car, AI car or prop into one common form that a collision
 * step can then change. refresh must run first, since velocity, invI, apply and move work on what
 * it stored. apply and move change that copy and pass the change on to those owners that take it
 * directly.
 */
#include "crash/CrashBody.h"

#include "ai/AIVehicle.h"
#include "core/Collision.h"
#include "crash/Smackables.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsMath.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace sorvanne {

Car* CrashBody::car() const {
    const auto* p = std::get_if<std::shared_ptr<Car>>(&owner);
    return p ? p->get() : nullptr;
}

AIVehicle* CrashBody::ai() const {
    const auto* p = std::get_if<std::shared_ptr<AIVehicle>>(&owner);
    return p ? p->get() : nullptr;
}

Smackable* CrashBody::smack() const {
    const auto* p = std::get_if<Smackable*>(&owner);
    return p ? *p : nullptr;
}

void CrashBody::refresh() {
    using namespace PhysicsAxes;
    if (Car* c = car()) {
        if (!c->vehicle) return;
        const RigidBody& body = c->vehicle->rb;
        const glm::quat q = body.orientation;
        // The columns are the body's right, up and forward axes in world space. They are
        // orthonormal, so invI can use the transpose as the inverse.
        R = glm::mat3(toWorld(rotate(q, {1, 0, 0})), toWorld(rotate(q, {0, 1, 0})), toWorld(rotate(q, {0, 0, 1})));
        origin = toWorld(body.position);
        cg = toWorld(body.position + rotate(q, body.cog));
        lin = toWorld(body.linearVel);
        ang = angularToWorld(body.angularVel);
    } else if (AIVehicle* v = ai()) {
        const float s = std::sin(v->yaw), c = std::cos(v->yaw);
        // At yaw 0 forward is +x and right is -y, the same column order as for a car.
        R = glm::mat3(glm::vec3(s, -c, 0), glm::vec3(0, 0, 1), glm::vec3(c, s, 0));
        origin = cg = v->pos + glm::vec3(0, 0, root.y);
        lin = glm::vec3(v->planarVel(), 0.0f);
        ang = v->dyn ? glm::vec3(0, 0, v->yawRate) : glm::vec3(0.0f);
    } else if (Smackable* p = smack()) {
        R = glm::mat3_cast(p->q);
        origin = p->pos;
        cg = p->pos + rotate(p->q, p->localCG);
        lin = p->vel;
        ang = p->ang;
        prims = p->prims();
    }
    if (!smack()) {
        prims.clear();
        for (const CrashPrimDef& d : defs) prims.push_back(CrashPrim::from(d, origin, R));
    }
    radius = prims.empty() ? 3.0f : 0.0f;
    // Bounding sphere around origin: a primitive of radius 1 whose centre lies 2 away gives 3.
    // Without primitives the radius stays 3.
    for (const CrashPrim& p : prims) radius = std::max(radius, p.r + glm::length(p.c - origin));
    dvSum = dwSum = glm::vec3(0.0f);
}

glm::vec3 CrashBody::velocity(glm::vec3 p) const { return lin + glm::cross(ang, p - cg); }

glm::vec3 CrashBody::invI(glm::vec3 v, glm::vec3 s) const {
    // An AI car turns only about the vertical, so the x and y parts are dropped; the floors keep
    // the divisor at 1 or more.
    if (ai()) return {0, 0, v.z / std::max(std::max(s.y, 0.01f) * inertia.y, 1.0f)};
    if (const Smackable* p = smack()) return p->invI(v, s);
    return R * ((glm::transpose(R) * v) / glm::max(s * inertia, glm::vec3(0.001f)));
}

void CrashBody::apply(glm::vec3 dv, glm::vec3 dw) {
    lin += dv;
    ang += dw;
    dvSum += dv;
    dwSum += dw;
    if (Car* c = car()) {
        if (!c->vehicle) return;
        c->vehicle->rb.linearVel += PhysicsAxes::fromWorld(dv);
        c->vehicle->rb.angularVel += PhysicsAxes::angularFromWorld(dw);
    } else if (Smackable* p = smack()) {
        p->vel += dv;
        p->ang += dw;
    }
}

void CrashBody::move(glm::vec3 d, CollisionWorld& collision) {
    origin += d;
    cg += d;
    for (CrashPrim& p : prims) p.c += d;
    if (Car* c = car()) {
        if (c->vehicle) c->vehicle->rb.position += PhysicsAxes::fromWorld(d);
    } else if (AIVehicle* v = ai()) {
        const glm::vec3 from = v->pos + glm::vec3(0, 0, 0.3f);
        // Only the horizontal part reaches an AI car, and only when the path 0.3 above its
        // position meets no wall.
        if (!collision.hitsWall(from, from + glm::vec3(d.x, d.y, 0))) v->pos += glm::vec3(d.x, d.y, 0);
    } else if (Smackable* p = smack()) {
        p->pos += d;
    }
}

}  // namespace sorvanne
