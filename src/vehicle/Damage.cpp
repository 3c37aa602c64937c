#include "vehicle/Damage.h"

namespace sorvanne::DamageParts {

std::optional<int> overlayIndex(std::string_view tagSlot) {
    constexpr std::string_view prefix = "DAMAGE0_";
    if (!tagSlot.starts_with(prefix)) return std::nullopt;
    tagSlot.remove_prefix(prefix.size());
    for (size_t k = 0; k < overlayZones.size(); ++k)
        if (overlayZones[k].slot == tagSlot) return static_cast<int>(k);
    return std::nullopt;
}

}  // namespace sorvanne::DamageParts
