/*
 * Builds a door as one flat quad per slat and opens it by lifting the whole stack at once. build
 * sizes the slats so that together they fill the height, and gives each its own strip of the
 * texture. Callers set `target`, then advance moves `open` at a constant rate. The easing is
 * applied only when slatLift reads `open`, so a door reversed halfway carries on without a jump.
 * slatModels turns the lifts into matrices and drops the slats that have passed the lintel.
 */
#include "garage/RollerDoor.h"

#include "core/MathUtil.h"
#include "core/Vertex.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "render/GPUMesh.h"
#include "render/TextureCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>

namespace sorvanne {
namespace {

// Only sets the count; the real slat height is the door height over that count: a 2.5 m door gets
// 8 slats of 0.3125 m.
constexpr float kSlatPitch = 0.3f;
// Each slat leaves a thin gap above it.
constexpr float kSlatFill = 0.96f;
// Slats this close to the lintel have rolled away.
constexpr float kLintelGap = 0.02f;
// They hang this far out of the door plane.
constexpr float kOutset = 0.05f;
constexpr float kSlatGrey = 0.78f;

// The quad stands on z = 0 in the door's frame (x out, y across, z up), so placing a slat needs
// only a translation.
std::shared_ptr<GPUMesh> slatMesh(platform::gpu::Device& device, const std::shared_ptr<platform::gpu::Texture>& texture,
                                  float width, float slatH, int i, int n) {
    const float w = width / 2, top = kSlatFill * slatH;
    // Slat 0 is the lowest and v runs downward: of 8 slats, slat 0 shows v 1 to 0.875 and slat 7
    // shows 0.125 to 0.
    const float v0 = 1 - float(i) / float(n), v1 = 1 - float(i + 1) / float(n);
    const glm::vec3 corners[4] = {{0, -w, 0}, {0, w, 0}, {0, w, top}, {0, -w, top}};
    const glm::vec2 uvs[4] = {{0, v0}, {1, v0}, {1, v1}, {0, v1}};
    Vertex vertices[4];
    for (int k = 0; k < 4; ++k) {
        Vertex& v = vertices[k];
        v.px = corners[k].x;
        v.py = corners[k].y;
        v.pz = corners[k].z;
        v.u = uvs[k].x;
        v.v = uvs[k].y;
        v.r = v.g = v.b = halfFromFloat(kSlatGrey);
        v.a = Vertex::kHalfOne;
        v.normal[0] = 127;
        v.normal[1] = v.normal[2] = v.normal[3] = 0;
    }
    // Counterclockwise seen from +x, the side the normal faces.
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};

    auto mesh = std::make_shared<GPUMesh>();
    mesh->vertexBuffer = device.makeBuffer(sizeof(vertices));
    mesh->indexBuffer = device.makeBuffer(sizeof(indices));
    if (!mesh->vertexBuffer || !mesh->indexBuffer) return nullptr;
    std::memcpy(mesh->vertexBuffer->contents(), vertices, sizeof(vertices));
    std::memcpy(mesh->indexBuffer->contents(), indices, sizeof(indices));

    DrawRange range;
    range.kind = MaterialKind::opaque;
    range.indexStart = 0;
    range.indexCount = 6;
    range.texture = texture;
    range.cutoff = 0;
    range.name = "persiana";
    range.wrap = 0;
    range.part = 0;
    mesh->draws.push_back(std::move(range));
    // Local to the slat, so the bounds hold while the matrix lifts it.
    mesh->bounds = AABB{glm::vec3(0, -w, 0), glm::vec3(0, w, top)};
    mesh->triangles = 2;
    mesh->bytes = int64_t(sizeof(vertices) + sizeof(indices));
    return mesh;
}

}  // namespace

// slatCount never gives less than 6, so the division has no zero case.
RollerDoor::RollerDoor(float width, float height)
    : width(width), height(height), slatH(height / float(slatCount(height))) {}

// The negated test also catches NaN, and the min comes before the cast so that a huge height
// cannot overflow the int.
int RollerDoor::slatCount(float height) {
    if (!(height > 0)) return 6;
    const float n = std::round(std::min(height, float(kMaxSlats)) / kSlatPitch);
    return std::clamp(int(n), 6, kMaxSlats);
}

// Two mirrored cubics that meet at 0.5: 0.25 gives 0.0625 and 0.75 gives 0.9375.
float RollerDoor::ease(float x) {
    if (x < 0.5f) return 4 * x * x * x;
    const float k = 2 - 2 * x;
    return 1 - k * k * k / 2;
}

// For a 2.4 m door of 8 slats at `open` 0.5 the lift is 1.2 m: slat 3 hangs at 2.1 m, slat 4 at
// 2.4 m is gone.
std::optional<float> RollerDoor::slatLift(int i) const {
    const float z = ease(open) * height + slatH * float(i);
    if (!(z < height - kLintelGap)) return std::nullopt;
    return z;
}

std::vector<std::pair<std::shared_ptr<GPUMesh>, glm::mat4>> RollerDoor::slatModels(const glm::mat4& origin) const {
    std::vector<std::pair<std::shared_ptr<GPUMesh>, glm::mat4>> models;
    for (size_t i = 0; i < slats.size(); ++i)
        if (const std::optional<float> z = slatLift(int(i)))
            models.emplace_back(slats[i], origin * glm::translate(glm::mat4(1.0f), glm::vec3(kOutset, 0, *z)));
    return models;
}

// A zero, negative or NaN step leaves the door as it is.
void RollerDoor::advance(float step) {
    if (!(step > 0)) return;
    const float most = step / kTravelSeconds;
    open = open < target ? std::min(open + most, target) : std::max(open - most, target);
}

std::shared_ptr<RollerDoor> RollerDoor::build(platform::gpu::Device& device, TextureCache& textures,
                                              const std::optional<std::filesystem::path>& texture, float width,
                                              float height) {
    // A size that is no number would give the slats no bounds to sort or cull them by.
    if (!std::isfinite(width) || !std::isfinite(height)) return nullptr;
    // The constructor sets slatH from the same slatCount as n below, so the strips and the heights
    // agree.
    auto door = std::make_shared<RollerDoor>(width, height);
    const std::shared_ptr<platform::gpu::Texture> image = texture ? textures.texture(*texture, false) : nullptr;
    const int n = slatCount(height);
    for (int i = 0; i < n; ++i) {
        std::shared_ptr<GPUMesh> slat = slatMesh(device, image, width, door->slatH, i, n);
        if (!slat) return nullptr;
        door->slats.push_back(std::move(slat));
    }
    return door;
}

}  // namespace sorvanne
