// The standard HUD's police panels on the sample HUD, frame by frame without a GPU.
#include "frontend/FEAssets.h"
#include "frontend/FEHud.h"
#include "frontend/FERuntime.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sorvanne::test {
namespace fehudpursuit {

namespace fs = std::filesystem;
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

constexpr uint32_t kHeatMult = 0x7F91DA62, kHeatIcon = 0x6F85ED55, kHeatBar = 0x862824C9, kHeatBar2 = 0x4B2CBE1B;
// Order matters: index 2 is the middle bar, with two bars on each side of it.
constexpr uint32_t kBars[5] = {0xE0E0169B, 0x8EEEBD33, 0x47A4E2A9, 0x8E3653A6, 0x30F39A6F};
constexpr uint32_t kCtsValue = 0x3FF5F33C, kCopsNumbers = 0x814918CA;

struct Hud {
    Hud() {
        assets = FEAssets::make(kSampleCity, nullptr, nullptr);
        hud = FEHud::make(*assets, FEHud::Kind::standard);
    }
    FEObj* obj(uint32_t hash) const { return hud->pkg->find(hash); }
    // Gives 0 for a missing object as well as for one that has no script set.
    static uint32_t script(const FEObj* o) { return o && o->script ? o->script->id : 0; }
    void frame(const HudInput& in) { hud->update(16, in, true); }

    // Declared before hud and so destroyed after it, since the HUD is built from these assets.
    std::unique_ptr<FEAssets> assets;
    std::unique_ptr<FEHud> hud;
};

HudInput chase(float meter) {
    HudInput in;
    in.inPursuit = true;
    in.timeUntilBusted = meter;
    return in;
}

// The whole part of the heat gives the multiplier, hidden at 0.6, and the fraction moves the bars.
// Slot 35 falls from 175 to 0, on the first bar over the lower half of a level and on the second
// over the upper half: heat 2.25 leaves 175 − 350 × 0.25 = 87.5 and 175, heat 2.8 leaves 0 and 350
// × (1 − 0.8) = 70. At 2e6 the fraction is 0, so both stand at 175.
TEST(FEHudHeat, BarsMultiplierAndIconFollowTheHeatLevel) {
    const struct {
        float heat, bar, bar2;
        std::optional<std::string> mult;
        uint32_t multScript, icon;
    } cases[] = {{2.25f, 87.5f, 175, "x2", 0x41E1FEDC, FEHud::kActivate},
                 {2.8f, 0, 70, "x2", FEHud::kInit, 0xDA600155},
                 {0.6f, 0, 140, std::nullopt, 0, FEHud::kActivate},
                 {2e6f, 175, 175, "x2000000", 0x41E1FEDC, FEHud::kActivate}};
    for (const auto& c : cases) {
        Hud h;
        // The sample's images carry no pivot slots; give the bars theirs.
        for (const uint32_t bar : {kHeatBar, kHeatBar2}) h.obj(bar)->data.resize(36, 0);
        HudInput in;
        in.heat = c.heat;
        h.frame(in);
        EXPECT_FLOAT_EQ(h.obj(kHeatBar)->data[35], c.bar) << c.heat;
        EXPECT_FLOAT_EQ(h.obj(kHeatBar2)->data[35], c.bar2) << c.heat;
        const FEObj* mult = h.obj(kHeatMult);
        EXPECT_EQ(!(mult->flags & FEFlag::hidden), c.mult.has_value()) << c.heat;
        if (c.mult) {
            EXPECT_EQ(*mult->children[0]->text, *c.mult);
            EXPECT_EQ(Hud::script(mult), c.multScript) << c.heat;
        }
        EXPECT_EQ(Hud::script(h.obj(kHeatIcon)), c.icon) << c.heat;
    }
}

// The sign picks the side: a positive meter fills bars 1 and 0, a negative one bars 3 and 4, while
// the middle bar holds 10 in both cases. At −0.7 bar 3 has reached 30 and bar 4 has begun with 12.
TEST(FEHudPursuitBoard, BustMeterBarsFillOutwardsFromTheMiddle) {
    const struct {
        float meter;
        float widths[5];
    } cases[] = {{0.3f, {0, 15, 10, 0, 0}}, {-0.7f, {0, 0, 10, 30, 12}}};
    for (const auto& c : cases) {
        Hud h;
        h.frame(chase(c.meter));
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(h.obj(kBars[i])->data[14], c.widths[i], 1e-4) << c.meter << " bar " << i;
    }
}

TEST(FEHudPursuitBoard, CountersLeaveOutTheHelicopterAndADestroyedCopIsAnnounced) {
    Hud h;
    HudInput in = chase(0);
    in.copsEngaged = 4;
    in.heliInvolved = true;
    h.frame(in);
    EXPECT_EQ(*h.obj(kCopsNumbers)->text, "3");
    // The frame above had no destroyed cops, so this rise to 1 is what brings up the message.
    in.copsDestroyed = 1;
    in.lastCopDestroyedType = "copsuvl";
    in.lastCopDestroyedRep = 250;
    h.frame(in);
    EXPECT_EQ(FEHud::copDestroyedString("copsuvl"), 0x1BAAC57Fu);
    EXPECT_EQ(FEHud::copDestroyedString("coprhino"), std::nullopt);
    EXPECT_EQ(h.hud->gmPriority, 4);
    EXPECT_EQ(*h.obj(feHash("MESSAGE_TEXT"))->text, "TODOTERRENO FUERA +250");
    EXPECT_EQ(h.obj(0x6DD754EC)->handle, feHash("COPS_TAKENOUT_ICON"));
}

TEST(FEHudCostToState, EachRiseKeepsThePanelUpFor120Frames) {
    Hud h;
    HudInput in = chase(0);
    int lastShown = -1;
    // Runs well past frame 179, where the panel should last be up, so a panel that stayed or came
    // back would move lastShown.
    for (int frame = 0; frame < 400; ++frame) {
        in.costToState = frame < 60 ? 1000 : 2500;
        h.frame(in);
        if (h.hud->ctsOn) lastShown = frame;
    }
    EXPECT_EQ(lastShown, 60 + 119) << "120 frames from the second rise";
    EXPECT_EQ(*h.obj(kCtsValue)->text, "2,500");
}

TEST(FEHudRadar, LightsBrightenEachFrameAndDropBackEveryOneAndAHalfRanges) {
    Hud h;
    HudInput in;
    in.radarRange = 0.1f;  // a cycle of 0.15 s: nine frames of 16 ms
    std::vector<float> right;
    for (int i = 0; i < 12; ++i) {
        h.frame(in);
        right.push_back(h.obj(0x9F59065A)->data[19]);
    }
    // The light starts from 0.3 and gains 0.1 a frame, the first included: 0.3 + 7 × 0.1 = 1.0 at
    // index 6. Nine frames make 144 ms and ten make 160 ms, so index 9 is the first past the
    // cycle.
    EXPECT_NEAR(right[0], 0.4f, 1e-5);
    EXPECT_NEAR(right[6], 1.0f, 1e-5) << "capped at full";
    EXPECT_NEAR(right[9], 0.3f, 1e-5) << "the tenth frame passes 0.15 s";
    EXPECT_NEAR(right[10], 0.4f, 1e-5);
    h.frame(chase(0.2f));
    EXPECT_EQ(h.obj(0x9F59065A)->data[19], 0) << "a chase turns the lights off";
    EXPECT_EQ(h.hud->rdCycle, -1);
}

}  // namespace fehudpursuit
}  // namespace sorvanne::test
