// The front end on an engine: made once and drawn last, the pause holding the world, the car put
// back for a restart and the menus' camera orbit.
#include "career/Career.h"
#include "core/Config.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "engine/EngineTesting.h"
#include "frontend/FERenderer.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "garage/CarTuning.h"
#include "input/Controllers.h"
#include "input/GameInput.h"
#include "platform/pads/VirtualPad.h"
#include "race/RaceSystem.h"
#include "render/ScreenFade.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace engine_ui_test {

namespace gpu = platform::gpu;

// Tests call start() themselves, so command-line options, data folder and target can be chosen
// first. Both helpers work on the engine and need start() to have run.
class EngineUI : public EngineTest {
protected:
    std::shared_ptr<FEUI> enable() {
        ::testing::internal::CaptureStderr();
        // Null when the front end cannot be made. Each call replaces the text kept from the one
        // before.
        auto ui = engine->enableUI(gpu::PixelFormat::bgra8Unorm);
        stderrText = ::testing::internal::GetCapturedStderr();
        return ui;
    }
    // The first zone becomes a safehouse with this respawn point.
    void safehouse(std::vector<float> position, std::optional<float> rotation) {
        Zone zone;
        zone.zoneType = "safehouse";
        zone.respawn = Zone::Respawn{std::move(position), rotation};
        // Inserted at the front, so a search from the start meets it before the safehouse the
        // sample city already has.
        engine->data->zones.insert(engine->data->zones.begin(), zone);
    }
    std::string stderrText;
};

TEST_F(EngineUI, IsMadeOnceAndTheFadeOfTheFirstFrameDarkensItToo) {
    start();
    const auto ui = enable();
    ASSERT_TRUE(ui) << stderrText;
    EXPECT_EQ(enable(), ui);
    EXPECT_EQ(engine->ui, ui);
    frame(1.0f / 60, 0);
    const auto& overlays = engine->renderer->overlays;
    int entries = 0;
    // Counts by address, so a second entry for the same front end would show as 2.
    for (size_t i = 0; i < overlays.size(); ++i) entries += overlays[i].get() == ui.get();
    EXPECT_EQ(entries, 1);
    const RenderOverlay* fade = &engine->screenFade();
    EXPECT_EQ(overlays[overlays.size() - 1].get(), fade) << "made on the first frame, after the menus enabled before it";
}

// The main menu's words on the picture, then a fade to black: nothing of the menu shows through.
TEST_F(EngineUI, AFadeToBlackDarkensTheMenusWordsToo) {
    constexpr int kWidth = 320, kHeight = 180;
    // Larger than the fixture's 64 by 36 target, to give the lettering enough pixels to count.
    target = device->makeTexture(
        {gpu::PixelFormat::bgra8Unorm, kWidth, kHeight, 1, gpu::TextureUsage::shaderReadRenderTarget});
    start();
    const auto ui = enable();
    ASSERT_TRUE(ui) << stderrText;
    ui->showMainMenu();
    double now = 0;
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) frame(1.0f / 60, now += 1.0 / 60);
        return readBack(*device, target, 0);
    };
    // Near-white pixels in the middle of the picture: the lettering on the menu's dark panel.
    const auto lettering = [](const std::vector<uint8_t>& picture) {
        // The window covers columns 112 to 207 and rows 36 to 143 of the 320 by 180 picture. At
        // four bytes a pixel its first one starts at byte 4 * (36 * 320 + 112) = 46528.
        int count = 0;
        for (int y = kHeight / 5; y < kHeight * 4 / 5; ++y)
            for (int x = kWidth * 7 / 20; x < kWidth * 13 / 20; ++x) {
                const uint8_t* p = &picture[size_t(4 * (y * kWidth + x))];
                // The three colour bytes face the same threshold, so their blue-first order does
                // not matter; alpha is ignored.
                count += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        return count;
    };
    ASSERT_GT(lettering(frames(30)), 40) << "the menu's words are up";

    engine->screenFade().target = 1;
    // At two per second the fade needs 30 frames to reach 1, so 40 leave some to spare.
    const std::vector<uint8_t> faded = frames(40);
    ASSERT_EQ(engine->screenFade().value, 1);
    ASSERT_EQ(ui->state, FEUI::State::menu);
    // Without this and the state check, a menu that had simply gone away would pass as darkened.
    EXPECT_GT(ui->renderer->lastDraws, 0) << "the menu is still drawn";
    uint8_t brightest = 0;
    // Takes the largest colour byte of the picture and skips alpha, so a single pixel of lettering
    // left over would fail the test.
    for (size_t i = 0; i + 3 < faded.size(); i += 4) brightest = std::max({brightest, faded[i], faded[i + 1], faded[i + 2]});
    EXPECT_EQ(brightest, 0);
}

