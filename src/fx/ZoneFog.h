#pragma once

// The distance fog and screen tint of the zone a view's camera is in, from the effects library's
// "Normal Fog" and "Screen Tint Midday" layers. Each view eases its own values toward a new zone's
// over "Fog Blend Distance" metres of travel, so crossing a zone border shows no jump. Frame thread only.

#include "fx/ParameterLayer.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <optional>
#include <vector>

namespace sorvanne {

class EffectsLibrary;

class ZoneFog {
public:
    static constexpr float kDefaultBlendDistance = 50;  // m
    // View indices past this are the caller's fault; they share the last history rather than grow it.
    static constexpr int kMaxViews = 64;

    struct Accessor {
        std::optional<std::vector<float>> last;
        std::optional<glm::vec2> lastXY;
    };

    struct Fog {
        glm::vec4 params{0.0f};  // start m, scale m, maximum, 1 (on): the renderer's fog uniform
        glm::vec3 colour{0.0f};  // 0…1
    };

    explicit ZoneFog(const EffectsLibrary& library);

    std::optional<Fog> fog(int view, const glm::vec4& at);
    std::optional<glm::vec3> tint(int view, const glm::vec4& at);

    std::optional<ParameterLayer> fogLayer;   // "Normal Fog"
    std::optional<ParameterLayer> tintLayer;  // "Screen Tint Midday"
    float blendDistance = kDefaultBlendDistance;
    std::vector<Accessor> fogAcc, tintAcc;

private:
    const std::vector<float>& lookUp(const ParameterLayer& layer, std::vector<Accessor>& list, int view,
                                     const glm::vec4& at) const;
};

}  // namespace sorvanne
