// The join screen with SDL's virtual pads and the keyboard on the sample front end: joining,
// leaving, the master, player colours and lights, confirming and its menu owner, and the prompt.
#include "quickrace/QRJoinScreen.h"

#include "core/PlugList.h"
#include "frontend/FEAssets.h"
#include "frontend/FERenderer.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "input/Controllers.h"
#include "input/PlayerDevices.h"
#include "platform/pads/VirtualPad.h"
#include "quickrace/QuickRaceFlow.h"
#include "split/SplitScreen.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace sorvanne {
namespace qr_join_screen_test {

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A vendor id and two product ids for the virtual pads. They give each pad its kind, which the
// player list shows, while the name passed beside them turns up in the printed lines.
constexpr int kSony = 0x054C, kDualSense = 0x0CE6, kDualShock4 = 0x05C4;

MenuButtons press(bool MenuButtons::*button) {
    MenuButtons b;
    b.*button = true;
    return b;
}

// Whether the pad's light shows the colour (to the byte).
bool lit(const test::VirtualPad& pad, glm::vec3 colour) {
    // A pad whose light was not set has no last colour to read, so it counts as not lit.
    if (pad.lights.empty()) return false;
    const auto& last = pad.lights.back();
    // The tolerance of one covers rounding: a channel of 0.5 is 127.5, cut to 127 here, and a pad
    // showing 126 to 128 is accepted.
    for (int i = 0; i < 3; ++i)
        if (std::abs(last[size_t(i)] - int(255 * colour[i])) > 1) return false;
    return true;
}

// A front end holding only the sample's join package, with the given Spanish string table.
fs::path frontEndWith(const test::TempFolder& folder, const std::optional<nlohmann::json>& strings) {
    const fs::path sample = fs::path(test::kMapData) / "frontend";
    fs::create_directories(folder / "fe/frontend/packages");
    fs::copy_file(sample / "packages/PressStart.json", folder / "fe/frontend/packages/PressStart.json");
    folder.write("fe/frontend/index.json",
                 nlohmann::json{{"format", 1}, {"languages", {"spanish"}},
                                {"packages", {{{"name", "PressStart"}, {"file", "packages/PressStart.json"}}}},
                                {"fonts", nlohmann::json::array()}, {"textures", nlohmann::json::object()}}
                     .dump());
    // With no value the file is not written, which gives a front end that lists Spanish but has no
    // string table: the case in which the prompt must fall back.
    if (strings) folder.write("fe/frontend/strings/spanish.json", strings->dump());
    // The path points into the caller's temporary folder, so that folder has to outlive the front
    // end opened on it.
    return folder / "fe";
}

// The flow on a front end, its join screen current, and the pad service over virtual pads with
// the dummy video driver standing for the running application; the service starts afresh for each
// test, whatever another test left of it.
class QRJoinScreenTest : public ::testing::Test {
protected:
    QRJoinScreenTest() {
        // The light bar and the quick-race settings read the user's folder: a folder of the test's own.
        env.set("XDG_DATA_HOME", (folder / "data").string());
        // Stopping first drops whatever state the shared service still has, so start() begins from
        // nothing even when an earlier test left it running.
        Controllers::shared().stop();
        Controllers::shared().start();
    }
    ~QRJoinScreenTest() override {
        // Confirming sets this shared value, and left in place it would restrict the menus of the
        // tests that follow.
        MenuOwners::allowed.reset();
        // The pads are released here, while the service is still running. Left to the member's own
        // destruction they would go after stop().
        pads.clear();
        Controllers::shared().stop();
    }

