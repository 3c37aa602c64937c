/*
 * Exercises the particle simulation through small effects libraries built as JSON, written to a
 * temporary folder and loaded back, so each test states the emitter it runs. A typical test makes
 * a group, steps it with updateGroup or the whole system with update, and then compares particle
 * counts, states or seeds with numbers worked out by hand. Random behaviour is checked by
 * replaying the same generator beside the simulation, which makes the number and order of draws
 * part of what is tested. The later tests turn to world emitters and triggers around a car,
 * bit-for-bit repeatability, and extreme counts, lives and sizes with the exact messages they
 * print.
 */
#include "core/Warn.h"
#include "fx/ParticleSystem.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace fxparticletest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using State = Emitter::State;

// The report handler does nothing and lives until the library has been built, so what loading
// reports stays out of the tests' output. It ends with this function, before the tests that
// capture stderr start reading messages from the simulation.
std::shared_ptr<const EffectsLibrary> libraryAt(const fs::path& root) {
    ReportCapture quiet([](const std::string&) {});
    return std::make_shared<const EffectsLibrary>(root);
}

// A library of the given emitters, and one group of the same name for each, far clip 1000 m.
std::shared_ptr<const EffectsLibrary> libraryOf(const Json& emitters, Json extra = Json::object()) {
    // Giving every emitter a group of its own name lets a test call makeGroup with the emitter's
    // name and get that emitter alone.
    Json groups = Json::object();
    for (const auto& [name, _] : emitters.items()) groups[name] = {{"Emitters", {name}}, {"FarClip", 1000}};
    Json effects = {{"library", {{"emitterData", emitters}, {"emitterGroups", groups}}}};
    // A merge patch goes down into objects, so extra groups join the generated ones; an array in
    // the patch replaces the old one whole. The patch comes last and therefore wins over the
    // defaults.
    effects.merge_patch(extra);
    test::TempFolder t;
    t.write("effects.json", effects.dump());
    // The library is constructed before t goes out of scope, so the folder still exists while the
    // file is read.
    return libraryAt(t.path());
}

// An emitter that keeps its particles: full alpha all life long.
Json steady(Json fields) {
    // The low byte of a colour is its alpha, as the 0x0A and 0x0C colours of the ageing test show.
    // With four equal keys neither colour nor alpha changes with age, so a particle leaves by its
    // life or by the viewpoints. The given fields are laid over these and may replace them.
    Json e = {{"Color1", 0xFFFFFFFFu}, {"Color2", 0xFFFFFFFFu}, {"Color3", 0xFFFFFFFFu}, {"Color4", 0xFFFFFFFFu}};
    e.update(fields);
    return e;
}

int particlesOf(const EmitterGroup& g) {
    int n = 0;
    for (const Emitter& e : g.emitters) n += int(e.particles.size());
    return n;
}

// Replays the generator a given number of steps, relying on uint32_t wrapping modulo 2^32. The
// multiplier is one more than a multiple of four and the increment is odd, so the sequence goes
// through all 2^32 states before it repeats. Comparing a seed with this result counts the draws
// made without looking at their values.
uint32_t advanced(uint32_t s, int draws) {
    for (int i = 0; i < draws; ++i) s = s * 1664525u + 1013904223u;
    return s;
}

// Advances the caller's state by one step and turns its upper 24 bits into a float from 0 up to
// but not including 1. A float holds 24 bits exactly, so the division rounds nothing and the tests
// can compare results with EXPECT_EQ.
float drawn(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) / 16777216.0f;
}

// Runs the on/off timing of an emitter alone, with no system or library: each row sets the timing
// fields, then checks the permission, the carry and the state after every call.
TEST(EmitterControl, CyclesDelaysAndOneShotsFollowTheirTable) {
    struct Call {
        bool may;
        float carry;
        State state;
    };
    struct Case {
        const char* label;
        float startDelay, onCycle, offCycle;
        bool oneShot;
        float dt;
        std::vector<Call> calls;
    };
    // Times are multiples of a quarter second, which floats hold exactly, so the carries can be
    // compared for equality. In the first row three steps of 0.75 s reach 2.25 s, and the carry is
    // 2 - 2.25 = -0.25. In the second the fourth step ends the second of on-time: it may still
    // spawn, with 0.25 s extra, though the state already reads offCycle.
    const Case cases[] = {
        {"a 2 s delay: the crossing step spawns only after it", 2, 0, 0, false, 0.75f,
         {{false, 0, State::delaying}, {false, 0, State::delaying}, {true, -0.25f, State::on}, {true, 0, State::on}}},
        {"1 s on, 1 s off: the last on step adds the on-time it had left", 0, 1, 1, false, 0.25f,
         {{true, 0, State::onCycle}, {true, 0, State::onCycle}, {true, 0, State::onCycle},
          {true, 0.25f, State::offCycle}, {false, 0, State::offCycle}, {false, 0, State::offCycle},
          {false, 0, State::offCycle}, {true, 0, State::onCycle}, {true, 0, State::onCycle},
          {true, 0, State::onCycle}, {true, 0, State::onCycle}, {true, 0.25f, State::offCycle}}},
        {"one shot of 0.5 s", 0, 0.5f, 0, true, 0.25f,
         {{true, 0, State::onCycle}, {true, 0.25f, State::off}, {false, 0, State::off}, {false, 0, State::off}}},
        {"no cycle: on for good", 0, 0, 1, false, 0.25f, {{true, 0, State::on}, {true, 0, State::on}}},
    };
    for (const Case& c : cases) {
        Emitter e;
        e.def.startDelay = c.startDelay, e.def.onCycle = c.onCycle, e.def.offCycle = c.offCycle, e.def.isOneShot = c.oneShot;
        uint32_t seed = 0x0BADF00D;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            // An impossible value beforehand shows that control writes the carry on every call,
            // also when it is 0 or nothing may spawn.
            float carry = 99;
            const bool may = e.control(c.dt, carry, seed);
            EXPECT_EQ(may, c.calls[i].may) << c.label << ", call " << i;
            EXPECT_EQ(carry, c.calls[i].carry) << c.label << ", call " << i;
            EXPECT_EQ(e.state, c.calls[i].state) << c.label << ", call " << i;
        }
    }

    // A random delay draws on every call, whatever the state.
    Emitter e;
    // The state is set to on by hand, so the delay is already behind it. The seed must still move
    // one step per call, three in all; skipping the draw for a running emitter would shift every
    // later value taken from that seed.
    e.def.startDelay = 0.1f, e.def.startDelayRandom = true;
    e.state = State::on;
    uint32_t seed = 7;
    float carry = 0;
    for (int i = 0; i < 3; ++i) e.control(0.1f, carry, seed);
    EXPECT_EQ(seed, advanced(7, 3));
}

