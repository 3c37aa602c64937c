// Car model files: reading, borrowing other cars' models, merging and moving their geometry.
#include "vehicle/Car.h"

#include "core/DataPath.h"
#include "core/FolderCache.h"
#include "core/GLBLoad.h"
#include "core/GameData.h"
#include "core/Warn.h"

#include <algorithm>
#include <cmath>
#include <glm/matrix.hpp>
#include <string_view>
#include <utility>

namespace sorvanne {
namespace {

int8_t normalByte(float c) { return static_cast<int8_t>(std::clamp(std::round(127.0f * c), -127.0f, 127.0f)); }

}  // namespace

std::filesystem::path Car::modelPath(const GameData& data, const std::string& name) {
    // Joined as text: a refused key is reported as written, never as the path it would reach.
    return (data.root / "cars").string() + "/" + name + ".glb";
}

// A name that is not a plain file name is turned away before GLB::load. That refusal is reported
// here when the failure kind is warn; otherwise the empty result is the one sign of it.
std::optional<GLBFile> Car::readModel(const GameData& data, const std::string& name, const GLBFailure& onFailure) {
    if (isPlainFileName(name)) return GLB::load(modelPath(data, name), onFailure);
    if (onFailure.kind == GLBFailure::Kind::warn) warn(onFailure.who + ": no se pudo leer " + modelPath(data, name).string());
    return std::nullopt;
}

// Callers with the same root and name can share one parsed file, hence the const: changes belong
// on a copy, as merged() and transformed() make. The result is null when the model could not be
// read.
std::shared_ptr<const GLBFile> Car::pack(const GameData& data, const std::string& name) {
    static FolderCache<std::shared_ptr<const GLBFile>, std::string> cache;
    return cache.get(data.root, name, [&]() -> std::shared_ptr<const GLBFile> {
        auto file = readModel(data, name);
        return file ? std::make_shared<const GLBFile>(std::move(*file)) : nullptr;
    });
}

namespace {

// An index of the other file moved past this file's entries; a sum beyond int stays past every
// list, so a data index near INT32_MAX cannot wrap into a real one.
int shifted(int index, size_t base) {
    // Widened before adding, since an int sum could overflow before the cap applied. Index 2 over
    // a base of 5 gives 7.
    return static_cast<int>(std::min<int64_t>(int64_t(index) + int64_t(base), INT32_MAX));
}

}  // namespace

// This file's entries keep their places, so its own indices stay valid. The other file's images
// and materials are all appended, even those no chosen node uses, so one fixed shift per list is
// enough.
GLBFile Car::merged(const GLBFile& file, const GLBFile& other, const std::set<std::string>& nodes) {
    GLBFile out = file;
    out.images.insert(out.images.end(), other.images.begin(), other.images.end());
    for (GLBMaterial material : other.materials) {
        if (material.image) *material.image = shifted(*material.image, file.images.size());
        out.materials.push_back(std::move(material));
    }
    for (const GLBPrimitive& prim : other.primitives) {
        if (!nodes.count(prim.nodeName)) continue;
        out.primitives.push_back(prim);
        out.primitives.back().material = shifted(prim.material, file.materials.size());
    }
    return out;
}

// Accepts the wheel as the last part of the name, or followed by one letter from A to E. For wheel
// "FL", "TIRE_FL" and "TIRE_FL_C" match, while "TIREFL" and "TIRE_FL_F" do not.
bool Car::namesWheel(const std::string& nodeName, const std::string& wheel) {
    const std::string suffix = "_" + wheel;
    std::string_view name = nodeName;
    if (name.ends_with(suffix)) return true;
    const size_t n = name.size();
    if (n >= 2 && name[n - 2] == '_' && name[n - 1] >= 'A' && name[n - 1] <= 'E')
        return name.substr(0, n - 2).ends_with(suffix);
    return false;
}

// Reads the decimal number before the first bar: "12|DOOR" is part 12. No bar, nothing before it
// or a non-digit there gives part 0, the same as an explicit "0|".
int Car::partOf(const GLBPrimitive& prim) {
    const size_t bar = prim.nodeName.find('|');
    // At most nine digits are read, so the largest value, 999999999, fits an int and the sum below
    // cannot overflow.
    if (bar == std::string::npos || bar == 0 || bar > 9) return 0;
    int part = 0;
    for (size_t i = 0; i < bar; ++i) {
        const char c = prim.nodeName[i];
        if (c < '0' || c > '9') return 0;
        part = part * 10 + (c - '0');
    }
    return part;
}

GLBPrimitive Car::transformed(const GLBPrimitive& prim, const glm::mat4& m) {
    GLBPrimitive out = prim;
    // The inverse transpose keeps normals perpendicular to their surface under uneven scaling; the
    // cut to 3x3 drops the translation, which must not move a direction.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(m)));
    for (Vertex& v : out.vertices) {
        const glm::vec4 p = m * glm::vec4(v.px, v.py, v.pz, 1.0f);
        v.px = p.x;
        v.py = p.y;
        v.pz = p.z;
        glm::vec3 n = normalMatrix * (glm::vec3(v.normal[0], v.normal[1], v.normal[2]) / 127.0f);
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A zero normal or a matrix without an inverse leaves no usable length, and NaN fails the
        // first test. Straight up stands in, so that normalByte never converts NaN to an integer.
        n = length > 0 && std::isfinite(length) ? n / length : glm::vec3(0, 0, 1);
        v.normal[0] = normalByte(n.x);
        v.normal[1] = normalByte(n.y);
        v.normal[2] = normalByte(n.z);
        v.normal[3] = 0;
    }
    return out;
}

}  // namespace sorvanne
