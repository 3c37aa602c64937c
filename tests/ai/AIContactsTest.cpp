/*
 * Checks what happens when cars touch: how hard the struck car is pushed or wrecked, how much the
 * player is slowed, and what the world counts. The player tests put a standing car on a straight
 * road and let drive step the world, feeding playerSpeedFactor back into the player's speed
 * between steps. The tests for AI pairs and for the split-screen player call update directly,
 * since no main player takes part. Positions are set by hand so that a contact begins at a known
 * distance.
 */
#include "AITesting.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {


RoadGraph contactRoad() { return straightRoad(0, 1000); }

// A car standing in its lane at x = 100.
AIVehicle& standing(SmallAIWorld& w, CarKind kind = CarKind::traffic, float halfLength = 2.3f, float along = 100) {
    AIVehicle& v = w.car(0, along, true, kind, boxModel("BOX", halfLength));
    // With a cruise speed of zero the car does not drive off by itself, so a change of its
    // position comes from a contact.
    v.cruise = 0;
    return v;
}

// Steps the world with the player driving along +x, applying the speed factor to the player's
// speed after each step as the engine does; returns the product of the factors.
float drive(SmallAIWorld& w, AIPlayer& player, int frames) {
    float applied = 1;
    for (int i = 0; i < frames; ++i) {
        // The player is moved after the update, so each step tests the position reached in the
        // frame before.
        w.world->update(1 / 60.0f, player, {}, {1, 0, 0}, std::nullopt);
        applied *= w.world->playerSpeedFactor;
        player.speed *= w.world->playerSpeedFactor;
        // Set back to 1 once applied, so that one contact's factor slows the player once.
        w.world->playerSpeedFactor = 1;
        player.pos.x += player.speed / 60;
    }
    return applied;
}

TEST(AIContacts, PlayerRammingTrafficAtSpeedWrecksItOnceAndSlowsOnce) {
    SmallAIWorld w(contactRoad());
    AIVehicle& car = standing(w);
    AIPlayer player = humanAt({car.pos.x - 6, car.pos.y, 0}, 10);
    // Contact on the ninth frame; the wreck then flies off faster than the slowed player, for a while.
    drive(w, player, 14);
    EXPECT_EQ(w.world->stats.playerHitsTraffic, 1);
    // One factor of 0.75 on 10 m/s; a second count of the same hit would leave 5.625.
    EXPECT_FLOAT_EQ(player.speed, 7.5f);
    EXPECT_TRUE(car.crashed);
    EXPECT_EQ(car.mode, CarMode::parked);
    EXPECT_GT(car.pos.x, 100.5f) << "knocked ahead";
    EXPECT_TRUE(w.world->contacts.empty());
    EXPECT_EQ(w.world->stats.aiOverlaps, 0);
}