// Follows a one-shot emitter alone in a group and beside a continuous one. The lone one orphans
// its group, which goes once it is empty; the shared group loses just the spent emitter and lives
// on.
TEST(ParticleSystem, OneShotEmittersLeaveAndOrphanGroupsVanishWithTheirParticles) {
    const auto lib = libraryOf({{"once", steady({{"Life", 0.5}, {"NumParticles", 20}, {"OnCycle", 0.5}, {"IsOneShot", 1}})},
                                {"always", steady({{"Life", 0.5}, {"NumParticles", 4}})}},
                               {{"library", {{"emitterGroups", {{"both", {{"Emitters", {"once", "always"}}}}}}}}});
    ParticleSystem ps(lib);
    const auto alone = ps.makeGroup("once", {}, glm::mat4(1.0f));
    const auto both = ps.makeGroup("both", {}, glm::mat4(1.0f));
    // update spawns for groups that have autoUpdate set; the tests that leave it unset spawn by
    // calling updateGroup themselves.
    alone->autoUpdate = both->autoUpdate = true;

    ps.update(0.25f);  // 20/s × 0.25 s
    EXPECT_EQ(particlesOf(*alone), 5);
    ps.update(0.25f);  // the last on step spawns for 0.5 s; the first five die
    EXPECT_EQ(particlesOf(*alone), 10);
    EXPECT_TRUE(alone->orphan);
    EXPECT_EQ(alone->emitters[0].state, State::off);
    EXPECT_EQ(both->emitters.size(), 2u) << "an off emitter stays while its particles live";
    ps.update(0.25f);
    // Shared pointers compare by address, so this checks which group remains as well as how many.
    // The test's own pointer keeps the removed group readable but does not keep it in the system.
    EXPECT_EQ(ps.groups, (std::vector<std::shared_ptr<EmitterGroup>>{both})) << "orphaned and empty: gone";
    ps.update(0.25f);
    ASSERT_EQ(both->emitters.size(), 1u) << "off and empty: removed from its group";
    EXPECT_EQ(both->emitters[0].def.name, "always");
    EXPECT_FALSE(both->orphan);
    // The system keeps its total as a separate number, so removing groups and emitters has to
    // leave it equal to the particles really held.
    EXPECT_EQ(ps.totalParticles, particlesOf(*both));
}

TEST(ParticleSystem, FractionsOfAParticleAccumulateAcrossSteps) {
    // 24/s × 1/60 s = 0.4 a step: 0.4, 0.8, then 1.2 → one particle and 0.2 left.
    ParticleSystem ps(libraryOf({{"drip", steady({{"Life", 10}, {"NumParticles", 24}})}}));
    const auto g = ps.makeGroup("drip", {}, glm::mat4(1.0f));
    g->autoUpdate = true;
    std::vector<int> counts;
    for (int i = 0; i < 3; ++i) {
        ps.update(1.0f / 60.0f);
        counts.push_back(ps.totalParticles);
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 1}));
    // 1/60 has no exact float, so after three steps the remainder is only close to 1.2 - 1 = 0.2.
    EXPECT_NEAR(g->emitters[0].accumulation, 0.2f, 1e-5f);
}

