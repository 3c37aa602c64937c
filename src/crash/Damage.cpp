/*
 * Maps a piece slot name to its overlay zone by stripping a fixed prefix and looking for an exact
 * match, or returns nothing.
 */
#include "crash/Damage.h"

namespace sorvanne::DamageParts {

std::optional<int> overlayIndex(std::string_view pieceSlot) {
    constexpr std::string_view prefix = "DAMAGE0_";
    if (!pieceSlot.starts_with(prefix)) return std::nullopt;
    pieceSlot.remove_prefix(prefix.size());
    for (size_t k = 0; k < overlayZones.size(); ++k)
        if (overlayZones[k].slot == pieceSlot) return static_cast<int>(k);
    return std::nullopt;
}

}  // namespace sorvanne::DamageParts
