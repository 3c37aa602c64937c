#pragma once

#include <cstdint>
#include <unordered_set>

namespace sorvanne {

// The virtual key codes held down (Shift 56, Space 49, …), as the shell's key monitor keeps them.
using KeySet = std::unordered_set<std::uint16_t>;

}  // namespace sorvanne