// The budget limits the particles, not the random sequence: an attempt that finds no room still
// moves the seed. What an emitter draws later therefore depends less on how full the system
// happened to be.
TEST(ParticleSystem, AFullBudgetCreatesNothingYetSpendsEveryDraw) {
    // 20000 a second for half a second: 10000 attempts, of which the budget's worth live.
    const auto lib = libraryOf({{"flood", steady({{"Life", 10}, {"NumParticles", 20000}})},
                                {"late", steady({{"Life", 10}, {"NumParticles", 60}})}});
    ParticleSystem ps(lib);
    const auto flood = ps.makeGroup("flood", {}, glm::mat4(1.0f));
    // Copied before the first step, because the emitter's seed moves with each spawn attempt.
    const uint32_t floodSeed = flood->emitters[0].seed;
    ps.updateGroup(*flood, 0.5f);
    EXPECT_EQ(ps.totalParticles, ParticleSystem::kMaxParticles);
    // Twelve draws for motion, box, life and angle, one for the rotation boost of a created particle.
    EXPECT_EQ(flood->emitters[0].seed,
              advanced(floodSeed, 13 * ParticleSystem::kMaxParticles + 12 * (10000 - ParticleSystem::kMaxParticles)));

    const auto late = ps.makeGroup("late", {}, glm::mat4(1.0f));
    const uint32_t lateSeed = late->emitters[0].seed;
    // 60 a second for 1/60 s is one attempt, and the other group has already used up the budget.
    ps.updateGroup(*late, 1.0f / 60.0f);
    EXPECT_EQ(particlesOf(*late), 0);
    EXPECT_EQ(late->emitters[0].seed, advanced(lateSeed, 12)) << "the skipped particle's draws are spent";
    ps.updateGroup(*flood, 1.0f / 60.0f);
    EXPECT_EQ(ps.totalParticles, ParticleSystem::kMaxParticles);
}

// A spawn may ask for any count: every attempt past the budget spends its draws, however many.
// The generator repeats every 2^32 draws, so of 2^39 + 2^16 attempts only the last 2^16 show.
TEST(AllowanceParticleSystem, EveryAttemptOfAHugeSpawnSpendsItsDraws) {
    // Each row gives the draws one failed attempt costs with its fields. The huge rate is 2^17 ×
    // (2^23 + 1), which fits the 24 bits of a float exactly; half a second of it is 2^39 + 2^16
    // attempts with nothing lost to rounding.
    const struct {
        Json fields;
        double perSecond;
        uint32_t drawsPast;  // of each attempt past the budget
        int64_t attempts;
    } cases[] = {
        {Json::object(), 20000, 12, 10000},
        {Json::object(), std::ldexp(1.0, 40) + std::ldexp(1.0, 17), 12, (int64_t(1) << 39) + (int64_t(1) << 16)},
        {{{"Speed", 1}, {"SpreadAsDisc", true}}, 20000, 8, 10000},
        {{{"Speed", 1}}, 20000, 9, 10000},
        {{{"MotionInherit", 0.5}}, 20000, 13, 10000},
    };
    for (const auto& c : cases) {
        Json fields = c.fields;
        fields.update({{"Life", 10}, {"NumParticles", c.perSecond}});
        ParticleSystem ps(libraryOf({{"flood", steady(fields)}}));
        // With no budget at all every attempt fails, so the expected draws are a plain product,
        // without the extra draw of a created particle.
        ps.maxParticles = 0;
        const auto flood = ps.makeGroup("flood", {}, glm::mat4(1.0f));
        const uint32_t seed = flood->emitters[0].seed;
        ps.updateGroup(*flood, 0.5f);
        EXPECT_EQ(ps.totalParticles, 0);
        // The product is taken in 64 bits and reduced to one period of the generator. For the huge
        // row 2^39 × 12 is a multiple of 2^32 and drops out, leaving 65536 × 12 = 786432 draws,
        // which fits the int that advanced takes and keeps its loop short.
        const uint64_t draws = uint64_t(c.attempts) * c.drawsPast % (uint64_t(1) << 32);
        EXPECT_EQ(flood->emitters[0].seed, advanced(seed, int(draws))) << c.fields.dump() << " " << c.attempts;
    }
}

