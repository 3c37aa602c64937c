/*
 * Builds small models in memory, parses them and checks the result: materials, images, vertices
 * moved into place by their nodes, and the refusals for broken or oversized input. Most tests
 * start from a TestGLB, whose JSON can be edited directly and whose helpers append binary data
 * along with the views and accessors that describe it. Because those are numbered in the order
 * they are added, several tests refer to them by number and depend on that order. No file is
 * opened here; the base folder matters just for image paths and messages.
 */
#include "core/GLB.h"
#include "core/GLBTesting.h"

#include <functional>
#include <glm/vec3.hpp>
#include <limits>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

using Json = nlohmann::json;

const std::filesystem::path kBase = "/datos/tiles";
// The corners are (0, 0, 0), (1, 0, 0) and (0, 1, 0), so a nonzero x or y tells which vertex is
// being looked at.
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// The bytes are a temporary that is gone when this returns, so the GLBFile has to own whatever it
// holds.
GLBFile parse(const TestGLB& glb) { return GLB::parse(glb.bytes(), kBase); }

// One triangle on one root node: the file every rejection case spoils in its own way.
TestGLB validFile() {
    TestGLB glb;
    glb.json["materials"] = Json::array({{{"name", "M"}}});
    // Adding the mesh first makes its positions accessor 0 in view 0 and its indices accessor 1;
    // the cases that spoil this file rely on those numbers.
    glb.node({{"name", "RAIZ"}, {"mesh", glb.mesh(kTriangle, {0, 1, 2})}});
    // The scene names node 0 alone, so a node added afterwards is reached only once it is linked
    // as a child.
    glb.json["scenes"] = {{{"nodes", {0}}}};
    return glb;
}

