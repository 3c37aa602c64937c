/*
 * Translates SDL scancodes, which name a key by its position, into the 16-bit key codes of this
 * namespace. The table is built at compile time with one slot per scancode, so a lookup is a range
 * check and an array read. Slots without a code hold a marker that fromScancode() turns into an
 * empty optional, so callers never see it.
 */
#include "platform/window/KeyCodes.h"

#include <SDL2/SDL_scancode.h>

#include <array>

namespace sorvanne::platform::window::KeyCodes {
namespace {

// Zero cannot serve as the marker because it is the code of the A key.
constexpr std::uint16_t kNone = 0xFFFF;

constexpr std::array<std::uint16_t, SDL_NUM_SCANCODES> makeTable() {
    std::array<std::uint16_t, SDL_NUM_SCANCODES> t{};
    // The array starts as all zeros, so without this fill every key not listed below would read as
    // A.
    for (auto& code : t) code = kNone;
    // Letters.
    t[SDL_SCANCODE_A] = 0;   t[SDL_SCANCODE_S] = 1;   t[SDL_SCANCODE_D] = 2;   t[SDL_SCANCODE_F] = 3;
    t[SDL_SCANCODE_H] = 4;   t[SDL_SCANCODE_G] = 5;   t[SDL_SCANCODE_Z] = 6;   t[SDL_SCANCODE_X] = 7;
    t[SDL_SCANCODE_C] = 8;   t[SDL_SCANCODE_V] = 9;   t[SDL_SCANCODE_B] = 11;  t[SDL_SCANCODE_Q] = 12;
    t[SDL_SCANCODE_W] = 13;  t[SDL_SCANCODE_E] = 14;  t[SDL_SCANCODE_R] = 15;  t[SDL_SCANCODE_Y] = 16;
    t[SDL_SCANCODE_T] = 17;  t[SDL_SCANCODE_O] = 31;  t[SDL_SCANCODE_U] = 32;  t[SDL_SCANCODE_I] = 34;
    t[SDL_SCANCODE_P] = 35;  t[SDL_SCANCODE_L] = 37;  t[SDL_SCANCODE_J] = 38;  t[SDL_SCANCODE_K] = 40;
    t[SDL_SCANCODE_N] = 45;  t[SDL_SCANCODE_M] = 46;
    // Digits and punctuation.
    t[SDL_SCANCODE_1] = 18;  t[SDL_SCANCODE_2] = 19;  t[SDL_SCANCODE_3] = 20;  t[SDL_SCANCODE_4] = 21;
    // The codes do not follow the digits (5 is 23, 6 is 22), so they cannot be computed from one
    // another and each key needs its own entry.
    t[SDL_SCANCODE_6] = 22;  t[SDL_SCANCODE_5] = 23;  t[SDL_SCANCODE_EQUALS] = 24;  t[SDL_SCANCODE_9] = 25;
    t[SDL_SCANCODE_7] = 26;  t[SDL_SCANCODE_MINUS] = 27;  t[SDL_SCANCODE_8] = 28;  t[SDL_SCANCODE_0] = 29;
    t[SDL_SCANCODE_RIGHTBRACKET] = 30;  t[SDL_SCANCODE_LEFTBRACKET] = 33;  t[SDL_SCANCODE_APOSTROPHE] = 39;
    t[SDL_SCANCODE_SEMICOLON] = 41;  t[SDL_SCANCODE_BACKSLASH] = 42;  t[SDL_SCANCODE_COMMA] = 43;
    t[SDL_SCANCODE_SLASH] = 44;  t[SDL_SCANCODE_PERIOD] = 47;  t[SDL_SCANCODE_GRAVE] = 50;
    t[SDL_SCANCODE_NONUSBACKSLASH] = 10;
    // Editing and control keys.
    t[SDL_SCANCODE_RETURN] = 36;  t[SDL_SCANCODE_TAB] = 48;  t[SDL_SCANCODE_SPACE] = 49;
    t[SDL_SCANCODE_BACKSPACE] = 51;  t[SDL_SCANCODE_ESCAPE] = 53;  t[SDL_SCANCODE_INSERT] = 114;
    t[SDL_SCANCODE_HOME] = 115;  t[SDL_SCANCODE_PAGEUP] = 116;  t[SDL_SCANCODE_DELETE] = 117;
    t[SDL_SCANCODE_END] = 119;  t[SDL_SCANCODE_PAGEDOWN] = 121;
    t[SDL_SCANCODE_LEFT] = 123;  t[SDL_SCANCODE_RIGHT] = 124;  t[SDL_SCANCODE_DOWN] = 125;  t[SDL_SCANCODE_UP] = 126;
    // Modifiers.
    t[SDL_SCANCODE_RGUI] = 54;  t[SDL_SCANCODE_LGUI] = 55;  t[SDL_SCANCODE_LSHIFT] = kShift;
    // Left and right keys have separate codes, such as 58 and 61 for Alt, so code that wants
    // either one has to test both.
    t[SDL_SCANCODE_CAPSLOCK] = 57;  t[SDL_SCANCODE_LALT] = 58;  t[SDL_SCANCODE_LCTRL] = kControl;
    t[SDL_SCANCODE_RSHIFT] = kRightShift;  t[SDL_SCANCODE_RALT] = 61;  t[SDL_SCANCODE_RCTRL] = 62;
    // Keypad.
    t[SDL_SCANCODE_KP_PERIOD] = 65;  t[SDL_SCANCODE_KP_MULTIPLY] = 67;  t[SDL_SCANCODE_KP_PLUS] = 69;
    // Keypad Enter is 76 and the main Return key is 36; code that accepts one does not get the
    // other by itself.
    t[SDL_SCANCODE_NUMLOCKCLEAR] = 71;  t[SDL_SCANCODE_KP_DIVIDE] = 75;  t[SDL_SCANCODE_KP_ENTER] = 76;
    t[SDL_SCANCODE_KP_MINUS] = 78;  t[SDL_SCANCODE_KP_EQUALS] = 81;  t[SDL_SCANCODE_KP_0] = 82;
    t[SDL_SCANCODE_KP_1] = 83;  t[SDL_SCANCODE_KP_2] = 84;  t[SDL_SCANCODE_KP_3] = 85;  t[SDL_SCANCODE_KP_4] = 86;
    t[SDL_SCANCODE_KP_5] = 87;  t[SDL_SCANCODE_KP_6] = 88;  t[SDL_SCANCODE_KP_7] = 89;  t[SDL_SCANCODE_KP_8] = 91;
    t[SDL_SCANCODE_KP_9] = 92;
    // Function and media keys.
    t[SDL_SCANCODE_F1] = 122;  t[SDL_SCANCODE_F2] = 120;  t[SDL_SCANCODE_F3] = 99;  t[SDL_SCANCODE_F4] = 118;
    t[SDL_SCANCODE_F5] = 96;  t[SDL_SCANCODE_F6] = 97;  t[SDL_SCANCODE_F7] = 98;  t[SDL_SCANCODE_F8] = 100;
    t[SDL_SCANCODE_F9] = 101;  t[SDL_SCANCODE_F10] = 109;  t[SDL_SCANCODE_F11] = 103;  t[SDL_SCANCODE_F12] = 111;
    t[SDL_SCANCODE_F13] = 105;  t[SDL_SCANCODE_F14] = 107;  t[SDL_SCANCODE_F15] = 113;  t[SDL_SCANCODE_F16] = 106;
    t[SDL_SCANCODE_F17] = 64;  t[SDL_SCANCODE_F18] = 79;  t[SDL_SCANCODE_F19] = 80;  t[SDL_SCANCODE_F20] = 90;
    t[SDL_SCANCODE_VOLUMEUP] = 72;  t[SDL_SCANCODE_VOLUMEDOWN] = 73;  t[SDL_SCANCODE_MUTE] = 74;
    return t;
}

// Evaluated by the compiler, so an index outside the array in makeTable() fails the build.
constexpr auto kTable = makeTable();

}  // namespace

std::optional<std::uint16_t> fromScancode(int scancode) {
    // The range tests come first because || stops at the first true one, which keeps a bad
    // scancode from indexing the table. The A key yields an optional holding 0, so callers must
    // test whether there is a value, not whether it is non-zero.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES || kTable[size_t(scancode)] == kNone) return std::nullopt;
    return kTable[size_t(scancode)];
}

// The range includes both ends and takes in Caps Lock (57). Its neighbours in the table are Escape
// at 53 and F17 at 64, so a new non-modifier key must not get a code in between.
bool isModifier(std::uint16_t code) { return code >= 54 && code <= 63; }

}  // namespace sorvanne::platform::window::KeyCodes
