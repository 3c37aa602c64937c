/*
 * Checks knock-over props one at a time with hand-made bounds and types, then as a small field of
 * five, and last on the sample city's data. Tests set a prop's state to moving by hand; step then
 * integrates it until it sleeps or is gone, and stepActive does the same for a field while keeping
 * the list through which near and visible find movers. Bounds have y up while props and the world
 * have z up, so many expected numbers are the inputs with their axes rearranged.
 */
#include "core/Collision.h"
#include "core/FileRead.h"
#include "core/GLB.h"
#include "crash/Smackables.h"
#include "physics/FlatGround.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace sorvanne {
namespace smackablestest {
namespace {

namespace fs = std::filesystem;
using State = Smackable::State;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

const fs::path kSample = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// A 0.4 × 0.8 × 0.4 m cone standing on its origin, in the bounds frame (y up).
CrashBoundSet coneBounds() {
    CrashPrimDef p;
    // The centre's height equals the half height, which puts the base exactly at 0. The contact
    // and settling tests depend on that.
    p.center = {0, 0.4f, 0};
    p.half = {0.2f, 0.4f, 0.2f};
    p.radius = 0.4f;
    return {{0.2f, 0.4f, 0.2f}, {p}};
}

// The matrix holds only a translation and agrees with pos. A test that replaces the matrix has to
// keep the two at the same place.
SmackableDef placed(glm::vec3 pos, int64_t id = 1) {
    SmackableDef def;
    def.id = id;
    def.pos = pos;
    def.matrix = glm::translate(glm::mat4(1.0f), pos);
    return def;
}

SmackableType typeOf(float mass, float detach) {
    SmackableType t;
    t.mass = mass;
    t.detachForce = detach;
    return t;
}

// Flat ground at z = 0 except a square hole around the origin.
class HoledGround final : public PhysicsGround {
public:
    std::optional<GroundHit> ground(float x, float y, float z, float step) override {
        // The hole is open to 5 m on each axis. A cone at (4, 4) reaches only 4.2, so its whole
        // base is over the hole, while one at x = 20 stands on the flat ground.
        if (std::abs(x) < 5 && std::abs(y) < 5) return std::nullopt;
        return flat.ground(x, y, z, step);
    }
    std::vector<Wall> walls(glm::vec2, float) override { return {}; }
    FlatGround flat;
};

TEST(Smackable, ConstructionTakesStateFrameAndInertiaFromItsData) {
    const CrashBoundSet cone = coneBounds();
    const Smackable loose(placed({1, 2, 3}), typeOf(5, 0), {}, &cone);
    EXPECT_EQ(loose.state, State::loose);
    EXPECT_EQ(loose.renderMatrix(), loose.def.matrix);
    EXPECT_EQ(loose.localCG, glm::vec3(0, 0, 0.4f)) << "y up becomes z up";
    // A detach force of 5 or of -1 starts the prop attached; only the 0 used above starts it
    // loose.
    EXPECT_EQ(Smackable(placed({}), typeOf(5, 5), {}, &cone).state, State::attached);
    EXPECT_EQ(Smackable(placed({}), typeOf(5, -1), {}, &cone).state, State::attached);

    const Smackable post(placed({}), typeOf(5, 0), {}, nullptr);
    EXPECT_EQ(post.root, glm::vec3(0.3f, 1.0f, 0.3f));
    ASSERT_EQ(post.localPrims.size(), 1u);
    EXPECT_EQ(post.localPrims[0].center, glm::vec3(0, 1, 0));
    EXPECT_EQ(post.localCG, glm::vec3(0, 0, 1));
    // Bounds that exist but hold no primitives are a different case from null: no box is made up,
    // and the centre of gravity stays at the origin.
    const CrashBoundSet none{{1, 1, 1}, {}};
    EXPECT_EQ(Smackable(placed({}), typeOf(5, 0), {}, &none).localCG, glm::vec3(0.0f));

    // Scale in the placement is dropped; the turn about z stays.
    SmackableDef turned = placed({4, 5, 6});
    turned.matrix = glm::translate(glm::mat4(1.0f), turned.pos) * glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), {0, 0, 1}) *
                    glm::scale(glm::mat4(1.0f), glm::vec3(2.5f));
    const Smackable t(turned, typeOf(5, 0), {}, &cone);
    // A quaternion and its negative are the same rotation, so the dot product may come out as 1 or
    // -1; hence the absolute value.
    EXPECT_NEAR(std::abs(glm::dot(t.q, glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)))), 1, 1e-6);
    EXPECT_EQ(t.pos, glm::vec3(4, 5, 6));

    // Sides 1 × 2 × 0.5 (bounds frame) are 0.5 × 1 × 2 in the prop frame; the moment (1, 2, 3) is (3, −1, 2).
    SmackableType heavy = typeOf(12, 0);
    heavy.moment = {1, 2, 3};
    const CrashBoundSet box{{0.5f, 1.0f, 0.25f}, {}};
    const Smackable s(placed({}), heavy, {}, &box);
    // Each value is a solid box's mass / 12 × (sum of the two other sides squared), times the size
    // of that axis's moment. With mass 12 the first factor is 1: x is (1 + 4) × 3 = 15, y is (0.25
    // + 4) × 1 = 4.25 and z is (0.25 + 1) × 2 = 2.5.
    EXPECT_FLOAT_EQ(s.inertia.x, 15.0f);
    EXPECT_FLOAT_EQ(s.inertia.y, 4.25f);
    EXPECT_FLOAT_EQ(s.inertia.z, 2.5f);
    const glm::vec3 w = s.invI({1, 0, 0}, {2, 3, 4});
    EXPECT_FLOAT_EQ(w.x, 1 / (4 * 15.0f)) << "the scale's z is the prop's x";
}

