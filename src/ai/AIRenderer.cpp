/*
 * Turns the AI world's vehicles into instanced draws for one view. encodeOpaque calls prepare,
 * which culls the cars, groups them by model and writes part matrices, glow records and flares
 * into a ring entry, then draws the solid ranges. encodeTransparent draws the blended ranges and
 * the flares from the same batches and entry, so it must follow encodeOpaque for the same view.
 * shown_ runs parallel to the batches and lets both passes skip part slots that no car displays.
 * encodeScreen only hands the target to the pursuit readout.
 */
#include "ai/AIRenderer.h"

#include "ai/AIModel.h"
#include "ai/AIVehicle.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/Error.h"
#include "core/MathUtil.h"
#include "core/Vertex.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/gpu/Sampler.h"
#include "render/GPUMesh.h"
#include "render/ShaderCommon.h"
#include "render/TextureCache.h"
#include "vehicle/Damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <span>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

// Per draw, at uniform index 2 of both stages.
struct InstDraw {
    glm::vec4 color{1};
    glm::vec4 params{0};  // x cut-off, w part slot
    glm::vec4 extra{0};   // x emission class (1 brake light, 2 headlight), y gloss-in-alpha flag, z textured
    LightMaterialGPU lm = LightMaterialGPU::neutral;
};
// The shader reads this struct as a std140 block: three vec4 take 48 bytes and the light material
// the other 112. A change on one side must be made on the other, or the shader reads shifted
// values.
static_assert(sizeof(InstDraw) == 160);

// One view holds up to 96 x 53 = 5088 part matrices, and its flare buffer 1024 records of 32
// bytes, 32768 bytes. addFlares relies on that size when it stops at kMaxFlares.
constexpr InstancedModels::Layout kCarLayout{.maxInstances = AIRenderer::kMaxInstances,
                                             .matricesPerInstance = AIModel::kPartSlots,
                                             .records = true,
                                             .viewBytes = AIRenderer::kMaxFlares * sizeof(AIRenderer::FlareRecord)};

// Each range's InstDraw. With the scene's frame record and car lighting before it, AI cars are lit
// like the player's.
const char* const kAIDeclarations = R"GLSL(
layout(set = 0, binding = 2, std140) uniform InstDraw { vec4 color; vec4 params; vec4 extra; LightMat lm; } D;
)GLSL";

// params.w picks one of the instance's part matrices, so ranges on different slots move separately
// within the same instance. The glow record and the fog colour are flat because they are equal for
// all vertices of a triangle.
const char* const kInstVertex = R"GLSL(
layout(location = 0) out vec3 vWorld;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec2 vUV;
layout(location = 3) out vec4 vColor;
layout(location = 4) flat out vec4 vInst;
layout(location = 5) flat out vec3 vFogRGB;
void main() {
    vWorld = placeVertex(instanceMatrix(int(D.params.w)), vNormal);
    vUV = inUV;
    vColor = inColor * D.color;
    vInst = instanceRecord();  // brake-light and headlight glow
    vFogRGB = ps2Encode(F.fogColor.rgb);
}
)GLSL";

// The cut-off is tested on the texture's alpha before the gloss flag turns that alpha into
// shininess and leaves opacity to the vertex colour. The glow is added after shading, so it does
// not depend on the light: a brake range gains 4 times its base colour when braking (record x 1)
// and 0.6 times otherwise (0.15 x 4).
const char* const kInstFragment = R"GLSL(
layout(location = 0) in vec3 vWorld;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec2 vUV;
layout(location = 3) in vec4 vColor;
layout(location = 4) flat in vec4 vInst;
layout(location = 5) flat in vec3 vFogRGB;
layout(location = 0) out vec4 outColor;

