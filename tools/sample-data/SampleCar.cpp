/*
 * Builds the basic shapes of the sample cars, gathers them into GLB models, paints two small
 * images texel by texel and writes the car files. Shapes come back as MeshPrimitive values
 * carrying only a material number, so the model that uses them must hold its materials in the
 * matching order. Model::add turns a list of shapes into one mesh on one node under the shared
 * root, with the JSON from tag and marker as the node's extras. Model::bytes comes last, once the
 * nodes are in place, and writeCars stores the results under the data folder.
 */
#include "SampleCar.h"

#include <array>
#include <cmath>

namespace sample {
namespace car {
namespace {

// Shared by disc and band, so the edge of a disc meets the edge of a band of the same radius; 20
// segments make steps of 18 degrees.
constexpr int kSegments = 20;
constexpr float kTau = 6.2831853f;

// Each corner gets a vertex of its own, never shared, so neighbouring triangles can differ in
// normal or uv at the same point. The index is read before the position is pushed, which makes it
// the number of the vertex about to be added.
void triangle(MeshPrimitive& p, std::array<glm::vec3, 3> at, std::array<glm::vec3, 3> normal,
              std::array<glm::vec2, 3> uv) {
    for (int i = 0; i < 3; ++i) {
        p.indices.push_back(static_cast<uint32_t>(p.positions.size()));
        p.positions.push_back(at[size_t(i)]);
        p.normals.push_back(normal[size_t(i)]);
        p.uvs.push_back(uv[size_t(i)]);
    }
}

// A disc across Y at `y`, facing `side` (−1 or +1), uv mapping the whole image onto it.
MeshPrimitive disc(float radius, float y, float side, int material) {
    MeshPrimitive p;
    p.material = material;
    const glm::vec3 n(0, side, 0);
    for (int k = 0; k < kSegments; ++k) {
        const float a0 = kTau * float(k) / kSegments, a1 = kTau * float(k + 1) / kSegments;
        const glm::vec3 e0(radius * std::cos(a0), y, radius * std::sin(a0)), e1(radius * std::cos(a1), y, radius * std::sin(a1));
        const glm::vec2 u0(0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0));
        const glm::vec2 u1(0.5f + 0.5f * std::cos(a1), 0.5f + 0.5f * std::sin(a1));
        // The corner order flips with the side so that the winding agrees with the normal: centre,
        // e0, e1 runs counter-clockwise seen from −Y, and the swapped order does so from +Y.
        if (side < 0)
            triangle(p, {glm::vec3(0, y, 0), e0, e1}, {n, n, n}, {glm::vec2(0.5f), u0, u1});
        else
            triangle(p, {glm::vec3(0, y, 0), e1, e0}, {n, n, n}, {glm::vec2(0.5f), u1, u0});
    }
    return p;
}

// The round face of a cylinder across Y from y0 to y1.
MeshPrimitive band(float radius, float y0, float y1, int material) {
    MeshPrimitive p;
    p.material = material;
    for (int k = 0; k < kSegments; ++k) {
        const float a0 = kTau * float(k) / kSegments, a1 = kTau * float(k + 1) / kSegments;
        // Radial normals at both ends of a segment shade the facets as one smooth curve. The
        // winding faces outwards only while y0 is below y1.
        const glm::vec3 n0(std::cos(a0), 0, std::sin(a0)), n1(std::cos(a1), 0, std::sin(a1));
        const glm::vec3 p00 = radius * n0 + glm::vec3(0, y0, 0), p10 = radius * n1 + glm::vec3(0, y0, 0);
        const glm::vec3 p01 = radius * n0 + glm::vec3(0, y1, 0), p11 = radius * n1 + glm::vec3(0, y1, 0);
        const float u0 = float(k) / kSegments, u1 = float(k + 1) / kSegments;
        triangle(p, {p00, p01, p11}, {n0, n0, n1}, {glm::vec2(u0, 0), glm::vec2(u0, 1), glm::vec2(u1, 1)});
        triangle(p, {p00, p11, p10}, {n0, n1, n1}, {glm::vec2(u0, 0), glm::vec2(u1, 1), glm::vec2(u1, 0)});
    }
    return p;
}

Picture brokenGlass() {
    // Crazed glass: bright cracks radiating from the centre over a milky pane.
    Picture p{64, 64, 4, std::vector<uint8_t>(64 * 64 * 4)};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The centre lies between texels, at 31.5, so dx and dy are never zero.
            const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
            const float angle = std::atan2(dy, dx), distance = std::sqrt(dx * dx + dy * dy);
            // The sine of seven times the angle crosses zero 14 times per turn, giving 14 rays
            // that widen outwards. The second test adds rings about 1.2 texels thick at distances
            // 5.5, 16.5, 27.5 and, in the corners, 38.5.
            const bool crack = std::abs(std::sin(angle * 7)) < 0.08f || std::abs(std::fmod(distance, 11.0f) - 5.5f) < 0.6f;
            uint8_t* t = &p.pixels[(size_t(y) * 64 + size_t(x)) * 4];
            t[0] = t[1] = t[2] = crack ? 250 : 200;
            t[3] = crack ? 255 : 170;
        }
    return p;
}

}  // namespace