TEST(GLB, MaterialsTakeTheirKindColourTextureAndExtras) {
    TestGLB glb = validFile();
    glb.json["samplers"] = {{{"wrapS", 33071}, {"wrapT", 10497}}, {{"wrapT", 33071}}};
    glb.json["textures"] = {{{"source", 4}, {"sampler", 0}}, {{"source", 1}, {"sampler", 1}}, {{"source", 2}},
                            {{"source", 3}, {"sampler", 9}}};
    auto withTexture = [](Json m, int texture) {
        m["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", texture}};
        return m;
    };
    glb.json["materials"] = Json::array({
        {{"name", "AGUA"}, {"alphaMode", "MASK"}, {"extras", {{"blend", "agua"}}}},
        {{"name", "OTRA"}, {"alphaMode", "BLEND"}, {"extras", {{"blend", "cristal"}}}},
        {{"name", "SHD_X"}, {"extras", {{"blend", "sombra"}, {"role", "suelo"}, {"luz", "FAROLA"}}}},
        {{"name", "LUZ"}, {"alphaMode", "OPAQUE"}, {"extras", {{"blend", "aditiva"}}}},
        {{"name", "TREE"}, {"alphaMode", "MASK"}, {"alphaCutoff", 0.25}},
        withTexture({{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.25, 0.125}}}}}, 0),
        withTexture({{"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 0.5}}}}}, 1),
        withTexture(Json::object(), 2),
        withTexture(Json::object(), 3),
        withTexture(Json::object(), 7),
    });
    const GLBFile file = parse(glb);
    ASSERT_EQ(file.materials.size(), 10u);
    // A known blend extra wins over alphaMode: AGUA says MASK but is water, and LUZ says OPAQUE
    // but is additive. The unknown "cristal" falls back to alphaMode, here BLEND, and so does a
    // material without the extra, such as TREE.
    const MaterialKind kinds[] = {MaterialKind::water, MaterialKind::blend, MaterialKind::shadow, MaterialKind::additive,
                                  MaterialKind::mask,  MaterialKind::opaque, MaterialKind::opaque, MaterialKind::opaque,
                                  MaterialKind::opaque, MaterialKind::opaque};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(file.materials[i].kind, kinds[i]) << i;

    const GLBMaterial& shadow = file.materials[2];
    EXPECT_EQ(shadow.name, "SHD_X");
    EXPECT_EQ(shadow.role, "suelo");
    EXPECT_EQ(shadow.light, "FAROLA");
    // This material gives no alphaCutoff or baseColorFactor, so these are the defaults: 0.5 and
    // opaque white.
    EXPECT_EQ(shadow.cutoff, 0.5f);
    EXPECT_EQ(shadow.color, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_FALSE(shadow.image);
    EXPECT_EQ(shadow.wrap, 3);
    EXPECT_EQ(file.materials[4].cutoff, 0.25f);
    EXPECT_FALSE(file.materials[0].role);

    struct Texture {
        size_t material;
        // The source number of the texture as written. This model has no images list, and the
        // number comes through all the same.
        std::optional<int> image;
        // Repeating along S counts 1 and along T counts 2. Clamping S and repeating T gives 2,
        // repeating S and clamping T gives 1, and a missing sampler repeats both ways for 3.
        int wrap;
        std::array<float, 4> color;
    };
    const Texture textures[] = {
        {5, 4, 2, {0.5f, 0.25f, 0.125f, 1}},  // clamp S, repeat T; three colour numbers give alpha 1
        {6, 1, 1, {1, 1, 1, 0.5f}},           // a missing wrapS repeats
        {7, 2, 3, {1, 1, 1, 1}},              // no sampler
        {8, 3, 3, {1, 1, 1, 1}},              // a sampler index past the list
        {9, std::nullopt, 3, {1, 1, 1, 1}},   // a texture index past the list: no texture
    };
    for (const Texture& t : textures) {
        SCOPED_TRACE(t.material);
        EXPECT_EQ(file.materials[t.material].image, t.image);
        EXPECT_EQ(file.materials[t.material].wrap, t.wrap);
        EXPECT_EQ(file.materials[t.material].color, t.color);
    }
}

// A uri is a path from the model's folder, standardised wherever it leads.
TEST(GLB, ImagesAreFilesFromTheModelsFolderOrCopiedBytes) {
    TestGLB glb = validFile();
    // Not a complete PNG: embedded bytes are handed over as they are, without being decoded at
    // this stage.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 1, 2, 3};
    // From /datos/tiles, "a/../../b.png" goes into a, back out and up once more, ending at
    // /datos/b.png. An absolute uri replaces the base folder, as joining paths does in
    // std::filesystem.
    const struct {
        const char* uri;
        const char* file;
    } uris[] = {
        {"textures/./asfalto.png", "/datos/tiles/textures/asfalto.png"},
        {"../textures/asfalto.png", "/datos/textures/asfalto.png"},
        {"a/../../b.png", "/datos/b.png"},
        {"../../secretos.png", "/secretos.png"},
        {"/etc/passwd", "/etc/passwd"},
    };
    glb.json["images"] = {{{"name", "dentro"}, {"bufferView", glb.view(png.data(), png.size())}}, {{"name", "nada"}}};
    for (const auto& u : uris) glb.json["images"].push_back({{"name", u.uri}, {"uri", u.uri}});
    // Declared outside the block so that it outlives the bytes it was parsed from.
    std::optional<GLBFile> file;
    {
        const std::vector<uint8_t> bytes = glb.bytes();
        file = GLB::parse(bytes, kBase);
    }  // embedded bytes must not point into the parsed buffer
    ASSERT_EQ(file->images.size(), 2 + std::size(uris));
    EXPECT_EQ(file->images[0].data, png);
    EXPECT_FALSE(file->images[0].uri);
    EXPECT_EQ(file->images[1].name, "nada");
    // An image with neither a uri nor a view still takes its place in the list, so the numbers of
    // the images after it do not shift.
    EXPECT_FALSE(file->images[1].uri);
    EXPECT_FALSE(file->images[1].data);
    for (size_t i = 0; i < std::size(uris); ++i) {
        const GLBImage& image = file->images[2 + i];
        EXPECT_EQ(image.name, uris[i].uri);
        EXPECT_EQ(image.uri, std::filesystem::path(uris[i].file)) << uris[i].uri;
        EXPECT_FALSE(image.data) << uris[i].uri;
    }
}

TEST(GLB, VerticesTakeEveryFloatAttribute) {
    TestGLB glb;
    const int uv = glb.floats({0.25f, 0.5f, 1, 2, -1, 3}, "VEC2", 2);
    // The 2 is above the usual colour range on purpose: colours are stored as half floats and come
    // back without being clamped to 1.
    const int rgb = glb.floats({0.5f, 0.25f, 2, 1, 1, 1, 0, 0, 0}, "VEC3", 3);
    const int normals = glb.floats({0, 0, 0, 1, 0, 0, 0, -2, 0}, "VEC3", 3);
    glb.node({{"mesh", glb.mesh(kTriangle, {0, 1, 2}, 0, {{"TEXCOORD_0", uv}, {"COLOR_0", rgb}, {"NORMAL", normals}})}});
    // A second primitive with RGBA colours and 8-bit indices, a third with 16-bit ones.
    const int rgba = glb.floats({0, 0, 0, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1}, "VEC4", 4);
    glb.json["meshes"][0]["primitives"].push_back(
        {{"attributes", {{"POSITION", glb.floats(kTriangle, "VEC3", 3)}, {"COLOR_0", rgba}}},
         {"indices", glb.indices({2, 1, 0}, 5121)},
         {"material", 3}});
    glb.json["meshes"][0]["primitives"].push_back(
        {{"attributes", {{"POSITION", glb.floats(kTriangle, "VEC3", 3)}}}, {"indices", glb.indices({1, 2, 0}, 5123)}});

    const GLBFile file = parse(glb);
    ASSERT_EQ(file.primitives.size(), 3u);
    const auto& v = file.primitives[0].vertices;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1].px, 1.0f);
    EXPECT_EQ(v[2].py, 1.0f);
    EXPECT_EQ(v[0].u, 0.25f);
    EXPECT_EQ(v[2].v, 3.0f);  // no flip
    EXPECT_EQ(floatFromHalf(v[0].r), 0.5f);
    EXPECT_EQ(floatFromHalf(v[0].b), 2.0f);
    EXPECT_EQ(floatFromHalf(v[0].a), 1.0f);  // VEC3 colours are opaque
    // Normals are scaled to unit length and then to 127: the third is given as (0, -2, 0) and
    // becomes -127, not an overflow of the signed byte. The fourth component stays 0.
    const std::array<int8_t, 4> normalsWanted[] = {{0, 0, 127, 0}, {127, 0, 0, 0}, {0, -127, 0, 0}};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ((std::array<int8_t, 4>{v[i].normal[0], v[i].normal[1], v[i].normal[2], v[i].normal[3]}),
                  normalsWanted[i]);
    EXPECT_EQ(file.primitives[0].indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(file.primitives[0].material, 0);

    EXPECT_EQ(floatFromHalf(file.primitives[1].vertices[0].a), 0.5f);
    // The indices are reversed here and rotated in the third primitive, so reading them with the
    // wrong width or from another accessor would not give the expected order.
    EXPECT_EQ(file.primitives[1].indices, (std::vector<uint32_t>{2, 1, 0}));
    // The number is kept as written, though this model has no materials list.
    EXPECT_EQ(file.primitives[1].material, 3);
    EXPECT_EQ(file.primitives[2].indices, (std::vector<uint32_t>{1, 2, 0}));
}

