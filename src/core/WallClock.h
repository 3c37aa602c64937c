#pragma once

#include <cstdint>

namespace sorvanne {

// The wall clock since the Unix epoch: the seeds of the audio directors' shuffles.
uint64_t unixSeconds();
uint64_t unixMilliseconds();

}  // namespace sorvanne
