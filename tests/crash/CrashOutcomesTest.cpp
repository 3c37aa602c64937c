/*
 * Checks what follows from a crash once its contact is known: statistics, police reports, damage
 * zones, sounds, cars leaving their lane, props vanishing and returning, and the log. Most tests
 * place cars with Outcomes::vehicle, which gives each body simple round parameters, and pass a
 * hand-made event to CrashWorld::handle through hit, so no physics step is involved. The flag
 * passed with each hit separates a new contact from a lasting one, and several outcomes depend on
 * it. The sliding test instead changes a body's velocity and calls settleAI.
 */
#include "ai/AITesting.h"
#include "ai/PoliceManager.h"
#include "crash/CrashWorld.h"
#include "platform/Dispatch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvanne::test {
namespace crashoutcomestest {
namespace {

using Role = CrashBody::Role;
using Kind = CrashEvent::Kind;

// A crash world over a road along +x with no crash data at all: bodies get their parameters here.
struct Outcomes : SmallAIWorld {
    // Borrowed pointer: the world owns the crash world, so this is valid only while world->crash
    // holds the same object.
    CrashWorld* crash = nullptr;

    // What the crash world prints while being built is captured and dropped, which keeps it out of
    // the test output.
    Outcomes() : SmallAIWorld(straightRoad(-300, 300)) {
        ::testing::internal::CaptureStdout();
        auto made = std::make_unique<CrashWorld>(*world, std::make_shared<const CrashData>(flat.folder.path()));
        ::testing::internal::GetCapturedStdout();
        crash = made.get();
        world->crash = std::move(made);
    }
    // A car at x on the road heading +x, its body refreshed and given unit damage parameters.
    std::shared_ptr<AIVehicle> vehicle(float x, CarKind kind, Role role) {
        // Only a cop gets the cop model name and lights. A player's car is made as traffic kind
        // and told apart by its role alone.
        auto v = std::make_shared<AIVehicle>(++world->nextID, kind, boxModel(), kind == CarKind::cop ? "copmidsize" : "sedan");
        v->pos = {x, 0, 0};
        v->lights = kind == CarKind::cop;
        world->vehicles.push_back(v);
        CrashBody& b = crash->body(v, role);
        // The body is refreshed after the car has been placed, so that its origin is current when
        // hit works out the contact point.
        b.refresh();
        b.mass = 1000;
        DamageSpecs d;
        d.force = 1;  // kN: the damage ratio is J·2/1000 with equal moment masses
        d.hitPoints = 1;
        d.visual.fill(1);
        d.hitPoint.fill(1);
        b.damageSpecs = d;
        return v;
    }
    // Picks the role from the car's kind, so it doesn't suit the player's car; tests fetch that
    // body with Role::player.
    CrashBody& bodyOf(const std::shared_ptr<AIVehicle>& v) { return crash->body(v, v->isCop() ? Role::cop : Role::traffic); }
    // a hits b from behind at closing speed v with impulse J.
    void hit(CrashBody& a, CrashBody& b, float v, float J, bool first) {
        // The normal points from b back to a, which holds only while a has the smaller x. The
        // contact point is midway between the two origins.
        const CrashEvent e{Kind::carCar, a.shared_from_this(), b.shared_from_this(), (a.origin + b.origin) / 2.0f,
                           {-1, 0, 0}, J, v, false};
        crash->handle(e, first, a.mass, b.mass);
    }
};

TEST(CrashOutcomes, ThePlayerHittingTrafficCountsAndIsReportedFromFiveMph) {
    // Five mph is 2.235 m/s, so the two speeds lie just either side of the limit.
    const std::pair<float, bool> cases[] = {{2.0f, false}, {2.3f, true}};
    for (const auto& [speed, reported] : cases) {
        SCOPED_TRACE(speed);
        Outcomes o;
        const auto player = o.vehicle(0, CarKind::traffic, Role::player);
        const auto sedan = o.vehicle(4, CarKind::traffic, Role::traffic);
        CrashBody& p = o.crash->body(player, Role::player);
        o.hit(p, o.bodyOf(sedan), speed, 10, true);
        o.hit(p, o.bodyOf(sedan), speed, 10, false);
        EXPECT_EQ(o.world->stats.playerHitsTraffic, 1) << "the lasting contact counts once";
        EXPECT_EQ(o.world->stats.carImpacts, 1);
        // A hit time above -100 is taken to mean that the police were told. The count of hits
        // above doesn't depend on the speed, only this report does.
        EXPECT_EQ(o.world->police->trafficHitTime > -100, reported);
    }
}

TEST(CrashOutcomes, ACopIsDamagedForThePursuitAboveTenMphOnce) {
    // Ten mph is 4.4704 m/s: 4.47 falls just short and 4.48 is just over.
    const std::pair<float, int64_t> cases[] = {{4.47f, 0}, {4.48f, 1}};
    for (const auto& [speed, damaged] : cases) {
        SCOPED_TRACE(speed);
        Outcomes o;
        const auto player = o.vehicle(0, CarKind::traffic, Role::player);
        const auto cop = o.vehicle(4, CarKind::cop, Role::cop);
        o.hit(o.crash->body(player, Role::player), o.bodyOf(cop), speed, 1, true);
        o.hit(o.crash->body(player, Role::player), o.bodyOf(cop), speed, 1, false);
        EXPECT_EQ(o.world->stats.playerHitsCops, 1);
        EXPECT_EQ(cop->damagedByPerp, damaged == 1);
        EXPECT_EQ(o.world->stats.copsDamaged, damaged);
    }
}

TEST(CrashOutcomes, ZonesOnlyRiseAndACopIsDestroyedOnce) {
    Outcomes o;
    o.crash->logLines.clear();
    const auto traffic = o.vehicle(0, CarKind::traffic, Role::traffic);
    const auto cop = o.vehicle(4, CarKind::cop, Role::cop);
    CrashBody& t = o.bodyOf(traffic);
    CrashBody& c = o.bodyOf(cop);
    // The flag is set on a copy, so other cars that share the model aren't affected.
    auto model = std::make_shared<AIModel>(*cop->model);
    model->hasDamageParts = true;
    cop->model = model;

    // ratio = 2·J/1000: J = 500 gives level 1 on the cop's rear; its hit points drop to 0.95 less.
    cop->damage.total = 0;
    // The ratio is 2·475/1000 = 0.95, just under both the first zone level and the single hit
    // point.
    o.hit(t, c, 10, 475, true);
    // The transposed rotation turns world vectors into the cop's own frame. The contact at x = 2
    // is 2 m behind the cop's origin at x = 4, and the normal is reversed so that it points into
    // the cop.
    const DamageZone rear = DamageZone::of(glm::transpose(c.R) * (((t.origin + c.origin) / 2.0f) - c.origin),
                                           glm::transpose(c.R) * glm::vec3(1, 0, 0), c.root);
    EXPECT_EQ(cop->damage.level(rear), 0) << "ratio 0.95 stays below level 1";
    EXPECT_NEAR(cop->damage.total, 0.95f, 1e-5f);
    EXPECT_EQ(o.world->stats.copsDestroyed, 0);

    o.hit(t, c, 10, 50, false);  // Δ = 0.1
    // The total reaches 0.95 + 0.1 = 1.05, past the one hit point, although neither hit alone
    // reached level 1. Damage therefore adds up over a lasting contact too.
    EXPECT_EQ(o.world->stats.copsDestroyed, 1);
    EXPECT_FALSE(cop->lights);
    EXPECT_TRUE(cop->dyn);
    ASSERT_FALSE(o.crash->logLines.empty());
    EXPECT_EQ(o.crash->logLines.back(), "0.00 s: policía destruido: copmidsize (1 en total)");

    // Wrecked: harder hits raise the zone but neither add hit points nor destroy it again.
    o.hit(t, c, 10, 1500, false);
    EXPECT_EQ(o.world->stats.copsDestroyed, 1);
    EXPECT_NEAR(cop->damage.total, 1.05f, 1e-5f);
    EXPECT_EQ(cop->damage.level(rear), 2);
    const uint32_t broken = cop->damage.brokenSlots;
    EXPECT_NE(broken, 0u);
    // A ratio of 1.2 would be level 1 by itself, so the zone and its broken parts must stay as
    // they were.
    o.hit(t, c, 10, 600, false);
    EXPECT_EQ(cop->damage.level(rear), 2) << "a weaker hit never lowers a zone";
    EXPECT_EQ(cop->damage.brokenSlots, broken);
}

TEST(CrashOutcomes, AbsurdImpulsesGiveTheHighestLevelWithoutOverflow) {
    // Converting a float that is infinite, NaN or too large for the integer type is undefined in
    // C++, so the level has to be bounded before any conversion. The minimum is checked as well,
    // to catch a value that wrapped to a negative one.
    for (const float J : {1e30f, INFINITY, NAN}) {
        SCOPED_TRACE(J);
        Outcomes o;
        const auto traffic = o.vehicle(0, CarKind::traffic, Role::traffic);
        const auto cop = o.vehicle(4, CarKind::cop, Role::cop);
        auto model = std::make_shared<AIModel>(*cop->model);
        model->hasDamageParts = true;
        cop->model = model;
        o.hit(o.bodyOf(traffic), o.bodyOf(cop), 10, J, true);
        const auto& zones = cop->damage.zones;
        EXPECT_EQ(*std::max_element(zones.begin(), zones.end()), 2);
        EXPECT_GE(*std::min_element(zones.begin(), zones.end()), 0);
    }
}

TEST(CrashOutcomes, HardOrFirstContactsSound) {
    Outcomes o;
    const auto a = o.vehicle(0, CarKind::traffic, Role::traffic);
    const auto b = o.vehicle(4, CarKind::traffic, Role::traffic);
    // Adds up the requests under all names, so a sound asked for under an unexpected name still
    // shows.
    const auto total = [&] {
        int64_t n = 0;
        for (const auto& [name, count] : o.crash->sounds.requested) n += count;
        return n;
    };
    const double before = platform::mediaTime();
    o.hit(o.bodyOf(a), o.bodyOf(b), 3, 10, true);
    EXPECT_EQ(total(), 1);
    // Remembered on the uptime clock, not on the crash world's.
    ASSERT_EQ(o.crash->sounds.recent.size(), 1u);
    EXPECT_GE(o.crash->sounds.recent[0].time, before);
    EXPECT_LE(o.crash->sounds.recent[0].time, platform::mediaTime());
    // The same 3 m/s that sounded as a new contact stays silent as a lasting one; at 7 m/s the
    // lasting contact sounds again.
    o.hit(o.bodyOf(a), o.bodyOf(b), 3, 10, false);
    EXPECT_EQ(total(), 1);
    o.hit(o.bodyOf(a), o.bodyOf(b), 7, 10, false);
    EXPECT_EQ(total(), 2);
    // The impulse was 10 in each hit, so the closing speed alone leads to the two different names.
    EXPECT_EQ(o.crash->sounds.requested["CRSH_CAR_2_CAR_FRNT_VLIT"], 1);
    EXPECT_EQ(o.crash->sounds.requested["CRSH_CAR_2_CAR_FRNT_LIT"], 1);
}

TEST(CrashOutcomes, AHardHitSetsTrafficSlidingWhileASoftOneKeepsItOnItsLane) {
    struct Case {
        const char* name;
        CarKind kind;
        glm::vec3 dv;
        bool sliding;
    };
    // The car drives at 10 m/s along +x. Gaining 3 along the lane keeps it there at 13, while 2
    // sideways or 5 forward sets it sliding.
    const Case cases[] = {
        {"a bump from behind", CarKind::traffic, {3, 0, 0}, false},
        {"a side hit", CarKind::traffic, {0, 2, 0}, true},
        {"a hard hit", CarKind::traffic, {5, 0, 0}, true},
        {"a cop hit hard", CarKind::cop, {5, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcomes o;
        const auto v = o.vehicle(0, c.kind, c.kind == CarKind::cop ? Role::cop : Role::traffic);
        v->speed = 10;
        v->mode = CarMode::lane;
        CrashBody& b = o.bodyOf(v);
        // Refreshed again because the speed was set after the body was made; the change in
        // velocity must be added to 10 m/s, not to a standstill.
        b.refresh();
        b.apply(c.dv, {0, 0, 0});
        CrashBody* list[] = {&b};
        o.crash->settleAI(list);
        EXPECT_EQ(v->dyn, c.sliding);
        if (!c.sliding) {
            EXPECT_FLOAT_EQ(v->speed, 13);
        }
        // Sliding traffic is written off as crashed and parked, but a sliding cop keeps its lane
        // mode and isn't marked crashed.
        EXPECT_EQ(v->crashed, c.sliding && c.kind == CarKind::traffic);
        EXPECT_EQ(v->mode, c.sliding && c.kind == CarKind::traffic ? CarMode::parked : CarMode::lane);
        if (c.sliding) {
            // The slide starts from the full velocity after the hit: 10 + 5 = 15 forward for the
            // hard one, (10, 2) for the side one.
            EXPECT_EQ(v->dynVel, glm::vec2(10 + c.dv.x, c.dv.y));
        }
    }
}

TEST(CrashOutcomes, PropsOutOfSightVanishAndComeBackWhereNoOneSeesThem) {
    SmallAIWorld base(straightRoad(-300, 300));
    ::testing::internal::CaptureStdout();
    CrashWorld crash(*base.world, std::make_shared<const CrashData>(sampleData()));
    ::testing::internal::GetCapturedStdout();
    Smackable& p = *crash.smackables.all.front();
    p.type.killOffScreen = 0.2f;  // counts as 1 s
    p.type.respawnTime = 3;
    p.state = Smackable::State::sleeping;
    // Moved off its rest pose so that the check at the end can tell a real reset from a prop that
    // was left where it lay.
    p.pos += glm::vec3(2, 0, 0);
    AIWorld& world = *base.world;
    // The prop itself is then 128 m away, so both its present place and its rest pose are out of
    // sight.
    world.center = p.pos0 + glm::vec3(130, 0, 0);  // no frustum: out of sight beyond 120 m

    for (int i = 0; i < 2; ++i) crash.updateSmackableLifetime(0.3f);  // 0.6 s
    EXPECT_EQ(p.state, Smackable::State::sleeping);
    for (int i = 0; i < 2; ++i) crash.updateSmackableLifetime(0.3f);  // 1.2 s
    EXPECT_EQ(p.state, Smackable::State::gone);

    // Its rest pose in sight: it stays away however long it has been gone.
    world.center = p.pos0 + glm::vec3(100, 0, 0);
    // Six seconds pass, twice the respawn time, so only the view of the rest pose can be holding
    // it back.
    for (int i = 0; i < 20; ++i) crash.updateSmackableLifetime(0.3f);
    EXPECT_EQ(p.state, Smackable::State::gone);
    world.center = p.pos0 + glm::vec3(130, 0, 0);
    // This step is far shorter than the 3 s respawn time, so the time spent gone while in sight
    // must have counted.
    crash.updateSmackableLifetime(0.6f);
    // A prop that needs no force to detach comes back loose, any other attached.
    EXPECT_EQ(p.state, p.type.detachForce == 0 ? Smackable::State::loose : Smackable::State::attached);
    EXPECT_EQ(p.pos, p.pos0);
    EXPECT_FALSE(p.hitByPlayer);
}

TEST(CrashOutcomes, TheLogKeepsAtMost400Lines) {
    Outcomes o;
    // Lines logged while the world was being built would shift the counts below.
    o.crash->logLines.clear();
    for (int i = 0; i < 401; ++i) o.crash->log("línea " + std::to_string(i));
    // The line that takes the log past 400 drops the oldest 100 at once: 401 - 100 = 301, starting
    // at number 100.
    ASSERT_EQ(o.crash->logLines.size(), 301u);
    EXPECT_EQ(o.crash->logLines.front(), "0.00 s: línea 100");
}

}  // namespace
}  // namespace crashoutcomestest
}  // namespace sorvanne::test
