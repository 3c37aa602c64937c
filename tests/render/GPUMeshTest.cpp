/*
 * Builds GPU meshes from hand-made GLB contents and reads back their draw ranges, buffers, sizes
 * and textures. Primitives are merged into one vertex and one index buffer, grouped so that opaque
 * draws come first, then masks, then blends. The fixture's texture cache is shared by the builds
 * of a test, and its entry count shows how many different images were asked for.
 */
#include "render/GPUMesh.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/Buffer.h"
#include "platform/image/PNG.h"
#include "render/TextureCache.h"

#include <png.h>

namespace sorvanne::test {
namespace {

class GPUMeshBuild : public GPUTest {
protected:
    // The base must run first, because `device` is read right after it; without a device the cache
    // stays empty.
    void SetUp() override {
        GPUTest::SetUp();
        if (device) textures.emplace(device);
    }

    // A primitive of `count` vertices at x = first … first + count − 1.
    static GLBPrimitive primitive(int material, int count, std::vector<uint32_t> indices, float first = 0) {
        // The x position doubles as a vertex's identity, so a test can tell which primitive an
        // index leads to.
        GLBPrimitive p;
        p.material = material;
        for (int i = 0; i < count; ++i) {
            Vertex v;
            v.px = first + float(i);
            v.pz = -1;
            p.vertices.push_back(v);
        }
        p.indices = std::move(indices);
        return p;
    }

    static GLBMaterial material(const std::string& name, MaterialKind kind, std::optional<int> image = {}) {
        GLBMaterial m;
        m.name = name;
        m.kind = kind;
        m.image = image;
        return m;
    }

    // The path only names the mesh and its embedded images, as in the label `T0_0.glb#3|alfa`; the
    // file contents come from `file`.
    std::shared_ptr<GPUMesh> build(const GLBFile& file, const std::function<int(const GLBPrimitive&)>& partOf = {}) {
        return GPUMesh::build(*device, file, *textures, "/datos/tiles/T0_0.glb", nullptr, partOf);
    }

    std::optional<TextureCache> textures;
};

// Encodes a 2 by 2 RGBA image in memory, each row an opaque red pixel and a fully transparent one,
// so the picture has real alpha. The write callback appends libpng's chunks to `out`, which is
// complete only after `png_write_end`.
std::vector<uint8_t> tinyPNG() {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out, [](png_structp p, png_bytep d, png_size_t n) {
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, 2, 2, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    uint8_t row[8] = {255, 0, 0, 255, 0, 0, 0, 0};
    png_bytep rows[2] = {row, row};
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST_F(GPUMeshBuild, RangesFollowKindThenPartAndMaterialWithIndicesRebased) {
    GLBFile file;
    file.materials = {material("VIDRIO", MaterialKind::blend), material("MURO", MaterialKind::opaque),
                      material("HOJAS", MaterialKind::mask), material("RUEDA", MaterialKind::opaque)};
    file.primitives = {primitive(0, 3, {0, 1, 2}), primitive(1, 3, {2, 1, 0}, 10), primitive(2, 3, {0, 2, 1}, 20),
                       primitive(1, 4, {0, 1, 2, 0, 2, 3}, 30), primitive(3, 3, {0, 1, 2}, 40),
                       primitive(3, 3, {1, 2, 0}, 50)};
    // The first wheel primitive belongs to part 1, everything else to part 0.
    const auto mesh = build(file, [](const GLBPrimitive& p) { return p.vertices[0].px == 40 ? 1 : 0; });
    ASSERT_TRUE(mesh);

    struct Range {
        std::string name;
        int part, start, count;
    };
    // Within one kind, part comes before material. The two MURO primitives share both and merge
    // into one range of 3 + 6 = 9 indices, while RUEDA is split because its primitives belong to
    // different parts.
    const Range wanted[] = {{"MURO", 0, 0, 9}, {"RUEDA", 0, 9, 3}, {"RUEDA", 1, 12, 3}, {"HOJAS", 0, 15, 3}, {"VIDRIO", 0, 18, 3}};
    ASSERT_EQ(mesh->draws.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mesh->draws[i].name, wanted[i].name);
        EXPECT_EQ(mesh->draws[i].part, wanted[i].part);
        EXPECT_EQ(mesh->draws[i].indexStart, wanted[i].start);
        EXPECT_EQ(mesh->draws[i].indexCount, wanted[i].count);
        EXPECT_TRUE(mesh->draws[i].visible);
        EXPECT_FALSE(mesh->draws[i].pbr);
        EXPECT_FALSE(mesh->draws[i].texture);
    }

    // Each index, looked up in the shared vertex buffer, lands on its own primitive's vertex.
    const auto* vertices = static_cast<const Vertex*>(mesh->vertexBuffer->contents());
    const auto* indices = static_cast<const uint32_t*>(mesh->indexBuffer->contents());
    // Each primitive's indices count from its own first vertex, so they must be shifted by the
    // vertices placed before it. The first range starts with the primitive at x = 10, whose
    // indices 2, 1, 0 give 12, 11, 10.
    const float wantedX[21] = {12, 11, 10, 30, 31, 32, 30, 32, 33, 51, 52, 50, 40, 41, 42, 20, 22, 21, 0, 1, 2};
    for (int i = 0; i < 21; ++i) EXPECT_EQ(vertices[indices[i]].px, wantedX[i]) << i;

    EXPECT_EQ(mesh->triangles, 7);
    // 19 vertices of 32 bytes and 21 indices of 4 bytes.
    EXPECT_EQ(mesh->bytes, 19 * 32 + 21 * 4);
    EXPECT_EQ(mesh->bounds.min, glm::vec3(0, 0, -1));
    EXPECT_EQ(mesh->bounds.max, glm::vec3(52, 0, -1));
}

TEST_F(GPUMeshBuild, CountsSizesAndRefusesFilesWithoutIndices) {
    GLBFile file;
    file.primitives = {primitive(0, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1})};
    const auto mesh = build(file);  // no materials at all: drawn with a default opaque one
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->triangles, 4);
    // 10 vertices of 32 bytes plus 12 indices of 4.
    EXPECT_EQ(mesh->bytes, 368);
    ASSERT_EQ(mesh->draws.size(), 1u);
    EXPECT_EQ(mesh->draws[0].kind, MaterialKind::opaque);
    EXPECT_EQ(mesh->draws[0].wrap, 3);

