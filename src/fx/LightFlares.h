#pragma once

// The glow sprites of lights: the world's street lamps, cat's eyes, traffic lights and hand
// flares, the lights of cars near the camera (head, brake, reversing lights and police light bars
// with their flashing), and the sun through the effects system. Each flare becomes one
// FlareInstance. The looks come from fx/fx.json ("attribs" → "light_flares_cg"), which look a
// light wears from a fixed table of flare types. Frame thread only.

#include "fx/EffectsGPU.h"
#include "fx/EffectsLibrary.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorvanne {

struct Frustum;

struct FlareParams {
    glm::vec4 colour{0.0f};
    float minSize = 0;  // pixels on a 480-line screen
    float maxSize = 0;
    float minScale = 0;  // read, not drawn
    float maxScale = 0;
    float power = 0;  // how sharply car lights fade away from their facing
    float zBias = 0;
    int64_t texture = 2;
};

class LightFlares {
public:
    static constexpr int kTypes = 22;
    static constexpr int kSun = 21;
    static constexpr float kFarSquared = 640000;  // 800 m
    static constexpr std::array<float, 3> kBlinkPeriod{0.5f, 0.4f, 0.45f};
    static inline float copHaloScale = 6.0f;

    // A type's two looks; either may be absent.
    struct Looks {
        std::optional<FlareParams> inner, outer;
    };

    // The looks of `root`/fx/fx.json and the world's flares.
    LightFlares(const std::filesystem::path& root, std::vector<WorldFlare> world);

    // Every look of an fx.json by name; none when the file is unreadable or holds no object of
    // objects at "attribs" → "light_flares_cg".
    static std::unordered_map<std::string, FlareParams> readLooks(const std::filesystem::path& fxJson);
    // The type of a car marker's name, exact and case-sensitive.
    static std::optional<int> flareType(const std::string& marker);
    // Whether the cube `centre` ± `half` reaches inside every plane.
    static bool boxInView(const Frustum& frustum, const glm::vec3& centre, float half);

    // Advances the blink channels.
    void tick(float dt);
    // Appends the flare instances of the sizing rule for a light at `p` seen from `cam` with
    // intensity k; the count appended.
    static int emit(std::vector<FlareInstance>& out, const glm::vec3& p, const glm::vec3& cam, float k,
                    const Looks& looks, float projY, float radiusScale = 1);
    void gatherWorld(std::vector<FlareInstance>& out, const Frustum& frustum, const glm::vec3& cam, float projY) const;
    // `markers` are the car model's (CarMarkers); `body` its body's world matrix.
    void gatherCar(std::vector<FlareInstance>& out, const std::string& model, const glm::mat4& body, bool traffic,
                   bool braking, bool reversing, bool copLights, float time, const glm::vec3& cam, float projY) const;

    std::array<Looks, kTypes> params;
    std::vector<WorldFlare> world;
    std::array<bool, 3> blink{false, false, false};
    std::array<float, 3> blinkTime{0, 0, 0};
    std::filesystem::path root;
};

}  // namespace sorvanne
