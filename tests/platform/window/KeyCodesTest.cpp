/*
 * Checks the two steps from SDL input to the game's own: the table from scancodes to key codes,
 * and the pump that turns queued SDL events into window events. The table tests cover known pairs,
 * values without a code and uniqueness. The pump test pushes events into SDL's real queue and
 * reads them back through pollEvents, so their order matters and the queue has to be empty
 * beforehand.
 */
#include "platform/window/KeyCodes.h"
#include "platform/window/Window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <map>

namespace sorvanne::platform::window {
namespace {

TEST(KeyCodes, ScancodesBecomeTheGameKeyCodes) {
    const std::pair<SDL_Scancode, int> cases[] = {
        {SDL_SCANCODE_A, 0},        {SDL_SCANCODE_S, 1},        {SDL_SCANCODE_D, 2},      {SDL_SCANCODE_F, 3},
        {SDL_SCANCODE_G, 5},        {SDL_SCANCODE_X, 7},        {SDL_SCANCODE_C, 8},      {SDL_SCANCODE_V, 9},
        {SDL_SCANCODE_Q, 12},       {SDL_SCANCODE_W, 13},       {SDL_SCANCODE_E, 14},     {SDL_SCANCODE_R, 15},
        {SDL_SCANCODE_1, 18},       {SDL_SCANCODE_2, 19},       {SDL_SCANCODE_3, 20},     {SDL_SCANCODE_5, 23},
        {SDL_SCANCODE_0, 29},       {SDL_SCANCODE_P, 35},       {SDL_SCANCODE_RETURN, 36}, {SDL_SCANCODE_N, 45},
        {SDL_SCANCODE_TAB, 48},     {SDL_SCANCODE_SPACE, 49},   {SDL_SCANCODE_BACKSPACE, 51},
        {SDL_SCANCODE_ESCAPE, 53},  {SDL_SCANCODE_LSHIFT, 56},  {SDL_SCANCODE_LCTRL, 59}, {SDL_SCANCODE_RSHIFT, 60},
        {SDL_SCANCODE_RCTRL, 62},   {SDL_SCANCODE_KP_ENTER, 76}, {SDL_SCANCODE_F1, 122},
        {SDL_SCANCODE_LEFT, 123},   {SDL_SCANCODE_RIGHT, 124},  {SDL_SCANCODE_DOWN, 125}, {SDL_SCANCODE_UP, 126},
    };
    for (const auto& [scancode, code] : cases)
        EXPECT_EQ(KeyCodes::fromScancode(scancode), std::optional<uint16_t>(uint16_t(code)))
            << SDL_GetScancodeName(scancode);
    // APPLICATION is a real key with no game code, while -1 and SDL_NUM_SCANCODES lie just outside
    // the range of scancodes, where a table lookup would run off its ends.
    for (int outside : {int(SDL_SCANCODE_UNKNOWN), int(SDL_SCANCODE_APPLICATION), -1, int(SDL_NUM_SCANCODES)})
        EXPECT_FALSE(KeyCodes::fromScancode(outside)) << outside;
}

TEST(KeyCodes, NoTwoKeysShareACode) {
    std::map<uint16_t, int> seen;
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        if (auto code = KeyCodes::fromScancode(s)) {
            // emplace does not replace an existing entry: its second is false when an earlier
            // scancode already took the code.
            EXPECT_TRUE(seen.emplace(*code, s).second) << "código " << *code;
        }
}

// The pump's translation of SDL's events, fed through SDL's own queue.
class EventPump : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // Starting SDL can leave events of its own in the queue; draining them here keeps the
        // counts and indices of the test exact.
        pollEvents();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    static void key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        // The fields go in SDL_Keysym's order: physical key, layout's key, modifiers and an unused
        // word.
        e.key.keysym = {scancode, sym, mod, 0};
        // SDL copies the event into its queue, so a local one is enough, and the test below can
        // reuse its own.
        SDL_PushEvent(&e);
    }
};

// Twelve events go in and nine come out: the key without a game code, the controller button and
// the right mouse button are dropped, and the rest keep their order.
TEST_F(EventPump, KeysModifiersAndMouseInTheGameTerms) {
    using Type = WindowEvent::Type;
    key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
    key(SDL_KEYDOWN, SDL_SCANCODE_C, SDLK_c, KMOD_LSHIFT, true);
    key(SDL_KEYUP, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_NONE);
    key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_q, KMOD_LCTRL);  // the Q of a French layout
    key(SDL_KEYDOWN, SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, KMOD_NONE);  // no game code: dropped
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;  // the pad service reads pads itself
    SDL_PushEvent(&e);
    // SDL_Event is a union, so it is cleared before each change of kind to keep fields of the last
    // event from showing through.
    e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 5;
    e.motion.yrel = -3;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;  // only the left button captures the mouse
    SDL_PushEvent(&e);
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);

    const auto events = pollEvents();
    ASSERT_EQ(events.size(), 9u);
    // A shift key gives a change of modifiers and not a keyDown.
    EXPECT_EQ(events[0].type, Type::modifiersChanged);
    EXPECT_TRUE(events[0].shift);
    EXPECT_EQ(events[1].type, Type::keyDown);
    EXPECT_EQ(events[1].code, 8);
    EXPECT_TRUE(events[1].repeat);
    EXPECT_EQ(events[1].character, 'c');
    EXPECT_EQ(events[2].type, Type::modifiersChanged);
    // The left shift was never released in this sequence, but the event's own modifier field says
    // none, and that is what counts.
    EXPECT_FALSE(events[2].shift);
    EXPECT_EQ(events[3].type, Type::keyDown);
    // The code follows the physical key, A, which is 0, while the character follows the layout and
    // is q.
    EXPECT_EQ(events[3].code, 0);
    EXPECT_TRUE(events[3].control);
    EXPECT_EQ(events[3].character, 'q');
    EXPECT_EQ(events[4].type, Type::mouseMoved);
    EXPECT_EQ(events[4].dx, 5.0f);
    EXPECT_EQ(events[4].dy, -3.0f);
    EXPECT_EQ(events[5].type, Type::leftMouseDown);
    EXPECT_EQ(events[6].type, Type::focusLost);
    EXPECT_EQ(events[7].type, Type::focusGained);
    EXPECT_EQ(events[8].type, Type::quit);
}

}  // namespace
}  // namespace sorvanne::platform::window
