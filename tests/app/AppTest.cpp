/*
 * Exercises the application delegate without opening a window. Two pure rules are checked from
 * tables: how the render scale follows the GPU time, and when the mouse is held. The remaining
 * tests feed window events to handle() on a delegate joined to a real engine, then read the
 * results from the engine's key set, mouse movement and camera mode, or from the delegate's own
 * flags. A key released before a frame has read it stays in the set until the key latch is read,
 * so the order of events and reads matters there.
 */
#include "app/App.h"
#include "engine/Engine.h"
#include "core/GameData.h"
#include "platform/GPUTesting.h"
#include "platform/window/WindowEvent.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

TEST(AppDelegate, ResolutionScaleFollowsTheGPUTime) {
    struct Case {
        double gpuMs;
        std::optional<float> fixed;
        int frames;
        float start, expected;
    };
    // Slow frames multiply the scale by 0.96, so from 1.0 the floor of 0.5 is met after 17 of them
    // (0.96^17 ≈ 0.4996). Fast ones multiply by 1.01, so the way back from 0.5 takes 70. Each
    // 100-frame case therefore runs well past its limit and would show an overshoot. A fixed scale
    // is returned as given, even above 1.
    const Case cases[] = {
        {20, std::nullopt, 1, 1.0f, 0.96f},             // 4 % down per slow frame
        {20, std::nullopt, 100, 1.0f, 0.5f},            // resting at half resolution
        {5, std::nullopt, 1, 0.5f, 0.505f},             // 1 % up per fast frame
        {5, std::nullopt, 100, 0.5f, 1.0f},             // resting at full resolution
        {13.5, std::nullopt, 10, 0.8f, 0.8f},           // both ends of the band hold it
        {9.45, std::nullopt, 10, 0.8f, 0.8f},
        {0, std::nullopt, 1, 1.0f, 1.0f},               // no measurement yet
        {20, 0.7f, 50, 1.0f, 0.7f},                     // --scale fixes it
        {5, 2.0f, 50, 1.0f, 2.0f},                      // unclamped
    };
    for (const Case& c : cases) {
        float scale = c.start;
        // Each result is the next frame's input, as in a running game.
        for (int i = 0; i < c.frames; ++i) scale = AppDelegate::nextScale(scale, c.gpuMs, c.fixed);
        EXPECT_FLOAT_EQ(scale, c.expected) << c.gpuMs << " ms, " << c.frames << " fotogramas";
    }
}

TEST(AppDelegate, TheMouseIsHeldOnlyWhilePlayingInTheFocusedWindow) {
    // All three conditions must agree: the player wants the mouse, the window has focus, and the
    // world is not held.
    const struct {
        const char* name;
        bool wanted, hasFocus, worldHeld, holds;
    } cases[] = {
        {"playing", true, true, false, true},
        {"let go with Tab", false, true, false, false},
        {"in the pause menu", true, true, true, false},
        {"in the background", true, false, false, false},
        {"paused in the background", true, false, true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(AppDelegate::holdsMouse(c.wanted, c.hasFocus, c.worldHeld), c.holds) << c.name;
}

}  // namespace
}  // namespace sorvanne

