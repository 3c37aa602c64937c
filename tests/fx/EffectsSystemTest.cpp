/*
 * Checks the effects system without a GPU: when it steps, which clock drives the particles and
 * which instance lists it builds. The system reads frame count, wall clock and garage through
 * callbacks into the rig, so a test moves time by changing the rig's fields and then calling
 * openView or step. The tests of the instance lists skip stepping: they place particles by hand
 * and call buildInstances with a table of texture slices. Results are read straight from the
 * system's own fields.
 */
#include "fx/EffectsSystem.h"

#include "core/MathUtil.h"
#include "core/Warn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

namespace sorvanne {
namespace fxsystemtest {
namespace {

using Json = nlohmann::json;

// A system without a GPU side over a library of one steady puff group; the host's frame count
// and wall clock are the test's.
struct Rig {
    int64_t frame = 1;
    double wall = 100;
    GarageState garage;
    // Declared last so that it is destroyed first, while the fields its callbacks read still
    // exist. The callbacks hold this rig's address, so a rig must stay where it was built.
    std::unique_ptr<EffectsSystem> fx;

    explicit Rig(Json extra = Json::object()) {
        test::TempFolder t;
        Json effects = {{"library",
                         {{"emitterData", {{"puff", {{"Life", 50}, {"NumParticles", 60}, {"Color1", 0xFFFFFFFFu}, {"Color2", 0xFFFFFFFFu},
                                     {"Color3", 0xFFFFFFFFu}, {"Color4", 0xFFFFFFFFu}}}}},
                          {"emitterGroups", {{"puffs", {{"Emitters", {"puff"}}, {"FarClip", 1000}}}}}}}};
        // A merge patch joins objects key by key and replaces arrays whole, so a test that gives
        // puff only a Texture keeps its Life and colours from above.
        effects.merge_patch(extra);
        t.write("effects.json", effects.dump());
        std::shared_ptr<const EffectsLibrary> library;
        {
            ReportCapture quiet([](const std::string&) {});
            library = std::make_shared<const EffectsLibrary>(t.path());
        }
        EffectsHost host;
        host.frameIndex = [this] { return frame; };
        host.wallClock = [this] { return wall; };
        host.garage = [this] { return garage; };
        fx = std::make_unique<EffectsSystem>(std::move(host), library, nullptr, false);
    }
};

SceneFrame at(glm::vec3 eye, float time) {
    SceneFrame f;
    f.camPos = eye;
    f.view = lookAt(eye, eye + glm::vec3(1, 0, 0), glm::vec3(0, 0, 1));
    f.time = time;
    return f;
}

TEST(EffectsSystem, StepsOncePerFrameAndTheNextStepSeesEveryView) {
    Rig rig;
    rig.fx->openView(at({0, 0, 0}, 1.0f));
    rig.fx->openView(at({0, 0, 0}, 1.05f));  // the clock is set by the first view
    EXPECT_EQ(rig.fx->lastFrame, 1);
    rig.fx->openView(at({50, 0, 0}, 1.05f));  // a second view of frame 1: no step
    EXPECT_FLOAT_EQ(rig.fx->particles.clock, 0.0f);
    // The first view was used up by the step of frame 1, so only the two later ones wait.
    ASSERT_EQ(rig.fx->camerasThisFrame.size(), 2u);
    rig.frame = 2;
    // Opening a view in a new frame steps with the two waiting views plus itself, then empties the
    // waiting list.
    rig.fx->openView(at({0, 0, 0}, 1.05f));
    EXPECT_NEAR(rig.fx->particles.clock, 0.05f, 1e-6);
    ASSERT_EQ(rig.fx->particles.interest.size(), 3u) << "every view since the last step";
    EXPECT_EQ(rig.fx->particles.interest[1].pos, glm::vec3(50, 0, 0));
    EXPECT_NEAR(rig.fx->particles.interest[0].dir.x, 1.0f, 1e-6) << "looking along +x";
    EXPECT_TRUE(rig.fx->camerasThisFrame.empty());
}

// Calls step directly, which advances even though the frame number stays 1; the once-per-frame
// rule belongs to openView. Outside a garage a step is the scene time since the last one, held
// between 0 and 0.1 s: 3.0 - 2.0 gives 0.1, and 1.5 - 2.0 gives 0.
TEST(EffectsSystem, TheSceneClockIsCappedAndNeverRunsBack) {
    struct Case {
        const char* what;
        float first, second;
        float stepped;
    };
    const Case cases[] = {
        {"a 1 s jump steps 0.1 s", 2.0f, 3.0f, 0.1f},
        {"a clock going back steps 0", 2.0f, 1.5f, 0.0f},
        {"a clock standing still steps 0", 2.0f, 2.0f, 0.0f},
        {"a small step is taken as it is", 2.0f, 2.02f, 0.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.fx->step(at({0, 0, 0}, c.first));
        EXPECT_FLOAT_EQ(rig.fx->particles.clock, 0.0f) << "the first step only sets the clock";
        rig.wall += 5;  // the wall clock counts only in a garage
        rig.fx->step(at({0, 0, 0}, c.second));
        EXPECT_NEAR(rig.fx->particles.clock, c.stepped, 1e-5);
    }
}

// The scene time stays at 5.0 throughout, so whatever the clock gains comes from a fallback: the
// garage's fixed step if it has one, else the wall time since the last step, up to 0.1 s.
TEST(EffectsSystem, InAGarageAStandingClockFallsBackToTheGaragesStep) {
    // Sixteen numbers column by column, so the last four hold the translation (3, 4, 0) that
    // origin() returns below.
    const Json matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 0, 1};
    const Json frontEnd = {{"frontendEmitters", {{"CAR_LOT", {{{"group", "puffs"}, {"matrix", matrix}}}}}}};
    Rig rig(frontEnd);
    rig.garage.context = GarageContext{"CAR_LOT", glm::mat4(1.0f), std::nullopt};
    rig.garage.fixedStep = 1.0f / 30.0f;
    rig.garage.frontEnd = true;
    rig.fx->step(at({0, 0, 0}, 5.0f));
    EXPECT_NEAR(rig.fx->particles.clock, 1.0f / 30.0f, 1e-6) << "the first step has no scene step either";
    rig.fx->step(at({0, 0, 0}, 5.0f));
    const float fixed = 2.0f / 30.0f;
    EXPECT_NEAR(rig.fx->particles.clock, fixed, 1e-6);
    ASSERT_EQ(rig.fx->feGroups.size(), 1u);
    EXPECT_GT(rig.fx->feGroups[0]->emitters[0].particles.size(), 0u) << "prewarmed";
    EXPECT_EQ(rig.fx->feKey, "CAR_LOT");
    EXPECT_EQ(rig.fx->feGroups[0]->origin(), glm::vec3(3, 4, 0));
    // Without the garage's own step the wall clock counts, capped.
    rig.garage.fixedStep.reset();
    rig.wall += 0.04;
    rig.fx->step(at({0, 0, 0}, 5.0f));
    EXPECT_NEAR(rig.fx->particles.clock, fixed + 0.04f, 1e-5);
    rig.wall += 3;
    rig.fx->step(at({0, 0, 0}, 5.0f));
    EXPECT_NEAR(rig.fx->particles.clock, fixed + 0.14f, 1e-5);
    // Leaving the garage removes its emitters; the open world's standing clock freezes them.
    rig.garage = {};
    rig.fx->step(at({0, 0, 0}, 5.0f));
    EXPECT_TRUE(rig.fx->feGroups.empty());
    EXPECT_FALSE(rig.fx->feKey);
    EXPECT_NEAR(rig.fx->particles.clock, fixed + 0.14f, 1e-5);
}

TEST(EffectsSystem, InstancesAreCulledGriddedAndSortedFarToNear) {
    const Json extra = {
        {"particles", {{"textures", {{"spark", {{"alphaBlend", 2}}}}}}},
        {"library",
         {{"emitterData",
           {{"puff", {{"Texture", {{"texture", "smoke"}}}, {"TextureAnimation", {{"animType", 2}}}, {"AxisConstraint", 1}}},
            {"spark", {{"Life", 1}, {"Texture", {{"texture", "spark"}}}}},
            {"lost", {{"Life", 1}, {"Texture", {{"texture", "nothing"}}}}}}},
          {"emitterGroups", {{"mixed", {{"Emitters", {"puff", "spark", "lost"}}, {"FarClip", 1000}}}}}}}};
    Rig rig(extra);
    EffectsSystem& fx = *rig.fx;
    const auto group = fx.particles.makeGroup("mixed", EmitterFlags::alwaysNear, glm::mat4(1.0f));
    ASSERT_TRUE(group);
    ASSERT_EQ(group->emitters.size(), 3u);
    auto particle = [](glm::vec3 pos, float size, float alpha) {
        Particle p;
        p.pos = pos;
        p.size = size;
        p.colour = {256, 128, 64, alpha};
        p.angle = 16384;
        p.animPhase = 1;
        return p;
    };
    Emitter* byName[3] = {};
    for (Emitter& e : group->emitters) byName[e.def.name == "puff" ? 0 : e.def.name == "spark" ? 1 : 2] = &e;
    // Given with 5 before 20, so that the expected order, 20 before 5, can only come from sorting.
    byName[0]->particles = {particle({5, 0, 0}, 1, 128), particle({20, 0, 0}, 1, 128), particle({-5, 0, 0}, 1, 128),
                            particle({8, 0, 0}, 0.0005f, 128), particle({9, 0, 0}, 1, 0)};
    byName[1]->particles = {particle({6, 0, 0}, 1, 64)};
    byName[2]->particles = {particle({7, 0, 0}, 1, 64)};

    SceneFrame frame = at({0, 0, 0}, 0);
    const float f = 1.0f / std::tan(0.5f);
    // Columns of an infinite projection with reversed depth: depth is 0.3 / distance, 1 at the
    // near plane of 0.3 and falling towards 0.
    frame.proj = glm::mat4(glm::vec4(f, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1), glm::vec4(0, 0, 0.3f, 0));
    // smoke has no entry among the textures above, so puff goes to the blend list; spark, with
    // alphaBlend 2, goes to the add list.
    fx.buildInstances(frame, {{"smoke", 3}, {"spark", 4}});
    ASSERT_EQ(fx.blend.size(), 2u) << "behind the camera, too small and transparent are left out";
    EXPECT_EQ(fx.blend[0].posSize, glm::vec4(20, 0, 0, 1)) << "farthest first";
    EXPECT_EQ(fx.blend[1].posSize, glm::vec4(5, 0, 0, 1));
    EXPECT_EQ(fx.blend[0].colour, glm::vec4(2, 1, 0.5f, 1)) << "128 is full intensity";
    // Phase 1 of four cells would be cell 4; it is held to cell 3, column 1 and row 1.
    EXPECT_EQ(fx.blend[0].uv, glm::vec4(0.5f, 0.5f, 1, 1)) << "the last cell of a 2 × 2 grid";
    // An angle of 65536 is a full turn, so 16384 is a quarter.
    EXPECT_NEAR(fx.blend[0].misc.x, kPi / 2, 1e-5);
    EXPECT_EQ(glm::vec3(fx.blend[0].misc.y, fx.blend[0].misc.z, fx.blend[0].misc.w), glm::vec3(3, 1, 0));
    ASSERT_EQ(fx.add.size(), 1u) << "a texture without a slice draws nothing";
    EXPECT_EQ(fx.add[0].uv, glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(glm::vec2(fx.add[0].misc.y, fx.add[0].misc.w), glm::vec2(4, 1));
}

// A grid of side n has n * n cells, counted row by row, and the phase picks one up to the last.
// With side 100, phase 0.5 picks cell 5000: row 50, column 0, so the corner is (0, 0.5). Side
// 100000 has 10^10 cells, more than 32 bits can count. A side of 0 or less means the whole
// texture.
TEST(EffectsSystem, AGridOfAnySideNamesTheCellOfItsPhase) {
    struct Case {
        int64_t side;
        float phase;
        glm::vec4 uv;
    };
    const Case cases[] = {
        {2, 1, {0.5f, 0.5f, 1, 1}},
        {65, 1, glm::vec4(64, 64, 65, 65) / 65.0f},
        {100, 0.5f, {0, 0.5f, 0.01f, 0.51f}},
        {100000, 1, glm::vec4(99999, 99999, 100000, 100000) / 100000.0f},
        {0, 1, {0, 0, 1, 1}},
        {-3, 1, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const Json extra = {
            {"particles", {{"textures", {{"spark", {{"alphaBlend", 2}}}}}}},
            {"library",
             {{"emitterData", {{"e", {{"Texture", {{"texture", "spark"}}}, {"TextureAnimation", {{"animType", c.side}}}}}}},
              {"emitterGroups", {{"g", {{"Emitters", {"e"}}, {"FarClip", 1000}}}}}}}};
        Rig rig(extra);
        const auto group = rig.fx->particles.makeGroup("g", EmitterFlags::alwaysNear, glm::mat4(1.0f));
        ASSERT_TRUE(group);
        Particle p;
        p.pos = {5, 0, 0};
        p.size = 1;
        p.colour = {128, 128, 128, 128};
        p.animPhase = c.phase;
        group->emitters[0].particles = {p};
        SceneFrame frame = at({0, 0, 0}, 0);
        const float f = 1.0f / std::tan(0.5f);
        frame.proj = glm::mat4(glm::vec4(f, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1), glm::vec4(0, 0, 0.3f, 0));
        rig.fx->buildInstances(frame, {{"spark", 0}});
        ASSERT_EQ(rig.fx->add.size(), 1u);
        // Compared exactly, so the corners must be the cell numbers divided by the side;
        // multiplying by a rounded 1 / side could miss by a bit.
        EXPECT_EQ(rig.fx->add[0].uv, c.uv);
    }
}

// The values are matched as exact text: 00 is not 0, and HIDE is not hide. Hiding leaves the
// system enabled, and a null text, as getenv gives for an unset variable, does too.
TEST(EffectsSystem, TheSwitchesOfTheEnvironment) {
    EXPECT_TRUE(EffectsSystem::Switches::of(nullptr).enabled);
    EXPECT_FALSE(EffectsSystem::Switches::of("0").enabled);
    EXPECT_TRUE(EffectsSystem::Switches::of("00").enabled);
    EXPECT_TRUE(EffectsSystem::Switches::of("hide").hidden);
    EXPECT_TRUE(EffectsSystem::Switches::of("hide").enabled);
    EXPECT_FALSE(EffectsSystem::Switches::of("HIDE").hidden);
}

}  // namespace
}  // namespace fxsystemtest
}  // namespace sorvanne
