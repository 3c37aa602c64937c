/*
 * Checks what the AI renderer prepares for a view and what it then draws. Some tests call prepare
 * and read the batches, matrices, glow records and flares from the current ring entry. Others
 * encode the passes into a 16 × 16 target and judge the pixels. Cars, then barriers, then spike
 * strips share 96 instances a view, so many expectations are positions within that budget. A ring
 * entry belongs to its view until its in-flight flag is cleared or the GPU has finished, which is
 * why the helpers release or wait before going on.
 */
#include "ai/AIRenderer.h"

#include "ai/AITesting.h"
#include "ai/PoliceManager.h"
#include "core/Vertex.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderEncoder.h"
#include "render/GPUMesh.h"
#include "render/ShaderCommon.h"
#include "render/TextureCache.h"
#include "vehicle/Damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <set>

namespace sorvanne::test {
namespace airender_test {

namespace gpu = platform::gpu;

// Reverse depth, near plane 0.3 m, no far plane: the engine's projection.
glm::mat4 reverseProjection(float fovDegrees, float aspect) {
    // f is the cotangent of half the field of view. With these columns clip z is a constant 0.3
    // and clip w is the distance, so depth is 0.3 / distance: 1 at the near plane, 0.015 at 20 m,
    // and towards 0 far away.
    const float f = 1.0f / std::tan(fovDegrees * kPi / 180.0f / 2.0f);
    return glm::mat4(glm::vec4(f / aspect, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1),
                     glm::vec4(0, 0, 0.3f, 0));
}

// A camera 20 m above the origin looking straight down, +x up the picture.
SceneFrame topDown(float fovDegrees = 60) {
    SceneFrame frame;
    frame.camPos = {0, 0, 20};
    // The up vector is +x because the view runs along z; an up vector of +z would be parallel to
    // it and leave the picture's orientation undefined.
    frame.view = lookAt(frame.camPos, glm::vec3(0), glm::vec3(1, 0, 0));
    frame.proj = reverseProjection(fovDegrees, 1);
    return frame;
}

// A flat 4 m × 2 m roof 1 m up, one opaque red range on the body slot.
std::shared_ptr<GPUMesh> roofMesh(gpu::Device& device, std::array<float, 4> color = {1, 0, 0, 1}) {
    // Positions are the one thing set here; the remaining vertex fields keep the defaults of
    // Vertex.
    Vertex v[4];
    const float corners[4][2] = {{-2, -1}, {2, -1}, {2, 1}, {-2, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i].px = corners[i][0];
        v[i].py = corners[i][1];
        v[i].pz = 1;
    }
    // Both triangles run counter-clockwise when seen from above, so the roof faces the camera.
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    auto mesh = std::make_shared<GPUMesh>();
    mesh->vertexBuffer = device.makeBuffer(sizeof v);
    mesh->indexBuffer = device.makeBuffer(sizeof indices);
    std::memcpy(mesh->vertexBuffer->contents(), v, sizeof v);
    std::memcpy(mesh->indexBuffer->contents(), indices, sizeof indices);
    DrawRange range;
    range.indexCount = 6;
    range.color = color;
    range.cutoff = 0;
    mesh->draws.push_back(range);
    return mesh;
}

std::shared_ptr<AIModel> meshModel(gpu::Device& device, const std::string& name) {
    // A copy, so that mesh and flares can be replaced here without touching the model boxModel
    // returned. 2.3 and 1.0 are the half length and half width that the shadow test scales.
    auto model = std::make_shared<AIModel>(*boxModel(name, 2.3f, 1.0f));
    model->mesh = roofMesh(device);
    model->flares = {{{0, 0.5f, 1.5f}, AIModel::FlareKind::red},
                     {{0, -0.5f, 1.5f}, AIModel::FlareKind::blue},
                     {{0, 0, 1.5f}, AIModel::FlareKind::white}};
    return model;
}

RoadGraph straightRoad() {
    RoadGraph g;
    const int from = g.node({-1000, 0, 0}), to = g.node({1000, 0, 0});
    g.seg(from, to);
    return g;
}

class AIRendererTest : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        if (!device) return;
        textures = std::make_shared<TextureCache>(device);
        world = std::make_unique<SmallAIWorld>(straightRoad());
        // The renderer is given a reference to the world inside the holder, so the world is
        // created first. Being declared after it, the renderer is also destroyed before it.
        renderer = std::make_unique<AIRenderer>(device, textures, *world->world, gpu::PixelFormat::bgra8Unorm);
        carModel = meshModel(*device, "COPMIDSIZE");
    }
    void TearDown() override {
        // The flag is static and some tests switch it on. Clearing it here keeps it from reaching
        // the next test even when an assertion ended this one early.
        AIRenderer::externalFlares = false;
        GPUTest::TearDown();
    }

