#pragma once

// The garage interior models of a data folder (interiors/<name>.glb), loaded once per name and
// shared by everything that draws or collides with a garage. Frame thread only.

#include "core/GLB.h"

#include <filesystem>
#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Device;
}

class GPUMesh;
class TextureCache;

class InteriorLibrary {
public:
    InteriorLibrary(std::shared_ptr<platform::gpu::Device> device, std::filesystem::path root,
                    std::shared_ptr<TextureCache> textures);
    ~InteriorLibrary();

    // A name of a file under interiors/, in folders or not: no ".." step out of it, and no NUL
    // byte, at which the system would cut the path short and read another file. The mods check
    // their interiors by this same rule.
    static bool validName(std::string_view name);
    // interiors/<name>.glb under `root`, the name taken as written: it may reach into folders.
    static std::filesystem::path path(const std::filesystem::path& root, const std::string& name);

    // The whole model; none after one message on standard error when the file cannot be read
    // (asked again: none, silently).
    std::shared_ptr<GPUMesh> mesh(const std::string& name);
    // The model without its painted sky backdrop, for use inside the city.
    std::shared_ptr<GPUMesh> worldMesh(const std::string& name);
    // The solid (opaque and mask) triangles outside the backdrop, three model-space points each.
    std::vector<glm::vec3> triangles(const std::string& name);

    // Part of the backdrop behind the windows: the BACKDROP_CURRGEN node's sky and office pictures.
    static bool backdrop(const GLBPrimitive& primitive, const GLBFile& file);

private:
    std::shared_ptr<platform::gpu::Device> device_;
    std::filesystem::path root_;
    std::shared_ptr<TextureCache> textures_;
    std::map<std::string, std::shared_ptr<GPUMesh>> cache_;  // misses remembered as null
    std::map<std::string, GLBFile> files_;
    std::map<std::string, std::shared_ptr<GPUMesh>> worldCache_;
};

}  // namespace sorvanne
