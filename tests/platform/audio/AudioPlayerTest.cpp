/*
 * Checks that buffers scheduled on a player come out of an offline graph render joined end to end,
 * then as silence once they run out.
 */
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioPlayer.h"

#include <gtest/gtest.h>
#include <vector>

namespace sorvanne::platform {
namespace {

TEST(AudioPlayer, BuffersPlayBackToBackThenSilence) {
    AudioGraph graph;
    AudioPlayer player;
    graph.attach(player.source());
    player.schedule({1, 2, 3}, {-1, -2, -3});
    player.schedule({4, 5}, {6});  // the short channel is padded
    player.schedule({}, {});
    EXPECT_EQ(player.pending(), 5);
    std::vector<float> l(4), r(4);
    ASSERT_TRUE(graph.renderOffline(l.data(), r.data(), 4));
    EXPECT_EQ(l, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(r, (std::vector<float>{-1, -2, -3, 6}));
    // The first render took four of the five queued frames, so this one gets the last left sample,
    // 5, then zeros.
    ASSERT_TRUE(graph.renderOffline(l.data(), r.data(), 4));
    EXPECT_EQ(l, (std::vector<float>{5, 0, 0, 0}));
    EXPECT_EQ(r, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(player.pending(), 0);
    graph.detach(player.source());
}

}  // namespace
}  // namespace sorvanne::platform
