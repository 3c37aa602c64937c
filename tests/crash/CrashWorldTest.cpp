/*
 * Drives cars and props into each other in a small AI world and checks what the crash world makes
 * of it: events, contact pairs, position correction, friction, damage, sounds and its cache of
 * bodies. Some tests advance whole frames, in which the AI world runs the crash step itself;
 * physics cars are moved and listed before the frame that is to see them. Others call step
 * directly on hand-placed sedans to get one isolated contact. The AI world owns both the crash
 * world and the traffic, and the tests hold pointers or references into it.
 */
#include "ai/AITesting.h"
#include "ai/PoliceManager.h"
#include "crash/CrashWorld.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsFile.h"
#include "physics/PhysicsMath.h"
#include "vehicle/Car.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne::test {
namespace crashworldtest {
namespace {

using Role = CrashBody::Role;
using Kind = CrashEvent::Kind;

std::shared_ptr<const CrashData> sampleCrash() {
    static const auto data = std::make_shared<const CrashData>(sampleData());
    return data;
}

std::shared_ptr<const AIModel> sedanModel() {
    // Works on a copy, so the flag set here does not reach the model boxModel handed out.
    auto model = std::make_shared<AIModel>(*boxModel("TRAF4DSEDA", 2.4f, 0.95f));
    model->hasDamageParts = true;
    return model;
}

// An AI world on a straight road along +x with crash physics on the sample's crash data.
struct CrashScene : SmallAIWorld {
    CrashWorld* crash = nullptr;
    std::string startOutput;