    AIVehicle& add(glm::vec3 pos, std::shared_ptr<const AIModel> model = nullptr, AIVehicle::Kind kind = CarKind::traffic,
                   std::vector<std::shared_ptr<AIVehicle>>* list = nullptr) {
        // Each car takes the next id, which matters beyond identity: the phase of a cop's flares
        // is derived from it.
        auto v = std::make_shared<AIVehicle>(++world->world->nextID, kind, model ? model : carModel, "copmidsize");
        v->pos = pos;
        (list ? *list : world->world->vehicles).push_back(v);
        // The list's shared pointer keeps the car alive, so the reference holds until that list is
        // cleared. Adding more cars does not move it.
        return *v;
    }

    // Prepares a view without a command buffer and frees its entry at once.
    void prepareView(const SceneFrame& frame) {
        const auto inFlight = renderer->prepare(frame);
        ASSERT_TRUE(inFlight);
        // The flag would normally be cleared when the GPU is done. No command buffer exists here,
        // so it is cleared by hand to free the entry for later views; its contents remain readable
        // until then.
        inFlight->store(false);
    }
    std::vector<AIRenderer::FlareRecord> flares() const {
        // The records are copied out of the buffer, so a result stays valid after the next
        // prepare.
        const auto* f = static_cast<const AIRenderer::FlareRecord*>(renderer->currentEntry().flares->contents());
        return {f, f + renderer->flareCount()};
    }
    glm::vec4 inst(int i) const { return static_cast<const glm::vec4*>(renderer->currentEntry().inst->contents())[i]; }

    std::shared_ptr<TextureCache> textures;
    std::unique_ptr<SmallAIWorld> world;
    std::unique_ptr<AIRenderer> renderer;
    std::shared_ptr<AIModel> carModel;
};

TEST_F(AIRendererTest, OnlyTheFirst96InGroupOrderAreDrawnAndEachModelIsOneBatch) {
    auto other = meshModel(*device, "TRAFFICVAN");
    // Alternating models: the groups follow their first members, members keep list order.
    for (int i = 0; i < 100; ++i) add({float(i % 10) - 5, float(i / 10) - 5, 0}, i % 2 ? other : carModel);
    // Culled: behind the camera, and 900 m away straight below the view axis.
    add({0, 0, 40});
    // With the camera at 20 m, this car is 900 m away and the one above it 20 m behind the lens.
    // Neither may use up an instance.
    add({0, 0, -880});
    prepareView(topDown());
    ASSERT_EQ(renderer->batches().size(), 2u);
    EXPECT_EQ(renderer->batches()[0].mesh, carModel->mesh);
    EXPECT_EQ(renderer->batches()[0].start, 0);
    EXPECT_EQ(renderer->batches()[0].count, 50);
    EXPECT_EQ(renderer->batches()[1].mesh, other->mesh);
    EXPECT_EQ(renderer->batches()[1].start, 50);
    // The first model's 50 cars fit whole, which leaves 96 - 50 = 46 for the second. The four cars
    // dropped are thus the last of the second group, not the last four of the list.
    EXPECT_EQ(renderer->batches()[1].count, 46);
    EXPECT_EQ(renderer->shadowQuads().size(), 96u);

    // Instance 50 is the first van: the second car of the list, at (-4, -5).
    const auto* mats = static_cast<const glm::mat4*>(renderer->currentEntry().mats->contents());
    // Each instance occupies kPartSlots consecutive matrices, so multiplying by it lands on the
    // body slot of instance 50.
    EXPECT_EQ(glm::vec3(mats[50 * AIModel::kPartSlots][3]), glm::vec3(-4, -5, 0));
}

TEST_F(AIRendererTest, BlobShadowsSkipTheHelicopterByModelNameAndFarCars) {
    auto heli = meshModel(*device, "COPHELI");
    const struct {
        const char* what;
        std::shared_ptr<const AIModel> model;
        std::string typeName;
        float distance;
        bool shadow;
    } cases[] = {
        {"helicopter under another type name", heli, "heli", 20, false},
        {"car whose type is named like the helicopter", carModel, "copheli", 20, true},
        {"car at 240 m", carModel, "car", 240, true},
        {"car at 260 m", carModel, "car", 260, false},
    };
    for (const auto& c : cases) {
        // Helicopters live in a list of their own, so both lists are emptied between cases.
        world->world->vehicles.clear();
        world->world->airVehicles.clear();
        // Straight below the camera, c.distance from it.
        AIVehicle& v = add({0, 0, 20 - c.distance}, c.model, CarKind::traffic,
                           c.model == heli ? &world->world->airVehicles : nullptr);
        v.typeName = c.typeName;
        SceneFrame frame = topDown();
        prepareView(frame);
        // Every case still makes one batch, the car at 260 m included: what distance or model
        // removes is the shadow, not the vehicle.
        ASSERT_EQ(renderer->batches().size(), 1u) << c.what;
        EXPECT_EQ(renderer->shadowQuads().size(), c.shadow ? 1u : 0u) << c.what;
    }
}

