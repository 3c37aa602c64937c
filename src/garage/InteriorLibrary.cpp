/*
 * Loads interior models by name and serves them in three forms: the full mesh, a mesh without the
 * painted backdrop, and plain triangle points. mesh() is the one place that reads a file;
 * worldMesh() and triangles() call it first so that files_ holds the parsed model, then filter its
 * primitives with backdrop(). Failed loads are cached as null and not tried again.
 */
#include "garage/InteriorLibrary.h"

#include "core/GLBLoad.h"
#include "core/Warn.h"
#include "render/GPUMesh.h"

#include <algorithm>
#include <cctype>

namespace sorvanne {
namespace {

std::string interiorUpper(std::string s) {
    // The unsigned char parameter matters: toupper is undefined for negative values other than
    // EOF, which a plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

}  // namespace

// Compares whole segments between slashes: "a/../b" is refused at its second segment, while "a..b"
// passes. On the last segment `end` is npos, and substr cuts the oversized length to what is left.
bool InteriorLibrary::validName(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return false;
    for (size_t from = 0;;) {
        const size_t end = name.find('/', from);
        if (name.substr(from, end - from) == "..") return false;
        if (end == std::string_view::npos) return true;
        from = end + 1;
    }
}

std::filesystem::path InteriorLibrary::path(const std::filesystem::path& root, const std::string& name) {
    // Joined as text: a name that starts with "/" stays under interiors/.
    return (root / "interiors").string() + "/" + name + ".glb";
}

InteriorLibrary::InteriorLibrary(std::shared_ptr<platform::gpu::Device> device, std::filesystem::path root,
                                 std::shared_ptr<TextureCache> textures)
    : device_(std::move(device)), root_(std::move(root)), textures_(std::move(textures)) {}

InteriorLibrary::~InteriorLibrary() = default;

// The node name must match exactly, but the material name is compared in upper case: "Room_Sky"
// counts as sky, "Skylight" does not. A backdrop node with any other material stays part of the
// room.
bool InteriorLibrary::backdrop(const GLBPrimitive& primitive, const GLBFile& file) {
    if (primitive.nodeName != "BACKDROP_CURRGEN") return false;
    if (primitive.material < 0 || primitive.material >= int(file.materials.size())) return false;
    const std::string name = interiorUpper(file.materials[size_t(primitive.material)].name);
    const bool sky = name.size() >= 4 && name.compare(name.size() - 4, 4, "_SKY") == 0;
    return sky || name.find("MIDDAYSKY") != std::string::npos || name.find("OFFICE_TEXTURE") != std::string::npos;
}

std::shared_ptr<GPUMesh> InteriorLibrary::mesh(const std::string& name) {
    if (const auto known = cache_.find(name); known != cache_.end()) return known->second;
    const std::filesystem::path where = path(root_, name);
    std::shared_ptr<GPUMesh> built;
    std::optional<GLBFile> file;
    if (validName(name))
        file = GLB::load(where, GLBFailure::warn("garaje"));
    else
        warn("garaje: no se pudo leer " + where.string());
    if (file) {
        built = GPUMesh::build(*device_, *file, *textures_, where.string());
        // Moved into files_ after the build, which still reads it.
        files_.emplace(name, std::move(*file));
    }
    cache_[name] = built;
    return built;
}

std::shared_ptr<GPUMesh> InteriorLibrary::worldMesh(const std::string& name) {
    if (const auto known = worldCache_.find(name); known != worldCache_.end()) return known->second;
    // Called for its effect on files_; the full mesh it returns is not needed here.
    mesh(name);
    std::shared_ptr<GPUMesh> built;
    if (const auto file = files_.find(name); file != files_.end()) {
        std::vector<GLBPrimitive> kept;
        for (const GLBPrimitive& primitive : file->second.primitives)
            if (!backdrop(primitive, file->second)) kept.push_back(primitive);
        const std::string key = path(root_, name).string();
        built = GPUMesh::build(*device_, file->second, *textures_, key, &kept);
    }
    worldCache_[name] = built;
    return built;
}

// Expands the indices into points, so a quad with four vertices and six indices yields six points.
// An interior that could not be loaded yields an empty list.
std::vector<glm::vec3> InteriorLibrary::triangles(const std::string& name) {
    mesh(name);
    std::vector<glm::vec3> points;
    const auto found = files_.find(name);
    if (found == files_.end()) return points;
    const GLBFile& file = found->second;
    for (const GLBPrimitive& primitive : file.primitives) {
        if (backdrop(primitive, file)) continue;
        // A primitive without a valid material counts as opaque and is kept.
        const MaterialKind kind = primitive.material >= 0 && primitive.material < int(file.materials.size())
                                      ? file.materials[size_t(primitive.material)].kind
                                      : MaterialKind::opaque;
        // Kinds other than opaque and mask add no triangles, though worldMesh() still includes
        // them.
        if (kind != MaterialKind::opaque && kind != MaterialKind::mask) continue;
        for (const uint32_t index : primitive.indices) {
            const Vertex& v = primitive.vertices[index];
            points.emplace_back(v.px, v.py, v.pz);
        }
    }
    return points;
}

}  // namespace sorvanne
