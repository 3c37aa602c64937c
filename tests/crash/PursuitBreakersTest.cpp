/*
 * Checks how props are grouped into collapsible structures, what brings one down, what the fall
 * does to its pieces and to nearby cops, and when it can fall again. Rig fills in props and
 * markers before it builds the crash world, because the groups are formed at that moment. A
 * trigger pushes the pieces and starts a timer; crash steps run the timer down and wreck cops
 * around the marker, while lifetime passes bring pieces back and re-arm the breaker.
 */
#include "ai/AITesting.h"
#include "ai/PoliceManager.h"
#include "crash/CrashWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvanne::test {
namespace pursuitbreakerstest {
namespace {

using Role = CrashBody::Role;
using State = Smackable::State;

struct Placed {
    std::string type;
    glm::vec3 pos;
};

// A crash world over a road along +x whose only crash data are the given props and markers.
// Every type respawns and vanishes after a second out of sight.
struct Rig : SmallAIWorld {
    CrashWorld* crash = nullptr;
    std::string startOutput;

    Rig(const std::vector<Placed>& props, const std::vector<CrashMoment>& moments) : SmallAIWorld(straightRoad(-300, 300)) {
        auto data = std::make_shared<CrashData>(flat.folder.path());
        // The second number is the detach force: 0 makes a prop stand loose, a negative one never
        // lets go.
        const std::pair<const char*, float> types[] = {
            {"watertowersupport", 2000}, {"scaffoldpole", 0}, {"gaspump", 100},
            {"fixedsupport", -1},        {"cone", 0},         {"Scaffold_big", 0}};
        for (const auto& [name, detach] : types) {
            SmackableType t;
            t.name = name;
            t.detachForce = detach;
            t.respawnTime = 1;
            t.killOffScreen = 1;
            data->smackTypes[name] = t;
        }
        int64_t id = 0;
        // The props keep this order in the crash world, so prop(0) is the first one listed
        // although its id is 1.
        for (const Placed& p : props) {
            SmackableDef def;
            def.id = ++id;
            def.type = p.type;
            def.pos = p.pos;
            data->smackables.push_back(def);
        }
        data->moments = moments;
        ::testing::internal::CaptureStdout();
        auto made = std::make_unique<CrashWorld>(*world, std::move(data));
        startOutput = ::testing::internal::GetCapturedStdout();
        crash = made.get();
        world->crash = std::move(made);
    }
    Smackable& prop(size_t i) { return *crash->smackables.all.at(i); }
    PursuitBreakers& breakers() { return crash->breakers; }
    std::shared_ptr<AIVehicle> vehicle(glm::vec3 pos, CarKind kind, AIVehicle::CopRole role) {
        auto v = std::make_shared<AIVehicle>(++world->nextID, kind, boxModel(), kind == CarKind::cop ? "copmidsize" : "sedan");
        v->pos = pos;
        v->copRole = role;
        v->lights = kind == CarKind::cop;
        world->vehicles.push_back(v);
        return v;
    }
};

TEST(PursuitBreakers, PropsGroupAroundTheFirstMarkerThatReachesThemAndEmptyMarkersAreDropped) {
    Rig r({{"watertowersupport", {10, 0, 0}},  // reached by both markers: the first takes it
           {"cone", {1, 0, 0}},                // not a breaker piece
           {"scaffoldpole", {60, 0, 0}},       // beyond the first marker's 45 m, 30 m from the second
           {"watertowersupport", {0, 0, 40}},  // too high above the first marker
           {"gaspump", {44.9f, 0, 0}},
           {"Scaffold_big", {2, 0, 0}}},       // the words are matched case-sensitively
          {{"FirstMoment", {0, 0, 0}}, {"EmptyMoment", {500, 500, 0}}, {"SecondMoment", {30, 0, 0}}});
    const auto& list = r.breakers().list;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "FirstMoment");
    // Once a marker has taken a piece, a nearer one does not get it: the gas pump is 44.9 m from
    // the first marker and only 14.9 m from the second, yet stays with the first.
    EXPECT_EQ(list[0].members, (std::vector<Smackable*>{&r.prop(0), &r.prop(4)}));
    EXPECT_EQ(list[1].name, "SecondMoment");
    EXPECT_EQ(list[1].pos, glm::vec3(30, 0, 0));
    EXPECT_EQ(list[1].members, (std::vector<Smackable*>{&r.prop(2)}));
    // The group is an index into the list after empty markers are dropped: SecondMoment is the
    // third marker but group 1.
    const std::optional<int> groups[] = {0, std::nullopt, 1, std::nullopt, 0, std::nullopt};
    for (size_t i = 0; i < std::size(groups); ++i) EXPECT_EQ(r.prop(i).breakerGroup, groups[i]) << i;
    for (const auto& b : list) {
        EXPECT_FALSE(b.triggered);
        EXPECT_EQ(b.stopTimer, 0);
        EXPECT_EQ(b.immobilized, 0);
    }
    EXPECT_NE(r.startOutput.find(" · 2 derrumbes de persecución\n"), std::string::npos) << r.startOutput;

