/*
 * Turns the bytes of a binary glTF file into materials, images and a flat list of primitives whose
 * vertices already carry their node's transform. parse splits the file into its JSON and binary
 * chunks and fills a Document that the readers share; readScene then walks the nodes and has
 * readPrimitive copy out vertices and indices. Accessor data is reached through accessorHeader and
 * then checkRange, in that order, and Document::expand counts bytes against one limit before they
 * are allocated. Members of the wrong type mostly read as absent, while ranges outside the binary
 * chunk throw.
 */
#include "core/GLB.h"

#include "core/ByteCursor.h"
#include "core/JsonRead.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace sorvanne {

std::optional<MaterialKind> materialKind(int raw) {
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<MaterialKind>(raw);
}

namespace GLB {
namespace {

using JsonRead::Json;
using JsonRead::Place;
using JsonRead::Reader;
namespace as = JsonRead::as;

constexpr int kFloat = 5126, kUnsignedShort = 5123, kUnsignedInt = 5125;
constexpr int64_t kClampToEdge = 33071;

[[noreturn]] void unsupported(const std::string& what) { throw GLBError::unsupported(what); }

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads are loose: a member of another type reads as absent.

// A number with an integral value.
std::optional<int64_t> integral(const Json& value, const Place& place) {
    if (value.is_number_integer()) {
        // An unsigned value past INT64_MAX is held at that limit; converted as it stands it would
        // turn negative. An index this large then fails its range check.
        if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX)) return INT64_MAX;
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 3.0 reads as 3, and 3.5 is a mismatch. The bound stays below 2^63, about 9.22e18,
        // because converting a double outside the range of int64_t is undefined.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e18) return static_cast<int64_t>(d);
    }
    return place.mismatch(JsonRead::Says::whole);
}

// A number as a float.
std::optional<float> floatNumber(const Json& value, const Place& place) {
    if (!value.is_number()) return place.mismatch(JsonRead::Says::number);
    return value.get<float>();
}

// The numbers of an array when every entry is a number; none otherwise.
std::optional<std::vector<float>> numbers(const Reader& owner, const char* key) {
    return owner.optional(key, JsonRead::each(floatNumber));
}

// An array given to fill an N-number value: absent or not an array keeps the default; an array
// that does not start with N numbers breaks the file.
std::optional<std::vector<float>> atLeast(const Reader& owner, const char* key, size_t count, const std::string& what) {
    const Json* value = owner.find(key);
    if (!value || !value->is_array()) return std::nullopt;
    if (value->size() < count) unsupported(what + " con menos de " + std::to_string(count) + " números");
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        if (!(*value)[i].is_number()) unsupported(what + " con valores que no son números");
        out[i] = (*value)[i].get<float>();
    }
    return out;
}

// Reads sixteen floats, column by column as glTF stores them, with no length check of its own:
// callers test for size 16 first.
glm::mat4 matrix16(const std::vector<float>& m) { return glm::make_mat4(m.data()); }

// What one file may expand to in memory. Nodes may instance one mesh of many primitives, and images
// may share one buffer view, so a small file could otherwise ask for gigabytes.
constexpr int64_t kMaxExpandedBytes = int64_t(256) << 20;

// What the readers of one file share. The span looks into the bytes given to parse and owns
// nothing, so whatever goes into the result is copied out. The counters are mutable because the
// readers take the document as const while still adding to one total for the file.
struct Document {
    std::span<const uint8_t> bin;
    size_t binAt = 0;  // where the binary chunk's data starts in the file
    // Top-level lists of objects; one holding anything else is empty.
    std::vector<Reader> accessors, bufferViews, nodes, meshes, textures, samplers;
    mutable int64_t expanded = 0;
    // Vertices left out for a position that is not a finite point, the triangles that used them,
    // and where the first one was.
    mutable int64_t unplacedVertices = 0, unplacedTriangles = 0;
    mutable std::string firstUnplaced;