    explicit CrashScene(std::shared_ptr<const CrashData> data = sampleCrash()) : SmallAIWorld(straightRoad(-300, 300)) {
        ::testing::internal::CaptureStdout();
        auto made = std::make_unique<CrashWorld>(*world, std::move(data));
        startOutput = ::testing::internal::GetCapturedStdout();
        // The pointer is taken before the move, which leaves made empty. From then on the world
        // owns the crash world and crash only borrows it.
        crash = made.get();
        world->crash = std::move(made);
    }
    // A traffic sedan on the lane, x metres along the road.
    AIVehicle& sedan(float x, AIVehicle::Mode mode = CarMode::lane, float speed = 0) {
        // The road starts at x = -300, so x = 20 lies 320 m along the lane.
        AIVehicle& v = car(0, x + 300, true, CarKind::traffic, sedanModel());
        v.typeName = "traf4dseda";
        v.mode = mode;
        v.speed = speed;
        return v;
    }
    void frame(float dt, const AIPlayer& player = {}) {
        // The AI world's update runs the crash step, so crash time moves on by dt here while crash
        // physics is enabled.
        world->update(dt, player, glm::vec3(0.0f), {1, 0, 0}, std::nullopt);
    }
};

// The player's physics car at p heading `yaw` (radians from +x) at `speed`.
std::shared_ptr<Car> physicsCar(PhysicsGround& ground, glm::vec3 p, float speed, float yaw = 0) {
    auto car = std::make_shared<Car>();
    car->specs = PhysicsFile::load(sampleData())->specs("BMWM3GTRE46");
    car->bodyHalf = {2.25f, 0.9f, 0.65f};
    car->halfLength = 2.25f;
    car->halfWidth = 0.9f;
    car->place(p, yaw, ground, 1);
    PVehicle& v = *car->vehicle;
    // The velocity is turned into the heading that place has just set, so placing comes first.
    // Suspension and engine are then matched to it, so that the car starts out rolling at that
    // speed.
    v.rb.linearVel = rotate(v.rb.orientation, {0, 0, 1}) * speed;
    v.susp.matchSpeed(speed);
    v.engine.matchSpeed(speed);
    return car;
}

AIPlayer playerOf(const Car& car) {
    // The speed is signed: the part of the velocity along the heading, negative when the car rolls
    // backwards.
    AIPlayer p = humanAt(car.position, glm::dot(car.velocity(), glm::vec3(std::cos(car.yaw), std::sin(car.yaw), 0)));
    p.yaw = car.yaw;
    return p;
}

bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

TEST(CrashWorld, ThePlayersCarAt25IntoAParkedSedanCrashesOnceAndSetsItSliding) {
    CrashScene s;
    AIVehicle& sedan = s.sedan(20, CarMode::parked);
    const auto car = physicsCar(s.flat.world, {sedan.pos.x - 14, sedan.pos.y, 0}, 25);
    std::vector<CrashEvent> events;  // of every step
    s.crash->onEvent = [&](const CrashEvent& e) { events.push_back(e); };
    for (int i = 0; i < 90; ++i) {
        // The driver brakes once the crash happens.
        Car::Input input;
        input.brake = events.empty() ? 0.0f : 1.0f;
        // The car's own physics moves it first; the frame then finds contacts at the new place.
        car->update(kPhysicsStep, input, s.flat.world);
        s.crash->cars = {{car, Role::player}};
        s.frame(kPhysicsStep, playerOf(*car));
    }
    // One crash. The sliding sedan slows faster than the car brakes in the first second, so the
    // car then nudges it a few times, each far too softly to count as a crash of its own.
    const auto hard = [](const CrashEvent& e) { return e.closing >= 2; };
    ASSERT_EQ(std::count_if(events.begin(), events.end(), hard), 1);
    const CrashEvent& e = events[0];
    EXPECT_TRUE(hard(e));
    EXPECT_EQ(e.kind, Kind::carCar);
    EXPECT_EQ(e.a->car(), car.get());
    EXPECT_EQ(e.b->ai(), &sedan);
    EXPECT_GT(e.closing, 20);
    EXPECT_GE(car->damage.level(DamageZone::front), 1);
    EXPECT_NE(car->damage.brokenSlots, 0u);
    EXPECT_GE(sedan.damage.level(DamageZone::rear), 1);
    EXPECT_TRUE(sedan.dyn) << "the sedan slides as a free body";
    EXPECT_TRUE(sedan.crashed);
    EXPECT_GT(sedan.pos.x, 20 + 5) << "pushed ahead";
    EXPECT_EQ(s.world->stats.playerHitsTraffic, s.world->stats.carImpacts) << "every first contact counts";
    EXPECT_GT(s.world->police->trafficHitTime, 0) << "the crash was reported";
    EXPECT_EQ(s.crash->sounds.requested["CRSH_CAR_2_CAR_FRNT_HRD"], 1);
    // Nudges may add softer names, yet the car keeps meeting the sedan with its front, so the side
    // names must not turn up.
    for (const auto& [name, count] : s.crash->sounds.requested)
        EXPECT_TRUE(startsWith(name, "CRSH_CAR_2_CAR_FRNT_")) << name;
    EXPECT_LT(glm::dot(car->velocity(), glm::vec3(1, 0, 0)), 20) << "the player's car lost speed";
}

TEST(CrashWorld, TwoRaceOpponentsDrivenIntoEachOtherCrashAndEndApart) {
    CrashScene s;
    const auto a = physicsCar(s.flat.world, {-12, 0, 0}, 15);
    const auto b = physicsCar(s.flat.world, {12, 0, 0}, 15, 3.1415927f);
    std::vector<CrashEvent> events;
    s.crash->onEvent = [&](const CrashEvent& e) { events.push_back(e); };
    for (int i = 0; i < 120; ++i) {
        for (const auto& car : {a, b}) car->update(kPhysicsStep, Car::Input{}, s.flat.world);
        s.crash->cars = {{a, Role::racer}, {b, Role::racer}};
        s.frame(kPhysicsStep);
    }
    ASSERT_FALSE(events.empty());
    const CrashEvent& e = events[0];
    EXPECT_EQ(e.kind, Kind::carCar);
    EXPECT_EQ(e.a->role, Role::racer);
    EXPECT_EQ(e.b->role, Role::racer);
    // The cars set out at 15 + 15 = 30 m/s towards each other; the limit leaves room for what they
    // lose by coasting over the gap.
    EXPECT_GT(e.closing, 20);
    // End to end along x: whatever still overlaps is within one step's position correction.
    const float overlap = a->halfLength + b->halfLength - std::abs(b->position.x - a->position.x);
    EXPECT_LT(overlap, 0.5f) << a->position.x << " " << b->position.x;

    // Clearing the list alone does not touch the cache; the next frame drops the bodies, so one
    // more is run.
    s.crash->cars.clear();
    s.frame(kPhysicsStep);
    EXPECT_EQ(s.crash->cachedBodies(), 0u) << "cars that left the list leave the cache";
}

}  // namespace
}  // namespace crashworldtest
}  // namespace sorvanne::test