    // May be called more than once in a test: each call replaces the front end and the flow, so
    // anything set on the old flow, such as the mode, has to be set again. A failed assertion ends
    // this helper, not the calling test.
    void open(const fs::path& root = test::kMapData) {
        ui = FEUI::make(FEUI::Host{}, FEAssets::make(root, nullptr, nullptr), nullptr);
        flow = std::make_unique<QuickRaceFlow>();
        QuickRaceFlow::Host h;
        h.engine = this;
        h.frameHooks = &hooks;
        h.keys = &keys;
        flow->attach(ui, h);
        flow->present(QRJoinScreen::make(*flow));
        ASSERT_TRUE(flow->screen);
    }
    // `count` virtual pads, DualSense and DualShock 4 in turn; their devices, keyboard first.
    std::vector<std::shared_ptr<PlayerDevice>> plug(int count) {
        // Even places are DualSense and odd ones DualShock 4, with names counted from 1: plug(2)
        // gives "Virtual 1" as a DualSense and "Virtual 2" as a DualShock 4.
        for (int i = 0; i < count; ++i)
            pads.push_back(std::make_unique<test::VirtualPad>(kSony, i % 2 ? kDualShock4 : kDualSense,
                                                              ("Virtual " + std::to_string(i + 1)).c_str()));
        auto devices = PlayerDeviceList::shared().all();
        // A pad the service missed fails the test here rather than as a read past the list.
        if (devices.size() != size_t(count) + 1)
            throw std::runtime_error(std::to_string(devices.size() - 1) + " of " + std::to_string(count) + " pads listed");
        // The keyboard is at 0, so devices[n] goes with pads[n - 1]. Tests that press on one and
        // look at the light of the other depend on that shift.
        return devices;
    }
    // One frame in which one device presses one button; the other devices are simply absent from
    // it.
    void route(const std::shared_ptr<PlayerDevice>& device, bool MenuButtons::*button) {
        flow->route(0.016f, {{device, press(button)}});
    }
    QRJoinScreen& screen() const { return dynamic_cast<QRJoinScreen&>(*flow->screen); }
    // A missing object and an object without text both give an empty string, so this is for
    // comparing with an expected text.
    std::string shown(uint32_t name) const {
        const FEObj* o = screen().pkg().find(name);
        return o && o->text ? *o->text : "";
    }
    // The first object of the group stands for the rest. It is visible once at least two players
    // have joined.
    bool several() const {
        const FEObj* o = screen().pkg().find(QRJoinScreen::kSeveral[0]);
        return o && !(o->flags & FEFlag::hidden);
    }
    bool leaving() const { return !ui->screens.empty() && ui->screens.back()->leaving; }
    void settle() {
        for (int i = 0; i < 200 && leaving(); ++i) ui->update(0.016f);
    }