    // Counts bytes about to be copied out of the file, before they are allocated.
    void expand(uint64_t bytes) const {
        // expanded stays at or below the limit, so the subtraction cannot go negative, while
        // adding first could overflow for a huge request. With 200 MiB counted, 56 MiB more passes
        // and one byte beyond that throws.
        if (bytes > uint64_t(kMaxExpandedBytes - expanded)) unsupported("se expande a más de 256 MiB en memoria");
        expanded += int64_t(bytes);
    }
};

// Bytes named outside the binary chunk, told with where the chunk lies in the file: a file cut
// short shows as a chunk that ends early.
[[noreturn]] void outsideBin(const Document& doc, const std::string& what) {
    unsupported(what + " fuera del bloque binario (del byte " + std::to_string(doc.binAt) + " al " +
                std::to_string(doc.binAt + doc.bin.size()) + ")");
}

// Refuses a missing, negative or too large index, so a caller may read *index once this has
// returned. The reference points into a Document list, which parse fills before the readers run.
const Reader& entry(const std::vector<Reader>& items, std::optional<int64_t> index, const char* what) {
    if (!index || *index < 0 || *index >= int64_t(items.size()))
        unsupported(std::string(what) + " " + (index ? std::to_string(*index) : "sin índice") + " fuera de rango");
    return items[size_t(*index)];
}

// Where an accessor's elements lie in the binary chunk, checked for `read` elements of `readSize`
// bytes each.
struct AccessorView {
    const uint8_t* start = nullptr;
    size_t stride = 0;
    size_t count = 0;
    int components = 1;
    int64_t componentType = 0;
};

int componentsOf(const std::string& type) {
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    return 1;
}

size_t componentSize(int64_t componentType) {
    if (componentType == kUnsignedShort) return 2;
    if (componentType == kUnsignedInt || componentType == kFloat) return 4;
    return 1;
}

// Finds where an accessor's elements start and how far apart they lie. Only the start is checked
// here, so checkRange must follow before anything is read. With a view at byte 100 and an accessor
// offset of 24, elements start at byte 124 of the chunk; VEC3 floats without a byteStride lie 12
// bytes apart.
AccessorView accessorHeader(const Document& doc, std::optional<int64_t> index) {
    const Reader& accessor = entry(doc.accessors, index, "accesor");
    const auto viewIndex = accessor.optional("bufferView", integral);
    const auto type = accessor.optionalString("type");
    const auto componentType = accessor.optional("componentType", integral);
    const auto count = accessor.optional("count", integral);
    if (!viewIndex || !type || !componentType || !count || *count < 0)
        unsupported("accesor " + std::to_string(*index) + " sin bufferView, type, componentType o count");
    const Reader& view = entry(doc.bufferViews, viewIndex, "bufferView");
    const int64_t viewOffset = view.optional("byteOffset", integral).value_or(0);
    const int64_t accessorOffset = accessor.optional("byteOffset", integral).value_or(0);
    // The view's offset is tested first, which keeps the subtraction from going negative; adding
    // the two offsets instead could overflow when both are huge.
    if (viewOffset < 0 || accessorOffset < 0 || viewOffset > int64_t(doc.bin.size()) ||
        accessorOffset > int64_t(doc.bin.size()) - viewOffset)
        outsideBin(doc, "accesor " + std::to_string(*index));

    AccessorView out;
    out.components = componentsOf(*type);
    out.componentType = *componentType;
    const size_t element = size_t(out.components) * componentSize(out.componentType);
    out.stride = element;
    // Taken as given; the elements it reaches are held to the binary chunk by checkRange.
    if (const auto stride = view.optional("byteStride", integral)) {
        if (*stride < 0) unsupported("bufferView " + std::to_string(*viewIndex) + " con byteStride negativo");
        out.stride = size_t(*stride);
    }
    out.start = doc.bin.data() + viewOffset + accessorOffset;
    out.count = size_t(*count);
    return out;
}

