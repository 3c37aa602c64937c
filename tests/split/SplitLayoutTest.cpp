/*
 * Checks how a display is shared among players, as plain arithmetic with no window or GPU. The
 * slots chosen for a player count feed the rest: poses carrying a slot become views and streaming
 * points, and a slot with a target size becomes a HUD scale, offset and scissor. Rectangles are
 * fractions of the display with y growing downwards, while the HUD canvas runs from -320 to 320
 * across and -240 to 240 down. A display with three players is the special case, as its free
 * quarter gets an overview camera that also counts for streaming.
 */
#include "split/SplitLayout.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace split_layout_test {

using K = FEHud::Kind;

TEST(SplitLayout, SlotsGiveOneFullScreenUpToOnePlayerAndFourQuadrantsAtMost) {
    for (int n : {0, 1}) {
        const auto slots = SplitLayout::slots(n);
        ASSERT_EQ(slots.size(), 1u) << n;
        EXPECT_EQ(slots[0].rect, (RenderRect{0, 0, 1, 1}));
        EXPECT_EQ(slots[0].hud, K::standard);
        EXPECT_TRUE(slots[0].minimap);
        EXPECT_FALSE(slots[0].clip);
    }
    const auto two = SplitLayout::slots(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].rect, (RenderRect{0, 0, 1, 0.5f}));
    EXPECT_EQ(two[1].rect, (RenderRect{0, 0.5f, 1, 0.5f}));
    // The view is the lower half, but the HUD is laid over the whole display. That is why both
    // players of two get the same scale and offset from hudFit.
    EXPECT_EQ(two[1].hudRect, (RenderRect{0, 0, 1, 1}));
    EXPECT_EQ(two[0].hud, K::split1);
    EXPECT_EQ(two[1].hud, K::split2);
    EXPECT_TRUE(two[0].minimap);
    EXPECT_FALSE(two[1].minimap);

    // A fifth player gets no slot, so callers must not index slots by a player count above four.
    const auto five = SplitLayout::slots(5);
    ASSERT_EQ(five.size(), 4u);
    const RenderRect quads[4] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f},
                                 {0.5f, 0.5f, 0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(five[i].rect, quads[i]) << i;
        EXPECT_EQ(five[i].hudRect, quads[i]) << i;
        EXPECT_EQ(five[i].hud, i < 2 ? K::split1 : K::split2) << i;
        // Each quadrant shows 640 × 240 canvas units: the top ones the upper half of the canvas,
        // the bottom ones the lower half, matching the split1 and split2 packages.
        EXPECT_EQ(five[i].canvas, i < 2 ? glm::vec4(-320, -240, 320, 0) : glm::vec4(-320, 0, 320, 240)) << i;
        EXPECT_TRUE(five[i].clip) << i;
        EXPECT_FALSE(five[i].minimap) << i;
    }
    EXPECT_EQ(SplitLayout::slots(3).size(), 3u);
}

// Displays beyond the number of players are dropped and any remainder goes to the first ones: 4 on
// 3 gives 2, 1, 1. No displays counts as one, and no players still gives one display, holding 0.
TEST(SplitLayout, DistributeSpreadsPlayersOverNoMoreDisplaysThanPlayers) {
    struct Case {
        int players, displays;
        std::vector<int> counts;
    };
    for (const Case& c : {Case{1, 4, {1}}, Case{4, 4, {1, 1, 1, 1}}, Case{3, 2, {2, 1}}, Case{4, 3, {2, 1, 1}},
                          Case{2, 0, {2}}, Case{0, 2, {0}}})
        EXPECT_EQ(SplitLayout::distribute(c.players, c.displays), c.counts) << c.players << " on " << c.displays;
}

// Cars at x = 0, 10 and 20, each with a camera 7 m behind and 2.5 m up, so that the eyes and the
// middle of the group are easy to tell apart.
std::vector<SplitPose> threePlayers() {
    std::vector<SplitPose> players;
    const auto slots = SplitLayout::slots(3);
    for (int i = 0; i < 3; ++i) {
        SplitPose p;
        p.slot = slots[i];
        p.carPosition = {10.0f * float(i), 0, 0};
        p.camera.eye = p.carPosition + glm::vec3(-7, 0, 2.5f);
        p.camera.target = p.carPosition;
        players.push_back(p);
    }
    return players;
}

