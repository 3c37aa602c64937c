#pragma once

// The quick-race test (--quickrace-test): the quick-race menus walked with key presses on the
// split test's engine, from the quick-race main menu through track, options and car to the race.
// One capture and one line per step; the last line says whether a race was reached.

namespace sorvanne {

struct Options;

// Exit status 0 when a race runs at the end, 2 when none does, 1 without a front end.
int runQuickRaceTest(const Options& options);

}  // namespace sorvanne
