// The HUD's minimap on the sample HUD, frame by frame without a GPU: the sample map is 1400 m wide
// with its upper left value at (0, 0), so a world point (x, y) lies at u = x / 1400,
// v = 1 − y / 1400.
#include "frontend/FEAssets.h"
#include "frontend/FEDrawList.h"
#include "frontend/FEHud.h"
#include "frontend/FERuntime.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

namespace sorvanne::test {
namespace fehudminimap {

namespace fs = std::filesystem;
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
constexpr float kMap = 1400;

struct Hud {
    explicit Hud(const fs::path& root = kSampleCity) {
        assets = FEAssets::make(root, nullptr, nullptr);
        hud = FEHud::make(*assets, FEHud::Kind::standard);
    }
    FEObj* obj(const std::string& name) const { return hud->pkg->find(feHash(name)); }
    static bool shown(const FEObj* o) { return o && !(o->flags & FEFlag::hidden); }
    // The rotation about z a setter wrote, in degrees.
    static float rotZ(const FEObj* o) { return 2 * std::atan2(o->data[12], o->data[13]) * 180 / 3.1415925f; }
    // The player at a world point, heading along `dir`.
    void frame(glm::vec2 at, glm::vec2 dir = {0, 1}, HudInput in = {}) {
        in.playerPos = at;
        in.playerDir = dir;
        hud->update(16, in, true);
    }
    // A world point at map coordinate (u, v).
    static glm::vec2 world(float u, float v) { return {u * kMap, (1 - v) * kMap}; }
    uint32_t chop(int index) const { return feHash(hud->mmMap + "_CHOP" + std::to_string(index)); }

