/*
 * Turns the primitives of a GLB file into one vertex buffer and one index buffer, cut into draw
 * ranges that share a part and a material. The build first groups primitives and totals their
 * sizes, then sorts the groups, and last copies the data in that order, so each range is one
 * unbroken run of indices. The vertex descriptor and the samplers made here are what pipelines and
 * draws use to read such a mesh: the descriptor must match the bytes copied, and a sampler's
 * position must match a range's wrap value.
 */
#include "render/GPUMesh.h"

#include "core/Error.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderPipeline.h"
#include "platform/gpu/Sampler.h"
#include "render/TextureCache.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// What a primitive whose material index names no material is drawn with.
const GLBMaterial& defaultMaterial() {
    // One instance for the whole program, so the returned reference stays valid; the language
    // makes its first construction thread-safe, which build() needs as it may run on several
    // threads.
    static const GLBMaterial material;
    return material;
}

// Becomes one DrawRange. The primitives are positions in the list being built, not copies.
struct Group {
    int part = 0;
    int material = 0;
    std::vector<size_t> primitives;
};

}  // namespace

std::shared_ptr<GPUMesh> GPUMesh::build(platform::gpu::Device& device, const GLBFile& file, TextureCache& textures,
                                        const std::string& keyPrefix, const std::vector<GLBPrimitive>* prims,
                                        const std::function<int(const GLBPrimitive&)>& partOf) {
    const std::vector<GLBPrimitive>& list = prims ? *prims : file.primitives;
    auto materialOf = [&](int index) -> const GLBMaterial& {
        return index >= 0 && index < int(file.materials.size()) ? file.materials[size_t(index)] : defaultMaterial();
    };

    // Groups by (part, material) in first-seen order; a pair keeps materials past 100000 apart.
    std::vector<Group> groups;
    // The values are positions in `groups`, which hold only until the sort below; nothing looks
    // them up after it.
    std::map<std::pair<int, int>, size_t> groupOf;
    // 64-bit totals, so that adding up many primitives can't wrap before the limits are checked.
    int64_t vertexTotal = 0, indexTotal = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const GLBPrimitive& primitive = list[i];
        const int part = partOf ? partOf(primitive) : 0;
        // A new pair is given the position its group is about to take; a known pair keeps its old
        // one and `added` is false.
        const auto [found, added] = groupOf.try_emplace({part, primitive.material}, groups.size());
        if (added) groups.push_back({part, primitive.material, {}});
        groups[found->second].primitives.push_back(i);
        vertexTotal += int64_t(primitive.vertices.size());
        indexTotal += int64_t(primitive.indices.size());
    }
    if (indexTotal == 0) return nullptr;
    // Rebased indices must fit 32 bits and range positions an int.
    if (vertexTotal >= (int64_t(1) << 32) || indexTotal > INT32_MAX) return nullptr;

    // The product is 64-bit because part 30000 already gives 3,000,000,000, past an int. Part 0
    // with material 100000 and part 1 with material 0 both give 100000; the trailing part and
    // material settle such ties, so the order doesn't depend on std::sort, which isn't stable.
    auto order = [&](const Group& g) {
        return std::make_tuple(static_cast<int>(materialOf(g.material).kind), int64_t(g.part) * kPartMultiplier + g.material,
                               g.part, g.material);
    };
    std::sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) { return order(a) < order(b); });

    auto mesh = std::make_shared<GPUMesh>();
    // At least one vertex is allocated, so indices without vertices don't ask for an empty buffer.
    mesh->vertexBuffer = device.makeBuffer(std::max<int64_t>(vertexTotal, 1) * int64_t(sizeof(Vertex)));
    mesh->indexBuffer = device.makeBuffer(indexTotal * int64_t(sizeof(uint32_t)));
    if (!mesh->vertexBuffer || !mesh->indexBuffer) return nullptr;

    // Images that some cut-out or blended material uses load with alpha treatment for everyone.
    std::set<int> alphaImages;
    for (const GLBMaterial& material : file.materials)
        if (material.kind != MaterialKind::opaque && material.image) alphaImages.insert(*material.image);

    std::map<int, std::shared_ptr<platform::gpu::Texture>> textureOf;  // per image, failures included
    // An image is requested once per build and the result shared by its materials, so the alpha
    // choice must be known for the whole file before the first request. A uri wins over embedded
    // data; an image with neither is remembered as null.
    auto textureFor = [&](const GLBMaterial& material) -> std::shared_ptr<platform::gpu::Texture> {
        if (!material.image || *material.image < 0 || *material.image >= int(file.images.size())) return nullptr;
        const int index = *material.image;
        if (const auto known = textureOf.find(index); known != textureOf.end()) return known->second;
        const GLBImage& image = file.images[size_t(index)];
        const bool alpha = alphaImages.count(index) > 0;
        std::shared_ptr<platform::gpu::Texture> texture;
        if (image.uri)
            texture = textures.texture(*image.uri, alpha);
        else if (image.data)
            texture = textures.texture(keyPrefix + "#" + std::to_string(index), alpha,
                                       [&]() -> std::optional<std::vector<uint8_t>> { return *image.data; });
        textureOf[index] = texture;
        return texture;
    };

    auto* vertices = static_cast<Vertex*>(mesh->vertexBuffer->contents());
    auto* indices = static_cast<uint32_t*>(mesh->indexBuffer->contents());
    // Covers the vertices as stored, before any part matrix moves them.
    AABB bounds = AABB::empty();
    uint32_t vertexBase = 0;
    int64_t indexPosition = 0;
    for (const Group& group : groups) {
        const int64_t start = indexPosition;
        for (const size_t i : group.primitives) {
            const GLBPrimitive& primitive = list[i];
            // A byte copy: Vertex must keep the layout that meshVertexDescriptor() declares.
            std::memcpy(vertices + vertexBase, primitive.vertices.data(), primitive.vertices.size() * sizeof(Vertex));
            for (const Vertex& v : primitive.vertices) {
                bounds.min = glm::min(bounds.min, glm::vec3(v.px, v.py, v.pz));
                bounds.max = glm::max(bounds.max, glm::vec3(v.px, v.py, v.pz));
            }
            // Indices in a primitive count from its own first vertex. If the first primitive
            // copied has 4 vertices, index 2 of the second becomes 6.
            for (const uint32_t index : primitive.indices) indices[indexPosition++] = index + vertexBase;
            vertexBase += static_cast<uint32_t>(primitive.vertices.size());
        }
        const GLBMaterial& material = materialOf(group.material);
        DrawRange range;
        range.kind = material.kind;
        // Both casts fit because indexTotal was held to INT32_MAX above.
        range.indexStart = static_cast<int>(start);
        range.indexCount = static_cast<int>(indexPosition - start);
        range.texture = textureFor(material);
        range.color = material.color;
        range.cutoff = material.cutoff;
        range.role = material.role;
        range.name = material.name;
        range.wrap = material.wrap;
        range.part = group.part;
        range.light = material.light;
        mesh->draws.push_back(std::move(range));
    }
    mesh->bounds = bounds;
    mesh->triangles = static_cast<int>(indexTotal / 3);
    mesh->bytes = mesh->vertexBuffer->length() + mesh->indexBuffer->length();
    return mesh;
}

