#include "core/Warn.h"

#include <cstdio>

namespace sorvanne {

void warn(const std::string& message) {
    // One write per line, so lines from several threads never interleave.
    const std::string line = message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace sorvanne
