#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {
class MusicSystem;
}

namespace sorvanne::MusicTests {

// The most music an offline run keeps for its WAV, seconds of it: it is held whole until written,
// so a longer run simulates and measures the rest without keeping it.
constexpr double kMaxRecorded = 600;

// --music-live [s] plays the music of a fixed free-roam world live for s seconds (5); --music-test
// simulates a scripted pursuit offline (--seconds, --project n, --busted, --data), writes
// .build/music-test/music.wav and log.txt and judges the music. The exit status of the mode the
// raw command line asks for (the live one first); none when it asks for neither.
std::optional<int> handle(const std::vector<std::string>& arguments);

// The levels of all the music a run rendered: peak and energy of every 16th left sample, and
// the longest stretch below −80 dBFS on both sides.
struct Levels {
    double peak = 0, energy = 0;
    size_t samples = 0;  // rendered, per side
    size_t quiet = 0, longest = 0, longestEnd = 0;  // silent runs: this one, the longest, where it ended
    void add(float left, float right);
};

// What a scripted run left: the rendered music (its first kMaxRecorded seconds), its levels, the
// log and where the time went.
struct Simulation {
    std::vector<float> left, right;
    Levels levels;
    std::vector<std::string> log;
    std::map<std::string, double> byType, byState;  // seconds by music type and flow state
    double longestStep = 0;                          // wall-clock seconds of the slowest director step
};

// The escape script (or the arrest with `busted`) run through a prepared director for `seconds`
// of simulated time in 1/60 s steps, its output rendered as it goes and its trace logged.
Simulation simulate(MusicSystem& music, double seconds, bool busted);

}  // namespace sorvanne::MusicTests