// Offsets add up from the sizes: 12 bytes of position, 8 of UV, 8 of half floats and 4 of signed
// bytes make the stride of 32. The attribute numbers are the shaders' input locations.
gpu::VertexDescriptor meshVertexDescriptor() {
    gpu::VertexDescriptor d;
    d.attributes = {{0, gpu::VertexFormat::float3, 0, 0},
                    {1, gpu::VertexFormat::float2, 12, 0},
                    {2, gpu::VertexFormat::half4, 20, 0},
                    {3, gpu::VertexFormat::char4Normalized, 28, 0}};
    d.layouts = {{0, 32, gpu::VertexStepFunction::perVertex}};
    return d;
}

std::vector<std::shared_ptr<gpu::Sampler>> wrapSamplers(gpu::Device& device, int maxAnisotropy) {
    std::vector<std::shared_ptr<gpu::Sampler>> samplers;
    // The position in the vector is the wrap value itself, so the order matters: sampler 2 clamps
    // S and repeats T.
    for (int wrap = 0; wrap < 4; ++wrap) {
        gpu::SamplerDescriptor d;
        d.minFilter = d.magFilter = gpu::SamplerFilter::linear;
        d.mipFilter = gpu::SamplerMipFilter::linear;
        d.sAddressMode = (wrap & 1) ? gpu::SamplerAddressMode::repeat : gpu::SamplerAddressMode::clampToEdge;
        d.tAddressMode = (wrap & 2) ? gpu::SamplerAddressMode::repeat : gpu::SamplerAddressMode::clampToEdge;
        d.maxAnisotropy = maxAnisotropy;
        samplers.push_back(device.makeSampler(d));
        if (!samplers.back()) throw Error("no se pudo crear un muestreador");
    }
    return samplers;
}

}  // namespace sorvanne
