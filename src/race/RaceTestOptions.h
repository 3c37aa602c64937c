#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {
class RaceDatabase;
struct RaceEvent;
}  // namespace sorvanne

namespace sorvanne::RaceTestOptions {

// The argument after the option's first occurrence in the argument list; none when absent or last.
std::optional<std::string> value(const std::vector<std::string>& arguments, const std::string& option);

// "--opponents" as a whole number with an optional sign (the race takes at most the event's
// opponents, none below 0); none when absent or not a whole number.
std::optional<int> opponents(const std::vector<std::string>& arguments);

// The event `key` names; none, after one line naming the option, the key and the events there are
// ("<instead>" closing it), when no event has that key.
const RaceEvent* event(const RaceDatabase& races, const std::string& option, const std::string& key,
                       std::string_view instead);

}  // namespace sorvanne::RaceTestOptions
