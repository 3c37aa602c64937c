/*
 * Reads the ambience quadtree from effects.json and finds the zone under a point by walking down
 * from the root. load() checks the types and the float range but not the tree itself, so zone()
 * checks each node and set index as it meets it and answers 0 for a bad one. A loaded map is
 * handed out as const, and a lookup changes nothing in it.
 */
#include "audio/music/AmbienceMap.h"

#include "core/FileRead.h"
#include "core/DecimalText.h"
#include "core/JsonRead.h"
#include "core/Warn.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::kLoose;

// The quadtree's bounds: numbers within float range. One beyond it is told, and there is no map.
std::optional<std::vector<float>> bounds(const Json& rect, const std::string& place) {
    const std::optional<std::vector<double>> values = JsonRead::each(JsonRead::as::real)(rect, kLoose);
    if (!values) return std::nullopt;
    std::vector<float> out;
    for (size_t k = 0; k < values->size(); ++k) {
        const double v = (*values)[k];
        // The negated comparison also catches NaN and infinity, which `fabs(v) > max` would not do
        // for NaN.
        if (!(std::fabs(v) <= std::numeric_limits<float>::max())) {
            warn("Música: " + place + "[" + std::to_string(k) + "] " + decimalText(v) +
                 " no cabe en un float: sin zonas de ambiente");
            return std::nullopt;
        }
        out.push_back(float(v));
    }
    return out;
}

}  // namespace

std::shared_ptr<const AmbienceMap> AmbienceMap::load(const std::filesystem::path& root) {
    const std::optional<std::vector<uint8_t>> bytes = readFile(root / "effects.json");
    if (!bytes) return nullptr;
    const std::optional<Json> file =
        JsonRead::treeIfValid(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!file || !file->is_object()) return nullptr;
    const Json* maps = JsonRead::optional(*file, "parameterMaps");
    if (!maps || !maps->is_array()) return nullptr;
    // The first entry of that name wins; entries that are not objects or have no text name are
    // passed over.
    const Json* entry = nullptr;
    size_t at = 0;
    for (; at < maps->size() && !entry; ++at)
        if (const Json& m = (*maps)[at]; m.is_object())
            if (const Json* name = JsonRead::optional(m, "name"); name && name->is_string() && *name == "Ambience")
                entry = &m;
    if (!entry) return nullptr;
    const Json* rect = JsonRead::optional(*entry, "rect");
    const Json* sets = JsonRead::optional(*entry, "sets");
    auto map = std::make_shared<AmbienceMap>();
    // The loop steps once more after the match: an entry at index 2 leaves `at` at 3, hence the
    // minus one.
    const std::string place = (root / "effects.json").string() + ": parameterMaps[" + std::to_string(at - 1) + "].rect";
    std::optional<std::vector<float>> r = rect ? bounds(*rect, place) : std::nullopt;
    std::optional<std::vector<std::vector<int64_t>>> s =
        sets ? JsonRead::each(JsonRead::each(JsonRead::as::whole))(*sets, kLoose) : std::nullopt;
    if (!r || !s) return nullptr;
    map->rect = std::move(*r);
    map->sets = std::move(*s);
    // Missing quads are no failure: the list stays empty, and zone() then answers set 0's zone
    // everywhere.
    if (const Json* quads = JsonRead::optional(*entry, "quads"))
        map->quads = JsonRead::each(JsonRead::as::whole)(*quads, kLoose).value_or(std::vector<int64_t>{});
    return map;
}

// A point outside the bounds is not refused: each comparison sends it to the nearer side, so it
// ends in a leaf along the edge.
int64_t AmbienceMap::zone(float x, float y) const {
    auto zoneOf = [&](int64_t set) -> int64_t {
        if (set < 0 || set >= int64_t(sets.size()) || sets[size_t(set)].empty()) return 0;
        return sets[size_t(set)].front();
    };
    if (quads.empty()) return zoneOf(0);
    // Without four bounds the quarters are undefined.
    if (rect.size() < 4) return 0;
    float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    // The division drops an incomplete last node, so the four reads below stay inside the list.
    const int64_t nodes = int64_t(quads.size()) / 4;
    int64_t k = 0;
    for (int level = 0; level < kMaxLevels; ++level) {
        if (k < 0 || k >= nodes) return 0;
        const int64_t* q = quads.data() + 4 * k;
        // The root is never a valid first child, which leaves 0 free to mark a leaf; its second
        // number is then the set.
        if (q[0] == 0) return zoneOf(q[1]);
        // With bounds 0, 0, 100, 100 the point (60, 20) is east and south of (50, 50): it takes
        // q[2], and the box shrinks to x 50 to 100, y 0 to 50. A point right on a middle line goes
        // east or north.
        const float mx = (x0 + x1) * 0.5f, my = (y0 + y1) * 0.5f;
        const bool west = x < mx, south = y < my;
        k = west ? (south ? q[0] : q[1]) : (south ? q[2] : q[3]);
        (west ? x1 : x0) = mx;
        (south ? y1 : y0) = my;
    }
    return 0;
}

}  // namespace sorvanne
