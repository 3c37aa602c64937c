/*
 * Checks how fog and screen tint ease from one map zone's values to the next. Each test writes a
 * small effects.json, loads it through EffectsLibrary into a ZoneFog and asks for fog or tint at
 * chosen positions. A look-up changes state: each view keeps its last values and position, so the
 * order of calls in a test is part of what it checks.
 */
#include "core/Warn.h"
#include "fx/EffectsLibrary.h"
#include "fx/ZoneFog.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace sorvanne {
namespace fxzonefogtest {
namespace {

using Json = nlohmann::json;

// Two zones split at x = 500 over a 1000 m square: set 0 west, set 1 east.
Json split(const char* name, Json west, Json east) {
    return {{"name", name},
            {"rect", {0, 0, 1000, 1000}},
            {"sets", {west, east}},
            {"quads", {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}}};
}

ZoneFog zoneOf(Json layers) {
    // The folder and the library end with this function, so the returned ZoneFog has to answer
    // without either.
    test::TempFolder t;
    t.write("effects.json", Json{{"parameterMaps", layers}}.dump());
    ReportCapture quiet([](const std::string&) {});
    const EffectsLibrary library(t.path());
    return ZoneFog(library);
}

const glm::vec4 kWest(100, 100, 0, 1), kEast(900, 100, 0, 1);
// The checks below find the first number in params.z, the second in params.x, and the third and
// fourth, divided by 255, in red and green.
const Json kFogWest = {0.5, 20, 255, 0, 0, 1.0}, kFogEast = {1.0, 40, 0, 255, 0, 2.0};

TEST(ZoneFog, EasesTowardANewZoneByDistanceTravelled) {
    ZoneFog zone = zoneOf(Json::array({split("Normal Fog", kFogWest, kFogEast)}));
    // No "Fog Blend Distance" layer is given here, so 50 m is what applies without one.
    EXPECT_EQ(zone.blendDistance, 50.0f);
    // The first look-up takes its zone at once.
    auto f = zone.fog(0, glm::vec4(495, 100, 0, 1));
    ASSERT_TRUE(f);
    EXPECT_FLOAT_EQ(f->params.z, 0.5f);
    EXPECT_FLOAT_EQ(f->params.x, 20.0f);
    EXPECT_FLOAT_EQ(f->params.y, 1950.0f);
    EXPECT_FLOAT_EQ(f->params.w, 1.0f);
    EXPECT_FLOAT_EQ(f->colour.r, 1.0f);
    // 10 m into the east zone: 20 % of the way, 0.5 toward 1.0 gives 0.6.
    f = zone.fog(0, glm::vec4(505, 100, 0, 1));
    EXPECT_NEAR(f->params.z, 0.6f, 1e-6);
    // The same step of 10 / 50 = 0.2: 20 + 0.2 · (40 - 20) = 24, and green goes from 0 to 0.2.
    EXPECT_NEAR(f->params.x, 24.0f, 1e-5);
    EXPECT_NEAR(f->colour.g, 0.2f, 1e-6);
    // Standing still keeps the values.
    f = zone.fog(0, glm::vec4(505, 100, 0, 1));
    EXPECT_NEAR(f->params.z, 0.6f, 1e-6);
    // A jump past the blend distance takes the target at once.
    f = zone.fog(0, kEast);
    EXPECT_FLOAT_EQ(f->params.z, 1.0f);
}

TEST(ZoneFog, ViewsKeepTheirOwnHistory) {
    ZoneFog zone = zoneOf(Json::array({split("Normal Fog", kFogWest, kFogEast)}));
    ASSERT_TRUE(zone.fog(2, kEast));
    // Asking for view 2 first grows the list to three entries; the skipped views 0 and 1 hold no
    // values or position yet.
    ASSERT_EQ(zone.fogAcc.size(), 3u);
    EXPECT_FALSE(zone.fogAcc[0].last);
    EXPECT_FALSE(zone.fogAcc[1].lastXY);
    // View 0 starts fresh in the west although view 2 stands in the east.
    EXPECT_FLOAT_EQ(zone.fog(0, kWest)->params.z, 0.5f);
    EXPECT_FLOAT_EQ(zone.fog(2, kEast)->params.z, 1.0f);
}

TEST(ZoneFog, SetsAndLayersGiveTheirEdgeValues) {
    // Each case looks up `from`, then `to`, and checks the second answer.
    struct Case {
        const char* what;
        Json layers;
        glm::vec4 from, to;
        float firstValue;  // fog maximum, or the tint's red
        float scale;       // 0: not checked
        bool tint;
    };
    const Json blendZero = {{"name", "Fog Blend Distance"}, {"rect", {0, 0, 1000, 1000}}, {"sets", {{0.0}}}, {"quads", {0, 0, 0, 0}}};
    const Case cases[] = {
        {"blend distance 0 takes the target at once", {split("Normal Fog", kFogWest, kFogEast), blendZero},
         glm::vec4(495, 100, 0, 1), glm::vec4(505, 100, 0, 1), 1.0f, 0, false},
        {"density 0 gives the largest scale", Json::array({split("Normal Fog", {0.5, 0, 0, 0, 0, 0.0}, kFogEast)}), kWest, kWest,
         0.5f, 39000.0f, false},
        {"a maximum above 1 is clamped", Json::array({split("Normal Fog", {1.3, 0, 0, 0, 0, 1.0}, kFogEast)}), kWest, kWest, 1.0f,
         0, false},
        {"a set of another length replaces at once", Json::array({split("Normal Fog", kFogWest, {0.9, 0, 0, 0, 0, 1, 7})}),
         glm::vec4(495, 100, 0, 1), glm::vec4(505, 100, 0, 1), 0.9f, 0, false},
        {"the tint eases like the fog", Json::array({split("Screen Tint Midday", {1.0, 1, 1}, {2.0, 1, 1})}),
         glm::vec4(495, 100, 0, 1), glm::vec4(505, 100, 0, 1), 1.2f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZoneFog zone = zoneOf(c.layers);
        if (c.tint) {
            ASSERT_TRUE(zone.tint(0, c.from));
            // 1.0 + 0.2 · (2.0 - 1.0) = 1.2: a tint may exceed 1, while the fog maximum may not.
            EXPECT_NEAR(zone.tint(0, c.to)->r, c.firstValue, 1e-6);
            continue;
        }
        ASSERT_TRUE(zone.fog(0, c.from));
        // Sets of 6 and 7 numbers cannot be eased into each other: the answer is 0.9 at once, not
        // 0.5 + 0.2 · 0.4 = 0.58.
        const auto f = zone.fog(0, c.to);
        ASSERT_TRUE(f);
        EXPECT_NEAR(f->params.z, c.firstValue, 1e-6);
        if (c.scale > 0) {
            EXPECT_FLOAT_EQ(f->params.y, c.scale);
        }
    }
}

TEST(ZoneFog, MissingLayersOrShortSetsGiveNothing) {
    ZoneFog none = zoneOf(Json::array());
    EXPECT_FALSE(none.fog(0, kWest));
    EXPECT_FALSE(none.tint(0, kWest));
    // Fog needs six numbers and tint three, so sets of five and two give no answer.
    ZoneFog shortSets = zoneOf({split("Normal Fog", {0.5, 1, 2, 3, 4}, kFogEast), split("Screen Tint Midday", {1, 1}, {1, 1, 1})});
    EXPECT_FALSE(shortSets.fog(0, kWest));
    EXPECT_FALSE(shortSets.tint(0, kWest));
    // The east set is long enough, and the failed look-up before it does not stand in its way.
    EXPECT_TRUE(shortSets.tint(0, kEast));
}

}  // namespace
}  // namespace fxzonefogtest
}  // namespace sorvanne