TEST(AIContacts, SlowTouchesPushAndSlowButDoNotWreck) {
    struct Case {
        const char* name;
        float speed, halfLength;
        bool crashed;
        float factor;
    };
    const Case cases[] = {
        {"2 m/s into a sedan", 2.0f, 2.3f, false, 0.75f},
        {"10 m/s into a bus", 10, 6, true, 0.45f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallAIWorld w(contactRoad());
        AIVehicle& car = standing(w, CarKind::traffic, c.halfLength);
        const glm::vec3 before = car.pos;
        // The player's centre starts 2.2 m behind the car's rear end whatever its length, so both
        // cases touch in the single frame that is run.
        AIPlayer player = humanAt({car.pos.x - c.halfLength - 2.2f, car.pos.y, 0}, c.speed);
        EXPECT_FLOAT_EQ(drive(w, player, 1), c.factor);
        EXPECT_EQ(w.world->stats.playerHitsTraffic, 1);
        EXPECT_EQ(car.crashed, c.crashed);
        EXPECT_GT(car.pos.x, before.x) << "pushed out of the player's way";
    }
}

TEST(AIContacts, ASustainedContactCountsOnceAndANewOneAgain) {
    SmallAIWorld w(contactRoad());
    AIVehicle& car = standing(w);
    car.mode = CarMode::parked;  // stays where it is pushed
    AIPlayer player = humanAt({car.pos.x - 4.4f, car.pos.y, 0}, 0);
    float applied = 1;
    for (int i = 0; i < 30; ++i) {
        // The car gives way a little in each frame, so the player is put back at 4.4 m to keep the
        // contact unbroken. The product must stay 0.75 instead of shrinking with each of the 30
        // frames.
        player.pos.x = car.pos.x - 4.4f;
        applied *= drive(w, player, 1);
    }
    EXPECT_EQ(w.world->stats.playerHitsTraffic, 1);
    EXPECT_FLOAT_EQ(applied, 0.75f);
    // At 20 m the pair is dropped from contacts, and that is what lets the next touch count as a
    // new hit.
    player.pos.x = car.pos.x - 20;
    drive(w, player, 1);
    EXPECT_TRUE(w.world->contacts.empty());
    player.pos.x = car.pos.x - 4.4f;
    drive(w, player, 1);
    EXPECT_EQ(w.world->stats.playerHitsTraffic, 2);
    EXPECT_FALSE(car.crashed);
}

TEST(AIContacts, TwoNewCopContactsInOneFrameMultiplyTheFactors) {
    SmallAIWorld w(contactRoad());
    AIVehicle& left = standing(w, CarKind::cop);
    AIVehicle& right = standing(w, CarKind::cop, 2.3f, 100.5f);
    left.pos = {100, 1.8f, 0};
    right.pos = {100, -1.8f, 0};
    // Parked cars keep the positions set by hand; in lane mode they would be placed on their lane
    // again.
    left.mode = right.mode = CarMode::parked;
    AIPlayer player = humanAt({96, 0, 0}, 8);
    // Each cop contributes 0.8, and 0.8 · 0.8 = 0.64.
    EXPECT_FLOAT_EQ(drive(w, player, 1), 0.64f);
    EXPECT_EQ(w.world->stats.playerHitsCops, 2);
    EXPECT_FALSE(left.crashed);
    EXPECT_GE(glm::length(left.knock), 1);
}

TEST(AIContacts, OverlapsBetweenAICars) {
    struct Case {
        const char* name;
        CarMode a, b;
        float apart;  // along the road, centre to centre
        float halfLength;
        int64_t overlaps;
        bool bMoved;
    };
    // Two cars of half-length 2.3 m overlap when their centres are less than 4.6 m apart, so 3 m
    // is deep inside. The count of 3 is one for each of the three frames. In the last case the
    // bodies would overlap by 3.9 m, yet the distance between centres alone rules the pair out.
    const Case cases[] = {
        {"two lane cars are left alone and counted", CarMode::lane, CarMode::lane, 3, 2.3f, 3, false},
        {"two parked cars are skipped", CarMode::parked, CarMode::parked, 3, 2.3f, 0, false},
        {"a free car is pushed out", CarMode::lane, CarMode::free, 3, 2.3f, 0, true},
        {"8.1 m apart is never tested, however long", CarMode::lane, CarMode::lane, 8.1f, 6, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallAIWorld w(contactRoad());
        AIVehicle& a = standing(w, CarKind::traffic, c.halfLength, 100);
        AIVehicle& b = standing(w, CarKind::traffic, c.halfLength, 100 + c.apart);
        a.mode = c.a;
        b.mode = c.b;
        // A free car whose target is its own position has nowhere to drive to, so if it moves it
        // was pushed.
        b.target = b.pos;
        const glm::vec3 bBefore = b.pos;
        for (int i = 0; i < 3; ++i) w.world->update(1 / 60.0f, {}, {100, 0, 0}, {1, 0, 0}, std::nullopt);
        EXPECT_EQ(w.world->stats.aiOverlaps, c.overlaps);
        EXPECT_EQ(b.pos != bBefore, c.bMoved);
    }
}

TEST(AIContacts, ASplitScreenPlayerWrecksTrafficWithoutCountingOrReporting) {
    SmallAIWorld w(contactRoad());
    AIVehicle& car = standing(w);
    // The second human goes into others while the main player passed to update is a default one,
    // so the hit has to leave the main player's count and speed factor untouched.
    w.world->others = {humanAt({car.pos.x - 4.4f, car.pos.y, 0}, 12)};
    w.world->update(1 / 60.0f, {}, {100, 0, 0}, {1, 0, 0}, std::nullopt);
    EXPECT_TRUE(car.crashed);
    EXPECT_GE(glm::length(car.knock), 4.8f * 0.99f);
    EXPECT_EQ(w.world->stats.playerHitsTraffic, 0);
    EXPECT_EQ(w.world->playerSpeedFactor, 1);
}

}  // namespace
}  // namespace sorvanne::test
