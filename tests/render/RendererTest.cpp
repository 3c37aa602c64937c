/*
 * Checks the renderer against formulas worked out again on the CPU, against its own counters and
 * against stored pictures. The GPU tests share one renderer, queue and texture cache through
 * static members, while the target and the street tile are made anew for each test. A frame goes
 * through encode, commit, wait and read-back, and the pixels are then compared with the expected
 * sky and tone or with another picture. Tests that load look data from disk build a renderer of
 * their own, so that what it keeps cannot leak into the shared one.
 */
#include "app/WindowlessRun.h"
#include "core/GLB.h"
#include "render/GPUMesh.h"
#include "core/MathUtil.h"
#include "core/Config.h"
#include "platform/GPUTesting.h"
#include "platform/image/PNG.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "render/Renderer.h"
#include "render/ScenePass.h"

#include <limits>
#include "render/TextureCache.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <iterator>

namespace sorvanne {
namespace {

namespace gpu = platform::gpu;
using test::GPUTest;

constexpr int kWidth = 320, kHeight = 180;
const std::filesystem::path kData = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";

// The engine's projection: reversed depth, near plane 0.3 m, no far plane.
glm::mat4 projection(float fovDegrees, float aspect) {
    // The angle is the full vertical field, so it is halved: 55° gives f = 1.92. Depth comes out
    // as 0.3 / distance, 1 at the near plane and 0.1 at 3 m.
    const float f = 1.0f / std::tan(fovDegrees * kPi / 180.0f / 2.0f);
    return glm::mat4(glm::vec4(f / aspect, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1),
                     glm::vec4(0, 0, 0.3f, 0));
}

// CPU versions of the shaders' formulas.
float smoothRamp(float e0, float e1, float x) {
    // The edges may come in falling order, and the ramp then falls as x grows: with edges 0.25 and
    // −0.02, x = 0.25 gives 0, 0.115 gives 0.5 and −0.02 gives 1. Equal edges would divide by
    // zero.
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
glm::vec3 encode(glm::vec3 c) {
    c = glm::clamp(c, 0.0f, 1.0f);
    // The sRGB curve: a straight line near black, a power above it. Linear 0.5 becomes about
    // 0.735.
    for (int i = 0; i < 3; ++i) c[i] = c[i] <= 0.0031308f ? 12.92f * c[i] : 1.055f * std::pow(c[i], 1 / 2.4f) - 0.055f;
    return c;
}
float luma(glm::vec3 c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }
// The cast of mid-tones and highlights: the zone tint when it has a strength, else the fixed amber.
glm::vec3 castOf(const glm::vec4& tint) {
    // Strength mixes from white towards the tint: red 1.2 at strength 0.3 gives 1 + 0.3 × 0.2 =
    // 1.06. A strength of exactly 0 does not mean no cast, it selects the amber.
    return tint.a > 0 ? glm::mix(glm::vec3(1), glm::vec3(tint), tint.a) : glm::vec3(1.070f, 1.030f, 0.860f);
}
// Works on display-encoded colour in three steps: lift the blacks, cast the brighter tones, then
// pull towards grey. With k = 0 each step is neutral and only the clamp is left. The default tint
// has strength 0, so callers that pass none get the amber.
glm::vec3 tone(glm::vec3 c, float k, const glm::vec4& tint = {1, 1, 1, 0}) {
    c = glm::clamp(c, 0.0f, 1.0f);
    const glm::vec3 lift = glm::vec3(0.045f, 0.036f, 0.018f) * k;
    // Raises black to the lift and leaves white at 1, so the range is squeezed from below without
    // clipping.
    c = lift + c * (1.0f - lift);
    // Dark tones below a luminance of 0.12 get no cast and those above 0.80 the whole of it.
    const float w = smoothRamp(0.12f, 0.80f, luma(c));
    c *= glm::mix(glm::vec3(1), castOf(tint), std::clamp(k * w, 0.0f, 1.0f));
    const float l2 = luma(c);
    // Warm colours keep more of their saturation: at k = 1 the factor is 0.90 for a grey and
    // reaches 0.98 once red exceeds blue by half.
    const float warm = std::clamp((c.r - c.b) * 2, 0.0f, 1.0f);
    const float sigma = 1 - 0.10f * k + 0.08f * k * warm;
    return glm::clamp(glm::mix(glm::vec3(l2), c, sigma), 0.0f, 1.0f);
}
// Takes the height of a unit view direction, its z. From 0.25 down to −0.02 the horizon colour
// gives way to haze, and from 0.05 up to 0.7 the zenith is mixed over the result. The mixing is
// done in linear light, so the result needs encoding before the tone.
glm::vec3 gradientSky(float h) {
    glm::vec3 c = glm::mix(srgbToLinear(Config::skyHorizon), srgbToLinear(Config::skyHaze), smoothRamp(0.25f, -0.02f, h));
    return glm::mix(c, srgbToLinear(Config::skyZenith), smoothRamp(0.05f, 0.7f, h));
}

TEST(Tone, ReferenceMatchesTheKnownCases) {
    // Black becomes the lift, (0.045, 0.036, 0.018), with luminance 0.0366, too dark for the cast.
    // Its slight warmth makes the saturation factor 0.904, and red ends at 0.0366 + 0.0084 × 0.904
    // = 0.0442.
    const glm::vec3 black = tone(glm::vec3(0), 1);
    EXPECT_NEAR(black.r, 0.044200, 2e-6);
    EXPECT_NEAR(black.g, 0.036061, 2e-6);
    EXPECT_NEAR(black.b, 0.019783, 2e-6);
    // White is not moved by the lift and takes the whole amber cast. Red passes 1 and is clamped,
    // while blue goes from 0.86 to 0.8708 as the desaturation pulls it towards the luminance of
    // 1.0226.
    const glm::vec3 white = tone(glm::vec3(1), 1);
    EXPECT_NEAR(white.r, 1, 1e-6);
    EXPECT_NEAR(white.b, 0.870795, 2e-6);
    // Exact equality is meant: at k = 0 each step multiplies by 1 or adds 0.
    EXPECT_EQ(tone(glm::vec3(0.3f), 0), glm::vec3(0.3f));
    const glm::vec3 cast = castOf({1.2f, 1.0f, 0.6f, 0.3f});
    EXPECT_NEAR(cast.r, 1.06, 1e-6);
    EXPECT_NEAR(cast.g, 1.0, 1e-6);
    EXPECT_NEAR(cast.b, 0.88, 1e-6);
}

TEST(ScenePass, ZoneTintIsTheColourOverItsLuminanceAtStrengthPointThree) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Channels come in as 0 to 255 and are held to that range, with NaN counted as 0. In the last
    // case 1000 therefore counts as full red and the rest as nothing, so L is 0.299. Black and a
    // missing tint both give strength 0, which the tone reads as the amber.
    const struct {
        const char* name;
        std::optional<glm::vec3> rgb;
        glm::vec4 expected;
    } cases[] = {
        {"no tint", std::nullopt, {1, 1, 1, 0}},
        {"black keeps the amber", glm::vec3(0), {1, 1, 1, 0}},
        {"white", glm::vec3(255), {1, 1, 1, 0.3f}},
        {"grey is white", glm::vec3(128), {1, 1, 1, 0.3f}},
        // L = 0.299 × 1 + 0.587 × 0.8 = 0.7686
        {"warm", glm::vec3(255, 204, 0), {1 / 0.7686f, 0.8f / 0.7686f, 0, 0.3f}},
        // L = 0.0039… is held at 0.05
        {"nearly black", glm::vec3(1, 1, 1), {1 / 255.0f / 0.05f, 1 / 255.0f / 0.05f, 1 / 255.0f / 0.05f, 0.3f}},
        {"beyond the range", glm::vec3(1000, -5, nan), {1 / 0.299f, 0, 0, 0.3f}},
    };
    for (const auto& c : cases) {
        const glm::vec4 got = zoneScreenTint(c.rgb);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5) << c.name << " channel " << i;
    }
}

TEST(Renderer, SceneSideStaysWithinTheTargetAtAnyScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A scale above 1, infinite or NaN gives the full side, and 64 is the least result: 1280 ×
    // 0.01 = 12.8 becomes 64. That minimum also wins over a smaller target side, as the last case
    // shows.
    const struct {
        int side;
        float scale;
        int expected;
    } cases[] = {
        {1280, 0.5f, 640}, {1280, 1, 1280}, {1280, 1e30f, 1280}, {1280, inf, 1280}, {1280, nan, 1280},
        {1280, 0.01f, 64}, {1280, -1e30f, 64},   {1280, -inf, 64},  {32, 0.5f, 64},
    };
    for (const auto& c : cases) EXPECT_EQ(Renderer::scaledSide(c.side, c.scale), c.expected) << c.side << " " << c.scale;
}

// The result has three places whatever the scene holds. With one scene light the last place is
// filled with a black one; with four, the sun takes the first place and only two of them fit.
TEST(ScenePass, LightsPutTheSunFirstAndKeepThree) {
    SceneLighting l;
    l.useSun = true;
    l.lights = {{glm::vec3(1, 0, 0), glm::vec3(0.5f)}};
    const glm::vec3 sun(0, 0.6f, 0.8f);
    auto lights = viewLights(l, sun);
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[0].dir, sun);
    EXPECT_EQ(lights[1].dir, glm::vec3(1, 0, 0));
    EXPECT_EQ(lights[2].color, glm::vec3(0));
    l.lights.assign(4, {glm::vec3(0, 1, 0), glm::vec3(1)});
    lights = viewLights(l, sun);
    EXPECT_EQ(lights[0].dir, sun);
    EXPECT_EQ(lights[2].dir, glm::vec3(0, 1, 0));
}

