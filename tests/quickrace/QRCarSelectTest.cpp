// The car select screen on the sample front end and cars, driven through the quick-race flow:
// the players' tags and owners, choosing, locks, the next player, and the turning preview.
#include "core/Collision.h"
#include "core/GameData.h"
#include "core/PlugList.h"
#include "frontend/FEAssets.h"
#include "frontend/FERenderer.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "input/HIDPads.h"
#include "input/PlayerDevices.h"
#include "quickrace/QRCarPreview.h"
#include "quickrace/QRCarSelect.h"
#include "quickrace/QRTrackOptions.h"
#include "quickrace/QuickRaceFlow.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sorvanne {
namespace qr_car_select_test {

namespace fs = std::filesystem;
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// Flat ground for the preview: every query gets the same hit of 0 with its normal along +z, and
// there are no walls, so nothing but the preview's own code decides where car and camera go.
struct Plane final : PhysicsGround {
    std::optional<GroundHit> ground(float, float, float, float) override { return GroundHit{0, {0, 0, 1}}; }
    std::vector<Wall> walls(glm::vec2, float) override { return {}; }
};

// The pad has a null device handle, so nothing is read from hardware. Tests tell pads apart by the
// shared pointer, which is what owner() is compared with.
std::shared_ptr<PlayerDevice> pad(const std::string& name) {
    return std::make_shared<PlayerDevice>(std::make_shared<HIDPads::Pad>(nullptr, HIDPads::Kind::generic, 0, 0, name));
}

MenuButtons press(bool MenuButtons::*button) {
    MenuButtons b;
    b.*button = true;
    return b;
}

// The flow on the sample front end; the engine's car, camera and car building played here.
class QRCarSelectTest : public ::testing::Test {
protected:
    // The environment variable is set before the front end and the flow are made, so the settings
    // they read come from the test's own folder. The preview is shared by the whole process and is
    // reset first, so that a car left by another test is not taken for this one's.
    QRCarSelectTest() : data(kSampleCity) {
        env.set("XDG_DATA_HOME", (folder / "data").string());
        QRCarPreview::shared().reset();
        ui = FEUI::make(FEUI::Host{}, FEAssets::make(kSampleCity, nullptr, nullptr), nullptr);
        flow = std::make_unique<QuickRaceFlow>();
        QuickRaceFlow::Host h;
        h.engine = this;
        h.frameHooks = &hooks;
        h.keys = &keys;
        // The flow gets the address of the shared pointer, not the car, so it can swap the
        // engine's car by assigning to it. The preview is given the same slot below, and the tests
        // watch that swap through car.
        h.car = &car;
        h.preview.car = &car;
        h.preview.data = &data;
        h.preview.ground = &ground;
        // Counting the builds is how a test tells a reused car from a new one, and the id stored
        // in modelName is how it tells which car is standing in.
        h.preview.makeCar = [this](const std::string& id) {
            ++built;
            auto made = std::make_shared<Car>();
            made->modelName = id;
            return made;
        };
        h.preview.camPos = &camPos;
        h.preview.yaw = &yaw;
        h.preview.pitch = &pitch;
        flow->attach(ui, h);
    }
    // The body of a destructor runs before the members are destroyed, so the shared preview is
    // reset while the addresses it was given are still valid.
    ~QRCarSelectTest() override { QRCarPreview::shared().reset(); }

    // Casting to a reference throws std::bad_cast when another screen is current, so a wrong turn
    // in the flow fails the test at this point.
    QRCarSelect& screen() const { return dynamic_cast<QRCarSelect&>(*flow->screen); }
    const FEObj& first(uint32_t name) const { return *screen().pkg().find(name); }
    // Frames until the leaving screen has gone and the next step ran.
    void settle() {
        // The limit is 200 frames of 0.016 s, about 3.2 s of screen time, so a screen that does
        // not finish leaving fails the next check and does not hang the run.
        for (int i = 0; i < 200 && !ui->screens.empty() && ui->screens.back()->leaving; ++i) ui->update(0.016f);
    }
    // Start on the list that holds the car, as the RX8 test does by setting listIndex first. A
    // failed assertion returns from this helper, not from the test that called it.
    void choose(const std::string& id) {
        while (screen().model.current()->id != id) ASSERT_TRUE(screen().model.step(1));
    }

