#include "split/SplitScreen.h"

#include "core/Warn.h"
#include "input/MenuInput.h"
#include "input/PlayerDevices.h"
#include "physics/FlatGround.h"
#include "vehicle/Car.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace split_screen_test {

using K = FEHud::Kind;

// Every player gets a car of their own but shares the one keyboard device, so the tests need no
// pads. Names count from 1 (J1, J2) while player indices count from 0.
std::vector<MPEntry> entries(int n) {
    std::vector<MPEntry> out;
    for (int i = 0; i < n; ++i)
        out.push_back({PlayerDeviceList::shared().keyboard, std::make_shared<Car>(), "J" + std::to_string(i + 1)});
    return out;
}

// An engine's side of the split screen without a GPU, a front end or races.
struct Rig {
    KeySet keys;
    FlatGround ground;
    double time = 0;
    std::function<GameInput::Frame()> inputOverride;
    // Empty until begin sets it; end must empty it again.
    std::optional<float> cameraAspect;
    PlugList<std::function<void(float)>> hooks;
    SplitScreen::OverlayList overlays;
    // The world goes in first and the menus second, so the split screen has a place between them
    // to be inserted.
    SplitScreen::OverlayList::Slot world = overlays.add(std::make_shared<RenderOverlay>());
    SplitScreen::OverlayList::Slot menus = overlays.add(std::make_shared<RenderOverlay>());
    std::shared_ptr<SplitScreen> bound;
    std::shared_ptr<Car> driven;
    std::vector<std::string> lines;
    // Declared after the lines it writes to, so it is destroyed first and no report can reach a
    // vector that is gone.
    ReportCapture capture{[this](const std::string& line) { lines.push_back(line); }};

    // Hands out pointers into the rig, and callbacks that capture it. The rig must therefore
    // outlive the split screen and must not be copied or moved, which is why the tests declare it
    // first. The scene callback is left unset for a test to fill in.
    SplitScreenHost host() {
        SplitScreenHost h;
        h.keys = &keys;
        h.ground = &ground;
        h.time = &time;
        h.bind = [this](std::shared_ptr<SplitScreen> s) { bound = std::move(s); };
        h.drive = [this](std::shared_ptr<Car> car) { driven = std::move(car); };
        h.playerInputOverride = &inputOverride;
        h.cameraAspect = &cameraAspect;
        h.frameHooks = &hooks;
        h.overlays = &overlays;
        h.uiOverlay = &menus;
        return h;
    }
};