void main() {
    // An untextured range (extra.z 0) would sample the 1 x 1 white texture, which is exactly 1.
    vec4 t = D.extra.z > 0.5 ? texture(sampler2D(tex0, samp0), vUV) : vec4(1.0);
    vec4 base = t * vColor;
    if (D.params.x > 0.0 && base.a <= D.params.x) discard;
    float gloss = 1.0;
    if (D.extra.y > 0.5) {
        gloss = t.a;
        base.a = vColor.a;
    }
    vec4 c = carShade(base, gloss, normalize(vNormal), vWorld, D.lm);
    if (D.extra.x == 1.0) c.rgb += base.rgb * vInst.x * 4.0;
    if (D.extra.x == 2.0) c.rgb += base.rgb * vInst.y * 1.5;
    outColor = vec4(sceneRGB(c.rgb, vWorld, vFogRGB), sat(c.a));
}
)GLSL";

// Flares: storage buffer 1 holds two vec4 per flare; uniform 0 the camera's right and up axes. One
// draw of six vertices per flare, in flare order: a CPU device pays for every instance of a draw.
const char* const kFlareVertex = R"GLSL(
layout(set = 0, binding = 0, std140) uniform FlareU { vec4 right; vec4 up; } U;
layout(set = 0, binding = 11, std430) readonly buffer Flares { vec4 v[]; } I;
layout(location = 0) out vec3 vColor;
layout(location = 1) out vec2 vCorner;
void main() {
    int flare = gl_VertexIndex / 6, v = gl_VertexIndex - 6 * flare;
    vec2 c = vec2((v == 1 || v == 2 || v == 4) ? 1.0 : -1.0, (v == 2 || v == 4 || v == 5) ? 1.0 : -1.0);
    vec4 ps = I.v[2 * flare];
    vec4 col = I.v[2 * flare + 1];
    vec3 p = ps.xyz + 0.25 * normalize(F.camPos.xyz - ps.xyz) + (U.right.xyz * c.x + U.up.xyz * c.y) * ps.w;
    gl_Position = F.viewProj * vec4(p, 1.0);
    vColor = col.rgb * (1.0 - fogFactorUnbranched(p));
    vCorner = c;
}
)GLSL";

// rho is the squared distance from the centre, 1 at the middle of an edge and 2 in a corner.
// Brightness falls from 1.6 at the centre to about 0.007 at an edge, so the square outline does
// not show when the result is added to the scene.
const char* const kFlareFragment = R"GLSL(
layout(location = 0) in vec3 vColor;
layout(location = 1) in vec2 vCorner;
layout(location = 0) out vec4 outColor;
void main() {
    float rho = dot(vCorner, vCorner);
    outColor = vec4(ps2Encode(vColor) * (exp(-5.0 * rho) + 0.6 * exp(-30.0 * rho)), 1.0);
}
)GLSL";

// Distances from the camera. The shadow and flare limits are tested only on cars that passed the
// cull distance, so raising either above 900 has no effect. A car at 400 has flares but no shadow.
constexpr float kCullDistance = 900, kShadowDistance = 250, kFlareDistance = 700;

// The box around a car: its footprint radius horizontally, half a metre below and above.
bool inView(const Frustum& frustum, const AIVehicle& v) {
    // Dereferences the model, so the caller must have checked that the vehicle has one.
    const AIModel& m = *v.model;
    const float r = std::max(m.halfLength, m.halfWidth);
    return frustum.intersects(AABB{v.pos + glm::vec3(-r, -r, -0.5f), v.pos + glm::vec3(r, r, m.height + 0.5f)});
}

// Bit number of the light bar within a car's brokenSlots mask. The dereference requires that
// DamageParts knows this name.
const int kCopLightsBit = *DamageParts::index("COP_LIGHTS");

}  // namespace

