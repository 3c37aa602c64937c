/*
 * Checks how EffectsGPU limits what it draws, turns images into the equal slices of one texture
 * array and puts particles on the screen. The counting, resampling and name tests call static
 * functions and need no device. The others derive from a fixture whose make() writes a folder,
 * loads a library from it and builds an EffectsGPU over that. Pixel tests then open a Pass, draw
 * into its encoder and finish it before they read the image; a pass can be finished only once.
 */
#include "fx/EffectsGPU.h"

#include "core/FileRead.h"
#include "core/MathUtil.h"
#include "core/Warn.h"
#include "fx/EffectsLibrary.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderEncoder.h"
#include "platform/image/PNG.h"
#include "render/ShaderCommon.h"
#include "render/TextureCache.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <cmath>
#include <glm/gtc/packing.hpp>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace fxgputest {
namespace {

namespace gpu = platform::gpu;
using Json = nlohmann::json;

TEST(EffectsGPUCounts, BlendedParticlesComeFirstAndEveryBufferHasItsLimit) {
    struct Case {
        const char* what;
        size_t blend, add, shaftPairs, flares;
        bool particlesDrawn;
        EffectsGPU::Counts want;
        int draws;
    };
    // Blended and additive particles share 4096 places: 4000 blended leave 96, so 104 of the 200
    // additive ones are dropped. 5000 blended leave none, and the additive draw is then not
    // counted either.
    const Case cases[] = {
        {"blended fill the buffer", 5000, 100, 0, 0, true, {4096, 0, 0, 0}, 1},
        {"additive take the rest", 4000, 200, 0, 0, true, {4000, 96, 0, 0}, 2},
        {"seven shaft pairs are seven vertices", 0, 0, 7, 0, true, {0, 0, 7, 0}, 1},
        {"shafts and flares stop at their buffers", 0, 0, 5000, 5000, true, {0, 0, 1536, 4096}, 2},
        {"no texture array: no particles, flares still", 10, 10, 0, 3, false, {0, 0, 0, 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EffectsGPU::Counts got = EffectsGPU::counts(c.blend, c.add, c.shaftPairs, c.flares, c.particlesDrawn);
        EXPECT_EQ(got.blend, c.want.blend);
        EXPECT_EQ(got.add, c.want.add);
        EXPECT_EQ(got.shaftVertices, c.want.shaftVertices);
        EXPECT_EQ(got.flares, c.want.flares);
        EXPECT_EQ(got.draws(), c.draws);
    }
}

TEST(EffectsGPUImages, AWideImageIsResampledWithClampedEdges) {
    // 128 × 32: red grows by 2 a column, green by 8 a row.
    platform::Image wide{128, 32, std::vector<uint8_t>(128 * 32 * 4)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 128; ++x) {
            uint8_t* p = &wide.rgba[size_t((y * 128 + x) * 4)];
            p[0] = uint8_t(x * 2), p[1] = uint8_t(y * 8), p[2] = 0, p[3] = 255;
        }
    // Pixel x of the result samples column 2x + 0.5, and pixel y samples row y / 2 − 0.25. Column
    // 63 falls at 126.5, between the values 252 and 254. Row 0 falls at −0.25, above the image,
    // and row 63 at 31.25, below it; wrapping would mix the opposite edge in.
    const platform::Image out = EffectsGPU::resample(wide);
    ASSERT_EQ(out.width, 64);
    ASSERT_EQ(out.height, 64);
    auto at = [&](int x, int y, int ch) { return int(out.rgba[size_t((y * 64 + x) * 4 + ch)]); };
    EXPECT_EQ(at(0, 0, 0), 1) << "halfway between columns 0 and 1";
    EXPECT_EQ(at(63, 0, 0), 253);
    EXPECT_EQ(at(0, 0, 1), 0) << "the top row is clamped, not wrapped";
    EXPECT_EQ(at(0, 63, 1), 248) << "the bottom row is clamped";
    // Row 15.75 of the source: 15.75 × 8 = 126.
    EXPECT_EQ(at(0, 32, 1), 126);
}

TEST(EffectsGPUImages, OnlyPlainFileNamesNameTextures) {
    for (const char* good : {"smoke01", "a.b", "fire-2"}) EXPECT_TRUE(EffectsGPU::plainName(good)) << good;
    // A texture name becomes part of a path under effects/particles, so separators are refused,
    // and so is a pair of dots, even inside a name as in x..y.
    for (const char* bad : {"", ".", "../smoke", "a/b", "a\\b", "..", "x..y"}) EXPECT_FALSE(EffectsGPU::plainName(bad)) << bad;
}

// An emitter that animates its texture as an N × N grid draws one cell a particle: a texture that
// is one sprite (a puff across the whole image) then shows as hard-edged squares of its middle.
TEST(EffectsGPUImages, TheSampleAnimatedEmittersNameSheetsOfSeparateCells) {
    std::unique_ptr<EffectsLibrary> library;
    {
        ReportCapture quiet([](const std::string&) {});
        library = std::make_unique<EffectsLibrary>(test::kMapData);
    }
    int animated = 0;
    for (const EmitterDef& e : library->emitters) {
        if (e.animType < 2) continue;
        ++animated;
        const auto bytes = readFile(test::kMapData + "/effects/particles/" + e.texture + ".png");
        ASSERT_TRUE(bytes) << e.texture;
        const auto image = TextureCache::decodePNG(*bytes);
        ASSERT_TRUE(image) << e.texture;
        const platform::Image sheet = EffectsGPU::resample(*image);
        // Along every inner cell border the sheet is (nearly) transparent.
        int largest = 0;
        for (int k = 1; k < e.animType; ++k) {
            // At 64 pixels a side a 4 × 4 sheet has borders at 16, 32 and 48; for 3 × 3 the
            // division rounds down to 21 and 42.
            const int border = k * EffectsGPU::kSide / e.animType;
            // The first index runs along the border row, the second down the border column; the +
            // 3 picks alpha.
            for (int i = 0; i < EffectsGPU::kSide; ++i)
                for (const int at : {border * EffectsGPU::kSide + i, i * EffectsGPU::kSide + border})
                    largest = std::max(largest, int(sheet.rgba[size_t(at) * 4 + 3]));
        }
        EXPECT_LT(largest, 32) << e.texture << " as a " << e.animType << " × " << e.animType << " sheet";
    }
    // Without this the test would pass on a sample folder with no animated emitter.
    EXPECT_GT(animated, 0);
}

// The value fills alpha too: 255 gives opaque white, 90 a partly transparent grey.
std::vector<uint8_t> png(int w, int h, uint8_t value) {
    platform::Image image{w, h, std::vector<uint8_t>(size_t(w * h * 4), value)};
    return *platform::PNG::encode(platform::PNG::rowsOf(image));
}

class EffectsGPUTest : public test::GPUTest {
protected:
    // A library whose emitters name these textures; `files` are written under effects/particles.
    std::unique_ptr<EffectsGPU> make(const std::vector<std::string>& textures,
                                     const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
        Json emitters = Json::object();
        for (size_t i = 0; i < textures.size(); ++i)
            emitters["e" + std::to_string(i)] = {{"Life", 1}, {"Texture", {{"texture", textures[i]}}}};
        t.write("effects.json", Json{{"library", {{"emitterData", emitters}}}}.dump());
        // Each name is a path from the folder's root, which lets a test place images under fx/ as
        // well. They must be there before the EffectsGPU is built below.
        for (const auto& [name, bytes] : files) t.write(name, std::string(bytes.begin(), bytes.end()));
        {
            ReportCapture quiet([](const std::string&) {});
            library = std::make_unique<EffectsLibrary>(t.path());
        }
        queue = device->makeCommandQueue(2, "efectos prueba");
        cache = std::make_shared<TextureCache>(device);
        return std::make_unique<EffectsGPU>(device, queue, *cache, *library);
    }

    test::TempFolder t;
    // Owned by the fixture, so that they outlast the EffectsGPU a test builds from them. Another
    // make() replaces them; the loop that calls it repeatedly lets go of the earlier EffectsGPU at
    // the end of each round.
    std::unique_ptr<EffectsLibrary> library;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<TextureCache> cache;
};

TEST_F(EffectsGPUTest, TheArrayHoldsTheReadableTexturesInNameOrder) {
    testing::internal::CaptureStderr();
    // Of five names two remain: bad does not decode, ../wide is refused for its name and missing
    // has no file. The messages come during make(), so the capture starts before it.
    const auto fx = make({"wide", "bad", "../wide", "missing", "solid"},
                         {{"effects/particles/wide.png", png(128, 32, 200)},
                          {"effects/particles/bad.png", {'n', 'o'}},
                          {"effects/particles/solid.png", png(8, 8, 90)},
                          {"fx/HEADLIGHTGLOW.png", png(4, 4, 255)}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("«../wide»"), std::string::npos) << err;
    EXPECT_EQ(err.find("«bad»"), std::string::npos) << "an undecodable image is passed over quietly";
    ASSERT_TRUE(fx->array);
    EXPECT_EQ(fx->array->width(), 64);
    EXPECT_EQ(fx->array->height(), 64);
    // 64, 32, 16, 8, 4, 2, 1: seven levels down to a single pixel, which is the 4 bytes read back
    // below.
    EXPECT_EQ(fx->array->mipmapLevelCount(), 7);
    EXPECT_EQ(fx->array->arrayLength(), 2);
    EXPECT_EQ(fx->slice, (std::unordered_map<std::string, int>{{"solid", 0}, {"wide", 1}}));
    // The glow loaded; the two missing flare images are the white texture.
    EXPECT_NE(fx->flareTex[0], cache->white());
    EXPECT_EQ(fx->flareTex[1], cache->white());
    EXPECT_EQ(fx->flareTex[2], cache->white());
    // Slice 0's smallest level: the solid grey survives the mips (sRGB-exact for a flat image).
    const std::vector<uint8_t> level6 = test::readBack(*device, fx->array, 6);
    ASSERT_EQ(level6.size(), 4u);
    EXPECT_NEAR(level6[0], 90, 1);
}

TEST_F(EffectsGPUTest, NoReadableTextureMeansNoArray) {
    const auto fx = make({"gone"}, {});
    EXPECT_FALSE(fx->array);
    EXPECT_TRUE(fx->slice.empty());
}

// A square scene pass (16 × 16 unless told) looking along +x from the origin, z up.
struct Pass {
    std::shared_ptr<gpu::CommandBuffer> cb;
    std::shared_ptr<gpu::Texture> color, depth;
    gpu::RenderEncoder* encoder = nullptr;
    int side;
    std::vector<uint8_t> image;

    Pass(gpu::Device& device, gpu::CommandQueue& queue, int side = 16) : side(side) {
        cb = queue.commandBuffer();
        color = device.makeTexture({gpu::PixelFormat::rgba16Float, side, side, 1, gpu::TextureUsage::shaderReadRenderTarget});
        depth = device.makeTexture({gpu::PixelFormat::depth32Float, side, side, 1, gpu::TextureUsage::renderTarget});
        gpu::RenderPassDescriptor pass;
        pass.label = "escena";
        pass.color = {color, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 1}};
        // Depth is reversed, so clearing to 0 puts the background at the far end and anything
        // nearer passes.
        pass.depth = gpu::RenderPassDepthAttachment{depth, gpu::LoadAction::clear, gpu::StoreAction::store, 0};
        encoder = &cb->makeRenderCommandEncoder(pass);
        // A 60° field of view: a half size r at distance d covers 1.732 r / d of half the image.
        const float f = 1.0f / std::tan(30.0f * kPi / 180.0f);
        const glm::mat4 proj(glm::vec4(f, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1), glm::vec4(0, 0, 0.3f, 0));
        FrameUniforms F;
        F.view = lookAt(glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 0, 1));
        F.viewProj = proj * F.view;
        // Buffer 1 has to be set before draw(), which receives the encoder and the instances but
        // no camera.
        encoder->setVertexBytes(&F, sizeof F, 1);
    }
    // The commands must be ended, committed and completed before the texture holds the picture;
    // image is empty until then.
    void finish(gpu::Device& device) {
        encoder->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        image = test::readBack(device, color, 0);
    }
    // Valid only after finish(). A pixel is four half floats, and index × 4 is the first of them.
    float red(int x, int y) const {
        return glm::unpackHalf1x16(reinterpret_cast<const uint16_t*>(image.data())[(size_t(y) * size_t(side) + size_t(x)) * 4]);
    }
    // Finishes the pass itself, so it must not follow a finish() on the same one.
    float centreRed(gpu::Device& device) {
        finish(device);
        return red(side / 2, side / 2);
    }
};

ParticleInstance particle(float orientation) {
    ParticleInstance p;
    p.posSize = {5, 0, 0, 1};
    p.colour = {1, 1, 1, 1};
    p.uv = {0, 0, 1, 1};
    p.misc = {0, 0, orientation, 0};
    return p;
}

// Red discs on a transparent 64 × 64 image, one centred in each of n × n cells (radius 3/8 of a cell).
std::vector<uint8_t> discs(int n) {
    platform::Image image{64, 64, std::vector<uint8_t>(64 * 64 * 4, 0)};
    const float cell = 64.0f / float(n);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float u = std::fmod(x + 0.5f, cell), v = std::fmod(y + 0.5f, cell);
            if (std::hypot(u - cell / 2, v - cell / 2) < cell * 0.375f) {
                uint8_t* p = &image.rgba[size_t((y * 64 + x) * 4)];
                p[0] = 255, p[3] = 255;
            }
        }
    return *platform::PNG::encode(platform::PNG::rowsOf(image));
}

TEST_F(EffectsGPUTest, ATexturedParticleKeepsItsShape) {
    struct Case {
        const char* what;
        int cells;
        glm::vec4 uv;
    };
    // The second case takes one cell of four, so both show a single disc of the same proportions
    // and the same pixels can be checked.
    const Case cases[] = {{"the whole texture", 1, {0, 0, 1, 1}}, {"one cell of a 2 × 2 sheet", 2, {0.5f, 0, 1, 0.5f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fx = make({"disc"}, {{"effects/particles/disc.png", discs(c.cells)}});
        ASSERT_TRUE(fx->array);
        // 2 m ahead with a half size of 1 m: the quad spans about 56 of the pass's 64 pixels.
        Pass pass(*device, *queue, 64);
        ParticleInstance one = particle(0);
        one.posSize = {2, 0, 0, 1};
        one.uv = c.uv;
        ASSERT_EQ(fx->draw(*pass.encoder, std::span(&one, 1), {}, {}), 1);
        pass.finish(*device);
        // The quad reaches 27.7 pixels from the centre and the disc three quarters of that, 20.8.
        // These points lie at most 17 pixels out; the corner points below lie about 33 out, inside
        // the quad but past the disc.
        for (const auto& [x, y] : {std::pair{32, 32}, std::pair{32, 48}, std::pair{20, 32}, std::pair{40, 40}})
            EXPECT_GT(pass.red(x, y), 0.9f) << "opaque inside the disc at " << x << "," << y;
        for (const auto& [x, y] : {std::pair{8, 8}, std::pair{55, 8}, std::pair{8, 55}, std::pair{55, 55}})
            EXPECT_EQ(pass.red(x, y), 0.0f) << "transparent corner at " << x << "," << y;
    }
}

TEST_F(EffectsGPUTest, OrientationRoundsAndDrawsStopAtTheBuffer) {
    const auto fx = make({"solid"}, {{"effects/particles/solid.png", png(8, 8, 255)}});
    ASSERT_TRUE(fx->array);
    // 0.4 rounds to camera-facing: it covers the centre. 0.6 rounds to the XY plane, edge-on here.
    for (const auto& [orientation, lit] : {std::pair{0.4f, true}, std::pair{0.6f, false}}) {
        SCOPED_TRACE(orientation);
        // A new pass each time, or the pixels lit by 0.4 would still be there for 0.6.
        Pass pass(*device, *queue);
        const ParticleInstance one = particle(orientation);
        EXPECT_EQ(fx->draw(*pass.encoder, std::span(&one, 1), {}, {}), 1);
        EXPECT_EQ(pass.centreRed(*device) > 0.5f, lit);
    }
    Pass pass(*device, *queue);
    const std::vector<ParticleInstance> blend(4000, particle(0)), add(200, particle(0));
    // 14 points are 7 pairs, and lastCounts.shaftVertices counts one for each pair.
    const std::vector<glm::vec4> shaft(14, glm::vec4(5, 0, 0, 1));
    EXPECT_EQ(fx->draw(*pass.encoder, blend, add, {}, ShaftDraw{shaft, glm::vec4(1)}), 3);
    EXPECT_EQ(fx->lastCounts.add, 96);
    EXPECT_EQ(fx->lastCounts.shaftVertices, 7);
    // Ends and commits the recorded commands; the value is not needed.
    pass.centreRed(*device);
}

}  // namespace
}  // namespace fxgputest
}  // namespace sorvanne
