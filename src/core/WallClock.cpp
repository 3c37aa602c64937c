/*
 * Reads the system clock as Unix time, with duration_cast truncating: 1.9 s after the epoch gives
 * 1 second or 1900 milliseconds.
 */
#include "core/WallClock.h"

#include <chrono>

namespace sorvanne {

uint64_t unixSeconds() {
    using namespace std::chrono;
    return uint64_t(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

uint64_t unixMilliseconds() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace sorvanne