// Pins which draw feeds which property by rebuilding one particle from the system's starting seed.
// Adding, dropping or reordering a draw in the spawn changes the values compared here.
TEST(ParticleSystem, ASpawnTakesItsDrawsInOrder) {
    const auto lib = libraryOf({{"exact", steady({{"Life", 4},
                                                  {"LifeVariance", 0.5},
                                                  {"NumParticles", 60},
                                                  {"EliminateUnnecessaryRandomness", true},
                                                  {"VelocityStart", {1, 2, 3}},
                                                  {"VelocityDelta", {10, 20, 30}},
                                                  {"AccelStart", {-1, -2, -3}},
                                                  {"AccelDelta", {4, 5, 6}},
                                                  {"VolumeCenter", {0.5, 0, 0}},
                                                  {"VolumeExtent", {2, 4, 6}},
                                                  {"InitialAngleRange", 90}})}});
    ParticleSystem ps(lib);
    glm::mat4 placement(1.0f);
    // glm stores matrices by column, so column 3 is the translation. The rest stays the identity,
    // which leaves velocity and acceleration unturned and shifts only the position.
    placement[3] = glm::vec4(10, 20, 30, 1);
    const auto g = ps.makeGroup("exact", {}, placement);
    ps.updateGroup(*g, 1.0f / 60.0f);
    ASSERT_EQ(particlesOf(*g), 1);
    const Particle& p = g->emitters[0].particles[0];

    // Must equal the seed a new ParticleSystem starts from. Making the group takes one draw of it,
    // scaled by 2^31, as the seed of its only emitter.
    uint32_t system = 0x12345678;
    uint32_t s = uint32_t(double(drawn(system)) * 2147483648.0);
    // All twelve draws are taken in order, even r[0], which no check below reads; without it every
    // later value would be off by one place.
    float r[12];
    for (float& v : r) v = drawn(s);
    // Each axis has its own draw, running from the start value up to start plus delta: with r[1] =
    // 0.5 the x velocity would be 1 + 10 × 0.5 = 6.
    EXPECT_EQ(p.vel, glm::vec3(1, 2, 3) + glm::vec3(10, 20, 30) * glm::vec3(r[1], r[2], r[3]));
    EXPECT_EQ(p.acc, glm::vec3(-1, -2, -3) + glm::vec3(4, 5, 6) * glm::vec3(r[4], r[5], r[6]));
    // Subtracting 0.5 centres the box on the placement plus VolumeCenter, so an extent of 2
    // reaches 1 to either side. With r[7] = 0.25, x would be 10 + 0.5 + 2 × (0.25 - 0.5) = 10.
    EXPECT_EQ(p.pos, glm::vec3(10, 20, 30) + glm::vec3(0.5f, 0, 0) + glm::vec3(2, 4, 6) * (glm::vec3(r[7], r[8], r[9]) - 0.5f));
    // A variance of 0.5 makes half of the life random: between 2 and 4 s, and 3 s for a draw of
    // 0.5.
    EXPECT_EQ(p.life, 4 * 0.5f + 4 * 0.5f * r[10]);
    // A full turn is 65536 units, about 182.04 to a degree, so 90 degrees is 16384 units, spread
    // from -8192 to 8192 around zero.
    const float range = 90 * 182.04445f;
    const int64_t a = int64_t(range * r[11] - range / 2);
    // The mask wraps a negative angle into 16 bits and clears its lowest bit, and initialAngle
    // keeps the upper byte. For a draw of 0, -8192 becomes 57344, whose upper byte is 224.
    EXPECT_EQ(p.initialAngle, uint8_t(((a & 0xFFFE) & 0xFFFF) >> 8));
    EXPECT_EQ(p.angle, uint16_t(a & 0xFFFE));
    EXPECT_EQ(p.colour, glm::vec4(255));
}

TEST(ParticleSystem, AgeingKillsAtTheEndOfLifeAndAtTheAlphaThreshold) {
    struct Case {
        const char* label;
        Json emitter;
        float dt;
        std::vector<int> aliveAfterAgeing;
    };
    // Keys 0, 1, 1, 1: straight from alpha 10 at birth to 12 at the end of a 1 s life.
    const Json fading = {{"Life", 1}, {"AlphaToKillAt", 10}, {"KeyPositions", {0, 3, 3, 3}}, {"Color1", 0xFFFFFF0Au},
                         {"Color2", 0xFFFFFF0Cu}, {"Color3", 0xFFFFFF0Cu}, {"Color4", 0xFFFFFF0Cu}};
    const Case cases[] = {
        {"alpha 10.9 is 10: dies", fading, 0.45f, {0}},
        {"alpha 11.0 lives", fading, 0.5f, {1, 0}},
        {"a life equal to the step ends in it", steady({{"Life", 0.5}}), 0.25f, {1, 0}},
    };
    for (const Case& c : cases) {
        Json e = c.emitter;
        // The rate times the step is 1.01, so rounding cannot bring the count below one, and the
        // 0.01 left over is far from a second particle.
        e["NumParticles"] = 1.01 / c.dt;  // one particle in the first step
        ParticleSystem ps(libraryOf({{"e", e}}));
        const auto g = ps.makeGroup("e", {}, glm::mat4(1.0f));
        // The group is spawned by hand and autoUpdate stays unset, so the update calls below age
        // its particle without adding others.
        ps.updateGroup(*g, c.dt);
        ASSERT_EQ(particlesOf(*g), 1) << c.label;
        for (size_t i = 0; i < c.aliveAfterAgeing.size(); ++i) {
            ps.update(c.dt);
            EXPECT_EQ(particlesOf(*g), c.aliveAfterAgeing[i]) << c.label << ", step " << i;
            EXPECT_EQ(ps.totalParticles, c.aliveAfterAgeing[i]) << c.label;
        }
    }
}

