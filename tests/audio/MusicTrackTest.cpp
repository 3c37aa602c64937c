/*
 * Drives a music track through small node graphs and checks what it starts, queues, reports and
 * traces. An event asks for a jump, update() carries it out and fills the channel, and render()
 * plays samples so that a later update() finds the audio further on. Audio time passes through
 * render(), not through the seconds given to update(), which is why many tests pass 0. Results are
 * read from the channel's poll, the parts told to the delegate and the Spanish trace lines, whose
 * wording must match.
 */
#include "MusicTrackTesting.h"

#include <chrono>
#include <thread>

namespace sorvanne {
namespace {

using namespace test;

constexpr int kGo = 0x100;

// One event that jumps to `to`.
json goEvent(int to) { return list({eventJson(kGo, "go", list({gotoAction(to)}))}); }

// 8000 frames at 32000 Hz are 0.25 s, short enough for the successor to be queued in the same
// update. The part told to the delegate is the second argument of node(), so node 0 reports 7 and
// not its index.
TEST(MusicTrack, AFirstJumpToAShortWaveStartsItAndTheNextInOneUpdate) {
    // Node 0 (0.25 s, part 7) runs on into node 1 (part 8).
    TrackRig rig({{"nodes", list({node(1, 7, list({br(0, 127, 1)})), node(2, 8)})}, {"events", goEvent(0)}},
                 {{8000}, {16000}});
    EXPECT_TRUE(rig.track->stopped);
    ASSERT_TRUE(rig.track->event(kGo));
    EXPECT_FALSE(rig.track->stopped);
    rig.track->update(1 / 60.0);
    const MusicChannel::Poll p = rig.poll();
    EXPECT_EQ(p.playing, std::pair(1, 0));
    EXPECT_EQ(p.queued, 1);
    EXPECT_EQ(rig.count("T: onda 0 (muestra 0, 0.2 s) · control 0"), 1);
    EXPECT_EQ(rig.count("T: onda 1 (muestra 1, 0.5 s)"), 1);
    // The first started within the update's own poll; the second is told when it starts.
    rig.track->update(1 / 60.0);
    EXPECT_EQ(rig.parts, std::vector<int64_t>{7});
    EXPECT_EQ(rig.track->partNode, 7);
    EXPECT_EQ(rig.count("T: parte → nodo 7"), 1);
    EXPECT_FALSE(rig.track->event(0x999));
    EXPECT_EQ(rig.count("T: evento 0x999 no existe"), 1);
}

TEST(MusicTrack, QueuesTheNextSegmentOnlyWithinTheLookahead) {
    // A 3 s wave looping on itself.
    TrackRig rig({{"nodes", list({node(1, 0, list({br(0, 127, 0)}))})}, {"events", goEvent(0)}}, {{96000}});
    rig.track->event(kGo);
    rig.track->update(0);
    EXPECT_EQ(rig.poll().queued, 0);
    rig.render(32000);  // 2 s left
    rig.track->update(0);
    EXPECT_EQ(rig.poll().queued, 0);
    // 96000 - 32000 - 44800 = 19200 frames, 0.6 s at 32000 Hz: the lookahead reaches at least this
    // far, but not to the 2 s tried before.
    rig.render(44800);  // 0.6 s left
    rig.track->update(0);
    EXPECT_EQ(rig.poll().queued, 1);
    // Never more than one behind the playing one.
    for (int i = 0; i < 5; ++i) rig.track->update(0);
    EXPECT_EQ(rig.poll().queued, 1);
}

TEST(MusicTrack, BranchesFollowTheControlValueOrTheGreatestBound) {
    struct Case {
        json branches;
        int b3, control, part;
    };
    // Both ranges hold 50, and the one listed first wins; 200 lies past 127 and goes to the range
    // that ends nearest.
    const json split = list({br(0, 50, 1), br(50, 127, 2)});
    // With b3 at 248 the upper bound decides: control 0 would fit the first branch, but 30 is the
    // greatest bound, and of the two branches that share it the earlier gives node 2. In the next
    // group 45 is 15 away from both 30 and 60, a tie that also goes to the earlier branch.
    const Case cases[] = {
        {split, 0, 50, 1},   {split, 0, 51, 2},  {split, 0, 0, 1},  {split, 0, 200, 2},
        {list({br(0, 10, 1), br(0, 30, 2), br(5, 30, 3)}), 248, 0, 2},
        // Beyond every branch on both sides: the nearer bound wins.
        {list({br(20, 30, 1), br(60, 70, 2)}), 0, 45, 1},
        {list({br(20, 30, 1), br(60, 70, 2)}), 0, -5, 1},
        // A dest outside the graph ends the music.
        {list({br(0, 127, 40)}), 0, 10, -1},
        {list({br(0, 127, -2)}), 0, 10, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branches.dump() + " control " + std::to_string(c.control));
        TrackRig rig({{"nodes", list({node(0, 0, c.branches, c.b3), node(1, 1), node(2, 2), node(3, 3)})}, {"events", goEvent(0)}},
                     {{3200}, {3200}, {3200}});
        rig.track->control = c.control;
        rig.track->event(kGo);
        rig.track->update(0);
        rig.track->update(0);
        if (c.part < 0) {
            EXPECT_TRUE(rig.track->stopped);
            EXPECT_EQ(rig.count("T: fin (nodo"), 1);
        } else {
            EXPECT_EQ(rig.parts, std::vector<int64_t>{c.part});
        }
    }
}

TEST(MusicTrack, AJumpDuringAWaveGoesThroughItsRouter) {
    struct Case {
        json routers;
        int first;
    };
    // A router entry pairs a step with a target: with [2, 4] the jump to 4 passes through node 2
    // first, whose branch leads on to 4. The second case has no entry for 4, so the jump goes
    // straight there.
    const Case cases[] = {{list({list({list({1, 3}), list({2, 4})})}), 2}, {list({list({list({1, 3})})}), 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routers.dump());
        // Node 0 plays 1 s with router 1; node 2 is the via node of the jump to 4.
        TrackRig rig({{"nodes", list({node(1, 0, json::array(), 0, 1), node(2, 1), node(2, 2, list({br(0, 127, 4)})), node(2, 3), node(2, 4)})},
                      {"events", list({eventJson(kGo, "go", list({gotoAction(0)})), eventJson(0x200, "", list({gotoAction(4)}))})},
                      {"routers", c.routers}},
                     {{32000}, {3200}});
        rig.track->event(kGo);
        rig.track->update(0);
        rig.track->event(0x200);
        EXPECT_EQ(rig.count("T: evento 0x200"), 1);
        rig.track->update(0);
        // The jump does not cut the wave short: with its full second left nothing is queued, and
        // the next segment follows once 25600 frames are played and 0.2 s remain.
        EXPECT_EQ(rig.poll().queued, 0);
        rig.render(25600);
        rig.track->update(0);
        rig.render(32000);
        rig.track->update(0);
        EXPECT_EQ(rig.parts, (std::vector<int64_t>{0, c.first}));
        EXPECT_EQ(rig.count("T: router 0: onda 0 → paso 2 → 4"), c.first == 2 ? 1 : 0);
    }
}

TEST(MusicTrack, AMarkerPostsItsEventOnlyOnceTheAudioHasPlayedOut) {
    // Wave 0 → marker 1 posting 0x300 (sets var 0) → wave 2.
    TrackRig rig({{"nodes", list({node(1, 0, list({br(0, 127, 1)})), node(-3, 1, list({br(0, 127, 2)}), 0, 0, 0x300), node(1, 2)})},
                  {"events", list({eventJson(kGo, "go", list({gotoAction(0)})), eventJson(0x300, "marca", list({setAction(0, 1)}))})}},
                 {{6400}});
    rig.track->event(kGo);
    rig.track->update(0);
    // The 0.2 s wave is already within the lookahead, so an event posted while planning ahead
    // would show here as vars[0] = 1.
    rig.track->update(0);
    EXPECT_EQ(rig.track->vars[0], 0);
    rig.render(3200);
    rig.track->update(0);
    EXPECT_EQ(rig.track->vars[0], 0);
    rig.render(3200);
    rig.track->update(0);
    EXPECT_EQ(rig.track->vars[0], 1);
    EXPECT_EQ(rig.count("T: evento marca"), 1);
    EXPECT_EQ(rig.poll().playing, std::pair(2, 2));
}

// Updates until `done`, giving the decode queue time; false after 5 s.
template <class Done>
bool updateUntil(TrackRig& rig, Done done) {
    // Updating before sleeping lets a condition that already holds return at once; sleeps that
    // overrun stretch the 5 s.
    for (int i = 0; i < 500; ++i) {
        rig.track->update(0.01);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(MusicTrack, ALongWaveDecodesInTheBackground) {
    // The index claims 5 s; the stream is short, so the decode is quick.
    TrackRig rig({{"nodes", list({node(1, 0)})}, {"events", goEvent(0)}}, {{3200, 5000}});
    rig.track->event(kGo);
    rig.track->update(0);
    EXPECT_FALSE(rig.poll().playing);
    EXPECT_FALSE(rig.track->stopped);
    EXPECT_TRUE(updateUntil(rig, [&] { return rig.poll().playing.has_value(); }));
    EXPECT_EQ(rig.count("T: onda 0"), 1);
}

TEST(MusicTrack, AFailingLongWaveEndsTheMusicAndFailsAtOnceLater) {
    // Wave 0 plays into node 1, whose 5 s sample lies beyond the bank.
    TrackRig rig({{"nodes", list({node(1, 0, list({br(0, 127, 1)})), node(2, 1)})},
                  {"events", list({eventJson(kGo, "go", list({gotoAction(0)})), eventJson(0x200, "otra", list({gotoAction(1)}))})}},
                 {{3200}, {3200, 5000, true}});
    rig.track->event(kGo);
    // Wave 0 lasts 0.1 s, so node 1 is needed at once and its decode fails before any of wave 0 is
    // rendered. The track must stay alive until that audio has played out.
    ASSERT_TRUE(updateUntil(rig, [&] { return rig.count("T: muestra 1 ilegible") > 0; }));
    EXPECT_FALSE(rig.track->stopped);
    rig.render(3200);
    rig.track->update(0);
    EXPECT_TRUE(rig.track->stopped);
    EXPECT_EQ(rig.count("T: fin"), 1);
    rig.track->event(0x200);
    // One update without a wait is enough now, whereas the first failure needed updateUntil().
    rig.track->update(0);
    EXPECT_EQ(rig.count("T: muestra 1 ilegible"), 2) << "each attempt is told";
}

TEST(MusicTrack, AShortWaveThatFailsIsDecodedAndToldAgainAtEachAttempt) {
    TrackRig rig({{"nodes", list({node(1, 0)})}, {"events", goEvent(0)}}, {{3200, -1, true}});
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Capturing anew in each round keeps the first warning from passing for the second; the
        // trace lines add up, hence the comparison with `attempt`.
        testing::internal::CaptureStderr();
        rig.track->event(kGo);
        rig.track->update(0);
        const std::string warned = testing::internal::GetCapturedStderr();
        EXPECT_NE(warned.find("la muestra 0 no suena"), std::string::npos) << "attempt " << attempt << ": " << warned;
        EXPECT_EQ(rig.count("T: muestra 0 ilegible"), attempt);
    }
}

TEST(MusicTrack, StopIsImmediateAndTheAudioFadesOut) {
    TrackRig rig({{"nodes", list({node(1, 0, list({br(0, 127, 0)}))})}, {"events", goEvent(0)}}, {{32000}});
    rig.track->event(kGo);
    rig.track->update(0);
    rig.render(16000);
    // With 0.5 s left this update queues the loop's next pass, so the zero below shows that stop()
    // drops it.
    rig.track->update(0);
    rig.track->stop(400);
    EXPECT_TRUE(rig.track->stopped);
    const MusicChannel::Poll p = rig.poll();
    EXPECT_FALSE(p.playing);
    EXPECT_EQ(p.queued, 0);
    ASSERT_EQ(rig.channel->fading.size(), 1u);
    // 400 ms at 32000 Hz are 12800 samples, so the gain falls by 1/12800 per sample. The queued
    // segment leaves no fade of its own.
    EXPECT_FLOAT_EQ(rig.channel->fading[0].step, 1.0f / 12800);
    // Node 0 leads back to itself, so a track still following its graph would start again here.
    rig.track->update(1);
    EXPECT_FALSE(rig.poll().playing);
}

}  // namespace
}  // namespace sorvanne
