#pragma once

// What the track select screen shows of the events on offer, apart from its package: the race
// kind of a mode, the areas, an event's name, length, best time and lock text, and the part of
// the minimap that frames its route.

#include "frontend/FEAssets.h"
#include "quickrace/QRTrack.h"

#include <cstdint>
#include <functional>
#include <glm/vec4.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanne {

struct CareerSave;

// A front-end string by name hash; none when the string table lacks it.
using QRStrings = std::function<std::optional<std::string>(uint32_t)>;

namespace QRTrackLists {

// The kind a quick-race mode names; circuit when it names none.
RaceEvent::Kind kind(const std::string& mode);
// The kind's name, the key of QRSettings::eventByMode.
std::string modeKey(const std::string& mode);

// Areas 0 college, 1 coastal, 2 city, 3 every area; any other stored value is brought into them.
inline constexpr int kAreas = 4;
int area(int region);
// Down (+1) after 3 gives 0, up (−1) before 0 gives 3.
int nextArea(int region, int step);

// The route's length in miles in English, else in kilometres, with one decimal: "3.1 mi".
std::string lengthText(float metres, const std::string& language, const QRStrings& strings);
// The save's best time of the event, else the string table's "no time" or "--:--.--".
std::string bestTimeText(const CareerSave* save, const std::string& eventID, const QRStrings& strings);
// Every "%s" becomes `s` and every "%d" becomes `d`, in one pass: what is put in is never read
// again as a marker, and nothing of the template reaches a printf-style call.
std::string fillTemplate(std::string_view pattern, std::string_view s, int64_t d);
// How a locked event of rival bin `bin` is won.
std::string lockText(int bin, const QRStrings& strings);
// The string table's name of the event ("TRACKNAME_15_1_1", then without "_R"), else its eventId.
std::string trackName(const RaceEvent& event, const QRStrings& strings);
// The route map texture: "TRACK_MAP_" and the eventId's key, "_R" added for a reverse id "…_r".
std::string mapTexture(const RaceEvent& event);
// The square of the minimap (u0, v0, u1, v1) round the route's points widened by 0.125 a side;
// the whole map without a usable calibration or without points.
glm::vec4 routeBounds(const RaceEvent& event, const FEAssets::MinimapIndex* minimaps);

}  // namespace QRTrackLists

// The route map's glide from one texture rectangle to another: one second on a smoothstep.
struct QRMapGlide {
    glm::vec4 from{0, 0, 1, 1}, to{0, 0, 1, 1};
    float t = 1;

    // From `start` to `goal`; without `animate` it stands at `goal` at once.
    void aim(glm::vec4 start, glm::vec4 goal, bool animate);
    // False once it stands still.
    bool advance(float dt);
    glm::vec4 current() const;
};

}  // namespace sorvanne