TEST(ScenePass, BlobShadowLeansAwayFromTheSun) {
    glm::mat4 m(1);
    // An x axis of length 2 tells scaling from adding: the stretch has to give 2 × 1.125 = 2.25.
    // The y axis, square to the sun's direction, must keep its length.
    m[0] = glm::vec4(2, 0, 0, 0);
    const glm::mat4 leaned = leanBlobShadow(m, glm::vec3(1, 0, 0));
    // k = 0.5, a = −0.25: the centre moves 0.5 m along −x and the x axis grows by 1.125.
    EXPECT_NEAR(leaned[3].x, -0.5f, 1e-6);
    EXPECT_NEAR(leaned[0].x, 2 * 1.125f, 1e-6);
    EXPECT_NEAR(leaned[1].y, 1, 1e-6);
    // A sun straight overhead has no sideways part, so the matrix must come back exactly as it
    // was.
    const glm::mat4 overhead = leanBlobShadow(glm::mat4(1), glm::vec3(0, 0, 1));
    EXPECT_EQ(overhead, glm::mat4(1));
}

TEST(ScenePass, OnlyScenesUnderTheSkyTakeTheZoneFog) {
    // The same preset is tried with and without the sky flag, which shows that the flag decides
    // and not the preset's name.
    SceneLighting frontEndUnderSky = SceneLighting::frontEndPreset("main_fe");
    frontEndUnderSky.sky = true;
    const struct {
        const char* name;
        SceneLighting lighting;
        bool takes;
    } cases[] = {
        {"the city", SceneLighting::world(), true},
        {"a garage scene", SceneLighting::frontEndPreset("main_fe"), false},
        {"the car lot", SceneLighting::frontEndPreset("CAR_LOT"), false},
        {"a front-end scene under the sky", frontEndUnderSky, true},
    };
    for (const auto& c : cases) EXPECT_EQ(takesZoneFog(c.lighting), c.takes) << c.name;
}

