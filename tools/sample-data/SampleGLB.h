#pragma once

// A small binary glTF writer for the sample models: one buffer, one view per accessor, embedded
// or external images, and raw JSON for materials and nodes.

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sample {

struct MeshPrimitive {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;       // empty: no TEXCOORD_0
    std::vector<glm::vec4> colours;   // empty: no COLOR_0
    bool colourAlpha = true;          // COLOR_0 as VEC4, else VEC3
    std::vector<uint32_t> indices;
    int indexType = 0;                // 0: the smallest unsigned type that holds them; else a glTF component type
    int material = 0;

    // A flat quad a-b-c-d (counter-clockwise seen from its normal side), uv from 0 to `repeat`.
    void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec2 repeat = {1, 1});
    // The four sides of a box from `low` to `high`, with its top and bottom when asked; uvs in
    // metres / `metresPerRepeat`.
    void box(glm::vec3 low, glm::vec3 high, float metresPerRepeat, bool top, bool bottom);
    int triangles() const { return static_cast<int>(indices.size() / 3); }
};

class GLBWriter {
public:
    using Json = nlohmann::json;

    int embeddedImage(const std::vector<uint8_t>& png, const std::string& name);
    int externalImage(const std::string& uri, const std::string& name);
    int sampler(int wrapS, int wrapT);
    int texture(int image, int sampler);
    int material(const Json& material);
    int mesh(const std::string& name, const std::vector<MeshPrimitive>& primitives);
    int node(const Json& node);
    void addChild(int parent, int child);
    void setRoots(const std::vector<int>& roots);

    // Triangles a reader finds: every node's mesh, once per node.
    int triangles() const;
    std::vector<uint8_t> bytes() const;

private:
    int view(const void* data, size_t size);
    int accessor(const void* data, size_t count, int componentType, const char* type, size_t componentBytes,
                 const Json& extra = Json::object());

    Json json_ = {{"asset", {{"version", "2.0"}, {"generator", "sorvanne-sample-data"}}}};
    std::vector<uint8_t> bin_;
    std::vector<int> meshTriangles_;
};

}  // namespace sample
