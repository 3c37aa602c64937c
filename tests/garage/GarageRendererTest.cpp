/*
 * Checks how garage items become draw records and then pixels. The first three tests need no GPU:
 * they split a list of hidden names, fill one record and widen a clip box, comparing plain
 * numbers. The fixture after them renders items into a 16 × 16 half-float target, opaque pass
 * first and blended pass second, and the last test reads red values back from it. The renderer is
 * shared by the suite, so SetUp empties its item list and switches it on again before a test
 * draws.
 */
#include "garage/GarageRenderer.h"

#include "core/GLB.h"
#include "core/MathUtil.h"
#include "core/Vertex.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderEncoder.h"
#include "render/GPUMesh.h"
#include "render/ShaderCommon.h"
#include "render/TextureCache.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace garagerenderer {

namespace gpu = platform::gpu;

// Doubled, leading and trailing commas yield no empty names: "," gives an empty list and ",SKY,"
// gives just SKY.
TEST(GarageRenderer, HiddenNamesAreTheNonEmptyPiecesBetweenCommas) {
    const struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {{"GLASS,,DOOR", {"GLASS", "DOOR"}}, {"", {}}, {",", {}}, {",SKY,", {"SKY"}}, {"WALL", {"WALL"}}};
    for (const auto& c : cases) EXPECT_EQ(GarageRenderer::hidePieces(c.text), c.pieces) << c.text;
}

TEST(GarageRenderer, TheRecordCarriesTintClipCutOffAndSpill) {
    DrawRange mask;
    mask.kind = MaterialKind::mask;
    mask.cutoff = 0.5f;
    mask.color = {0.2f, 0.4f, 0.6f, 0.7f};
    DrawRange opaque = mask;
    // The copy keeps the mask's cutoff of 0.5, so the zero params expected below show that the
    // range's kind decides whether alpha cuts.
    opaque.kind = MaterialKind::opaque;

    GarageDrawItem item;
    item.model = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    item.tint = {0.5f, 1, 2};
    const GDraw plain = GarageRenderer::record(item, opaque, std::nullopt);
    EXPECT_EQ(plain.model, item.model);
    EXPECT_EQ(plain.clip, glm::mat4(1.0f)) << "no clip: the identity, and nothing clipped";
    EXPECT_EQ(plain.params, glm::vec4(0, 0, 0, 0)) << "an opaque range never cuts by alpha";
    EXPECT_EQ(plain.spill, glm::vec4(0));
    // The tint multiplies red, green and blue but leaves alpha: 0.2 · 0.5 = 0.1, 0.4 · 1 = 0.4,
    // 0.6 · 2 = 1.2, and 0.7 stays. The product above 1 is not clamped.
    EXPECT_NEAR(plain.color.r, 0.1f, 1e-6);
    EXPECT_NEAR(plain.color.g, 0.4f, 1e-6);
    EXPECT_NEAR(plain.color.b, 1.2f, 1e-6);
    EXPECT_NEAR(plain.color.a, 0.7f, 1e-6);

    item.spill = GarageRenderer::thresholdSpill;
    const glm::mat4 clip = glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
    const GDraw clipped = GarageRenderer::record(item, mask, clip);
    EXPECT_EQ(clipped.clip, clip);
    // x carries the mask's cutoff and y becomes 1 once there is a clip. In the spill, w is 1 when
    // the item has one, where the plain record had four zeros.
    EXPECT_EQ(clipped.params, glm::vec4(0.5f, 1, 0, 0));
    EXPECT_EQ(clipped.spill, glm::vec4(6.0f, 0.5f, 1.8f, 1));
}