    test::TempFolder folder;
    test::ScopedEnv env;
    GameData data;
    Plane ground;
    std::shared_ptr<FEUI> ui;
    std::unique_ptr<QuickRaceFlow> flow;
    PlugList<std::function<void(float)>> hooks;
    KeySet keys;
    // own stays fixed while car is the slot that gets swapped, so car == own means that the engine
    // has its own car back.
    std::shared_ptr<Car> own = std::make_shared<Car>();
    std::shared_ptr<Car> car = own;
    glm::vec3 camPos{0.0f};
    float yaw = 0, pitch = 0;
    int built = 0;
};

TEST_F(QRCarSelectTest, TwoPlayersEachHaveTheirTagAndOnlyTheirDevice) {
    const auto one = pad("uno"), two = pad("dos");
    flow->players = 2;
    flow->joined = {one, two};
    // Stored cars are indexed by player, so showCarSelect(1) later opens on the second one.
    flow->settings.cars = {"GTI", "BMWM3GTRE46"};
    flow->showCarSelect(0);
    ASSERT_TRUE(flow->screen);
    EXPECT_EQ(screen().pkg().name, "Car_Select");
    EXPECT_EQ(first(QRCarSelectModel::kPlayerTag).label, 0x7B070984u);
    EXPECT_EQ(screen().owner(), one);
    EXPECT_EQ(screen().model.current()->id, "GTI") << "the stored car of player 1";
    EXPECT_EQ(car->modelName, "GTI") << "the preview stands in for the engine's car";
    EXPECT_EQ(flow->savedCar, own);

    // Both pads press accept: only player 1's counts, once.
    flow->route(0.016f, {{two, press(&MenuButtons::right)}});
    EXPECT_EQ(screen().model.current()->id, "GTI") << "player 2's pad does not drive player 1's screen";
    // Both presses arrive in one frame. If player 2's also counted, chosen would hold two cars or
    // the second screen would be skipped.
    flow->route(0.016f, {{one, press(&MenuButtons::accept)}, {two, press(&MenuButtons::accept)}});
    EXPECT_EQ(flow->chosen, std::vector<std::string>{"GTI"});
    // The next player's screen is made once this one has finished leaving, so the checks below
    // need these frames.
    settle();
    ASSERT_TRUE(flow->screen);
    EXPECT_EQ(screen().player, 1);
    EXPECT_EQ(first(QRCarSelectModel::kPlayerTag).label, 0x7B070985u);
    EXPECT_EQ(screen().owner(), two);
    EXPECT_EQ(screen().model.current()->id, "BMWM3GTRE46");

    // Back returns to player 1's screen, on the car chosen there.
    screen().handle(press(&MenuButtons::back));
    settle();
    EXPECT_EQ(screen().player, 0);
    EXPECT_EQ(screen().model.current()->id, "GTI");

    // Player 1's back returns to the join screen, nobody joined, with the own car back.
    screen().handle(press(&MenuButtons::back));
    settle();
    EXPECT_EQ(car, own);
    EXPECT_EQ(flow->where(), "menu · PressStart · QRJoinScreen");
    EXPECT_TRUE(flow->joined.empty());
}

TEST_F(QRCarSelectTest, PlayerThreeOfFourIsNamedInTheFrontEndsLanguage) {
    flow->players = 4;
    flow->joined = {pad("a"), pad("b"), pad("c"), pad("d")};
    flow->showCarSelect(2);
    ASSERT_TRUE(flow->screen);
    EXPECT_EQ(first(QRCarSelectModel::kPlayerText).text, "Jugador 3");
    EXPECT_FALSE(first(QRCarSelectModel::kPlayerTag).flags & FEFlag::hidden);
    EXPECT_EQ(screen().owner(), flow->joined[2]);
    // Only the player count changes here, not the screen, which shows that owner() works out its
    // answer at each call and keeps no copy.
    flow->players = 1;
    EXPECT_EQ(screen().owner(), nullptr) << "one player: every device drives it";
}

TEST_F(QRCarSelectTest, ALockedCarIsNotTakenTheLastChoiceStartsTheRaceAndFillsGaps) {
    flow->showCarSelect(0);
    ASSERT_TRUE(flow->screen);
    EXPECT_TRUE(first(QRCarSelectModel::kPlayerTag).flags & FEFlag::hidden) << "one player: no tag";
    EXPECT_EQ(screen().model.current()->id, "M3GTRCAREERSTART");
    // The default car is not in the stock list, so the list is switched by hand before stepping to
    // the RX8.
    screen().model.listIndex = 0;
    choose("RX8");  // free only from bin 12
    screen().handle(press(&MenuButtons::accept));
    EXPECT_TRUE(flow->chosen.empty());
    EXPECT_FALSE(ui->screens.back()->leaving);

    // Player 3 choosing first fills the places before theirs.
    flow->players = 4;
    flow->joined = {pad("a"), pad("b"), pad("c")};
    // Moving the open screen to player 2 by hand leaves places 0 and 1 without a choice, the gap
    // that the next press has to fill.
    screen().player = 2;
    choose("GTI");
    screen().handle(press(&MenuButtons::start));
    // Index 2 needs three entries, so the two empty places take the same car as the one chosen.
    EXPECT_EQ(flow->chosen, (std::vector<std::string>{"GTI", "GTI", "GTI"}));
    // Four players were asked for but three pads have joined, so index 2 is the last player and no
    // fourth choice is waited for.
    EXPECT_TRUE(ui->screens.back()->leaving) << "the last joined player: on to the race";
}

TEST_F(QRCarSelectTest, ThePreviewTurnsAndAChosenCarIsReused) {
    flow->settings.cars = {"GTI"};
    flow->showCarSelect(0);
    ASSERT_TRUE(flow->screen);
    EXPECT_EQ(built, 1);
    screen().update(1.0f);
    // One second of update turns the view by 0.35, so the angle grows with elapsed time and not
    // with the number of frames.
    EXPECT_FLOAT_EQ(screen().orbit, 0.35f);
    // The expected eye comes from the same orbit function, so the camera can be compared exactly,
    // without a tolerance.
    const QRCarPreview::Eye eye = QRCarPreview::orbit(car->position, car->yaw, 0.35f);
    EXPECT_EQ(camPos, eye.position);
    EXPECT_EQ(yaw, eye.yaw);

    // Up with three lists on the first goes to the last list, on its first car.
    ASSERT_EQ(screen().model.lists.size(), 3u);
    screen().handle(press(&MenuButtons::up));
    EXPECT_EQ(screen().model.listIndex, 2);
    EXPECT_EQ(screen().model.index, 0);
    // A new car appears on screen, so one more is built. Going down wraps back to the first list
    // and builds a third, and the GTI to its right is the one built at the start.
    EXPECT_EQ(built, 2);
    screen().handle(press(&MenuButtons::down));
    EXPECT_EQ(screen().model.current()->id, "BMWM3GTRE46") << "the first stock car";
    EXPECT_EQ(built, 3);
    screen().handle(press(&MenuButtons::right));
    EXPECT_EQ(car->modelName, "GTI");
    EXPECT_EQ(built, 3) << "coming back to a car reuses it";
}

TEST_F(QRCarSelectTest, OnePlayersBackPutsTheOwnCarBackAndShowsTheOptions) {
    flow->settings.cars = {"GTI"};
    flow->showCarSelect(0);
    ASSERT_TRUE(flow->screen);
    EXPECT_EQ(car->modelName, "GTI");
    screen().handle(press(&MenuButtons::back));
    settle();
    EXPECT_EQ(car, own) << "the preview gives the engine its own car back";
    ASSERT_TRUE(flow->screen);
    // A lone player goes back to the track options, whereas player 1 of two goes back to the join
    // screen.
    EXPECT_NE(dynamic_cast<QRTrackOptions*>(flow->screen.get()), nullptr);
}

// Buttons are tested in order, one action a call: without cars, accept is no action, so a back
// pressed with it still leaves.
TEST_F(QRCarSelectTest, WithoutCarsAcceptDoesNothingAndBackPressedWithItLeaves) {
    flow->showCarSelect(0);
    ASSERT_TRUE(flow->screen);
    // The model is replaced on the open screen, since the sample data has cars in each of its
    // lists.
    screen().model = QRCarSelectModel({}, "");
    screen().handle(press(&MenuButtons::accept));
    EXPECT_FALSE(ui->screens.back()->leaving);
    EXPECT_TRUE(flow->chosen.empty());
    // Had accept counted as the action of this call, back would have been ignored and the screen
    // would stay.
    MenuButtons both = press(&MenuButtons::accept);
    both.back = true;
    screen().handle(both);
    settle();
    EXPECT_TRUE(flow->chosen.empty());
    EXPECT_EQ(car, own);
    ASSERT_TRUE(flow->screen);
    EXPECT_NE(dynamic_cast<QRTrackOptions*>(flow->screen.get()), nullptr);
}

}  // namespace qr_car_select_test
}  // namespace sorvanne