TEST_F(EngineUI, WithoutFrontEndDataSaysSoAndTriesAgainLater) {
    TempFolder copy;
    std::filesystem::copy(kSample, copy.path(), std::filesystem::copy_options::recursive);
    // Removed from a copy, since the other tests read the same sample folder.
    std::filesystem::remove_all(copy / "frontend");
    start({}, copy.path());
    const std::string message =
        "Interfaz: faltan los datos de frontend/ (reconvierte con tools/: paso «frontend»). Sin HUD.\n";
    EXPECT_FALSE(enable());
    EXPECT_EQ(stderrText, message);
    // The failed attempt is not remembered: enableUI tries afresh and prints the same line.
    EXPECT_FALSE(enable());
    EXPECT_EQ(stderrText, message) << "said again on the next try";
}

TEST_F(EngineUI, AnUnusableFrontEndIsToldWithItsReasonThenAsMissing) {
    TempFolder copy;
    std::filesystem::copy(kSample, copy.path(), std::filesystem::copy_options::recursive);
    // A lone brace leaves the index present but unparseable, so the failure comes from reading it
    // and not from its absence.
    std::ofstream(copy / "frontend" / "index.json") << "{";
    start({}, copy.path());
    EXPECT_FALSE(enable());
    const std::string missing =
        "Interfaz: faltan los datos de frontend/ (reconvierte con tools/: paso «frontend»). Sin HUD.\n";
    // The sizes are unsigned: this must hold before the subtraction below, which would otherwise
    // wrap round.
    ASSERT_GT(stderrText.size(), missing.size()) << stderrText;
    EXPECT_TRUE(stderrText.starts_with("Interfaz: ")) << stderrText;
    // The file's name must come in the part before the closing message. An absent name gives npos,
    // which is larger than any such position and fails too.
    EXPECT_TRUE(stderrText.find("index.json") < stderrText.size() - missing.size()) << stderrText;
    EXPECT_TRUE(stderrText.ends_with(missing)) << stderrText;
}

TEST_F(EngineUI, RestartPutsTheCarAtTheSafehouseOrLiftsItWhereItStands) {
    const struct {
        const char* what;
        std::optional<std::vector<float>> respawn;
        std::optional<float> rotation;
        float yaw;
    } cases[] = {
        {"respawn turned 90 degrees", std::vector<float>{500, 600, 10}, 90.0f, 3.1415925f / 2},
        {"respawn without rotation", std::vector<float>{500, 600, 10}, std::nullopt, 0},
        {"no safehouse: the physics reset where it stands", std::nullopt, std::nullopt, 1.0f},
    };
    for (const auto& c : cases) {
        start();
        engine->loadCar();
        ASSERT_TRUE(engine->car);
        Car& car = *engine->car;
        const glm::vec3 away = car.position + glm::vec3(6, 4, 0);
        // Yaw 1.0 is what the case without a safehouse expects to find kept after the restart.
        car.place(away, 1.0f, *engine->collision, 50);
        // Drops the sample city's own safehouse, so the last case truly has none.
        engine->data->zones.clear();
        if (c.respawn) safehouse(*c.respawn, c.rotation);
        engine->ui_restart();
        // A respawn sends the car to (500, 600) and turns it to the given rotation in radians, 90
        // degrees becoming about 1.571 and no rotation 0. Without one, x and y stay at the spot it
        // was moved to.
        const glm::vec2 expected = c.respawn ? glm::vec2(500, 600) : glm::vec2(away);
        EXPECT_NEAR(car.position.x, expected.x, 0.05) << c.what;
        EXPECT_NEAR(car.position.y, expected.y, 0.05) << c.what;
        EXPECT_NEAR(car.yaw, c.yaw, 1e-6) << c.what;
        EXPECT_EQ(car.speed, 0) << c.what;
    }
}