TEST(Smackable, WorldPrimitivesAndRenderMatrixFollowThePose) {
    const CrashBoundSet cone = coneBounds();
    Smackable s(placed({10, 0, 0}), typeOf(5, 0), {}, &cone);
    std::vector<CrashPrim> prims = s.prims();
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_NEAR(glm::length(prims[0].c - glm::vec3(10, 0, 0.4f)), 0, 1e-6);
    EXPECT_NEAR(glm::length(prims[0].ax[1] - glm::vec3(0, 0, 1)), 0, 1e-6) << "the bounds' up axis points up";
    EXPECT_EQ(prims[0].e, glm::vec3(0.2f, 0.4f, 0.2f));

    // A loose prop renders with its placement matrix, a moving one from pos and q, so the state
    // has to change for the new pose to show. The quarter turn takes (1, 0, 0) to (0, 1, 0), and
    // adding pos gives (11, 1, 0).
    s.state = State::moving;
    s.pos = {11, 0, 0};
    s.q = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    const glm::vec4 tip = s.renderMatrix() * glm::vec4(1, 0, 0, 1);
    EXPECT_NEAR(glm::length(glm::vec3(tip) - glm::vec3(11, 1, 0)), 0, 1e-5);
    prims = s.prims();
    // The primitive's centre lies on the axis of the turn, so only the shift of pos moves it.
    EXPECT_NEAR(glm::length(prims[0].c - glm::vec3(11, 0, 0.4f)), 0, 1e-5);
}

TEST(Smackable, APropDroppedOnTheGroundSettlesAndOneOverAHoleFallsOut) {
    const CrashBoundSet cone = coneBounds();
    FlatGround flat;
    Smackable dropped(placed({20, 0, 2}), typeOf(5, 0), {}, &cone);
    dropped.state = State::moving;
    dropped.ang = {0.5f, 0.3f, 0};
    // At most ten seconds of simulated time; the loop ends early once the prop leaves the moving
    // state.
    for (int i = 0; i < 600 && dropped.state == State::moving; ++i) dropped.step(1.0f / 60, flat);
    EXPECT_EQ(dropped.state, State::sleeping);
    EXPECT_EQ(dropped.vel, glm::vec3(0.0f));
    EXPECT_GE(dropped.contacts, 3);
    // pos is the middle of the cone's base: near 0 when it stands upright, and about 0.2, its half
    // width, when it lies on its side.
    EXPECT_NEAR(dropped.pos.z, 0, 0.2) << "resting on the ground, not in it";

    HoledGround holed;
    Smackable falling(placed({0, 0, 0.5f}), typeOf(5, 0), {}, &cone);
    falling.state = State::moving;
    int steps = 0;
    for (; steps < 1000 && falling.state == State::moving; ++steps) falling.step(1.0f / 60, holed);
    EXPECT_EQ(falling.state, State::gone);
    // Having no ground below is not enough to remove a prop; it must first have fallen more than
    // 60 m from its start at 0.5.
    EXPECT_LT(falling.pos.z, 0.5f - 60);

    Smackable resting(placed({20, 0, 0}), typeOf(5, 0), {}, &cone);
    resting.step(1.0f / 60, holed);
    EXPECT_EQ(resting.pos, glm::vec3(20, 0, 0)) << "only a moving prop is integrated";
}

