#pragma once

#include <cstdint>
#include <optional>

// The game's key codes: the classic desktop virtual key codes (A 0, S 1, D 2, … Shift 56,
// Control 59, right Shift 60, arrows 123–126), so key maps stand as the game wrote them.
namespace sorvanne::platform::window::KeyCodes {

inline constexpr std::uint16_t kShift = 56;
inline constexpr std::uint16_t kControl = 59;
inline constexpr std::uint16_t kRightShift = 60;

// The code of the key at an SDL scancode (the key's place on the keyboard); none for keys the
// game has no code for.
std::optional<std::uint16_t> fromScancode(int scancode);

// Shift, Control, Option/Alt, Command/Super and Caps Lock on either side: keys that change the
// modifier flags instead of being typed.
bool isModifier(std::uint16_t code);

}  // namespace sorvanne::platform::window::KeyCodes