TEST(ParticleSystem, IntensityRangesAndViewpointsDecideWhoSpawns) {
    const Json emitter = steady({{"Life", 10}, {"NumParticles", 600}});  // 10 a step at intensity 1
    // The range is listed high to low on purpose, and "unclipped" has no FarClip, so both need the
    // fallbacks that the table checks.
    const Json extra = {{"library",
                         {{"emitterGroups",
                           {{"ranged", {{"Emitters", {"e"}}, {"IntensityRanges", {{0.5, 0.2}}}, {"FarClip", 100}}},
                            {"unclipped", {{"Emitters", {"e"}}}}}}}}};
    const auto lib = libraryOf({{"e", emitter}}, extra);
    const ParticleSystem::Viewpoint atOrigin{{0, 0, 0}, {0, 1, 0}};
    const ParticleSystem::Viewpoint behind{{0, -10, 0}, {0, -1, 0}};  // 10 m away, looking away
    const ParticleSystem::Viewpoint facing{{0, -10, 0}, {0, 1, 0}};
    const ParticleSystem::Viewpoint far{{0, -150, 0}, {0, 1, 0}};
    struct Case {
        const char* label;
        const char* group;
        EmitterFlags flags;
        float intensity;
        std::vector<ParticleSystem::Viewpoint> interest;
        bool spawns;
    };
    // An empty interest list means no culling by viewpoint at all, which lets the first rows test
    // intensity alone. The range that stands in for the reversed one leaves out 0 itself but takes
    // in 1. Without a far clip a group is out of reach even at distance zero, unless it is flagged
    // alwaysNear.
    const Case cases[] = {
        {"a range the wrong way round is 0…1: 1", "ranged", {}, 1, {}, true},
        {"… 0.5", "ranged", {}, 0.5f, {}, true},
        {"… 1.5", "ranged", {}, 1.5f, {}, false},
        {"… 0", "ranged", {}, 0, {}, false},
        {"no far clip, a viewpoint on it", "unclipped", {}, 1, {atOrigin}, false},
        {"no far clip, always near", "unclipped", EmitterFlags::alwaysNear, 1, {atOrigin}, true},
        {"looking away", "ranged", {}, 1, {behind}, false},
        {"looking away, distance only", "ranged", EmitterFlags::noViewCone, 1, {behind}, true},
        {"looking at it", "ranged", {}, 1, {facing}, true},
        {"beyond its far clip", "ranged", EmitterFlags::noViewCone, 1, {far}, false},
        {"one of two viewpoints sees it", "ranged", {}, 1, {far, facing}, true},
    };
    for (const Case& c : cases) {
        // A new system for each row keeps particles, budget and seeds of one case out of the next;
        // the library is const and can be shared.
        ParticleSystem ps(lib);
        ps.interest = c.interest;
        const auto g = ps.makeGroup(c.group, c.flags, glm::mat4(1.0f));
        g->intensity = c.intensity;
        ps.updateGroup(*g, 1.0f / 60.0f);
        EXPECT_EQ(particlesOf(*g) > 0, c.spawns) << c.label;
    }

    // Particles of a group out of every viewpoint's reach go at once.
    ParticleSystem ps(lib);
    const auto g = ps.makeGroup("unclipped", {}, glm::mat4(1.0f));
    g->autoUpdate = true;
    // Still without viewpoints, so it spawns. The particles live 10 s, far longer than this test
    // runs, so only the viewpoint set next can account for their going.
    ps.update(0.1f);
    ASSERT_GT(particlesOf(*g), 0);
    ps.interest = {atOrigin};
    ps.update(0.1f);
    EXPECT_EQ(particlesOf(*g), 0);
    EXPECT_EQ(ps.totalParticles, 0);
}

// Continuous world emitters 240 m east (the next cell) and 500 m east (two cells on) of a car at
// the origin, and a triggered burst at the car.
Json worldEffects() {
    // The position also picks the group: the entry at 0 is the burst, the others are plumes. The
    // matrix is listed by columns, so its translation is the last group of four.
    auto at = [](float x, Json triggers) {
        return Json{{"group", x == 0 ? "burst" : "plume"},
                    {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 10, 0, 1}},
                    {"triggers", triggers}};
    };
    // The tests rely on this order: entries 0 and 1 of ps.world are the plumes, entry 2 is the
    // triggered burst.
    return {{"worldEmitters",
             {at(250, Json::array()), at(510, Json::array()),
              at(0, {{{"pos", {0, 0, 0}}, {"radius", 5}, {"reset", 2}}})}}};
}

TEST(ParticleSystem, WorldEmittersLiveInTheCellsAroundTheCars) {
    ParticleSystem ps(libraryOf({{"plume", steady({{"Life", 1}, {"NumParticles", 10}})},
                                 {"burst", steady({{"Life", 0.5}, {"NumParticles", 40}, {"IsOneShot", 1}})}},
                                worldEffects()));
    ASSERT_EQ(ps.world.size(), 3u);
    // Between the two plumes, so both entries get their group, while the trigger 505 m away, with
    // a radius of 5, does nothing.
    const glm::vec3 east[] = {{505, 0, 0}};
    ps.serviceWorld(east);
    EXPECT_TRUE(ps.world[0].group && ps.world[1].group);
    EXPECT_FALSE(ps.world[2].group) << "the trigger is far from the car";
    EXPECT_TRUE(ps.world[0].group->autoUpdate);

    // 10 m from the trigger is still outside its radius, so no burst is made and the nearer plume
    // accounts for the single group left.
    const glm::vec3 home[] = {{10, 0, 0}};
    ps.serviceWorld(home);
    EXPECT_TRUE(ps.world[0].group) << "240 m away in the next cell";
    EXPECT_FALSE(ps.world[1].group) << "two cells away";
    EXPECT_EQ(ps.groups.size(), 1u);

    // Prewarming runs the continuous groups without moving the clock or the viewpoints.
    ps.interest = {{{0, 0, 0}, {0, 1, 0}}};
    ps.prewarmWorld(1);
    EXPECT_GT(particlesOf(*ps.world[0].group), 0);
    EXPECT_EQ(ps.clock, 0);
    EXPECT_EQ(ps.interest.size(), 1u);
}