TEST_F(EngineUI, MenuCameraOrbitsTheHomeLookingAtIt) {
    start();
    safehouse({0, 0, 0}, std::nullopt);
    engine->ui_frontendCamera(0);
    // At time 0 the camera is at angle 0.6 on a circle of radius 140, 55 above the home. It looks
    // at a point 8 above the home, 47 below the eye, which gives a pitch of about -0.32.
    const glm::vec3 eye(140 * std::cos(0.6f), 140 * std::sin(0.6f), 55);
    EXPECT_NEAR(glm::distance(engine->camPos, eye), 0, 1e-4);
    const glm::vec3 look = glm::normalize(glm::vec3(0, 0, 8) - eye);
    EXPECT_NEAR(engine->yaw, std::atan2(look.y, look.x), 1e-5);
    EXPECT_NEAR(engine->pitch, std::asin(look.z), 1e-5);
    EXPECT_LT(engine->pitch, 0) << "looking down";

    engine->data->zones.clear();
    engine->ui_frontendCamera(1);
    // Time 1 adds 1 to the angle, making 1.6. The default home's x is 1700, and a camera height of
    // 95 less 55 puts that home at 40.
    EXPECT_NEAR(engine->camPos.x, 1700 + 140 * std::cos(1.6f), 1e-3) << "no home: the default one";
    EXPECT_NEAR(engine->camPos.z, 95, 1e-4);
}

TEST_F(EngineUI, PauseHoldsTheCarAndTheClockAndTheCameraTogglesOnlyInPlay) {
    start();
    const auto ui = enable();
    ASSERT_TRUE(ui);
    EXPECT_FALSE(engine->uiPlays()) << "the splash";
    GameInput& input = GameInput::shared();
    input.pendingToggle = input.pendingPhoto = true;
    frame(1.0f / 60, 0);
    EXPECT_EQ(engine->mode, Engine::Mode::fly) << "nothing toggles the camera in the menus";
    EXPECT_TRUE(input.pendingPhoto) << "a tap waits for play";
    // Only the tap is cleared. pendingToggle stays set through the thirty frames of play below,
    // and the mode staying at drive shows that it has no effect.
    input.pendingPhoto = false;

    ui->startGame();
    ASSERT_EQ(engine->mode, Engine::Mode::drive);
    EXPECT_TRUE(engine->uiPlays());
    engine->keys = {13};  // W: throttle
    for (int i = 0; i < 30; ++i) frame(1.0f / 60, 0);
    EXPECT_GT(std::abs(engine->car->speed), 0.5f);
    EXPECT_EQ(engine->mode, Engine::Mode::drive) << "with a front end Start's toggle is never read";
    // GameInput is shared by the process, so a flag left set would reach the next test.
    input.pendingToggle = false;

    // In play the two-finger tap toggles, both ways.
    for (const Engine::Mode next : {Engine::Mode::fly, Engine::Mode::drive}) {
        input.pendingPhoto = true;
        frame(1.0f / 60, 0);
        EXPECT_EQ(engine->mode, next);
        EXPECT_FALSE(input.pendingPhoto);
    }

    ui->showPause();
    ASSERT_EQ(ui->state, FEUI::State::pause);
    EXPECT_TRUE(engine->uiHolds());
    const glm::vec3 held = engine->car->position;
    const double time = engine->time;
    // W is still held, so a car that was being stepped would move in this half second. Position
    // and time are compared exactly, as neither may change at all.
    for (int i = 0; i < 30; ++i) frame(1.0f / 60, 0);
    EXPECT_EQ(engine->car->position, held);
    EXPECT_EQ(engine->time, time);
}

