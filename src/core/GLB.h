#pragma once

#include "core/Error.h"
#include "core/Vertex.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <glm/mat4x4.hpp>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvanne {

// How a material is drawn; ranges are drawn in this order.
enum class MaterialKind : int { opaque = 0, mask = 1, shadow = 2, additive = 3, water = 4, blend = 5 };

// A kind from its raw value; none for any other value.
std::optional<MaterialKind> materialKind(int raw);

struct GLBMaterial {
    std::string name;
    MaterialKind kind = MaterialKind::opaque;
    float cutoff = 0.5f;
    std::array<float, 4> color{1, 1, 1, 1};
    std::optional<std::string> role;
    std::optional<int> image;  // index into GLBFile::images of the base-colour texture's source
    int wrap = 3;              // bit 0: repeats along S; bit 1: repeats along T
    std::optional<std::string> light;
};

struct GLBImage {
    std::optional<std::filesystem::path> uri;  // an external file, resolved against the GLB's folder
    std::optional<std::vector<uint8_t>> data;  // bytes from the binary chunk
    std::string name;
};

// A car-part tag of a node.
struct CarPiece {
    std::string slot;
    std::optional<int> kit;
    std::optional<int> style;
    bool stock = false;
    std::string kind = "pieza";
    std::optional<std::string> variant;
};

struct GLBPrimitive {
    std::string nodeName;
    int material = 0;
    std::vector<Vertex> vertices;  // model space
    std::vector<uint32_t> indices;  // triangle list, each below vertices.size()
    std::optional<CarPiece> piece;
    std::map<std::string, glm::mat4> markers;
};

struct GLBFile {
    std::vector<GLBMaterial> materials;
    std::vector<GLBImage> images;
    std::vector<GLBPrimitive> primitives;  // scene pre-order
    // What was left out because it has no place in space, with where it was; empty when nothing.
    std::string unplaced;
};

// A GLB that cannot be read; what() is the prefix followed by the payload.
class GLBError : public Error {
public:
    enum class Case { notGLB, badJSON, unsupported };

    static GLBError notGLB(const std::filesystem::path& base) { return {Case::notGLB, "no es GLB: " + base.string()}; }
    static GLBError badJSON(const std::filesystem::path& base) {
        return {Case::badJSON, "JSON de GLB inválido: " + base.string()};
    }
    static GLBError unsupported(const std::string& what) { return {Case::unsupported, "GLB no soportado: " + what}; }

    Case which() const { return case_; }

private:
    GLBError(Case which, const std::string& message) : Error(message), case_(which) {}
    Case case_;
};

// The binary glTF reader: only what the converter writes, plus the program's own extras.
namespace GLB {

// `baseURL` is the folder of the file: external images are resolved against it and standardised.
// Throws GLBError, or Error "bloque JSON: <the JSON reader's reason>" for malformed JSON. Embedded
// images are copied out. Thread-safe.
GLBFile parse(std::span<const uint8_t> bytes, const std::filesystem::path& baseURL);

}  // namespace GLB
}  // namespace sorvanne
