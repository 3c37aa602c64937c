#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

namespace JsonRead {
class Reader;
}

// The "multiplayer" key of settings.json.
struct MultiplayerConfig {
    std::string displays = "1";  // a count, or "all" for every screen
    int maxPlayers = 4;          // kept with the record; nothing reads it

    // Both fields are required; throws Error over one that is missing or mistyped.
    static MultiplayerConfig decode(const JsonRead::Reader& reader);

    bool operator==(const MultiplayerConfig&) const = default;
};

// How many displays and players a split-screen race uses: the stored record and this run's
// "--displays" and "--players".
class MultiplayerSettings {
public:
    // Reads settings.json once; later calls' arguments are not looked at.
    static MultiplayerSettings& shared(const std::vector<std::string>& arguments);
    explicit MultiplayerSettings(const std::vector<std::string>& arguments);

    // The record stored under "multiplayer", or both defaults, told, unless both fields are there and
    // of their type.
    static MultiplayerConfig load();

    // Displays for a race of that many human players, at least 1; always 1 without screens.
    int displaysFor(int players) const;

    MultiplayerConfig config;
    // The player count after "--players", 1 … 4; none when it is missing or not a number.
    std::optional<int> launchPlayers;
    // The running application's screens; unset in the windowless modes.
    std::function<int()> screens;
};

}  // namespace sorvanne