TEST(SplitLayout, ThreePlayersOnOneDisplayLeaveTheFourthQuarterToTheOverview) {
    const auto players = threePlayers();
    const auto views = SplitLayout::views(players, 0, 1920, 1080);
    ASSERT_EQ(views.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(views[i].rect, players[i].slot.rect);
        EXPECT_EQ(views[i].camera.eye, players[i].camera.eye);
        EXPECT_FLOAT_EQ(views[i].aspect, 960.0f / 540.0f);
    }
    EXPECT_EQ(views[3].rect, (RenderRect{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(views[3].camera.fovY, 50);
    EXPECT_FLOAT_EQ(views[3].aspect, 960.0f / 540.0f);
    // The middle of the cars at x = 0, 10 and 20.
    EXPECT_EQ(views[3].camera.target, glm::vec3(10, 0, 0));
    // Spread 10 m gives r = max(76, 90): behind player 1's heading (+X) and 90 m up.
    EXPECT_EQ(views[3].camera.eye, SplitLayout::overviewEye(players));
    // With r = 90 the eye is 0.55 × 90 = 49.5 m back from the target, at x = -39.5.
    EXPECT_NEAR(views[3].camera.eye.x, 10 - 0.55f * 90, 1e-4);
    EXPECT_NEAR(views[3].camera.eye.z, 90, 1e-4);

    const auto points = SplitLayout::streamingPoints(players, 1);
    // The three players' points, then the overview's eye, so the ground under the fourth view is
    // loaded too.
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[3], views[3].camera.eye);
    // Spread over two displays no display shows three: no overview, and display 1 shows nobody.
    EXPECT_EQ(SplitLayout::streamingPoints(players, 2).size(), 3u);
    EXPECT_TRUE(SplitLayout::views(players, 1, 1920, 1080).empty());
}

TEST(SplitLayout, OverviewWithoutPlayersLooksDownFromNinetyMetres) {
    // With nobody to follow, the middle is the origin and r is 90, which puts the eye at x =
    // -49.5.
    EXPECT_EQ(SplitLayout::overviewEye({}), glm::vec3(-0.55f * 90, 0, 90));
}

TEST(SplitLayout, ProjectionHasReversedDepthAndANearPlaneAtThirtyCentimetres) {
    // A 90° height gives 1 / tan 45° = 1 on y, and an aspect of 2 halves it on x. Depth is 1 at
    // the near plane and falls towards 0 far away, so depth tests must keep the greater value.
    const glm::mat4 p = SplitLayout::projection(90, 2);
    EXPECT_NEAR(p[0][0], 0.5f, 1e-5);
    EXPECT_NEAR(p[1][1], 1.0f, 1e-5);
    const glm::vec4 nearPoint = p * glm::vec4(0, 0, -0.3f, 1);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 1.0f, 1e-5);
    const glm::vec4 farPoint = p * glm::vec4(0, 0, -1e6f, 1);
    EXPECT_NEAR(farPoint.z / farPoint.w, 0.0f, 1e-5);
}

TEST(SplitLayout, HudFitsCentreTheCanvasPartInTheirRectangle) {
    struct Case {
        int players, slot;
        float s, ox, oy;
        std::optional<FEScissor> scissor;
    };
    // Two players: min(1920 / 640, 1200 / 480) = 2.5, and 1920 - 1600 leaves 160 on each side.
    // Slot 2 of four: min(960 / 640, 600 / 240) = 1.5, so its 360 pixels start at 600 + 120 = 720.
    // That is canvas y 0, and the canvas top is 240 × 1.5 = 360 higher, hence oy 360.
    for (const Case& c : {Case{2, 0, 2.5f, 160, 0, std::nullopt}, Case{2, 1, 2.5f, 160, 0, std::nullopt},
                          Case{4, 1, 1.5f, 960, 120, FEScissor{960, 0, 960, 600}},
                          Case{4, 2, 1.5f, 0, 360, FEScissor{0, 600, 960, 600}}}) {
        const SplitSlot slot = SplitLayout::slots(c.players)[c.slot];
        const SplitHudFit fit = SplitLayout::hudFit(slot, 1920, 1200);
        EXPECT_FLOAT_EQ(fit.layout.scale, c.s) << c.players << "/" << c.slot;
        EXPECT_FLOAT_EQ(fit.layout.scaleX, c.s);
        EXPECT_FLOAT_EQ(fit.layout.ox, c.ox) << c.players << "/" << c.slot;
        EXPECT_FLOAT_EQ(fit.layout.oy, c.oy) << c.players << "/" << c.slot;
        EXPECT_EQ(fit.layout.width, 1920);
        EXPECT_EQ(fit.layout.height, 1200);
        // Must stop the test on a mismatch, since the fields below are read through the optional.
        ASSERT_EQ(fit.scissor.has_value(), c.scissor.has_value());
        if (c.scissor) {
            EXPECT_EQ(fit.scissor->x, c.scissor->x);
            EXPECT_EQ(fit.scissor->y, c.scissor->y);
            EXPECT_EQ(fit.scissor->width, c.scissor->width);
            EXPECT_EQ(fit.scissor->height, c.scissor->height);
        }
    }
    // The top half's view is 1920 × 600; its HUD shows 768 canvas units across the whole width.
    EXPECT_FLOAT_EQ(SplitLayout::aspect(SplitLayout::slots(2)[0].rect, 1920, 1200), 1920.0f / 600.0f);
    EXPECT_FLOAT_EQ(SplitLayout::visibleHalfWidth(SplitLayout::slots(2)[0], 1920, 1200), 384);
}

TEST(SplitLayout, DegenerateTargetsKeepFiniteAspects) {
    // A height of 0 is taken as one pixel, giving 16 / 1.
    EXPECT_FLOAT_EQ(SplitLayout::aspect({0, 0, 1, 0.5f}, 16, 0), 16);
    const SplitHudFit fit = SplitLayout::hudFit(SplitLayout::slots(4)[3], 1, 1);
    ASSERT_TRUE(fit.scissor);
    // A quarter of a 1 × 1 target is half a pixel each way, yet the scissor keeps at least one
    // pixel.
    EXPECT_EQ(fit.scissor->width, 1);
    EXPECT_EQ(fit.scissor->height, 1);
}

}  // namespace split_layout_test
}  // namespace sorvanne