    Rig none({{"watertowersupport", {0, 0, 0}}}, {});
    EXPECT_TRUE(none.breakers().list.empty());
    EXPECT_FALSE(none.prop(0).breakerGroup);
}

TEST(PursuitBreakers, TheSampleWaterTowerIsOneBreakerOfItsLegsAndTank) {
    const CrashData data(sampleData());
    SmackableField field(data);
    const PursuitBreakers breakers(data, field);
    ASSERT_EQ(breakers.list.size(), 1u);
    EXPECT_EQ(breakers.list[0].name, "WaterTowerMoment");
    ASSERT_EQ(breakers.list[0].members.size(), 5u);
    for (const Smackable* p : breakers.list[0].members) EXPECT_EQ(p->type.name.rfind("watertower", 0), 0u) << p->type.name;
}

TEST(PursuitBreakers, ACollapsePushesItsPiecesWithTheBreakersOwnGeneratorOnce) {
    Rig r({{"watertowersupport", {3, 4, 0}},  // attached
           {"watertowersupport", {0, 5, 0}},  // gone: no push, no draws
           {"scaffoldpole", {0.05f, 0.05f, 6}},  // loose, right above the marker
           {"gaspump", {-2, 0, 0}}},            // already moving
          {{"TowerMoment", {0, 0, 0}}});
    // Each starting state takes its own path: an attached or loose piece is set moving and stamped
    // with the time, a moving one only gets the extra push, and a gone one is passed over.
    r.prop(1).state = State::gone;
    r.prop(3).state = State::moving;
    r.prop(3).vel = {0, 0, -1};
    std::vector<std::string> announced;
    r.breakers().onTrigger = [&](const PursuitBreakers::Breaker& b) { announced.push_back(b.name); };
    r.crash->time = 7;
    PursuitBreakers::Breaker& b = r.breakers().list.at(0);
    r.breakers().trigger(b, *r.crash);

    SplitMix rng(45802);
    const auto push = [&](glm::vec2 dir, glm::vec3 vel0, const Smackable& p) {
        // Separate declarators are evaluated from left to right, so the draw order is fixed; as
        // arguments of one call it would be unspecified.
        const float f1 = rng.nextFloat(), f2 = rng.nextFloat(), f3 = rng.nextFloat(), f4 = rng.nextFloat(),
                    f5 = rng.nextFloat();
        // With draws from 0 to 1 the outward push is 0.5 to 2 m/s and the lift up to 1.5 m/s.
        const float k = 0.5f + 1.5f * f1;
        EXPECT_EQ(p.vel, vel0 + glm::vec3(k * dir.x, k * dir.y, 1.5f * f2));
        EXPECT_EQ(p.ang, glm::vec3(1.6f * f3 - 0.8f, 1.6f * f4 - 0.8f, 0.6f * f5 - 0.3f));
    };
    // The first piece takes the generator's first five numbers, the next ones follow in order.
    push({0.6f, 0.8f}, glm::vec3(0.0f), r.prop(0));
    // Pushes point horizontally away from the marker: (3, 4) over its length 5 gave (0.6, 0.8)
    // above. This pole is only about 0.07 m from the marker horizontally, too near to give a
    // direction, so it goes along +x.
    push({1, 0}, glm::vec3(0.0f), r.prop(2));
    push({-1, 0}, {0, 0, -1}, r.prop(3));
    EXPECT_EQ(r.breakers().rng.state, rng.state) << "three pieces, five draws each";
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ(r.prop(i).state, State::moving);
        EXPECT_EQ(r.prop(i).lastHitTime, 7);
    }
    EXPECT_EQ(r.prop(3).lastHitTime, -100) << "a moving piece keeps its last hit";
    EXPECT_EQ(r.prop(1).state, State::gone);
    EXPECT_EQ(r.prop(1).vel, glm::vec3(0.0f));
    EXPECT_TRUE(b.triggered);
    EXPECT_EQ(b.triggeredAt, 7);
    EXPECT_EQ(b.stopTimer, 3);
    EXPECT_EQ(r.world->stats.breakersTriggered, 1);
    ASSERT_FALSE(r.crash->logLines.empty());
    // The line counts all members, so the gone piece is among the 4 though only three were pushed.
    EXPECT_EQ(r.crash->logLines.back(), "7.00 s: derrumbe «TowerMoment» con 4 piezas");
    EXPECT_EQ(announced, std::vector<std::string>{"TowerMoment"});

