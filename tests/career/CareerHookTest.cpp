// The two places the race system calls the career: the free-roam tick and career outcomes.
#include "race/RaceSessionTesting.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

TEST(CareerHooks, OnlyACareerRaceEndedThroughStartReachesTheCareerOnce) {
    const RaceContext contexts[] = {RaceContext::career, RaceContext::quickRace, RaceContext::test};
    for (const RaceContext context : contexts) {
        test::RaceSessionRig rig;
        std::vector<RaceOutcome> recorded;
        int starterCalls = 0;
        // Both checks run inside the callback because order is the point: by then the starter has
        // been told and the system's session is empty, which leaves the career free to start
        // another race.
        rig.system.careerOutcome = [&](const RaceOutcome& o) {
            EXPECT_EQ(starterCalls, 1) << "after the starter's own end handling";
            EXPECT_FALSE(rig.system.session) << "after the race system let go of it";
            recorded.push_back(o);
        };
        const auto session = rig.system.start(rig.event, context, 0, {}, [&](const RaceOutcome&) { ++starterCalls; });
        ASSERT_TRUE(session);
        session->abandon();
        // The second call has to do nothing, or the outcome would be recorded twice.
        session->abandon();
        EXPECT_EQ(recorded.size(), context == RaceContext::career ? 1u : 0u) << int(context);
        if (!recorded.empty()) {
            EXPECT_TRUE(recorded[0].abandoned);
        }
    }
}

TEST(CareerHooks, AWonCareerRaceReachesTheCareerAfterTheStarterAndItsOutro) {
    test::RaceSessionRig rig;
    std::vector<std::string> order;
    std::function<void()> afterOutro;
    // Stores the continuation instead of calling it, so the test can look at the order while the
    // outro is still playing.
    rig.system.host.outroMovies = [&](const RaceEvent&, std::function<void()> then) {
        order.push_back("outro");
        afterOutro = std::move(then);
    };
    rig.system.careerOutcome = [&](const RaceOutcome& o) { order.push_back(o.playerWon ? "career: won" : "career"); };
    const auto session =
        rig.system.start(rig.event, RaceContext::career, 0, {}, [&](const RaceOutcome&) { order.push_back("starter"); });
    ASSERT_TRUE(session);
    RaceOutcome won;
    won.event = rig.event;
    won.context = RaceContext::career;
    won.playerWon = true;
    // Ends the race by hand with a win. The callback is taken out of the session before it is
    // called, so it cannot run a second time and stays alive even if its session is released
    // meanwhile.
    std::exchange(session->onEnd, nullptr)(won);
    EXPECT_EQ(order, (std::vector<std::string>{"starter", "outro"}));
    ASSERT_TRUE(afterOutro);
    afterOutro();
    EXPECT_EQ(order, (std::vector<std::string>{"starter", "outro", "career: won"}));
}

TEST(CareerHooks, TheFreeRoamTickRunsOnlyWhileThePlayerDrivesOutsideARace) {
    test::RaceSessionRig rig;
    int ticks = 0;
    rig.system.careerFreeRoam = [&](float) { ++ticks; };
    // Captured by reference, so giving it a value later is what puts the player in a car.
    std::optional<glm::vec3> driven;
    rig.system.host.drivenCar = [&] { return driven; };
    rig.system.update(1.0f / 60);
    EXPECT_EQ(ticks, 0) << "not driving";
    driven = glm::vec3(5000, 5000, 0);
    rig.system.update(1.0f / 60);
    EXPECT_EQ(ticks, 1);
    // The player is still driving here, so the running race alone has to hold the tick back.
    ASSERT_TRUE(rig.start(0));
    rig.system.update(1.0f / 60);
    EXPECT_EQ(ticks, 1) << "a race runs";
}

}  // namespace
}  // namespace sorvanne
