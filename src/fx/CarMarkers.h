#pragma once

// The named marker matrices a car model carries in the JSON chunk of its binary glTF file
// (nodes[].extras.marcadores), read once per data folder and model and shared. Matrices are in
// the model's space: the fourth column is the marker's position, the third the way it faces.
// Callable from any thread.

#include <cstdint>
#include <filesystem>
#include <glm/mat4x4.hpp>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sorvanne::CarMarkers {

struct Marker {
    std::string name;
    glm::mat4 matrix{1.0f};
};
using List = std::vector<Marker>;

// The markers of cars/<model>.glb under `root`; empty when the file is missing, malformed or the
// name could reach outside cars/. Failures are cached like successes.
std::shared_ptr<const List> of(const std::string& model, const std::filesystem::path& root);

// The markers of a GLB file's bytes (its first chunk must be whole), without repeats: a marker
// repeated at the same centimetre position under the same name counts once.
List parse(std::span<const uint8_t> bytes);

}  // namespace sorvanne::CarMarkers
