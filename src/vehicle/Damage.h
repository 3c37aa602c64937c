#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <glm/vec3.hpp>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace sorvanne {

// A body zone of a car. The raw value is the index into DamageState::zones.
class DamageZone {
public:
    enum Case : int { front, rear, left, right, lfront, rfront, lrear, rrear, top, bottom };
    static constexpr int kCount = 10;
    static const std::array<DamageZone, kCount> allCases;  // in raw-value order

    constexpr DamageZone(Case value) : value_(value) {}
    // None outside 0 … 9.
    static std::optional<DamageZone> fromRaw(int raw);
    // The zone a contact falls in. All three in the body frame (x right, y up, z forward): the
    // contact point from the body's origin, the contact normal (only x and y count) and the
    // half-extents of the crash bounds.
    static DamageZone of(glm::vec3 arm, glm::vec3 normal, glm::vec3 dim);

    constexpr operator Case() const { return value_; }
    constexpr int rawValue() const { return value_; }
    const char* name() const;  // the case name, for logs

private:
    Case value_;
};

std::ostream& operator<<(std::ostream& out, DamageZone zone);

// The damage record of one car, copied with the car state that holds it.
struct DamageState {
    std::array<int, DamageZone::kCount> zones{};  // level per zone; 0 is undamaged
    float total = 0;                              // share of the hit points; 1 or more is wrecked
    float shock = 0;                              // 0 … 1
    uint32_t brokenSlots = 0;                     // bit i: DamageParts::slots[i] is broken

    int level(DamageZone zone) const { return zones[size_t(zone.rawValue())]; }
    // Breaks every part of the zone's list; bits already set stay set.
    void markBroken(DamageZone zone);
    // Wrecks the car: total at least 1, every level at least 2, every zone's parts broken.
    void destroy();
};

namespace DamageParts {

// The damageable parts; a name's position is its bit in DamageState::brokenSlots.
inline constexpr std::array<std::string_view, 22> slots{
    "BODY",          "COP_LIGHTS",      "COP_SPOILER",      "HOOD",           "BUSHGUARD",         "FRONT_BUMPER",
    "REAR_BUMPER",   "TRUNK",           "LEFT_DOOR",        "RIGHT_DOOR",     "LEFT_REAR_DOOR",    "RIGHT_REAR_DOOR",
    "LEFT_HEADLIGHT", "RIGHT_HEADLIGHT", "LEFT_BRAKELIGHT",  "RIGHT_BRAKELIGHT", "FRONT_WINDOW",    "FRONT_LEFT_WINDOW",
    "FRONT_RIGHT_WINDOW", "REAR_LEFT_WINDOW", "REAR_RIGHT_WINDOW", "REAR_WINDOW"};

// The bit of a part name (exact case); none for any other name.
std::optional<int> index(std::string_view name);

// The parts that break when the zone is damaged; empty for the underside.
std::span<const std::string_view> zoneSlots(DamageZone zone);

struct OverlayZone {
    std::string_view name;
    DamageZone zone;
};

// The player's car model's damage overlays, in part order: overlay k is car part 9 + k.
inline constexpr std::array<OverlayZone, 6> overlayZones{{{"FRONT", DamageZone::front},
                                                          {"REAR", DamageZone::rear},
                                                          {"FRONTLEFT", DamageZone::lfront},
                                                          {"FRONTRIGHT", DamageZone::rfront},
                                                          {"REARLEFT", DamageZone::lrear},
                                                          {"REARRIGHT", DamageZone::rrear}}};

// The overlay whose name a model node's tag names as "DAMAGE0_" + name; none for any other tag slot.
std::optional<int> overlayIndex(std::string_view tagSlot);

}  // namespace DamageParts
}  // namespace sorvanne