// Effects that only answer a screen tint.
class TintOnly : public RenderEffects {
public:
    // Both answers come from plain fields, so a test can change them between two renders while the
    // renderer holds on to the same object.
    bool hidden() const override { return isHidden; }
    std::optional<Fog> fog(int, const glm::vec3&) override { return std::nullopt; }
    std::optional<glm::vec3> lastTint() const override { return tint; }
    bool isHidden = false;
    std::optional<glm::vec3> tint;
};

class RendererTest : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        if (!device) return;
        // Compiling the shaders takes seconds: one renderer serves the whole suite.
        if (!renderer) {
            queue = device->makeCommandQueue(4, "prueba");
            textures = std::make_shared<TextureCache>(device);
            renderer = std::make_unique<Renderer>(device, queue, textures, gpu::PixelFormat::bgra8Unorm);
        }
        // The shared renderer still has what the previous test set on it. Without these resets the
        // results would depend on the order of the tests.
        renderer->fx.reset();
        renderer->effects.reset();
        renderer->lookStrength = 1;
        target = device->makeTexture(
            {gpu::PixelFormat::bgra8Unorm, kWidth, kHeight, 1, gpu::TextureUsage::shaderReadRenderTarget});

        const std::filesystem::path tile = kData / "tiles/T1_1.glb";
        std::ifstream in(tile, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const GLBFile file = GLB::parse(bytes, tile.parent_path());
        mesh = GPUMesh::build(*device, file, *textures, tile.string());
        // A fatal failure during set-up keeps the test body from running, so the tests use the
        // mesh without checking it.
        ASSERT_TRUE(mesh);
    }

    // Standing in the street west of the tile, looking east along the horizon.
    SceneFrame frame() const {
        SceneFrame f;
        f.camPos = {180, 300, 2};
        f.view = lookAt(f.camPos, f.camPos + glm::vec3(1, 0, 0), {0, 0, 1});
        f.proj = projection(55, float(kWidth) / float(kHeight));
        f.meshes = {mesh};
        f.lighting = SceneLighting::world();
        return f;
    }

    // Draws one view over the whole target and waits for the GPU, so that the pixels and the
    // renderer's counters belong to this frame when it returns. A command buffer that did not
    // complete is reported, but the read-back still goes on.
    std::vector<uint8_t> render(const SceneFrame& f, float scale = 1) {
        auto cb = queue->commandBuffer();
        renderer->encode(*cb, {RenderView{f, {}}}, target, scale);
        cb->commit();
        cb->waitUntilCompleted();
        EXPECT_EQ(cb->status(), gpu::CommandBuffer::Status::completed);
        return test::readBack(*device, target, 0);
    }

    static glm::vec3 pixel(const std::vector<uint8_t>& bgra, int x, int y) {
        // Bytes are stored blue first, so they are read backwards into red, green, blue. Pixel
        // (160, 2) starts at byte (2 × 320 + 160) × 4 = 3200.
        const uint8_t* p = &bgra[(size_t(y) * kWidth + x) * 4];
        return glm::vec3(p[2], p[1], p[0]) / 255.0f;
    }

    static void TearDownTestSuite() {
        // Static members would otherwise live until the program exits. The renderer goes first
        // because it was built from the other two.
        renderer.reset();
        textures.reset();
        queue.reset();
    }

    static inline std::shared_ptr<gpu::CommandQueue> queue;
    static inline std::shared_ptr<TextureCache> textures;
    static inline std::unique_ptr<Renderer> renderer;
    std::shared_ptr<gpu::Texture> target;
    std::shared_ptr<GPUMesh> mesh;
};