    // Vertices without indices draw nothing, so the result is null, as for a file with no
    // primitives.
    file.primitives = {primitive(0, 3, {}), primitive(0, 3, {})};
    EXPECT_EQ(build(file), nullptr);
    file.primitives.clear();
    EXPECT_EQ(build(file), nullptr);
}

TEST_F(GPUMeshBuild, EachImageIsRequestedOnceWithAlphaWhenAnyCutOutUsesIt) {
    GLBFile file;
    file.images.resize(5);
    file.images[3].data = tinyPNG();
    file.images[1].uri = std::filesystem::path("/no/existe.png");
    file.images[4].data = std::vector<uint8_t>{1, 2, 3};  // does not decode
    file.materials = {material("A", MaterialKind::opaque, 3), material("B", MaterialKind::mask, 3),
                      material("C", MaterialKind::opaque, 1), material("D", MaterialKind::opaque, 0),
                      material("E", MaterialKind::opaque, 9), material("F", MaterialKind::opaque, 4)};
    // One primitive per material keeps six separate draws, and a draw whose image fails is still
    // built, only without a texture.
    for (int m = 0; m < 6; ++m) file.primitives.push_back(primitive(m, 3, {0, 1, 2}));
    const auto mesh = build(file);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->draws.size(), 6u);
    // Opaque A, C, D, E, F, then the mask B.
    const auto& a = mesh->draws[0];
    const auto& b = mesh->draws[5];
    ASSERT_TRUE(a.texture);
    // The opaque A would do without alpha, but the mask B needs it, so both share the one version
    // made with alpha.
    EXPECT_EQ(a.texture, b.texture);
    EXPECT_EQ(a.texture->label(), "/datos/tiles/T0_0.glb#3|alfa");
    for (size_t i = 1; i < 5; ++i) EXPECT_FALSE(mesh->draws[i].texture) << mesh->draws[i].name;
    // #3 with alpha, the missing file and #4; image 0 has neither source and 9 does not exist.
    EXPECT_EQ(textures->entryCount(), 3);
}

}  // namespace
}  // namespace sorvanne::test
