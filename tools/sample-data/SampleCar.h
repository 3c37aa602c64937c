#pragma once

// The sample cars: the player's car, a donor whose parts presets borrow, their parts and images.
// Model space: metres, Z up, the player car's nose along +X.

#include "SampleFiles.h"
#include "SampleGLB.h"
#include "SamplePNG.h"

#include <glm/vec3.hpp>
#include <string>
#include <vector>

namespace sample::car {

inline const std::string kPlayer = "BMWM3GTRE46";
inline const std::string kDonor = "RIVALCOUPE";
// Opponents drawn from the open bins' fallback list when a race names no usable car.
inline const std::string kFallbackRivals[] = {"GTI", "RX8"};

// A model under construction: every node hangs from one root with the identity transform.
struct Model {
    GLBWriter glb;
    int root = glb.node({{"name", "ROOT"}});

    // A node with its mesh; `extras` holds the part tag and markers, if any.
    void add(const std::string& name, const std::vector<MeshPrimitive>& primitives, const Json& extras = nullptr);
    std::vector<uint8_t> bytes();
};

// The node extras of a car part: {"pieza": {"slot": slot, …fields}} and optional markers.
Json tag(const std::string& slot, const Json& fields = Json::object(), const Json& markers = nullptr);
// A marker entry placing something at a model-space point.
Json marker(const std::string& name, glm::vec3 at);

// A tyre around the origin, axis along Y from the rim face at y = 0 to y = width.
std::vector<MeshPrimitive> tyre(float radius, float width, int rubber, int rim);
// A brake disc around the origin, 2 cm thick across Y.
MeshPrimitive brakeDisc(float radius, int material);
// A box with every face, uv in metres / 4.
MeshPrimitive block(glm::vec3 low, glm::vec3 high, int material);

// Whether texel (x, y) of the 32 × 32 rim image lies on a spoke or the hub.
bool onSpoke(int x, int y);
Picture rimPicture();  // spokes on a dark ground, 32 × 32 RGBA

std::vector<uint8_t> playerModel();
std::vector<uint8_t> donorModel(const std::string& name);
// presets.json and the vinyl and rim images it names.
void writePresets(const fs::path& dataFolder);

}  // namespace sample::car
