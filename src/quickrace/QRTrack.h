#pragma once

#include "race/RaceData.h"

namespace sorvanne {

// One event a quick race of some kind may run.
struct QRTrack {
    RaceEvent event;
    bool locked = false;
    int bin = 0;  // the rival bin it was listed under
};

}  // namespace sorvanne