namespace sorvanne::test {
namespace crashworldtest {
namespace {

// A traffic sedan off the lanes at p, heading +x, moving with `vel` as a free body when `sliding`.
std::shared_ptr<AIVehicle> looseSedan(CrashScene& s, glm::vec3 p, glm::vec2 vel, bool sliding) {
    // Goes straight into the world's list without a lane. The fresh id matters because cached
    // bodies are looked up by it.
    auto v = std::make_shared<AIVehicle>(++s.world->nextID, CarKind::traffic, sedanModel(), "traf4dseda");
    v->pos = p;
    // speed is what counts while the car is not sliding, dynVel once it is, so both are set from
    // vel.
    v->speed = glm::length(vel);
    v->dyn = sliding;
    v->dynVel = vel;
    s.world->vehicles.push_back(v);
    return v;
}

TEST(CrashWorld, AStepWithoutTimeOrSwitchedOffChangesNothing) {
    CrashScene s;
    looseSedan(s, {0, 0, 0}, {10, 0}, true);
    looseSedan(s, {3, 0, 0}, {0, 0}, false);
    // A step of 0 s ends before it adds time or builds a body.
    s.crash->step(0);
    EXPECT_EQ(s.crash->time, 0);
    EXPECT_EQ(s.crash->cachedBodies(), 0u);
    s.crash->enabled = false;
    s.crash->step(0.1f);
    EXPECT_EQ(s.crash->time, 0);
    // Switched off, the AI world pushes the cars apart itself and counts the overlap.
    s.frame(0.1f);
    EXPECT_EQ(s.crash->time, 0);
    EXPECT_EQ(s.world->stats.aiOverlaps, 1);
    s.crash->enabled = true;
    s.frame(0.1f);
    EXPECT_FLOAT_EQ(s.crash->time, 0.1f);
    EXPECT_EQ(s.world->stats.aiOverlaps, 1);
}

TEST(CrashWorld, LaneCarsMovingTogetherAreLeftAloneUntilOneSlides) {
    CrashScene s;
    const auto a = looseSedan(s, {0, 0, 0}, {10, 0}, false);
    const auto b = looseSedan(s, {4, 0, 0}, {10.5f, 0}, false);
    s.crash->step(1 / 60.0f);
    // The sedans already overlap at 4 m between centres, but neither slides and they move almost
    // alike, so the pair is not even recorded as a contact.
    EXPECT_TRUE(s.crash->events.empty());
    EXPECT_TRUE(s.crash->contactsNow.empty());
    a->dyn = true;
    // a now runs at 12 m/s into b, which still does 10.5, so the closing speed is 1.5.
    a->dynVel = {12, 0};
    s.crash->step(1 / 60.0f);
    ASSERT_EQ(s.crash->events.size(), 1u);
    const CrashEvent& e = s.crash->events[0];
    EXPECT_EQ(e.a->ai(), a.get());
    EXPECT_EQ(e.b->ai(), b.get());
    EXPECT_NEAR(e.closing, 1.5f, 1e-3f);
    EXPECT_EQ(s.crash->contactsNow, std::unordered_set<int64_t>{CrashWorld::pairKey(*e.a, *e.b)});
}

TEST(CrashWorld, ADeepContactIsCorrectedByHalfAMetreAndSeparatingCarsMakeNoEvent) {
    CrashScene s;
    // Overlapping by 0.8 m end to end and already moving apart.
    const auto a = looseSedan(s, {0, 0, 0}, {-1, 0}, true);
    const auto b = looseSedan(s, {3.8f, 0, 0}, {1, 0}, true);
    s.crash->step(1 / 60.0f);
    EXPECT_TRUE(s.crash->events.empty());
    // One step corrects at most half a metre: 3.8 + 0.5 = 4.3, and the other 0.3 m of the overlap
    // is left over.
    EXPECT_NEAR(b->pos.x - a->pos.x, 4.3f, 1e-4f);
    EXPECT_EQ(a->pos.y, 0);
    // The contact is recorded all the same; only the event is left out, as the cars do not close.
    EXPECT_EQ(s.crash->contactsNow.size(), 1u);
    EXPECT_EQ(CrashWorld::pairKey(s.crash->body(a, Role::traffic), s.crash->body(b, Role::traffic)),
              CrashWorld::pairKey(s.crash->body(b, Role::traffic), s.crash->body(a, Role::traffic)));
}

TEST(CrashWorld, FrictionIsTheMeanOfBothCoefficientsAndNoneWhenTheirSignsDiffer) {
    // A sliding sedan glancing end on into a resting one: friction alone pushes the struck car sideways.
    const auto sideways = [](glm::vec2 frictionA, glm::vec2 frictionB) {
        CrashScene s;
        const auto a = looseSedan(s, {0, 0, 0}, {10, 4}, true);
        const auto b = looseSedan(s, {4.2f, 0, 0}, {0, 0}, true);
        // The values are written into the cached bodies that the step will reuse. The role must be
        // the one the step asks for, as another role would rebuild the body and lose them.
        s.crash->body(a, Role::traffic).rb.objFriction = frictionA;
        s.crash->body(b, Role::traffic).rb.objFriction = frictionB;
        s.crash->step(1 / 60.0f);
        EXPECT_EQ(s.crash->events.size(), 1u);
        // The cars meet end on along x, so a sideways speed on b can come only from friction.
        return b->dynVel.y;
    };
    const float plain = sideways({0.5f, 0.4f}, {0.5f, 0.4f});
    EXPECT_GT(plain, 0.1f);
    EXPECT_FLOAT_EQ(sideways({-0.5f, -0.4f}, {-0.5f, -0.4f}), plain);
    EXPECT_FLOAT_EQ(sideways({0.5f, 0.4f}, {-0.5f, -0.4f}), 0.0f);
}

TEST(CrashWorld, CachedBodiesBelongToTheirCarWhileItIsInTheWorld) {
    CrashScene s;
    const auto a = looseSedan(s, {0, 0, 0}, {0, 0}, false);
    CrashBody& first = s.crash->body(a, Role::traffic);
    EXPECT_EQ(&s.crash->body(a, Role::traffic), &first);
    EXPECT_EQ(s.crash->cachedBodies(), 1u);
    // A role change rebuilds the body.
    EXPECT_EQ(s.crash->body(a, Role::cop).role, Role::cop);
    // Another car under the same id never gets this car's body.
    auto twin = std::make_shared<AIVehicle>(a->id, CarKind::traffic, sedanModel(), "traf4dseda");
    // The cached body already has the role cop, so only the different vehicle can make the cache
    // replace it.
    CrashBody& twinBody = s.crash->body(twin, Role::cop);
    EXPECT_EQ(twinBody.ai(), twin.get());
    // Leaving the world drops its body.
    const auto b = looseSedan(s, {10, 0, 0}, {0, 0}, false);
    s.crash->body(b, Role::traffic);
    // The twin took over the entry of a, so the two entries are the twin's and b's.
    EXPECT_EQ(s.crash->cachedBodies(), 2u);
    s.world->remove(*b);
    EXPECT_EQ(s.crash->cachedBodies(), 1u);
}

// The sample's first prop of a type, with the detach force given.
Smackable& prop(CrashScene& s, const std::string& type, float detachForce) {
    for (const auto& prop : s.crash->smackables.all)
        if (prop->type.name == type) {
            prop->type.detachForce = detachForce;
            // Force 0 makes the prop stand loose; any other value, a negative one included, starts
            // it attached.
            prop->state = detachForce == 0 ? Smackable::State::loose : Smackable::State::attached;
            return *prop;
        }
    throw std::runtime_error("no " + type);
}

TEST(CrashWorld, AnAttachedPropHoldsOrBreaksLooseByItsDetachForce) {
    struct Case {
        const char* name;
        float detachForce;
        Smackable::State after;
        bool carMovedAlone;
    };
    // A negative force never gives way, 0 gives way to any hit, and a positive one is compared
    // with the hit, which beats 100 here.
    const Case cases[] = {
        {"unbreakable", -1, Smackable::State::attached, true},
        {"breaks on any hit", 0, Smackable::State::moving, false},
        {"weaker than the hit", 100, Smackable::State::moving, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrashScene s;
        Smackable& bench = prop(s, "bench", c.detachForce);
        // prop left this one loose, but every case is to start attached.
        if (c.detachForce == 0) bench.state = Smackable::State::attached;
        const glm::vec3 home = bench.pos;
        // The sedan's nose 0.1 m into the bench, which is 0.6 m deep.
        const auto car = looseSedan(s, home - glm::vec3(2.5f, 0, 0), {10, 0}, true);
        const glm::vec3 before = car->pos;
        s.crash->step(1 / 60.0f);
        ASSERT_EQ(s.crash->events.size(), 1u);
        const CrashEvent& e = s.crash->events[0];
        EXPECT_EQ(e.kind, Kind::carSmackable);
        EXPECT_EQ(e.b->smack(), &bench);
        EXPECT_EQ(bench.state, c.after);
        if (c.carMovedAlone) {
            // A prop that holds acts as an immovable body: it takes no share of the correction or
            // the impulse, so the car takes both in full.
            EXPECT_EQ(bench.pos, home);
            EXPECT_LT(car->pos.x, before.x) << "moved out by the whole depth";
            EXPECT_LT(car->dynVel.x, 1) << "the whole impulse stops the car";
        } else {
            EXPECT_GT(bench.vel.x, 5) << "the prop takes part in the impulse";
            EXPECT_EQ(bench.lastHitTime, s.crash->time);
        }
    }
}

}  // namespace
}  // namespace crashworldtest
}  // namespace sorvanne::test
