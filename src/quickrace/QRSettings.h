#pragma once

#include <array>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace sorvanne {

namespace JsonRead {
class Reader;
}

// The player's quick-race choices, kept under "quickRace" in settings.json.
struct QRSettings {
    std::string mode = "circuit";  // a race kind's name: "sprint", "circuit", "knockout", …
    int region = 3;                // 0 college, 1 coastal, 2 city, 3 or more every area
    std::map<std::string, std::string> eventByMode;  // mode → the event chosen last
    int laps = 2;
    int traffic = 1;  // 0 … 3, into trafficDensity
    int opponents = 3;
    int splitOpponents = 0;
    int skill = 1;
    bool catchUp = true;
    bool police = false;
    bool reverse = false;
    std::vector<std::string> cars;  // the car ids of players 1 … n in the last race

    static constexpr std::array<const char*, 3> regions = {"college", "coastal", "city"};
    static constexpr std::array<float, 4> trafficDensity = {0.0f, 0.25f, 0.55f, 1.0f};

    // All twelve fields are required; throws Error over one that is missing or mistyped. Values are
    // kept as stored: the screens and the race start bring them within what they offer.
    static QRSettings decode(const JsonRead::Reader& reader);
    // The record stored under "quickRace", or all twelve defaults, told, unless every field is there
    // and of its type.
    static QRSettings load();
    // All twelve fields, as decode reads them.
    nlohmann::json encode() const;

    bool operator==(const QRSettings&) const = default;
};

}  // namespace sorvanne