    r.breakers().trigger(b, *r.crash);
    EXPECT_EQ(r.breakers().rng.state, rng.state) << "a fallen breaker does not fall again";
    EXPECT_EQ(r.world->stats.breakersTriggered, 1);
    EXPECT_EQ(announced.size(), 1u);
}

// Only the player's first contact with a piece that broke loose brings the structure down.
TEST(PursuitBreakers, ThePlayerKnockingAPieceLooseTriggersItsBreaker) {
    struct Case {
        const char* what;
        Role role;
        State after;
        const char* type;
        bool first;
        bool triggers;
    };
    // Each row after the first changes one thing, and that alone must keep the structure standing.
    const Case cases[] = {{"player, piece moving", Role::player, State::moving, "watertowersupport", true, true},
                          {"another human", Role::human, State::moving, "watertowersupport", true, false},
                          {"piece still attached", Role::player, State::attached, "watertowersupport", true, false},
                          {"lasting contact", Role::player, State::moving, "watertowersupport", false, false},
                          {"piece that never lets go", Role::player, State::moving, "fixedsupport", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r({{c.type, {0, 5, 0}}}, {{"TowerMoment", {0, 0, 0}}});
        // An AI car takes the player's part here; the role given to its body decides, not the
        // vehicle.
        const auto car = r.vehicle({0, 0, 0}, CarKind::traffic, AIVehicle::CopRole::patrol);
        CrashBody& self = r.crash->body(car, c.role);
        CrashBody& piece = r.crash->body(r.prop(0));
        self.refresh();
        piece.refresh();
        // The state is set by hand to what the hit would have left, and handle is called directly,
        // so the contact solver has no part in the outcome.
        r.prop(0).state = c.after;
        const CrashEvent e{CrashEvent::Kind::carSmackable, self.shared_from_this(), piece.shared_from_this(),
                           {0, 4, 0}, {0, -1, 0}, 500, 10, false};
        r.crash->handle(e, c.first, 1500, 800);
        EXPECT_EQ(r.breakers().list.at(0).triggered, c.triggers);
        EXPECT_EQ(r.world->stats.breakersTriggered, c.triggers ? 1 : 0);
    }
}

TEST(PursuitBreakers, TheWindowWrecksPursuitAndRoadblockCopsWithin30mOnceAndNeverPatrolCops) {
    using CopRole = AIVehicle::CopRole;
    struct Case {
        CarKind kind;
        CopRole role;
        float dist;  // horizontal, from the marker
        float height;
        bool wrecked;
    };
    // The 30 m are measured on the ground: the cop at 20 m and 35 m up is about 40 m away in a
    // straight line and is still wrecked. Kind and role both count, so patrol and fleeing cops and
    // a traffic car close by are spared.
    const Case cases[] = {{CarKind::cop, CopRole::pursuit, 29, 0, true},   {CarKind::cop, CopRole::roadblock, 12, 0, true},
                          {CarKind::cop, CopRole::pursuit, 20, 35, true},  {CarKind::cop, CopRole::pursuit, 31, 0, false},
                          {CarKind::cop, CopRole::patrol, 10, 0, false},   {CarKind::cop, CopRole::flee, 10, 0, false},
                          {CarKind::traffic, CopRole::pursuit, 8, 0, false}};
    const glm::vec3 marker(1000, 1000, 0);
    // The pole is there because a marker without pieces would be dropped and leave no breaker.
    Rig r({{"scaffoldpole", marker + glm::vec3(0, 2, 0)}}, {{"ScaffoldMoment", marker}});
    std::vector<std::shared_ptr<AIVehicle>> cars;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The cars are spread evenly around the marker so that they do not touch, since a crash
        // between them could alter the damage checked below.
        const float a = float(i) * 6.2831853f / float(std::size(cases));
        const Case& c = cases[i];
        cars.push_back(r.vehicle(marker + glm::vec3(c.dist * std::cos(a), c.dist * std::sin(a), c.height), c.kind, c.role));
    }
    PursuitBreakers::Breaker& b = r.breakers().list.at(0);
    r.breakers().trigger(b, *r.crash);
    // Five steps use up 2.5 s of the 3 s window, so it is still open afterwards.
    for (int i = 0; i < 5; ++i) r.crash->step(0.5f);
    int wrecked = 0;
    for (size_t i = 0; i < cars.size(); ++i) {
        SCOPED_TRACE(i);
        const AIVehicle& v = *cars[i];
        EXPECT_EQ(v.damage.total >= 1, cases[i].wrecked);
        EXPECT_EQ(v.immobilized, cases[i].wrecked ? 6 : 0);
        if (cases[i].wrecked) {
            EXPECT_FALSE(v.lights);
            EXPECT_TRUE(v.dyn);
        }
        wrecked += cases[i].wrecked;
    }
    EXPECT_EQ(b.immobilized, wrecked);
    EXPECT_EQ(r.world->stats.copsImmobilized, wrecked);
    EXPECT_EQ(r.world->stats.copsDestroyed, wrecked);

    // The update that brings the timer to 0 still wrecks; the next one does not.
    const auto late = r.vehicle(marker + glm::vec3(0, 5, 0), CarKind::cop, CopRole::pursuit);
    r.crash->step(0.5f);
    EXPECT_LE(b.stopTimer, 0);
    EXPECT_GE(late->damage.total, 1);
    const auto later = r.vehicle(marker + glm::vec3(-3, 0, 0), CarKind::cop, CopRole::pursuit);
    r.crash->step(0.5f);
    EXPECT_EQ(later->damage.total, 0);
    EXPECT_EQ(b.immobilized, wrecked + 1);
    EXPECT_EQ(r.world->stats.copsImmobilized, wrecked + 1) << "each cop counts once";
}