namespace sorvanne {
namespace {

using platform::window::WindowEvent;
using Type = WindowEvent::Type;

// The key and mouse monitor against a real engine on the sample city, without a window.
class AppMonitor : public test::GPUTest {
protected:
    // The base set-up runs first because it provides the device; without one the engine is never
    // created, and keys() must not be called. The mouse starts out captured, as during play.
    void SetUp() override {
        GPUTest::SetUp();
        if (!device) return;
        auto data = std::make_shared<GameData>(std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680");
        app.engine = std::make_shared<Engine>(device, data, platform::gpu::PixelFormat::bgra8Unorm);
        app.mouseCaptured = true;
    }
    void key(Type type, uint16_t code, bool repeat = false, bool control = false, char character = 0) {
        WindowEvent e;
        e.type = type;
        e.code = code;
        e.repeat = repeat;
        e.control = control;
        e.character = character;
        app.handle(e);
    }
    // Modifier changes carry the state of both keys at once and no key code, unlike key().
    void modifiers(bool shift, bool control) {
        WindowEvent e;
        e.type = Type::modifiersChanged;
        e.shift = shift;
        e.control = control;
        app.handle(e);
    }
    void mouse(Type type, float dx = 0, float dy = 0) {
        WindowEvent e;
        e.type = type;
        e.dx = dx;
        e.dy = dy;
        app.handle(e);
    }
    KeySet& keys() { return app.engine->keys; }

    AppDelegate app{Options{}};
};

TEST_F(AppMonitor, HeldKeysAndModifiersAreKeptForTheEngine) {
    key(Type::keyDown, 13);
    key(Type::keyDown, 13, true);  // repeats keep it held
    EXPECT_EQ(keys(), KeySet({13}));
    // The release arrives before any frame has read the keys. Dropping the key at once would lose
    // a quick tap entirely, so it goes only with the latch's read.
    key(Type::keyUp, 13);
    EXPECT_EQ(keys(), KeySet({13})) << "a tap inside one frame is held until a frame has read it";
    app.keyLatch.read(keys());
    EXPECT_TRUE(keys().empty());

    // Code 60 is put in by hand since a modifier event adds only 56 for Shift and 59 for Control.
    // Releasing Shift must clear it all the same, or it would stay held for good.
    keys().insert(60);  // right Shift, as the engine may have seen it
    modifiers(true, true);
    EXPECT_EQ(keys(), KeySet({56, 59, 60}));
    modifiers(false, true);  // Shift up lets go of both Shift keys
    EXPECT_EQ(keys(), KeySet({59}));
    modifiers(false, false);
    EXPECT_TRUE(keys().empty());
    EXPECT_FALSE(app.terminating);
}

TEST_F(AppMonitor, CSwitchesBetweenCarAndFreeCameraOncePerPress) {
    app.engine->mode = Engine::Mode::drive;
    app.engine->chasePos = {0, 0, 10};
    app.engine->chaseTarget = {10, 0, 10};
    // A repeat must not switch, or holding the key would flip the camera back and forth.
    key(Type::keyDown, 8, true);
    EXPECT_EQ(app.engine->mode, Engine::Mode::drive);
    key(Type::keyDown, 8);
    EXPECT_EQ(app.engine->mode, Engine::Mode::fly);
    // Switching does not swallow the key: it is also recorded as held.
    EXPECT_TRUE(keys().count(8));
}

TEST_F(AppMonitor, TabAndClickMoveTheMouseBetweenGameAndCursor) {
    mouse(Type::mouseMoved, 3, -2);
    mouse(Type::mouseMoved, 1, 1);
    // Movements add up until they are used: 3 + 1 and −2 + 1.
    EXPECT_EQ(app.engine->mouseDelta, glm::vec2(4, -1));
    key(Type::keyDown, 48);
    EXPECT_FALSE(app.mouseCaptured);
    mouse(Type::mouseMoved, 50, 50);  // the cursor's own motion is not the camera's
    EXPECT_EQ(app.engine->mouseDelta, glm::vec2(4, -1));
    // An automatic repeat of Tab must not take the mouse back; a click or a new press does.
    key(Type::keyDown, 48, true);
    EXPECT_FALSE(app.mouseCaptured);
    mouse(Type::leftMouseDown);
    EXPECT_TRUE(app.mouseCaptured);
    key(Type::keyDown, 48);
    EXPECT_FALSE(app.mouseCaptured);
    key(Type::keyDown, 48);
    EXPECT_TRUE(app.mouseCaptured);
}

// Two flags are at work: mouseCaptured is what the player chose, mouseHeld is what applies now.
// Losing focus clears only the second, so regaining it restores the hold without another click.
TEST_F(AppMonitor, TheMouseIsGivenBackWhileTheWindowIsInTheBackground) {
    mouse(Type::focusGained);
    EXPECT_TRUE(app.mouseHeld);
    mouse(Type::focusLost);
    EXPECT_FALSE(app.mouseHeld);
    EXPECT_TRUE(app.mouseCaptured) << "the player's choice stands";
    mouse(Type::focusGained);
    EXPECT_TRUE(app.mouseHeld);
    key(Type::keyDown, 48);
    EXPECT_FALSE(app.mouseHeld);
}

TEST_F(AppMonitor, EscapeControlQAndClosingQuit) {
    auto keyDown = [](uint16_t code, bool control, char character) {
        WindowEvent e;
        e.type = Type::keyDown;
        e.code = code;
        e.control = control;
        e.character = character;
        return e;
    };
    WindowEvent closed;
    closed.type = Type::quit;
    // The character decides, not the key's position: code 0 with 'q' quits while code 12 with 'a'
    // does not. Without Control, 'q' is an ordinary key.
    const std::pair<WindowEvent, bool> cases[] = {
        {keyDown(53, false, 0), true},     // no front end, so no pause menu
        {keyDown(0, true, 'q'), true},     // Ctrl+Q in any layout
        {keyDown(12, false, 'q'), false},
        {keyDown(12, true, 'a'), false},
        {closed, true},
    };
    for (const auto& [event, quits] : cases) {
        // Cleared for each case, or the first quit would make every later one look like a quit.
        app.terminating = false;
        app.handle(event);
        EXPECT_EQ(app.terminating, quits) << "tecla " << event.code;
    }
}

}  // namespace
}  // namespace sorvanne
