#pragma once

// One prebuilt garage scene: its description (garage-scenes/<key>.json), the shell and apron
// models and the collision file's floor triangles and walls, all in world coordinates. The floor
// lends the car its ground in front of and inside the garage.

#include "core/Collision.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

class GPUMesh;

// The record of garage-scenes/<key>.json.
struct GarageSceneInfo {
    struct Frame {
        std::vector<float> door;  // x, y and perhaps z of the door, world metres; at least two
        std::vector<float> out;
        float yaw = 0;  // radians about the vertical axis
    };
    struct Volume {
        float depth = 0, width = 0, height = 0, left = 0, right = 0;
        std::optional<std::string> source;
    };
    struct Shell {
        float back = 0, front = 0, left = 0, right = 0, ceiling = 0, gapHalfWidth = 0, gapHeight = 0;
    };
    struct Apron {
        std::vector<float> area;
        std::optional<float> street;
    };

    std::string zone, kind, platform;
    Frame frame;
    Volume volume;
    Shell shell;
    std::optional<Apron> apron;
    std::string glb;        // the scene model, relative to garage-scenes/
    std::string collision;  // the collision file, relative to garage-scenes/

    // The description in `text`; throws Error naming `file` when it is not JSON, a member is
    // missing or of the wrong type, the door has fewer than two numbers, or glb or collision
    // leaves the data folder.
    static GarageSceneInfo decode(std::string_view text, const std::string& file);
};

// The floor triangles and walls of a scene's collision file.
struct GarageSceneCollision {
    std::vector<float> tris;  // nine floats per triangle
    std::vector<Wall> walls;  // heights in order

    // The collision blob's triangles and walls; empty when the bytes are short, foreign, or too
    // few for the counts of their header. Records that are not wholly finite are left out.
    static GarageSceneCollision decode(std::span<const uint8_t> bytes);
};

class GarageScene {
public:
    GarageSceneInfo info;
    glm::mat4 model{1.0f};  // to the door point, turned by frame.yaw
    std::shared_ptr<GPUMesh> shell;
    std::shared_ptr<GPUMesh> apron;
    std::vector<float> tris;
    std::vector<Wall> walls;

    // translate(door x, door y, door z or 0) × rotation about Z by yaw.
    static glm::mat4 modelOf(const GarageSceneInfo::Frame& frame);
    // The height of the door: its third number, else 0.
    float doorZ() const;
    // The highest floor under (x, y) that is not more than 1.2 m above z, with its upward normal;
    // none more than 4 m from the door's height.
    std::optional<GroundHit> apronGround(float x, float y, float z) const;
};

}  // namespace sorvanne