TEST(Smackable, SleepNeedsThreeCornersBelowTheGroundAndSpinIsClamped) {
    const CrashBoundSet cone = coneBounds();
    CrashRBSpecs still;
    // Without gravity the step does not pull the prop down, so the starting height alone decides
    // which corners touch.
    still.gravity = 0;
    FlatGround flat;
    // Bottom corners exactly at the ground do not touch it; a millimetre lower all four do.
    for (const auto& [height, contacts, state] : {std::tuple(0.0f, 0, State::moving), std::tuple(-0.001f, 4, State::sleeping)}) {
        Smackable s(placed({0, 0, height}), typeOf(5, 0), still, &cone);
        s.state = State::moving;
        s.step(1.0f / 60, flat);
        EXPECT_EQ(s.contacts, contacts) << height;
        EXPECT_EQ(s.state, state) << height;
    }

    // At 50 m up no corner touches, so contact cannot change the spin. Each component is limited
    // to ±20 on its own: 50 becomes 20, -35 becomes -20 and 3 passes unchanged.
    Smackable spinning(placed({0, 0, 50}), typeOf(5, 0), still, &cone);
    spinning.state = State::moving;
    spinning.ang = {50, -35, 3};
    spinning.step(1.0f / 60, flat);
    EXPECT_EQ(spinning.ang, glm::vec3(20, -20, 3));
}

// Props on a row of cells: two resting, one gone, one moving away from home, one beyond the cells.
class FieldCase : public ::testing::Test {
protected:
    // This only places the props; each test sets the gone and moving states itself.
    FieldCase() : data(empty.path()) {
        data.smackablesSeparate = true;
        data.worldBounds["cone"] = coneBounds();
        // The last x is far too large for an integer cell index, so it exercises the case of a
        // prop that fits in no cell.
        for (const glm::vec3 p : {glm::vec3(4, 4, 0), glm::vec3(20, 4, 0), glm::vec3(8, 8, 0), glm::vec3(40, 4, 0), glm::vec3(1e30f, 0, 0)}) {
            // Ids count from 1 in placement order, so field.all[i] has id i + 1 in the expected
            // lists.
            SmackableDef def = placed(p, int64_t(data.smackables.size() + 1));
            def.collision = "cone";
            data.smackables.push_back(def);
        }
    }
    std::vector<int64_t> ids(const std::vector<Smackable*>& list) {
        std::vector<int64_t> out;
        for (const Smackable* s : list) out.push_back(s->def.id);
        return out;
    }

    // Must stay declared before data: members are initialized in declaration order, and data is
    // built from this folder's path.
    test::TempFolder empty;
    CrashData data;
};

TEST_F(FieldCase, NearFindsRestingPropsByHomeCellAndMovingOnesAnywhere) {
    SmackableField field(data);
    ASSERT_EQ(field.all.size(), 5u);
    EXPECT_TRUE(field.enabled);
    EXPECT_EQ(field.all[0]->type.name, "default") << "a type missing from the library";
    EXPECT_FLOAT_EQ(field.all[0]->type.mass, 100);
    field.all[2]->state = State::gone;
    field.all[3]->state = State::moving;
    field.all[3]->pos = {4.5f, 4.5f, 0};  // came loose and slid 35 m west
    FlatGround flat;
    // Setting the state does not list a prop; stepActive does. A step of zero seconds lists the
    // mover and leaves it where the test put it.
    field.stepActive(0, flat);
    ASSERT_EQ(field.active.size(), 1u);
    EXPECT_TRUE(field.all[3]->listed);

    std::vector<Smackable*> found;
    // |root| is the length of (0.2, 0.4, 0.2), about 0.49, so the reach is about 0.99 m. Props 1
    // and 4 are both 0.5 m away.
    field.near({4.5f, 4, 0}, 0, found);
    EXPECT_THAT(ids(found), ElementsAre(1, 4)) << "radius 0 still reaches |root| + 0.5 m, and the mover through the list";
    found.clear();
    // Added as it is, -3 would make the reach negative and miss even the prop standing at this
    // very point.
    field.near({20, 4, 0}, -3, found);
    EXPECT_THAT(ids(found), ElementsAre(2)) << "a negative radius reaches as far as 0";
    found.clear();
    field.near({40, 4, 0}, 2, found);
    EXPECT_THAT(ids(found), IsEmpty()) << "the mover is not found at home";
    field.near({0, 0, 0}, 1e9f, found);
    EXPECT_THAT(ids(found), ElementsAre(1, 2, 4)) << "the gone prop and the one beyond every cell are never found";
    found.clear();
    // Asked at the far prop's own position, so distance cannot be what leaves it out.
    field.near({1e30f, 0, 0}, 1, found);
    EXPECT_THAT(ids(found), IsEmpty());

    std::vector<Smackable*> drawn;
    // The mover's home is 40 m out, beyond the radius, but it now stands about 6.4 m away and is
    // judged by that. The gone prop, 11 m away, is left out.
    field.visible({0, 0, 0}, 30, drawn);
    EXPECT_THAT(ids(drawn), ElementsAre(1, 2, 4)) << "cells in rows, then the movers";
    EXPECT_EQ(drawn.size(), 3u);
}

