/*
 * Checks the cut-out that removes parts of the world where the garage stands, first as plain
 * arithmetic and then in a rendered picture. Each box is held as a matrix from world space to a
 * unit cube, so a point is inside when its transformed coordinates all lie strictly between −1 and
 * 1. Boxes a and b depend on the first switch; scenePass adds the door's threshold as box c with a
 * second switch, and the renderer asks for the result through a callback.
 */
#include "garage/GarageCutout.h"

#include "core/GLB.h"
#include "core/MathUtil.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "render/GPUMesh.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"

#include <cmath>
#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>
#include <iterator>

namespace sorvanne::test {
namespace garagecutout {

namespace gpu = platform::gpu;

// World to unit cube of the box with this centre and these half sizes.
glm::mat4 unitBox(glm::vec3 centre, glm::vec3 half) {
    // The inverse takes the centre to 0 and the faces to ±1. For centre 10 and half size 2, x =
    // 11.9 gives 0.95 and x = 12 gives exactly 1, which counts as outside. A half size of 0 would
    // leave no inverse.
    return glm::inverse(glm::translate(glm::mat4(1.0f), centre) * glm::scale(glm::mat4(1.0f), half));
}

GarageCutout cutoutWith(float on) {
    GarageCutout cutout;
    cutout.uniforms.a = unitBox({0, 0, 0}, {1, 1, 1});
    cutout.uniforms.b = unitBox({10, 0, 0}, {2, 2, 2});
    cutout.uniforms.on.x = on;
    return cutout;
}

TEST(GarageCutout, ContainsOnlyWhileOnAndOnlyStrictlyInsideEitherBox) {
    const struct {
        glm::vec3 p;
        bool inside;
    } cases[] = {{{0, 0, 0}, true}, {{0.99f, 0, 0}, true}, {{1, 0, 0}, false},   {{11.9f, 1.9f, -1.9f}, true},
                 {{12, 0, 0}, false}, {{5, 0, 0}, false}, {{10, 0, 2.01f}, false}};
    const GarageCutout on = cutoutWith(1), off = cutoutWith(0);
    for (const auto& c : cases) {
        EXPECT_EQ(on.contains(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_FALSE(off.contains(c.p)) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST(GarageCutout, TheThresholdIsTheFloorUnderTheDoorGapOfAnActiveSceneOnly) {
    // The second value is half the width of the gap: the points below are inside at y = ±1.49 and
    // outside at 1.51.
    const SceneDoor door{glm::translate(glm::mat4(1.0f), glm::vec3(100, 50, 0)), 1.5f};
    const GarageCutout on = cutoutWith(1), off = cutoutWith(0);
    EXPECT_FALSE(off.threshold(false, door));
    EXPECT_FALSE(on.threshold(true, door)) << "the front-end stage is showing";
    EXPECT_FALSE(on.threshold(false, std::nullopt)) << "no scene";
    const auto box = on.threshold(false, door);
    ASSERT_TRUE(box);
    // x from −0.7 to 0.5, y across the gap, z from −1 to 0.12, in the scene's frame.
    auto inside = [&](glm::vec3 local) {
        const glm::vec3 q(*box * glm::vec4(glm::vec3(100, 50, 0) + local, 1));
        return std::abs(q.x) < 1 && std::abs(q.y) < 1 && std::abs(q.z) < 1;
    };
    // Along x the box is centred on −0.1 with half size 0.6, so −0.69 maps to about −0.98 and
    // −0.71 to −1.02. Along z the centre is −0.44 and the half size 0.56, so 0.11 is inside and
    // 0.13 is not.
    EXPECT_TRUE(inside({-0.69f, 0, 0}));
    EXPECT_TRUE(inside({0.49f, 1.49f, -0.99f}));
    EXPECT_TRUE(inside({0, -1.49f, 0.11f}));
    EXPECT_FALSE(inside({-0.71f, 0, 0}));
    EXPECT_FALSE(inside({0.51f, 0, 0}));
    EXPECT_FALSE(inside({0, 1.51f, 0}));
    EXPECT_FALSE(inside({0, 0, 0.13f}));
    EXPECT_FALSE(inside({0, 0, -1.01f}));

    // scenePass returns a separate value: with no threshold the second switch stays 0 and box c is
    // whatever the uniforms already held.
    const Cutout with = on.scenePass(box), without = on.scenePass(std::nullopt);
    EXPECT_EQ(with.c, *box);
    EXPECT_EQ(with.on, glm::vec4(1, 1, 0, 0));
    EXPECT_EQ(with.b, on.uniforms.b);
    EXPECT_EQ(without.on, glm::vec4(1, 0, 0, 0));
    EXPECT_EQ(without.c, on.uniforms.c);
}

// The sample street: the world renderer with a cut-out around the building left of the road.
class CutoutStreetTest : public GPUTest {
protected:
    static constexpr int kWidth = 96, kHeight = 54;

    void SetUp() override {
        GPUTest::SetUp();
        if (!device) GTEST_SKIP();
        queue = device->makeCommandQueue(2, "recorte");
        textures = std::make_shared<TextureCache>(device);
        renderer = std::make_unique<Renderer>(device, queue, textures, gpu::PixelFormat::bgra8Unorm);
        renderer->lookStrength = 0;  // no bloom: a change stays on its own pixels
        target = device->makeTexture({gpu::PixelFormat::bgra8Unorm, kWidth, kHeight, 1,
                                      gpu::TextureUsage::shaderReadRenderTarget});
        const std::filesystem::path tile = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680/tiles/T1_1.glb";
        std::ifstream in(tile, std::ios::binary);
        // The extra parentheses round the first iterator keep this from being parsed as a function
        // declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        mesh = GPUMesh::build(*device, GLB::parse(bytes, tile.parent_path()), *textures, tile.string());
        ASSERT_TRUE(mesh);

        frame.camPos = {180, 300, 2};
        frame.view = lookAt(frame.camPos, frame.camPos + glm::vec3(1, 0, 0), {0, 0, 1});
        const float f = 1.0f / std::tan(glm::radians(55.0f) / 2), aspect = float(kWidth) / float(kHeight);
        // Clip z is the constant 0.3 and w the distance ahead, so depth is 0.3 / distance: 1 at
        // the near plane and falling towards 0 far away, with no far plane.
        frame.proj = glm::mat4(glm::vec4(f / aspect, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1),
                               glm::vec4(0, 0, 0.3f, 0));
        frame.meshes = {mesh};
        frame.lighting = SceneLighting::world();
    }

    std::vector<uint8_t> render() {
        auto cb = queue->commandBuffer();
        renderer->encode(*cb, {RenderView{frame, {}}}, target, 1);
        cb->commit();
        // The texture may be read only once the GPU has finished, so the wait has to come before
        // readBack.
        cb->waitUntilCompleted();
        return readBack(*device, target, 0);
    }

    // The pixel rectangle the box's corners project to, one pixel wider each way.
    std::array<int, 4> screenRect(glm::vec3 centre, glm::vec3 half) const {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (int i = 0; i < 8; ++i) {
            // The three low bits of i choose the signs, so i = 5 is the corner at +x, −y, +z.
            const glm::vec3 corner = centre + half * glm::vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
            const glm::vec4 clip = frame.proj * frame.view * glm::vec4(corner, 1);
            // Clip y points up while pixel rows count down, hence the reversed sign for y.
            const float x = (clip.x / clip.w * 0.5f + 0.5f) * kWidth, y = (0.5f - clip.y / clip.w * 0.5f) * kHeight;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        return {int(std::floor(x0)) - 1, int(std::floor(y0)) - 1, int(std::ceil(x1)) + 1, int(std::ceil(y1)) + 1};
    }

    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<TextureCache> textures;
    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<gpu::Texture> target;
    std::shared_ptr<GPUMesh> mesh;
    SceneFrame frame;
};

TEST_F(CutoutStreetTest, TheBuildingInTheBoxIsCutAwayAndNothingElseChanges) {
    const std::vector<uint8_t> plain = render();
    // The 26 m block left of the road (x 220…280, y 320…380), with its slab and the ground under it.
    const glm::vec3 centre(250, 350, 13), half(31, 31, 14);
    GarageCutout cutout;
    // Box a is parked far outside the street, so any change in the picture comes from box b.
    cutout.uniforms.a = unitBox({-5000, -5000, 0}, {1, 1, 1});
    cutout.uniforms.b = unitBox(centre, half);
    // The lambda holds the cut-out by reference, so setting the switch further down reaches the
    // next render without a new callback.
    renderer->cutout = [&] { return cutout.scenePass(std::nullopt); };

    EXPECT_EQ(render(), plain) << "a cut-out that is off changes nothing";

    cutout.uniforms.on.x = 1;
    const std::vector<uint8_t> cut = render();
    const auto [x0, y0, x1, y1] = screenRect(centre, half);
    int changed = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Four bytes make a pixel, and any difference in them counts as a change, since both
            // pictures come from the same scene and camera.
            const size_t i = (size_t(y) * kWidth + size_t(x)) * 4;
            if (std::equal(&cut[i], &cut[i] + 4, &plain[i])) continue;
            ++changed;
            if (x < x0 || x > x1 || y < y0 || y > y1) ++outside;
        }
    EXPECT_GT(changed, 100) << "the building is cut away";
    EXPECT_EQ(outside, 0);
    // The renderer belongs to the fixture and outlives this local cut-out, so the callback must go
    // before the reference it holds dangles.
    renderer->cutout = nullptr;
}

}  // namespace garagecutout
}  // namespace sorvanne::test