TEST(SplitScreen, PlayersAreLaidOutDisplayByDisplayAtMostFourADisplay) {
    Rig rig;
    struct Case {
        int entries, displays;
        int expectedDisplays;
        std::vector<int> playerDisplays;
        std::vector<K> huds;
    };
    // Five on one display keeps the first four. Four on two displays fills them two and two, with
    // the slots starting again from split1 on the second. One player uses one display of two, and
    // no displays counts as one.
    for (const Case& c : {Case{5, 1, 1, {0, 0, 0, 0}, {K::split1, K::split1, K::split2, K::split2}},
                          Case{3, 1, 1, {0, 0, 0}, {K::split1, K::split1, K::split2}},
                          Case{4, 2, 2, {0, 0, 1, 1}, {K::split1, K::split2, K::split1, K::split2}},
                          Case{1, 2, 1, {0}, {K::standard}}, Case{2, 0, 1, {0, 0}, {K::split1, K::split2}}}) {
        const auto given = entries(c.entries);
        const SplitScreen split(rig.host(), given, c.displays);
        EXPECT_EQ(split.displays, c.expectedDisplays) << c.entries << " on " << c.displays;
        ASSERT_EQ(split.players.size(), c.playerDisplays.size()) << c.entries << " on " << c.displays;
        for (size_t i = 0; i < split.players.size(); ++i) {
            const MPPlayer& p = *split.players[i];
            // The index runs on across displays, and the colour follows it, so players on
            // different displays still differ.
            EXPECT_EQ(p.index, int(i));
            EXPECT_EQ(p.car, given[i].car);
            EXPECT_EQ(p.name, given[i].name);
            EXPECT_EQ(p.color, SplitScreen::colors[i % 4]);
            EXPECT_EQ(p.display, c.playerDisplays[i]) << i;
            EXPECT_EQ(p.slot.hud, c.huds[i]) << i;
        }
    }
    // Three on one display: top-left, top-right and bottom-left in blue, red and green.
    const SplitScreen three(rig.host(), entries(3), 1);
    EXPECT_EQ(three.players[2]->slot.rect, (RenderRect{0, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(three.players[2]->color, glm::vec3(0.1f, 0.85f, 0.2f));
    EXPECT_EQ(rig.lines, std::vector<std::string>{}) << "nothing is installed before begin";
    EXPECT_EQ(rig.overlays.size(), 2u);
}

TEST(SplitScreen, BeginAndEndPlugInAndTakeOutEverythingOnce) {
    Rig rig;
    const auto given = entries(2);
    const auto split = std::make_shared<SplitScreen>(rig.host(), given, 1);
    split->begin();
    // The second call must change nothing: the counts below would show another report, overlay or
    // hook.
    split->begin();
    EXPECT_TRUE(split->active);
    EXPECT_EQ(SplitScreen::current(), split.get());
    EXPECT_EQ(rig.bound, split);
    // The engine drives the first player's car.
    EXPECT_EQ(rig.driven, given[0].car);
    ASSERT_EQ(rig.lines.size(), 1u);
    EXPECT_EQ(rig.lines[0], "Pantalla partida: 2 jugadores en 1 pantalla(s) · J1 Teclado (J1) · J2 Teclado (J2)");
    // Drawn just before the front end, once; one frame hook; the pads of the menus are the players'.
    ASSERT_EQ(rig.overlays.size(), 3u);
    EXPECT_EQ(rig.overlays[1].get(), split.get());
    EXPECT_EQ(rig.overlays[2], *rig.menus);
    EXPECT_EQ(rig.hooks.size(), 1u);
    ASSERT_TRUE(MenuOwners::allowed);
    // Set but empty is not the same as unset: during the split screen a list is in force that
    // names no pad, and end removes the list itself.
    EXPECT_TRUE(MenuOwners::allowed->empty()) << "the keyboard drives no pad menus";
    ASSERT_TRUE(rig.cameraAspect);
    EXPECT_FLOAT_EQ(*rig.cameraAspect, 16.0f / 5.0f) << "the top half of a 16 × 10 target";
    // Read from the second car, to show that the flag goes beyond the one the engine drives; end
    // has to clear it there too.
    EXPECT_TRUE(given[1].car->camera().splitScreen);
    ASSERT_TRUE(rig.inputOverride);

    split->end();
    split->end();
    EXPECT_FALSE(split->active);
    EXPECT_EQ(SplitScreen::current(), nullptr);
    EXPECT_EQ(rig.bound, nullptr);
    EXPECT_FALSE(rig.inputOverride);
    EXPECT_FALSE(rig.cameraAspect);
    EXPECT_FALSE(MenuOwners::allowed);
    EXPECT_EQ(rig.overlays.size(), 2u);
    EXPECT_FALSE(given[1].car->camera().splitScreen);
    // The hook stays and does nothing while the split screen is inactive.
    EXPECT_EQ(rig.hooks.size(), 1u);
    // Ending reports nothing, so the single line is still the one from begin.
    EXPECT_EQ(rig.lines.size(), 1u);
}

TEST(SplitScreen, OnePlayerOnAFullScreenKeepsTheOrdinaryChaseCamera) {
    Rig rig;
    const auto given = entries(1);
    // Two displays are offered but one player needs one, so the slot is the full screen and the
    // car's camera is left as it was.
    const auto split = std::make_shared<SplitScreen>(rig.host(), given, 2);
    split->begin();
    EXPECT_EQ(split->displays, 1);
    EXPECT_FALSE(given[0].car->camera().splitScreen);
    split->end();
}

TEST(SplitScreen, AutopilotedOrDisconnectedPlayersReadNoInputAndAreNeverReportedUnplugged) {
    Rig rig;
    rig.keys = {13};  // W: the keyboard's throttle
    const auto split = std::make_shared<SplitScreen>(rig.host(), entries(3), 1);
    split->begin();
    // Shows first that the pressed key does reach player 1, so the empty frames below come from
    // the flags and not from an idle keyboard.
    EXPECT_GT(split->input(1).driver.gas, 0);
    split->players[1]->autopilot = true;
    split->players[2]->disconnected = true;
    EXPECT_EQ(split->input(1), GameInput::Frame{});
    EXPECT_EQ(split->input(2), GameInput::Frame{});
    // With three players the valid indices are 0 to 2; anything outside gives an empty frame
    // instead of reading past the list.
    EXPECT_EQ(split->input(7), GameInput::Frame{});
    EXPECT_EQ(split->input(-1), GameInput::Frame{});
    split->checkConnections();
    // Without a front end no unplug screen is shown and the game goes on.
    EXPECT_FALSE(split->unplugged);
    EXPECT_EQ(rig.lines.size(), 1u);
    split->end();
}

TEST(SplitScreen, AFrameWithoutTimeStepsNoPlayer) {
    Rig rig;
    const auto split = std::make_shared<SplitScreen>(rig.host(), entries(2), 1);
    split->players[1]->car->position = {5, 6, 0};
    split->begin();
    // Calls the hook as the engine would, with a step of 0 seconds. The car's position was set
    // before begin, so this also shows that begin itself does not move it.
    rig.hooks.forEach([](const auto& hook) { hook(0.0f); });
    EXPECT_EQ(split->players[1]->car->position, glm::vec3(5, 6, 0));
    split->end();
}

TEST(SplitScreen, TheUnplugTextTakesThePlayerNumberAsText) {
    EXPECT_EQ(SplitScreen::unplugText(SplitScreen::kUnplugFallback, 2),
              "Se ha extraído el mando. Vuelve a insertar^el mando en el puerto de mando 2,^y pulsa START para "
              "continuar.");
    // Nothing else in a data string is read as a format.
    EXPECT_EQ(SplitScreen::unplugText("%s%n %d/%d %%d", 3), "%s%n 3/3 %3");
    // A number of two digits makes the text longer than its placeholder leaves room for.
    EXPECT_EQ(SplitScreen::unplugText("puerto %d", 12), "puerto 12");
}

TEST(SplitScreen, ViewsShowEveryPlayerOfTheDisplayAndTheOthersAsExtraCars) {
    Rig rig;
    auto host = rig.host();
    // Set on the host before the split screen is built from it. The one extra car it returns
    // stands for traffic the engine already draws, which must be kept when the players are added.
    host.scene = [] {
        SceneFrame f;
        f.extraCars.push_back(SceneCar{});
        return f;
    };
    const auto split = std::make_shared<SplitScreen>(host, entries(3), 1);
    const SplitCamera camera{{1, 2, 3}, {4, 2, 3}, {0, 0, 1}, 60};
    // Changed after construction, so the frame has to read the clock through the host's pointer
    // and not keep an early copy.
    rig.time = 12.5;
    // begin was not called: building a frame needs just the host and the players.
    const SceneFrame f = split->frame(camera, 2);
    EXPECT_EQ(f.camPos, glm::vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(f.time, 12.5f);
    EXPECT_EQ(f.extraCars.size(), 3u) << "the engine's extra car, then players 2 and 3";
    EXPECT_EQ(f.proj, SplitLayout::projection(60, 2));
    // Three players on one display, plus the eye of the overview in the free quarter.
    EXPECT_EQ(split->streamingPoints().size(), 4u);
}

}  // namespace split_screen_test
}  // namespace sorvanne
