#include "vehicle/Damage.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

TEST(DamageParts, OverlaySlotsNameTheirEntries) {
    const struct {
        const char* slot;
        std::optional<int> index;
    } cases[] = {
        {"DAMAGE0_FRONT", 0},      {"DAMAGE0_REAR", 1},      {"DAMAGE0_FRONTLEFT", 2}, {"DAMAGE0_FRONTRIGHT", 3},
        {"DAMAGE0_REARLEFT", 4},   {"DAMAGE0_REARRIGHT", 5}, {"DAMAGE0_TOP", std::nullopt},
        {"FRONT", std::nullopt},   {"DAMAGE1_FRONT", std::nullopt}, {"damage0_front", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DamageParts::overlayIndex(c.slot), c.index) << c.slot;
    EXPECT_EQ(DamageParts::overlayZones[3].zone, DamageZone::rfront);
    EXPECT_EQ(DamageState{}.level(DamageZone::bottom), 0);
}

}  // namespace
}  // namespace sorvanne
