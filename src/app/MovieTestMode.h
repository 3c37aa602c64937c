#pragma once

#include <string>

namespace sorvanne {

struct Options;

// --movie-test [NAME|all]: the windowless movie test. Needs only the data folder: its movie
// library and the disc image. "all" opens every movie, decodes its audio and every picture, and
// checks count, order and length; exit status 1 on any problem, 2 without a disc image.
int runMovieTest(const Options& options, const std::string& name);

}  // namespace sorvanne