    // The order matters: the video driver is constructed before everything else and destroyed
    // last, after the pads and the front end. The environment is likewise restored before the
    // temporary folder is removed.
    test::DummyVideo video;
    test::TempFolder folder;
    test::ScopedEnv env;
    std::vector<std::unique_ptr<test::VirtualPad>> pads;
    std::shared_ptr<FEUI> ui;
    std::unique_ptr<QuickRaceFlow> flow;
    PlugList<std::function<void(float)>> hooks;
    KeySet keys;
};

TEST_F(QRJoinScreenTest, TheKeyboardAsMasterConfirmsOnlyWithAcceptAndLeavesNoPadTheMenus) {
    open();
    const auto devices = plug(1);
    const auto keyboard = devices[0], pad = devices[1];
    EXPECT_FALSE(several());
    // Joining prints one line per player, so capture starts before the presses. The order of the
    // lines shows who became player 1.
    CaptureStdout();
    route(keyboard, &MenuButtons::accept);
    route(pad, &MenuButtons::start);
    EXPECT_EQ(GetCapturedStdout(),
              "Pantalla partida: jugador 1 = Teclado (Teclado)\nPantalla partida: jugador 2 = DualSense (Virtual 1)\n");
    // The caret separates the lines of one text. The first to join is marked as the master, and
    // the last line changes with the number of players.
    EXPECT_EQ(shown(QRJoinScreen::kList), "Jugador 1: Teclado (mando principal)^Jugador 2: DualSense^"
                                          "Jugador 1: START para empezar con 2 jugadores.");
    EXPECT_EQ(shown(QRJoinScreen::kPrompt), "JUGADOR 3, PULSA START O INTRO") << "the sample's own prompt";
    EXPECT_TRUE(several());
    // Light indices count from 0, so player 2 has index 1 and the second colour.
    EXPECT_EQ(pads[0]->playerIndices.back(), 1);
    EXPECT_TRUE(lit(*pads[0], SplitScreen::colors[1]));

    // The keyboard joined with accept and has to confirm with accept too, while a pad confirms
    // with start. The list's text names START in both cases.
    route(keyboard, &MenuButtons::start);
    EXPECT_FALSE(leaving()) << "the keyboard's start is no confirmation";
    EXPECT_FALSE(MenuOwners::allowed);
    // Three choices left over from an earlier, larger group: confirming with two players has to
    // cut the list to the first two.
    flow->chosen = {"A", "B", "C"};
    route(keyboard, &MenuButtons::accept);
    EXPECT_EQ(flow->players, 2);
    // Unset and empty are different answers here. Before confirming there is no value at all;
    // afterwards there is one, and it holds no pad because the master is the keyboard.
    ASSERT_TRUE(MenuOwners::allowed);
    EXPECT_TRUE(MenuOwners::allowed->empty()) << "no pad drives the menus after a keyboard master";
    EXPECT_EQ(flow->chosen, (std::vector<std::string>{"A", "B"}));
    settle();
    EXPECT_EQ(flow->where(), "menu · Car_Select · QRCarSelect");
}

TEST_F(QRJoinScreenTest, WhenTheMasterLeavesTheNextPadIsPlayerOneInTheFirstColourAndItsStartConfirms) {
    open();
    const auto devices = plug(2);
    const auto a = devices[1], b = devices[2];
    route(a, &MenuButtons::start);
    // Accept joins a pad just as start does.
    route(b, &MenuButtons::accept);
    EXPECT_EQ(flow->joined, (std::vector<std::shared_ptr<PlayerDevice>>{a, b}));
    // Back from a device that has joined takes that device out and does not leave the screen. The
    // remaining pad moves from player 2 to player 1, so its index goes from 1 to 0.
    route(a, &MenuButtons::back);
    EXPECT_EQ(flow->joined, (std::vector<std::shared_ptr<PlayerDevice>>{b}));
    EXPECT_EQ(pads[0]->playerIndices.back(), -1) << "the leaver's light is let go";
    EXPECT_EQ(pads[1]->playerIndices.back(), 0);
    EXPECT_TRUE(lit(*pads[1], SplitScreen::colors[0]));
    EXPECT_EQ(shown(QRJoinScreen::kList), "Jugador 1: DualShock 4 (mando principal)^Falta al menos otro jugador.");
    EXPECT_FALSE(several());

    route(b, &MenuButtons::start);
    EXPECT_FALSE(leaving()) << "one player cannot race split screen";
    // The first pad joins again, now as player 2, so its start on the next line is a press by
    // someone who is not the master.
    route(a, &MenuButtons::accept);
    route(a, &MenuButtons::start);
    EXPECT_FALSE(leaving()) << "only player 1 confirms";
    route(b, &MenuButtons::start);
    EXPECT_TRUE(leaving());
    ASSERT_TRUE(MenuOwners::allowed);
    EXPECT_EQ(MenuOwners::allowed->size(), 1u);
    // The source is a variant, and std::get throws unless the device is a pad. Ownership is judged
    // by the pad's identity: the master's is admitted and the other player's is not.
    EXPECT_TRUE(MenuOwners::admits(std::get<std::shared_ptr<Controllers::Pad>>(b->source)->identity));
    EXPECT_FALSE(MenuOwners::admits(std::get<std::shared_ptr<Controllers::Pad>>(a->source)->identity));
}

TEST_F(QRJoinScreenTest, AStartForThreePlayersConfirmsAtTheThirdJoin) {
    open();
    const auto devices = plug(2);
    // With a target set, the join that reaches it confirms by itself. Two of three leaves the
    // screen open, and the third press both joins and goes on, without a further start from player
    // 1.
    flow->targetPlayers = 3;
    route(devices[0], &MenuButtons::accept);
    route(devices[1], &MenuButtons::start);
    EXPECT_FALSE(leaving());
    route(devices[2], &MenuButtons::start);
    EXPECT_TRUE(leaving());
    EXPECT_EQ(flow->players, 3);
}

TEST_F(QRJoinScreenTest, FourJoinedAreReadyAFifthAndAStrangersBackAreIgnored) {
    open();
    const auto devices = plug(4);
    // Five devices are listed, the keyboard and four pads. The first four join, so the pad at
    // pads[2] is player 4 and devices[4] is the one left out.
    for (int i = 0; i < 4; ++i) route(devices[size_t(i)], &MenuButtons::start);
    ASSERT_EQ(flow->joined.size(), 4u);
    EXPECT_EQ(shown(QRJoinScreen::kPrompt), "4 jugadores listos");
    EXPECT_EQ(pads[2]->playerIndices.back(), 3);
    // Capture starts after the four real joins, so their lines cannot be mistaken for one by the
    // fifth device.
    CaptureStdout();
    route(devices[4], &MenuButtons::start);
    route(devices[4], &MenuButtons::back);
    // No one joins; a line another thread prints meanwhile is no join.
    EXPECT_EQ(GetCapturedStdout().find("Pantalla partida: jugador"), std::string::npos);
    EXPECT_EQ(flow->joined.size(), 4u);
    EXPECT_FALSE(leaving()) << "back by a device that has not joined goes nowhere while others have";
}

TEST_F(QRJoinScreenTest, APadThatGoesAwayIsDroppedAndTheOthersMoveUp) {
    open();
    const auto devices = plug(2);
    route(devices[1], &MenuButtons::start);
    route(devices[2], &MenuButtons::start);
    pads[0]->unplug();
    // Asking for the list again lets the service notice that the pad has gone before the next
    // frame is routed.
    PlayerDeviceList::shared().all();
    // No button is pressed in this frame: routing alone drops the missing device and moves the
    // other one up to player 1.
    flow->route(0.016f, {{devices[2], MenuButtons{}}});
    EXPECT_EQ(flow->joined, (std::vector<std::shared_ptr<PlayerDevice>>{devices[2]}));
    EXPECT_EQ(pads[1]->playerIndices.back(), 0);
    EXPECT_TRUE(lit(*pads[1], SplitScreen::colors[0]));
    EXPECT_EQ(shown(QRJoinScreen::kList), "Jugador 1: DualShock 4 (mando principal)^Falta al menos otro jugador.");
}

TEST_F(QRJoinScreenTest, ThePromptTakesItsNumberAsPlainTextAndFallsBackWithoutAStringTable) {
    struct Case {
        std::optional<nlohmann::json> strings;
        std::string prompt;
    };
    // In the second case the spaces at both ends are trimmed and each "%d" becomes 1, so "%d%d"
    // reads "11". The "%s", "%n" and "%x" stay as they are, where a printf call would look for
    // arguments that do not exist.
    const Case cases[] = {
        {std::nullopt, "Jugador 1 presiona START."},
        // A template from data is never a format: only "%d" means anything in it.
        {nlohmann::json{{"cf538e1c", "  %s%n jugador %d%d %x  "}}, "%s%n jugador 11 %x"},
    };
    for (const Case& c : cases) {
        // A folder per case, so the string table written for one case is not found by the other.
        test::TempFolder fe;
        open(frontEndWith(fe, c.strings));
        EXPECT_EQ(shown(QRJoinScreen::kPrompt), c.prompt);
        EXPECT_EQ(shown(QRJoinScreen::kList), "El primero en elegir será designado como Jugador 1.");
        EXPECT_FALSE(several());
    }
    // The first "%d" becomes 12, the next percent sign is kept, and the "%d" after it becomes 12
    // as well. Reading "%%" as an escape, as printf does, would give "12%d".
    EXPECT_EQ(QRJoinScreen::prompt("%d%%d", 12), "12%12");
}

TEST_F(QRJoinScreenTest, BackWithNobodyJoinedReturnsToTheScreenBeforeByKind) {
    const struct {
        const char* mode;
        const char* before;
    } cases[] = {{"sprint", "menu · Track_Select · QRTrackSelect"}, {"circuit", "menu · Track_Options · QRTrackOptions"}};
    for (const auto& c : cases) {
        open();
        // Set after open(), which makes a new flow and with it new settings.
        flow->settings.mode = c.mode;
        // Nobody has joined, so back leaves the screen, and the mode decides where to: a sprint
        // returns to choosing the track, a circuit to its options.
        route(PlayerDeviceList::shared().keyboard, &MenuButtons::back);
        settle();
        EXPECT_EQ(flow->where(), c.before) << c.mode;
    }
}

}  // namespace qr_join_screen_test
}  // namespace sorvanne
