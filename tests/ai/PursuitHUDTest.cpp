/*
 * Tests the pursuit readout in two stages. The layout tests set fields of the police manager by
 * hand and inspect the list of boxes and labels computed from them, which needs no GPU. The draw
 * tests render into a small texture and read its pixels back, or count the cached labels. Expected
 * positions are in pixels with y growing downward, scaled by output height over 1080.
 */
#include "ai/PursuitHUD.h"

#include "ai/AITesting.h"
#include "ai/PoliceManager.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RenderEncoder.h"

#include <algorithm>
#include <optional>

namespace sorvanne::test {
namespace pursuithud_test {

namespace gpu = platform::gpu;
using State = PoliceManager::State;
using Element = PursuitHUD::Element;

RoadGraph hudRoad() {
    RoadGraph g;
    const int from = g.node({-500, 0, 0}), to = g.node({500, 0, 0});
    g.seg(from, to);
    return g;
}

// Puts the shared heat cap back when the test ends, also when a failed ASSERT leaves the body
// early; otherwise the changed cap would leak into later tests.
struct HeatScope {
    float saved = AIConfig::maxOpenWorldHeat;
    ~HeatScope() { AIConfig::maxOpenWorldHeat = saved; }
};

// Boxes carry no name, so the tests tell them apart by their top edge alone. The order of the
// layout is kept, which lets callers index pips from left to right.
std::vector<Element> boxesAt(const std::vector<Element>& all, float y) {
    std::vector<Element> out;
    for (const Element& e : all)
        if (e.text.empty() && std::abs(e.y - y) < 1e-3f) out.push_back(e);
    return out;
}

std::optional<Element> labelOf(const std::vector<Element>& all, const std::string& text) {
    for (const Element& e : all)
        if (e.text == text) return e;
    return std::nullopt;
}

TEST(PursuitHUDLayout, HeatPipsFillWholeThenPartlyAndNeverExceedTheCap) {
    HeatScope scope;
    SmallAIWorld w(hudRoad());
    PoliceManager& police = *w.world->police;
    // Whole pips are red and a partly filled one amber: heat 2.5 gives 20, 20 and 10 px with two
    // red. Heat 7 under a cap of 5 stops at five pips.
    const struct {
        float heat, cap;
        std::vector<float> fills;  // widths in pixels at scale 1
        int redFills;
    } cases[] = {
        {2.5f, 5, {20, 20, 10}, 2},
        {7, 5, {20, 20, 20, 20, 20}, 5},
        {1, 3, {20}, 1},
        {0.5f, 2.9f, {10}, 0},
        {3, -1, {}, 0},
    };
    for (const auto& c : cases) {
        police.heat = c.heat;
        AIConfig::maxOpenWorldHeat = c.cap;
        const auto elements = PursuitHUD::layout(police, 1920, 1080);
        const auto pips = boxesAt(elements, 48), fills = boxesAt(elements, 50);
        // A cap of 2.9 yields two pips and a cap of −1 none. The clamp comes before the cast
        // because converting a negative float to size_t is undefined.
        ASSERT_EQ(pips.size(), size_t(std::max(0.0f, std::floor(c.cap)))) << c.heat;
        for (size_t i = 0; i < pips.size(); ++i) {
            EXPECT_EQ(pips[i].x, 140 + 30 * float(i));
            EXPECT_EQ(pips[i].color, PursuitHUD::dark);
        }
        ASSERT_EQ(fills.size(), c.fills.size()) << c.heat;
        for (size_t i = 0; i < fills.size(); ++i) {
            // Fills sit 2 px inside their pip on both axes: x 142 against 140, y 50 against 48.
            EXPECT_EQ(fills[i].x, 142 + 30 * float(i));
            EXPECT_FLOAT_EQ(fills[i].w, c.fills[i]) << c.heat << " pip " << i;
            EXPECT_EQ(fills[i].h, 18);
            EXPECT_EQ(fills[i].color, int(i) < c.redFills ? PursuitHUD::red : PursuitHUD::amber) << c.heat << " pip " << i;
        }
        const auto heat = labelOf(elements, "HEAT");
        ASSERT_TRUE(heat);
        EXPECT_EQ(heat->px, 30);
    }
}

TEST(PursuitHUDLayout, MeterBarScalesWithTheOutputAndBustTimeOverridesTheMeter) {
    SmallAIWorld w(hudRoad());
    PoliceManager& police = *w.world->police;
    police.state = State::chase;
    // At 1920 wide the bar is 806.4 px, so each half is 403.2. The meter fills a half at 0.5: −0.3
    // gives 0.6 · 403.2 = 241.92 to the left, and 0.9 is clamped to the full half. Bust time fills
    // the right half over 5 s, so 2.5 s gives 201.6 even with a negative meter.
    const struct {
        int width, height;
        float meter, bustTimer;
        float x, w;  // of the fill; w 0: none
        glm::vec4 color;
    } cases[] = {
        {1920, 1080, -0.3f, 0, 960 - 241.92f, 241.92f, PursuitHUD::green},
        {1920, 1080, 0.2f, 0, 960, 161.28f, PursuitHUD::red},
        {1920, 1080, -0.3f, 2.5f, 960, 201.6f, PursuitHUD::red},
        {1920, 1080, 0.9f, 0, 960, 403.2f, PursuitHUD::red},
        {1920, 1080, 0, 0.04f, 0, 0, {}},
        {3840, 2160, -1, 0, 1920 - 806.4f, 806.4f, PursuitHUD::green},
    };
    for (const auto& c : cases) {
        police.meter = c.meter;
        police.bustTimer = c.bustTimer;
        const auto elements = PursuitHUD::layout(police, c.width, c.height);
        // The 820 limit only takes over on outputs wider than about 1.81 to 1; the cases here are
        // 16:9 and keep 42 % of the width.
        const float s = float(c.height) / 1080, bw = std::min(float(c.width) * 0.42f, 820 * s);
        const float T = float(c.height) - 120 * s;
        // The frame reaches 3 scaled pixels past the bar on each side, so its top differs from
        // that of the fill and the two lookups stay apart.
        const auto frame = boxesAt(elements, T - 3 * s);
        ASSERT_EQ(frame.size(), 1u);
        EXPECT_FLOAT_EQ(frame[0].x, (float(c.width) - bw) / 2 - 3 * s);
        EXPECT_FLOAT_EQ(frame[0].w, bw + 6 * s);
        const auto fill = boxesAt(elements, T);
        ASSERT_EQ(fill.size(), c.w > 0 ? 1u : 0u) << c.meter << " " << c.bustTimer;
        if (c.w > 0) {
            EXPECT_NEAR(fill[0].x, c.x, 1e-3f);
            EXPECT_NEAR(fill[0].w, c.w, 1e-3f);
            EXPECT_EQ(fill[0].h, 16 * s);
            EXPECT_EQ(fill[0].color, c.color);
        }
        const auto busted = labelOf(elements, "BUSTED");
        ASSERT_TRUE(busted);
        EXPECT_EQ(busted->anchor, 1);
        EXPECT_FLOAT_EQ(busted->x, (float(c.width) + bw) / 2);
    }
    // Confirms the bar width from which the literals in the table were worked out.
    EXPECT_FLOAT_EQ(std::min(1920 * 0.42f, 820.0f), 806.4f);
}

TEST(PursuitHUDLayout, EachStateShowsItsOwnElements) {
    SmallAIWorld w(hudRoad());
    PoliceManager& police = *w.world->police;
    // Only cars that are cops and also have the pursuit role count, so these four give "COPS 2":
    // the patrol and the traffic car drop out.
    w.car(0, 10, true, CarKind::cop).copRole = AIVehicle::CopRole::pursuit;
    w.car(0, 30, true, CarKind::cop).copRole = AIVehicle::CopRole::pursuit;
    w.car(0, 50, true, CarKind::cop).copRole = AIVehicle::CopRole::patrol;
    w.car(0, 70, true, CarKind::traffic).copRole = AIVehicle::CopRole::pursuit;
    police.evade = 0.25f;
    const struct {
        State state;
        std::vector<std::string> labels;  // besides "HEAT"
    } cases[] = {
        {State::none, {}},
        {State::chase, {"COPS 2", "EVADE", "BUSTED", "PURSUIT"}},
        {State::cooldown, {"COPS 2", "COOLDOWN"}},
        {State::busted, {"BUSTED"}},
        {State::evaded, {"EVADED"}},
    };
    for (const auto& c : cases) {
        police.state = c.state;
        const auto elements = PursuitHUD::layout(police, 1920, 1080);
        std::vector<std::string> labels;
        for (const Element& e : elements)
            if (!e.text.empty() && e.text != "HEAT") labels.push_back(e.text);
        // Compares whole lists, so an extra label or a different order fails as well.
        EXPECT_EQ(labels, c.labels) << int(c.state);
    }
    police.state = State::cooldown;
    // The cooldown bar grows from the left end, 960 − 403.2 = 556.8, rather than from the middle,
    // and its width is the evade fraction of the full bar.
    const auto fill = boxesAt(PursuitHUD::layout(police, 1920, 1080), 960);
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_FLOAT_EQ(fill[0].x, 556.8f);
    EXPECT_FLOAT_EQ(fill[0].w, 806.4f * 0.25f);
    EXPECT_EQ(fill[0].color, PursuitHUD::blue);
    police.state = State::evaded;
    const auto big = labelOf(PursuitHUD::layout(police, 1920, 1080), "EVADED");
    EXPECT_EQ(big->px, 110);
    EXPECT_FLOAT_EQ(big->y, 0.38f * 1080);
    EXPECT_EQ(big->anchor, 0.5f);
}

TEST(PursuitHUDLayout, PixelBoxesMapToDeviceRectanglesWithYUp) {
    EXPECT_EQ(PursuitHUD::ndc(0, 0, 100, 50, 100, 50), glm::vec4(-1, -1, 1, 1));
    // The result is left, bottom, right, top. Here x runs from 25 to 50 of 100, giving −0.5 to 0,
    // and y from 0 to 10 of 40, giving 1 down to 0.5.
    EXPECT_EQ(PursuitHUD::ndc(25, 0, 25, 10, 100, 40), glm::vec4(-0.5f, 0.5f, 0, 1));
}

// Keeps one world and one readout per test. The readout reads the world's police manager whenever
// it encodes, so a test changes the state there and calls draw again.
class PursuitHUDDraw : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        // Without a device neither the world nor the readout is created.
        if (!device) return;
        world = std::make_unique<SmallAIWorld>(hudRoad());
        hud = std::make_unique<PursuitHUD>(device, gpu::PixelFormat::rgba8Unorm, *world->world->police);
    }
    // A black target of the given size with the readout drawn over it.
    std::vector<uint8_t> draw(int width, int height) {
        auto target = device->makeTexture({gpu::PixelFormat::rgba8Unorm, width, height, 1, gpu::TextureUsage::shaderReadRenderTarget});
        auto queue = device->makeCommandQueue(1, "HUD");
        auto cb = queue->commandBuffer();
        gpu::RenderPassDescriptor clear;
        clear.color = {target, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 1}};
        // An empty pass: its load action alone paints the target black, before the readout is
        // encoded into the same command buffer.
        cb->makeRenderCommandEncoder(clear).endEncoding();
        hud->encode(*cb, target);
        cb->commit();
        // The pixels may only be read once the GPU has finished writing them.
        cb->waitUntilCompleted();
        return readBack(*device, target, 0);
    }
    // Skips alpha, which the clear sets to 1.
    static bool allBlack(const std::vector<uint8_t>& image) {
        for (size_t i = 0; i < image.size(); i += 4)
            if (image[i] || image[i + 1] || image[i + 2]) return false;
        return true;
    }
    // Declared before hud and therefore destroyed after it, since hud refers to this world's
    // police manager.
    std::unique_ptr<SmallAIWorld> world;
    std::unique_ptr<PursuitHUD> hud;
};

