/*
 * Computes what the track select screen shows for a mode, an area and an event, and moves the
 * route map from one view to the next. Texts are looked up by hash through the QRStrings callback
 * and fall back to built-in wording. routeBounds turns a route into a square of the minimap;
 * QRMapGlide takes such rectangles in aim, moves in advance and is read with current.
 */
#include "quickrace/QRTrackLists.h"

#include "career/CareerSave.h"
#include "frontend/FEHud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sorvanne::QRTrackLists {
namespace {

constexpr uint32_t kMilesUnit = 0x867DCFD9, kKilometresUnit = 0x8569A26A, kNoTime = 0x472AA00A, kLockTemplate = 0xBD563BE5;
constexpr float kMilesPerMetre = 0.000621371f, kKilometresPerMetre = 0.001f;
// The route is framed with this much of the map round it on every side.
constexpr float kMargin = 0.125f;

std::string text(const QRStrings& strings, uint32_t hash, const char* fallback) {
    // An empty std::function throws when called, so a caller without a string table gets the
    // fallback instead.
    if (strings)
        if (std::optional<std::string> found = strings(hash)) return *found;
    return fallback;
}

// The eventId as texture and string names carry it: "15.1.1.r" → "15_1_1_R".
std::string nameKey(const std::string& eventID) {
    std::string key = eventID;
    for (char& c : key) c = c == '.' ? '_' : c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    return key;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

RaceEvent::Kind kind(const std::string& mode) { return RaceEvent::kindNamed(mode).value_or(RaceEvent::Kind::circuit); }

std::string modeKey(const std::string& mode) { return std::string(RaceEvent::kindName(kind(mode))); }

int area(int region) { return std::clamp(region, 0, kAreas - 1); }

// C++ keeps the sign of a remainder: from area 0 a step up gives −1 % 4 = −1, which the added 4
// and the second remainder turn into 3.
int nextArea(int region, int step) { return ((area(region) + (step > 0 ? 1 : -1)) % kAreas + kAreas) % kAreas; }

std::string lengthText(float metres, const std::string& language, const QRStrings& strings) {
    const bool english = language == "english";
    // 5000 metres give 3.106855, printed as "3.1", in English and "5.0" otherwise. A length that
    // is not finite prints as "0.0".
    const double value = double(metres) * double(english ? kMilesPerMetre : kKilometresPerMetre);
    char number[64];
    std::snprintf(number, sizeof number, "%.1f", std::isfinite(value) ? value : 0.0);
    return std::string(number) + " " + (english ? text(strings, kMilesUnit, "mi") : text(strings, kKilometresUnit, "km"));
}

std::string bestTimeText(const CareerSave* save, const std::string& eventID, const QRStrings& strings) {
    if (save) {
        const auto best = save->bestTimes.find(eventID);
        if (best != save->bestTimes.end()) return FEHud::timeString(best->second);
    }
    return text(strings, kNoTime, "--:--.--");
}

std::string fillTemplate(std::string_view pattern, std::string_view s, int64_t d) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
            out += pattern[i + 1] == 's' ? std::string(s) : std::to_string(d);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string lockText(int bin, const QRStrings& strings) {
    char name[48];
    // Bin 5 asks for "BLACKLIST_RIVAL_05_AKA"; without that string the name becomes "Rival 5".
    std::snprintf(name, sizeof name, "BLACKLIST_RIVAL_%02d_AKA", bin);
    std::optional<std::string> rival = strings ? strings(feHash(name)) : std::nullopt;
    const std::string pattern =
        text(strings, kLockTemplate, "Desbloquea esta pista^al derrotar a %s,^miembro %d de la Zuredurov.");
    return fillTemplate(pattern, rival ? *rival : "Rival " + std::to_string(bin), bin);
}

std::string trackName(const RaceEvent& event, const QRStrings& strings) {
    const std::string key = nameKey(event.eventId);
    if (strings) {
        if (std::optional<std::string> name = strings(feHash("TRACKNAME_" + key))) return *name;
        // The second try drops each "_R" from the key, so "15_1_1_R" is looked up as "15_1_1" and
        // a reverse event can share the forward one's name.
        std::string forward;
        for (size_t i = 0; i < key.size(); ++i) {
            if (key.compare(i, 2, "_R") == 0) {
                ++i;
                continue;
            }
            forward += key[i];
        }
        if (std::optional<std::string> name = strings(feHash("TRACKNAME_" + forward))) return *name;
    }
    return event.eventId;
}

std::string mapTexture(const RaceEvent& event) {
    std::string key = nameKey(event.eventId);
    // The reverse mark may sit in the id alone: eventId "15.1.1" with an id ending in "_r" gives
    // "TRACK_MAP_15_1_1_R". A key that already ends in "_R" gets no second one.
    if (!endsWith(key, "_R") && endsWith(event.id, "_r")) key += "_R";
    return "TRACK_MAP_" + key;
}

glm::vec4 routeBounds(const RaceEvent& event, const FEAssets::MinimapIndex* minimaps) {
    const glm::vec4 whole(0, 0, 1, 1);
    if (!minimaps || !minimaps->calibration) return whole;
    const FEAssets::MinimapIndex::Calib& calib = *minimaps->calibration;
    // Outside the data's contract: nothing to place the route by.
    if (calib.upperLeft.size() < 2 || !(calib.widthMetres > 0) || !std::isfinite(calib.widthMetres)) return whole;

    float u0 = 1e9f, v0 = 1e9f, u1 = -1e9f, v1 = -1e9f;
    bool any = false;
    auto add = [&](const std::vector<float>& pos) {
        if (pos.size() < 2) return;
        const float u = (pos[0] - calib.upperLeft[0]) / calib.widthMetres;
        // v runs against the world's second coordinate: a point level with upperLeft[1] lands at
        // 1, and one a map width above that at 0.
        const float v = 1 - (pos[1] - calib.upperLeft[1]) / calib.widthMetres;
        if (!std::isfinite(u) || !std::isfinite(v)) return;
        u0 = std::min(u0, u), u1 = std::max(u1, u);
        v0 = std::min(v0, v), v1 = std::max(v1, v);
        any = true;
    };
    for (const RaceMarker& m : event.checkpoints) add(m.pos);
    if (event.start) add(event.start->pos);
    if (event.finish) add(event.finish->pos);
    for (const RaceSpeedtrap& trap : event.speedtraps) add(trap.pos);
    if (!any) return whole;

    u0 -= kMargin, v0 -= kMargin, u1 += kMargin, v1 += kMargin;
    // The longer side sets the square, which keeps the route's proportions. A route over u 0.4 …
    // 0.6 and v 0.3 … 0.4 widens to 0.45 by 0.35, so half is 0.225 and the result is (0.275,
    // 0.125, 0.725, 0.575). The square is not held within 0 … 1, so a route near the map's edge
    // gives a view reaching past it.
    const float half = std::max(u1 - u0, v1 - v0) / 2;
    const float cu = (u0 + u1) / 2, cv = (v0 + v1) / 2;
    return {cu - half, cv - half, cu + half, cv + half};
}

}  // namespace sorvanne::QRTrackLists

namespace sorvanne {

void QRMapGlide::aim(glm::vec4 start, glm::vec4 goal, bool animate) {
    to = goal;
    from = animate ? start : goal;
    t = animate ? 0 : 1;
}

bool QRMapGlide::advance(float dt) {
    if (t >= 1) return false;
    // Frame steps that add up to a second in exact numbers may fall a rounding short of it.
    if (dt > 0) t = t + dt > 1 - 1e-5f ? 1 : t + dt;
    // The step that reaches 1 still returns true, so that the caller draws the goal before the
    // glide counts as still.
    return true;
}

glm::vec4 QRMapGlide::current() const {
    if (t >= 1) return to;
    // Slow at both ends: t = 0.25 has covered 0.15625 of the way, t = 0.5 exactly half.
    const float s = t * t * (3 - 2 * t);
    return from + s * (to - from);
}

}  // namespace sorvanne