// Members are initialised in declaration order, not in the order written here: hud comes before
// device_, so it reads the device parameter before it is moved from, and models_ comes after
// device_ and textures_, which it dereferences. Reordering the members in the class can break
// this.
AIRenderer::AIRenderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<TextureCache> textures,
                       const AIWorld& world, gpu::PixelFormat outputFormat)
    : hud(device, outputFormat, *world.police), device_(std::move(device)), textures_(std::move(textures)),
      world_(world), models_(*device_, *textures_, kCarLayout) {
    using Pass = InstancedModels::Pass;
    // The device parameter is empty by now, so the body must go through device_.
    gpu::Device& d = *device_;
    try {
        // GLSL needs a name declared before its use: block D contains a LightMat, so the frame
        // source goes first, and each stage's own main is appended last.
        const std::string common = std::string(kShaderFrameGLSL) + kAIDeclarations + kSceneShadingGLSL;
        const auto vertex = d.makeFunction("vs_inst", gpu::ShaderStage::vertex,
                                           common + InstancedModels::vertexGLSL(kCarLayout) + kInstVertex);
        const auto fragment = d.makeFunction("fs_inst", gpu::ShaderStage::fragment, common + kInstFragment);
        // Masked ranges can share the unblended pipeline because the fragment shader discards
        // their cut-out pixels instead of blending them.
        models_.addPipeline(Pass::opaque, {MaterialKind::opaque, MaterialKind::mask}, "IA coches", vertex, fragment,
                            gpu::BlendMode::none);
        models_.addPipeline(Pass::transparent,
                            {MaterialKind::blend, MaterialKind::shadow, MaterialKind::additive, MaterialKind::water},
                            "IA coches transparentes", vertex, fragment, gpu::BlendMode::alpha);

        gpu::RenderPipelineDescriptor flare;
        flare.label = "IA destellos";
        flare.vertexFunction = d.makeFunction("vs_flare", gpu::ShaderStage::vertex, common + kFlareVertex);
        flare.fragmentFunction = d.makeFunction("fs_flare", gpu::ShaderStage::fragment, common + kFlareFragment);
        // Both formats must match the attachments of the scene pass, since the flares are drawn
        // with that pass's encoder.
        flare.colorFormat = gpu::PixelFormat::rgba16Float;
        flare.depthFormat = gpu::PixelFormat::depth32Float;
        // Adding makes the result independent of the order of the flares, so they need no sorting
        // by depth.
        flare.blend = gpu::BlendMode::add;
        pFlare_ = d.makeRenderPipeline(flare);
    } catch (const gpu::GPUError& e) {
        throw Error(e.what());
    }

    gpu::SamplerDescriptor env;
    env.minFilter = env.magFilter = gpu::SamplerFilter::linear;
    env.mipFilter = gpu::SamplerMipFilter::linear;
    env.sAddressMode = gpu::SamplerAddressMode::repeat;
    envSampler_ = d.makeSampler(env);
    // Without it nothing could be drawn; better to say so once than to draw garbage.
    if (!envSampler_)
        throw Error("no se pudo crear un muestreador");
    // Sizes are x, y, z. The barrier is 2.2 long, which makes five stripes of 0.44; the spike
    // strip is 4.2 long with stripes of 0.84.
    sawhorse = box(d, {0.35f, 2.2f, 1.0f}, {glm::vec3(0.95f, 0.42f, 0.05f), glm::vec3(0.92f, 0.92f, 0.90f)});
    spike = box(d, {0.5f, 4.2f, 0.06f}, {glm::vec3(0.06f, 0.06f, 0.07f), glm::vec3(0.5f, 0.5f, 0.52f)});
    candidates_.reserve(256);
    groupModels_.reserve(32);
    shown_.reserve(32);
    // An instance adds at most one shadow, so this capacity is never exceeded.
    shadowQuads_.reserve(kMaxInstances);
}

AIRenderer::~AIRenderer() = default;