TEST(ParticleSystem, ATriggerFiresOnceAndRearmsAfterItsBurstIsGone) {
    ParticleSystem ps(libraryOf({{"plume", steady({{"Life", 1}, {"NumParticles", 10}})},
                                 {"burst", steady({{"Life", 0.5}, {"NumParticles", 40}, {"IsOneShot", 1}})}},
                                worldEffects()));
    ParticleSystem::WorldEntry& trigger = ps.world[2];
    // 1 m from the trigger, inside its radius of 5 in every frame; only the reset time separates
    // one burst from the next.
    const glm::vec3 car[] = {{1, 0, 0}};
    std::vector<float> firedAt;
    std::shared_ptr<EmitterGroup> last;
    // Frame 24 looks at 24 × 0.25 = 6 s, so 25 frames are just enough to see the third firing.
    for (int frame = 0; frame < 25; ++frame) {
        ps.serviceWorld(car);
        // Compares group pointers to count a burst once, in the frame it appears. last is
        // refreshed on every pass, also to null, so the next burst counts as new whatever address
        // it gets.
        if (trigger.group && trigger.group != last) {
            firedAt.push_back(ps.clock);
            EXPECT_EQ(particlesOf(*trigger.group), 20) << "one burst of life × rate";
            EXPECT_FALSE(trigger.group->enabled);
        }
        last = trigger.group;
        ps.update(0.25f);
    }
    // The burst lives 0.5 s and is found gone at 0.5 s; the trigger re-arms once more than 2 s have
    // passed since (2.75 s) and fires on the next look (3 s).
    EXPECT_EQ(firedAt, (std::vector<float>{0, 3, 6}));
}

// Every bit of every particle, in order.
std::vector<uint8_t> stateOf(const ParticleSystem& ps) {
    std::vector<uint8_t> out;
    // Appends the raw bytes of one value, so two states match only if every bit does; comparing
    // floats would take 0 and -0 as equal and a NaN as different from itself. Fields are put one
    // by one because the padding between the members of a struct has no fixed content.
    auto put = [&](const auto& v) {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), b, b + sizeof v);
    };
    put(ps.totalParticles), put(ps.seed), put(ps.controlSeed), put(ps.clock);
    for (const auto& g : ps.groups)
        for (const Emitter& e : g->emitters) {
            put(e.seed), put(e.state), put(e.time), put(e.accumulation);
            for (const Particle& p : e.particles) {
                put(p.pos), put(p.vel), put(p.acc), put(p.life), put(p.initialAngle), put(p.rotOffset);
                put(p.animPhase), put(p.size), put(p.angle), put(p.colour);
            }
        }
    return out;
}

// Ten seconds of a car driving through the sample city: its smoke and nitrous groups follow it,
// the world emitters come and go around it, an impact bursts every two seconds.
std::vector<uint8_t> drive(const std::shared_ptr<const EffectsLibrary>& lib) {
    ParticleSystem ps(lib);
    // Both groups are used without a null check, so the sample library has to define these names.
    const auto smoke = ps.makeGroup("fxtd_sk_asphalt", EmitterFlags::car, glm::mat4(1.0f));
    const auto nos = ps.makeGroup("fxcar_nos", EmitterFlags::car | EmitterFlags::noViewCone, glm::mat4(1.0f));
    smoke->autoUpdate = nos->autoUpdate = true;
    for (int step = 0; step < 600; ++step) {
        // Computed from the step number instead of being summed, so it gathers no rounding error
        // over the 600 steps.
        const float t = float(step) / 60.0f;
        const glm::vec3 car(400.0f, 250.0f + 12.0f * t, 0.0f);
        for (const auto& g : {smoke, nos}) {
            g->matrix[3] = glm::vec4(car, 1);
            // Matches the car's path, which moves 12 along y each second; the system is told the
            // velocity and does not work it out here from the moving matrix.
            g->inheritVelocity = {0, 12, 0};
        }
        smoke->intensity = 0.5f + 0.5f * std::sin(t);
        // The viewpoint sits 6 behind the car and 2 above it, looking along the direction of
        // travel.
        ps.interest = {{car - glm::vec3(0, 6, -2), {0, 1, 0}}};
        const glm::vec3 points[] = {car};
        ps.serviceWorld(points);
        if (step % 120 == 0) {
            glm::mat4 m(1.0f);
            m[3] = glm::vec4(car, 1);
            if (const auto hit = ps.makeGroup("fxcar_impactl", EmitterFlags::noViewCone | EmitterFlags::oneShot, m)) {
                // One step of 1/60 s makes the burst. Disabling the group then stops further
                // spawning, and orphaning it lets the system drop it once its particles have died.
                ps.updateGroup(*hit, 1.0f / 60.0f);
                hit->enabled = false;
                hit->orphan = true;
            }
        }
        ps.update(1.0f / 60.0f);
    }
    // Without this, two runs that produced no particles would also compare equal and prove very
    // little.
    EXPECT_GT(ps.totalParticles, 0);
    return stateOf(ps);
}

