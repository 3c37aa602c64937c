#pragma once

// The roller door of a world garage: a stack of textured slats that rolls up into the lintel.
// Frame thread only.

#include <filesystem>
#include <glm/mat4x4.hpp>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Device;
}

class GPUMesh;
class TextureCache;

class RollerDoor {
public:
    // The data's door height is not trusted with the mesh count.
    static constexpr int kMaxSlats = 64;
    // A full opening or closing takes this long.
    static constexpr float kTravelSeconds = 1.4f;

    // The door's layout and state, without slat meshes: it moves but draws nothing.
    RollerDoor(float width, float height);

    // The door with one mesh per slat, showing `texture` (a PNG) once over the whole door, else
    // untextured. None when width or height is not a finite number or a buffer cannot be made.
    static std::shared_ptr<RollerDoor> build(platform::gpu::Device& device, TextureCache& textures,
                                             const std::optional<std::filesystem::path>& texture, float width,
                                             float height);

    // round(height / 0.3), at least 6 and at most kMaxSlats: a taller door gets taller slats.
    static int slatCount(float height);
    // The cubic ease-in-out of the door's travel.
    static float ease(float x);
    // The height above the sill of slat i at `open`; none once it has rolled into the lintel.
    std::optional<float> slatLift(int i) const;
    // Each showing slat with its matrix: origin × a lift of its height, 5 cm out of the door plane.
    std::vector<std::pair<std::shared_ptr<GPUMesh>, glm::mat4>> slatModels(const glm::mat4& origin) const;
    // Moves `open` toward `target` by step / kTravelSeconds, never past it.
    void advance(float step);

    std::vector<std::shared_ptr<GPUMesh>> slats;
    float width = 0, height = 0;
    float open = 0;    // 0 shut … 1 open
    float target = 0;  // 0 or 1
    float slatH = 0;   // height / slat count
};

}  // namespace sorvanne
