#pragma once

// Small car model files for the car effects and flare tests: a GLB container whose JSON chunk
// holds one node of markers.

#include "support/TempFolder.h"

#include <cstdint>
#include <optional>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvanne::fxcarfiles {

// The GLB bytes of a JSON chunk; `length` overrides the chunk length the header states.
inline std::vector<uint8_t> glbOf(const nlohmann::json& json, std::optional<uint32_t> length = std::nullopt) {
    std::string text = json.dump();
    while (text.size() % 4) text += ' ';
    const uint32_t chunk = length.value_or(uint32_t(text.size()));
    const uint32_t total = uint32_t(20 + text.size());
    std::vector<uint8_t> out = {'g', 'l', 'T', 'F', 2, 0, 0, 0};
    for (uint32_t v : {total, chunk})
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    for (char c : std::string("JSON")) out.push_back(uint8_t(c));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// A marker at `at` whose third column, the way it faces, is `facing`.
inline nlohmann::json markerAt(const std::string& name, glm::vec3 at, glm::vec3 facing = {1, 0, 0}) {
    return {{"nombre", name},
            {"matriz", {1, 0, 0, 0, 0, 1, 0, 0, facing.x, facing.y, facing.z, 0, at.x, at.y, at.z, 1}}};
}

// The nodes list of a model with one node holding `markers`. A braced list of one marker may
// reach here as the marker itself: it is made a list again.
inline nlohmann::json nodesWith(const nlohmann::json& markers) {
    const nlohmann::json list = markers.is_object() ? nlohmann::json::array({markers}) : markers;
    return nlohmann::json::array({nlohmann::json{{"name", "LIGHTS"}, {"extras", nlohmann::json{{"marcadores", list}}}}});
}

// cars/<model>.glb in `folder` with one node holding `markers`.
inline void writeModel(const test::TempFolder& folder, const std::string& model, const nlohmann::json& markers) {
    const auto bytes = glbOf(nlohmann::json{{"nodes", nodesWith(markers)}});
    folder.write("cars/" + model + ".glb", std::string(bytes.begin(), bytes.end()));
}

}  // namespace sorvanne::fxcarfiles