TEST(GarageRenderer, AWidenedClipMovesOnlyThePlusXFaceOut) {
    // A clip matrix takes world points into a box from −1 to 1 on each axis; a point that lands
    // outside is cut away.
    auto inside = [](const glm::mat4& clip, glm::vec3 p) {
        const glm::vec3 q(clip * glm::vec4(p, 1));
        return std::abs(q.x) <= 1 && std::abs(q.y) <= 1 && std::abs(q.z) <= 1;
    };
    // Half-lengths along x: 2 m moves the face 0.8 m; 0.05 m counts as 0.1 m, so it moves 0.4 m.
    const struct {
        float half;
        float reach;
    } cases[] = {{2.0f, 0.8f}, {0.05f, 0.4f}};
    for (const auto& c : cases) {
        const glm::vec3 centre(10, -4, 1);
        // The box matrix goes from that unit box to the world, so its inverse is the clip.
        const glm::mat4 box = glm::translate(glm::mat4(1.0f), centre) * glm::scale(glm::mat4(1.0f), glm::vec3(c.half, 1, 1));
        const glm::mat4 wide = GarageRenderer::widenedClip(glm::inverse(box));
        // The probes sit 1 cm either side of a face. For half-length 2 the moved face is at 10 + 2
        // + 0.8 = 12.8, so 12.79 is in and 12.81 is out, while the −x face stays at 8.
        EXPECT_TRUE(inside(wide, centre + glm::vec3(c.half + c.reach - 0.01f, 0.9f, 0.9f))) << c.half;
        EXPECT_FALSE(inside(wide, centre + glm::vec3(c.half + c.reach + 0.01f, 0, 0))) << c.half;
        EXPECT_TRUE(inside(wide, centre + glm::vec3(-c.half + 0.01f, 0, 0))) << c.half;
        EXPECT_FALSE(inside(wide, centre + glm::vec3(-c.half - 0.01f, 0, 0))) << c.half;
        EXPECT_FALSE(inside(wide, centre + glm::vec3(0, 1.01f, 0))) << c.half;
    }
}

// A 16 × 16 scene pass seen from 3 m straight above the origin (screen up is +x), the world's
// frame record bound as the renderer leaves it for its overlays.
class GarageRendererGPU : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        // The skip also returns from SetUp, so the lines below can count on a device.
        if (!device) GTEST_SKIP();
        if (!renderer) {
            textures = std::make_shared<TextureCache>(device);
            renderer = std::make_unique<GarageRenderer>(device, textures);
        }
        renderer->items.clear();
        renderer->enabled = true;
        frame.camPos = {0, 0, 3};
        frame.view = lookAt(frame.camPos, glm::vec3(0), glm::vec3(1, 0, 0));
        const float f = 1.0f / std::tan(glm::radians(90.0f) / 2);
        // Reversed depth with no far plane: depth is 0.1 divided by the distance, 1 at 0.1 m and
        // nearing 0 far away. The ground at 3 m gets 0.033 and the glass at 2 m gets 0.05.
        frame.proj = glm::mat4(glm::vec4(f, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1), glm::vec4(0, 0, 0.1f, 0));
    }
    static void TearDownTestSuite() {
        renderer.reset();
        textures.reset();
    }

    // A 4 m square on the ground in one colour, and a second, see-through one 1 m above it.
    std::shared_ptr<GPUMesh> squares(std::array<float, 4> colour) const {
        GLBFile file;
        file.materials.resize(2);
        file.materials[0].name = "SUELO";
        file.materials[0].color = colour;
        file.materials[1].name = "CRISTAL";
        file.materials[1].kind = MaterialKind::blend;
        file.materials[1].color = {0, 0, 1, 0.5f};
        // `m` is both the material and the height in metres: the floor lies at 0 and the glass at
        // 1.
        for (int m = 0; m < 2; ++m) {
            GLBPrimitive p;
            p.material = m;
            for (const auto& [x, y] : {std::pair{-2.0f, -2.0f}, {2.0f, -2.0f}, {2.0f, 2.0f}, {-2.0f, 2.0f}}) {
                Vertex v;
                v.px = x, v.py = y, v.pz = float(m);
                p.vertices.push_back(v);
            }
            p.indices = {0, 1, 2, 0, 2, 3};
            file.primitives.push_back(p);
        }
        return GPUMesh::build(*device, file, *textures, "prueba");
    }

    std::vector<uint8_t> draw() {
        auto queue = device->makeCommandQueue(1, "garaje");
        auto cb = queue->commandBuffer();
        auto color = device->makeTexture({gpu::PixelFormat::rgba16Float, 16, 16, 1, gpu::TextureUsage::shaderReadRenderTarget});
        auto depth = device->makeTexture({gpu::PixelFormat::depth32Float, 16, 16, 1, gpu::TextureUsage::renderTarget});
        gpu::RenderPassDescriptor pass;
        pass.label = "escena";
        pass.color = {color, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 1}};
        // Zero is the farthest depth of the reversed projection, so whatever is drawn counts as
        // nearer than the cleared value.
        pass.depth = gpu::RenderPassDepthAttachment{depth, gpu::LoadAction::clear, gpu::StoreAction::store, 0};
        gpu::RenderEncoder& encoder = cb->makeRenderCommandEncoder(pass);
        FrameUniforms F;
        F.viewProj = frame.proj * frame.view;
        F.camPos = glm::vec4(frame.camPos, 0);
        F.view = frame.view;
        encoder.setVertexBytes(&F, sizeof F, 1);
        // The floor must be there before the glass is blended over it.
        renderer->encodeOpaque(encoder, frame);
        renderer->encodeTransparent(encoder, frame);
        encoder.endEncoding();
        cb->commit();
        // The read-back needs the finished image, so the GPU has to be done first.
        cb->waitUntilCompleted();
        return readBack(*device, color, 0);
    }
    // Red at a pixel; rows run from world +x (row 0) to −x, 0.375 m each.
    static float red(const std::vector<uint8_t>& image, int x, int y) {
        // Four half floats a pixel, red first, sixteen pixels a row: pixel (8, 3) starts at (3 ·
        // 16 + 8) · 4 = 224.
        const auto* h = reinterpret_cast<const uint16_t*>(image.data()) + (size_t(y) * 16 + size_t(x)) * 4;
        return glm::unpackHalf1x16(h[0]);
    }

    static inline std::shared_ptr<TextureCache> textures;
    static inline std::unique_ptr<GarageRenderer> renderer;
    SceneFrame frame;
};

