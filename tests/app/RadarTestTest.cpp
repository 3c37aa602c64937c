#include "app/RadarTestMode.h"

#include "frontend/MapIcons.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

TEST(RadarTest, KindsAreCountedAndListedInAscendingOrderOfTheirNames) {
    using K = HudIconKind;
    struct Case {
        std::vector<K> kinds;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{K::safehouse}, "safehouse 1"},
        // Capitals sort before small letters: speedCam before speedtrapRace.
        {{K::speedtrapRace, K::sprint, K::carLot, K::speedCam, K::sprint, K::circuit, K::pursuitBreaker},
         "carLot 1, circuit 1, pursuitBreaker 1, speedCam 1, speedtrapRace 1, sprint 2"},
        {{K::hidingSpot, K::rival, K::shop, K::drag, K::knockout, K::tollbooth},
         "drag 1, hidingSpot 1, knockout 1, rival 1, shop 1, tollbooth 1"},
    };
    for (const Case& c : cases) {
        std::vector<HudIcon> icons;
        for (K kind : c.kinds) icons.push_back({kind, {0, 0}});
        EXPECT_EQ(RadarTest::kindCounts(icons), c.text);
    }
}

}  // namespace
}  // namespace sorvanne