TEST(PursuitBreakers, ABreakerReArmsOnlyOnceEveryPieceHasRespawned) {
    // Far beyond sight of the AI world's centre, so fallen pieces vanish and come back.
    const glm::vec3 marker(1000, 1000, 0);
    Rig r({{"watertowersupport", marker + glm::vec3(3, 0, 0)},
           {"scaffoldpole", marker + glm::vec3(-3, 0, 0)},
           {"cone", marker}},
          {{"TowerMoment", marker}});
    PursuitBreakers::Breaker& b = r.breakers().list.at(0);
    r.crash->time = 2;
    r.breakers().trigger(b, *r.crash);
    b.immobilized = 2;
    // These states are set after the trigger, which would have set both pieces moving.
    r.prop(0).state = State::gone;
    r.prop(1).state = State::sleeping;  // came to rest; vanishes after a second unseen

    // Half-second passes: the first piece respawns while the second has only just vanished.
    r.crash->updateSmackableLifetime(0.6f);
    // Two calls make 1.2 s, past both the 1 s respawn time and the 1 s out of sight. Only the
    // lifetime is advanced, not the whole step, so the breaker's timer stands still.
    r.crash->updateSmackableLifetime(0.6f);
    EXPECT_EQ(r.prop(0).state, State::attached);
    EXPECT_EQ(r.prop(1).state, State::gone);
    EXPECT_TRUE(b.triggered);
    // reset looks at all the breaker's pieces, so calling it for one that is back changes nothing
    // while another is gone.
    r.breakers().reset(r.prop(0));
    EXPECT_TRUE(b.triggered) << "a piece is still down";

    // Another 1.2 s brings the second piece back, and its respawn re-arms the breaker without a
    // call from the test.
    r.crash->updateSmackableLifetime(0.6f);
    r.crash->updateSmackableLifetime(0.6f);
    EXPECT_EQ(r.prop(1).state, State::loose);
    EXPECT_FALSE(b.triggered);
    EXPECT_EQ(b.immobilized, 0);
    EXPECT_EQ(b.triggeredAt, 2) << "kept";
    EXPECT_EQ(b.stopTimer, 3) << "kept: no update ran";

    // A prop outside any breaker, or naming one that does not exist, re-arms nothing.
    r.breakers().trigger(b, *r.crash);
    r.breakers().reset(r.prop(2));
    // The list holds one breaker, so index 5 is out of range and must be ignored.
    r.prop(2).breakerGroup = 5;
    r.breakers().reset(r.prop(2));
    EXPECT_TRUE(b.triggered);
    EXPECT_EQ(r.world->stats.breakersTriggered, 2) << "re-armed, it fell again";
}

}  // namespace
}  // namespace pursuitbreakerstest
}  // namespace sorvanne::test
