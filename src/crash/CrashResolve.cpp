// One contact of two crash bodies: a position correction, one impulse with restitution and
// Coulomb friction, props breaking loose or waking, and the event.
#include "crash/CrashWorld.h"

#include "ai/AIWorld.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace sorvanne {
namespace {
namespace crashresolve {

// The threshold matters only while immobile is set.
struct Hold {
    bool immobile = false;
    float threshold = 0;  // the impulse that breaks an attached prop loose; negative never
};

// A prop still attached is held with its detach force as threshold, while a prop in another state
// moves freely. A body without a prop is held when immobileObjectCollisions is set, with threshold
// 0.
Hold holdOf(const CrashBody& b) {
    if (const Smackable* p = b.smack()) {
        if (p->state == Smackable::State::attached) return {true, p->type.detachForce};
        return {};
    }
    return {b.rb.immobileObjectCollisions, 0};
}

float momentScale(const CrashBody& b) { return b.rb.objMomentScale.w > 0 ? b.rb.objMomentScale.w : 1.0f; }

struct Solve {
    float vn = 0;
    glm::vec3 J{0.0f};
    bool sliding = false;
    bool ok = false;  // approaching with a usable effective mass
};

}  // namespace crashresolve
}  // namespace

void CrashWorld::resolve(CrashBody& a, CrashBody& b, const CrashGeometry::Contact& contact, CrashEvent::Kind kind) {
    using namespace crashresolve;
    glm::vec3 n = contact.normal, P = contact.point;

    // Cars and light props push mostly sideways: a steep normal would launch them.
    const Smackable* prop = a.smack() ? a.smack() : b.smack();
    if (kind == CrashEvent::Kind::carCar || (prop && prop->type.mass < 5000)) {
        // A normal of (0.6, 0, 0.8) becomes (0.6, 0, 0.2) and, at unit length, about (0.95, 0,
        // 0.32). A purely vertical one comes out unchanged.
        const glm::vec3 flat(n.x, n.y, 0.25f * n.z);
        if (const float len = glm::length(flat); len > 1e-4f) n = flat / len;
    }
    // Coefficients of opposite signs have no mean: such a pair has no friction (a NaN would spread).
    const glm::vec2 fa = a.rb.objFriction, fb = b.rb.objFriction;
    // Kinetic friction is capped at the static value, so a sliding contact never grips harder than
    // a sticking one.
    const float muS = std::sqrt(std::max(fa.x * fb.x, 0.0f)), muK = std::min(std::sqrt(std::max(fa.y * fb.y, 0.0f)), muS);

    const Hold ha = holdOf(a), hb = holdOf(b);
    bool fixedA = ha.immobile, fixedB = hb.immobile;
    if (ha.immobile && hb.immobile) {
        // With both bodies held nothing could move, so a side with a positive threshold counts as
        // movable here. If neither has one, the contact is dropped below.
        fixedA = ha.threshold <= 0;
        fixedB = hb.threshold <= 0;
    }
    const float x = std::min(contact.depth, 0.5f);
    // The negated test also returns on a NaN depth. Past this line at least one body can move.
    if (!(x > 1e-4f) || (fixedA && fixedB)) return;

    const float mA = a.mass * momentScale(a), mB = b.mass * momentScale(b);
    const glm::vec3 sA(a.rb.objMomentScale), sB(b.rb.objMomentScale);

    if (!fixedA && !fixedB) {
        // The heavier body moves less: with masses 1500 and 500 the share is 0.75, so a takes a
        // quarter of the depth along n and b three quarters against it.
        const float share = a.mass / (a.mass + b.mass);
        a.move(n * x * (1 - share), ai.collision);
        b.move(-n * x * share, ai.collision);
    } else if (fixedB) {
        a.move(n * x, ai.collision);
        P += n * x / 2.0f;
    } else {
        b.move(-n * x, ai.collision);
        P -= n * x / 2.0f;
    }

    const glm::vec3 ra = P - a.cg, rb = P - b.cg;
    // Inverse effective mass along u, from linear and angular parts. A fixed body adds nothing,
    // and the flags are captured by reference, so a prop that breaks loose counts in the next
    // call.
    const auto K = [&](glm::vec3 u) {
        float k = 0;
        if (!fixedA) k += 1 / mA + glm::dot(u, glm::cross(a.invI(glm::cross(ra, u), sA), ra));
        if (!fixedB) k += 1 / mB + glm::dot(u, glm::cross(b.invI(glm::cross(rb, u), sB), rb));
        return k;
    };
    const float e = 0.5f * (glm::length(a.rb.objElasticity * (glm::transpose(a.R) * n)) +
                            glm::length(b.rb.objElasticity * (glm::transpose(b.R) * n)));
    const auto solve = [&]() {
        Solve s;
        const glm::vec3 v = a.velocity(P) - b.velocity(P);
        s.vn = glm::dot(n, v);
        if (!(s.vn < 0)) return s;
        const float k = K(n);
        if (!(k > 1e-9f)) return s;
        // With vn = -10, e = 0.3 and k = 0.001 this gives j = 13000; the positive sign pushes a
        // along n and b against it.
        const float j = -(1 + e) * s.vn / k;
        s.J = n * j;
        s.ok = true;
        const glm::vec3 vt = v - n * s.vn;
        const float slide = glm::length(vt);
        if (!(slide > 0.001f)) return s;
        const glm::vec3 t = vt / slide;
        const float kt = K(t);
        if (!(kt > 1e-9f)) return s;
        const float jt = slide / kt;
        // jt would stop the sliding entirely. For j = 13000 and muS = 0.8 the limit is 10400: a jt
        // of 5000 sticks, while 20000 slides and gets muK * j instead.
        if (jt <= muS * j) {
            s.J = n * j - t * jt;
        } else {
            s.J = n * j - t * (muK * j);
            s.sliding = true;
        }
        return s;
    };
    Solve s = solve();
    if (!s.ok) return;

    // An attached prop struck harder than its hold breaks loose and takes part in the impulse.
    const auto detach = [&](CrashBody& body, const Hold& hold, bool& fixed) {
        Smackable* p = body.smack();
        // The whole impulse, friction included, must exceed the threshold. Zero gives way to any
        // impulse, a negative threshold to none.
        if (!fixed || !p || p->state != Smackable::State::attached || !(hold.threshold >= 0) ||
            !(hold.threshold < glm::length(s.J)))
            return false;
        p->state = Smackable::State::moving;
        p->lastHitTime = time;
        fixed = false;
        // The flag is cleared first because the new solve reads it. If that solve finds no usable
        // impulse, the first one stands.
        if (const Solve again = solve(); again.ok) s = again;
        return true;
    };
    // One contact breaks at most one prop loose, and b is tried first.
    if (!detach(b, hb, fixedB)) detach(a, ha, fixedA);

    for (CrashBody* body : {&b, &a}) {
        Smackable* p = body->smack();
        const bool fixed = body == &a ? fixedA : fixedB;
        if (p && !fixed && (p->state == Smackable::State::loose || p->state == Smackable::State::sleeping)) {
            p->state = Smackable::State::moving;
            p->lastHitTime = time;
        }
    }

    if (!fixedA) a.apply(s.J / mA, a.invI(glm::cross(ra, s.J), sA));
    if (!fixedB) b.apply(-s.J / mB, b.invI(glm::cross(rb, -s.J), sB));

    // The event shares ownership of both bodies, so they must already be held by a shared_ptr, as
    // the cached ones are. The approach speed is stored as a positive number.
    CrashEvent event{kind, a.shared_from_this(), b.shared_from_this(), P, n, glm::length(s.J), -s.vn, s.sliding};
    events.push_back(event);
    // contactsPrev still holds the last step's pairs here, so a touch that lasts counts as first
    // only in its first step.
    handle(event, !contactsPrev.contains(pairKey(a, b)), mA, mB);
    if (onEvent) onEvent(event);
}

}  // namespace sorvanne
