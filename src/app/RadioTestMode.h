#pragma once

#include "app/Options.h"

#include <filesystem>
#include <vector>

namespace sorvanne {

// --radio-test: decodes 40 speech clips of the data folder's radio/ against the index (and the
// outside decoder where it is installed), then writes one WAV of each test event as the radio
// would send it. 0 when every length matches, every event has a line and the outside decoder
// (if any) agrees; 1 otherwise or without radio data.
int runRadioTest(const Options& options);
}  // namespace sorvanne
