#pragma once

#include <string>

namespace sorvanne {

struct Options;

// --garage-swap-test ZONE: the player's car put inside the world garage ZONE, the car lot's cars
// for sale (at the car lot) or the owned cars with --scene-car KEY added (elsewhere; MUSTANGGT by
// default) opened, and the menu moved one car on. The car swap that starts is recorded at six
// frame marks, one status line and one capture (-swap-1 … -swap-6 after --screenshot, -swap-0-antes
// before the move) each, then the "Cambio de coche" line. Never reads or writes the user's save or
// tunes. Returns the exit status.
int runGarageSwapTest(const Options& options, const std::string& zone);

}  // namespace sorvanne
