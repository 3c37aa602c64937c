/*
 * Wraps SDL's game controllers: starting and stopping the subsystem, listing and opening pads,
 * reading their state, and driving light, rumble and triggers. startGamePads() comes first, then
 * updateGamePads() refreshes the state that snapshot() and takeTouchReports() read. connected()
 * gives instance IDs that open() takes. A GamePad owns its SDL handle, but SDL frees it when the
 * subsystem goes down, so the pad remembers padSession and live() compares the two before the
 * handle is closed.
 */
#include "platform/pads/GamePad.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace sorvanne::platform {
namespace {

// SDL's axes run from −32768 to 32767, so the lowest value divides to just under −1 and needs the
// clamp.
float unitAxis(SDL_GameController* c, SDL_GameControllerAxis axis) {
    return std::clamp(float(SDL_GameControllerGetAxis(c, axis)) / 32767.0f, -1.0f, 1.0f);
}

bool button(SDL_GameController* c, SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; }

// None tells a button the pad lacks from one that is merely not pressed.
std::optional<bool> optionalButton(SDL_GameController* c, SDL_GameControllerButton b) {
    if (!SDL_GameControllerHasButton(c, b)) return std::nullopt;
    return button(c, b);
}

// Clamps before the conversion, which would be undefined out of range, and truncates: 0.5 gives
// 127.
std::uint8_t colourByte(float v) { return std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

std::uint16_t motorLevel(float v) { return std::uint16_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f); }

// How many times the pad subsystem went down: a pad from an earlier run points at memory SDL freed
// then, which a later pad may occupy.
int padSession = 0;

}  // namespace

// Goes by SDL's video subsystem; the pad subsystem being up or down does not change the answer.
bool applicationRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// The hints are set before the subsystem starts, so they are in place when it first looks for
// pads. SDL counts these starts, and stopGamePads() takes one back.
void startGamePads() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Over Bluetooth, light, rumble and trigger effects need the pads' extended reports.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void stopGamePads() {
    // Quitting a subsystem that is already down would still let go of the joysticks under it.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    // SDL takes the subsystem down at the last of its counted quits. While another start is
    // outstanding, open pads stay valid and the session must not change.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) ++padSession;
}

void updateGamePads() { SDL_GameControllerUpdate(); }

std::vector<int> GamePad::connected() {
    std::vector<int> ids;
    const int count = SDL_NumJoysticks();
    // `i` is a device index, which shifts as pads come and go; the instance ID stays with a pad
    // while it is connected, so that is what callers get.
    for (int i = 0; i < count; ++i)
        if (SDL_IsGameController(i)) ids.push_back(SDL_JoystickGetDeviceInstanceID(i));
    return ids;
}

// Searches the current indices for the ID again, since SDL opens by index. Null when the pad has
// gone in the meantime or SDL cannot open it.
std::unique_ptr<GamePad> GamePad::open(int instanceID) {
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) != instanceID) continue;
        SDL_GameController* c = SDL_GameControllerOpen(i);
        if (!c) return nullptr;
        return std::unique_ptr<GamePad>(new GamePad(c));
    }
    return nullptr;
}

GamePad::GamePad(SDL_GameController* controller) : controller_(controller), session_(padSession) {}

GamePad::~GamePad() {
    // Pads held past the subsystem's stop or the program's end were closed by SDL then.
    if (live()) SDL_GameControllerClose(controller_);
}

// Both tests count: the session catches a pad from before a stop and restart, and SDL_WasInit
// catches SDL having been shut down without stopGamePads().
bool GamePad::live() const { return session_ == padSession && SDL_WasInit(SDL_INIT_GAMECONTROLLER); }

// Like the other methods that use controller_ without asking live(), this needs a pad whose
// session still runs.
int GamePad::instanceID() const { return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller_)); }

// live() goes first so that SDL is not handed a pointer it has already freed.
bool GamePad::attached() const { return live() && SDL_GameControllerGetAttached(controller_) == SDL_TRUE; }

std::optional<std::string> GamePad::vendorName() const {
    const char* name = SDL_GameControllerName(controller_);
    if (!name || !*name) return std::nullopt;
    return std::string(name);
}

// snapshot() and takeTouchReports() read the touchpad by this answer, so a type moved to another
// profile gains or loses it there.
GamePadProfile GamePad::profile() const {
    switch (SDL_GameControllerGetType(controller_)) {
        case SDL_CONTROLLER_TYPE_PS5: return GamePadProfile::dualSense;
        case SDL_CONTROLLER_TYPE_PS4: return GamePadProfile::dualShock4;
        case SDL_CONTROLLER_TYPE_XBOX360:
        case SDL_CONTROLLER_TYPE_XBOXONE: return GamePadProfile::xbox;
        default: return GamePadProfile::other;
    }
}

// Finer than profile(): a Switch Pro Controller has its own text here but is `other` there.
std::string GamePad::productCategory() const {
    switch (SDL_GameControllerGetType(controller_)) {
        case SDL_CONTROLLER_TYPE_PS5: return "DualSense";
        case SDL_CONTROLLER_TYPE_PS4: return "DualShock 4";
        case SDL_CONTROLLER_TYPE_XBOX360:
        case SDL_CONTROLLER_TYPE_XBOXONE: return "Xbox";
        case SDL_CONTROLLER_TYPE_PS3: return "DualShock 3";
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: return "Switch Pro Controller";
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return "Joy-Con";
        case SDL_CONTROLLER_TYPE_AMAZON_LUNA: return "Luna";
        case SDL_CONTROLLER_TYPE_GOOGLE_STADIA: return "Stadia";
        case SDL_CONTROLLER_TYPE_NVIDIA_SHIELD: return "SHIELD";
        case SDL_CONTROLLER_TYPE_VIRTUAL: return "Virtual";
        default: return "Gamepad";
    }
}