// The first `elements` elements, each read `readSize` bytes wide, must lie in the binary chunk.
void checkRange(const Document& doc, const AccessorView& view, size_t elements, size_t readSize, const char* what) {
    if (elements > view.count) unsupported(std::string(what) + " con menos elementos que POSITION");
    if (elements == 0) return;
    const size_t available = size_t(doc.bin.data() + doc.bin.size() - view.start);
    // The last element starts (elements - 1) strides in and needs readSize more bytes; dividing
    // instead of multiplying cannot overflow. With 1000 bytes left, reads of 12 and a stride of
    // 12, (1000 - 12) / 12 is 82, so 83 elements fit and 84 do not. With a stride of 0 the
    // elements share the same bytes and the first test is enough.
    if (readSize > available || (view.stride > 0 && (elements - 1) > (available - readSize) / view.stride))
        outsideBin(doc, what);
}

float readFloat(const uint8_t* p) {
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

int8_t normalByte(float value) {
    const float scaled = std::round(value * 127.0f);
    // Maps -1..1 to -127..127, so opposite directions get opposite bytes; 0.5 becomes 63.5 and
    // rounds to 64. fmin passes over a NaN and returns 127, which keeps the cast defined.
    return static_cast<int8_t>(std::fmax(-127.0f, std::fmin(127.0f, scaled)));
}

// Brings the normal to unit length, since a scaled node changes it. A length of zero, infinity or
// NaN gives no direction, and the normal then points along z, stored as 0, 0, 127, 0.
void storeNormal(Vertex& vertex, glm::vec3 n) {
    const float length = glm::length(n);
    n = (length > 0 && std::isfinite(length)) ? n / length : glm::vec3(0, 0, 1);
    vertex.normal[0] = normalByte(n.x);
    vertex.normal[1] = normalByte(n.y);
    vertex.normal[2] = normalByte(n.z);
    vertex.normal[3] = 0;
}

// What one visit of a node hands to the primitives of its mesh. When identity is set,
// readPrimitive skips both transforms and normalMatrix keeps its default.
struct NodeState {
    std::string name;
    std::optional<CarPiece> piece;
    std::map<std::string, glm::mat4> markers;
    glm::mat4 matrix{1.0f};
    bool identity = true;
    glm::mat3 normalMatrix{1.0f};
    uint64_t copyBytes = 0;  // name, tag and markers, copied into each primitive
};

// Drops the vertices whose position is not a finite point and every triangle that uses one,
// renumbering the rest; a corner at infinity or NaN cannot be drawn, bounded or collided with.
// Called only for a primitive that has such a vertex.
void dropUnplaced(const Document& doc, GLBPrimitive& out, const std::string& place) {
    const size_t n = out.vertices.size();
    std::vector<uint32_t> renumbered(n);
    uint32_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const Vertex& v = out.vertices[i];
        const bool finite = std::isfinite(v.px) && std::isfinite(v.py) && std::isfinite(v.pz);
        // kept never runs ahead of i, so the vertices close up in place without overwriting one
        // still to be read. With vertex 1 of four unplaced, the table reads 0, UINT32_MAX, 1, 2:
        // triangle 0 2 3 becomes 0 1 2, and triangle 0 1 2 is dropped.
        renumbered[i] = finite ? kept : UINT32_MAX;
        if (finite) out.vertices[kept++] = v;
    }
    out.vertices.resize(kept);
    std::vector<uint32_t> indices;
    indices.reserve(out.indices.size());
    int64_t dropped = 0;
    for (size_t t = 0; t < out.indices.size(); t += 3) {
        const size_t end = std::min(t + 3, out.indices.size());
        bool whole = true;
        for (size_t i = t; i < end; ++i) whole = whole && renumbered[out.indices[i]] != UINT32_MAX;
        if (!whole) {
            ++dropped;
            continue;
        }
        for (size_t i = t; i < end; ++i) indices.push_back(renumbered[out.indices[i]]);
    }
    out.indices = std::move(indices);
    if (doc.unplacedVertices == 0) doc.firstUnplaced = place;
    doc.unplacedVertices += int64_t(n - kept);
    doc.unplacedTriangles += dropped;
}