TEST_F(FieldCase, StepActiveListsMoversAndDropsThemWhenTheyStop) {
    SmackableField field(data);
    HoledGround ground;
    field.all[0]->state = State::moving;  // over the hole
    field.all[1]->state = State::moving;
    field.all[1]->pos.z = 1;
    field.stepActive(1.0f / 60, ground);
    EXPECT_EQ(field.active.size(), 2u);
    // Prop 0 falls through the hole and prop 1 drops 1 m onto flat ground, so both ways of leaving
    // the list are covered.
    for (int i = 0; i < 1000 && !field.active.empty(); ++i) field.stepActive(1.0f / 60, ground);
    EXPECT_THAT(field.active, IsEmpty());
    EXPECT_EQ(field.all[0]->state, State::gone);
    EXPECT_EQ(field.all[1]->state, State::sleeping);
    EXPECT_FALSE(field.all[0]->listed || field.all[1]->listed);
}

TEST(SmackableField, SampleCityPropsStartInTheirStatesAndTheConeLineIsNearTheStraight) {
    const CrashData data(kSample);
    const SmackableField field(data);
    EXPECT_TRUE(field.enabled);
    ASSERT_EQ(field.all.size(), 13u);
    std::map<std::string, State> states;
    // Props of one type share a key, so the map keeps the state of the last one.
    for (const auto& s : field.all) states[s->type.name] = s->state;
    EXPECT_EQ(states["cone"], State::loose);
    EXPECT_EQ(states["drum"], State::attached);
    EXPECT_EQ(states["bench"], State::attached);
    EXPECT_EQ(states["default"], State::loose);  // the mailbox, of no type
    EXPECT_EQ(states["watertowersupport"], State::attached);

    std::vector<Smackable*> near;
    field.near({413, 236, 0}, 7, near);
    ASSERT_EQ(near.size(), 4u);
    for (const Smackable* s : near) EXPECT_EQ(s->type.name, "cone");
    // Every placed prop has a small model of its own shape.
    std::map<std::string, size_t> vertices;
    for (const auto& s : field.all) {
        ASSERT_TRUE(s->def.glb);
        const fs::path file = kSample / *s->def.glb;
        const std::optional<std::vector<uint8_t>> bytes = readFile(file);
        ASSERT_TRUE(bytes) << file;
        const GLBFile glb = GLB::parse(*bytes, file.parent_path());
        size_t count = 0;
        for (const GLBPrimitive& p : glb.primitives) count += p.vertices.size();
        EXPECT_LT(count, 200u) << file;
        vertices[*s->def.glb] = count;
    }
    // Keyed by model path: the 13 props share six models.
    EXPECT_EQ(vertices.size(), 6u);

    CollisionWorld collision(kSample);
    for (const Smackable* s : near) {
        // The ground is asked for from 1 m above the prop, so a road surface level with its base
        // is not missed.
        const std::optional<GroundHit> g = collision.ground(s->pos.x, s->pos.y, s->pos.z + 1, 2);
        ASSERT_TRUE(g);
        EXPECT_NEAR(g->z, s->pos.z, 1e-4) << "standing on the road";
    }

    // The water tower's legs stand on the park with open ground 35 m east of them, around its marker.
    ASSERT_EQ(data.moments.size(), 1u);
    // Counted so that the checks in the loop cannot pass merely because no prop has this type.
    int legs = 0;
    for (const auto& s : field.all) {
        if (s->type.name != "watertowersupport") continue;
        ++legs;
        EXPECT_LT(glm::length(glm::vec2(s->pos - data.moments[0].pos)), 45.0f);
        const glm::vec3 start = s->pos + glm::vec3(35, 0, 0);
        const std::optional<GroundHit> g = collision.ground(start.x, start.y, s->pos.z + 4, 8);
        ASSERT_TRUE(g);
        EXPECT_LT(std::abs(g->z - s->pos.z), 1.0f);
        // The line runs from the ground 35 m east to the leg's foot, and no wall may cross it.
        EXPECT_FALSE(collision.hitsWall({start.x, start.y, g->z}, s->pos));
    }
    EXPECT_EQ(legs, 4);
}

}  // namespace
}  // namespace smackablestest
}  // namespace sorvanne
