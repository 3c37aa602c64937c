#include "split/MPTestOptions.h"

#include "core/CommandLine.h"

namespace sorvanne::MPTestOptions {

std::optional<int> splitTest(const std::vector<std::string>& arguments) {
    auto value = CommandLine::valueAfter(arguments, "--split-test");
    return value ? readInt(*value) : std::nullopt;
}

}  // namespace sorvanne::MPTestOptions