// Builds one primitive with its node's transform applied to the vertices. None when it lacks
// POSITION or indices, or has no vertex left to draw; data outside the binary chunk or an index
// beyond the vertices throws, which ends the reading of the whole file.
std::optional<GLBPrimitive> readPrimitive(const Document& doc, const Reader& primitive, const NodeState& node,
                                          const std::string& place) {
    const std::optional<Reader> attributes = primitive.optional("attributes", as::record);
    if (!attributes) return std::nullopt;
    const auto positionIndex = attributes->optional("POSITION", integral);
    const auto indicesIndex = primitive.optional("indices", integral);
    if (!positionIndex || !indicesIndex) return std::nullopt;

    const AccessorView positions = accessorHeader(doc, positionIndex);
    if (positions.count == 0) return std::nullopt;
    if (positions.componentType != kFloat) unsupported("POSITION no float");
    const size_t n = positions.count;
    checkRange(doc, positions, n, 12, "POSITION");
    // Counted before the resize, so a huge count is refused before memory is asked for. The range
    // check alone does not bound it: with a stride of 0, twelve bytes can serve any number of
    // vertices.
    doc.expand(sizeof(GLBPrimitive) + node.copyBytes + uint64_t(n) * sizeof(Vertex));

    GLBPrimitive out;
    out.vertices.resize(n);
    bool unplaced = false;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = positions.start + i * positions.stride;
        Vertex& v = out.vertices[i];
        glm::vec3 position(readFloat(p), readFloat(p + 4), readFloat(p + 8));
        if (!node.identity) position = glm::vec3(node.matrix * glm::vec4(position, 1.0f));
        // Tested after the transform, because finite coordinates can overflow to infinity when
        // multiplied.
        unplaced |= !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z);
        v.px = position.x;
        v.py = position.y;
        v.pz = position.z;
    }

    auto floatAttribute = [&](const char* name) -> std::optional<AccessorView> {
        const auto index = attributes->optional(name, integral);
        if (!index) return std::nullopt;
        const AccessorView view = accessorHeader(doc, index);
        // An attribute that is absent or not float leaves the vertices at their defaults; one
        // naming an accessor that does not exist still throws in accessorHeader.
        if (view.componentType != kFloat) return std::nullopt;
        return view;
    };
    if (const auto uvs = floatAttribute("TEXCOORD_0")) {
        checkRange(doc, *uvs, n, 8, "TEXCOORD_0");
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = uvs->start + i * uvs->stride;
            out.vertices[i].u = readFloat(p);
            out.vertices[i].v = readFloat(p + 4);
        }
    }
    if (const auto colours = floatAttribute("COLOR_0")) {
        const bool withAlpha = colours->components == 4;
        checkRange(doc, *colours, n, withAlpha ? 16 : 12, "COLOR_0");
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = colours->start + i * colours->stride;
            Vertex& v = out.vertices[i];
            v.r = halfFromFloat(readFloat(p));
            v.g = halfFromFloat(readFloat(p + 4));
            v.b = halfFromFloat(readFloat(p + 8));
            v.a = withAlpha ? halfFromFloat(readFloat(p + 12)) : Vertex::kHalfOne;
        }
    }
    if (const auto normals = floatAttribute("NORMAL")) {
        checkRange(doc, *normals, n, 12, "NORMAL");
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = normals->start + i * normals->stride;
            glm::vec3 normal(readFloat(p), readFloat(p + 4), readFloat(p + 8));
            if (!node.identity) normal = node.normalMatrix * normal;
            storeNormal(out.vertices[i], normal);
        }
    }

    const AccessorView indices = accessorHeader(doc, indicesIndex);
    // Types other than these two are passed as 0, for which componentSize gives 1, so their
    // indices are read as single bytes.
    const size_t width = componentSize(indices.componentType == kUnsignedShort || indices.componentType == kUnsignedInt
                                           ? indices.componentType
                                           : 0);
    checkRange(doc, indices, indices.count, width, "indices");
    doc.expand(uint64_t(indices.count) * sizeof(uint32_t));
    out.indices.resize(indices.count);
    for (size_t i = 0; i < indices.count; ++i) {
        const uint8_t* p = indices.start + i * indices.stride;
        uint32_t index = width == 4 ? le32(p) : width == 2 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : p[0];
        // Must hold before dropUnplaced runs, which looks each index up in a table of n entries.
        if (index >= n) unsupported("índice " + std::to_string(index) + " fuera de los vértices");
        out.indices[i] = index;
    }

    if (unplaced) {
        dropUnplaced(doc, out, place);
        if (out.vertices.empty()) return std::nullopt;
    }
    out.nodeName = node.name;
    // Clamped before narrowing: 4294967296 cut to an int would become 0 and name the first
    // material. An absent index reads as 0, and a negative one becomes -1.
    out.material = static_cast<int>(std::clamp<int64_t>(primitive.optional("material", integral).value_or(0), -1, INT32_MAX));
    out.piece = node.piece;
    out.markers = node.markers;
    return out;
}

