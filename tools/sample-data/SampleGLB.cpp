/*
 * Builds a binary glTF file in memory. Callers fill MeshPrimitive with quads and boxes, then add
 * parts to GLBWriter, whose adding methods append to the JSON or the binary buffer and return the
 * new entry's index. Later calls take those indices, so the order runs from image and sampler to
 * texture, material, mesh, node and at last setRoots. Entries are only appended, so an index stays
 * valid. bytes() then packs the JSON and the buffer into one file.
 */
#include "SampleGLB.h"

#include <algorithm>
#include <cstring>
#include <glm/geometric.hpp>

namespace sample {
namespace {

constexpr int kUnsignedByte = 5121, kUnsignedShort = 5123, kUnsignedInt = 5125, kFloat = 5126;

// Lowest byte first, as glTF asks, whatever the host's byte order: 0x4E4F534A comes out as 4A 53
// 4F 4E, the letters JSON.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

void MeshPrimitive::quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec2 repeat) {
    // Read before the corners are added, so the indices point at this quad's own vertices: a
    // second quad has base 4 and gets 4, 5, 6, 4, 6, 7. Corners are not shared between quads,
    // which keeps the shading flat. Colours are not added here; a caller who uses them must supply
    // one per vertex.
    const auto base = static_cast<uint32_t>(positions.size());
    // Taken from a, b and d alone, so c must lie in their plane, and the three must not be in one
    // line or there is no direction to normalize.
    const glm::vec3 n = glm::normalize(glm::cross(b - a, d - a));
    positions.insert(positions.end(), {a, b, c, d});
    normals.insert(normals.end(), {n, n, n, n});
    // glTF counts v downward from the image's top, so the a-b edge gets repeat.y and the d-c edge
    // gets 0, which keeps the image upright.
    uvs.insert(uvs.end(), {{0, repeat.y}, {repeat.x, repeat.y}, {repeat.x, 0}, {0, 0}});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void MeshPrimitive::box(glm::vec3 lo, glm::vec3 hi, float metresPerRepeat, bool top, bool bottom) {
    // lo must be below hi on every axis, or faces collapse or turn inward. A side 6 m long with 2
    // metres per repeat shows the texture three times.
    const glm::vec3 size = hi - lo;
    const float r = metresPerRepeat;
    quad({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {size.x / r, size.z / r});
    quad({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, {size.y / r, size.z / r});
    quad({hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {size.x / r, size.z / r});
    quad({lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {size.y / r, size.z / r});
    if (top)
        quad({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {size.x / r, size.y / r});
    // The y order is the reverse of the top's, which turns the normal to -z.
    if (bottom)
        quad({lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {size.x / r, size.y / r});
}

int GLBWriter::view(const void* data, size_t size) {
    while (bin_.size() % 4) bin_.push_back(0);
    // Taken after the padding, so each view starts on a multiple of 4, enough for the widest
    // component used. Three 16-bit indices fill 6 bytes, and the next view then starts at 8; the
    // padding counts in neither view's length.
    const size_t offset = bin_.size();
    bin_.insert(bin_.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    json_["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
    return static_cast<int>(json_["bufferViews"].size() - 1);
}

int GLBWriter::accessor(const void* data, size_t count, int componentType, const char* type, size_t componentBytes,
                        const Json& extra) {
    const int components = std::string(type) == "SCALAR" ? 1 : std::string(type) == "VEC2" ? 2 : std::string(type) == "VEC3" ? 3 : 4;
    // The view copies the data, so the caller's array may go once this returns. Four VEC3 floats
    // take 4 * 3 * 4 = 48 bytes.
    Json a = {{"bufferView", view(data, count * size_t(components) * componentBytes)},
              {"componentType", componentType},
              {"count", count},
              {"type", type}};
    a.update(extra);
    json_["accessors"].push_back(a);
    return static_cast<int>(json_["accessors"].size() - 1);
}

int GLBWriter::embeddedImage(const std::vector<uint8_t>& png, const std::string& name) {
    json_["images"].push_back({{"name", name}, {"mimeType", "image/png"}, {"bufferView", view(png.data(), png.size())}});
    return static_cast<int>(json_["images"].size() - 1);
}

// Only the reference is stored; the file itself is not opened here.
int GLBWriter::externalImage(const std::string& uri, const std::string& name) {
    json_["images"].push_back({{"name", name}, {"uri", uri}});
    return static_cast<int>(json_["images"].size() - 1);
}

int GLBWriter::sampler(int wrapS, int wrapT) {
    // The filter codes are glTF's linear and, for shrinking, linear between mipmaps.
    json_["samplers"].push_back({{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", wrapS}, {"wrapT", wrapT}});
    return static_cast<int>(json_["samplers"].size() - 1);
}

int GLBWriter::texture(int image, int sampler) {
    json_["textures"].push_back({{"source", image}, {"sampler", sampler}});
    return static_cast<int>(json_["textures"].size() - 1);
}

int GLBWriter::material(const Json& material) {
    json_["materials"].push_back(material);
    return static_cast<int>(json_["materials"].size() - 1);
}

// Each primitive needs at least one position and one index, since front() and the largest index
// are read without a test, and as many normals as positions.
int GLBWriter::mesh(const std::string& name, const std::vector<MeshPrimitive>& primitives) {
    Json list = Json::array();
    int triangles = 0;
    for (const MeshPrimitive& p : primitives) {
        // glTF requires these bounds on POSITION. Starting from the first vertex rather than from
        // zero keeps the box tight for a mesh far from the origin.
        glm::vec3 lo = p.positions.front(), hi = p.positions.front();
        for (const glm::vec3& v : p.positions) {
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
        Json attributes = {
            {"POSITION", accessor(p.positions.data(), p.positions.size(), kFloat, "VEC3", 4,
                                  {{"min", {lo.x, lo.y, lo.z}}, {"max", {hi.x, hi.y, hi.z}}})},
            {"NORMAL", accessor(p.normals.data(), p.normals.size(), kFloat, "VEC3", 4)}};
        if (!p.uvs.empty()) attributes["TEXCOORD_0"] = accessor(p.uvs.data(), p.uvs.size(), kFloat, "VEC2", 4);
        if (!p.colours.empty()) {
            if (p.colourAlpha) {
                attributes["COLOR_0"] = accessor(p.colours.data(), p.colours.size(), kFloat, "VEC4", 4);
            } else {
                std::vector<glm::vec3> rgb;
                for (const glm::vec4& c : p.colours) rgb.emplace_back(c);
                attributes["COLOR_0"] = accessor(rgb.data(), rgb.size(), kFloat, "VEC3", 4);
            }
        }
        const uint32_t largest = *std::max_element(p.indices.begin(), p.indices.end());
        int indices;
        // A set indexType wins and is not compared with the largest index, so it must be wide
        // enough: 300 forced into a byte would become 44. Left at 0, a largest index of 300 picks
        // 16 bits.
        const int type = p.indexType ? p.indexType : largest <= 0xFF ? kUnsignedByte : largest <= 0xFFFF ? kUnsignedShort : kUnsignedInt;
        if (type == kUnsignedByte) {
            const std::vector<uint8_t> narrow(p.indices.begin(), p.indices.end());
            indices = accessor(narrow.data(), narrow.size(), kUnsignedByte, "SCALAR", 1);
        } else if (type == kUnsignedShort) {
            const std::vector<uint16_t> narrow(p.indices.begin(), p.indices.end());
            indices = accessor(narrow.data(), narrow.size(), kUnsignedShort, "SCALAR", 2);
        } else {
            indices = accessor(p.indices.data(), p.indices.size(), kUnsignedInt, "SCALAR", 4);
        }
        list.push_back({{"attributes", attributes}, {"indices", indices}, {"material", p.material}, {"mode", 4}});
        triangles += p.triangles();
    }
    json_["meshes"].push_back({{"name", name}, {"primitives", list}});
    // Pushed together with the mesh entry, so both lists share one index; triangles() depends on
    // that.
    meshTriangles_.push_back(triangles);
    return static_cast<int>(json_["meshes"].size() - 1);
}

int GLBWriter::node(const Json& node) {
    json_["nodes"].push_back(node);
    return static_cast<int>(json_["nodes"].size() - 1);
}

// The children array appears with the first child. Both nodes must already have been added, as the
// parent is looked up by index.
void GLBWriter::addChild(int parent, int child) { json_["nodes"][size_t(parent)]["children"].push_back(child); }

void GLBWriter::setRoots(const std::vector<int>& roots) {
    // Replaces the scene list, so a second call overrides the first instead of adding to it.
    json_["scenes"] = Json::array({{{"nodes", roots}}});
    json_["scene"] = 0;
}

int GLBWriter::triangles() const {
    int total = 0;
    // Needs at least one node, because a const lookup cannot create the missing key. Nodes count
    // whether or not the roots reach them: a 12-triangle mesh on three nodes gives 36.
    for (const Json& n : json_["nodes"])
        if (n.contains("mesh")) total += meshTriangles_[n["mesh"].get<size_t>()];
    return total;
}

std::vector<uint8_t> GLBWriter::bytes() const {
    // Works on copies, so the writer stays unchanged and can be added to and packed again.
    Json json = json_;
    std::vector<uint8_t> bin = bin_;
    while (bin.size() % 4) bin.push_back(0);
    // Set after the padding and before the dump, because the text must carry the buffer's final
    // length.
    json["buffers"] = Json::array({{{"byteLength", bin.size()}}});
    std::string text = json.dump();
    while (text.size() % 4) text.push_back(' ');

    std::vector<uint8_t> out;
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    put32(out, 2);
    // The 12-byte header plus 8 bytes ahead of each chunk: 200 bytes of text and 96 of data give
    // 324. Both sizes must already be padded here.
    put32(out, uint32_t(12 + 8 + text.size() + 8 + bin.size()));
    put32(out, uint32_t(text.size()));
    put32(out, 0x4E4F534A);  // "JSON"
    out.insert(out.end(), text.begin(), text.end());
    put32(out, uint32_t(bin.size()));
    put32(out, 0x004E4942);  // "BIN\0"
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

}  // namespace sample
