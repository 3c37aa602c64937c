/*
 * Checks contact between boxes and spheres, the choice of the deepest contact between two lists,
 * and the point queries and posing of a single primitive. The contact tables pair two primitives
 * with an expected result, and check compares its normal, depth and point with what boxBox or pair
 * returned. Normals run from the second primitive toward the first, so swapping the arguments
 * flips the sign. Depth is a positive overlap, and primitives that merely touch count as apart.
 */
#include "crash/CrashData.h"
#include "crash/CrashGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

namespace sorvanne {
namespace crashgeometrytest {
namespace {

using CrashGeometry::Contact;

const float kS = std::sqrt(0.5f);

// The columns of ax are the box's axes and e holds the half extents along them. r is the half
// diagonal, so a sphere of that radius encloses the corners at any rotation.
CrashPrim box(glm::vec3 c, glm::vec3 e, glm::mat3 ax = glm::mat3(1.0f)) {
    CrashPrim p;
    p.c = c;
    p.e = e;
    p.ax = ax;
    p.r = glm::length(e);
    return p;
}

CrashPrim ball(glm::vec3 c, float r) {
    CrashPrim p;
    p.c = c;
    p.sphere = true;
    p.r = r;
    p.e = glm::vec3(r);
    return p;
}

// Unit cubes turned 45° so that an edge points down (about x) or up (about y), built exactly so
// zero projections stay zero.
const glm::mat3 kEdgeDownAlongX(glm::vec3(1, 0, 0), glm::vec3(0, kS, kS), glm::vec3(0, -kS, kS));
// Both turned edges lie √2 from their cube's centre, so a cube with its edge down clears one with
// its edge up once the centres are 2·√2 ≈ 2.828 apart in z.
const glm::mat3 kEdgeUpAlongY(glm::vec3(kS, 0, -kS), glm::vec3(0, 1, 0), glm::vec3(kS, 0, kS));

void expectNear(glm::vec3 got, glm::vec3 want, float tolerance, const char* what) {
    EXPECT_NEAR(glm::length(got - want), 0, tolerance) << what << ": got (" << got.x << ", " << got.y << ", " << got.z << ")";
}

struct ContactCase {
    const char* name;
    CrashPrim a, b;
    bool touches;
    glm::vec3 normal;
    float depth;
    glm::vec3 point;
};

void check(const ContactCase& c, const std::optional<Contact>& got) {
    SCOPED_TRACE(c.name);
    // A failed assertion leaves only this function, so the caller's loop still runs the remaining
    // rows. Rows that expect no contact leave normal, depth and point empty, and the return below
    // keeps those from being compared.
    ASSERT_EQ(got.has_value(), c.touches);
    if (!got) return;
    expectNear(got->normal, c.normal, 1e-4f, "normal");
    EXPECT_NEAR(got->depth, c.depth, 1e-4f);
    expectNear(got->point, c.point, 1e-4f, "point");
}

TEST(CrashGeometry, BoxBoxFindsTheLeastOverlapWithItsPoint) {
    const glm::vec3 unit(1.0f);
    // Face depths are both half extents less the centre distance: 1 + 1 - 1.5 = 0.5. The points
    // match the mean of the corners inside or on the other box: x = 0.5 and x = 1 give 0.75, while
    // under the wide box only the cube's top corners qualify, giving z = 1. The turned cubes at
    // 2.85 m still overlap by about 0.69 on the upper one's slanted face axes; only the crossed
    // edges' axis, with a reach of 2.828, separates them.
    const ContactCase cases[] = {
        {"faces along x", box({1.5f, 0, 0}, unit), box({0, 0, 0}, unit), true, {1, 0, 0}, 0.5f, {0.75f, 0, 0}},
        {"normal from b toward a", box({-1.5f, 0, 0}, unit), box({0, 0, 0}, unit), true, {-1, 0, 0}, 0.5f, {-0.75f, 0, 0}},
        {"a wide box resting on a cube", box({0, 0, 1.8f}, {2, 1, 1}), box({0, 0, 0}, unit), true, {0, 0, 1}, 0.2f, {0, 0, 1}},
        {"exactly touching", box({2, 0, 0}, unit), box({0, 0, 0}, unit), false, {}, 0, {}},
        {"apart along an edge axis only", box({0, 0, 2.85f}, unit, kEdgeDownAlongX), box({0, 0, 0}, unit, kEdgeUpAlongY), false, {}, 0, {}},
        {"coincident: the first face axis", box({0, 0, 0}, unit), box({0, 0, 0}, unit), true, {1, 0, 0}, 2, {0, 0, 0}},
        // Crossed edges, no corner inside: the midpoint of the two support points.
        {"edge on edge", box({0, 0, 2.7f}, unit, kEdgeDownAlongX), box({0, 0, 0}, unit, kEdgeUpAlongY), true, {0, 0, 1},
         2 * std::sqrt(2.0f) - 2.7f, {0.5f, 0.5f, 0.5f * (2.7f - std::sqrt(2.0f)) + 0.5f * std::sqrt(2.0f)}},
    };
    for (const ContactCase& c : cases) {
        check(c, CrashGeometry::boxBox(c.a, c.b));
        // For two boxes, pair has to give the same contact as boxBox called directly.
        check(c, CrashGeometry::pair(c.a, c.b));
    }
}

// Edges 60° apart: the edge axis is shorter than a face axis and must beat the best face by 5 %.
TEST(CrashGeometry, EdgeAxesWinOnlyWhenFivePerCentShallower) {
    // Turning about z leaves the upward edge at height √2, so the overlap along the edge axis is
    // still 2·√2 less the height.
    const glm::mat3 turned = glm::mat3_cast(glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 0, 1))) * kEdgeUpAlongY;
    const CrashPrim b = box({0, 0, 0}, glm::vec3(1.0f), turned);
    // At 0.9 m the edge overlap (1.928) is 97.6 % of the best face overlap (1.976): the face stays.
    const std::optional<Contact> close = CrashGeometry::boxBox(box({0, 0, 0.9f}, glm::vec3(1.0f), kEdgeDownAlongX), b);
    ASSERT_TRUE(close);
    EXPECT_NEAR(close->depth, 1.976f, 1e-3f);
    // Both boxes' slanted face normals have a z of √0.5, whereas the edge axis would give 1, so
    // this shows that a face was chosen.
    EXPECT_NEAR(std::fabs(close->normal.z), kS, 1e-3f) << "a face normal of the upper box";
    // At 1.3 m it is 90 %: the edge axis wins.
    const std::optional<Contact> far = CrashGeometry::boxBox(box({0, 0, 1.3f}, glm::vec3(1.0f), kEdgeDownAlongX), b);
    ASSERT_TRUE(far);
    EXPECT_NEAR(far->depth, 2 * std::sqrt(2.0f) - 1.3f, 1e-4f);
    expectNear(far->normal, {0, 0, 1}, 1e-4f, "normal");
}

TEST(CrashGeometry, PairTestHandlesSpheresBothWays) {
    const glm::vec3 unit(1.0f);
    // Sphere depth is the sum of radii less the distance, and the point lies on the second
    // sphere's surface; concentric spheres have no direction and fall back to +z. With the centre
    // inside a box, the way out is the nearest face: 0.5 to y = -1 plus the radius 0.3 gives 0.8.
    // Beside the corner the bounding spheres do overlap, but the closest box point (1, 1, 0) is
    // 0.707 away, more than the radius 0.5.
    const ContactCase cases[] = {
        {"concentric spheres", ball({0, 0, 0}, 1), ball({0, 0, 0}, 0.5f), true, {0, 0, 1}, 1.5f, {0, 0, 0.5f}},
        {"spheres side by side", ball({1, 0, 0}, 1), ball({0, 0, 0}, 0.5f), true, {1, 0, 0}, 0.5f, {0.5f, 0, 0}},
        {"bounding spheres just touch", ball({1, 0, 0}, 0.5f), ball({0, 0, 0}, 0.5f), false, {}, 0, {}},
        {"sphere above a box", ball({0, 0, 1.5f}, 1), box({0, 0, 0}, unit), true, {0, 0, 1}, 0.5f, {0, 0, 1}},
        {"sphere centre inside a box", ball({0.2f, -0.5f, 0}, 0.3f), box({0, 0, 0}, unit), true, {0, -1, 0}, 0.8f, {0.2f, -0.5f, 0}},
        {"box below a sphere", box({0, 0, 0}, unit), ball({0, 0, 1.5f}, 1), true, {0, 0, -1}, 0.5f, {0, 0, 1}},
        {"box around a sphere centre", box({0, 0, 0}, unit), ball({0.2f, -0.5f, 0}, 0.3f), true, {0, 1, 0}, 0.8f, {0.2f, -0.5f, 0}},
        {"sphere beside a box corner", ball({1.5f, 1.5f, 0}, 0.5f), box({0, 0, 0}, unit), false, {}, 0, {}},
    };
    for (const ContactCase& c : cases) check(c, CrashGeometry::pair(c.a, c.b));
}

TEST(CrashGeometry, DeepestKeepsTheFirstOfEqualDepths) {
    const std::vector<CrashPrim> a = {ball({0, 0, 0}, 1)};
    // The depths are 0.5, 1, 1 and no contact. The tied balls give opposite normals, so the
    // expected -y shows that the earlier one was kept.
    const std::vector<CrashPrim> b = {ball({1.5f, 0, 0}, 1), ball({0, 1, 0}, 1), ball({0, -1, 0}, 1), ball({9, 0, 0}, 1)};
    const std::optional<Contact> c = CrashGeometry::deepest(a, b);
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->depth, 1);
    expectNear(c->normal, {0, -1, 0}, 1e-6f, "normal");
    EXPECT_FALSE(CrashGeometry::deepest(a, std::vector<CrashPrim>{ball({5, 0, 0}, 1)}));
}