TEST_F(AIRendererTest, ShadowQuadCoversTheFootprintLiftedAndGlowFollowsBrakesAndCopLights) {
    auto shifted = std::make_shared<AIModel>(*carModel);
    shifted->local = glm::translate(glm::mat4(1), glm::vec3(0.4f, 0, 0.2f));  // alignment only
    // All four cars share model and place, so they form one group in list order and instance i is
    // the i-th car added.
    AIVehicle& braking = add({1, 2, 0}, shifted);
    braking.braking = true;
    AIVehicle& cop = add({1, 2, 0}, shifted, CarKind::cop);
    cop.lights = true;
    add({1, 2, 0}, shifted, CarKind::cop);  // lights off
    AIVehicle& trafficLit = add({1, 2, 0}, shifted);
    trafficLit.lights = true;
    // Flares are handed over to someone else, so none are counted below although a cop has its
    // lights on. The glow records must not change with it.
    AIRenderer::externalFlares = true;
    prepareView(topDown());

    const glm::mat4 q = renderer->shadowQuads()[0];
    // The quad reaches 1.2 times the half length, 2.76 m, and 1.18 times the half width from its
    // centre.
    EXPECT_EQ(glm::vec3(q[0]), glm::vec3(1.2f * 2.3f, 0, 0));
    EXPECT_EQ(glm::vec3(q[1]), glm::vec3(0, 1.18f * 1.0f, 0));
    EXPECT_EQ(glm::vec3(q[2]), glm::vec3(0, 0, 1));
    // The centre is the car's own position raised by 0.1 m. The model's alignment of 0.4 and 0.2
    // must not leak into it.
    EXPECT_NEAR(glm::distance(glm::vec3(q[3]), glm::vec3(1, 2, 0.1f)), 0, 1e-5f);

    // The first number is 1.0 while braking and 0.15 otherwise. The second is 0.35 and drops to 0
    // for a cop with its lights on.
    EXPECT_EQ(inst(0), glm::vec4(1.0f, 0.35f, 0, 0));   // braking traffic
    EXPECT_EQ(inst(1), glm::vec4(0.15f, 0.0f, 0, 0));   // cop, lights on
    EXPECT_EQ(inst(2), glm::vec4(0.15f, 0.35f, 0, 0));  // cop, lights off
    EXPECT_EQ(inst(3), glm::vec4(0.15f, 0.35f, 0, 0));  // traffic, lights flag means nothing
    EXPECT_EQ(renderer->flareCount(), 0);
}

TEST_F(AIRendererTest, CopFlaresNeedLitUndamagedLightBarsWithin700m) {
    // Shifting this mask by one marks a neighbouring part, which must leave the flares alone.
    const uint32_t lightBar = 1u << *DamageParts::index("COP_LIGHTS");
    auto plain = meshModel(*device, "COPPLAIN");  // no damage parts: a broken bit means nothing
    auto parts = meshModel(*device, "COPPARTS");
    parts->hasDamageParts = true;
    const struct {
        const char* what;
        std::shared_ptr<const AIModel> model;
        bool lights;
        float total;
        uint32_t broken;
        float distance;
        int flares;
    } cases[] = {
        {"lit", parts, true, 0, 0, 20, 1},
        {"lights off", parts, false, 0, 0, 20, 0},
        {"destroyed", parts, true, 1, 0, 20, 0},
        {"light bar broken", parts, true, 0, lightBar, 20, 0},
        {"broken but no damage parts", plain, true, 0, lightBar, 20, 1},
        {"other part broken", parts, true, 0, lightBar << 1, 20, 1},
        {"690 m", parts, true, 0, 0, 690, 1},
        {"710 m", parts, true, 0, 0, 710, 0},
    };
    for (const auto& c : cases) {
        world->world->vehicles.clear();
        AIVehicle& v = add({0, 0, 20 - c.distance}, c.model, CarKind::cop);
        v.lights = c.lights;
        v.damage.total = c.total;
        v.damage.brokenSlots = c.broken;
        v.yaw = kPi / 2;
        // T = 0: red lit, blue dark, the white strobe off.
        SceneFrame frame = topDown();
        // The flare cycle runs on time + 0.7 * id. Ids keep rising across the cases, so the time
        // is set to cancel the id: for id 5 it is -3.5 and the cycle stands at 0.
        frame.time = -0.7f * float(v.id);
        prepareView(frame);
        ASSERT_EQ(renderer->flareCount(), c.flares) << c.what;
        if (c.flares == 0) continue;
        // Reached only with a flare present, since the cases expecting none have already
        // continued.
        const AIRenderer::FlareRecord f = flares()[0];
        // The red marker at car-space (0, 0.5, 1.5), turned a quarter to the left.
        EXPECT_NEAR(glm::distance(glm::vec3(f.posSize), glm::vec3(-0.5f, 0, 21.5f - c.distance)), 0, 1e-4f) << c.what;
        // The marker height of 1.5 m on a car at z = 20 - distance gives the 21.5 - distance
        // compared above. The fourth number is the flare's size.
        EXPECT_EQ(f.posSize.w, 0.55f);
        EXPECT_NEAR(glm::distance(glm::vec3(f.color), glm::vec3(6.0f, 0.48f, 0.18f)), 0, 1e-4f) << c.what;
        EXPECT_EQ(f.color.w, 1.0f);
    }

    // Ids 3 apart are 2.1 s apart in the cycle: red on one, blue on the other.
    world->world->vehicles.clear();
    // add increments before use, so the first car gets id 11. Setting nextID to 13 then gives the
    // second one 14, and 3 * 0.7 = 2.1 s separates them.
    world->world->nextID = 10;
    AIVehicle& a = add({0, 0, 0}, parts, CarKind::cop);
    world->world->nextID = a.id + 2;
    AIVehicle& b = add({0, 0, 0}, parts, CarKind::cop);
    a.lights = b.lights = true;
    SceneFrame frame = topDown();
    frame.time = -0.7f * float(a.id);
    prepareView(frame);
    // Each car shows one flare at this moment, and they come in list order, so index 0 is the
    // first car and index 1 the second.
    ASSERT_EQ(renderer->flareCount(), 2);
    EXPECT_GT(flares()[0].color.r, flares()[0].color.b);
    EXPECT_GT(flares()[1].color.b, flares()[1].color.r);

    AIRenderer::externalFlares = true;
    prepareView(frame);
    EXPECT_EQ(renderer->flareCount(), 0);
}

