#pragma once

// Soft beams of daylight through the windows of an entered garage: built once per garage from the
// window panes of its scene's shell (draw ranges whose material name holds "WINDOW"), kept in the
// scene's model space and moved into the world each frame for the effects' shaft pipeline.

#include "core/Vertex.h"
#include "fx/EffectsGPU.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvanne {

class GPUMesh;
struct DrawRange;

// The garage scene the car is in, as the garages tell the effects: only while its cut-out is on
// and the front-end stage is not showing.
struct ShaftScene {
    std::string key;   // the placed garage's key
    std::string zone;  // the scene's zone, for the report line
    std::shared_ptr<GPUMesh> shell;  // none: no beams
    float back = 0;    // the shell's back wall along the scene's x
    glm::mat4 model{1.0f};
};

class GarageShafts {
public:
    // Warm white; the alpha is the beams' strength.
    static inline const glm::vec4 colour{1.0f, 0.9f, 0.68f, 0.1f};

    struct Beams {
        std::vector<glm::vec4> local;  // (position, 1), (across, along, 1, 0) per vertex
        int panes = 0;
    };

    // The beams of every pane (six indices) of the window ranges, in model space. Panes with an
    // index past `vertices` are skipped.
    static Beams beams(std::span<const Vertex> vertices, std::span<const uint32_t> indices,
                       const std::vector<DrawRange>& draws, float back);

    // This frame's beams in world space: none without a scene or windows. A new garage key
    // rebuilds them first and prints "garaje Z: N haces de luz en las ventanas" when it has panes.
    std::optional<ShaftDraw> items(const std::optional<ShaftScene>& scene);
    // `local` from the scene's shell.
    void build(const ShaftScene& scene);

    std::optional<std::string> cacheZone;  // the garage key `local` belongs to
    std::vector<glm::vec4> local;

private:
    std::vector<glm::vec4> world_;
};

}  // namespace sorvanne
