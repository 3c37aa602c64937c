/*
 * Reads race test settings from the argument list and looks an event key up in the database,
 * listing the known keys when the lookup fails.
 */
#include "race/RaceTestOptions.h"

#include "core/CommandLine.h"
#include "core/OptionTable.h"
#include "core/Warn.h"
#include "race/RaceData.h"

#include <algorithm>

namespace sorvanne::RaceTestOptions {

std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option) {
    return CommandLine::valueAfter(arguments, option);
}

std::optional<int> opponents(const std::vector<std::string>& arguments) {
    const auto n = CommandLine::number(arguments, "--opponents");
    // Tests whether a number was given, not its value, so "--opponents 0" yields 0 and not none.
    return n ? std::optional<int>(int(*n)) : std::nullopt;
}

const RaceEvent* event(const RaceDatabase& races, const std::string& option, const std::string& key,
                       std::string_view instead) {
    if (const RaceEvent* found = races.event(key)) return found;
    warn("No existe la prueba «" + key + "»");
    std::vector<std::string> keys;
    for (const auto& [id, index] : races.byId) keys.push_back(id);
    // Makes the listed keys independent of the order in which byId yields them.
    std::sort(keys.begin(), keys.end());
    CommandLine::notAmong(option, key, keys, instead);
    return nullptr;
}

}  // namespace sorvanne::RaceTestOptions
