/*
 * Finds contacts between posed collision primitives. deepest runs each pairing of two lists
 * through pair, which rejects by enclosing radius before choosing a sphere or box test from the
 * two flags. Normals point from the second argument toward the first, so whoever swaps the
 * arguments must also flip the normal, as the box-sphere branch does. The box tests rely on the
 * axes being unit and mutually perpendicular, which holds when CrashPrim::from is given a pure
 * rotation.
 */
#include "crash/CrashGeometry.h"

#include "crash/CrashData.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace sorvanne {

// The primitive's own rotation is applied first, then the owner's R. A scale in R would make the
// axes longer than one and falsify the projections.
CrashPrim CrashPrim::from(const CrashPrimDef& def, glm::vec3 o, const glm::mat3& R) {
    CrashPrim p;
    p.c = o + R * def.center;
    for (int i = 0; i < 3; ++i) {
        glm::vec3 unit(0.0f);
        unit[i] = 1;
        p.ax[i] = R * (def.rot * unit);
    }
    p.e = def.half;
    p.sphere = def.sphere;
    // A box gets its half diagonal, which pair uses for its early rejection: halves 1, 0.7, 2.3
    // give sqrt(6.78), about 2.60.
    p.r = def.sphere ? def.radius : glm::length(def.half);
    p.surface = def.surface;
    return p;
}

std::array<glm::vec3, 8> CrashPrim::corners() const {
    std::array<glm::vec3, 8> out;
    int n = 0;
    for (const float sx : {-1.0f, 1.0f})
        for (const float sy : {-1.0f, 1.0f})
            for (const float sz : {-1.0f, 1.0f})
                out[size_t(n++)] = c + sx * e.x * ax[0] + sy * e.y * ax[1] + sz * e.z * ax[2];
    return out;
}

// Clamps p's offset along each axis to the half extent. A point inside the box comes back as
// itself, which sphereBox uses to notice a centre inside.
glm::vec3 CrashPrim::closest(glm::vec3 p) const {
    const glm::vec3 d = p - c;
    glm::vec3 out = c;
    for (int i = 0; i < 3; ++i) out += std::clamp(glm::dot(ax[i], d), -e[i], e[i]) * ax[i];
    return out;
}

// dir need not be unit but must not be zero for a sphere, which divides by its length. A box uses
// only signs; an axis perpendicular to dir takes its positive side.
glm::vec3 CrashPrim::support(glm::vec3 dir) const {
    if (sphere) return c + r * dir / glm::length(dir);
    glm::vec3 out = c;
    for (int i = 0; i < 3; ++i) out += (glm::dot(dir, ax[i]) >= 0 ? 1.0f : -1.0f) * e[i] * ax[i];
    return out;
}

