// The split-screen players' race HUDs on the sample front end's split packages, and the HUD values
// of one player's car.
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/HudInput.h"
#include "physics/FlatGround.h"
#include "physics/TestSpecs.h"
#include "split/SplitHUD.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace sorvanne::test {
namespace splithud {

namespace fs = std::filesystem;
// Only read here: the test that needs packages missing deletes them from a temporary copy of its
// frontend folder, so the other tests still find them all.
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// Asks for the minimap whatever the race, so a HUD whose race then reports showMinimap false has
// turned it off itself, as the bottom player's does.
RaceHUDSetup setup(RaceKind kind, int laps = 3) {
    RaceHUDSetup s;
    s.kind = kind;
    s.laps = laps;
    s.racers = {{"Dravik", false, false, 20, 1, 0}, {"JUGADOR 1", true, false, 0, 2, 0}};
    s.showMinimap = true;
    return s;
}

// Counts messages still waiting in the HUD's queue, so a caller must not let a frame run between
// the lap calls and the count.
int finalLaps(const FEHud& hud) {
    return int(std::count(hud.pendingMessages.begin(), hud.pendingMessages.end(),
                          RaceHUDMessage{RaceHUDMessage::FinalLap{}}));
}

struct Player {
    Player(FEHud::Kind kind, bool minimap, const fs::path& root = kSampleCity)
        : assets(FEAssets::make(root, nullptr, nullptr)), hud(*assets, kind, minimap) {}
    // Members are built in the order they are declared, and the HUD's initialiser dereferences
    // this pointer. It must stay above the HUD, which is also destroyed before the assets it was
    // built on.
    std::unique_ptr<FEAssets> assets;
    SplitHUD hud;
};

// Reaching the last lap queues one message and repeating that lap queues no more: 2 of 3 adds
// none, 3 of 3 adds one, a second 3 of 3 still leaves one. In a one-lap race the HUD already shows
// lap 1, so setLap(1, 1) changes nothing and tells nothing.
TEST(SplitHUD, TheFinalLapIsToldOnceAsTheLastLapBegins) {
    const struct {
        const char* what;
        int laps;
        std::vector<std::pair<int, int>> calls;  // setLap after the HUD shows lap 1
        int told;
    } cases[] = {
        {"lap 2 then 3 of 3", 3, {{2, 3}, {3, 3}}, 1},
        {"lap 3 of 3 twice", 3, {{2, 3}, {3, 3}, {3, 3}}, 1},
        {"one lap race", 1, {{1, 1}}, 0},
        {"not the last lap", 3, {{2, 3}}, 0},
    };
    for (const auto& c : cases) {
        // A new player for each case, so messages left pending by one case are not counted in the
        // next.
        Player p(FEHud::Kind::split1, true);
        ASSERT_NE(p.hud.hud, nullptr);
        p.hud.beginRace(setup(RaceKind::circuit, c.laps));
        for (const auto& [lap, of] : c.calls) p.hud.setLap(lap, of);
        EXPECT_EQ(finalLaps(*p.hud.hud), c.told) << c.what;
        EXPECT_EQ(p.hud.hud->race()->lap, c.calls.back().first) << c.what;
    }
}

TEST(SplitHUD, AnEmptyRacerListKeepsTheCount) {
    Player p(FEHud::Kind::split1, true);
    p.hud.beginRace(setup(RaceKind::sprint));
    // The race was set up with two racers, so a count of 3 can only come from this call. The empty
    // list that follows clears the rows but must leave that 3 in place.
    p.hud.setRacers({{"A", false, false, 0, 1, 0}, {"B", false, false, 0, 2, 0}, {"C", true, false, 0, 3, 0}});
    EXPECT_EQ(p.hud.hud->race()->racerCount, 3);
    p.hud.setRacers({});
    EXPECT_EQ(p.hud.hud->race()->racerCount, 3);
    EXPECT_TRUE(p.hud.hud->race()->racers.empty());
}

TEST(SplitHUD, ADragRaceMakesTheSlotsDragHudOnItsFirstFrame) {
    Player p(FEHud::Kind::split2, false);  // the bottom player of two: no minimap
    ASSERT_NE(p.hud.hud, nullptr);
    EXPECT_EQ(p.hud.hud->pkg->name, "HUD_Player2");
    p.hud.beginRace(setup(RaceKind::drag));
    // Given before the drag HUD exists. The same position is read back from the drag HUD after the
    // first frame, so what was set earlier has to be carried over when it is made.
    p.hud.setPosition(2, 4);
    EXPECT_FALSE(p.hud.hud->race()->setup.showMinimap);
    EXPECT_EQ(p.hud.dragHud, nullptr);
    EXPECT_EQ(p.hud.current(), p.hud.hud.get());

    // beginRace alone leaves dragHud null; the first update makes it. From then on it is the
    // current HUD and the one whose package is listed, while the ordinary HUD lives on unseen.
    p.hud.update(16, HudInput{}, true, 320);
    ASSERT_NE(p.hud.dragHud, nullptr);
    EXPECT_EQ(p.hud.dragHud->pkg->name, "HUD_Drag_Player2");
    ASSERT_TRUE(p.hud.dragHud->race());
    EXPECT_EQ(p.hud.dragHud->race()->position, 2);
    EXPECT_FALSE(p.hud.dragHud->race()->setup.showMinimap);
    EXPECT_EQ(p.hud.current(), p.hud.dragHud.get());
    EXPECT_EQ(p.hud.packages(), std::vector<FEPackageRT*>{p.hud.dragHud->pkg.get()}) << "only the drag HUD shows";

    p.hud.showMessage({RaceHUDMessage::Checkpoint{}});
    p.hud.setLap(3, 3);  // told on the HUD that shows
    // Two messages: the checkpoint, and the final lap that setLap(3, 3) adds in a race of three
    // laps. The hidden HUD gets the lap number but neither message, so nothing old waits there for
    // when it shows again.
    EXPECT_EQ(p.hud.dragHud->pendingMessages.size(), 2u);
    EXPECT_TRUE(p.hud.hud->pendingMessages.empty());
    EXPECT_EQ(p.hud.hud->race()->lap, 3) << "race calls reach both";

    // Ending the race clears it on both HUDs and makes the ordinary one current again, though the
    // drag HUD object still exists and can be asked.
    p.hud.endRace();
    EXPECT_FALSE(p.hud.hud->race());
    EXPECT_FALSE(p.hud.dragHud->race());
    EXPECT_EQ(p.hud.current(), p.hud.hud.get());
    p.hud.update(16, HudInput{}, false, 320);
    EXPECT_TRUE(p.hud.packages().empty()) << "nothing shows while the caller hides it";
}

// A static mapping, so it can be checked without loading a package.
TEST(SplitHUD, DragKindsFollowTheSlot) {
    EXPECT_EQ(SplitHUD::dragKind(FEHud::Kind::split1), FEHud::Kind::dragSplit1);
    EXPECT_EQ(SplitHUD::dragKind(FEHud::Kind::split2), FEHud::Kind::dragSplit2);
    EXPECT_EQ(SplitHUD::dragKind(FEHud::Kind::standard), FEHud::Kind::drag);
}

TEST(SplitHUD, WithoutItsPackagesThePlayerHasNoHudButTakesEveryCall) {
    TempFolder t;
    fs::copy(kSampleCity / "frontend", t / "frontend", fs::copy_options::recursive);
    // Both the ordinary and the drag package go, so the drag race below has no HUD to fall back
    // on. The rest of the front end stays and the assets still load.
    for (const char* name : {"HUD_Player2", "HUD_Drag_Player2"})
        fs::remove(t / "frontend" / "packages" / (std::string(name) + ".json"));

    // The capture has to start before the player is built, because the constructor is what reports
    // the missing package.
    testing::internal::CaptureStderr();
    Player p(FEHud::Kind::split2, false, t.path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Pelm: no existe el paquete HUD_Player2\n"
              "Pantalla partida: falta el paquete HUD_Player2 (reconvierte el paso «frontend» de tools/)\n");
    ASSERT_NE(p.assets, nullptr);
    EXPECT_EQ(p.hud.hud, nullptr);
    // Each race runs three frames but reports one line: the failed search is remembered for the
    // rest of the race and made again in the next. Two races are needed to see both halves of
    // that.
    for (int race = 0; race < 2; ++race) {
        testing::internal::CaptureStderr();
        p.hud.beginRace(setup(RaceKind::drag));
        for (int frame = 0; frame < 3; ++frame) p.hud.update(16, HudInput{}, true, 320);
        p.hud.setLap(3, 3);
        p.hud.showMessage({RaceHUDMessage::Checkpoint{}});
        p.hud.endRace();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Pelm: no existe el paquete HUD_Drag_Player2\n")
            << "looked for once a race, not every frame";
        EXPECT_EQ(p.hud.dragHud, nullptr);
        EXPECT_EQ(p.hud.current(), nullptr);
        EXPECT_TRUE(p.hud.packages().empty());
    }
}

TEST(SplitHUDInput, OneCarsGaugesWithoutAPursuit) {
    Car bare;
    bare.position = {10, -20, 3};
    // A quarter turn, so the heading (cos, sin) comes out as (0, 1), within the rounding allowed
    // below.
    bare.yaw = 1.5707964f;
    bare.speed = 12;
    const HudInput spanish = HudInput::from(bare, false);
    EXPECT_TRUE(spanish.kmh);
    // The speed is passed on as the car holds it, 12, even with kmh set; the flag does not change
    // the number.
    EXPECT_EQ(spanish.speed, 12);
    EXPECT_EQ(spanish.rpm, 0);
    EXPECT_EQ(spanish.redline, 7000);
    EXPECT_EQ(spanish.maxRpm, 8000);
    EXPECT_EQ(spanish.gear, 2) << "no physics vehicle";
    EXPECT_EQ(spanish.heat, 1);
    EXPECT_EQ(spanish.speedBreaker, 1);
    EXPECT_FALSE(spanish.inPursuit);
    EXPECT_EQ(spanish.playerPos, glm::vec2(10, -20));
    EXPECT_NEAR(spanish.playerDir.x, 0, 1e-6f);
    EXPECT_NEAR(spanish.playerDir.y, 1, 1e-6f);
    EXPECT_FALSE(HudInput::from(bare, true).kmh) << "English shows mph";

    FlatGround ground;
    Car driven;
    driven.specs = testSpecs();
    driven.bodyHalf = {2.25f, 0.9f, 0.65f};
    driven.halfLength = 2.25f;
    driven.halfWidth = 0.9f;
    // After place the car has a physics vehicle, which the bare car above lacks. The gauges must
    // then come from its engine and not from the fixed 7000 and 8000.
    driven.place({0, 0, 0}, 0, ground, 1);
    ASSERT_NE(driven.vehicle, nullptr);
    const HudInput in = HudInput::from(driven, false);
    // Compared with the vehicle's own figures, so the check still holds if the test specs are
    // retuned.
    EXPECT_EQ(in.redline, driven.vehicle->engine.engine.RED_LINE);
    EXPECT_EQ(in.maxRpm, driven.vehicle->engine.engine.MAX_RPM);
    EXPECT_EQ(in.gear, driven.vehicle->engine.gear);
    EXPECT_EQ(in.nos, driven.vehicle->engine.nosCapacity);
    EXPECT_EQ(in.copsEngaged, 0);
    EXPECT_TRUE(in.cops.empty());
}

}  // namespace splithud
}  // namespace sorvanne::test