// The node refers to the number returned by glb.mesh, so the mesh is stored first. Null extras
// leave the key out altogether.
void Model::add(const std::string& name, const std::vector<MeshPrimitive>& primitives, const Json& extras) {
    Json node = {{"name", name}, {"mesh", glb.mesh(name, primitives)}};
    if (!extras.is_null()) node["extras"] = extras;
    glb.addChild(root, glb.node(node));
}

std::vector<uint8_t> Model::bytes() {
    glb.setRoots({root});
    return glb.bytes();
}

Json tag(const std::string& slot, const Json& fields, const Json& markers) {
    Json pieza = fields;
    // Set after the copy, so the slot argument wins over a "slot" already in the fields.
    pieza["slot"] = slot;
    Json extras = {{"pieza", pieza}};
    if (!markers.is_null()) extras["marcadores"] = markers;
    return extras;
}

// The matrix is column by column, as in glTF, so the translation sits in elements 12 to 14 and
// there is no rotation or scaling.
Json marker(const std::string& name, glm::vec3 at) {
    return {{"nombre", name}, {"matriz", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1}}};
}

// The rim face looks towards −Y and covers 72% of the radius, 0.23 m for a 0.32 m tyre; the
// full-size disc at y = width closes the other side.
std::vector<MeshPrimitive> tyre(float radius, float width, int rubber, int rim) {
    return {band(radius, 0, width, rubber), disc(radius * 0.72f, 0, -1, rim), disc(radius, width, 1, rubber)};
}

MeshPrimitive brakeDisc(float radius, int material) {
    MeshPrimitive p = band(radius, -0.01f, 0.01f, material);
    for (const MeshPrimitive& face : {disc(radius, -0.01f, -1, material), disc(radius, 0.01f, 1, material)}) {
        // Each face numbers its vertices from zero, so its indices are shifted by the count
        // already merged: the band has 120 vertices and a disc 60, giving bases of 120 and 180.
        const auto base = static_cast<uint32_t>(p.positions.size());
        p.positions.insert(p.positions.end(), face.positions.begin(), face.positions.end());
        p.normals.insert(p.normals.end(), face.normals.begin(), face.normals.end());
        p.uvs.insert(p.uvs.end(), face.uvs.begin(), face.uvs.end());
        for (const uint32_t i : face.indices) p.indices.push_back(base + i);
    }
    return p;
}

MeshPrimitive block(glm::vec3 low, glm::vec3 high, int material) {
    MeshPrimitive p;
    p.material = material;
    p.box(low, high, 4.0f, true, true);
    return p;
}

bool onSpoke(int x, int y) {
    const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // With the absolute value, the sine of 2.5 times the angle is zero every 72 degrees, hence
    // five spokes, each reaching about 7 degrees to either side. The hub is the part closer than 4
    // texels.
    return distance <= 14 && (std::abs(std::sin(std::atan2(dy, dx) * 2.5f)) < 0.3f || distance < 4);
}

Picture rimPicture() {
    // Five spokes and a hub on a dark barrel; the spokes are what the rim paint tints.
    Picture p{32, 32, 4, std::vector<uint8_t>(32 * 32 * 4)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
            const uint8_t v = onSpoke(x, y) ? 215 : std::sqrt(dx * dx + dy * dy) > 14 ? 90 : 35;
            uint8_t* t = &p.pixels[(size_t(y) * 32 + size_t(x)) * 4];
            t[0] = t[1] = t[2] = v;
            t[3] = 255;
        }
    return p;
}

}  // namespace car

void writeCars(const fs::path& dataFolder) {
    writeBytes(dataFolder / "cars" / (car::kPlayer + ".glb"), car::playerModel());
    writeBytes(dataFolder / "cars" / (car::kDonor + ".glb"), car::donorModel(car::kDonor));
    // Each rival is built afresh because the name goes into its node names as well as its file
    // name.
    for (const std::string& rival : car::kFallbackRivals)
        writeBytes(dataFolder / "cars" / (rival + ".glb"), car::donorModel(rival));
    writeBytes(dataFolder / "crash" / "WINDOW_DAMAGE0.png", encodePNG(car::brokenGlass()));
    car::writePresets(dataFolder);
}

}  // namespace sample
