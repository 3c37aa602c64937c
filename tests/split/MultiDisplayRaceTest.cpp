// A split-screen race on two screens of a private X server: the second display gets a window of its
// own, drawn whenever its screen takes a new image, which closes when the split screen ends.
#include "core/GameData.h"
#include "frontend/FEUI.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "input/PlayerDevices.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/window/WindowedGPU.h"
#include "platform/window/Window.h"
#include "quickrace/MultiplayerRace.h"
#include "quickrace/MultiplayerSettings.h"
#include "quickrace/QuickRaceFlow.h"
#include "quickrace/QRSettings.h"
#include "race/RaceData.h"
#include "race/RaceSession.h"
#include "race/RaceSystem.h"
#include "split/MultiDisplay.h"
#include "split/SplitScreen.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace sorvanne {
namespace multi_display_race_test {

namespace gpu = platform::gpu;
namespace window = platform::window;

constexpr int kWidth = 160, kHeight = 120;
constexpr const char* kWindowInfo = "/usr/bin/xwininfo";

// The windows this process has open (SDL numbers them from 1).
int openWindows() {
    int count = 0;
    for (Uint32 id = 1; id < 64; ++id) count += SDL_GetWindowFromID(id) ? 1 : 0;
    return count;
}

class MultiDisplayRace : public ::testing::Test {
protected:
    static void SetUpTestSuite() { windowed.start(kWidth, kHeight, 2); }
    static void TearDownTestSuite() { windowed.stop(); }
    void SetUp() override {
        if (!display) GTEST_SKIP() << "Xvfb no está instalado";
        if (!window::videoRunning()) GTEST_SKIP() << "el sistema de ventanas ya se cerró en este proceso";
        if (!device) GTEST_SKIP() << "no hay ningún dispositivo Vulkan 1.3 en esta máquina";
    }

    static inline test::WindowedGPU windowed;
    static inline std::unique_ptr<test::VirtualDisplay>& display = windowed.display;
    static inline std::shared_ptr<gpu::Device>& device = windowed.device;
};

TEST_F(MultiDisplayRace, TheSecondDisplayIsDrawnInItsOwnWindowUntilTheSplitScreenEnds) {
    const int errorsBefore = device->validationErrorCount();
    Engine engine(device, std::make_shared<GameData>(test::kMapData), gpu::PixelFormat::bgra8Unorm);
    ASSERT_TRUE(engine.races);
    const RaceEvent* event = engine.races->db->event("15.1.1");
    ASSERT_TRUE(event);
    const MultiplayerHost host = engine.multiplayerHost();
    std::vector<MPEntry> entries;
    for (int i = 0; i < 2; ++i) {
        auto car = MultiplayerRace::makeCar(host, i ? "DRAVIKMUSTANG" : "M3GTRCAREERSTART", MultiplayerRace::stockPaints[i]);
        ASSERT_TRUE(car);
        entries.push_back({PlayerDeviceList::shared().keyboard, car, "JUGADOR " + std::to_string(i + 1)});
    }
    QRSettings settings;
    settings.mode = "circuit";
    settings.laps = 1;
    settings.traffic = 0;
    settings.opponents = 0;
    settings.police = false;

    std::vector<std::string> lines;
    std::shared_ptr<RaceSession> session;
    {
        ReportCapture capture([&](const std::string& line) { lines.push_back(line); });
        session = MultiplayerRace::start(host, *event, entries, settings, 2, true, [](const RaceOutcome&) {});
    }
    ASSERT_TRUE(session);
    const std::regex screenLine("Pantalla 2: .* · 160×120 a [0-9]+ Hz");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return std::regex_match(line, screenLine); }),
              1);
    MultiDisplay& multi = MultiDisplay::shared();
    ASSERT_EQ(multi.outputs().size(), 1u) << "one screen beside the main one";
    EXPECT_EQ(multi.outputs()[0].display, 1);
    EXPECT_EQ(openWindows(), 1);

    // The shell's loop: the main frame, then every extra window whose screen is ready, committed
    // without waiting.
    const auto target =
        device->makeTexture({gpu::PixelFormat::bgra8Unorm, kWidth, kHeight, 1, gpu::TextureUsage::shaderReadRenderTarget});
    int extraFrames = 0;
    double t = 0;
    for (int frame = 0; frame < 5000 && extraFrames < 30; ++frame) {
        window::pollEvents();
        t += 1.0 / 60;
        const auto cb = engine.queue->commandBuffer();
        ASSERT_TRUE(cb);
        engine.frame(*cb, target, 1.0f / 60, 1, t);
        cb->commit();
        extraFrames += multi.refresh();
    }
    EXPECT_GE(extraFrames, 30);
    // The only window shows display 1's view of the city in colour on the second screen; a bare
    // screen is black and white, as the first one stays.
    const auto coloured = [&](int screen) {
        const auto image = display->screen(screen);
        for (size_t i = 0; image && i < image->rgba.size(); i += 4)
            if (image->rgba[i] != image->rgba[i + 1] || image->rgba[i + 1] != image->rgba[i + 2]) return true;
        return false;
    };
    bool drawn = false;
    for (int tries = 0; tries < 100 && !drawn; ++tries) {
        drawn = coloured(1);
        if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(drawn);
    EXPECT_FALSE(coloured(0));

    session->abandon();
    EXPECT_FALSE(engine.splitActive());
    EXPECT_TRUE(multi.outputs().empty());
    EXPECT_EQ(multi.refresh(), 0);
    EXPECT_EQ(openWindows(), 0);
    EXPECT_EQ(device->validationErrorCount(), errorsBefore);
}