TEST(CrashGeometry, PrimitiveQueriesAndPosing) {
    const CrashPrim p = box({1, 1, 1}, {1, 2, 3});
    // The corner index is read as bits: 1 selects +z, 2 selects +y and 4 selects +x, and a clear
    // bit takes the minus side.
    const std::array<glm::vec3, 8> corners = p.corners();
    EXPECT_EQ(corners[0], glm::vec3(0, -1, -2));
    EXPECT_EQ(corners[1], glm::vec3(0, -1, 4));
    EXPECT_EQ(corners[2], glm::vec3(0, 3, -2));
    EXPECT_EQ(corners[4], glm::vec3(2, -1, -2));
    EXPECT_EQ(corners[7], glm::vec3(2, 3, 4));
    // Each coordinate is clamped to the box on its own, and a point already inside comes back
    // unchanged.
    EXPECT_EQ(p.closest({5, 1, -9}), glm::vec3(2, 1, -2));
    EXPECT_EQ(p.closest({1.5f, 1, 1}), glm::vec3(1.5f, 1, 1));
    EXPECT_EQ(p.support({-1, 0, 1}), glm::vec3(0, 3, 4)) << "a zero projection takes +";
    expectNear(ball({1, 0, 0}, 2).support({0, 3, 0}), {1, 2, 0}, 1e-6f, "sphere support");

    // A box turned 90° about its own up axis, on an owner turned 90° about world z.
    CrashPrimDef def;
    def.center = {1, 0, 0};
    def.rot = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    def.half = {1, 2, 2};
    def.radius = 7;
    def.surface = "carbody";
    const glm::mat3 R = glm::mat3_cast(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)));
    const CrashPrim posed = CrashPrim::from(def, {10, 0, 0}, R);
    // The owner's rotation carries the offset (1, 0, 0) to (0, 1, 0) before its position is added.
    // The axes take the definition's rotation first and the owner's second: local z goes to x,
    // then to y.
    expectNear(posed.c, {10, 1, 0}, 1e-5f, "centre");
    expectNear(posed.ax[0], {0, 0, -1}, 1e-5f, "first axis");
    expectNear(posed.ax[2], {0, 1, 0}, 1e-5f, "third axis");
    // The half extents (1, 2, 2) have length 3, so a box ignores the radius of 7 in its
    // definition; the sphere below uses it.
    EXPECT_FLOAT_EQ(posed.r, 3) << "a box encloses its half extents";
    EXPECT_EQ(posed.surface, "carbody");
    def.sphere = true;
    EXPECT_FLOAT_EQ(CrashPrim::from(def, {}, R).r, 7);
}

}  // namespace
}  // namespace crashgeometrytest
}  // namespace sorvanne
