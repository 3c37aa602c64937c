/*
 * Picks the fog and tint values of the zone at a position and mixes them into a history kept by
 * view and layer. The constructor copies the layers out of the library; fog() and tint() hand
 * theirs to lookUp, which moves the history, then check and convert the result. Calls therefore
 * change state, though repeating one at the same position mixes nothing further.
 */
#include "fx/ZoneFog.h"

#include "fx/EffectsLibrary.h"

#include <algorithm>
#include <glm/geometric.hpp>

namespace sorvanne {

ZoneFog::ZoneFog(const EffectsLibrary& library) {
    if (auto l = library.layers.find("Normal Fog"); l != library.layers.end()) fogLayer = l->second;
    if (auto l = library.layers.find("Screen Tint Midday"); l != library.layers.end()) tintLayer = l->second;
    if (auto l = library.layers.find("Fog Blend Distance");
        l != library.layers.end() && !l->second.sets.empty() && !l->second.sets[0].empty())
        blendDistance = l->second.sets[0][0];
}

const std::vector<float>& ZoneFog::lookUp(const ParameterLayer& layer, std::vector<Accessor>& list, int view,
                                          const glm::vec4& at) const {
    const size_t index = size_t(std::clamp(view, 0, kMaxViews - 1));
    if (list.size() <= index) list.resize(index + 1);
    Accessor& a = list[index];
    static const std::vector<float> kNone;
    const std::vector<float>& target = layer.sets.empty() ? kNone : layer.sets[size_t(layer.setIndex(at.x, at.y))];

    const glm::vec2 xy(at.x, at.y);
    float t = 1;
    // A first look-up, or a blend distance of 0, takes the zone's values at once. With 50 m, a 5 m
    // move gives t = 0.1: a history of 100 and a target of 200 make 110, and the next 5 m make
    // 119.
    if (a.lastXY && blendDistance != 0) {
        const float moved = glm::distance(*a.lastXY, xy);
        t = blendDistance > moved ? moved / blendDistance : 1.0f;
    }
    a.lastXY = xy;
    if (a.last && a.last->size() == target.size()) {
        for (size_t i = 0; i < target.size(); ++i) (*a.last)[i] = t * target[i] + (1 - t) * (*a.last)[i];
    } else {
        a.last = target;
    }
    return *a.last;
}

std::optional<ZoneFog::Fog> ZoneFog::fog(int view, const glm::vec4& at) {
    if (!fogLayer) return std::nullopt;
    const std::vector<float>& f = lookUp(*fogLayer, fogAcc, view, at);
    if (f.size() < 6) return std::nullopt;
    Fog out;
    // The floor of 0.05 caps the scale at 39000, so an f[5] of 0 does not divide by zero.
    out.params = {f[1], 1950.0f / std::max(f[5], 0.05f), std::clamp(f[0], 0.0f, 1.0f), 1.0f};
    out.colour = glm::vec3(f[2], f[3], f[4]) / 255.0f;
    return out;
}

std::optional<glm::vec3> ZoneFog::tint(int view, const glm::vec4& at) {
    if (!tintLayer) return std::nullopt;
    const std::vector<float>& r = lookUp(*tintLayer, tintAcc, view, at);
    if (r.size() < 3) return std::nullopt;
    return glm::vec3(r[0], r[1], r[2]);
}

}  // namespace sorvanne