// A 16 × 16 scene-pass target, cleared to blue, with the world's frame record bound.
struct ScenePassTarget {
    std::shared_ptr<gpu::Texture> color, depth;
    gpu::RenderEncoder* encoder = nullptr;

    // Opens the render pass on the command buffer. The caller has to end the encoder before
    // committing.
    ScenePassTarget(gpu::Device& device, gpu::CommandBuffer& cb, const SceneFrame& frame) {
        color = device.makeTexture({gpu::PixelFormat::rgba16Float, 16, 16, 1, gpu::TextureUsage::shaderReadRenderTarget});
        depth = device.makeTexture({gpu::PixelFormat::depth32Float, 16, 16, 1, gpu::TextureUsage::renderTarget});
        gpu::RenderPassDescriptor pass;
        pass.label = "escena";
        pass.color = {color, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 1, 1}};
        // Depth is cleared to 0 because with reversed depth that is the far end; anything drawn
        // has a larger value.
        pass.depth = gpu::RenderPassDepthAttachment{depth, gpu::LoadAction::clear, gpu::StoreAction::store, 0};
        encoder = &cb.makeRenderCommandEncoder(pass);
        FrameUniforms F;
        F.viewProj = frame.proj * frame.view;
        // The fourth component carries the scene time along with the camera position.
        F.camPos = glm::vec4(frame.camPos, frame.time);
        // Sky and ground are equally white, so the direction of a surface makes no difference and
        // the pixels can be compared with the material colours.
        F.lightSky = F.lightGround = glm::vec4(1);
        F.view = frame.view;
        encoder->setVertexBytes(&F, sizeof F, 1);
    }

    static glm::vec4 pixel(const std::vector<uint8_t>& image, int x, int y) {
        // Rows are 16 pixels of four half floats with no padding: pixel (3, 2) starts at half
        // number (2 * 16 + 3) * 4 = 140.
        const auto* h = reinterpret_cast<const uint16_t*>(image.data()) + (size_t(y) * 16 + size_t(x)) * 4;
        return {glm::unpackHalf1x16(h[0]), glm::unpackHalf1x16(h[1]), glm::unpackHalf1x16(h[2]),
                glm::unpackHalf1x16(h[3])};
    }
};

// The renderer's passes of one view into a ScenePassTarget, read back once the GPU is done.
std::vector<uint8_t> drawView(gpu::Device& device, AIRenderer& renderer, const SceneFrame& frame,
                              bool transparent = true) {
    auto queue = device.makeCommandQueue(1, "IA");
    auto cb = queue->commandBuffer();
    ScenePassTarget target(device, *cb, frame);
    // The opaque pass goes first and the transparent one follows for the same frame, on the same
    // encoder.
    renderer.encodeOpaque(*target.encoder, frame);
    if (transparent) renderer.encodeTransparent(*target.encoder, frame);
    target.encoder->endEncoding();
    cb->commit();
    // The texture has its final contents only once the GPU has finished, so the wait has to come
    // before the read-back.
    cb->waitUntilCompleted();
    return readBack(device, target.color, 0);
}

