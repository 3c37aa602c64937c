/*
 * Checks how instances are gathered into batches and drawn, first by reading the filled buffers
 * and then by reading pixels. A test opens a view, opens a batch for a mesh, then takes instances
 * and writes their matrices and record in place; the order matters, since an instance asked for
 * with no open batch is refused. The drawing test runs the gathered batches through one pass after
 * another into a tiny half-float target, reads it back and finds the instances by their colours.
 */
#include "render/InstancedModels.h"

#include "core/MathUtil.h"
#include "core/Vertex.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderEncoder.h"
#include "render/GPUMesh.h"
#include "render/ShaderCommon.h"
#include "render/TextureCache.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

namespace sorvanne::test {
namespace instanced_test {

namespace gpu = platform::gpu;
using Pass = InstancedModels::Pass;

// Two matrices an instance, of which the stages below place the model by the second.
constexpr InstancedModels::Layout kTwoSlots{.maxInstances = 5, .matricesPerInstance = 2, .records = true};

// Each instance in its record's colour.
const char* const kSlotVertex = R"GLSL(
layout(location = 0) out vec4 vColor;
void main() {
    vec3 normal;
    placeVertex(instanceMatrix(1), normal);
    vColor = instanceRecord();
}
)GLSL";

// Location 0 must match the vertex stage's output. The four corners of a square carry the same
// record, so interpolation leaves the colour flat and the picture can be searched for the exact
// value.
const char* const kColourFragment = R"GLSL(
layout(location = 0) in vec4 vColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = vColor; }
)GLSL";

// Two 2 m squares: the first around the origin, the second 3 m along +y. The ranges are
// (kind, square, visible, part).
std::shared_ptr<GPUMesh> twoSquares(gpu::Device& device,
                                    std::initializer_list<std::tuple<MaterialKind, int, bool, int>> ranges) {
    Vertex v[8];
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 8; ++i) {
        // Vertices 0 to 3 are the square at the origin, 4 to 7 the same corners moved to y = 2 …
        // 4.
        v[i].px = corners[i % 4][0];
        v[i].py = corners[i % 4][1] + (i < 4 ? 0.0f : 3.0f);
    }
    // Six indices a square, the second six pointing at vertices 4 to 7, so a range picks its
    // square by its start alone: square 1 starts at index 6.
    const uint32_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    auto mesh = std::make_shared<GPUMesh>();
    mesh->vertexBuffer = device.makeBuffer(sizeof v);
    mesh->indexBuffer = device.makeBuffer(sizeof indices);
    std::memcpy(mesh->vertexBuffer->contents(), v, sizeof v);
    std::memcpy(mesh->indexBuffer->contents(), indices, sizeof indices);
    for (const auto& [kind, square, visible, part] : ranges) {
        DrawRange range;
        range.kind = kind;
        range.indexStart = 6 * square;
        range.indexCount = 6;
        range.visible = visible;
        range.part = part;
        mesh->draws.push_back(range);
    }
    return mesh;
}

class InstancedModelsTest : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        // With no device nothing is built and the three members stay null.
        if (!device) return;
        textures = std::make_unique<TextureCache>(device);
        models = std::make_unique<InstancedModels>(*device, *textures, kTwoSlots);
        square = twoSquares(*device, {{MaterialKind::opaque, 0, true, 0}});
    }

    // Declared before the models, which are built from it: members are destroyed in reverse, so
    // the models go first.
    std::unique_ptr<TextureCache> textures;
    std::unique_ptr<InstancedModels> models;
    std::shared_ptr<GPUMesh> square;
};