std::optional<CarPiece> readPiece(const Reader& extras) {
    const std::optional<Reader> pieza = extras.optional("pieza", as::record);
    if (!pieza) return std::nullopt;
    const auto slot = pieza->optionalString("slot");
    if (!slot) return std::nullopt;
    CarPiece piece;
    piece.slot = *slot;
    if (const auto kit = pieza->optional("kit", integral)) piece.kit = static_cast<int>(*kit);
    if (const auto style = pieza->optional("style", integral)) piece.style = static_cast<int>(*style);
    if (const auto stock = pieza->optional("stock", as::boolean)) piece.stock = *stock;
    piece.kind = pieza->optionalString("kind").value_or("pieza");
    piece.variant = pieza->optionalString("variant");
    return piece;
}

// Markers are read one by one: a broken one is passed over.
std::map<std::string, glm::mat4> readMarkers(const Reader& extras) {
    std::map<std::string, glm::mat4> markers;
    const Json* list = extras.find("marcadores");
    if (!list || !list->is_array()) return markers;
    for (const Json& element : *list) {
        const Reader marker(element, {}, JsonRead::Typing::loose);
        const auto name = marker.optionalString("nombre");
        const auto values = numbers(marker, "matriz");
        // A name given twice keeps the last matrix.
        if (name && values && values->size() == 16) markers[*name] = matrix16(*values);
    }
    return markers;
}

// A matrix of sixteen numbers wins; otherwise translation, rotation and scale are multiplied in
// that order, so a vertex is scaled first and moved last. With scale 2 and translation 5, x = 1
// ends at 7, not 12.
glm::mat4 localMatrix(const Reader& node) {
    if (const auto m = numbers(node, "matrix"); m && m->size() == 16) return matrix16(*m);
    glm::mat4 result(1.0f);
    if (const auto t = atLeast(node, "translation", 3, "translation")) result = glm::translate(result, {(*t)[0], (*t)[1], (*t)[2]});
    if (const auto r = atLeast(node, "rotation", 4, "rotation"))
        result *= glm::mat4_cast(glm::quat((*r)[3], (*r)[0], (*r)[1], (*r)[2]));  // glm takes w first
    if (const auto s = atLeast(node, "scale", 3, "scale")) result = glm::scale(result, {(*s)[0], (*s)[1], (*s)[2]});
    return result;
}

