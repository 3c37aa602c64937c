#include "crash/SmackableRenderer.h"

#include "core/GameData.h"
#include "core/MathUtil.h"
#include "crash/CrashData.h"
#include "crash/Smackables.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderEncoder.h"
#include "render/GPUMesh.h"
#include "render/ShaderCommon.h"
#include "render/TextureCache.h"
#include "support/TempFolder.h"

#include <cmath>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <set>

namespace sorvanne::test {
namespace smackrender_test {

namespace fs = std::filesystem;
namespace gpu = platform::gpu;

const fs::path kSampleProps = fs::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680/props";
const std::string kDrum = "props/drum.glb", kCone = "props/cone.glb";

// Reverse depth, near plane 0.3 m, no far plane: the engine's projection.
glm::mat4 reverseProjection(float fovDegrees) {
    const float f = 1.0f / std::tan(fovDegrees * kPi / 180.0f / 2.0f);
    return glm::mat4(glm::vec4(f, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1), glm::vec4(0, 0, 0.3f, 0));
}

// Looking straight down on the origin from `height`, +x up the picture.
SceneFrame topDown(float height, float fovDegrees) {
    SceneFrame frame;
    frame.camPos = {0, 0, height};
    frame.view = lookAt(frame.camPos, glm::vec3(0), glm::vec3(1, 0, 0));
    frame.proj = reverseProjection(fovDegrees);
    return frame;
}

SmackableDef prop(glm::vec3 pos, std::optional<std::string> glb = kDrum) {
    SmackableDef def;
    def.pos = pos;
    def.matrix = glm::translate(glm::mat4(1), pos);
    def.glb = std::move(glb);
    return def;
}

// A data folder holding the sample's drum and cone models, and the field and renderer over the
// props a test places.
class SmackableRendererTest : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        if (!device) return;
        folder.write("world.json", R"({"disc":"SLUS-24680","tiles":[]})");
        fs::create_directories(folder / "props");
        for (const char* name : {"drum.glb", "cone.glb"}) fs::copy_file(kSampleProps / name, folder / "props" / name);
        data = std::make_unique<GameData>(folder.path());
        textures = std::make_shared<TextureCache>(device);
    }

    void place(const std::vector<SmackableDef>& defs) {
        renderer.reset();
        CrashData crash(folder.path());
        crash.smackablesSeparate = true;
        for (SmackableDef def : defs) {
            def.id = int64_t(crash.smackables.size() + 1);
            crash.smackables.push_back(std::move(def));
        }
        field = std::make_unique<SmackableField>(crash);
        renderer = std::make_unique<SmackableRenderer>(*device, *data, *textures, *field, gpu::PixelFormat::bgra8Unorm);
    }

    // Prepares a view without a command buffer and frees its entry at once.
    void prepareView(const SceneFrame& frame) {
        const auto inFlight = renderer->prepare(frame);
        ASSERT_TRUE(inFlight);
        inFlight->store(false);
    }
    // A view that starts the loads of its models, then one that draws them.
    void prepareLoaded(const SceneFrame& frame) {
        prepareView(frame);
        ASSERT_TRUE(renderer->waitForLoads(60));
        prepareView(frame);
    }
    glm::mat4 matrix(int i) const {
        return static_cast<const glm::mat4*>(renderer->currentEntry().matrices->contents())[i];
    }

    TempFolder folder;
    std::unique_ptr<GameData> data;
    std::shared_ptr<TextureCache> textures;
    std::unique_ptr<SmackableField> field;
    std::unique_ptr<SmackableRenderer> renderer;
};

// A 16 × 16 scene-pass target cleared to black, with the scene's frame record and an empty garage
// cut-out bound as the scene renderer leaves them for its overlays.
struct ScenePass {
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::CommandBuffer> cb;
    std::shared_ptr<gpu::Texture> color, depth;
    gpu::RenderEncoder* encoder = nullptr;