TEST_F(AIRendererTest, ThirtyCarsOfOneModelDrawInOneCallAndLandWhereTheyStand) {
    // Thirty red cars on one spot, one green van beside them: one instanced draw per model.
    auto van = meshModel(*device, "TRAFFICVAN");
    van->mesh = roofMesh(*device, {0, 1, 0, 1});
    for (int i = 0; i < 30; ++i) add({-2.2f, 0, 0});
    add({2.2f, 0, 0}, van);
    // At 20 degrees the picture covers about 6.7 m at roof height, which puts the two roofs in
    // opposite halves with a gap of 0.4 m between them.
    const SceneFrame frame = topDown(20);
    const auto image = drawView(*device, *renderer, frame);
    EXPECT_EQ(renderer->drawCalls(), 2);

    // Unlit by any direct light, the neutral material shows each range's colour as it is; the van's
    // batch reads its own instance's matrices, so it lands on the other half of the picture.
    int redRows = 0, greenRows = 0, red = 0, green = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const glm::vec4 p = ScenePassTarget::pixel(image, x, y);
            // Each matching pixel adds its row and one to the count, from which the mean row is
            // taken below. The small tolerance absorbs the rounding of half floats.
            if (glm::distance(p, glm::vec4(1, 0, 0, 1)) < 2e-3f) redRows += y, ++red;
            if (glm::distance(p, glm::vec4(0, 1, 0, 1)) < 2e-3f) greenRows += y, ++green;
        }
    ASSERT_GT(red, 4);
    ASSERT_GT(green, 4);
    // Each roof is seen from 0.2 m off the centre to the picture's edge at 3.35 m, so the mean
    // rows lie about 8.5 apart. Had the van used the red cars' matrices, they would coincide.
    EXPECT_GT(std::abs(float(redRows) / float(red) - float(greenRows) / float(green)), 6.0f);
    EXPECT_EQ(ScenePassTarget::pixel(image, 0, 0), glm::vec4(0, 0, 1, 1));
}

TEST_F(AIRendererTest, APartSlotNoCarOfTheBatchShowsCostsNoDraw) {
    // The roof on the first damage part's intact slot (red) and on its damaged slot (green).
    carModel->mesh->draws[0].part = 9;
    // Copied after the part was changed, so both ranges draw the same triangles and differ in slot
    // and colour alone.
    DrawRange damaged = carModel->mesh->draws[0];
    damaged.part = 10;
    damaged.color = {0, 1, 0, 1};
    carModel->mesh->draws.push_back(damaged);
    // Bit 0 moves a car from slot 9 to slot 10. Equal cars need one draw, unlike cars need both.
    // In the last row bit 1 belongs to a part this mesh has no range for, so it costs nothing and
    // the picture stays red.
    const struct {
        uint32_t left, right;  // broken parts of the two cars
        int drawCalls;
        bool red, green;
    } cases[] = {{0, 0, 1, true, false}, {1, 1, 1, false, true}, {0, 1, 2, true, true}, {2, 0, 1, true, false}};
    for (const auto& c : cases) {
        world->world->vehicles.clear();
        add({-2.2f, 0, 0}).damage.brokenSlots = c.left;
        add({2.2f, 0, 0}).damage.brokenSlots = c.right;
        const SceneFrame frame = topDown(20);
        const auto image = drawView(*device, *renderer, frame, false);
        EXPECT_EQ(renderer->drawCalls(), c.drawCalls) << c.left << " " << c.right;
        bool red = false, green = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const glm::vec4 p = ScenePassTarget::pixel(image, x, y);
                red |= glm::distance(p, glm::vec4(1, 0, 0, 1)) < 2e-3f;
                green |= glm::distance(p, glm::vec4(0, 1, 0, 1)) < 2e-3f;
            }
        EXPECT_EQ(red, c.red) << c.left << " " << c.right;
        EXPECT_EQ(green, c.green) << c.left << " " << c.right;
    }
}

TEST_F(AIRendererTest, CopFlaresAddLightInTheirOwnDraw) {
    AIVehicle& cop = add({0, 0, 0}, nullptr, CarKind::cop);
    cop.lights = true;
    // Hiding the range changes the mesh itself, which does no harm to other tests since SetUp
    // makes a new one each time.
    carModel->mesh->draws[0].visible = false;  // only the flares show
    SceneFrame frame = topDown(20);
    frame.time = -0.7f * float(cop.id);
    const auto image = drawView(*device, *renderer, frame);
    // The hidden body range costs no draw, so the single call is the one for the flares.
    EXPECT_EQ(renderer->drawCalls(), 1);
    // At T = 0 only the red flare is lit, half a metre beside the car's centre.
    bool reddened = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) reddened |= ScenePassTarget::pixel(image, x, y).r > 0.1f;
    // The clear colour has no red at all, so red in a pixel can only have been added by the flare.
    EXPECT_TRUE(reddened);
    EXPECT_EQ(ScenePassTarget::pixel(image, 0, 0), glm::vec4(0, 0, 1, 1));
}