std::vector<GLBMaterial> readMaterials(const Reader& root, const Document& doc) {
    std::vector<GLBMaterial> materials;
    for (const Reader& m : root.list("materials", as::record)) {
        GLBMaterial material;
        material.name = m.optionalString("name").value_or("");
        const std::optional<Reader> pbr = m.optional("pbrMetallicRoughness", as::record);
        if (const auto c = pbr ? atLeast(*pbr, "baseColorFactor", 3, "baseColorFactor") : std::nullopt) {
            const Json& factor = *pbr->find("baseColorFactor");
            const float alpha = factor.size() >= 4 && factor[3].is_number() ? factor[3].get<float>() : 1.0f;
            material.color = {(*c)[0], (*c)[1], (*c)[2], alpha};
        }

        const std::optional<Reader> extras = m.optional("extras", as::record);
        const auto blend = extras ? extras->optionalString("blend") : std::nullopt;
        const std::string alphaMode = m.optionalString("alphaMode").value_or("OPAQUE");
        // The blend tag in extras goes before alphaMode. With no tag, or one not listed here,
        // alphaMode decides, and OPAQUE keeps the default kind.
        if (blend == "sombra")
            material.kind = MaterialKind::shadow;
        else if (blend == "agua")
            material.kind = MaterialKind::water;
        else if (blend == "aditiva")
            material.kind = MaterialKind::additive;
        else if (alphaMode == "MASK")
            material.kind = MaterialKind::mask;
        else if (alphaMode == "BLEND")
            material.kind = MaterialKind::blend;
        if (const auto cutoff = m.optional("alphaCutoff", as::real)) material.cutoff = static_cast<float>(*cutoff);

        const std::optional<Reader> baseTexture = pbr ? pbr->optional("baseColorTexture", as::record) : std::nullopt;
        const auto textureIndex = baseTexture ? baseTexture->optional("index", integral) : std::nullopt;
        // A texture or sampler index out of range is passed over, leaving the material without an
        // image or with its default wrap, unlike accessor indices, which throw.
        if (textureIndex && *textureIndex >= 0 && *textureIndex < int64_t(doc.textures.size())) {
            const Reader& texture = doc.textures[size_t(*textureIndex)];
            if (const auto source = texture.optional("source", integral))
                material.image = static_cast<int>(std::clamp<int64_t>(*source, -1, INT32_MAX));
            const auto samplerIndex = texture.optional("sampler", integral);
            if (samplerIndex && *samplerIndex >= 0 && *samplerIndex < int64_t(doc.samplers.size())) {
                const Reader& sampler = doc.samplers[size_t(*samplerIndex)];
                // An absent optional is unequal to any number, so a missing wrap mode repeats, as
                // glTF's default does. Bit 0 is S and bit 1 is T: clamped S with no wrapT gives 2.
                const bool repeatS = sampler.optional("wrapS", integral) != kClampToEdge;
                const bool repeatT = sampler.optional("wrapT", integral) != kClampToEdge;
                material.wrap = (repeatS ? 1 : 0) | (repeatT ? 2 : 0);
            }
        }
        if (extras) {
            material.role = extras->optionalString("role");
            material.light = extras->optionalString("luz");
        }
        materials.push_back(std::move(material));
    }
    return materials;
}

// An image with neither uri nor bufferView still gets an entry, since materials name images by
// position. A uri wins over a bufferView and is resolved against base, with its "." and ".." parts
// folded by text alone.
std::vector<GLBImage> readImages(const Reader& root, const Document& doc, const std::filesystem::path& base) {
    std::vector<GLBImage> images;
    for (const Reader& i : root.list("images", as::record)) {
        GLBImage image;
        image.name = i.optionalString("name").value_or("");
        if (const auto uri = i.optionalString("uri")) {
            image.uri = (base / *uri).lexically_normal();
        } else if (const auto viewIndex = i.optional("bufferView", integral)) {
            const Reader& view = entry(doc.bufferViews, viewIndex, "bufferView");
            const int64_t offset = view.optional("byteOffset", integral).value_or(0);
            const int64_t length = view.optional("byteLength", integral).value_or(0);
            if (offset < 0 || length < 0 || offset > int64_t(doc.bin.size()) || length > int64_t(doc.bin.size()) - offset)
                outsideBin(doc, "imagen");
            // Images draw on the same limit as the primitives, and two that share a view are
            // counted twice because each gets its own copy.
            doc.expand(uint64_t(length));
            image.data = std::vector<uint8_t>(doc.bin.begin() + offset, doc.bin.begin() + offset + length);
        }
        images.push_back(std::move(image));
    }
    return images;
}

