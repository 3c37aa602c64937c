/*
 * Checks a car's damage model with tables of expected results: how a contact's arm and normal pick
 * a zone, how names map to numbers, which parts break with a zone, and what wrecking the whole car
 * does. A zone indexes the damage levels and a part's index is its bit in one 32-bit mask, so the
 * part checks compare that mask whole and an extra bit fails as surely as a lacking one. The state
 * tests build a fresh DamageState for each row, so no row depends on an earlier one.
 */
#include "vehicle/Damage.h"

#include <gtest/gtest.h>
#include <sstream>

namespace sorvanne {
namespace {

// A car 2 m wide, 1.4 m high and 4.8 m long: the bands split at |z| = 1.2, the corners at |x| = 0.5
// and the roof and underside at |y| = 0.35.
const glm::vec3 kDim{1.0f, 0.7f, 2.4f};

// Looks each name up through DamageParts::index, so the tables below need no slot numbers: BODY
// (0) and COP_SPOILER (2) give 1 | 4 = 5. Each name must be one that index knows, because its
// optional result is dereferenced directly. A repeated name sets the same bit again.
uint32_t bits(std::initializer_list<std::string_view> names) {
    uint32_t out = 0;
    for (const std::string_view name : names) out |= uint32_t(1) << *DamageParts::index(name);
    return out;
}

// Positive x is the car's right and positive z its front. For arm (0.6, 0, 2) with normal.x =
// -0.9, z is past 1.2, x is past 0.5 and the normal points inward beyond 0.8, so the zone is
// rfront; failing either x test leaves plain front. In the middle band a steep normal.y picks top
// or bottom, and otherwise arm.x > 0 means right and anything else left.
TEST(DamageZone, OfContactTable) {
    const struct {
        glm::vec3 arm, normal;
        DamageZone zone;
    } cases[] = {
        {{0, 0, 2}, {0, 0, -1}, DamageZone::front},
        {{0.6f, 0, 2}, {-0.9f, 0, 0}, DamageZone::rfront},
        {{0.6f, 0, 2}, {-0.8f, 0, 0}, DamageZone::front},   // the normal bound is strict
        {{0.5f, 0, 2}, {-0.9f, 0, 0}, DamageZone::front},   // so is the width bound
        {{0.6f, 0, 2}, {0.9f, 0, 0}, DamageZone::front},    // a normal pointing out of the car
        {{-0.6f, 0, 2}, {0.9f, 0, 0}, DamageZone::lfront},
        {{0, 0, -2}, {0, 0, 1}, DamageZone::rear},
        {{0.6f, 0, -2}, {-0.9f, 0, 0}, DamageZone::rrear},
        {{-0.6f, 0, -2}, {0.9f, 0, 0}, DamageZone::lrear},
        {{0, 0, 1.2f}, {0, 0, -1}, DamageZone::left},       // arm.z = dim.z / 2 is the middle band
        {{0, 0, -1.2f}, {0, 0, 1}, DamageZone::left},
        {{0, 0.5f, 0}, {0, -0.9f, 0}, DamageZone::top},
        {{0.3f, 0.5f, 0}, {0, -0.8f, 0}, DamageZone::right},
        {{0, -0.5f, 0}, {0, 0.9f, 0}, DamageZone::bottom},
        {{0, -0.5f, 2}, {0, 0.9f, 0}, DamageZone::front},   // under the nose is still the front
        {{0, -0.5f, 0}, {0, 0.9f, 0.9f}, DamageZone::bottom},  // normal.z plays no part
        {{0.01f, 0, 0}, {-1, 0, 0}, DamageZone::right},
        {{0, 0, 0}, {1, 0, 0}, DamageZone::left},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the inputs printed here identify the one that failed.
        std::ostringstream where;
        where << "arm " << c.arm.x << "," << c.arm.y << "," << c.arm.z << " normal " << c.normal.x << "," << c.normal.y;
        EXPECT_EQ(DamageZone::of(c.arm, c.normal, kDim), c.zone) << where.str();
    }
}

TEST(DamageZone, RawValuesAndNames) {
    for (int raw = 0; raw < DamageZone::kCount; ++raw) {
        const auto zone = DamageZone::fromRaw(raw);
        // Stops the test on an empty result, since the lines below dereference it.
        ASSERT_TRUE(zone) << raw;
        EXPECT_EQ(zone->rawValue(), raw);
        // allCases must stay in raw-value order, because its position is compared with the raw
        // value.
        EXPECT_EQ(DamageZone::allCases[size_t(raw)], *zone);
    }
    // The ten zones take raw values 0 to 9, so these are the nearest values outside on either
    // side.
    EXPECT_FALSE(DamageZone::fromRaw(10));
    EXPECT_FALSE(DamageZone::fromRaw(-1));
    std::ostringstream printed;
    printed << DamageZone(DamageZone::rfront) << " " << DamageZone(DamageZone::bottom);
    EXPECT_EQ(printed.str(), "rfront bottom");
}

TEST(DamageParts, IndexIsExactAndCaseSensitive) {
    EXPECT_EQ(DamageParts::index("BODY"), 0);
    EXPECT_EQ(DamageParts::index("COP_SPOILER"), 2);
    // Slot 21 is the last one: the full part mask used further down, 0x3fffff, has 22 bits.
    EXPECT_EQ(DamageParts::index("REAR_WINDOW"), 21);
    EXPECT_EQ(DamageParts::index("body"), std::nullopt);
    // A trailing space is not trimmed, so the name does not match.
    EXPECT_EQ(DamageParts::index("HOOD "), std::nullopt);
    EXPECT_EQ(DamageParts::index(""), std::nullopt);
}

TEST(DamageState, MarkingAZoneBreaksItsPartsAndTheSharedOnes) {
    // The lights and windows that break along with every zone except bottom, whose row expects no
    // bits at all. REAR_WINDOW is not among them.
    const uint32_t shared = bits({"LEFT_BRAKELIGHT", "RIGHT_BRAKELIGHT", "LEFT_HEADLIGHT", "RIGHT_HEADLIGHT",
                                  "FRONT_WINDOW", "REAR_LEFT_WINDOW", "FRONT_LEFT_WINDOW", "FRONT_RIGHT_WINDOW",
                                  "REAR_RIGHT_WINDOW"});
    const struct {
        DamageZone zone;
        uint32_t broken;
    } cases[] = {
        {DamageZone::front, shared | bits({"FRONT_BUMPER", "BUSHGUARD", "BODY", "HOOD", "COP_LIGHTS"})},
        {DamageZone::rear, shared | bits({"TRUNK", "REAR_BUMPER", "BODY"})},
        {DamageZone::left, shared | bits({"LEFT_DOOR", "LEFT_REAR_DOOR", "COP_LIGHTS", "BODY"})},
        {DamageZone::right, shared | bits({"RIGHT_DOOR", "RIGHT_REAR_DOOR", "BODY", "COP_LIGHTS"})},
        {DamageZone::lfront, shared | bits({"HOOD", "BODY"})},
        {DamageZone::rfront, shared | bits({"HOOD", "BODY"})},
        {DamageZone::lrear, shared | bits({"TRUNK", "BODY"})},
        {DamageZone::rrear, shared | bits({"TRUNK", "BODY"})},
        {DamageZone::top, shared | bits({"BUSHGUARD", "COP_LIGHTS", "HOOD", "BODY", "TRUNK", "RIGHT_DOOR",
                                         "RIGHT_REAR_DOOR", "LEFT_DOOR", "LEFT_REAR_DOOR"})},
        {DamageZone::bottom, 0},
    };
    for (const auto& c : cases) {
        DamageState state;
        state.markBroken(c.zone);
        EXPECT_EQ(state.brokenSlots, c.broken) << c.zone;
        // Bits already set stay set.
        state.brokenSlots |= bits({"REAR_WINDOW"});
        state.markBroken(c.zone);
        EXPECT_EQ(state.brokenSlots, c.broken | bits({"REAR_WINDOW"})) << c.zone;
    }
}

// The expected result is a maximum, not an assignment: total rises to at least 1 and each zone's
// level to at least 2. A total of 0.4 becomes 1, while 1.3 and a top level of 3 stay as they are.
TEST(DamageState, DestroyWrecksOnceAndNeverLowersAnything) {
    // 0x3fffff sets all 22 slots; clearing bit 2 (COP_SPOILER) and bit 21 (REAR_WINDOW) leaves
    // 0x1ffffb. These twenty parts are also the union of the zone lists in the test above, so a
    // part added to a zone there may need a change here.
    const uint32_t allButSpoilerAndRearWindow = 0x3fffff & ~(1u << 2) & ~(1u << 21);
    const struct {
        const char* name;
        float total;
        int levelOfTop;
        float totalAfter;
        int topAfter;
    } cases[] = {
        {"new car", 0, 0, 1, 2},
        {"dented", 0.4f, 1, 1, 2},
        {"already past its hit points", 1.3f, 3, 1.3f, 3},
    };
    for (const auto& c : cases) {
        DamageState state;
        state.total = c.total;
        // Only the top gets a starting level; the other zones start at 0 and must all reach 2,
        // bottom included, although marking bottom breaks no part.
        state.zones[DamageZone::top] = c.levelOfTop;
        // A value other than the default, so that destroy() resetting or raising the shock would
        // show.
        state.shock = 0.5f;
        state.destroy();
        EXPECT_FLOAT_EQ(state.total, c.totalAfter) << c.name;
        EXPECT_EQ(state.level(DamageZone::top), c.topAfter) << c.name;
        for (const DamageZone zone : DamageZone::allCases) {
            if (zone != DamageZone::top) {
                EXPECT_EQ(state.level(zone), 2) << c.name << " " << zone;
            }
        }
        EXPECT_EQ(state.brokenSlots, allButSpoilerAndRearWindow) << c.name;
        EXPECT_FLOAT_EQ(state.shock, 0.5f) << c.name;

        // A second destroy() must change nothing, so the copy is compared exactly, without the
        // float tolerance used above.
        const DamageState once = state;
        state.destroy();
        EXPECT_EQ(state.zones, once.zones) << c.name;
        EXPECT_EQ(state.total, once.total) << c.name;
        EXPECT_EQ(state.brokenSlots, once.brokenSlots) << c.name;
    }
}

// An overlay slot matches only with the exact DAMAGE0_ prefix and one of six zone suffixes; a bare
// zone name, another digit, lower case or TOP gives no index.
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
    // The index returned for DAMAGE0_FRONTRIGHT is 3, so entry 3 of overlayZones has to be rfront:
    // the slot names and that table must keep the same order.
    EXPECT_EQ(DamageParts::overlayZones[3].zone, DamageZone::rfront);
    EXPECT_EQ(DamageState{}.level(DamageZone::bottom), 0);
}

}  // namespace
}  // namespace sorvanne
