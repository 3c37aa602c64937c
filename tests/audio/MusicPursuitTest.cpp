/*
 * Plays a whole sample project for a simulated minute, with no device, and checks both what the
 * track traced and what was heard. Each step posts the events due, updates the track and then
 * renders, so a request takes effect in the audio of its own step. The trace is afterwards
 * searched for the sections in order, and the samples for gaps.
 */
#include "audio/music/MusicFlow.h"
#include "audio/music/MusicOutput.h"
#include "audio/music/MusicTrack.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace sorvanne {
namespace {

const std::filesystem::path kPursuitRoot = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";

// The sample pursuit project driven offline as the director will: flow events posted on the
// track, the output rendered frame by frame.
TEST(MusicPursuit, TheSampleProjectPlaysEachRequestedSectionWithoutAGap) {
    std::string why;
    const auto library = MusicLibrary::load(kPursuitRoot, &why);
    ASSERT_TRUE(library) << why;
    const auto project = library->interactive().front();
    // A static flag, shared by all tracks, so it is put back after the loop and before any later
    // ASSERT can leave the test.
    MusicTrack::synchronousDecode = true;
    MusicOutput output;
    MusicTrack track(project, output.makeChannel());
    std::vector<std::pair<double, std::string>> lines;
    double t = 0;
    // Captures t by reference: each line gets the time of the step that produced it.
    track.trace = [&](const std::string& line) { lines.emplace_back(t, line); };

    struct Post {
        double at;
        int flowEvent;
    };
    const Post posts[] = {{0, MusicFlow::kStart}, {15, MusicFlow::kLose}, {30, MusicFlow::kWin}, {45, MusicFlow::kEndWin}};
    std::vector<float> left, right;
    constexpr int kSteps = 60 * 60;
    double owed = 0;
    for (int step = 0; step < kSteps; ++step) {
        t = step / 60.0;
        for (const Post& p : posts)
            if (std::lround(p.at * 60) == step) {
                EXPECT_TRUE(track.event(MusicFlow::wayloomEvent(p.flowEvent))) << p.at;
            }
        track.control = step < 20 * 60 ? 30 : 100;
        track.update(1 / 60.0);
        owed += MusicOutput::kRate / 60;
        // The fraction cut off here stays in owed for the next step.
        const int n = int(owed);
        owed -= n;
        const size_t at = left.size();
        left.resize(at + size_t(n));
        right.resize(at + size_t(n));
        output.render(left.data() + at, right.data() + at, n);
    }
    MusicTrack::synchronousDecode = false;

    // Each section in the order asked, then the end.
    const std::string name = project->name;
    std::vector<std::string> expected;
    for (const char* part : {"NEUTRAL", "LOSE", "WIN", "WIN_END"}) expected.push_back(name + ": parte → nodo " + std::to_string(project->parts.at(part)));
    size_t next = 0;
    double end = -1;
    for (const auto& [at, line] : lines) {
        // Other lines may come between the sections, but their order is fixed. An end traced
        // before all four were seen doesn't count.
        if (next < expected.size() && line == expected[next]) ++next;
        if (line == name + ": fin" && next == expected.size() && end < 0) end = at;
    }
    EXPECT_EQ(next, expected.size());
    ASSERT_GT(end, 45);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.second.find(": router 0") != std::string::npos; }), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.second.find(": llamada al juego 1/0") != std::string::npos; }), 1);
    EXPECT_EQ(track.vars[1], 1);

    double sum = 0;
    for (float v : left) sum += double(v) * v;
    EXPECT_GT(std::sqrt(sum / double(left.size())), 0.005);
    // No stretch of silence longer than 1 ms while the music lasts.
    const size_t until = size_t((end - 0.05) * MusicOutput::kRate);
    size_t run = 0, longest = 0;
    for (size_t i = 0; i < until && i < left.size(); ++i) {
        // A frame is silent only if both sides are, and any sound resets the run; 32 frames are
        // the 1 ms allowed.
        run = std::fabs(left[i]) < 1e-4f && std::fabs(right[i]) < 1e-4f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 32u);
}

}  // namespace
}  // namespace sorvanne