// Requires all six axes and the eleven buttons below. Back and the stick clicks are left out,
// which is why snapshot() can report those as none.
bool GamePad::extendedProfile() const {
    for (int a = SDL_CONTROLLER_AXIS_LEFTX; a <= SDL_CONTROLLER_AXIS_TRIGGERRIGHT; ++a)
        if (!SDL_GameControllerHasAxis(controller_, SDL_GameControllerAxis(a))) return false;
    const SDL_GameControllerButton required[] = {
        SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
        SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
    return std::all_of(std::begin(required), std::end(required),
                       [&](SDL_GameControllerButton b) { return SDL_GameControllerHasButton(controller_, b); });
}

GamePadSnapshot GamePad::snapshot() const {
    SDL_GameController* c = controller_;
    GamePadSnapshot s;
    s.leftX = unitAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    s.leftY = -unitAxis(c, SDL_CONTROLLER_AXIS_LEFTY);  // SDL's y grows downwards
    s.rightX = unitAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    s.rightY = -unitAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    // Triggers rest at 0 and reach 1; a negative reading is cut to 0.
    s.leftTrigger = std::max(unitAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT), 0.0f);
    s.rightTrigger = std::max(unitAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT), 0.0f);
    s.a = button(c, SDL_CONTROLLER_BUTTON_A);
    s.b = button(c, SDL_CONTROLLER_BUTTON_B);
    s.x = button(c, SDL_CONTROLLER_BUTTON_X);
    s.y = button(c, SDL_CONTROLLER_BUTTON_Y);
    s.leftShoulder = button(c, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    s.rightShoulder = button(c, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    s.dpadUp = button(c, SDL_CONTROLLER_BUTTON_DPAD_UP);
    s.dpadDown = button(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    s.dpadLeft = button(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    s.dpadRight = button(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    s.menu = button(c, SDL_CONTROLLER_BUTTON_START);
    s.options = optionalButton(c, SDL_CONTROLLER_BUTTON_BACK);
    s.leftThumb = optionalButton(c, SDL_CONTROLLER_BUTTON_LEFTSTICK);
    // On other profiles touchpadButton keeps its default, even if SDL knows such a button.
    const GamePadProfile p = profile();
    if (p == GamePadProfile::dualSense || p == GamePadProfile::dualShock4)
        s.touchpadButton = optionalButton(c, SDL_CONTROLLER_BUTTON_TOUCHPAD);
    return s;
}

// Reports a finger only when its position differs from the one last reported, so calling this uses
// up the change: a second call without new input returns nothing.
std::vector<TouchReport> GamePad::takeTouchReports() {
    std::vector<TouchReport> reports;
    const GamePadProfile p = profile();
    if (p != GamePadProfile::dualSense && p != GamePadProfile::dualShock4) return reports;
    if (SDL_GameControllerGetNumTouchpads(controller_) < 1) return reports;
    // First touchpad only, and at most two fingers, so `f` is 0 or 1 as an index into lastTouch_.
    const int fingers = std::min(SDL_GameControllerGetNumTouchpadFingers(controller_, 0), 2);
    for (int f = 0; f < fingers; ++f) {
        Uint8 down = 0;
        float x = 0.0f, y = 0.0f, pressure = 0.0f;
        if (SDL_GameControllerGetTouchpadFinger(controller_, 0, f, &down, &x, &y, &pressure) != 0) continue;
        // SDL gives 0…1 from the top left; the surfaces read −1…1 with y up, (0, 0) when lifted.
        TouchReport r{f, down ? x * 2.0f - 1.0f : 0.0f, down ? 1.0f - y * 2.0f : 0.0f};
        // A finger at SDL's (0.75, 0.25) becomes (0.5, 0.5). Lifting it gives (0, 0) once; after
        // that the position matches lastTouch_ and is skipped.
        if (r.x == lastTouch_[f].x && r.y == lastTouch_[f].y) continue;
        lastTouch_[f] = r;
        reports.push_back(r);
    }
    return reports;
}

bool GamePad::hasLight() const { return SDL_GameControllerHasLED(controller_) == SDL_TRUE; }

void GamePad::setLight(float r, float g, float b) {
    SDL_GameControllerSetLED(controller_, colourByte(r), colourByte(g), colourByte(b));
}

bool GamePad::hasRumble() const { return SDL_GameControllerHasRumble(controller_) == SDL_TRUE; }

// `error` is written on failure alone and otherwise keeps what the caller had in it. A negative
// duration counts as 0, because the unsigned conversion would turn it into a huge one.
bool GamePad::rumble(float lowFrequency, float highFrequency, int milliseconds, std::string& error) {
    if (SDL_GameControllerRumble(controller_, motorLevel(lowFrequency), motorLevel(highFrequency),
                                 Uint32(std::max(milliseconds, 0))) == 0)
        return true;
    error = SDL_GetError();
    return false;
}

void GamePad::setPlayerIndex(int index) { SDL_GameControllerSetPlayerIndex(controller_, index); }

// Both triggers travel in one packet, so a caller changing one side must pass the other side's
// effect again.
void GamePad::setTriggerEffects(const TriggerEffect& left, const TriggerEffect& right) {
    const auto packet = dualSenseEffectPacket(left, right);
    SDL_GameControllerSendEffect(controller_, packet.data(), int(packet.size()));
}

}  // namespace sorvanne::platform