TEST_F(RendererTest, SkyMatchesTheGradientAfterTheTone) {
    renderer->lookStrength = 0;  // no look data: only the scene and the final pass
    const SceneFrame f = frame();
    const auto image = render(f);
    ASSERT_EQ(image.size(), size_t(kWidth * kHeight * 4));
    EXPECT_EQ(renderer->lastPassLabels, (std::vector<std::string>{"escena", "tono PS2"}));

    const glm::mat4 inv = glm::inverse(f.proj * f.view);
    for (int y : {2, 20, 40}) {
        // Finds the direction seen through a pixel's centre. The pixel is turned back into world
        // space at two depths, 1 on the near plane and 0.0001 at 3000 m, and the difference is
        // normalised. Depth 0 would lie at infinity, where the division by w fails. Row 2 gives a
        // height of about 0.45 and row 40 about 0.28, both above the horizon.
        const int x = kWidth / 2;
        const glm::vec2 ndc((x + 0.5f) / kWidth * 2 - 1, 1 - (y + 0.5f) / kHeight * 2);
        const glm::vec4 a = inv * glm::vec4(ndc, 1, 1), b = inv * glm::vec4(ndc, 0.0001f, 1);
        const glm::vec3 dir = glm::normalize(glm::vec3(b) / b.w - glm::vec3(a) / a.w);
        // The tone is expected at full strength although the look is at 0: the look's strength
        // does not weaken it.
        const glm::vec3 expected = tone(encode(gradientSky(dir.z)), 1);
        const glm::vec3 got = pixel(image, x, y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], 2.0 / 255) << "row " << y << " channel " << c;
    }
    test::TempFolder t;
    EXPECT_TRUE(writePNG(target, *device, (t / "sky.png").string()));
    EXPECT_TRUE(std::filesystem::exists(t / "sky.png"));
    // The street below the horizon is not sky.
    const glm::vec3 ground = pixel(image, kWidth / 2, kHeight - 3);
    EXPECT_GT(glm::length(ground - pixel(image, kWidth / 2, 2)), 0.05f);
}

