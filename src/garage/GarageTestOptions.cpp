/*
 * Reads the garage tests' command-line options and checks the ones with a fixed set of answers.
 * Parsing is left to CommandLine; the functions here add defaults, limits and messages. A bad
 * screen or zone is reported with the accepted names, and the caller decides what happens next.
 */
#include "garage/GarageTestOptions.h"

#include "core/CommandLine.h"
#include "core/OptionTable.h"
#include "core/Warn.h"
#include "garage/GarageInfo.h"

#include <algorithm>
#include <climits>

namespace sorvanne {

std::optional<std::string> GarageTestOptions::value(const std::vector<std::string>& arguments,
                                                    const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

std::optional<int> GarageTestOptions::selectSteps(const std::vector<std::string>& arguments) {
    // The limit is applied while the count is still a double, because converting one beyond int's
    // range is undefined: 3000000000 becomes 2147483647.
    const auto steps = CommandLine::number(arguments, "--garage-select");
    // No screen has as many rows as an int counts: a larger count moves as far as that.
    return steps ? std::optional<int>(int(std::min(*steps, double(INT_MAX)))) : std::nullopt;
}

std::string GarageTestOptions::mode(const std::vector<std::string>& arguments) {
    return CommandLine::text(arguments, "--garage-mode").value_or("drive");
}

std::optional<std::string> GarageTestOptions::screen(const std::vector<std::string>& arguments) {
    constexpr std::string_view option = "--garage-screen";
    const std::optional<std::string> value = CommandLine::text(arguments, option);
    if (!value) return std::nullopt;
    // The screens are named exactly: another spelling opens none.
    const OptionRow& row = *findOption(option);
    // The accepted names come from the option's own table row, so the table must hold one for this
    // option.
    const std::vector<std::string> screens = optionNames(row);
    if (std::find(screens.begin(), screens.end(), *value) == screens.end())
        CommandLine::notAmong(option, *value, screens, row.instead);
    // An unknown name is returned as well, after the message.
    return value;
}

bool GarageTestOptions::zoneExists(const std::vector<GarageInfo>& garages, const std::string& option,
                                   const std::string& zone) {
    // Keys are gathered during the search, so a miss has the full list ready for its message.
    std::vector<std::string> keys;
    for (const GarageInfo& g : garages) {
        if (g.key() == zone || g.collection == zone) return true;
        keys.push_back(g.key());
    }
    warn("No existe la zona «" + zone + "»");
    CommandLine::notAmong(option, zone, keys, "la prueba no empieza");
    return false;
}

std::optional<std::string> GarageSceneTestOptions::value(const std::vector<std::string>& arguments,
                                                         const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

}  // namespace sorvanne