TEST_F(AIRendererTest, PropBoxesStandOnTheGroundInFiveStripesWithOutwardFaces) {
    const struct {
        const char* what;
        std::shared_ptr<GPUMesh> mesh;
        glm::vec3 size;
        std::array<glm::vec3, 2> colors;
    } cases[] = {
        {"sawhorse", renderer->sawhorse, {0.35f, 2.2f, 1.0f}, {glm::vec3(0.95f, 0.42f, 0.05f), glm::vec3(0.92f, 0.92f, 0.90f)}},
        {"spike", renderer->spike, {0.5f, 4.2f, 0.06f}, {glm::vec3(0.06f, 0.06f, 0.07f), glm::vec3(0.5f, 0.5f, 0.52f)}},
        {"odd box", AIRenderer::box(*device, {2, 10, 3}, {glm::vec3(1, 0, 0), glm::vec3(0, 0, 1)}), {2, 10, 3},
         {glm::vec3(1, 0, 0), glm::vec3(0, 0, 1)}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.mesh) << c.what;
        const GPUMesh& mesh = *c.mesh;
        // The origin is in the middle of the footprint and at the bottom, so placing a prop at
        // ground height stands it on the ground.
        EXPECT_EQ(mesh.bounds.min, glm::vec3(-c.size.x / 2, -c.size.y / 2, 0)) << c.what;
        EXPECT_EQ(mesh.bounds.max, glm::vec3(c.size.x / 2, c.size.y / 2, c.size.z)) << c.what;
        // Five closed boxes of 12 triangles each, 60 in all, including the end faces where two
        // stripes touch.
        EXPECT_EQ(mesh.triangles, 5 * 12) << c.what;
        ASSERT_EQ(mesh.draws.size(), 2u) << c.what;
        const auto* vertices = static_cast<const Vertex*>(mesh.vertexBuffer->contents());
        const auto* indices = static_cast<const uint32_t*>(mesh.indexBuffer->contents());
        // For the sawhorse, 2.2 m divided by 5 gives stripes of 0.44 m.
        const float stripe = c.size.y / 5;
        for (int k = 0; k < 2; ++k) {
            const DrawRange& range = mesh.draws[size_t(k)];
            EXPECT_EQ(range.name, "prop" + std::to_string(k)) << c.what;
            EXPECT_EQ(range.kind, MaterialKind::opaque);
            EXPECT_FALSE(range.texture);
            EXPECT_FALSE(range.role);
            EXPECT_EQ(range.cutoff, 0.0f);
            EXPECT_EQ(range.part, 0);
            EXPECT_EQ(range.wrap, 3);
            // Colours are given in sRGB but stored linear, so the expectation goes through the
            // same conversion.
            const glm::vec3 linear = srgbToLinear(c.colors[size_t(k)]);
            EXPECT_EQ(range.color, (std::array<float, 4>{linear.r, linear.g, linear.b, 1})) << c.what;
            // Three stripes of colour 0 first, then two of colour 1; 36 indices each.
            EXPECT_EQ(range.indexStart, k == 0 ? 0 : 108) << c.what;
            EXPECT_EQ(range.indexCount, k == 0 ? 108 : 72) << c.what;
            for (int t = range.indexStart; t < range.indexStart + range.indexCount; t += 3) {
                glm::vec3 p[3];
                for (int j = 0; j < 3; ++j) {
                    const Vertex& v = vertices[indices[t + j]];
                    p[j] = {v.px, v.py, v.pz};
                    EXPECT_EQ(v.u, 0.0f);
                    EXPECT_EQ(v.r, Vertex::kHalfOne);
                }
                const Vertex& v0 = vertices[indices[t]];
                // Normals are stored as signed bytes with 127 standing for 1.
                const glm::vec3 normal = glm::vec3(v0.normal[0], v0.normal[1], v0.normal[2]) / 127.0f;
                // Which stripe the triangle belongs to (just inside its face), and that it has the
                // range's colour.
                const glm::vec3 mid = (p[0] + p[1] + p[2]) / 3.0f;
                // An end face lies exactly on the border of two stripes. Stepping 1 mm against the
                // normal moves the point into the box that owns the face: in the 10 m box, a face
                // at y = -3 with normal +y is tested at -3.001 and falls in stripe 0, not 1.
                const float y = mid.y - normal.y * 1e-3f;
                // The clamp keeps rounding at the two outer ends from producing a stripe of -1 or
                // 5.
                const int s = std::clamp(int(std::floor((y + c.size.y / 2) / stripe)), 0, 4);
                // Stripes 0, 2 and 4 belong to the first range and 1 and 3 to the second, so the
                // parity of the stripe is the index of its colour.
                EXPECT_EQ(s % 2, k) << c.what << " triangle " << t / 3;
                const glm::vec3 centre(0, stripe * (float(s) + 0.5f) - c.size.y / 2, c.size.z / 2);
                const glm::vec3 facing = glm::cross(p[1] - p[0], p[2] - p[0]);
                // The winding has to agree with the stored normal, or a face would be culled while
                // its lighting claimed it was visible. The next check makes sure that this shared
                // direction leads out of the stripe's box.
                EXPECT_GT(glm::dot(facing, normal), 0.0f) << c.what << " triangle " << t / 3;
                EXPECT_GT(glm::dot(mid - centre, normal), 0.0f) << c.what << " triangle " << t / 3;
                for (const glm::vec3& q : p) {
                    // Together with the stripe test above, these bounds rule out a triangle
                    // stretching across two stripes.
                    EXPECT_GE(q.y, stripe * float(s) - c.size.y / 2 - 1e-5f) << c.what;
                    EXPECT_LE(q.y, stripe * float(s + 1) - c.size.y / 2 + 1e-5f) << c.what;
                }
            }
        }
    }
}

