#pragma once

#include <string>

namespace sorvanne {

struct Options;

// --garage-scene KIND: the front-end stage of one kind (main_fe, career_safehouse,
// customization_shop, backroom, car_lot) with the stage's car (--scene-car PRESET) at the kind's
// final camera pose (--fe-angle SCREEN: that screen's pose), 90 frames on the fixed step, then the
// "Escena" line and the capture at --screenshot. Never reads or writes the user's save or tunes.
// Returns the exit status.
int runGarageSceneTest(const Options& options, const std::string& kind);

}  // namespace sorvanne
