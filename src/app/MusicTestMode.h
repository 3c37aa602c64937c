#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {
class MusicSystem;
}

namespace sorvanne::MusicTests {

// The longest offline simulation, seconds: the rendered music is held whole until written.
constexpr double kMaxSeconds = 600;

// --music-live [s] plays the music of a fixed free-roam world live for s seconds (5); --music-test
// simulates a scripted pursuit offline (--seconds, --project n, --busted, --data), writes
// .build/music-test/music.wav and log.txt and judges the music. The exit status of the mode the
// raw command line asks for (the live one first); none when it asks for neither.
std::optional<int> handle(const std::vector<std::string>& arguments);

// What a scripted run left: the rendered music, the log and where the time went.
struct Simulation {
    std::vector<float> left, right;
    std::vector<std::string> log;
    std::map<std::string, double> byType, byState;  // seconds by music type and flow state
    double longestStep = 0;                          // wall-clock seconds of the slowest director step
};

// The escape script (or the arrest with `busted`) run through a prepared director for `seconds`
// of simulated time in 1/60 s steps, its output rendered as it goes and its trace logged.
Simulation simulate(MusicSystem& music, double seconds, bool busted);

}  // namespace sorvanne::MusicTests