// A roadblock of three barriers and one spike strip between them, in the world's police.
void standRoadblock(AIWorld& world) {
    // Assigned, not emplaced: clang judges the nested class not default-constructible inside its
    // enclosing class, where std::optional first asks.
    auto& roadblock = *(world.police->roadblock = PoliceManager::Roadblock{});
    // Each prop is a position, a yaw and whether it is a spike strip. The strip is listed second
    // on purpose here: its batch must still come after the barriers.
    roadblock.props = {{{3, 4, 0}, kPi / 2, false}, {{3, 6, 0.2f}, 0, true}, {{5, 4, 0}, 0, false}, {{7, 4, 0}, 0, false}};
}

TEST_F(AIRendererTest, RoadblockPropsFollowTheCarsAsBarrierThenSpikeBatchesWhileInstancesRemain) {
    // Cars are served first, then barriers, then spikes. With 94 cars two instances are left, so
    // two of the three barriers appear and the strip does not; from 96 cars on there is no room
    // for props.
    const struct {
        int cars, barriers, spikes;
    } cases[] = {{0, 3, 1}, {2, 3, 1}, {93, 3, 0}, {94, 2, 0}, {95, 1, 0}, {96, 0, 0}, {100, 0, 0}};
    for (const auto& c : cases) {
        world->world->vehicles.clear();
        for (int i = 0; i < c.cars; ++i) add({float(i % 10) - 5, float(i / 10) - 5, 0});
        standRoadblock(*world->world);
        prepareView(topDown());
        const int cars = std::min(c.cars, 96);
        const size_t expected = size_t(cars > 0) + size_t(c.barriers > 0) + size_t(c.spikes > 0);
        ASSERT_EQ(renderer->batches().size(), expected) << c.cars << " cars";
        if (c.barriers > 0) {
            // The barriers' batch is the first one when there are no cars and the second one
            // otherwise, as all the cars share a model.
            const auto& b = renderer->batches()[cars > 0 ? 1 : 0];
            EXPECT_EQ(b.mesh, renderer->sawhorse);
            EXPECT_EQ(b.start, cars);
            EXPECT_EQ(b.count, c.barriers);
        }
        if (c.spikes > 0) {
            const auto& b = renderer->batches().back();
            EXPECT_EQ(b.mesh, renderer->spike);
            EXPECT_EQ(b.start, cars + c.barriers);
            EXPECT_EQ(b.count, c.spikes);
        }
        // Props cast no blob shadow.
        EXPECT_EQ(renderer->shadowQuads().size(), size_t(cars)) << c.cars << " cars";
    }

    // Every part slot of a prop instance carries its placement; its glow record is zero.
    world->world->vehicles.clear();
    add({0, 0, 0});
    standRoadblock(*world->world);
    prepareView(topDown());
    const auto* mats = static_cast<const glm::mat4*>(renderer->currentEntry().mats->contents());
    // Instance 0 is the car, 1 to 3 are the barriers in their listed order and 4 is the strip. The
    // first barrier stands at (3, 4) turned a quarter, so its x axis ends at (3, 5).
    const struct {
        int instance;
        glm::vec3 tipOfX;  // where the prop's local (1, 0, 0) lands
    } placed[] = {{1, {3, 5, 0}}, {2, {6, 4, 0}}, {3, {8, 4, 0}}, {4, {4, 6, 0.2f}}};
    for (const auto& p : placed) {
        // All slots are checked, not just the body's, so a prop is placed correctly whichever slot
        // a range names.
        for (int s = 0; s < AIModel::kPartSlots; ++s) {
            const glm::vec3 tip(mats[p.instance * AIModel::kPartSlots + s] * glm::vec4(1, 0, 0, 1));
            ASSERT_NEAR(glm::distance(tip, p.tipOfX), 0, 1e-5f) << "instance " << p.instance << " slot " << s;
        }
        EXPECT_EQ(inst(p.instance), glm::vec4(0));
    }

    // A missing prop mesh skips its pass only.
    renderer->sawhorse = nullptr;
    prepareView(topDown());
    ASSERT_EQ(renderer->batches().size(), 2u);
    EXPECT_EQ(renderer->batches()[1].mesh, renderer->spike);
    // The barriers that could not be drawn use up no instances, so the strip follows the one car
    // directly instead of starting at 4.
    EXPECT_EQ(renderer->batches()[1].start, 1);

    world->world->police->roadblock.reset();
    prepareView(topDown());
    EXPECT_EQ(renderer->batches().size(), 1u);
}

