/*
 * Simulates knocked-over props as separate rigid boxes and finds props by place. A prop starts at
 * its placement and is filed for good under its home cell. Once its state is set to moving,
 * stepActive puts it on the active list, steps it until it sleeps or falls out of the world, and
 * takes it off again. Queries read resting props from the cells and moving ones from that list.
 * Vectors from the bounds data have y up and go through conv before they meet the z-up pose.
 */
#include "crash/Smackables.h"

#include "core/Collision.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>

namespace sorvanne {

const char* Smackable::stateName(State s) {
    switch (s) {
    case State::attached: return "attached";
    case State::loose: return "loose";
    case State::moving: return "moving";
    case State::sleeping: return "sleeping";
    case State::gone: return "gone";
    }
    return "";
}
namespace {
namespace smack {

constexpr float kCell = 16.0f;
constexpr float kAir = 0.6125f;     // half the density of air, kg/m³
constexpr float kMaxSpin = 20.0f;   // rad/s per world axis
constexpr float kFallOut = 60.0f;   // metres below the placement

// Bounds frame (y up) to prop frame (z up).
glm::vec3 conv(glm::vec3 v) { return {v.z, -v.x, v.y}; }

// Columns map bounds-frame axes to prop-frame axes.
const glm::mat3 kSwap(glm::vec3(0, -1, 0), glm::vec3(0, 0, 1), glm::vec3(1, 0, 0));

// s is four times the quaternion component taken from the root, and the branches pick one that is
// not small, so the divisions stay accurate. No turn has trace 3, s = 4 and w = 1; a half turn
// about z has trace −1, takes the last branch and gets s = 4 and z = 1.
glm::quat fromMatrix(glm::vec3 c0, glm::vec3 c1, glm::vec3 c2) {
    glm::quat q;
    const float trace = c0.x + c1.y + c2.z;
    if (trace >= 0) {
        const float s = std::sqrt(trace + 1) * 2;
        q = glm::quat(0.25f * s, (c1.z - c2.y) / s, (c2.x - c0.z) / s, (c0.y - c1.x) / s);
    } else if (c0.x >= c1.y && c0.x >= c2.z) {
        const float s = std::sqrt(1 + c0.x - c1.y - c2.z) * 2;
        q = glm::quat((c1.z - c2.y) / s, 0.25f * s, (c1.x + c0.y) / s, (c2.x + c0.z) / s);
    } else if (c1.y >= c2.z) {
        const float s = std::sqrt(1 + c1.y - c0.x - c2.z) * 2;
        q = glm::quat((c2.x - c0.z) / s, (c1.x + c0.y) / s, 0.25f * s, (c2.y + c1.z) / s);
    } else {
        const float s = std::sqrt(1 + c2.z - c0.x - c1.y) * 2;
        q = glm::quat((c0.y - c1.x) / s, (c2.x + c0.z) / s, (c2.y + c1.z) / s, 0.25f * s);
    }
    return glm::normalize(q);
}

// The orientation of a placement matrix, its scale dropped.
glm::quat placementOrientation(const glm::mat4& m) {
    // Keeps a zero column from dividing by zero in normalize. The third axis is a cross product,
    // so a mirrored placement still gives a proper rotation.
    const glm::vec3 tiny(1e-9f);
    const glm::vec3 c0 = glm::normalize(glm::vec3(m[0]) + tiny);
    glm::vec3 c1 = glm::vec3(m[1]) + tiny;
    c1 = glm::normalize(c1 - glm::dot(c1, c0) * c0 + tiny);
    return fromMatrix(c0, c1, glm::cross(c0, c1));
}

// A cell index of a coordinate; none when it does not fit 32 bits or is not a number.
std::optional<int64_t> cellOf(double v) {
    const double c = std::floor(v / kCell);
    // Written as a negated test so that NaN, which fails both comparisons, ends here too. floor
    // sends −1 m to cell −1, not to 0.
    if (!(c >= double(std::numeric_limits<int32_t>::min()) && c <= double(std::numeric_limits<int32_t>::max())))
        return std::nullopt;
    return int64_t(c);
}

int64_t clampedCell(double v) {
    const double c = std::floor(v / kCell);
    return int64_t(std::clamp(c, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

// The inverse inertia applied in the frame R, the inertia scaled per axis (bounds frame).
glm::vec3 inverseInertia(const glm::mat3& R, glm::vec3 inertia, glm::vec3 v, glm::vec3 scale) {
    const glm::vec3 divisor = glm::max(glm::abs(conv(scale)) * inertia, glm::vec3(0.001f));
    return R * ((glm::transpose(R) * v) / divisor);
}

// Going through unsigned 32 bits keeps a negative x from spilling into y's half: (−1, 2) becomes
// 0x00000002FFFFFFFF.
uint64_t cellKey(int64_t x, int64_t y) { return uint64_t(uint32_t(int32_t(x))) | uint64_t(uint32_t(int32_t(y))) << 32; }

}  // namespace smack
}  // namespace

Smackable::Smackable(const SmackableDef& d, const SmackableType& t, const CrashRBSpecs& r, const CrashBoundSet* bounds)
    : def(d), type(t), rb(r) {
    using namespace smack;
    pos = pos0 = def.pos;
    q = q0 = placementOrientation(def.matrix);
    if (bounds) {
        root = bounds->root;
        localPrims = bounds->prims;
    } else {
        root = {0.3f, 1.0f, 0.3f};
        CrashPrimDef post;
        post.center = {0, 1, 0};
        post.half = root;
        post.radius = 1;
        localPrims.push_back(post);
    }
    glm::vec3 sum(0.0f);
    for (const CrashPrimDef& p : localPrims) sum += p.center;
    localCG = conv(sum / float(std::max<size_t>(localPrims.size(), 1)));
    // A solid box's inertia, mass × (b² + c²) / 12, times the type's factor per axis. The default
    // post has sides 0.6, 0.6 and 2 here; mass 12 and factors of 1 give 4.36, 4.36 and 0.72. abs
    // drops the sign that conv puts on y.
    const glm::vec3 side = conv(2.0f * root), m = conv(type.moment);
    const glm::vec3 s2 = side * side;
    inertia = glm::abs(type.mass * m * glm::vec3(s2.y + s2.z, s2.x + s2.z, s2.x + s2.y) / 12.0f);
    state = type.detachForce == 0 ? State::loose : State::attached;
}

std::vector<CrashPrim> Smackable::prims() const {
    using namespace smack;
    const glm::mat3 R = glm::mat3_cast(q);
    std::vector<CrashPrim> out;
    out.reserve(localPrims.size());
    for (const CrashPrimDef& d : localPrims) {
        CrashPrim p;
        p.c = pos + R * conv(d.center);
        p.ax = R * kSwap * glm::mat3_cast(d.rot);
        p.e = d.half;
        p.sphere = d.sphere;
        p.r = d.sphere ? d.radius : glm::length(d.half);
        p.surface = d.surface;
        out.push_back(std::move(p));
    }
    return out;
}

glm::vec3 Smackable::invI(glm::vec3 v, glm::vec3 scale) const {
    return smack::inverseInertia(glm::mat3_cast(q), inertia, v, scale);
}

void Smackable::step(float dt, PhysicsGround& ground) {
    using namespace smack;
    if (state != State::moving) return;
    // A massless type would divide by zero; the crash bodies weigh it as 1 kg too.
    const float mass = type.mass > 0 ? type.mass : 1.0f;
    const glm::mat3 R = glm::mat3_cast(q), Rt = glm::transpose(R);
    const glm::vec3 e = glm::abs(conv(root));

    const glm::vec3 vl = Rt * vel, dragAxes = glm::abs(conv(rb.drag));
    glm::vec3 force = R * (-kAir * glm::length(vel) * vl * 4.0f * e * e * dragAxes);
    const glm::vec3 wl = Rt * ang, spinAxes = glm::abs(conv(rb.dragAngular));
    const glm::vec3 arm(e.x * std::sqrt(e.y * e.y + e.z * e.z), e.y * std::sqrt(e.x * e.x + e.z * e.z),
                        e.z * std::sqrt(e.x * e.x + e.y * e.y));
    const glm::vec3 torque = R * (-kAir * glm::length(ang) * wl * 4.0f * arm * spinAxes);
    force.z += mass * rb.gravity;

    const glm::vec3 one(1.0f);
    // Velocity comes before position, so the move uses the new velocity; this order (semi-implicit
    // Euler) is steadier than the reverse.
    vel += dt * force / mass;
    ang = glm::clamp(ang + inverseInertia(R, inertia, dt * torque, one), glm::vec3(-kMaxSpin), glm::vec3(kMaxSpin));
    pos += dt * vel;

    glm::mat3 now = R;
    const float spin = glm::length(ang);
    if (spin > 1e-5f) {
        // The turn goes about the centre of mass: its place is noted with the old orientation, and
        // pos is then moved so that it stays there.
        const glm::vec3 cg = pos + R * localCG;
        const glm::quat turned = glm::angleAxis(dt * spin, ang / spin) * q;
        const float len = glm::length(turned);
        q = len > 0 ? turned / len : glm::quat(1, 0, 0, 0);
        now = glm::mat3_cast(q);
        pos = cg - now * localCG;
    }

    // Ground contact of the box around the centre of mass; axes of the start of the step.
    const glm::vec3 cg = pos + now * localCG;
    contacts = 0;
    glm::vec3 deepCorner(0.0f), normal(0, 0, 1);
    float depth = 0;
    for (const float sx : {-1.0f, 1.0f})
        for (const float sy : {-1.0f, 1.0f})
            for (const float sz : {-1.0f, 1.0f}) {
                const glm::vec3 corner = cg + sx * e.x * R[0] + sy * e.y * R[1] + sz * e.z * R[2];
                const std::optional<GroundHit> hit = ground.ground(corner.x, corner.y, corner.z, 1.0f);
                if (!hit || !(hit->z - corner.z > 0)) continue;
                const float d = hit->z - corner.z;
                // Each corner below the ground counts for the sleep test, but only the deepest one
                // sets the lift and takes the impulse.
                if (contacts++ == 0 || d > depth) {
                    depth = d;
                    deepCorner = corner;
                    normal = hit->normal;
                }
            }
    if (contacts > 0) {
        pos.z += depth;
        const glm::vec3 r = deepCorner - (pos + now * localCG);
        const glm::vec3 vc = vel + glm::cross(ang, r);
        const float vn = glm::dot(vc, normal);
        // A corner already moving away needs no impulse. k is the speed gained along the normal
        // per unit of impulse, so j stops the approach without a bounce: at 10 kg with no lever
        // arm and vn = −2, k = 0.1 and j = 20.
        if (vn < 0) {
            const float k = 1 / mass + glm::dot(normal, glm::cross(inverseInertia(now, inertia, glm::cross(r, normal), one), r));
            const float j = -vn / k;
            const glm::vec3 vt = vc - vn * normal;
            const float slide = glm::length(vt);
            glm::vec3 P = j * normal;
            if (slide > 1e-4f) {
                const glm::vec3 t = vt / slide;
                const float kt = 1 / mass + glm::dot(t, glm::cross(inverseInertia(now, inertia, glm::cross(r, t), one), r));
                // Friction is the smaller of the share of j that the ground allows and the impulse
                // that would stop the slide, so it does not reverse the slide. With j = 20, factor
                // 0.5, slide 0.4 and kt 0.1 that is min(10, 4) = 4.
                P -= std::min(rb.groundFriction.x * j, slide / kt) * t;
            }
            vel += P / mass;
            ang += inverseInertia(now, inertia, glm::cross(r, P), one);
        }
    }

    // Spin counts as the speed it gives a point at the root's length. Asking for three corners
    // keeps a prop balanced for a moment on an edge or a corner from falling asleep.
    if (glm::length(vel) + glm::length(root) * glm::length(ang) < rb.sleepVelocity && contacts >= 3) {
        state = State::sleeping;
        vel = ang = glm::vec3(0.0f);
    }
    if (pos.z < pos0.z - kFallOut) state = State::gone;
}

glm::mat4 Smackable::renderMatrix() const {
    if (state == State::attached || state == State::loose) return def.matrix;
    // Undoes the placement pose and applies the current one; with pos = pos0 and q = q0 it gives
    // def.matrix. Working from that matrix keeps the scale that q lacks.
    return glm::translate(glm::mat4(1.0f), pos) * glm::mat4_cast(q * glm::inverse(q0)) * glm::translate(glm::mat4(1.0f), -pos0) *
           def.matrix;
}

SmackableField::SmackableField(const CrashData& data) : enabled(data.smackablesSeparate) {
    using namespace smack;
    const CrashRBSpecs defaults;
    for (const SmackableDef& def : data.smackables) {
        SmackableType type;
        if (const auto t = data.smackTypes.find(def.type); t != data.smackTypes.end())
            type = t->second;
        else
            type.name = def.type;
        const CrashRBSpecs* rb = &defaults;
        if (const auto r = data.rigidbodies.find(type.rigidbody); r != data.rigidbodies.end())
            rb = &r->second;
        else if (const auto s = data.rigidbodies.find("smackable"); s != data.rigidbodies.end())
            rb = &s->second;
        const auto bounds = data.worldBounds.find(def.collision);
        all.push_back(std::make_unique<Smackable>(def, type, *rb, bounds == data.worldBounds.end() ? nullptr : &bounds->second));
        // A home beyond the 32-bit cells is in none: such a prop is only ever found while it moves.
        const std::optional<int64_t> cx = cellOf(def.pos.x), cy = cellOf(def.pos.y);
        if (cx && cy) grid[cellKey(*cx, *cy)].push_back(int(all.size() - 1));
    }
}

std::optional<SmackableField::Cell> SmackableField::cells(glm::vec3 p, float radius) {
    using namespace smack;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    const double r = radius >= 0 ? double(radius) : 0.0;  // a negative or NaN radius reaches nothing around p
    return Cell{clampedCell(p.x - r), clampedCell(p.y - r), clampedCell(p.x + r), clampedCell(p.y + r)};
}

template <typename Visit>
void SmackableField::forEachCell(const Cell& range, Visit&& visit) const {
    using namespace smack;
    // Picks the cheaper walk: a 260 m radius around 0 spans cells −17 to 16, so 34 × 34 = 1156
    // lookups unless fewer cells are occupied. The count is a double because the full range would
    // overflow 64 bits.
    const double count = double(range.x1 - range.x0 + 1) * double(range.y1 - range.y0 + 1);
    if (count <= double(grid.size())) {
        for (int64_t y = range.y0; y <= range.y1; ++y)
            for (int64_t x = range.x0; x <= range.x1; ++x)
                if (const auto cell = grid.find(cellKey(x, y)); cell != grid.end()) visit(cell->second);
        return;
    }
    // A range wider than the grid holds: the occupied cells within it, in the same row order.
    std::vector<std::pair<std::pair<int64_t, int64_t>, const std::vector<int>*>> inRange;
    for (const auto& [key, list] : grid) {
        const int64_t x = int32_t(uint32_t(key)), y = int32_t(uint32_t(key >> 32));
        if (x >= range.x0 && x <= range.x1 && y >= range.y0 && y <= range.y1) inRange.push_back({{y, x}, &list});
    }
    // The map has no order of its own; sorting by row and then column gives the order of the
    // direct walk, so results do not depend on which walk ran.
    std::sort(inRange.begin(), inRange.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : inRange) visit(*entry.second);
}

void SmackableField::near(glm::vec3 p, float radius, std::vector<Smackable*>& into) const {
    const float r = radius >= 0 ? radius : 0.0f;
    auto within = [&](const Smackable& s, float d2) {
        // Each prop's half diagonal and half a metre of slack widen the reach. Resting props are
        // measured on the ground plane, moving ones in space.
        const float reach = r + glm::length(s.root) + 0.5f;
        return d2 < reach * reach;
    };
    if (const std::optional<Cell> range = cells(p, radius))
        forEachCell(*range, [&](const std::vector<int>& list) {
            for (const int i : list) {
                Smackable& s = *all[size_t(i)];
                if (s.state == Smackable::State::moving || s.state == Smackable::State::gone) continue;
                const glm::vec2 d = glm::vec2(s.pos) - glm::vec2(p);
                if (within(s, glm::dot(d, d))) into.push_back(&s);
            }
        });
    for (Smackable* s : active) {
        const glm::vec3 d = s->pos - p;
        if (within(*s, glm::dot(d, d))) into.push_back(s);
    }
}

void SmackableField::visible(glm::vec3 around, float radius, std::vector<Smackable*>& into) const {
    if (const std::optional<Cell> range = cells(around, radius))
        forEachCell(*range, [&](const std::vector<int>& list) {
            for (const int i : list) {
                Smackable& s = *all[size_t(i)];
                // There is no distance test: whole cells are taken, and the moving props below
                // come from any distance, so finer culling is left to the caller.
                if (s.state != Smackable::State::gone && s.state != Smackable::State::moving) into.push_back(&s);
            }
        });
    for (Smackable* s : active)
        if (s->state == Smackable::State::moving) into.push_back(s);
}

void SmackableField::stepActive(float dt, PhysicsGround& ground) {
    // Setting a prop's state to moving is enough to start it: this scan finds it and it is stepped
    // in the same call. listed keeps it from entering twice and being stepped twice.
    for (const std::unique_ptr<Smackable>& s : all)
        if (s->state == Smackable::State::moving && !s->listed) {
            s->listed = true;
            active.push_back(s.get());
        }
    for (Smackable* s : active) s->step(dt, ground);
    // Removal waits until the steps are done, and clearing listed lets a prop that is knocked
    // again return.
    std::erase_if(active, [](Smackable* s) {
        if (s->state == Smackable::State::moving) return false;
        s->listed = false;
        return true;
    });
}

}  // namespace sorvanne