// The five places of the view are shared by its batches. Two go to the first mesh and three to the
// last, with a null mesh and an unused batch in between to show that neither takes a place.
TEST_F(InstancedModelsTest, InstancesFillTheOpenBatchInOrderUntilTheViewIsFull) {
    auto other = twoSquares(*device, {{MaterialKind::opaque, 0, true, 0}});
    auto empty = twoSquares(*device, {{MaterialKind::opaque, 0, true, 0}});
    ASSERT_TRUE(models->beginView());
    // Every instance's matrices and record are its own: numbered by instance.
    auto add = [&](int expected) {
        // A negative number means the instance must be refused. The early return keeps the empty
        // result from being written through.
        const InstancedModels::Instance instance = models->addInstance();
        ASSERT_EQ(bool(instance), expected >= 0);
        if (!instance) return;
        ASSERT_EQ(instance.matrices.size(), 2u);
        for (glm::mat4& m : instance.matrices) m = glm::mat4(float(expected));
        *instance.record = glm::vec4(float(expected));
    };
    ASSERT_TRUE(models->beginBatch(square));
    add(0);
    add(1);
    // A model not loaded yet takes no instances, nor does the batch before it.
    EXPECT_FALSE(models->beginBatch(nullptr));
    // Three of the five places are still free here, so the refusal comes from the closed batch and
    // not from a full view.
    add(-1);
    // A batch that gets no instance never shows up.
    ASSERT_TRUE(models->beginBatch(empty));
    // Opening this batch right after one without instances drops that one, and the numbering goes
    // on at 2.
    ASSERT_TRUE(models->beginBatch(other));
    for (int i = 2; i < 5; ++i) add(i);
    // The batch is still open, but instances 0 to 4 have used up the view.
    add(-1);

    // Three batches were opened with a mesh and two remain. Their instances lie back to back: the
    // first covers 0 and 1, the second starts at 2 and covers 2 to 4.
    ASSERT_EQ(models->batches().size(), 2u);
    EXPECT_EQ(models->batches()[0].mesh, square);
    EXPECT_EQ(models->batches()[0].start, 0);
    EXPECT_EQ(models->batches()[0].count, 2);
    EXPECT_EQ(models->batches()[1].mesh, other);
    EXPECT_EQ(models->batches()[1].start, 2);
    EXPECT_EQ(models->batches()[1].count, 3);
    EXPECT_EQ(models->instanceCount(), 5);
    // Reads what the instances wrote through their views of the buffers. Matrices are packed two
    // an instance and records one: instance 3 owns matrices 6 and 7 and record 3.
    const auto* mats = static_cast<const glm::mat4*>(models->currentEntry().matrices->contents());
    const auto* records = static_cast<const glm::vec4*>(models->currentEntry().records->contents());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(mats[2 * i], glm::mat4(float(i))) << i;
        EXPECT_EQ(mats[2 * i + 1], glm::mat4(float(i))) << i;
        EXPECT_EQ(records[i], glm::vec4(float(i))) << i;
    }

    // The next view starts empty, with no batch open.
    ASSERT_TRUE(models->beginView());
    EXPECT_TRUE(models->batches().empty());
    EXPECT_EQ(models->instanceCount(), 0);
    add(-1);
}

// Looking down from 20 m on a 16 × 16 HDR target cleared to blue, +x up the picture and +y to its
// left, 0.67 m a pixel.
struct TopDownPass {
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::CommandBuffer> cb;
    std::shared_ptr<gpu::Texture> color, depth;
    // Borrowed from the command buffer, which the struct keeps alive beside it.
    gpu::RenderEncoder* encoder = nullptr;

    explicit TopDownPass(gpu::Device& device) : queue(device.makeCommandQueue(1, "instancias")) {
        cb = queue->commandBuffer();
        color = device.makeTexture({gpu::PixelFormat::rgba16Float, 16, 16, 1, gpu::TextureUsage::shaderReadRenderTarget});
        depth = device.makeTexture({gpu::PixelFormat::depth32Float, 16, 16, 1, gpu::TextureUsage::renderTarget});
        gpu::RenderPassDescriptor pass;
        pass.label = "escena";
        pass.color = {color, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 1, 1}};
        // Depth is reversed, so the far end is 0 and that is the clear value.
        pass.depth = gpu::RenderPassDepthAttachment{depth, gpu::LoadAction::clear, gpu::StoreAction::store, 0};
        encoder = &cb->makeRenderCommandEncoder(pass);
        // Half the field of view is 15°. At 20 m that shows 20 × tan 15° = 5.36 m either side of
        // the centre, and 10.72 m over 16 pixels is the 0.67 m a pixel.
        const float f = 1.0f / std::tan(15.0f * kPi / 180.0f);
        FrameUniforms F;
        F.viewProj = glm::mat4(glm::vec4(f, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1),
                               glm::vec4(0, 0, 0.3f, 0)) *
                     lookAt({0, 0, 20}, glm::vec3(0), glm::vec3(1, 0, 0));
        encoder->setVertexBytes(&F, sizeof F, 1);
    }

    std::vector<uint8_t> finish(gpu::Device& device) {
        // The encoder has to end before the commit, and the wait has to come before the read, or
        // the texture could be read before the GPU has written it.
        encoder->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        return readBack(device, color, 0);
    }

    static glm::vec4 pixel(const std::vector<uint8_t>& image, int x, int y) {
        // A texel is four half floats and rows are 16 texels with no padding: pixel (8, 8) starts
        // at half (8 × 16 + 8) × 4 = 544.
        const auto* h = reinterpret_cast<const uint16_t*>(image.data()) + (size_t(y) * 16 + size_t(x)) * 4;
        return {glm::unpackHalf1x16(h[0]), glm::unpackHalf1x16(h[1]), glm::unpackHalf1x16(h[2]),
                glm::unpackHalf1x16(h[3])};
    }
};