std::shared_ptr<GPUMesh> AIRenderer::box(gpu::Device& device, glm::vec3 size, const std::array<glm::vec3, 2>& colors) {
    // Each face: its outward normal n and two edge axes u, v with u × v = n, so that the corners
    // c − u − v, c + u − v, c + u + v, c − u + v wind counter-clockwise seen from outside.
    struct Face {
        glm::vec3 n, u, v;
    };
    static constexpr Face kFaces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    constexpr int kStripes = 5;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    // Each stripe is a closed box of 6 faces with 4 vertices and 6 indices each, so 24 and 36.
    // Five stripes make 120 vertices and 60 triangles.
    vertices.reserve(kStripes * 24);
    indices.reserve(kStripes * 36);
    auto addStripe = [&](int t) {
        // Stripes divide y evenly around 0. For a size of 2.2, stripe 0 runs from -1.1 to -0.66
        // and stripe 4 from 0.66 to 1.1.
        const glm::vec3 lo(-size.x / 2, size.y * float(t) / kStripes - size.y / 2, 0);
        const glm::vec3 hi(size.x / 2, size.y * float(t + 1) / kStripes - size.y / 2, size.z);
        const glm::vec3 centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
        for (const Face& f : kFaces) {
            // The axes are unit vectors along x, y or z, so multiplying by half component by
            // component leaves just the half extent along that axis.
            const glm::vec3 c = centre + f.n * half, u = f.u * half, v = f.v * half;
            const glm::vec3 corners[4] = {c - u - v, c + u - v, c + u + v, c - u + v};
            // Faces share no vertices, because each vertex carries the normal of its own face;
            // indices are therefore relative to the face's first vertex.
            const auto base = uint32_t(vertices.size());
            for (const glm::vec3& p : corners) {
                Vertex vx;
                vx.px = p.x;
                vx.py = p.y;
                vx.pz = p.z;
                // Normals are stored as signed bytes: a component of 1 becomes 127 and -1 becomes
                // -127.
                vx.normal[0] = int8_t(f.n.x * 127);
                vx.normal[1] = int8_t(f.n.y * 127);
                vx.normal[2] = int8_t(f.n.z * 127);
                vertices.push_back(vx);
            }
            // Both triangles, 0 1 2 and 0 2 3, keep the winding of the corners.
            for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + k);
        }
    };

    auto mesh = std::make_shared<GPUMesh>();
    // A draw range covers one contiguous run of indices, so all stripes of a colour are added
    // together: 0, 2, 4 first, then 1, 3. The first range gets 108 indices, the second 72.
    for (int colour = 0; colour < 2; ++colour) {
        const int start = int(indices.size());
        for (int t = colour; t < kStripes; t += 2) addStripe(t);
        DrawRange range;
        range.kind = MaterialKind::opaque;
        range.indexStart = start;
        range.indexCount = int(indices.size()) - start;
        const glm::vec3 linear = srgbToLinear(colors[size_t(colour)]);
        range.color = {linear.r, linear.g, linear.b, 1};
        range.cutoff = 0;
        range.name = "prop" + std::to_string(colour);
        range.wrap = 3;
        range.part = 0;
        mesh->draws.push_back(std::move(range));
    }
    const auto vertexBytes = int64_t(vertices.size() * sizeof(Vertex));
    const auto indexBytes = int64_t(indices.size() * sizeof(uint32_t));
    mesh->vertexBuffer = device.makeBuffer(vertexBytes);
    mesh->indexBuffer = device.makeBuffer(indexBytes);
    if (!mesh->vertexBuffer || !mesh->indexBuffer) return nullptr;
    std::memcpy(mesh->vertexBuffer->contents(), vertices.data(), size_t(vertexBytes));
    std::memcpy(mesh->indexBuffer->contents(), indices.data(), size_t(indexBytes));
    mesh->bounds = AABB{glm::vec3(-size.x / 2, -size.y / 2, 0), glm::vec3(size.x / 2, size.y / 2, size.z)};
    mesh->triangles = int(indices.size() / 3);
    mesh->bytes = vertexBytes + indexBytes;
    return mesh;
}

AIRenderer::ViewBuffers AIRenderer::currentEntry() const {
    const InstancedModels::RingEntry& entry = models_.currentEntry();
    return {entry.matrices, entry.records, entry.view};
}

bool AIRenderer::SlotsShown::shows(int part) const {
    // A damage part's intact slot (9 + 2k) hides on cars where it is broken, its damaged slot
    // (10 + 2k) elsewhere: their matrices are zero there.
    if (!damageSlots || part < 9 || part >= AIModel::kPartSlots) return true;
    // Intact and damaged slots alternate from 9 on: slot 12 gives k = 1 and remainder 1, the
    // damaged version of part 1, drawn if some car has it broken. Slot 11 is its intact version,
    // skipped only if all cars have it broken. The last slot, 52, gives k = 21, which fits the
    // 32-bit mask.
    const uint32_t bit = 1u << ((part - 9) / 2);
    return (part - 9) % 2 == 0 ? (allBroken & bit) == 0 : (anyBroken & bit) != 0;
}