// A pad's Start opens the pause and closes it again; the press that resumes play leaves the
// player in the car, and the pad's two-finger tap is what toggles the camera. The pad is one of
// SDL's virtual joysticks, the dummy video driver standing for the running application.
TEST_F(EngineUI, ThePadsStartResumesFromThePauseLeavingThePlayerInTheCarAndItsTwoFingerTapToggles) {
    TempFolder home;
    ScopedEnv env;
    // Set before the pads and the engine start, so that anything they look up under these folders
    // lands in the temporary one.
    env.set("HOME", home.path().string()).set("XDG_DATA_HOME", (home / "xdg").string());
    DummyVideo video;
    Controllers& pads = Controllers::shared();
    // The controllers are shared by the process and may still be running from elsewhere; stopping
    // first makes them start again under the dummy video.
    pads.stop();
    pads.start();
    auto pad = std::make_unique<VirtualPad>(0x054C, 0x0CE6, "Virtual DualSense");
    start();
    const auto ui = enable();
    ASSERT_TRUE(ui);
    ui->startGame();
    ASSERT_EQ(engine->mode, Engine::Mode::drive);
    const auto press = [&](bool down) {
        // Sets the button and steps one frame, so repeating press(true) holds it down and does not
        // press it again.
        pad->button(SDL_CONTROLLER_BUTTON_START, down);
        frame(1.0f / 60, 0);
    };
    press(true);
    EXPECT_EQ(ui->state, FEUI::State::pause);
    press(false);
    // Held until play has resumed, as a press spanning that frame is.
    press(true);
    // The pause takes some frames to close, and the button stays down throughout, for at most 120
    // of them.
    for (int i = 0; i < 120 && ui->state != FEUI::State::game; ++i) press(true);
    ASSERT_EQ(ui->state, FEUI::State::game);
    // One more frame with Start held, now in play: here a leftover press could throw the player
    // out of the car.
    press(true);
    for (int i = 0; i < 10; ++i) press(false);
    EXPECT_EQ(engine->mode, Engine::Mode::drive);

    // The same pad's two-finger tap on the touchpad (SDL's virtual pads have no touchpad, so its
    // reports go straight to the pad) takes the player out of the car and back in.
    ASSERT_EQ(pads.pads.size(), 1u);
    Controllers::Pad& touched = *pads.pads[0];
    for (const Engine::Mode next : {Engine::Mode::fly, Engine::Mode::drive}) {
        const double now = Controllers::uptime();
        // Two fingers touch down and a report at (0, 0) lifts the first. All three carry the same
        // time, so the touch has no length.
        Controllers::touchMoved(touched, {0, 0.2f, 0.1f}, now);
        Controllers::touchMoved(touched, {1, -0.2f, 0.1f}, now);
        Controllers::touchMoved(touched, {0, 0, 0}, now);  // lifted
        for (int i = 0; i < 3; ++i) frame(1.0f / 60, 0);
        EXPECT_EQ(engine->mode, next);
        EXPECT_EQ(ui->state, FEUI::State::game);
    }
    // The virtual pad is unplugged while the controllers still run, then they stop.
    pad.reset();
    pads.stop();
    GameInput::shared().pendingToggle = false;
}