    ScenePass(gpu::Device& device, const SceneFrame& frame) : queue(device.makeCommandQueue(1, "rompibles")) {
        cb = queue->commandBuffer();
        color = device.makeTexture({gpu::PixelFormat::rgba16Float, 16, 16, 1, gpu::TextureUsage::shaderReadRenderTarget});
        depth = device.makeTexture({gpu::PixelFormat::depth32Float, 16, 16, 1, gpu::TextureUsage::renderTarget});
        gpu::RenderPassDescriptor pass;
        pass.label = "escena";
        pass.color = {color, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 1}};
        pass.depth = gpu::RenderPassDepthAttachment{depth, gpu::LoadAction::clear, gpu::StoreAction::store, 0};
        encoder = &cb->makeRenderCommandEncoder(pass);
        FrameUniforms F;
        F.viewProj = frame.proj * frame.view;
        F.camPos = glm::vec4(frame.camPos, frame.time);
        F.view = frame.view;
        encoder->setVertexBytes(&F, sizeof F, 1);
        const Cutout cutout;
        encoder->setFragmentBytes(&cutout, sizeof cutout, 3);
    }
    // Both overlay passes of one view, run to completion; the picture as read back.
    std::vector<uint8_t> run(gpu::Device& device, SmackableRenderer& renderer, const SceneFrame& frame) {
        renderer.encodeOpaque(*encoder, frame);
        renderer.encodeTransparent(*encoder, frame);
        encoder->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        return readBack(device, color, 0);
    }
    static glm::vec4 pixel(const std::vector<uint8_t>& image, int x, int y) {
        const auto* h = reinterpret_cast<const uint16_t*>(image.data()) + (size_t(y) * 16 + size_t(x)) * 4;
        return {glm::unpackHalf1x16(h[0]), glm::unpackHalf1x16(h[1]), glm::unpackHalf1x16(h[2]),
                glm::unpackHalf1x16(h[3])};
    }
};