std::shared_ptr<std::atomic<bool>> AIRenderer::prepare(const SceneFrame& frame) {
    // Cleared before asking for a ring entry: when none is free, the early return must not leave
    // shadows or flares of the previous view behind.
    shown_.clear();
    shadowQuads_.clear();
    flareCount_ = 0;
    const auto inFlight = models_.beginView();
    if (!inFlight) return nullptr;

    const Frustum frustum(frame.proj * frame.view);
    // Holds raw pointers into the vehicle lists; they are read only within this call, while the
    // lists keep the cars alive.
    candidates_.clear();
    auto consider = [&](const std::vector<std::shared_ptr<AIVehicle>>& list) {
        for (const auto& v : list) {
            // A model built without a device has nothing to draw.
            if (!v || !v->model || !v->model->mesh) continue;
            if (glm::length(v->pos - frame.camPos) >= kCullDistance || !inView(frustum, *v)) continue;
            candidates_.push_back(v.get());
        }
    };
    consider(world_.vehicles);
    consider(extraVehicles);
    consider(world_.airVehicles);

    // Lists each model once, in order of first appearance. That order matters when the instances
    // run out, because the models at the end lose their cars first.
    groupModels_.clear();
    for (const AIVehicle* v : candidates_)
        if (std::find(groupModels_.begin(), groupModels_.end(), v->model.get()) == groupModels_.end())
            groupModels_.push_back(v->model.get());

    // A batch shows up once it holds an instance; its slots record follows it.
    auto closeBatch = [this](const SlotsShown& shown) {
        // drawRanges looks up shown_ by batch number. Adding a record for a batch that got no
        // instance would shift the records of all later batches.
        if (models_.batches().size() > shown_.size()) shown_.push_back(shown);
    };
    for (const AIModel* model : groupModels_) {
        models_.beginBatch(model->mesh);
        const glm::mat4 unalign = glm::inverse(model->local);
        // Starts from the neutral values of OR and AND. Two cars with masks 01 and 11 give
        // anyBroken 11 and allBroken 01: part 0 then draws only its damaged slot, part 1 both.
        SlotsShown shown{0, ~0u, true};
        for (const AIVehicle* v : candidates_) {
            if (v->model.get() != model) continue;
            const InstancedModels::Instance instance = models_.addInstance();
            if (!instance) break;
            shown.anyBroken |= v->damage.brokenSlots;
            shown.allBroken &= v->damage.brokenSlots;
            // The fixed-size span is valid because kCarLayout gives each instance kPartSlots
            // matrices.
            std::span<glm::mat4, AIModel::kPartSlots> out(instance.matrices.data(), AIModel::kPartSlots);
            model->partMatrices(v->pos, v->yaw, v->pitch, v->roll, v->steer, v->spin, v->damage.brokenSlots, out);
            *instance.record = glm::vec4(v->braking ? 1.0f : 0.15f, v->isCop() && v->lights ? 0.0f : 0.35f, 0, 0);
            // Slot 0 takes the body from model space to the world. Undoing the model's alignment
            // leaves car space to world, the space in which the flares and half extents are given.
            const glm::mat4 pose = out[0] * unalign;
            const float distance = glm::length(v->pos - frame.camPos);
            // The helicopter's model is named in upper case like every other model.
            if (distance < kShadowDistance && model->name != "COPHELI") {
                // Stretches the car's length and width axes to just over its half extents, so a
                // halfLength of 2.5 gives an axis of 3, and lifts the quad 0.1 along the car's own
                // up axis. The shadow thus turns and tilts with the car.
                glm::mat4 q = pose;
                q[0] *= 1.2f * model->halfLength;
                q[1] *= 1.18f * model->halfWidth;
                q[3] += 0.1f * pose[2];
                shadowQuads_.push_back(q);
            }
            if (!externalFlares && distance < kFlareDistance) addFlares(*v, pose, frame.time);
        }
        closeBatch(shown);
    }

    // The roadblock's props fill whatever instances the cars left: barriers first, then spikes.
    if (const auto& roadblock = world_.police->roadblock) {
        for (const bool spikes : {false, true}) {
            // Unlike the cars' meshes, which were checked while culling, either prop mesh may be
            // null here.
            if (!models_.beginBatch(spikes ? spike : sawhorse)) continue;
            for (const PoliceManager::Prop& prop : roadblock->props) {
                if (prop.spike != spikes) continue;
                const InstancedModels::Instance instance = models_.addInstance();
                if (!instance) break;
                // The box meshes stand on z = 0, so prop.pos is the centre of the prop's base.
                const glm::mat4 m = glm::rotate(glm::translate(glm::mat4(1), prop.pos), prop.yaw, glm::vec3(0, 0, 1));
                // Fills every slot, so the prop is placed correctly whatever slot a range names.
                std::fill(instance.matrices.begin(), instance.matrices.end(), m);
                *instance.record = glm::vec4(0);
            }
            closeBatch({});
        }
    }
    return inFlight;
}