TEST_F(EngineUI, AFreeRoamRaceStartsOnlyInPlayThoughReturnIsTheMenusAcceptToo) {
    start();
    const auto ui = enable();
    ASSERT_TRUE(ui);
    const std::shared_ptr<RaceSystem> races = engine->races;
    ASSERT_TRUE(races);
    ui->startGame();
    RaceEvent event = *races->db->event("SPRINT_AVENIDA");
    event.engage->pos = {engine->car->position.x, engine->car->position.y, engine->car->position.z};
    races->setWorldEvents({event});
    // A frame without keys puts the prompt up first, so that Return has a race to accept.
    frame(1.0f / 60, 0);
    ASSERT_EQ(races->promptEvent, "SPRINT_AVENIDA");

    // Set directly, without going through a menu screen, so the car and its place in the zone stay
    // as they are.
    ui->state = FEUI::State::menu;
    engine->keys = {36};
    ::testing::internal::CaptureStdout();
    frame(1.0f / 60, 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(races->session) << "in the menus Return is theirs";

    // Return must be seen released for a frame, or the second press would look like the first one
    // still held.
    engine->keys.clear();
    frame(1.0f / 60, 0);
    ui->startGame();
    engine->keys = {36};
    ::testing::internal::CaptureStdout();
    frame(1.0f / 60, 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(races->session) << "in play it starts the race";
    // EXPECT_TRUE lets the test go on after a failure, so the session is checked again before it
    // is used.
    if (races->session) {
        ::testing::internal::CaptureStdout();
        races->session->abandon();
        ::testing::internal::GetCapturedStdout();
    }
}

TEST_F(EngineUI, QuittingFromThePauseAbandonsTheRaceBeforeTheMainMenuShows) {
    start();
    const auto ui = enable();
    ASSERT_TRUE(ui);
    const std::shared_ptr<RaceSystem> races = engine->races;
    ASSERT_TRUE(races);
    ui->startGame();
    std::optional<RaceOutcome> outcome;
    ::testing::internal::CaptureStdout();
    // Started directly with a callback, which fills outcome when the race ends. Output is captured
    // from here until the menu shows, so the log read later includes the abandonment.
    races->start(*races->db->event("SPRINT_AVENIDA"), RaceContext::quickRace, 0, {},
                 [&](const RaceOutcome& o) { outcome = o; });
    for (int i = 0; i < 10; ++i) frame(1.0f / 60, 0);
    ASSERT_TRUE(races->session);

    ui->showPause();
    ASSERT_EQ(ui->state, FEUI::State::pause);
    const auto pause = ui->screens.back();
    // Makes sure index 3 exists before it is called.
    ASSERT_EQ(pause->actions.size(), 4u);
    pause->actions[3]();  // quit
    // No frame has run since the action, so the race must have ended inside that call.
    ASSERT_TRUE(outcome) << "ended at once, while the pause screen still leaves";
    EXPECT_TRUE(outcome->abandoned);
    EXPECT_FALSE(races->session);
    // The pause screen needs frames to leave; 120 is the limit, after which the state check fails.
    for (int i = 0; i < 120 && ui->state != FEUI::State::menu; ++i) frame(1.0f / 60, 0);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("abandonada"), std::string::npos) << log;
    ASSERT_EQ(ui->state, FEUI::State::menu);
    ASSERT_FALSE(ui->screens.empty());
    EXPECT_EQ(ui->screens.back()->pkg->name, "MainMenu");
}

TEST_F(EngineUI, TheCarOfAKeyIsItsPresetOrItsModelAndAnUnknownKeyGivesTheStockCar) {
    const std::optional<std::string> configured = Config::playerPreset;
    const bool persisted = CarTuning::persist;
    // Turned off before the tuning is replaced, so the test's map is not saved over the player's
    // own.
    CarTuning::persist = false;
    CarTuning::file = std::map<std::string, CarTune>{};
    const struct {
        std::string key, model;
        bool warned;
    } cases[] = {
        {"M3GTRCAREERSTART", "BMWM3GTRE46", false},
        {"RIVALCOUPE", "RIVALCOUPE", false},  // a lot's car: a model without a preset
        {"NOSUCHCAR", "BMWM3GTRE46", true},
    };
    for (const auto& c : cases) {
        // Set before loadCar, which looks the key up.
        Config::playerPreset = c.key;
        start();
        ::testing::internal::CaptureStderr();
        engine->loadCar();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(engine->car) << c.key << err;
        EXPECT_EQ(engine->car->modelName, c.model) << c.key;
        // Checks both ways: the unknown key must be named in the warning, and the two known ones
        // must bring none.
        EXPECT_EQ(err.find("no hay preset «" + c.key + "»") != std::string::npos, c.warned) << c.key << err;
    }
    Config::playerPreset = configured;
    CarTuning::persist = persisted;
    CarTuning::file.reset();
}

// The stock car stands in only for a key that names nothing: a preset whose model cannot be
// built leaves no car, and asking to drive keeps the free camera.
TEST_F(EngineUI, APresetWhoseCarCannotBeBuiltLeavesNoCar) {
    TempFolder copy;
    const std::filesystem::path root = copy / "data";
    std::filesystem::copy(kSample, root, std::filesystem::copy_options::recursive);
    // The file exists but is no model. The preset chosen below is built from it, so its key is
    // found and only the build fails.
    copy.write("data/cars/RIVALCOUPE.glb", "not a model");
    const std::optional<std::string> configured = Config::playerPreset;
    const bool persisted = CarTuning::persist;
    CarTuning::persist = false;
    CarTuning::file = std::map<std::string, CarTune>{};
    Config::playerPreset = "RIVALCOUPEJEFE";
    start({}, root);
    ::testing::internal::CaptureStderr();
    engine->toggleMode();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(engine->car) << err;
    EXPECT_EQ(engine->mode, Engine::Mode::fly);
    // Tells this failure from that of an unknown key, which would warn and fall back to the stock
    // car.
    EXPECT_EQ(err.find("no hay preset"), std::string::npos) << err;
    Config::playerPreset = configured;
    CarTuning::persist = persisted;
    CarTuning::file.reset();
}

TEST_F(EngineUI, TheCareerCarReplacesTheLoadedOneUnlessItIsTheConfiguredPresetUntuned) {
    const std::optional<std::string> configured = Config::playerPreset;
    const bool persisted = CarTuning::persist;
    CarTuning::persist = false;
    Career& career = Career::shared();
    // The whole save is copied, as careerCar() works from the shared career.
    const CareerSave saved = career.save;
    Config::playerPreset = "M3GTRCAREERSTART";
    const struct {
        std::string careerCar;
        bool tuned;
        std::string model;
        bool replaced;
    } cases[] = {
        {"M3GTRCAREERSTART", false, "BMWM3GTRE46", false},
        {"M3GTRCAREERSTART", true, "BMWM3GTRE46", true},
        {"GTI", false, "GTI", true},
    };
    for (const auto& c : cases) {
        CarTuning::file = std::map<std::string, CarTune>{};
        if (c.tuned) {
            CarTune tune;
            // One changed part is enough to make the car count as tuned.
            tune.kit = 1;
            (*CarTuning::file)[c.careerCar] = tune;
        }
        start();
        const auto ui = enable();
        ASSERT_TRUE(ui);
        engine->loadCar();
        // Kept for comparing only and not to be dereferenced: a replaced car may be gone by then.
        // The tuned case needs it, since the new car has the same model name as the old.
        const Car* loaded = engine->car.get();
        career.save.currentCar = c.careerCar;
        ui->careerCar();
        ASSERT_TRUE(engine->car);
        EXPECT_EQ(engine->car->modelName, c.model) << c.careerCar;
        EXPECT_EQ(engine->car.get() != loaded, c.replaced) << c.careerCar << " " << c.tuned;
    }
    career.save = saved;
    Config::playerPreset = configured;
    CarTuning::persist = persisted;
    CarTuning::file.reset();
}

TEST_F(EngineUI, RaceScriptsSpeakTheFrontEndsLanguage) {
    TempFolder copy;
    std::filesystem::copy(kSample, copy.path(), std::filesystem::copy_options::recursive);
    const std::filesystem::path indexPath = copy / "frontend/index.json";
    nlohmann::json index = nlohmann::json::parse(std::ifstream(indexPath));
    index["languages"] = {"english", "spanish"};
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // engine reads it.
    std::ofstream(indexPath) << index.dump();
    for (const auto& [root, language] :
         {std::pair{std::filesystem::path(kSample), "spanish"}, std::pair{copy.path(), "english"}}) {
        // The sample's own index gives Spanish; the copy, whose list now has English as well,
        // gives English.
        start({}, root);
        ASSERT_TRUE(engine->races && engine->races->host.language);
        EXPECT_EQ(engine->races->host.language(), "spanish") << "no front end yet";
        ASSERT_TRUE(enable());
        // The scripts ask through a function and not a stored value, so the answer changes once
        // the front end is there, without a new engine.
        EXPECT_EQ(engine->races->host.language(), language);
    }
}

TEST_F(EngineUI, TheMenusAddNoDrawCallsToTheScenePass) {
    start();
    const auto ui = enable();
    ASSERT_TRUE(ui) << stderrText;
    ui->showSplash();
    frame(1.0f / 60, 0);
    frame(1.0f / 60, 1.0 / 60);
    ASSERT_TRUE(ui->renderer);
    ASSERT_GT(ui->renderer->lastDraws, 0) << "the menus are drawn";
    // The renderer has drawn, yet this count stays 0: the menus' draws are counted in lastDraws
    // and not here.
    EXPECT_EQ(ui->drawCalls(), 0);
}

}  // namespace engine_ui_test
}  // namespace sorvanne::test