// The windows on one screen of the private X server, as xwininfo lists them.
std::string windowsOn(const test::VirtualDisplay& server, int screen) {
    return test::runProgram({kWindowInfo, "-display", server.name() + "." + std::to_string(screen), "-root", "-tree"}).out;
}

// Each screen of an X server without Xinerama is a display at the origin: a window placed by
// position would open on the first screen whatever its display.
TEST_F(MultiDisplayRace, AnExtraDisplayWindowOpensOnItsOwnScreen) {
    if (access(kWindowInfo, X_OK) != 0) GTEST_SKIP() << "xwininfo no está instalado";
    const auto main = window::Window::open("Principal", 0);
    const auto extra = window::Window::open("Segunda", 1);
    ASSERT_TRUE(main && extra);
    main->show();
    extra->showBeside();
    const std::string first = windowsOn(*display, 0), second = windowsOn(*display, 1);
    EXPECT_NE(first.find("\"Principal\""), std::string::npos) << first;
    EXPECT_EQ(first.find("\"Segunda\""), std::string::npos) << first;
    EXPECT_NE(second.find("\"Segunda\""), std::string::npos) << second;
    EXPECT_EQ(second.find("\"Principal\""), std::string::npos) << second;
    const std::string state = test::runProgram({kWindowInfo, "-display", display->name() + ".1", "-name", "Segunda"}).out;
    EXPECT_NE(state.find("Map State: IsViewable"), std::string::npos) << state;
}

// A two-player race from the quick-race menus of the windowed game, the settings asking for every
// screen: the race takes both screens of the window system.
TEST_F(MultiDisplayRace, AMenuStartedTwoPlayerRaceUsesTheDisplaysTheSettingsAskFor) {
    test::TempFolder home;
    test::ScopedEnv env;
    env.set("HOME", home.path().string()).set("XDG_DATA_HOME", (home / "xdg").string());
    Engine engine(device, std::make_shared<GameData>(test::kMapData), gpu::PixelFormat::bgra8Unorm);
    std::shared_ptr<FEUI> ui;
    {
        ReportCapture quiet([](const std::string&) {});
        ui = engine.enableUI(gpu::PixelFormat::bgra8Unorm);
    }
    ASSERT_TRUE(ui);
    MultiplayerSettings& multiplayer = MultiplayerSettings::shared({});
    const MultiplayerConfig kept = multiplayer.config;
    multiplayer.config.displays = "all";

    QuickRaceFlow flow;
    flow.launchSplit("15.1.1", 2, ui, engine.quickRaceHost());
    ASSERT_EQ(flow.players, 2);
    flow.joined = {PlayerDeviceList::shared().keyboard, PlayerDeviceList::shared().keyboard};
    flow.chosen = {"M3GTRCAREERSTART", "DRAVIKMUSTANG"};
    std::vector<std::string> lines;
    {
        ReportCapture capture([&](const std::string& line) { lines.push_back(line); });
        flow.start(*engine.races->db->event("15.1.1"));
    }
    multiplayer.config = kept;
    const auto said = [&](const std::string& start) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(said("Carrera rápida: 15.1.1 (circuit) · 2 jugador(es) · 2 pantalla(s) · "), 1) << testing::PrintToString(lines);
    EXPECT_EQ(said("Pantalla partida: 2 jugadores en 2 pantalla(s)"), 1) << testing::PrintToString(lines);
    EXPECT_EQ(said("Pantalla 2: "), 1) << testing::PrintToString(lines);
    EXPECT_EQ(MultiDisplay::shared().outputs().size(), 1u);

    ASSERT_TRUE(engine.races->session);
    engine.races->session->abandon();
    EXPECT_TRUE(MultiDisplay::shared().outputs().empty());
}

}  // namespace multi_display_race_test
}  // namespace sorvanne