void AIRenderer::addFlares(const AIVehicle& v, const glm::mat4& pose, float time) {
    const AIModel& model = *v.model;
    if (v.damage.total >= 1 || !v.lights) return;
    // The mask counts only for models that have damage parts. The bitwise & binds tighter than &&,
    // so this tests the single light-bar bit.
    if (model.hasDamageParts && (v.damage.brokenSlots >> kCopLightsBit) & 1u) return;
    // Shifts the clock by 0.7 s per vehicle id, so that cars with different ids do not flash in
    // step.
    const double T = double(time) + 0.7 * double(v.id);
    const double c24 = std::cos(24 * T);
    // Swings between 0.55 and 1, so a lit lamp flickers without going dark.
    const float pulse = float(0.45 * c24 * c24 + 0.55);
    // The two cosines are exact opposites, so red and blue are never lit together. The 0.2
    // threshold leaves each lit for about 44 % of a cycle of 0.79 s, with a short dark gap between
    // them.
    const bool redLit = std::cos(8 * T) > 0.2, blueLit = std::cos(8 * T + kPi) > 0.2;
    auto* out = static_cast<FlareRecord*>(models_.currentEntry().view->contents());
    // flareCount_ runs on from car to car, so the limit holds for the whole view and keeps the
    // writes inside the buffer.
    for (size_t m = 0; m < model.flares.size() && flareCount_ < kMaxFlares; ++m) {
        glm::vec3 color(0);
        float half = 0.55f;
        switch (model.flares[m].kind) {
        case AIModel::FlareKind::red:
            if (redLit) color = glm::vec3(1.0f, 0.08f, 0.03f) * 6.0f * pulse;
            break;
        case AIModel::FlareKind::blue:
            if (blueLit) color = glm::vec3(0.08f, 0.22f, 1.0f) * 6.0f * pulse;
            break;
        case AIModel::FlareKind::white: {
            // The sine's argument stays within -3 to 3, less than pi, so its sign is that of the
            // inner cosine; max turns the negative half dark. The marker's index shifts the phase,
            // so white lamps on one car flash at different moments.
            const double s = std::max(0.0, std::sin(3 * c24 * c24 * std::cos(12 * (T + 1.5 * double(m)))));
            color = glm::vec3(2.5f, 2.5f, 2.375f) * float(s);
            half = 0.4f;
            break;
        }
        }
        // Unlit lamps take up no record. The test is on the squared length, so it drops colours
        // shorter than 0.01.
        if (glm::dot(color, color) < 0.0001f) continue;
        out[flareCount_++] = {glm::vec4(glm::vec3(pose * glm::vec4(model.flares[m].pos, 1)), half), glm::vec4(color, 1)};
    }
}