// Look data whose bloom and desaturation do nothing: the final pass is then the tone alone, with
// the zone tint the look brings.
std::shared_ptr<FXData> neutralLook() {
    auto look = std::make_shared<FXData>("no-such-folder");
    look->bloomIntensity = 0;
    look->blackBloomIntensity = 0;
    look->desaturation = 0;
    return look;
}

TEST_F(RendererTest, TheZoneTintCastsTheSkyWhileTheLookIsOn) {
    const auto effects = std::make_shared<TintOnly>();
    renderer->effects = effects;
    renderer->fx = neutralLook();
    // Blue has a luminance of 0.114, so its tint is 1 / 0.114 = 8.77, and at strength 0.3 the cast
    // multiplies blue by 3.33 and red by 0.7. The last two cases give the same blue but must fall
    // back to the amber, once because the effects are hidden and once because the look is off.
    const struct {
        const char* name;
        std::optional<glm::vec3> tint;
        bool hidden;
        float look;
        glm::vec4 expected;
    } cases[] = {
        {"no tint", std::nullopt, false, 1, {1, 1, 1, 0}},
        {"a black tint keeps the amber", glm::vec3(0), false, 1, {1, 1, 1, 0}},
        {"white", glm::vec3(255), false, 1, {1, 1, 1, 0.3f}},
        {"blue", glm::vec3(0, 0, 255), false, 1, {0, 0, 1 / 0.114f, 0.3f}},
        {"hidden effects", glm::vec3(0, 0, 255), true, 1, {1, 1, 1, 0}},
        {"the look off", glm::vec3(0, 0, 255), false, 0, {1, 1, 1, 0}},
    };
    const SceneFrame f = frame();
    const glm::mat4 inv = glm::inverse(f.proj * f.view);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The renderer shares this object, so the new values count from the next render on.
        effects->tint = c.tint;
        effects->isHidden = c.hidden;
        renderer->lookStrength = c.look;
        const auto image = render(f);
        // First the tint handed to the final pass, then below the pixels it made: a failure in the
        // second alone points at the shader rather than at the choice of tint.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(renderer->lastPost.tint[i], c.expected[i], 1e-5) << "channel " << i;
        for (int y : {2, 40}) {
            const int x = kWidth / 2;
            const glm::vec2 ndc((x + 0.5f) / kWidth * 2 - 1, 1 - (y + 0.5f) / kHeight * 2);
            const glm::vec4 a = inv * glm::vec4(ndc, 1, 1), b = inv * glm::vec4(ndc, 0.0001f, 1);
            const glm::vec3 dir = glm::normalize(glm::vec3(b) / b.w - glm::vec3(a) / a.w);
            const glm::vec3 expected = tone(encode(gradientSky(dir.z)), 1, c.expected);
            const glm::vec3 got = pixel(image, x, y);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 2.0 / 255) << "row " << y << " channel " << i;
        }
    }
}

TEST_F(RendererTest, DrawCallsCountTheVisibleRangesAndTheSea) {
    const SceneFrame f = frame();
    render(f);
    const Frustum frustum(f.proj * f.view);
    int expected = 1;  // the sea
    // The tile is culled as a whole: when its bounds meet the frustum each visible range counts
    // one call, otherwise none does.
    if (frustum.intersects(mesh->bounds))
        for (const DrawRange& r : mesh->draws) expected += r.visible ? 1 : 0;
    EXPECT_EQ(renderer->lastDrawCalls, expected);
    EXPECT_GT(renderer->lastTriangles, 0);

    SceneFrame away = f;
    away.view = lookAt(f.camPos, f.camPos - glm::vec3(1, 0, 0), {0, 0, 1});
    // West of the tile and facing further west, so the tile is behind the camera and the sea is
    // the one call left.
    away.camPos = {-50, 300, 2};
    away.view = lookAt(away.camPos, away.camPos - glm::vec3(1, 0, 0), {0, 0, 1});
    render(away);
    EXPECT_EQ(renderer->lastDrawCalls, 1) << "a tile behind the camera is culled";
}

