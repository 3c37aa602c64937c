#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanne::MusicTests {

// The longest offline simulation, seconds: the rendered music is held whole until written.
constexpr double kMaxSeconds = 600;

// --music-live [s] plays the music of a fixed free-roam world live for s seconds (5); --music-test
// simulates a scripted pursuit offline (--seconds, --project n, --busted, --data), writes
// .build/music-test/music.wav and log.txt and judges the music. The exit status of the mode the
// raw command line asks for (the live one first); none when it asks for neither.
std::optional<int> handle(const std::vector<std::string>& arguments);

}  // namespace sorvanne::MusicTests