// Visits of nodes in one scene, far beyond any model; shared children could otherwise make a small
// file take hours.
constexpr int64_t kMostNodeVisits = int64_t(1) << 20;

// Walks the first scene and adds its primitives to the list; without a nodes array there, node 0
// is the only root. A node reached by two paths gives its primitives twice, each time with that
// path's transform.
void readScene(const Reader& root, const Document& doc, std::vector<GLBPrimitive>& primitives) {
    std::vector<int64_t> roots;
    const std::vector<Reader> scenes = root.list("scenes", as::record);
    const Json* sceneNodes = scenes.empty() ? nullptr : scenes.front().find("nodes");
    if (sceneNodes && sceneNodes->is_array()) {
        // A root index out of range is passed over, while a child's throws further down.
        for (const Json& index : *sceneNodes)
            if (const auto i = integral(index, JsonRead::kLoose); i && *i >= 0 && *i < int64_t(doc.nodes.size()))
                roots.push_back(*i);
    } else if (!doc.nodes.empty()) {
        roots.push_back(0);
    }

    // Depth first with an explicit stack: a file cannot exhaust the thread's stack. A node reached
    // again (a shared child) is visited again; a node among its own ancestors would be visited for
    // ever, and nodes shared level after level would double the visits with each level.
    std::vector<bool> onPath(doc.nodes.size(), false);
    struct Pending {
        int64_t node;
        glm::mat4 parent;
        bool root;
        bool leaving;  // the node's subtree is done
    };
    std::vector<Pending> stack;
    // Pushed in reverse, so popping gives the file's order: roots 2 and 5 are pushed as 5, 2, and
    // 2 comes off first.
    for (auto r = roots.rbegin(); r != roots.rend(); ++r) stack.push_back({*r, glm::mat4(1.0f), true, false});
    int64_t visits = 0;
    while (!stack.empty()) {
        const Pending pending = stack.back();
        stack.pop_back();
        if (pending.leaving) {
            onPath[size_t(pending.node)] = false;
            continue;
        }
        if (onPath[size_t(pending.node)]) unsupported("nodo " + std::to_string(pending.node) + " es antepasado de sí mismo");
        if (++visits > kMostNodeVisits)
            unsupported("la escena pasa por más de " + std::to_string(kMostNodeVisits) + " nodos");
        onPath[size_t(pending.node)] = true;
        // Pushed before the children, so it comes off after the whole subtree and clears the mark.
        // For A with children B and C the stack then holds A's leaving entry, C, B. With the mark
        // gone, the same node may be visited again under another parent.
        stack.push_back({pending.node, glm::mat4(1.0f), false, true});
        const Reader& node = doc.nodes[size_t(pending.node)];

        NodeState state;
        // A root starts from the identity and its own transform is not read. Below it each matrix
        // is the parent's times the node's, so vertices end up in the root's space.
        state.matrix = pending.root ? glm::mat4(1.0f) : pending.parent * localMatrix(node);
        state.identity = state.matrix == glm::mat4(1.0f);
        // The inverse transpose keeps normals at right angles to the surface under uneven scale: a
        // scale of 2, 1, 1 multiplies them by 0.5, 1, 1. storeNormal then restores their length.
        if (!state.identity) state.normalMatrix = glm::inverseTranspose(glm::mat3(state.matrix));
        state.name = node.optionalString("name").value_or("");
        if (const std::optional<Reader> extras = node.optional("extras", as::record)) {
            state.piece = readPiece(*extras);
            state.markers = readMarkers(*extras);
        }
        state.copyBytes = state.name.size() + (state.piece ? sizeof(CarPiece) + state.piece->slot.size() : 0);
        for (const auto& [name, matrix] : state.markers) state.copyBytes += 96 + name.size();

        if (const auto meshIndex = node.optional("mesh", integral)) {
            const Reader& mesh = entry(doc.meshes, meshIndex, "malla");
            // Primitives are read one by one: one that is no object is passed over.
            if (const Json* prims = mesh.find("primitives"); prims && prims->is_array())
                for (size_t p = 0; p < prims->size(); ++p) {
                    if (!(*prims)[p].is_object()) continue;
                    const std::string place = "malla " + std::to_string(*meshIndex) + ", primitiva " + std::to_string(p);
                    if (auto read = readPrimitive(doc, Reader((*prims)[p], {}, JsonRead::Typing::loose), state, place))
                        primitives.push_back(std::move(*read));
                }
        }
        if (const Json* children = node.find("children"); children && children->is_array())
            for (auto child = children->rbegin(); child != children->rend(); ++child) {
                const auto index = integral(*child, JsonRead::kLoose);
                // Called for its check alone: a child out of range throws before it can be used as
                // an index.
                entry(doc.nodes, index, "nodo");
                stack.push_back({*index, state.matrix, false, false});
            }
    }
}

}  // namespace

