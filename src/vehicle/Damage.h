#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace sorvanne {

// The car's damage zones; the order is the index into DamageState::zones.
enum class DamageZone : int { front, rear, left, right, lfront, rfront, lrear, rrear, top, bottom };
inline constexpr int kDamageZoneCount = 10;

// The damage record of one car. Level 0 is undamaged.
struct DamageState {
    std::array<int, kDamageZoneCount> zones{};
    float total = 0;
    float shock = 0;
    std::set<std::string> brokenSlots;

    int level(DamageZone zone) const { return zones[static_cast<size_t>(zone)]; }
};

namespace DamageParts {

struct OverlayZone {
    std::string_view slot;
    DamageZone zone;
};

// The car model's damage overlays, in part order: overlay k is car part 9 + k.
inline constexpr std::array<OverlayZone, 6> overlayZones{{{"FRONT", DamageZone::front},
                                                          {"REAR", DamageZone::rear},
                                                          {"FRONTLEFT", DamageZone::lfront},
                                                          {"FRONTRIGHT", DamageZone::rfront},
                                                          {"REARLEFT", DamageZone::lrear},
                                                          {"REARRIGHT", DamageZone::rrear}}};

// The overlay whose slot a model node's tag names as "DAMAGE0_" + slot; none for any other tag slot.
std::optional<int> overlayIndex(std::string_view tagSlot);

}  // namespace DamageParts
}  // namespace sorvanne
