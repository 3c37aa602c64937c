#include "split/MPTestOptions.h"

#include "core/OptionTable.h"

namespace sorvanne::MPTestOptions {

std::optional<int> splitTest(const std::vector<std::string>& arguments) {
    const auto players = CommandLine::number(arguments, "--split-test");
    return players ? std::optional<int>(int(*players)) : std::nullopt;
}

}  // namespace sorvanne::MPTestOptions
