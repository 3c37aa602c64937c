#include "split/MPTestOptions.h"

#include "core/CommandLine.h"

namespace sorvanne::MPTestOptions {

std::optional<int> splitTest() {
    auto value = CommandLine::valueAfter(CommandLine::arguments(), "--split-test");
    return value ? readInt(*value) : std::nullopt;
}

}  // namespace sorvanne::MPTestOptions