    std::unique_ptr<FEAssets> assets;
    std::unique_ptr<FEHud> hud;
};

TEST(FEHudMinimap, PlaceIconSitsOnTheRimBeyondTheFrameAndFadesOut) {
    Hud h;
    ASSERT_TRUE(h.hud);
    h.hud->mmTarget = {0.5f, 0.5f};
    h.hud->mmCentre = {-250, 165};
    const FEHud::MapCalib calib{{0, 0}, kMap, 0};
    FEObj* icon = h.obj("SHOP_0");
    ASSERT_TRUE(icon);
    const struct {
        float away;  // map units east of the player
        float x;     // canvas x
        float alpha;
    } cases[] = {{0.05f, -250 + 0.05f * 1024, 255}, {0.1f, -250 + 0.06f * 1024, 255}, {0.2f, -250 + 0.06f * 1024, 72},
                 {0.3f, -250 + 0.06f * 1024, 0}};
    for (const auto& c : cases) {
        h.hud->pkg->setVisible(icon, false);
        h.hud->placeIcon(Hud::world(0.5f + c.away, 0.5f), {0, 1}, icon, calib, 0);
        EXPECT_NEAR(icon->data[7], c.x, 0.01f) << c.away;
        EXPECT_NEAR(icon->data[8], 165, 0.01f) << c.away;
        EXPECT_EQ(icon->data[3], c.alpha) << c.away;
        EXPECT_TRUE(Hud::shown(icon)) << c.away << ": shown even when faded out";
        EXPECT_NEAR(Hud::rotZ(icon), 0, 1e-3) << "heading north on a north-up map";
    }
    // Turned with the map: a point east of a player heading east is straight ahead, above the centre.
    h.hud->placeIcon(Hud::world(0.55f, 0.5f), {1, 0}, icon, calib, -90);
    EXPECT_NEAR(icon->data[7], -250, 0.01f);
    EXPECT_NEAR(icon->data[8], 165 - 0.05f * 1024, 0.01f);
    EXPECT_NEAR(Hud::rotZ(icon), 0, 1e-3);
}

TEST(FEHudMinimap, APinnedMarkerStaysOnTheRimAtFullStrengthHoweverFar) {
    Hud h;
    ASSERT_TRUE(h.hud);
    h.hud->mmTarget = {0.5f, 0.5f};
    h.hud->mmCentre = {-250, 165};
    const FEHud::MapCalib calib{{0, 0}, kMap, 0};
    FEObj* icon = h.obj("CAR_LOT_0");
    ASSERT_TRUE(icon);
    for (const float away : {0.05f, 0.2f, 0.3f, 0.9f}) {
        h.hud->placeIcon(Hud::world(0.5f, 0.5f + away), {0, 1}, icon, calib, 0, true);
        EXPECT_NEAR(icon->data[7], -250, 0.01f) << away;
        EXPECT_NEAR(icon->data[8], 165 + std::min(away, 0.06f) * 1024, 0.01f) << away << ": south, below the centre";
        EXPECT_EQ(icon->data[3], 255) << away;
    }
}

// The next checkpoint, in a race and out of one, with the player at the map's centre heading north.
TEST(FEHudMinimap, TheNextCheckpointLeadsTheWayInAndOutOfARace) {
    const glm::vec3 near(700, 750, 0), far(700, 1400, 0);  // 50 m and 700 m north
    const struct {
        const char* name;
        bool race;
        std::optional<glm::vec3> raceCheckpoint, roam;
        std::optional<float> rimY;  // none: hidden
    } cases[] = {
        {"free roam, the story's target near", false, std::nullopt, near, 165 - 50 / kMap * 1024},
        {"free roam, the story's target far: on the rim", false, std::nullopt, far, 165 - 0.06f * 1024},
        {"free roam, no target", false, std::nullopt, std::nullopt, std::nullopt},
        {"a race's far gate", true, far, std::nullopt, 165 - 0.06f * 1024},
        {"a race's gate over the story's target", true, near, far, 165 - 50 / kMap * 1024},
        {"a race without a gate hides the story's target", true, std::nullopt, far, std::nullopt},
    };
    for (const auto& c : cases) {
        Hud h;
        ASSERT_TRUE(h.hud);
        if (c.race) {
            FEHud::RaceState race{RaceHUDSetup{}};
            race.nextCheckpoint = c.raceCheckpoint;
            h.hud->setRace(race);
        }
        h.hud->roamCheckpoint = c.roam;
        h.frame({700, 700});
        const FEObj* marker = h.obj("MMICON_CHECKPOINT");
        ASSERT_TRUE(marker);
        EXPECT_EQ(Hud::shown(marker), c.rimY.has_value()) << c.name;
        if (!c.rimY) continue;
        EXPECT_NEAR(marker->data[7], h.hud->mmCentre.x, 0.01f) << c.name;
        EXPECT_NEAR(marker->data[8], *c.rimY, 0.01f) << c.name;
        EXPECT_EQ(marker->data[3], 255) << c.name << ": never faded out";
    }
}

TEST(FEHudMinimap, TheBlockOfPiecesIsTheOneAroundTheNearestGridCorner) {
    const struct {
        float fx, fy;  // the player in pieces
        int pieces[4];
        glm::vec2 offset;  // from the block's corner, in pieces
    } cases[] = {
        {2.5f, 3.25f, {18, 19, 26, 27}, {-0.5f, 0.25f}},     // on a piece's centre: the right-hand pair
        {2.25f, 7.3125f, {49, 50, 57, 58}, {0.25f, 0.3125f}},  // by the sample's safehouse
        {5.75f, 0.5f, {5, 6, 13, 14}, {-0.25f, -0.5f}},
    };
    for (const auto& c : cases) {
        Hud h;
        ASSERT_TRUE(h.hud);
        h.frame(Hud::world(c.fx / 8, c.fy / 8));
        ASSERT_EQ(h.hud->mmMap, "MINI_MAP");
        const FEObj* layout = h.obj("TRACK_MAP");
        for (int i = 0; i < 4; ++i) {
            const FEObj* piece = h.obj("TRACK_MAP" + std::to_string(i + 1));
            EXPECT_EQ(piece->handle, h.chop(c.pieces[i])) << c.fx << " piece " << i;
            // The sample's upper left piece has its mask from (−0.5, −0.5) to (0.5, 0.5).
            const glm::vec2 a = glm::vec2(-0.5f + float(i % 2), -0.5f + float(i / 2)) - c.offset;
            EXPECT_NEAR(piece->data[21], a.x, 1e-4) << c.fx << " piece " << i;
            EXPECT_NEAR(piece->data[22], a.y, 1e-4) << c.fx << " piece " << i;
            EXPECT_NEAR(piece->data[27], a.x + 1, 1e-4);
            EXPECT_NEAR(piece->data[28], a.y + 1, 1e-4);
        }
        EXPECT_NEAR(layout->data[7], -234 - 128 * c.offset.x, 1e-3) << c.fx;
        EXPECT_NEAR(layout->data[8], 165 - 128 * c.offset.y, 1e-3) << c.fx;
        EXPECT_NEAR(layout->data[4], 128 * c.offset.x, 1e-3) << "the map turns about the minimap's centre";
        EXPECT_NEAR(layout->data[5], 128 * c.offset.y, 1e-3);
    }
}

TEST(FEHudMinimap, PiecesOffTheMapGetNoTexture) {
    const struct {
        float fx, fy;
        bool textured[4];
    } cases[] = {
        {0.25f, 3.75f, {false, true, false, true}},   // west edge: column −1 is not the row above's piece 7
        {7.75f, 3.75f, {true, false, true, false}},   // east edge: column 8 is not the row below's piece 0
        {3.75f, 0.25f, {false, false, true, true}},   // north edge
        {3.75f, 8.25f, {false, false, false, false}},  // the player off the map: none at all
    };
    for (const auto& c : cases) {
        Hud h;
        ASSERT_TRUE(h.hud);
        h.frame(Hud::world(c.fx / 8, c.fy / 8));
        for (int i = 0; i < 4; ++i) {
            const FEObj* piece = h.obj("TRACK_MAP" + std::to_string(i + 1));
            EXPECT_EQ(piece->handle != 0, c.textured[i]) << c.fx << ", " << c.fy << " piece " << i;
        }
    }
}

TEST(FEHudMinimap, HeadingUpTurnsTheMapAndNorthUpTurnsThePlayer) {
    for (const bool northUp : {false, true}) {
        Hud h;
        ASSERT_TRUE(h.hud);
        h.hud->mmForceNorth = northUp;
        h.frame({700, 700}, {1, 0});  // heading east: 90° from north
        EXPECT_EQ(h.hud->minimapRotates, !northUp);
        EXPECT_NEAR(h.hud->mmRotation, 0, 1e-4);
        EXPECT_NEAR(Hud::rotZ(h.obj("PLAYERCARINDICATOR")), northUp ? 90 : 0, 1e-3) << northUp;
        EXPECT_NEAR(Hud::rotZ(h.obj("TRACK_MAP")), northUp ? 0 : -90, 1e-3) << northUp;
        EXPECT_NEAR(Hud::rotZ(h.obj("MINIMAP_NORTH_INDICATOR")), northUp ? 0 : -90, 1e-3) << northUp;
    }
}

// What lies over the map is drawn after it: the north letter, the tint and the rim under the
// map's pieces would never be seen, and the heading could not be read from the minimap.
TEST(FEHudMinimap, TheNorthLetterTintAndRimDrawOverTheMapAndTheMarkersOverThem) {
    Hud h;
    ASSERT_TRUE(h.hud);
    h.frame({700, 700}, {1, 0});
    const std::vector<FEDrawList::Item> items = FEDrawList::collect(*h.hud->pkg);
    const auto drawnAt = [&](const std::string& name) {
        const FEObj* o = h.obj(name);
        const auto it = std::find_if(items.begin(), items.end(), [&](const FEDrawList::Item& i) { return i.obj == o; });
        return it == items.end() ? -1 : int(it - items.begin());
    };
    int lastPiece = -1;
    for (int n = 1; n <= 4; ++n) {
        const int at = drawnAt("TRACK_MAP" + std::to_string(n));
        ASSERT_GE(at, 0) << n;
        lastPiece = std::max(lastPiece, at);
    }
    for (const char* over : {"MAP_COLOR_TINT", "TRACKMAPTARGETRING", "MINIMAP_NORTH_INDICATOR"}) {
        const int at = drawnAt(over);
        ASSERT_GE(at, 0) << over << " is drawn";
        EXPECT_GT(at, lastPiece) << over;
        EXPECT_LT(at, drawnAt("PLAYERCARINDICATOR")) << over << " under the player's arrow";
    }
}

TEST(FEHudMinimap, PursuingCopsFlashOverEightFramesAndLeftoverMarkersHide) {
    Hud h;
    ASSERT_TRUE(h.hud);
    HudInput in;
    in.cops = {{{705, 700}, {1, 0}, true, false},
               {{700, 705}, {1, 0}, false, false},
               {{690, 700}, {1, 0}, true, true}};
    // Blue, green, red in the colour slots 0, 1, 2.
    const std::array<float, 3> blue{255, 0, 0}, grey{204, 204, 204}, red{0, 0, 160};
    const std::array<float, 3> flash[8] = {blue, blue, blue, grey, red, red, red, grey};
    for (int f = 0; f < 10; ++f) {
        h.frame({700, 700}, {0, 1}, in);
        EXPECT_EQ(h.hud->mmFlash, f % 8);
        const FEObj* chasing = h.obj("MMICON_COPCAR_0");
        const FEObj* idle = h.obj("MMICON_COPCAR_1");
        EXPECT_EQ((std::array<float, 3>{chasing->data[0], chasing->data[1], chasing->data[2]}), flash[f % 8]) << f;
        EXPECT_EQ((std::array<float, 3>{idle->data[0], idle->data[1], idle->data[2]}), grey) << f;
        EXPECT_EQ(chasing->data[3], 255) << "the alpha placing gave";
    }
    EXPECT_FALSE(Hud::shown(h.obj("MMICON_COPCAR_2"))) << "the helicopter has its own marker";
    EXPECT_TRUE(Hud::shown(h.obj("HELICOPTER_ICON")));
    EXPECT_FALSE(Hud::shown(h.obj("HELICOPTER_LINE_OF_SIGHT")));
    EXPECT_FALSE(Hud::shown(h.obj("MMICON_AIRACER_0"))) << "no race, no racers";
    EXPECT_FALSE(Hud::shown(h.obj("MMICON_CHECKPOINT")));
    in.cops.pop_back();
    h.frame({700, 700}, {0, 1}, in);
    EXPECT_FALSE(Hud::shown(h.obj("HELICOPTER_ICON")));
}

TEST(FEHudMinimap, EachKindShowsItsNearestIconsInOrder) {
    Hud h;
    ASSERT_TRUE(h.hud);
    HudInput in;
    // Nine shops east of the player, 5 m apart, out of order; a car lot among them.
    for (const int k : {9, 3, 1, 7, 5, 2, 8, 4, 6}) in.icons.push_back({HudIconKind::shop, {700.0f + 5 * k, 700}});
    in.icons.push_back({HudIconKind::carLot, {550, 700}});
    h.frame({700, 700}, {0, 1}, in);
    const float centre = h.hud->mmCentre.x;
    for (int j = 0; j < 8; ++j) {
        const FEObj* shop = h.obj("SHOP_" + std::to_string(j));
        EXPECT_TRUE(Hud::shown(shop)) << j;
        EXPECT_NEAR(shop->data[7], centre + 5.0f * float(j + 1) / kMap * 1024, 1e-3) << j;
    }
    EXPECT_TRUE(Hud::shown(h.obj("CAR_LOT_0")));
    EXPECT_NEAR(h.obj("CAR_LOT_0")->data[7], centre - 0.06f * 1024, 1e-3) << "150 m off: on the rim";
    for (int j = 1; j < 4; ++j) EXPECT_FALSE(Hud::shown(h.obj("CAR_LOT_" + std::to_string(j)))) << j;
    EXPECT_FALSE(Hud::shown(h.obj("SAFEHOUSEINDICATOR_0")));

    // 420 m off a place shows only when the story sends the player there.
    for (const bool guide : {false, true}) {
        in.icons = {{HudIconKind::carLot, {700, 280}, guide}};
        h.frame({700, 700}, {0, 1}, in);
        EXPECT_EQ(h.obj("CAR_LOT_0")->data[3], guide ? 255 : 0) << guide;
    }
}

TEST(FEHudMinimap, ARaceLooksForItsOwnMapAndFallsBackToTheCitys) {
    // A data folder whose minimap index also has the map of event 1.2.1.
    TempFolder t;
    fs::copy(kSampleCity / "frontend", t / "frontend", fs::copy_options::recursive);
    t.write("frontend/minimaps/index.json",
            R"({"calibration": {"upperLeft": [0, 0], "widthMetres": 1400, "rotation": 0}, "chopsPerSide": 8,
              "chopSize": 32, "maps": {"MINI_MAP": {"file": "minimaps/MINI_MAP.png", "chops": 64},
                                       "MINI_MAP_1_2_1": {"file": "minimaps/MINI_MAP.png", "chops": 64}}})");
    const struct {
        const char* eventID;
        const char* map;
    } cases[] = {{"", "MINI_MAP"}, {"1.2.1", "MINI_MAP_1_2_1"}, {"1.1.1", "MINI_MAP"}, {"x.y", "MINI_MAP"}};
    for (const auto& c : cases) {
        Hud h(t.path());
        ASSERT_TRUE(h.hud);
        if (*c.eventID) {
            RaceHUDSetup setup;
            setup.eventID = c.eventID;
            h.hud->setRace(FEHud::RaceState(setup));
        }
        h.frame({700, 700});
        EXPECT_EQ(h.hud->mmMap, c.map) << c.eventID;
        EXPECT_EQ(h.obj("TRACK_MAP1")->handle, h.chop(27)) << c.eventID;
    }
}

TEST(FEHudMinimap, NothingMovesWithoutAPlayerOrACalibration) {
    Hud h;
    ASSERT_TRUE(h.hud);
    h.hud->update(16, HudInput{}, true);
    EXPECT_EQ(h.hud->mmFlash, -1) << "no player position";
    EXPECT_TRUE(h.hud->mmMap.empty());

    TempFolder t;
    fs::copy(kSampleCity / "frontend", t / "frontend", fs::copy_options::recursive);
    t.write("frontend/minimaps/index.json",
            R"({"calibration": {"upperLeft": [0, 0], "widthMetres": 0, "rotation": 0}, "chopsPerSide": 8,
              "chopSize": 32, "maps": {}})");
    Hud zeroWidth(t.path());
    ASSERT_TRUE(zeroWidth.hud);
    zeroWidth.frame({700, 700});
    EXPECT_EQ(zeroWidth.hud->mmFlash, -1) << "a map 0 m wide places nothing";
}

TEST(FEHudMinimap, WidescreenMovesTheCentreAndTheTurningPoint) {
    Hud h;
    ASSERT_TRUE(h.hud);
    const float x = h.hud->mmCentre.x, piece = h.obj("TRACK_MAP1")->data[7];
    h.hud->setWidescreen(426.66667f);
    EXPECT_NEAR(h.hud->mmCentre.x, x - 120, 0.01f);
    EXPECT_NEAR(h.hud->mmPivotX, -120, 0.01f);
    EXPECT_NEAR(h.obj("TRACK_MAP1")->data[7], piece - 120, 0.01f);
    h.frame({700, 700});  // on a grid corner: no offset from it
    EXPECT_NEAR(h.obj("TRACK_MAP")->data[4], -120, 0.01f);
    EXPECT_NEAR(h.obj("PLAYERCARINDICATOR")->data[7], x - 120, 0.01f);
}

}  // namespace fehudminimap
}  // namespace sorvanne::test