TEST_F(AIRendererTest, RoadblockPropsAreDrawnInTheirStripeColoursWhileInstancesRemain) {
    // Cars with nothing visible use up instances without hiding the props under them.
    carModel->mesh->draws[0].visible = false;
    // A prop mesh has two colour ranges and each is one draw, so both kinds together need 4 calls
    // and a barrier alone needs 2.
    const struct {
        int cars;
        bool barrier, spike;
        int drawCalls;
    } cases[] = {{0, true, true, 4}, {95, true, false, 2}, {96, false, false, 0}};
    // sRGB colours come out as given: the neutral material under an even white sky.
    const glm::vec4 orange(0.95f, 0.42f, 0.05f, 1), white(0.92f, 0.92f, 0.90f, 1);
    // These are the four stripe colours of the two prop meshes in the order in which the counts
    // are kept.
    const glm::vec4 black(0.06f, 0.06f, 0.07f, 1), grey(0.5f, 0.5f, 0.52f, 1);
    for (const auto& c : cases) {
        world->world->vehicles.clear();
        for (int i = 0; i < c.cars; ++i) add({0, 0, 0});
        // A barrier across the middle of a 2.7 m wide view, a spike strip parallel to it nearer the top.
        auto& roadblock = *(world->world->police->roadblock = PoliceManager::Roadblock{});
        roadblock.props = {{{0.8f, 0, 0}, 0, true}, {{0, 0, 0}, 0, false}};
        const SceneFrame frame = topDown(8);
        const auto image = drawView(*device, *renderer, frame);
        EXPECT_EQ(renderer->drawCalls(), c.drawCalls) << c.cars << " cars";
        int counts[4] = {};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const glm::vec4 p = ScenePassTarget::pixel(image, x, y);
                const glm::vec4 colours[4] = {orange, white, black, grey};
                // The comparison yields 0 or 1, so this adds up the pixels of each colour. A few
                // are enough; the exact number depends on how the stripes fall on the 16 × 16
                // grid.
                for (int k = 0; k < 4; ++k) counts[k] += glm::distance(p, colours[k]) < 4e-3f;
            }
        EXPECT_EQ(counts[0] > 0, c.barrier) << c.cars << " cars: orange";
        EXPECT_EQ(counts[1] > 0, c.barrier) << c.cars << " cars: white";
        EXPECT_EQ(counts[2] > 0, c.spike) << c.cars << " cars: near black";
        EXPECT_EQ(counts[3] > 0, c.spike) << c.cars << " cars: grey";
        EXPECT_EQ(ScenePassTarget::pixel(image, 0, 0), glm::vec4(0, 0, 1, 1));
    }
}

// Covers both halves of the ring's rule: an entry the GPU may still read is not handed out again,
// and a finished one is.
TEST_F(AIRendererTest, RingEntriesInFlightAreNeverRewrittenAndComeBackOnCompletion) {
    add({0, 0, 0});
    const SceneFrame frame = topDown();
    auto queue = device->makeCommandQueue(32, "IA");
    std::vector<std::shared_ptr<gpu::CommandBuffer>> pending;
    std::set<const gpu::Buffer*> used;
    // More views in flight than the ring holds: each gets buffers of its own.
    for (int view = 0; view < AIRenderer::kRingSize + 2; ++view) {
        auto cb = queue->commandBuffer();
        ScenePassTarget target(*device, *cb, frame);
        renderer->encodeOpaque(*target.encoder, frame);
        renderer->encodeTransparent(*target.encoder, frame);
        target.encoder->endEncoding();
        // The address of the matrix buffer identifies the entry a view received; the buffer's
        // contents are not looked at.
        used.insert(renderer->currentEntry().mats.get());
        pending.push_back(std::move(cb));
    }
    // A set drops duplicates, so reaching the full count means no two views shared a buffer.
    EXPECT_EQ(used.size(), size_t(AIRenderer::kRingSize + 2));
    // Committing begins after every view has been encoded, so none of the earlier entries could
    // have been returned in the meantime.
    for (auto& cb : pending) cb->commit();
    for (auto& cb : pending) cb->waitUntilCompleted();
    pending.clear();

    // Once the GPU is done the entries are reused; the ring does not grow further.
    const size_t ring = renderer->ringSize();
    // Each of these views is finished before the next starts, so a free entry is available every
    // time.
    for (int view = 0; view < 3; ++view) {
        auto cb = queue->commandBuffer();
        ScenePassTarget target(*device, *cb, frame);
        renderer->encodeOpaque(*target.encoder, frame);
        target.encoder->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        // Having been seen before, the buffer must come from the entries the first loop made, not
        // from a new one.
        EXPECT_TRUE(used.count(renderer->currentEntry().mats.get()));
    }
    EXPECT_EQ(renderer->ringSize(), ring);
}

}  // namespace airender_test
}  // namespace sorvanne::test