// The 20 bytes asked for are the 12-byte file header and the JSON chunk's 8-byte header. The
// caller's bytes need to live only for the call, as the result holds copies.
GLBFile parse(std::span<const uint8_t> bytes, const std::filesystem::path& baseURL) {
    if (bytes.size() < 20 || std::memcmp(bytes.data(), "glTF", 4) != 0) throw GLBError::notGLB(baseURL);
    // The JSON chunk, whose length must lie in the file; the binary chunk's data runs from past its
    // own 8-byte header to the end of the file.
    std::span<const uint8_t> text;
    try {
        ByteCursor cursor(bytes, {});
        cursor.seek(12, "la cabecera");
        text = cursor.block(4, "el bloque JSON");
    } catch (const Error& e) {
        unsupported(e.what());
    }
    // 12 bytes of file header, 8 of JSON chunk header, the text, then 8 of binary chunk header: a
    // text of 1000 bytes puts the data at 1028. A file that ends with its JSON lies short of that,
    // and the min below then gives an empty span.
    const size_t binAt = 28 + text.size();
    const std::span<const uint8_t> bin = bytes.subspan(std::min(binAt, bytes.size()));

    Json json;
    try {
        json = JsonRead::tree(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    } catch (const Json::exception& e) {
        throw Error("bloque JSON: " + JsonRead::whyNotJson(e));
    }
    if (!json.is_object()) throw GLBError::badJSON(baseURL);
    const Reader root(json, {}, JsonRead::Typing::loose);

    Document doc;
    doc.bin = bin;
    doc.binAt = std::min(binAt, bytes.size());
    // These lists must be filled before the readers below run: materials look up textures and
    // samplers, images look up buffer views, and the scene looks up nodes, meshes and accessors.
    doc.accessors = root.list("accessors", as::record);
    doc.bufferViews = root.list("bufferViews", as::record);
    doc.nodes = root.list("nodes", as::record);
    doc.meshes = root.list("meshes", as::record);
    doc.textures = root.list("textures", as::record);
    doc.samplers = root.list("samplers", as::record);

    GLBFile file;
    file.materials = readMaterials(root, doc);
    file.images = readImages(root, doc, baseURL);
    readScene(root, doc, file.primitives);
    // Dropped vertices do not fail the file; the message is set only when there were some.
    if (doc.unplacedVertices > 0)
        file.unplaced = "se omiten " + std::to_string(doc.unplacedVertices) +
                        " vértices cuya posición no es un número finito y los " + std::to_string(doc.unplacedTriangles) +
                        " triángulos que los usan (el primero en " + doc.firstUnplaced + ")";
    return file;
}

}  // namespace GLB
}  // namespace sorvanne