TEST(GLB, PrimitivesWithoutIndicesOrVerticesAreSkipped) {
    TestGLB glb = validFile();
    Json& primitives = glb.json["meshes"][0]["primitives"];
    primitives.push_back({{"attributes", {{"POSITION", glb.floats(kTriangle, "VEC3", 3)}}}});  // no indices
    // The accessors exist but hold no elements, which is skipped like a missing one rather than
    // refused.
    primitives.push_back({{"attributes", {{"POSITION", glb.floats({}, "VEC3", 3)}}}, {"indices", glb.indices({})}});
    // Accessors 0 and 1 are the ones the first primitive uses, so the lack of POSITION is what
    // sets this one apart.
    primitives.push_back({{"attributes", {{"NORMAL", 0}}}, {"indices", 1}});  // no POSITION
    // A good primitive comes last: if a skipped one ended the mesh early, the count would be 1
    // instead of 2.
    primitives.push_back(primitives[0]);
    const GLBFile file = parse(glb);
    EXPECT_EQ(file.primitives.size(), 2u);
}

// A vertex that is no point in space cannot be drawn, bounded or collided with: it and the triangles
// using it are left out, the rest renumbered, and the first place is named once for the file.
TEST(GLB, VerticesThatAreNoFinitePointAreLeftOutWithTheirTriangles) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Two triangles sharing the edge 1–2: vertices 0, 1, 2 and 3.
    const std::vector<float> quad = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // The triangles are (0, 1, 2) and (2, 1, 3). Losing vertex 0 removes the first and turns 1, 2,
    // 3 into 0, 1, 2, so the second becomes (1, 0, 2). Losing the shared vertex 1 removes both
    // triangles yet keeps the primitive with its three other vertices. When no vertex is left, the
    // primitive goes too.
    const struct {
        const char* what;
        std::vector<float> positions;
        std::vector<float> kept;          // positions left, in order
        std::vector<uint32_t> indices;    // as renumbered
        size_t primitives;
        std::string says;
    } cases[] = {
        {"all finite", quad, quad, {0, 1, 2, 2, 1, 3}, 1, ""},
        {"one NaN corner", {nan, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {1, 0, 0, 0, 1, 0, 1, 1, 0}, {1, 0, 2}, 1,
         "se omiten 1 vértices cuya posición no es un número finito y los 1 triángulos que los usan (el primero en malla 0, "
         "primitiva 0)"},
        {"an infinite shared corner", {0, 0, 0, 1, inf, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 1, 0, 1, 1, 0}, {}, 1,
         "se omiten 1 vértices cuya posición no es un número finito y los 2 triángulos que los usan (el primero en malla 0, "
         "primitiva 0)"},
        {"every vertex", std::vector<float>(12, nan), {}, {}, 0,
         "se omiten 4 vértices cuya posición no es un número finito y los 2 triángulos que los usan (el primero en malla 0, "
         "primitiva 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestGLB glb;
        glb.json["materials"] = Json::array({{{"name", "M"}}});
        glb.node({{"name", "RAIZ"}, {"mesh", glb.mesh(c.positions, {0, 1, 2, 2, 1, 3})}});
        const GLBFile file = parse(glb);
        EXPECT_EQ(file.unplaced, c.says);
        ASSERT_EQ(file.primitives.size(), c.primitives);
        // The case that loses every vertex has no primitive left to look into.
        if (!c.primitives) continue;
        std::vector<float> kept;
        for (const Vertex& v : file.primitives[0].vertices) kept.insert(kept.end(), {v.px, v.py, v.pz});
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(file.primitives[0].indices, c.indices);
    }
}

TEST(GLB, NodesPlaceTheirMeshesBelowTheRoot) {
    TestGLB glb;
    // The sine and cosine of 45°: as the z and w of a quaternion they make a turn of 90° about Z.
    const float turn = std::sqrt(0.5f);
    const int mesh = glb.mesh(kTriangle, {0, 1, 2}, 0, {{"NORMAL", glb.floats({1, 0, 0, 1, 0, 0, 1, 1, 0}, "VEC3", 3)}});
    // Node 0: a root whose own translation is ignored; its children follow in pre-order.
    glb.node({{"name", "RAIZ"}, {"mesh", mesh}, {"translation", {10, 0, 0}}, {"children", {1, 3}}});
    // Of the three markers, CORTO has a matrix of 3 numbers instead of 16 and the last has no
    // name; both are dropped without refusing the file, leaving M alone.
    glb.node({{"name", "HIJO"},
              {"mesh", mesh},
              {"translation", {10, 0, 0}},
              {"children", {2}},
              {"extras",
               {{"pieza", {{"slot", "HOOD"}, {"kit", 2}, {"stock", true}}},
                {"marcadores",
                 {{{"nombre", "M"}, {"matriz", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}},
                  {{"nombre", "CORTO"}, {"matriz", {1, 0, 0}}},
                  {{"matriz", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}}}}}});
    glb.node({{"name", "NIETO"}, {"mesh", mesh}, {"rotation", {0, 0, turn, turn}}, {"scale", {2, 1, 1}}});
    glb.node({{"name", "MATRIZ"}, {"mesh", mesh}, {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}}});
    glb.node({{"name", "SUELTO"}, {"mesh", mesh}});  // a second root, unreached without scenes

    const GLBFile file = parse(glb);
    // Five nodes use the one mesh, and each of the four that are reached gets a primitive of its
    // own with the vertices already moved.
    ASSERT_EQ(file.primitives.size(), 4u);
    const std::string order[] = {"RAIZ", "HIJO", "NIETO", "MATRIZ"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(file.primitives[i].nodeName, order[i]);

    EXPECT_EQ(file.primitives[0].vertices[1].px, 1.0f);   // the root is not moved
    EXPECT_EQ(file.primitives[1].vertices[1].px, 11.0f);  // its child is
    EXPECT_FALSE(file.primitives[0].piece);
    ASSERT_TRUE(file.primitives[1].piece);
    EXPECT_EQ(file.primitives[1].piece->slot, "HOOD");
    EXPECT_EQ(file.primitives[1].piece->kit, 2);
    EXPECT_TRUE(file.primitives[1].piece->stock);
    EXPECT_EQ(file.primitives[1].piece->kind, "pieza");
    ASSERT_EQ(file.primitives[1].markers.size(), 1u);
    EXPECT_EQ(file.primitives[1].markers.at("M")[3][2], 3.0f);  // stored as written, not moved by the node

    // The grandchild: parent translation × rotation of 90° about Z × scale 2 along X.
    const Vertex& corner = file.primitives[2].vertices[1];  // (1, 0, 0) → (0, 2, 0) → (10, 2, 0)
    // The comparison allows a small error because the square root of 0.5 is rounded, which leaves
    // the turn slightly inexact.
    EXPECT_NEAR(corner.px, 10.0f, 1e-5f);
    EXPECT_NEAR(corner.py, 2.0f, 1e-5f);
    // Normals take the inverse transpose: (1, 0, 0) turns to +Y; (1, 1, 0) becomes (0.5, 1, 0)
    // before the turn, so its X after the turn is −1/√5.
    EXPECT_EQ(file.primitives[2].vertices[0].normal[0], 0);
    EXPECT_EQ(file.primitives[2].vertices[0].normal[1], 127);
    // Turned by 90°, (0.5, 1, 0) becomes (-1, 0.5, 0), whose length is about 1.118. Scaled to unit
    // length and to 127, that is -0.894 × 127 ≈ -114 and 0.447 × 127 ≈ 57. Using the node's matrix
    // directly on normals would give other numbers, because its scale is uneven.
    EXPECT_EQ(file.primitives[2].vertices[2].normal[0], -114);
    EXPECT_EQ(file.primitives[2].vertices[2].normal[1], 57);
    // The matrix is stored column by column, so the 5 in the fifteenth place is the Z translation.
    EXPECT_EQ(file.primitives[3].vertices[0].pz, 5.0f);
}

TEST(GLB, ScenesChooseTheRoots) {
    TestGLB glb;
    const int mesh = glb.mesh(kTriangle, {0, 1, 2});
    for (const char* name : {"A", "B", "C"}) glb.node({{"name", name}, {"mesh", mesh}});
    // Roots are drawn in the order listed, so C comes before A, and B is left out because the
    // scene does not name it.
    glb.json["scenes"] = {{{"nodes", {2, 7, 0}}}};  // 7 is past the node list: skipped
    const GLBFile file = parse(glb);
    ASSERT_EQ(file.primitives.size(), 2u);
    EXPECT_EQ(file.primitives[0].nodeName, "C");
    EXPECT_EQ(file.primitives[1].nodeName, "A");
}

// A child listed under two parents is drawn under each, in pre-order.
TEST(GLB, ASharedChildIsVisitedUnderEachParent) {
    TestGLB glb;
    const int mesh = glb.mesh(kTriangle, {0, 1, 2});
    glb.node({{"name", "RAIZ"}, {"children", {1, 2}}});
    glb.node({{"name", "IZQUIERDA"}, {"translation", {0, 5, 0}}, {"children", {3}}});
    glb.node({{"name", "DERECHA"}, {"translation", {0, -5, 0}}, {"children", {3}}});
    glb.node({{"name", "RUEDA"}, {"mesh", mesh}, {"translation", {2, 0, 0}}});
    glb.json["scenes"] = {{{"nodes", {0}}}};
    const GLBFile file = parse(glb);
    ASSERT_EQ(file.primitives.size(), 2u);
    for (const GLBPrimitive& p : file.primitives) EXPECT_EQ(p.nodeName, "RUEDA");
    // Vertex 0 of the mesh is the origin, so its position is the sum of the translations above it:
    // (0, 5, 0) + (2, 0, 0) on the first visit and (0, -5, 0) + (2, 0, 0) on the second.
    EXPECT_EQ(file.primitives[0].vertices[0].px, 2.0f);
    EXPECT_EQ(file.primitives[0].vertices[0].py, 5.0f);
    EXPECT_EQ(file.primitives[1].vertices[0].py, -5.0f);
}

// Nodes shared level after level double the visits with each level: a few hundred bytes would
// take hours.
TEST(GLB, NodesSharedLevelAfterLevelAreRefused) {
    TestGLB glb;
    const int levels = 24;
    // Each node lists the next one twice, so 24 levels lead to 2^24, or 16,777,216, visits of the
    // leaf, although no node is its own ancestor.
    for (int i = 0; i < levels; ++i) glb.node({{"children", {i + 1, i + 1}}});
    // The leaf has no mesh, so nothing is expanded into memory and the limit on visits has to stop
    // the walk by itself.
    glb.node({{"name", "HOJA"}});
    try {
        parse(glb);
        ADD_FAILURE() << "accepted";
    } catch (const GLBError& e) {
        // Just the start of the message is compared, so the test does not depend on the limit's
        // number.
        EXPECT_EQ(std::string(e.what()).rfind("GLB no soportado: la escena pasa por más de ", 0), 0u) << e.what();
    }
}

// A view's byteStride is taken as given: 0 reads the first element again and again, a stride
// shorter than an element overlaps them.
TEST(AllowanceGLB, AnyStrideWithinTheBinaryChunkIsRead) {
    // The positions are (0, 0, 0), (1, 0, 0), (0, 1, 0): nine floats.
    const struct {
        int stride;
        glm::vec3 second, third;
    } cases[] = {
        {0, {0, 0, 0}, {0, 0, 0}},
        {4, {0, 0, 1}, {0, 1, 0}},
        {8, {0, 1, 0}, {0, 0, 0}},
        {12, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stride);
        TestGLB glb = validFile();
        // View 0 holds the positions, since validFile adds them first; the accessor's count stays
        // 3.
        glb.json["bufferViews"][0]["byteStride"] = c.stride;
        const GLBFile file = parse(glb);
        ASSERT_EQ(file.primitives.size(), 1u);
        const std::vector<Vertex>& v = file.primitives[0].vertices;
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(glm::vec3(v[1].px, v[1].py, v[1].pz), c.second);
        EXPECT_EQ(glm::vec3(v[2].px, v[2].py, v[2].pz), c.third);
    }
}

TEST(GLB, BrokenFilesAreRejectedWhole) {
    using Case = GLBError::Case;
    struct Spoil {
        const char* name;
        std::function<void(TestGLB&)> spoil;
        Case error;
    };
    // The Json& return type matters: without it the lambda would return a copy and the edits would
    // not reach the model.
    auto accessor = [](TestGLB& g, int i) -> Json& { return g.json["accessors"][size_t(i)]; };
    const Spoil spoils[] = {
        {"POSITION not float", [&](TestGLB& g) { accessor(g, 0)["componentType"] = 5123; }, Case::unsupported},
        {"accessor index past the list",
         [](TestGLB& g) { g.json["meshes"][0]["primitives"][0]["indices"] = 9; }, Case::unsupported},
        {"accessor without count", [&](TestGLB& g) { accessor(g, 1).erase("count"); }, Case::unsupported},
        {"buffer view past the list", [&](TestGLB& g) { accessor(g, 0)["bufferView"] = 5; }, Case::unsupported},
        {"accessor reads past the binary chunk", [&](TestGLB& g) { accessor(g, 0)["count"] = 1000; }, Case::unsupported},
        {"accessor offset past the chunk", [&](TestGLB& g) { accessor(g, 1)["byteOffset"] = 1 << 30; }, Case::unsupported},
        {"negative view offset", [](TestGLB& g) { g.json["bufferViews"][0]["byteOffset"] = -4; }, Case::unsupported},
        {"negative stride", [](TestGLB& g) { g.json["bufferViews"][0]["byteStride"] = -12; }, Case::unsupported},
        {"stride past the binary chunk", [](TestGLB& g) { g.json["bufferViews"][0]["byteStride"] = 4096; }, Case::unsupported},
        {"normals fewer than positions",
         [](TestGLB& g) {
             // One normal for three positions: an attribute has to cover every vertex.
             g.json["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = g.floats({0, 0, 1}, "VEC3", 3);
         },
         Case::unsupported},
        {"index past the vertices", [](TestGLB& g) {
             // Three vertices make 2 the highest valid index, so 3 is the first one out of range.
             g.json["meshes"][0]["primitives"][0]["indices"] = g.indices({0, 1, 3});
         }, Case::unsupported},
        {"mesh index past the list", [](TestGLB& g) { g.json["nodes"][0]["mesh"] = 4; }, Case::unsupported},
        {"child index past the list", [](TestGLB& g) { g.json["nodes"][0]["children"] = {3}; }, Case::unsupported},
        {"a node that is its own child", [](TestGLB& g) { g.json["nodes"][0]["children"] = {0}; }, Case::unsupported},
        {"short translation", [](TestGLB& g) {
             // The bad translation goes on a new node linked as a child because a root's own
             // translation is not applied.
             g.node({{"translation", {1, 2}}});
             g.json["nodes"][0]["children"] = {1};
         }, Case::unsupported},
        {"short rotation", [](TestGLB& g) {
             g.node({{"rotation", {0, 0, 1}}});
             g.json["nodes"][0]["children"] = {1};
         }, Case::unsupported},
        {"short colour factor",
         [](TestGLB& g) { g.json["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = {1, 1}; },
         Case::unsupported},
        {"image view past the list", [](TestGLB& g) { g.json["images"] = {{{"bufferView", 12}}}; }, Case::unsupported},
        {"image bytes past the chunk", [](TestGLB& g) {
             // The new view is the last in the list, hence size - 1. Its 1000 bytes from byte 8
             // run well past a chunk that holds a single triangle.
             g.json["bufferViews"].push_back({{"byteOffset", 8}, {"byteLength", 1000}});
             g.json["images"] = {{{"bufferView", int(g.json["bufferViews"].size()) - 1}}};
         }, Case::unsupported},
        {"top level is an array", [](TestGLB& g) { g.json = Json::array({1, 2}); }, Case::badJSON},
    };
    for (const Spoil& s : spoils) {
        SCOPED_TRACE(s.name);
        TestGLB glb = validFile();
        // Parsing the model before it is spoiled shows that the refusal comes from the one change
        // made next. Each case starts from a fresh model, so changes do not pile up.
        ASSERT_NO_THROW(parse(glb));
        s.spoil(glb);
        try {
            parse(glb);
            ADD_FAILURE() << "accepted";
        } catch (const GLBError& e) {
            EXPECT_EQ(e.which(), s.error) << e.what();
            const std::string wanted =
                s.error == Case::badJSON ? "JSON de GLB inválido: /datos/tiles" : "GLB no soportado: ";
            // Searching backwards from position 0 can match just at the start, so a result of 0
            // means that the message begins with the wanted text.
            EXPECT_EQ(std::string(e.what()).rfind(wanted, 0), 0u) << e.what();
        }
    }
}

// A few kilobytes that name the same bytes again and again: 1000 vertices in 100 primitives of one
// mesh, or one 64 KiB image view, instanced many times.
TEST(GLB, WhatOneFileExpandsToIsBounded) {
    // Makes 100 primitives that share the same accessors, 1000 vertices in each, and puts them
    // under the given number of nodes. The children take numbers 0 to nodes - 1, so the parent
    // pushed last has the number nodes, which is what the scene names.
    auto instanced = [](int nodes) {
        TestGLB glb;
        const std::vector<float> positions(3000, 0.0f);
        glb.mesh(positions, {0, 1, 2});
        Json& prims = glb.json["meshes"][0]["primitives"];
        for (int i = 0; i < 99; ++i) prims.push_back(prims[0]);
        Json children = Json::array();
        for (int i = 0; i < nodes; ++i) children.push_back(glb.node({{"mesh", 0}, {"translation", {1, 0, 0}}}));
        glb.json["nodes"].push_back({{"children", children}});
        glb.json["scenes"] = {{{"nodes", {nodes}}}};
        return glb;
    };
    // All the images point to one view, so the file grows by a few characters for an image while
    // the copied bytes grow by 64 KiB.
    auto images = [](int count) {
        TestGLB glb = validFile();
        const std::vector<uint8_t> bytes(64 * 1024, 7);
        const int view = glb.view(bytes.data(), bytes.size());
        for (int i = 0; i < count; ++i) glb.json["images"].push_back({{"bufferView", view}});
        return glb;
    };
    // Ten nodes of 100 primitives give 1000 primitives, and 100 images take 6.25 MiB; both stay
    // under the limit.
    EXPECT_EQ(parse(instanced(10)).primitives.size(), 1000u);
    EXPECT_EQ(parse(images(100)).images.size(), 100u);
    // 1000 nodes ask for 100 million vertices, over 1 GB in positions alone, and 5000 images of 64
    // KiB come to 312.5 MiB, so both pass 256 MiB.
    for (const TestGLB& glb : {instanced(1000), images(5000)}) {
        try {
            parse(glb);
            ADD_FAILURE() << "accepted";
        } catch (const GLBError& e) {
            EXPECT_EQ(std::string(e.what()), "GLB no soportado: se expande a más de 256 MiB en memoria");
        }
    }
}

TEST(GLB, ContainerProblemsNameTheFolderOrTheJSONReader) {
    std::vector<uint8_t> short19 = {'g', 'l', 'T', 'F'};
    // One byte short of the 20 that the file header (12) and the first chunk's header (8) take.
    short19.resize(19);
    std::vector<uint8_t> wrongMagic = validFile().bytes();
    wrongMagic[0] = 'G';
    std::vector<uint8_t> longJSON = validFile().bytes();
    // Bytes 12 to 15 hold the JSON length, low byte first, so this claims at least 65535 bytes,
    // far more than the file has.
    longJSON[12] = 0xFF, longJSON[13] = 0xFF;
    std::vector<uint8_t> badSyntax = validFile().bytes();
    // Bytes 20 and 21 are the first two characters of the JSON, which now opens an array and
    // closes an object.
    badSyntax[20] = '[';
    badSyntax[21] = '}';

    // GLBError is caught ahead of Error so that the two outcomes stay distinct: faults in the
    // container give the first, while bad JSON syntax gives a plain Error.
    auto message = [](const std::vector<uint8_t>& bytes) {
        try {
            GLB::parse(bytes, kBase);
        } catch (const GLBError& e) {
            return std::string("GLBError ") + e.what();
        } catch (const Error& e) {
            return std::string("Error");
        }
        return std::string("accepted");
    };
    EXPECT_EQ(message(short19), "GLBError no es GLB: /datos/tiles");
    EXPECT_EQ(message(wrongMagic), "GLBError no es GLB: /datos/tiles");
    EXPECT_EQ(message(longJSON).rfind("GLBError GLB no soportado: ", 0), 0u);
    EXPECT_EQ(message(badSyntax), "Error");

    // A file cut right after its JSON chunk has an empty binary chunk.
    TestGLB glb;
    glb.json["materials"] = Json::array({{{"name", "SOLO"}}});
    const std::vector<uint8_t> bytes = glb.bytes();
    // This model has no binary data, so the last 8 bytes are exactly the binary chunk's header,
    // and dropping them ends the file after the JSON.
    const GLBFile file = GLB::parse(std::span(bytes).first(bytes.size() - 8), kBase);
    EXPECT_EQ(file.materials.size(), 1u);
}

// The JSON chunk's length must lie in the file; the binary chunk's data runs from past its header
// to the end of the file, whatever its own length word says.
TEST(GLB, TheBinaryChunkRunsToTheEndOfTheFile) {
    const std::vector<uint8_t> good = validFile().bytes();
    const uint32_t jsonLength = uint32_t(good[12]) | uint32_t(good[13]) << 8 | uint32_t(good[14]) << 16 | uint32_t(good[15]) << 24;
    // The JSON starts at byte 20, after the 12-byte file header and its own 8-byte chunk header,
    // so the binary chunk's header follows at 20 plus its length.
    const size_t binAt = 20 + jsonLength;
    // Takes the bytes by value and returns the changed copy, so good stays intact for the checks
    // that follow.
    auto put32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
        return bytes;
    };
    try {
        // Past the 20 bytes of headers there are size - 20 bytes left, so size - 19 is the
        // smallest length that does not fit.
        GLB::parse(put32(good, 12, uint32_t(good.size() - 19)), kBase);
        ADD_FAILURE() << "a JSON length one past the end was accepted";
    } catch (const GLBError& e) {
        EXPECT_EQ(std::string(e.what()), "GLB no soportado: byte 12: el bloque JSON dice " + std::to_string(good.size() - 19) +
                                             " bytes y quedan " + std::to_string(good.size() - 20));
    }
    std::vector<uint8_t> trailing = good;
    trailing.resize(trailing.size() + 64, 0xAB);
    // The binary length word is set to zero, then to a huge value, and last left alone with 64
    // extra bytes behind it. The triangle has to come out the same in all three.
    for (const auto& bytes : {put32(good, binAt, 0), put32(good, binAt, 0x7FFFFFF0u), trailing}) {
        const GLBFile file = GLB::parse(bytes, kBase);
        ASSERT_EQ(file.primitives.size(), 1u);
        EXPECT_EQ(file.primitives[0].vertices[1].px, 1.0f);
    }
    // Cut inside the binary chunk's header: no binary data, so the triangle's accessors lie outside it.
    try {
        // Leaves 3 of the header's 8 bytes. The binary data then begins and ends at the end of the
        // file, which is why the message gives the same byte, binAt + 3, twice.
        GLB::parse(std::span(good).first(binAt + 3), kBase);
        ADD_FAILURE() << "a cut header was accepted";
    } catch (const GLBError& e) {
        EXPECT_EQ(std::string(e.what()), "GLB no soportado: POSITION fuera del bloque binario (del byte " +
                                             std::to_string(binAt + 3) + " al " + std::to_string(binAt + 3) + ")");
    }
}

}  // namespace
}  // namespace sorvanne::test