TEST_F(RendererTest, LookDataAddsTheBloomPasses) {
    // A renderer of its own: one that drew with look data keeps its sky textures, which would
    // then stand in the suite's gradient sky.
    Renderer own(device, queue, textures, gpu::PixelFormat::bgra8Unorm);
    own.fx = std::make_shared<FXData>(kData / "fx");
    auto cb = queue->commandBuffer();
    own.encode(*cb, {RenderView{frame(), {}}}, target, 1);
    cb->commit();
    cb->waitUntilCompleted();
    // The look adds a bright pass and two blurs between the scene and the tone. The labels are
    // kept in drawing order, so a swapped pass would fail too.
    EXPECT_EQ(own.lastPassLabels,
              (std::vector<std::string>{"escena", "bloom: brillo", "bloom: desenfoque", "bloom: desenfoque", "tono PS2"}));
}

TEST_F(RendererTest, ViewsSplitTheTargetAndTinyViewsAreSkipped) {
    const SceneFrame f = frame();
    auto cb = queue->commandBuffer();
    // A view's rectangle is x, y, width and height as fractions of the target: here the left and
    // right halves.
    renderer->encode(*cb, {RenderView{f, {0, 0, 0.5f, 1}}, RenderView{f, {0.5f, 0, 0.5f, 1}}}, target, 1);
    cb->commit();
    cb->waitUntilCompleted();
    // Both views are drawn inside one scene pass, and its label carries their number.
    EXPECT_EQ(renderer->lastPassLabels.front(), "escena ×2");
    const int twoViews = renderer->lastDrawCalls;

    cb = queue->commandBuffer();
    // 7 pixels wide at 320: skipped; 8 pixels: drawn.
    renderer->encode(*cb, {RenderView{f, {0, 0, 7.0f / kWidth, 1}}, RenderView{f, {0.5f, 0, 8.0f / kWidth, 1}}}, target, 1);
    cb->commit();
    cb->waitUntilCompleted();
    // Both views show the same frame, so one view costs half the calls of two. Had the 7-pixel
    // view been drawn as well, the doubled count would be too high.
    EXPECT_EQ(renderer->lastDrawCalls * 2, twoViews);
}

TEST_F(RendererTest, EachEncodedSceneCountsOneFrameForAllItsViews) {
    const SceneFrame f = frame();
    // The shared renderer has already counted other tests' frames, so only the difference means
    // anything.
    const int64_t before = renderer->frameIndex;
    render(f);
    render(f);
    EXPECT_EQ(renderer->frameIndex, before + 2);
    auto cb = queue->commandBuffer();
    renderer->encode(*cb, {RenderView{f, {0, 0, 0.5f, 1}}, RenderView{f, {0.5f, 0, 0.5f, 1}}}, target, 1);
    renderer->encode(*cb, {}, target, 1);  // no view: nothing is encoded
    cb->commit();
    cb->waitUntilCompleted();
    // Two single renders add 2, the encode with two views adds 1 and the one without views adds
    // nothing, even though the last two share a command buffer.
    EXPECT_EQ(renderer->frameIndex, before + 3);
}

TEST_F(RendererTest, TargetSizesAreCachedAndBloomIsAQuarter) {
    auto small = device->makeTexture({gpu::PixelFormat::bgra8Unorm, 200, 100, 1, gpu::TextureUsage::shaderReadRenderTarget});
    auto cb = queue->commandBuffer();
    // At this scale the scene covers only part of its texture. The textures still follow the
    // target: the scene keeps the width of 200 and bloom gets 200 / 4 = 50 by 100 / 4 = 25.
    renderer->encode(*cb, {RenderView{frame(), {}}}, small, 0.1f);
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(renderer->bloomA->width(), 50);
    EXPECT_EQ(renderer->bloomA->height(), 25);
    EXPECT_EQ(renderer->sceneColor->width(), 200);
}