void AIRenderer::bindEnvironment(gpu::RenderEncoder& encoder, const SceneFrame& frame) {
    // Without a scene renderer or a texture for this map, slot 1 falls back to white, so the
    // shader has a texture bound there either way.
    std::shared_ptr<gpu::Texture> env = sceneRenderer ? sceneRenderer->fxTexture(frame.lighting.envMap) : nullptr;
    encoder.setFragmentTexture(env ? env : textures_->white(), 1);
    encoder.setFragmentSampler(envSampler_, 1);
}

int AIRenderer::drawRanges(gpu::RenderEncoder& encoder, InstancedModels::Pass pass) {
    const FXData* fx = sceneRenderer ? sceneRenderer->fx.get() : nullptr;
    // The callback runs per batch and range: returning false skips the draw, returning true draws
    // with the values it has just set.
    return models_.draw(encoder, pass, [&](size_t batch, const DrawRange& range) {
        // A damage slot no car of the batch shows has every matrix zero: nothing to draw.
        if (!shown_[batch].shows(range.part)) return false;
        InstDraw D;
        D.lm = fx ? fx->carMaterial(range.role, range.light, "TRAFFIC") : LightMaterialGPU::neutral;
        D.color = {range.color[0], range.color[1], range.color[2], range.color[3]};
        // A cut-off of 0 switches the shader's discard off, so only masked ranges lose pixels. The
        // part slot travels as a float, which is exact for 0 to 52.
        D.params = {range.kind == MaterialKind::mask ? range.cutoff : 0.0f, 0, 0, float(range.part)};
        // Needs D.lm filled in already, because the gloss flag is taken from it.
        D.extra = {range.role == "piloto" ? 1.0f : range.role == "faro" ? 2.0f : 0.0f, D.lm.p.w,
                   range.texture ? 1.0f : 0.0f, 0};
        encoder.setVertexBytes(&D, sizeof D, 2);
        return true;
    });
}

void AIRenderer::encodeOpaque(gpu::RenderEncoder& encoder, const SceneFrame& frame) {
    drawCalls_ = 0;
    // Also refills the shadow quads, so shadowQuads() describes this view only from here on.
    const auto inFlight = prepare(frame);
    if (!inFlight) return;
    // The entry is free again once the GPU is done with this view's work, or the work failed.
    releaseOnCompletion(encoder.commandBuffer(), inFlight);
    // Has to come after the release is registered: an empty view has reserved its ring entry too,
    // and without the registration it would not be freed.
    if (models_.batches().empty()) return;
    bindEnvironment(encoder, frame);
    drawCalls_ += drawRanges(encoder, InstancedModels::Pass::opaque);
}

void AIRenderer::encodeTransparent(gpu::RenderEncoder& encoder, const SceneFrame& frame) {
    if (!models_.batches().empty()) {
        bindEnvironment(encoder, frame);
        drawCalls_ += drawRanges(encoder, InstancedModels::Pass::transparent);
    }
    if (flareCount_ >= 1) {
        encoder.setRenderPipelineState(pFlare_);
        // Passing on greaterEqual means that nearer surfaces have the larger depth. Flares are
        // hidden by what stands in front of them but write no depth, so they do not hide one
        // another.
        encoder.setDepthStencilState({gpu::CompareFunction::greaterEqual, false});
        encoder.setStorageBuffer(models_.currentEntry().view, 0, 1);
        const glm::mat4& v = frame.view;
        // glm indexes by column first, so these are the first two rows of the view matrix: the
        // camera's right and up axes in world space, which make each flare face the camera.
        const glm::vec4 axes[2] = {{v[0][0], v[1][0], v[2][0], 0}, {v[0][1], v[1][1], v[2][1], 0}};
        encoder.setVertexBytes(axes, sizeof axes, 0);
        // No vertex buffer is needed, as the shader derives everything from the vertex index:
        // vertex 13 is corner 1 of flare 2.
        encoder.drawPrimitives(0, 6 * flareCount_);
        ++drawCalls_;
    }
}

void AIRenderer::encodeScreen(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& target) {
    // hud was built for the constructor's outputFormat, so the target must have that format.
    hud.encode(commandBuffer, target);
}

}  // namespace sorvanne