TEST_F(SmackableRendererTest, ADisabledFieldDrawsNothingYetEveryViewTakesTheNextRingEntry) {
    place({prop({0, 0, 0})});
    field->enabled = false;
    const SceneFrame frame = topDown(3, 30);
    for (int view = 0; view < SmackableRenderer::kRingSize + 1; ++view) {
        prepareView(frame);
        EXPECT_EQ(renderer->ringIndex(), view % SmackableRenderer::kRingSize);
    }
    EXPECT_TRUE(renderer->waitForLoads(0)) << "no load was started";
    EXPECT_TRUE(renderer->batches().empty());

    ScenePass pass(*device, frame);
    const auto image = pass.run(*device, *renderer, frame);
    EXPECT_EQ(renderer->drawCalls(), 0);
    EXPECT_EQ(ScenePass::pixel(image, 8, 8), glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(renderer->ringIndex(), 1);
    EXPECT_EQ(renderer->ringSize(), size_t(SmackableRenderer::kRingSize));
}

TEST_F(SmackableRendererTest, RingEntriesInFlightAreNeverRewrittenAndComeBackOnCompletion) {
    place({prop({0, 0, 0})});
    const SceneFrame frame = topDown(3, 30);
    prepareLoaded(frame);
    // More views in flight than the ring holds: each gets matrices of its own.
    std::vector<std::unique_ptr<ScenePass>> pending;
    std::set<const gpu::Buffer*> used;
    for (int view = 0; view < SmackableRenderer::kRingSize + 2; ++view) {
        auto pass = std::make_unique<ScenePass>(*device, frame);
        renderer->encodeOpaque(*pass->encoder, frame);
        pass->encoder->endEncoding();
        used.insert(renderer->currentEntry().matrices.get());
        pending.push_back(std::move(pass));
    }
    EXPECT_EQ(used.size(), size_t(SmackableRenderer::kRingSize + 2));
    for (auto& pass : pending) pass->cb->commit();
    for (auto& pass : pending) pass->cb->waitUntilCompleted();

    // Once the GPU is done the entries are reused; the ring does not grow further.
    const size_t ring = renderer->ringSize();
    for (int view = 0; view < 3; ++view) {
        ScenePass pass(*device, frame);
        pass.run(*device, *renderer, frame);
        EXPECT_TRUE(used.count(renderer->currentEntry().matrices.get()));
    }
    EXPECT_EQ(renderer->ringSize(), ring);
}

TEST_F(SmackableRendererTest, ModelsLoadInTheBackgroundAndDrawOnALaterViewOneBatchPerModel) {
    // Two drums around a cone in one cell: the groups follow their first members.
    SmackableDef turned = prop({3, 3, 0});
    turned.matrix = glm::rotate(turned.matrix, 0.5f, glm::vec3(0, 0, 1));
    place({prop({2, 1, 0}), prop({1, 2, 0}, kCone), turned, prop({1, 1, 0}, std::nullopt)});
    const SceneFrame frame = topDown(20, 60);
    prepareView(frame);
    EXPECT_TRUE(renderer->batches().empty()) << "nothing is ready on the first view";
    EXPECT_EQ(renderer->drawnObjects(), 0);
    ASSERT_TRUE(renderer->waitForLoads(60));
    prepareView(frame);
    ASSERT_EQ(renderer->batches().size(), 2u);
    EXPECT_EQ(renderer->batches()[0].mesh, renderer->mesh(kDrum));
    EXPECT_EQ(renderer->batches()[0].start, 0);
    EXPECT_EQ(renderer->batches()[0].count, 2);
    EXPECT_EQ(renderer->batches()[1].mesh, renderer->mesh(kCone));
    EXPECT_EQ(renderer->batches()[1].start, 2);
    EXPECT_EQ(renderer->batches()[1].count, 1);
    EXPECT_EQ(renderer->drawnObjects(), 3);
    EXPECT_EQ(matrix(0), field->all[0]->renderMatrix());
    EXPECT_EQ(matrix(1), field->all[2]->renderMatrix());
    EXPECT_EQ(matrix(2), field->all[1]->renderMatrix());

    // A prop in flight comes after the resting ones, drawn where its motion took it.
    Smackable& flying = *field->all[0];
    flying.state = Smackable::State::moving;
    flying.pos = {2, 2, 1};
    field->active.push_back(&flying);
    prepareView(frame);
    ASSERT_EQ(renderer->batches().size(), 2u);
    EXPECT_EQ(renderer->batches()[0].mesh, renderer->mesh(kCone));
    EXPECT_EQ(renderer->drawnObjects(), 3);
    EXPECT_EQ(glm::vec3(matrix(2)[3]), glm::vec3(2, 2, 1));
}

TEST_F(SmackableRendererTest, AModelThatFailedToLoadIsNeverTriedAgain) {
    struct Case {
        const char* what;
        std::string contents;  // empty: no file at all
    };
    const Case cases[] = {
        {"missing", ""},
        {"not a model", "esto no es un modelo"},
        {"a header and nothing else", std::string("glTF\x02\0\0\0\xff\xff\0\0", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "props/" + std::string(c.what) + ".glb";
        if (!c.contents.empty()) folder.write(name, c.contents);
        place({prop({0, 0, 0}, name)});
        const SceneFrame frame = topDown(3, 30);
        prepareLoaded(frame);
        EXPECT_TRUE(renderer->failed(name));
        EXPECT_TRUE(renderer->batches().empty());

        // A good model under that name later changes nothing.
        fs::copy_file(kSampleProps / "drum.glb", folder / name, fs::copy_options::overwrite_existing);
        prepareLoaded(frame);
        EXPECT_EQ(renderer->mesh(name), nullptr);
        EXPECT_TRUE(renderer->waitForLoads(0)) << "no new load was queued";
        EXPECT_TRUE(renderer->batches().empty());
    }
}

TEST_F(SmackableRendererTest, PropsOutsideTheViewOrBeyondTheRadiusAreCulled) {
    // Looking down +x from 2 m up with a 60° field of view.
    SceneFrame frame;
    frame.camPos = {0, 0, 2};
    frame.view = lookAt(frame.camPos, glm::vec3(10, 0, 2), glm::vec3(0, 0, 1));
    frame.proj = reverseProjection(60);
    place({
        prop({20, 0, 0}),    // ahead
        prop({-20, 0, 0}),   // behind
        prop({20, 30, 0}),   // well left of the view
        prop({20, 13, 0}),   // just outside on the left, but its box reaches in
        prop({300, 0, 0}),   // ahead, beyond the draw radius
    });
    prepareLoaded(frame);
    ASSERT_EQ(renderer->batches().size(), 1u);
    EXPECT_EQ(renderer->drawnObjects(), 2);
    EXPECT_EQ(glm::vec3(matrix(0)[3]), glm::vec3(20, 0, 0));
    EXPECT_EQ(glm::vec3(matrix(1)[3]), glm::vec3(20, 13, 0));

    // A degenerate projection has no plane that rejects anything; the radius still holds.
    frame.proj = glm::mat4(0);
    prepareView(frame);
    EXPECT_EQ(renderer->drawnObjects(), 4);
}

TEST_F(SmackableRendererTest, AViewHoldsTheFirst4096InstancesInModelOrder) {
    std::vector<SmackableDef> defs;
    for (int i = 0; i < 5000; ++i) defs.push_back(prop({float(i % 100) - 50, float(i / 100) - 25, 0}, kCone));
    defs.push_back(prop({0, 0, 0}));  // a drum after them has no room left
    place(defs);
    prepareLoaded(topDown(100, 90));
    ASSERT_EQ(renderer->batches().size(), 1u);
    EXPECT_EQ(renderer->batches()[0].count, SmackableRenderer::kMaxInstances);
    EXPECT_EQ(renderer->drawnObjects(), SmackableRenderer::kMaxInstances);
    EXPECT_TRUE(renderer->mesh(kDrum)) << "its model was still loaded";
}

TEST_F(SmackableRendererTest, EachPassDrawsItsKindsAndAdditiveOrWaterRangesNeverDraw) {
    place({prop({0, 0, 0})});
    const SceneFrame frame = topDown(3, 30);
    prepareLoaded(frame);
    const std::shared_ptr<GPUMesh> drum = renderer->mesh(kDrum);
    ASSERT_TRUE(drum);
    ASSERT_EQ(drum->draws.size(), 2u);
    using K = MaterialKind;
    struct Case {
        K first, second;
        int opaqueDraws, allDraws;
    };
    const Case cases[] = {
        {K::opaque, K::mask, 2, 2},     {K::opaque, K::blend, 1, 2}, {K::shadow, K::blend, 0, 2},
        {K::additive, K::water, 0, 0}, {K::water, K::mask, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.first) * 10 + int(c.second));
        drum->draws[0].kind = c.first;
        drum->draws[1].kind = c.second;
        ScenePass pass(*device, frame);
        renderer->encodeOpaque(*pass.encoder, frame);
        EXPECT_EQ(renderer->drawCalls(), c.opaqueDraws);
        renderer->encodeTransparent(*pass.encoder, frame);
        EXPECT_EQ(renderer->drawCalls(), c.allDraws);
        pass.encoder->endEncoding();
        pass.cb->commit();
        pass.cb->waitUntilCompleted();
    }
}

TEST_F(SmackableRendererTest, APropInViewIsDrawnInItsColourWhereItStands) {
    // A drum under the camera, a gone one beside it; seen from 3 m up, 0.56 m either side.
    place({prop({0, 0, 0}), prop({0, 0.45f, 0})});
    field->all[1]->state = Smackable::State::gone;
    const SceneFrame frame = topDown(3, 30);
    prepareLoaded(frame);
    ASSERT_EQ(renderer->drawnObjects(), 1);
    ScenePass pass(*device, frame);
    const auto image = pass.run(*device, *renderer, frame);
    EXPECT_EQ(renderer->drawCalls(), 2);

    // The world's opaque stage, unlit: the drum's blue body display-encoded, without fog.
    const glm::vec4 top = ScenePass::pixel(image, 8, 8);
    EXPECT_NEAR(top.r, 0.349f, 0.01f);
    EXPECT_NEAR(top.g, 0.584f, 0.01f);
    EXPECT_NEAR(top.b, 0.906f, 0.01f);
    EXPECT_EQ(top.a, 1.0f);
    // +y is the picture's left: the gone drum leaves its side of the picture clear.
    EXPECT_EQ(ScenePass::pixel(image, 0, 8), glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(ScenePass::pixel(image, 15, 8), glm::vec4(0, 0, 0, 1));
}

}  // namespace smackrender_test
}  // namespace sorvanne::test