namespace CrashGeometry {
namespace {

// Adds the corners of p (corner order) that lie inside q grown by 0.02 on each half extent. Each
// corner's offsets along q's axes come from p's centre and p's three edges projected once.
void addCornersInside(const CrashPrim& p, const CrashPrim& q, glm::vec3& sum, int& count) {
    const glm::mat3 qt = glm::transpose(q.ax);  // rows: q's axes
    const glm::vec3 base = qt * (p.c - q.c);
    const glm::vec3 edge[3] = {p.e.x * p.ax[0], p.e.y * p.ax[1], p.e.z * p.ax[2]};
    const glm::vec3 share[3] = {qt * edge[0], qt * edge[1], qt * edge[2]};
    const glm::vec3 limit = q.e + 0.02f;
    for (const float sx : {-1.0f, 1.0f})
        for (const float sy : {-1.0f, 1.0f})
            for (const float sz : {-1.0f, 1.0f}) {
                const glm::vec3 at = base + sx * share[0] + sy * share[1] + sz * share[2];
                if (std::fabs(at.x) > limit.x || std::fabs(at.y) > limit.y || std::fabs(at.z) > limit.z) continue;
                sum += p.c + sx * edge[0] + sy * edge[1] + sz * edge[2];
                ++count;
            }
}

}  // namespace

std::optional<Contact> boxBox(const CrashPrim& a, const CrashPrim& b) {
    const glm::vec3 d = a.c - b.c;
    // Squaring this start value overflows to infinity, so the first axis tested becomes the best.
    float best = 3.4028235e38f;
    glm::vec3 bestNormal(0.0f, 0.0f, 1.0f);

    // False when L separates the boxes. Projections are taken on L itself, unnormalised.
    auto axis = [&](glm::vec3 L) {
        const float len2 = glm::dot(L, L);
        // The cross product of nearly parallel edges has no usable direction, so it is passed over
        // as not separating.
        if (len2 < 1e-8f) return true;  // parallel edges: |L| < 1e-4
        const float ra = std::fabs(glm::dot(L, a.ax[0])) * a.e.x + std::fabs(glm::dot(L, a.ax[1])) * a.e.y +
                         std::fabs(glm::dot(L, a.ax[2])) * a.e.z;
        const float rb = std::fabs(glm::dot(L, b.ax[0])) * b.e.x + std::fabs(glm::dot(L, b.ax[1])) * b.e.y +
                         std::fabs(glm::dot(L, b.ax[2])) * b.e.z;
        const float along = glm::dot(d, L);
        // Still scaled by |L|. Boxes that merely touch have overlap 0 and count as separated.
        const float overlap = ra + rb - std::fabs(along);
        if (overlap <= 0) return false;
        // overlap / |L| against the best, compared squared: a root only for a new best.
        const float bar = len2 >= 0.998001f ? best : 0.95f * best;  // |L| ≥ 0.999
        if (overlap * overlap < bar * bar * len2) {
            const float len = std::sqrt(len2);
            best = overlap / len;
            bestNormal = (along >= 0 ? L : -L) / len;
        }
        return true;
    };
    // Face axes go first so that the edge axes have a face overlap to beat.
    for (int i = 0; i < 3; ++i)
        if (!axis(a.ax[i])) return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (!axis(b.ax[i])) return std::nullopt;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            if (!axis(glm::cross(a.ax[j], b.ax[k]))) return std::nullopt;

    glm::vec3 sum(0.0f);
    int count = 0;
    addCornersInside(a, b, sum, count);
    addCornersInside(b, a, sum, count);
    // Two boxes crossing edge over edge may hold no corner of each other; the midpoint of their
    // deepest points along the normal then serves.
    const glm::vec3 point = count > 0 ? sum / float(count) : 0.5f * (a.support(-bestNormal) + b.support(bestNormal));
    return Contact{bestNormal, best, point};
}

std::optional<Contact> pair(const CrashPrim& a, const CrashPrim& b) {
    const glm::vec3 w = a.c - b.c;
    const float reach = a.r + b.r;
    if (reach * reach < glm::dot(w, w)) return std::nullopt;

    if (a.sphere && b.sphere) {
        const float dist = glm::length(w);
        if (dist >= reach) return std::nullopt;
        // Coinciding centres give no direction, so z is taken instead of dividing by zero.
        const glm::vec3 n = dist > 1e-5f ? w / dist : glm::vec3(0, 0, 1);
        return Contact{n, reach - dist, b.c + n * b.r};
    }
    // A sphere against a box; flip turns the box-sphere order's answer around.
    auto sphereBox = [](const CrashPrim& s, const CrashPrim& box, bool flip) -> std::optional<Contact> {
        const glm::vec3 q = box.closest(s.c);
        const float dist = glm::length(s.c - q);
        const float sign = flip ? -1.0f : 1.0f;
        if (dist > 1e-5f) {
            if (dist >= s.r) return std::nullopt;
            return Contact{sign * (s.c - q) / dist, s.r - dist, q};
        }
        // The centre is inside the box, so the sphere leaves through the cheapest face. With
        // radius 0.5, half extent 1 and offset 0.8, that axis costs 0.5 + 0.2 = 0.7.
        const glm::vec3 rel = s.c - box.c;
        int best = 0;
        float bestPen = 0, bestS = 0;
        for (int i = 0; i < 3; ++i) {
            const float si = glm::dot(rel, box.ax[i]);
            const float pen = s.r + (box.e[i] - std::fabs(si));
            if (i == 0 || pen < bestPen) best = i, bestPen = pen, bestS = si;
        }
        const glm::vec3 n = bestS >= 0 ? box.ax[best] : -box.ax[best];
        return Contact{sign * n, bestPen, s.c};
    };
    if (a.sphere) return sphereBox(a, b, false);
    if (b.sphere) return sphereBox(b, a, true);
    return boxBox(a, b);
}

// An empty list on either side gives no contact; of equally deep contacts the earliest is kept.
std::optional<Contact> deepest(std::span<const CrashPrim> a, std::span<const CrashPrim> b) {
    std::optional<Contact> out;
    for (const CrashPrim& pa : a)
        for (const CrashPrim& pb : b)
            if (const std::optional<Contact> c = pair(pa, pb); c && (!out || c->depth > out->depth)) out = c;
    return out;
}

}  // namespace CrashGeometry
}  // namespace sorvanne
