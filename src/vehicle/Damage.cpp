/*
 * Sorts a contact on a car's body into one of ten zones and turns damaged zones into bits for
 * broken parts. A zone leads through zoneTable to its part names, and DamageParts::index turns
 * each name into its bit in DamageState::brokenSlots. The names tie the tables together, so a part
 * renamed in slots has to be renamed in the zone lists here too.
 */
#include "vehicle/Damage.h"

#include <algorithm>
#include <ostream>
#include <vector>

namespace sorvanne {
namespace {

// Every damaged zone but the underside breaks all four lamps and every window but the rear one.
constexpr std::array<std::string_view, 9> kShared{"LEFT_BRAKELIGHT", "RIGHT_BRAKELIGHT", "LEFT_HEADLIGHT",
                                                  "RIGHT_HEADLIGHT", "FRONT_WINDOW",     "REAR_LEFT_WINDOW",
                                                  "FRONT_LEFT_WINDOW", "FRONT_RIGHT_WINDOW", "REAR_RIGHT_WINDOW"};

const std::array<std::vector<std::string_view>, DamageZone::kCount>& zoneTable() {
    // Built on the first call and kept until the program ends, so the spans zoneSlots hands out
    // stay valid.
    static const auto table = [] {
        std::array<std::vector<std::string_view>, DamageZone::kCount> t;
        t[DamageZone::front] = {"FRONT_BUMPER", "BUSHGUARD", "BODY", "HOOD", "COP_LIGHTS"};
        t[DamageZone::rear] = {"TRUNK", "REAR_BUMPER", "BODY"};
        t[DamageZone::left] = {"LEFT_DOOR", "LEFT_REAR_DOOR", "FRONT_LEFT_WINDOW", "REAR_LEFT_WINDOW", "COP_LIGHTS", "BODY"};
        t[DamageZone::right] = {"RIGHT_DOOR", "RIGHT_REAR_DOOR", "BODY", "COP_LIGHTS"};
        t[DamageZone::lfront] = {"HOOD", "BODY"};
        t[DamageZone::rfront] = {"HOOD", "BODY"};
        t[DamageZone::lrear] = {"TRUNK", "BODY"};
        t[DamageZone::rrear] = {"TRUNK", "BODY"};
        t[DamageZone::top] = {"BUSHGUARD", "COP_LIGHTS", "HOOD", "BODY", "TRUNK",
                              "RIGHT_DOOR", "RIGHT_REAR_DOOR", "LEFT_DOOR", "LEFT_REAR_DOOR"};
        // Zones 0 to 8 get the shared names; bottom, zone 9, stays empty. The left list then holds
        // its two windows twice, which makes no difference to markBroken because it ORs bits.
        for (int zone = 0; zone < DamageZone::bottom; ++zone)
            t[size_t(zone)].insert(t[size_t(zone)].end(), kShared.begin(), kShared.end());
        return t;
    }();
    return table;
}

}  // namespace

const std::array<DamageZone, DamageZone::kCount> DamageZone::allCases{front, rear,   left,   right, lfront,
                                                                      rfront, lrear, rrear, top,   bottom};

std::optional<DamageZone> DamageZone::fromRaw(int raw) {
    if (raw < 0 || raw >= kCount) return std::nullopt;
    return DamageZone(Case(raw));
}

DamageZone DamageZone::of(glm::vec3 arm, glm::vec3 normal, glm::vec3 dim) {
    const float hx = dim.x / 2, hy = dim.y / 2, hz = dim.z / 2;
    // A corner needs a contact in the outer quarter of the width and a normal pointing across the car.
    const bool rightCorner = arm.x > hx && normal.x < -0.8f;
    const bool leftCorner = normal.x > 0.8f && arm.x < -hx;
    if (arm.z > hz) return rightCorner ? rfront : leftCorner ? lfront : front;
    if (arm.z < -hz) return rightCorner ? rrear : leftCorner ? lrear : rear;
    if (arm.y > hy && normal.y < -0.8f) return top;
    if (arm.y < -hy && normal.y > 0.8f) return bottom;
    return arm.x > 0 ? right : left;
}

const char* DamageZone::name() const {
    static constexpr const char* kNames[kCount] = {"front", "rear",  "left",  "right", "lfront",
                                                   "rfront", "lrear", "rrear", "top",   "bottom"};
    return kNames[value_];
}

std::ostream& operator<<(std::ostream& out, DamageZone zone) { return out << zone.name(); }

void DamageState::markBroken(DamageZone zone) {
    // A name that is not in slots is skipped. The 22 positions fit the 32 bits; FRONT_BUMPER, at
    // position 5, sets the value 32.
    for (const std::string_view name : DamageParts::zoneSlots(zone))
        if (const auto bit = DamageParts::index(name)) brokenSlots |= uint32_t(1) << *bit;
}

void DamageState::destroy() {
    // Taking the maximum keeps a higher total or level, so a second call changes nothing.
    total = std::max(total, 1.0f);
    for (int& level : zones) level = std::max(level, 2);
    for (const DamageZone zone : DamageZone::allCases) markBroken(zone);
}

namespace DamageParts {

std::optional<int> index(std::string_view name) {
    const auto it = std::find(slots.begin(), slots.end(), name);
    if (it == slots.end()) return std::nullopt;
    return int(it - slots.begin());
}

std::span<const std::string_view> zoneSlots(DamageZone zone) { return zoneTable()[size_t(zone.rawValue())]; }

std::optional<int> overlayIndex(std::string_view tagSlot) {
    constexpr std::string_view prefix = "DAMAGE0_";
    if (!tagSlot.starts_with(prefix)) return std::nullopt;
    tagSlot.remove_prefix(prefix.size());
    // Whole names are compared, so DAMAGE0_FRONTLEFT gives 2 and is not taken for FRONT.
    for (size_t k = 0; k < overlayZones.size(); ++k)
        if (overlayZones[k].name == tagSlot) return static_cast<int>(k);
    return std::nullopt;
}

}  // namespace DamageParts
}  // namespace sorvanne