// Windowless runs draw their loading frames into a small stand-in target: the renderer must carry
// nothing from those frames into the next picture of the real target, bloom included.
TEST_F(RendererTest, FramesDrawnIntoAnotherTargetLeaveTheNextPictureUnchanged) {
    Renderer own(device, queue, textures, gpu::PixelFormat::bgra8Unorm);
    own.fx = std::make_shared<FXData>(kData / "fx");
    const auto small = device->makeTexture({gpu::PixelFormat::bgra8Unorm, Renderer::kSmallestSide,
                                            Renderer::kSmallestSide, 1, gpu::TextureUsage::shaderReadRenderTarget});
    ASSERT_TRUE(small);
    auto draw = [&](const SceneFrame& f, const std::shared_ptr<gpu::Texture>& into) {
        auto cb = queue->commandBuffer();
        own.encode(*cb, {RenderView{f, {}}}, into, 1);
        cb->commit();
        cb->waitUntilCompleted();
        EXPECT_EQ(cb->status(), gpu::CommandBuffer::Status::completed);
    };
    draw(frame(), target);
    // Copied out now, because the last draw writes over the same target.
    const std::vector<uint8_t> first = test::readBack(*device, target, 0);
    // Elsewhere and brighter in between: looking up into the sky.
    SceneFrame other = frame();
    // The view is nearly vertical, so +x serves as the up direction; the usual +z would be close
    // to parallel with it.
    other.view = lookAt(other.camPos, other.camPos + glm::vec3(0, 0.3f, 1), {1, 0, 0});
    for (int i = 0; i < 3; ++i) draw(other, small);
    draw(frame(), target);
    EXPECT_EQ(own.sceneColor->width(), kWidth);
    // The match must be exact to the byte, as the same renderer draws the same frame on the same
    // device. Comparing to a single bool keeps a failure from printing the vectors.
    EXPECT_TRUE(test::readBack(*device, target, 0) == first);
}

// Guards the picture against cost cuts: a street view with the look passes, at full and at a
// reduced resolution scale (whose edges must not show unwritten texels), against stored renders.
TEST_F(RendererTest, PicturesMatchTheReferenceRenders) {
    // A renderer of its own: the suite's remembers the sky textures as missing from earlier tests.
    Renderer own(device, queue, textures, gpu::PixelFormat::bgra8Unorm);
    own.fx = std::make_shared<FXData>(kData / "fx");
    // Hides the fixture's method of the same name, so the calls below draw with this test's own
    // renderer.
    auto render = [&](const SceneFrame& f, float scale) {
        auto cb = queue->commandBuffer();
        own.encode(*cb, {RenderView{f, {}}}, target, scale);
        cb->commit();
        cb->waitUntilCompleted();
        return test::readBack(*device, target, 0);
    };
    const struct {
        float scale;
        const char* reference;
    } cases[] = {{1.0f, "street-320x180.png"}, {0.6f, "street-320x180-scale-0.6.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const std::vector<uint8_t> bgra = render(frame(), c.scale);
        ASSERT_EQ(bgra.size(), size_t(kWidth * kHeight * 4));
        std::vector<uint8_t> rgba = bgra;
        // The target stores blue first and the PNG side works in red, green, blue, alpha, so the
        // two outer channels are swapped.
        for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);

        const std::filesystem::path file = std::filesystem::path(SORVANNE_SOURCE_DIR) / "tests/render/reference" / c.reference;
        std::ifstream in(file, std::ios::binary);
        // A file that cannot be opened reads as no bytes, and the check below then treats it like
        // a picture that cannot be decoded.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto reference = platform::PNG::decode(bytes);
        if (!reference || reference->width != kWidth || reference->height != kHeight) {
            // Leaves this run's picture in the temporary folder, where it can be looked at. The
            // failure ends the whole test, so a missing first reference also keeps the second
            // scale from being tried.
            const std::filesystem::path got = std::filesystem::temp_directory_path() / c.reference;
            platform::PNG::write(got, {rgba.data(), kWidth, kHeight, size_t(kWidth) * 4});
            FAIL() << "no reference render " << file << "; this run's picture is " << got;
        }
        // Drivers round differently: small differences anywhere, large ones in a few pixels only.
        int64_t total = 0;
        int far = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            int worst = 0;
            // Alpha is left out of the comparison.
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(int(rgba[i + k]) - int(reference->rgba[i + k]));
                total += d;
                worst = std::max(worst, d);
            }
            // A pixel counts as far off when its worst channel differs by more than 12 of 255,
            // however well the other two agree.
            far += worst > 12 ? 1 : 0;
        }
        // The average runs over 320 × 180 × 3 = 172,800 channel values and may be at most one step
        // of 255.
        EXPECT_LE(double(total) / (kWidth * kHeight * 3), 1.0);
        // At most one pixel in 200 may be far off, 288 of the 57,600. This catches a small but
        // strong error that the average would hide.
        EXPECT_LE(far, kWidth * kHeight / 200);
    }
}

}  // namespace
}  // namespace sorvanne