TEST_F(InstancedModelsTest, EachInstanceLandsByItsOwnSlotInItsOwnColourAndOnlyAcceptedRangesOfThePassDraw) {
    const std::string frame = kShaderFrameGLSL;
    // The pieces are joined in order of use: the test's main function calls helpers that the
    // strings before it must have declared.
    const auto vertex = device->makeFunction("vs_prueba_instancias", gpu::ShaderStage::vertex,
                                             frame + InstancedModels::vertexGLSL(kTwoSlots) + kSlotVertex);
    const auto fragment = device->makeFunction("fs_prueba_instancias", gpu::ShaderStage::fragment,
                                               frame + kColourFragment);
    // Each pass is given the material kinds it draws. Additive is given to neither, which is what
    // leaves the sign's additive range out.
    models->addPipeline(Pass::opaque, {MaterialKind::opaque, MaterialKind::mask}, "instancias", vertex, fragment,
                        gpu::BlendMode::none);
    models->addPipeline(Pass::transparent, {MaterialKind::blend}, "instancias transparentes", vertex, fragment,
                        gpu::BlendMode::alpha);
    // Only the first square may show: the second's ranges are hidden, of a kind no pass draws, or
    // refused by the owner (part 7).
    auto sign = twoSquares(*device, {{MaterialKind::opaque, 0, true, 0},
                                     {MaterialKind::mask, 1, false, 0},
                                     {MaterialKind::additive, 1, true, 0},
                                     {MaterialKind::mask, 1, true, 7},
                                     {MaterialKind::blend, 1, true, 7}});

    // A red square 3 m to the left; a green sign 3 m up and right, a blue-green one 3 m down and
    // right. Slot 0 is all zero: a model placed by it would vanish.
    ASSERT_TRUE(models->beginView());
    const struct {
        std::shared_ptr<GPUMesh> mesh;
        glm::vec3 pos;
        glm::vec4 colour;
    } placed[] = {
        {square, {0, 3, 0}, {1, 0, 0, 1}}, {sign, {3, -3, 0}, {0, 1, 0, 1}}, {sign, {-3, -3, 0}, {0, 1, 1, 1}}};
    std::shared_ptr<GPUMesh> open;
    // A new batch is opened only when the mesh changes, so the two signs, being neighbours, share
    // one.
    for (const auto& p : placed) {
        if (p.mesh != open) {
            open = p.mesh;
            ASSERT_TRUE(models->beginBatch(open));
        }
        const InstancedModels::Instance instance = models->addInstance();
        instance.matrices[0] = glm::mat4(0);
        instance.matrices[1] = glm::translate(glm::mat4(1), p.pos);
        *instance.record = p.colour;
    }
    ASSERT_EQ(models->batches().size(), 2u);

    TopDownPass pass(*device);
    auto accept = [](size_t, const DrawRange& range) { return range.part != 7; };
    // One call for the square's range and one for the sign's first range, the latter covering both
    // signs at once. In the transparent pass the only blend range is part 7, so the count there is
    // 0.
    EXPECT_EQ(models->draw(*pass.encoder, Pass::opaque, accept), 2);
    EXPECT_EQ(models->draw(*pass.encoder, Pass::transparent, accept), 0);
    const auto image = pass.finish(*device);

    // Where each colour lands on average, in pixels from the centre: +x up, +y left.
    for (size_t i = 0; i < std::size(placed); ++i) {
        const auto& p = placed[i];
        glm::vec2 sum(0);
        int count = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (glm::distance(TopDownPass::pixel(image, x, y), p.colour) < 1e-3f) {
                    // Turns a pixel into metres from the centre. Row 0 is the top, hence +x, and
                    // column 0 the left, hence +y: a square at y = 3 is centred near column 3.
                    sum += glm::vec2(7.5f - float(y), 7.5f - float(x)) * 0.67f;
                    ++count;
                }
        // A 2 m square covers about 3 × 3 pixels, so more than three leaves room for edges falling
        // between pixel centres.
        ASSERT_GT(count, 3) << "instance " << i;
        // The tolerance is about one pixel. If a sign's second square showed too, it would pull
        // the average 1.5 m along +y and fail here.
        EXPECT_NEAR(glm::distance(sum / float(count), glm::vec2(p.pos)), 0, 0.7f) << "instance " << i;
    }
    // This pixel lies within half a metre of the origin, where a model left unmoved would cover
    // the clear colour.
    EXPECT_EQ(TopDownPass::pixel(image, 8, 8), glm::vec4(0, 0, 1, 1)) << "nothing drawn in the middle";
}

}  // namespace instanced_test
}  // namespace sorvanne::test
