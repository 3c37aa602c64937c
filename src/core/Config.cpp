/*
 * reset() repeats the initialisers of Config.h, so change both together.
 */
#include "core/Config.h"

namespace sorvanne::Config {

void reset() {
    nearRadius = 650.0f;
    maxNear = 28;
    playerPreset = std::string("M3GTRCAREERSTART");
    lightBar.reset();
}

}  // namespace sorvanne::Config
