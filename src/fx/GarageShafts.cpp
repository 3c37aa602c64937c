/*
 * Turns the window panes of a garage shell into light beams, each made of two crossed quads
 * slanting down into the room. items is the per-frame entry: on a new garage key it has build read
 * the shell's buffers and beams collect the panes, then it moves the cached model-space vertices
 * into the world. Positions and beam coordinates alternate in one vec4 list, a layout that vertex
 * writes and items relies on.
 */
#include "fx/GarageShafts.h"

#include "core/Warn.h"
#include "platform/gpu/Buffer.h"
#include "render/GPUMesh.h"

#include <algorithm>
#include <cctype>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

// 50° below the horizontal: sin 40° across, cos 40° down.
constexpr float kAcross = 0.64278764f, kDown = 0.7660444f;

// Matches in any letter case. The cast to unsigned char matters, as toupper is undefined for
// negative char values.
bool windowRange(const DrawRange& range) {
    std::string name = range.name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return name.find("WINDOW") != std::string::npos;
}

void vertex(std::vector<glm::vec4>& out, glm::vec3 p, float u, float v) {
    out.emplace_back(p, 1.0f);
    out.emplace_back(u, v, 1.0f, 0.0f);
}

// One quad from the pane's centre line p0–p1 out along L, a quarter of the half-width wider at
// its far end.
void quad(std::vector<glm::vec4>& out, glm::vec3 c, glm::vec3 axis, float half, glm::vec3 beam) {
    const glm::vec3 p0 = c - half * axis, p1 = c + half * axis;
    // Each side gains a quarter of `half`: a pane 2 wide ends in a beam 2.5 wide.
    const glm::vec3 q1 = p1 + 0.25f * half * axis + beam, q0 = p0 - 0.25f * half * axis + beam;
    vertex(out, p0, -1, 0);
    vertex(out, p1, 1, 0);
    vertex(out, q1, 1, 1);
    vertex(out, p0, -1, 0);
    vertex(out, q1, 1, 1);
    vertex(out, q0, -1, 1);
}

// Works from the bounding box of the six corners, so their order and winding do not matter. The
// thinner horizontal side of the box tells which way the pane faces.
void pane(std::vector<glm::vec4>& out, const glm::vec3 (&corners)[6], float back) {
    glm::vec3 lo = corners[0], hi = corners[0];
    for (const glm::vec3& p : corners) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const glm::vec3 ext = hi - lo, c = (lo + hi) * 0.5f;
    // Toward the middle of the room: the door is at x = 0, the back wall at `back`, the sides
    // either side of y = 0.
    const glm::vec3 n = ext.x <= ext.y ? glm::vec3(c.x < back / 2 ? 1.0f : -1.0f, 0, 0)
                                       : glm::vec3(0, c.y <= 0 ? 1.0f : -1.0f, 0);
    const glm::vec3 light = glm::normalize(kAcross * n + glm::vec3(0, 0, -kDown));
    // Long enough for the centre line to come down to z = 0: a pane centred at height 3 gives 3 /
    // 0.766 ≈ 3.9. Low panes still get a length of 1.
    const float length = std::max(c.z / kDown, 1.0f);
    const glm::vec3 across(n.y, -n.x, 0);
    // One sheet spans the pane's width, the other stands at right angles to it along the same
    // beam, so the shaft has body from the side as well.
    quad(out, c, across, std::max(ext.x, ext.y) / 2, length * light);
    quad(out, c, glm::cross(light, across), ext.z / 2, length * light);
}

}  // namespace

GarageShafts::Beams GarageShafts::beams(std::span<const Vertex> vertices, std::span<const uint32_t> indices,
                                        const std::vector<DrawRange>& draws, float back) {
    Beams b;
    for (const DrawRange& range : draws) {
        if (!windowRange(range) || range.indexStart < 0 || range.indexCount < 0) continue;
        // Added in 64 bits so that start plus count cannot overflow, then cut to the index buffer.
        const int64_t end = std::min<int64_t>(int64_t(range.indexStart) + range.indexCount, int64_t(indices.size()));
        // Whole groups of six only: 20 indices give three panes and the last two are ignored.
        for (int64_t start = range.indexStart; start + 5 < end; start += 6) {
            glm::vec3 corners[6];
            bool inside = true;
            for (int k = 0; k < 6 && inside; ++k) {
                const uint32_t index = indices[size_t(start + k)];
                inside = index < vertices.size();
                if (inside) corners[k] = {vertices[index].px, vertices[index].py, vertices[index].pz};
            }
            if (!inside) continue;
            pane(b.local, corners, back);
            ++b.panes;
        }
    }
    return b;
}

void GarageShafts::build(const ShaftScene& scene) {
    // Cleared first, so a scene without a readable shell ends with no beams rather than the
    // previous garage's.
    local.clear();
    const GPUMesh* shell = scene.shell.get();
    if (!shell || !shell->vertexBuffer || !shell->indexBuffer) return;
    const void* v = shell->vertexBuffer->contents();
    const void* i = shell->indexBuffer->contents();
    if (!v || !i) return;
    const std::span<const Vertex> vertices(static_cast<const Vertex*>(v), size_t(shell->vertexBuffer->length()) / sizeof(Vertex));
    const std::span<const uint32_t> indices(static_cast<const uint32_t*>(i), size_t(shell->indexBuffer->length()) / 4);
    Beams b = beams(vertices, indices, shell->draws, scene.back);
    local = std::move(b.local);
    if (b.panes > 0) report("garaje " + scene.zone + ": " + std::to_string(b.panes) + " haces de luz en las ventanas");
}

std::optional<ShaftDraw> GarageShafts::items(const std::optional<ShaftScene>& scene) {
    if (!scene) return std::nullopt;
    if (cacheZone != scene->key) {
        // Noted before building, so a garage without windows is not read again every frame.
        // Leaving and re-entering the same garage keeps the beams.
        cacheZone = scene->key;
        build(*scene);
    }
    if (local.empty()) return std::nullopt;
    world_ = local;
    // Even entries are positions; the odd ones hold beam coordinates and must not be transformed.
    // Starting from a fresh copy of `local` keeps the model matrix from piling up over frames.
    for (size_t k = 0; k < world_.size(); k += 2) world_[k] = scene->model * world_[k];
    return ShaftDraw{world_, colour};
}

}  // namespace sorvanne
