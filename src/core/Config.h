#pragma once

#include <glm/vec3.hpp>
#include <optional>
#include <string>

namespace sorvanne {

// Process-wide tuning values; single-threaded use.
namespace Config {

inline float nearRadius = 650.0f;
inline int maxNear = 28;
inline std::optional<std::string> playerPreset = std::string("M3GTRCAREERSTART");
// The light bar set with --lightbar for this run only.
inline std::optional<std::string> lightBar;

// Colours are byte values over 255, sRGB 0…1.
inline const glm::vec3 playerPaint{174.0f / 255.0f, 183.0f / 255.0f, 194.0f / 255.0f};
inline const glm::vec3 skyHorizon{143.0f / 255.0f, 163.0f / 255.0f, 173.0f / 255.0f};
inline const glm::vec3 skyHaze{217.0f / 255.0f, 199.0f / 255.0f, 162.0f / 255.0f};
inline const glm::vec3 skyZenith{61.0f / 255.0f, 90.0f / 255.0f, 115.0f / 255.0f};

// Back to the start-up values (tests run many modes in one process).
void reset();

}  // namespace Config
}  // namespace sorvanne