TEST_F(GarageRendererGPU, ItemsAreDrawnTintedClippedAndLitAtTheThreshold) {
    const auto mesh = squares({0.1f, 0, 0, 1});
    ASSERT_TRUE(mesh);
    GarageDrawItem item;
    item.mesh = mesh;
    item.tint = {4, 1, 1};  // 0.4 linear red
    renderer->items = {item};
    const auto whole = draw();
    EXPECT_EQ(renderer->drawCalls(), 2) << "the floor in the opaque pass, the glass in the blended one";
    // Rows 3 and 12 mirror each other at x ≈ 1.69 and −1.69, both on the floor, so without a clip
    // they must match.
    EXPECT_GT(red(whole, 8, 3), 0.3f);
    EXPECT_NEAR(red(whole, 8, 3), red(whole, 8, 12), 1e-3);

    // Only x ≥ 0 kept: the far rows stay, the near rows are gone.
    item.clip = glm::inverse(glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0.5f)) *
                             glm::scale(glm::mat4(1.0f), glm::vec3(1, 3, 1)));
    // The list holds copies, so a changed `item` counts only once it is assigned again. The clip
    // box spans x 0 to 2 and z −0.5 to 1.5, which takes in both the floor and the glass.
    renderer->items = {item};
    const auto clipped = draw();
    EXPECT_NEAR(red(clipped, 8, 3), red(whole, 8, 3), 1e-3);
    EXPECT_EQ(red(clipped, 8, 12), 0.0f);

    // Along the mesh's x: nothing below 0.5 m, six times as bright there, fading over 1.8 m.
    item.clip.reset();
    item.tint = {1, 1, 1};
    item.spill = GarageRenderer::thresholdSpill;
    renderer->items = {item};
    const auto lit = draw();
    EXPECT_EQ(red(lit, 8, 12), 0.0f);                         // x ≈ −1.7
    EXPECT_GT(red(lit, 8, 6), red(lit, 8, 4));                // x ≈ 0.56 brighter than x ≈ 1.3
    EXPECT_GT(red(lit, 8, 4), 0.25f);                         // the plain 0.1 under the glass gives 0.18

    // The item stays in the list, so the zero draw calls and the black image come from the switch
    // alone.
    renderer->enabled = false;
    const auto off = draw();
    EXPECT_EQ(renderer->drawCalls(), 0);
    EXPECT_EQ(red(off, 8, 8), 0.0f);
}

}  // namespace garagerenderer
}  // namespace sorvanne::test
