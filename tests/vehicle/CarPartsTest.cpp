/*
 * Checks which primitives of a car model are drawn, first for a choice of kit, hood and spoiler,
 * then for a preset that lists nodes by name. Both functions under test return one flag per
 * primitive, and the shown helper turns the flags into node names in model order. The two tests
 * share one model, whose slots offer different kits and styles so that the fallbacks have
 * something to act on.
 */
#include "vehicle/Car.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

GLBPrimitive prim(const std::string& node, std::optional<CarPiece> piece = std::nullopt) {
    GLBPrimitive p;
    p.nodeName = node;
    p.piece = std::move(piece);
    return p;
}

CarPiece tag(const std::string& slot, std::optional<int> kit = std::nullopt, bool stock = false,
               const std::string& kind = "pieza", std::optional<int> style = std::nullopt,
               std::optional<std::string> variant = std::nullopt) {
    // The piece takes style before stock, unlike the parameters of this helper. CAPO2, for
    // example, passes no kit and ends up with style 2.
    return CarPiece{slot, kit, style, stock, kind, std::move(variant)};
}

// The names of the shown primitives.
std::vector<std::string> shown(const std::vector<GLBPrimitive>& prims, const std::vector<bool>& visible) {
    std::vector<std::string> names;
    // The at() call throws if there are fewer flags than primitives, so a short result fails the
    // test instead of being read past its end.
    for (size_t i = 0; i < prims.size(); ++i)
        if (visible.at(i)) names.push_back(prims[i].nodeName);
    return names;
}

// A model offering every kind of choice.
std::vector<GLBPrimitive> model() {
    // MIRROR, DENT and DECAL appear in none of the lists expected for a parts choice. DENT and
    // DECAL are flagged as stock, so that flag alone does not make a part visible.
    return {prim("CHASIS"),  // untagged: always shown
            prim("BODY0", tag("BODY", 0)),
            prim("BODY3", tag("BODY", 3)),
            prim("BUMPER0", tag("FRONT_BUMPER", 0)),
            prim("BUMPER0_DMG", tag("FRONT_BUMPER", 0, false, "pieza", std::nullopt, "DAMAGE0")),
            prim("SKIRT1_DMG", tag("SKIRTS", 1, false, "pieza", std::nullopt, "DAMAGE0")),
            prim("HOOD", tag("HOOD", std::nullopt, true)),
            prim("CAPO2", tag("HOOD", std::nullopt, false, "capo", 2)),
            prim("SPOILER", tag("SPOILER", std::nullopt, true)),
            prim("WING", tag("SPOILER", std::nullopt, true, "aleron")),
            prim("USB0", tag("UNIVERSAL_SPOILER_BASE", 0)),
            prim("USB3", tag("UNIVERSAL_SPOILER_BASE", 3)),
            prim("MIRROR", tag("MIRRORS", std::nullopt, false)),
            prim("DENT", tag("DAMAGE0_FRONT", 0, true, "dano")),
            prim("DECAL", tag("DECAL_HOOD", std::nullopt, true, "calcomania"))};
}

TEST(CarVisibleParts, PartsChoiceShowsKitsHoodsAndSpoilers) {
    struct Case {
        const char* name;
        CarConfig config;
        std::vector<std::string> expected;
    };
    // An empty config acts as kit 0. BUMPER0_DMG stays hidden because BUMPER0 fills the same slot
    // and kit undamaged. Hood 2 replaces the stock hood, but hood 7 matches nothing and the stock
    // one returns. A chosen spoiler hides SPOILER, keeps WING, and brings in the mount of the
    // chosen kit: USB0 for kit 0, USB3 for kit 3.
    const std::vector<Case> cases{
        {"stock", {}, {"CHASIS", "BODY0", "BUMPER0", "HOOD", "SPOILER", "WING"}},
        // Kit 3 where the slot offers it, kit 0 where it does not.
        {"kit 3", {3, std::nullopt, std::nullopt}, {"CHASIS", "BODY3", "BUMPER0", "HOOD", "SPOILER", "WING"}},
        // The only part of kit 1 in its slot shows even as a damaged variant.
        {"kit 1", {1, std::nullopt, std::nullopt}, {"CHASIS", "BODY0", "BUMPER0", "SKIRT1_DMG", "HOOD", "SPOILER", "WING"}},
        {"hood 2", {0, 2, std::nullopt}, {"CHASIS", "BODY0", "BUMPER0", "CAPO2", "SPOILER", "WING"}},
        {"hood 7 missing", {0, 7, std::nullopt}, {"CHASIS", "BODY0", "BUMPER0", "HOOD", "SPOILER", "WING"}},
        {"spoiler", {0, std::nullopt, "ALA"}, {"CHASIS", "BODY0", "BUMPER0", "HOOD", "WING", "USB0"}},
        {"spoiler kit 3", {3, std::nullopt, "ALA"}, {"CHASIS", "BODY3", "BUMPER0", "HOOD", "WING", "USB3"}},
    };
    const std::vector<GLBPrimitive> prims = model();
    for (const auto& c : cases) EXPECT_EQ(shown(prims, Car::visibleParts(prims, c.config)), c.expected) << c.name;
}

TEST(CarVisibleParts, PresetShowsItsOwnNamedNodes) {
    const std::vector<GLBPrimitive> prims = model();
    CarPreset preset;
    // The last two fields name the model and the node within it, and the model is compared with
    // the "CAR" argument passed below.
    preset.solids = {{"BODY", "P", "CAR", "BODY3"},
                     {"DECAL_HOOD", "P", "CAR", "DECAL"},   // decals are never drawn
                     {"MIRRORS", "P", "OTHER", "MIRROR"},   // another model's node
                     {"UNIVERSAL_SPOILER_BASE", "P", "CAR", "USB0"}};
    // A preset does not fall back to stock parts: BUMPER0 and HOOD are absent because no solid
    // names them. USB0 is named and belongs to this car, yet stays hidden while the preset has no
    // spoiler.
    EXPECT_EQ(shown(prims, Car::presetParts(prims, preset, "CAR")), (std::vector<std::string>{"CHASIS", "BODY3"}));

    // A borrowed spoiler keeps the car's own mount.
    preset.solids.push_back({"SPOILER", "P", "OTHER", "WING_B"});
    EXPECT_EQ(shown(prims, Car::presetParts(prims, preset, "CAR")),
              (std::vector<std::string>{"CHASIS", "BODY3", "USB0"}));
}

}  // namespace
}  // namespace sorvanne::test