TEST(ParticleSystem, TheSameStepsGiveTheSameParticlesBitForBit) {
    const auto lib = libraryAt(fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680");
    ASSERT_TRUE(lib->loaded);
    // Each call builds its own system from the same library, so both start from the same seeds and
    // must draw, spawn and age alike.
    EXPECT_EQ(drive(lib), drive(lib));
}

TEST(ParticleSystem, HostileNumbersStayWithinTheBudgetAndDefined) {
    // Just below the largest float, about 3.4e38, so doubling it or multiplying it by a few units
    // already overflows to infinity.
    constexpr double big = 3e38;
    const auto lib = libraryOf(
        {{"wild", {{"Life", 60}, {"NumParticles", 1e30}, {"Speed", big}, {"SpreadAngle", big}, {"Drag", big},
                   {"Gravity", -big}, {"MotionInherit", big}, {"InitialAngleRange", big}, {"RotationVariance", big},
                   {"RandomRotationDirection", 1}, {"TextureAnimation", {{"animType", 1e12}, {"fps", big}, {"randomStartFrame", 1}}},
                   {"KeyPositions", {0, 1e-30, 2e-30, 3}}, {"Size", {big, -big, big, -big}}, {"RelativeAngle", {big, 0, -big, 0}},
                   {"Color1", 4294967295u}, {"Color2", 0}, {"Color3", 4294967295u}, {"Color4", 0}, {"NoKillAtAlpha", 1}}},
         {"still", {{"Life", -5}, {"NumParticles", -1e30}, {"NumParticlesVariance", big}, {"OnCycle", big}, {"OffCycle", -big},
                    {"StartDelay", -big}}}},
        {{"worldEmitters", {{{"group", "wild"}, {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, big, -big, 0, 1}}}}}});
    ParticleSystem ps(lib);
    for (const char* name : {"wild", "still"}) {
        const auto g = ps.makeGroup(name, {}, glm::mat4(1.0f));
        g->autoUpdate = true;
        g->inheritVelocity = glm::vec3(float(big));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const glm::vec3 points[] = {{float(big), float(-big), 0}, {nan, nan, nan}, {-float(big), float(big), 0}};
    for (int step = 0; step < 30; ++step) {
        ps.serviceWorld(points);
        ps.update(1.0f / 30.0f);
        // Checked after every step and not just at the end, so a passing excess over the budget
        // would show too.
        EXPECT_LE(ps.totalParticles, ParticleSystem::kMaxParticles);
    }
    // Comparisons with NaN are false, so no distance test can put a group within reach of this
    // viewpoint and the particles of all groups go.
    ps.interest = {{{nan, 0, 0}, {0, 1, 0}}};
    ps.update(1.0f / 30.0f);
    EXPECT_EQ(ps.totalParticles, 0) << "nothing is near a viewpoint that is nowhere";
}

// A count past any budget fills the budget within its first steps, steady or in one burst; it never
// shows nothing.
TEST(ParticleSystem, CountsPastTheBudgetFillItAtOnce) {
    // Even the smallest count makes over 16000 attempts in a step of 1/60 s. The largest still
    // fits a float, so it is a count to be cut to the budget and not one to be refused.
    for (const double count : {1e6, 1e30, 3e38}) {
        for (const bool burst : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (burst ? " burst" : " steady"));
            Json fields = {{"Life", 1}, {"NumParticles", count}};
            if (burst) fields["IsOneShot"] = 1;
            ParticleSystem ps(libraryOf({{"e", steady(fields)}}));
            const auto g = ps.makeGroup("e", {}, glm::mat4(1.0f));
            ASSERT_TRUE(g);
            g->autoUpdate = true;
            for (int step = 0; step < 3; ++step) ps.update(1.0f / 60.0f);
            // A life of 1 s outlasts the three steps, so nothing has died and both counts sit
            // exactly at the budget.
            EXPECT_EQ(ps.totalParticles, ParticleSystem::kMaxParticles);
            EXPECT_EQ(particlesOf(*g), ParticleSystem::kMaxParticles);
        }
    }
}

