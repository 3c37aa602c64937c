/*
 * Works out how many displays a split-screen race uses, from the stored record, this run's
 * arguments and the screens present. The constructor loads the record and then lets the arguments
 * override it, and displaysFor limits the wanted count each time it is asked.
 */
#include "quickrace/MultiplayerSettings.h"

#include "core/JsonRead.h"
#include "core/OptionTable.h"
#include "core/SettingsFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace sorvanne {

MultiplayerConfig MultiplayerConfig::decode(const JsonRead::Reader& r) {
    return {r.string("displays"), r.integer("maxPlayers")};
}

MultiplayerConfig MultiplayerSettings::load() {
    return SettingsFile::record("multiplayer", &MultiplayerConfig::decode);
}

MultiplayerSettings& MultiplayerSettings::shared(const std::vector<std::string>& arguments) {
    static MultiplayerSettings settings(arguments);
    return settings;
}

MultiplayerSettings::MultiplayerSettings(const std::vector<std::string>& arguments)
    : config(load()) {
    if (const auto displays = CommandLine::text(arguments, "--displays")) {
        config.displays = *displays;
        std::transform(config.displays.begin(), config.displays.end(), config.displays.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // Text that is neither "all" nor a count is reported but stays in config; displaysFor then
        // falls back to 1.
        if (config.displays != "all" && !readCount(config.displays))
            CommandLine::refused("--displays", *displays, "se usa 1");
    }
    if (const auto players = CommandLine::number(arguments, "--players")) launchPlayers = int(*players);
}

int MultiplayerSettings::displaysFor(int players) const {
    const int present = screens ? screens() : 0;
    if (present < 1) return 1;
    const int64_t wanted = config.displays == "all" ? present : readCount(config.displays).value_or(1);
    // Two players with "all" on three screens get 2 displays; four players with "3" on two screens
    // also get 2. The outer max lifts a zero to 1.
    return int(std::max<int64_t>(1, std::min<int64_t>({players, wanted, present})));
}

}  // namespace sorvanne
