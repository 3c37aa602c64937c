#include "quickrace/MultiplayerSettings.h"

#include "core/JsonRead.h"
#include "core/OptionTable.h"
#include "core/SettingsFile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace sorvanne {
namespace {

// A decimal count with an optional sign; counts past 64 bits are no number.
std::optional<int64_t> signedDecimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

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
    if (CommandLine::text(arguments, "--displays")) config.displays = CommandLine::name(arguments, "--displays").value_or("1");
    if (const auto players = CommandLine::number(arguments, "--players")) launchPlayers = int(*players);
}

int MultiplayerSettings::displaysFor(int players) const {
    const int present = screens ? screens() : 0;
    if (present < 1) return 1;
    const int64_t wanted = config.displays == "all" ? present : signedDecimal(config.displays).value_or(1);
    return int(std::max<int64_t>(1, std::min<int64_t>({players, wanted, present})));
}

}  // namespace sorvanne
