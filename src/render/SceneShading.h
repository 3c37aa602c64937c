#pragma once

#include <filesystem>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanne {

class GameData;

// The game's light-material record as the shaders see it (`LightMat`).
struct LightMaterialGPU {
    glm::vec4 dMin{0}, dMax{0};  // diffuse at grazing / facing view: rgb × scale, a = alpha
    glm::vec4 sMin{0}, sMax{0};  // specular: rgb × scale, a = scale
    glm::vec4 eMin{0}, eMax{0};  // environment reflection: rgb × scale, a = scale
    glm::vec4 p{0};              // specular power, environment power, metallic scale, gloss flag

    static const LightMaterialGPU neutral;
};
static_assert(sizeof(LightMaterialGPU) == 112);

struct LookCurve {
    glm::vec4 y{0};  // the four control values of a cubic Bézier
};

struct SunLayer {
    int texture = 0;  // 0 "SUNCENTER", 1 "SUNHALO"
    float size = 0;
    glm::vec4 color{0};
    float intensity = 0;
};

// The lighting look of a data folder, from fx/fx.json. Never changed after loading.
class FXData {
public:
    // One per data folder for the life of the process; safe from any thread.
    static std::shared_ptr<const FXData> shared(const GameData& data);

    // Loads the folder's fx.json (defaults when it is missing or not a JSON object).
    explicit FXData(std::filesystem::path fxFolder);

    std::optional<LightMaterialGPU> material(const std::optional<std::string>& name) const;
    // The material of a car draw range by its role ("pintura", "cristal", other).
    LightMaterialGPU carMaterial(const std::optional<std::string>& role, const std::optional<std::string>& light,
                                 const std::string& paintFallback) const;

    std::filesystem::path root;
    std::unordered_map<std::string, LightMaterialGPU> materials;
    glm::vec3 bloomTint{0.87f, 0.68f, 0.04f};
    float bloomIntensity = 0.32f;
    LookCurve bloomCurve{{0.0f, -0.1206896f, 1.068966f, 0.9482759f}};
    float blackBloomIntensity = 0.38f;
    LookCurve blackBloomCurve{{0.0f, -0.137931f, 1.189655f, 0.9482759f}};
    float desaturation = 0.25f;
    glm::vec3 sunPosition{5300.0f, -3550.0f, 3000.0f};
    std::vector<SunLayer> sunLayers;
    bool loaded = false;
};

// The lighting of one view.
struct SceneLighting {
    struct Light {
        glm::vec3 dir{0, 0, 1};  // unit, towards the light
        glm::vec3 color{0};      // linear, × intensity
    };

    glm::vec3 ambientSky{0};
    glm::vec3 ambientGround{0};
    std::vector<Light> lights;
    bool useSun = false;
    glm::vec3 sunColor{1.0f, 0.86f, 0.66f};  // sRGB
    std::string envMap;
    float envMode = 0;  // 0 none, 1 view-space sphere map, 2 sky by azimuth and elevation
    float envStrength = 0;
    float shadowAlpha = 0;
    glm::vec4 fog{0};  // start m, scale m, maximum, active when ≥ 0.5
    std::optional<glm::vec3> fogColor;  // sRGB; none = the sky's horizon colour
    glm::vec4 fogHeight{0};  // ground z, thickness m, density, distance of full effect m
    bool frontEnd = false;
    bool sky = false;

    static const SceneLighting& world();
    // The front-end and garage presets (the field `frontEnd` takes the plain name).
    static SceneLighting frontEndPreset(const std::string& name);
};

}  // namespace sorvanne