TEST(ParticleSystem, GroupsThatWouldPassTheEmitterMemoryAreNotMadeAndAreToldOnce) {
    // A file may list one emitter any number of times; each listing would be an emitter to hold.
    const size_t half = ParticleSystem::kMaxEmitterBytes / sizeof(Emitter) / 2 + 1;
    // The count constructor of the JSON library: an array holding "e" that many times.
    const Json many(half, "e");
    ParticleSystem ps(libraryOf({{"e", steady({{"Life", 1}})}}, {{"library", {{"emitterGroups", {{"many", {{"Emitters", many}}}}}}}}));
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(ps.makeGroup("e", {}, glm::mat4(1.0f))) << "small groups are never held back";
    EXPECT_TRUE(ps.makeGroup("many", {}, glm::mat4(1.0f)));
    // Capturing starts after the accepted groups, so the text below belongs to the two refusals,
    // and it must hold one message for both.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ps.makeGroup("many", {}, glm::mat4(1.0f))) << "a second would pass the bound";
    EXPECT_FALSE(ps.makeGroup("many", {}, glm::mat4(1.0f)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "efectos: el grupo «many» no se crea: sus " + std::to_string(half) + " emisores, con los " +
                  std::to_string(half + 20) + " que ya hay, ocuparían más de " +
                  std::to_string(ParticleSystem::kMaxEmitterBytes >> 20) + " MiB\n");
    // The refused groups must not count towards the memory in use, or this one would be held back
    // as well.
    EXPECT_TRUE(ps.makeGroup("e", {}, glm::mat4(1.0f))) << "a small one still fits";
}

// A count the simulation cannot step through spawns nothing, and the emitter is named once with
// the values that made it.
TEST(ParticleSystem, ACountThatIsNoNumberSpawnsNothingAndIsToldOnce) {
    struct Case {
        const char* label;
        Json fields;
        float intensity;
        std::string says;
    };
    // The first product is 1e30 × 1e30 = 1e60 and the second rate 3e38 × 4 = 1.2e39, both past the
    // largest float, though each factor alone fits.
    const Case cases[] = {
        {"a burst of 1e30 a second for 1e30 s", {{"Life", 1e30}, {"NumParticles", 1e30}, {"IsOneShot", 1}}, 1,
         "efectos: el emisor «e» no emite: NumParticles 1e+30 durante 1e+30 s (a intensidad 1) no da una cuenta de "
         "partículas\n"},
        {"a steady rate past float at intensity 4", {{"Life", 1}, {"NumParticles", 3e38}}, 4,
         "efectos: el emisor «e» no emite: NumParticles 3e+38 durante 0.0166667 s (a intensidad 4) no da una cuenta de "
         "partículas\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ParticleSystem ps(libraryOf({{"e", steady(c.fields)}}));
        testing::internal::CaptureStderr();
        // Two groups of three steps give the message six occasions to appear; the expected text
        // holds it once, so it is tied to the emitter and not to the group or the step.
        for (int k = 0; k < 2; ++k) {
            const auto g = ps.makeGroup("e", {}, glm::mat4(1.0f));
            ASSERT_TRUE(g);
            g->autoUpdate = true;
            g->intensity = c.intensity;
            for (int step = 0; step < 3; ++step) ps.update(1.0f / 60.0f);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.says);
        EXPECT_EQ(ps.totalParticles, 0);
    }
}

// A life past the 60 s a particle may live is kept for ageing, and said once: such particles are
// born late in their curves.
TEST(ParticleSystem, ALifePastSixtySecondsIsToldOnceNamingTheEmitter) {
    struct Case {
        double life;
        std::string says;
    };
    // 60 s itself is allowed and says nothing. For 100 s the share of life already past at birth
    // is (100 - 60) / 100 = 40 %; for 1e30 the 60 s vanish in rounding and it reads 100 %.
    const Case cases[] = {
        {60, ""},
        {100, "efectos: el emisor «e» tiene Life 100: sus partículas viven como mucho 60 s y nacen al 40 % de su vida\n"},
        {1e30, "efectos: el emisor «e» tiene Life 1e+30: sus partículas viven como mucho 60 s y nacen al 100 % de su vida\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.life);
        ParticleSystem ps(libraryOf({{"e", steady({{"Life", c.life}, {"NumParticles", 60}})}}));
        const auto g = ps.makeGroup("e", {}, glm::mat4(1.0f));
        ASSERT_TRUE(g);
        g->autoUpdate = true;
        // Starts after the group is made, so the message expected here has to come from the update
        // steps; loading reports were silenced earlier.
        testing::internal::CaptureStderr();
        for (int step = 0; step < 3; ++step) ps.update(1.0f / 60.0f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.says);
        ASSERT_FALSE(g->emitters[0].particles.empty());
        EXPECT_LE(g->emitters[0].particles[0].life, 60.0f);
    }
}

// A trigger looks at whether its entry's group still lives, not at whether one was kept: a burst
// gone between two looks lets another trigger of the entry fire at once.
TEST(ParticleSystem, ATriggerFiresWhenItsEntrysGroupNoLongerLives) {
    // One entry with two triggers 100 m apart, so a car can set off either of them alone while
    // both share the entry's single group.
    const Json world = {{"worldEmitters",
                         {{{"group", "burst"},
                           {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 10, 0, 1}},
                           {"triggers",
                            {{{"pos", {0, 0, 0}}, {"radius", 5}, {"reset", 2}},
                             {{"pos", {100, 0, 0}}, {"radius", 5}, {"reset", 2}}}}}}}};
    ParticleSystem ps(libraryOf({{"burst", steady({{"Life", 0.5}, {"NumParticles", 40}, {"IsOneShot", 1}})}}, world));
    ParticleSystem::WorldEntry& entry = ps.world[0];
    const glm::vec3 second[] = {{100, 0, 0}}, first[] = {{0, 0, 0}};
    ps.serviceWorld(second);
    // Holding the burst here keeps the object in memory after the system drops it, so a check that
    // merely asks whether the pointer is set would wrongly take it for living.
    const std::shared_ptr<EmitterGroup> burst = entry.group;
    ASSERT_TRUE(burst);
    // The trigger that fired stands at 2, the one out of reach stays at 1, ready.
    EXPECT_EQ(entry.triggerState, (std::vector<int>{1, 2}));
    // One second in all, twice the life of the burst, with no serviceWorld in between that could
    // refresh the entry.
    for (int step = 0; step < 4; ++step) ps.update(0.25f);
    ASSERT_TRUE(ps.groups.empty()) << "the burst has died away";
    // The clock is at 1 s, short of the second trigger's reset of 2 s. That wait belongs to the
    // second trigger alone, so the first may fire at this look.
    ps.serviceWorld(first);
    // The second trigger now sees the first one's burst living.
    EXPECT_EQ(entry.triggerState, (std::vector<int>{2, 2}));
    ASSERT_TRUE(entry.group);
    // The old burst is still held above, so the new group cannot share its address and the
    // inequality proves a new one was made.
    EXPECT_NE(entry.group, burst);
    EXPECT_EQ(ps.groups.size(), 1u);
}

}  // namespace
}  // namespace fxparticletest
}  // namespace sorvanne