TEST_F(PursuitHUDDraw, DrawsOnlyWhenSwitchedOnAndAPursuitStateIsSet) {
    PoliceManager& police = *world->world->police;
    EXPECT_FALSE(hud->enabled) << "off unless the command line asks for it";
    police.state = State::busted;
    EXPECT_TRUE(allBlack(draw(96, 54)));

    hud->enabled = true;
    police.state = State::none;
    EXPECT_TRUE(allBlack(draw(96, 54)));

    // "BUSTED" at 110 s (about 5.5 px high at this size) around 38 % of the height, in red.
    police.state = State::busted;
    // No pip is filled at heat 0, so a red pip cannot be mistaken for the text.
    police.heat = 0;
    const auto image = draw(192, 108);
    int reddest = 0;
    for (int y = 0; y < 108; ++y)
        for (int x = 0; x < 192; ++x) {
            const uint8_t* p = &image[(size_t(y) * 192 + size_t(x)) * 4];
            // none
            if (p[0] > 120 && p[1] < 60) reddest = std::max(reddest, int(p[0]));
        }
    // reddest stays 0 unless some pixel passed the test in the loop, so this asks for at least one
    // clearly red pixel.
    EXPECT_GT(reddest, 120);
}

TEST_F(PursuitHUDDraw, LabelsAreCachedPerTextAndPixelSize) {
    PoliceManager& police = *world->world->police;
    hud->enabled = true;
    police.state = State::chase;
    draw(96, 54);
    const size_t base = hud->cachedLabels();
    EXPECT_EQ(base, 5u);  // HEAT, COPS 0, EVADE, BUSTED, PURSUIT
    draw(96, 54);
    EXPECT_EQ(hud->cachedLabels(), base);
    // Turns the count label from "COPS 0" into "COPS 1". The old entry stays in the cache, so the
    // total grows by one.
    world->car(0, 10, true, CarKind::cop).copRole = AIVehicle::CopRole::pursuit;
    draw(96, 54);
    EXPECT_EQ(hud->cachedLabels(), base + 1);  // COPS 1
    draw(192, 108);
    // Only the five labels now on show are made again; "COPS 0" is not, which brings the total to
    // 11.
    EXPECT_EQ(hud->cachedLabels(), base + 1 + 5);  // every label again at twice the size

    // Both sizes are cut down to 12, so the second call must return the very label the first one
    // made.
    const auto small = hud->text("HEAT", 12), large = hud->text("HEAT", 12.9f);
    EXPECT_EQ(small, large);  // one key per whole pixel size
}

}  // namespace pursuithud_test
}  // namespace sorvanne::test
