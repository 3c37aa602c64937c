#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

struct Options;

// --movie-test [NAME|all]: the windowless movie test, on the data folder's movie library and disc
// image (exit status 2 without one). NAME plays one movie on a simulated clock into
// .build/movie-test/NAME (captures, audio.wav, stats.json); with --realtime [--mute] through the
// audio output, with --engine inside a running engine. "all" opens every movie, decodes its audio
// and every picture, and checks count, order and length; exit status 1 on any problem.
int runMovieTest(const Options& options, const std::string& name);

// The picture size of "--size WxH" (a lower-case "x"); anything else, or none, gives 1280×800.
std::pair<int, int> movieTestSize(const std::vector<std::string>& arguments);

}  // namespace sorvanne
