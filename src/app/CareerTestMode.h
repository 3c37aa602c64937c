#pragma once

namespace sorvanne {

struct Options;

// The career test (--career-test [--save P]): a new career past the prologue walked down every
// rival bin by recording made-up wins, checking at each bin its locks, when the rival may be
// raced, his defeat and the car won, then the save read back. Exit status 0 when all is well,
// 1 with a problem or without races. Without --save the save is a fresh file of the temporary
// folder, removed at the end.
int runCareerTest(const Options& options);

}  // namespace sorvanne
