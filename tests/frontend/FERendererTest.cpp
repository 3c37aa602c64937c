// The front-end renderer's vertex and draw lists and its dump, built without a GPU from stand-in textures.
#include "frontend/FEAssets.h"
#include "frontend/FEDrawList.h"
#include "frontend/FERenderer.h"
#include "frontend/FERuntime.h"

#include "platform/gpu/Native.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

namespace sorvanne::test {
namespace ferenderer {

using Json = nlohmann::json;
namespace gpu = platform::gpu;
using Mode = FEDrawList::Mode;

// A texture the lists can point at without GPU memory behind it.
std::shared_ptr<gpu::Texture> standIn(int w, int h) {
    auto native = std::make_unique<gpu::Texture::Native>();
    native->descriptor.width = w;
    native->descriptor.height = h;
    return std::make_shared<gpu::Texture>(std::move(native));
}

// Value slots: white, no pivot, position, no rotation, size, the whole texture.
std::vector<float> slots(float x, float y, float z, float w, float h) {
    // By index: 0 to 3 colour, 4 to 6 pivot, 7 to 9 position, 10 to 13 rotation as a quaternion
    // with its 1 last, 14 to 16 size, 17 to 20 the texture rectangle as left, top, right, bottom.
    // Tests change slots by these numbers, such as 9 for depth or 19 for the rectangle's right
    // edge; corner colours are appended from 21 on.
    return {255, 255, 255, 255, 0, 0, 0, x, y, z, 0, 0, 0, 1, w, h, 1, 0, 0, 1, 1};
}

// The guid doubles as the name hash. The result is still plain JSON, so tests can set flags or
// data on it before the package is decoded.
Json object(uint32_t guid, int type, std::vector<float> data, int res = 0) {
    return {{"guid", guid}, {"nameHash", guid}, {"type", type}, {"flags", 0}, {"resIndex", res}, {"data", data},
            {"scripts", Json::array()}, {"responses", Json::array()}};
}

// With a zero pivot the image is centred on x, y: 10 × 10 at the origin spans -5 to 5.
Json image(uint32_t guid, float x, float y, float z, int res = 0, float w = 10, float h = 10) {
    return object(guid, 1, slots(x, y, z, w, h), res);
}

// Sets all four colour slots to `alpha`, so a group at 128 dims its children's colour along with
// their opacity. A group has no resource, hence -1.
Json group(uint32_t guid, float alpha = 255) {
    auto d = slots(0, 0, 0, 1, 1);
    d[0] = d[1] = d[2] = d[3] = alpha;
    return object(guid, 5, d, -1);
}

// Resource 3 is the font. `more` adds members to the string record or replaces them, for example
// maxWidth 100 in place of 0; with 0 the text is not narrowed.
Json text(uint32_t guid, float x, float y, float z, std::string record, Json more = Json::object()) {
    Json o = object(guid, 2, slots(x, y, z, 1, 1), 3);
    o["string"] = {{"text", record}, {"format", 0}, {"leading", 0}, {"maxWidth", 0}};
    for (auto& [k, v] : more.items()) o["string"][k] = v;
    return o;
}

Json childOf(Json o, uint32_t parent) {
    o["parent"] = parent;
    return o;
}

// Resources 0, 1 and 2 are textures 0xA0, 0xA1, 0xA2; 3 is font 0xF0.
constexpr uint32_t kTexA = 0xA0, kTexB = 0xA1, kTexC = 0xA2, kFont = 0xF0;

// An asset store and the packages to draw from it. A test calls add() for each package, may then
// change the running objects, and calls build(), which makes a new list from their state at that
// moment.
struct Stage {
    TempFolder folder;
    std::unique_ptr<FEAssets> store;
    // The packages are given a plain pointer to the store. Declared after it, they are destroyed
    // before it.
    std::vector<std::unique_ptr<FEPackageRT>> packages;

    explicit Stage(const Json& strings = Json::object()) {
        folder.write("frontend/index.json", Json{{"format", 1}, {"languages", {"english"}}, {"packages", Json::array()},
                                                 {"fonts", Json::array()}, {"textures", Json::object()}}
                                                .dump());
        folder.write("frontend/strings/english.json", strings.dump());
        // No device and no queue: the index lists no fonts or textures, and those the tests need
        // are put in by hand below.
        store = FEAssets::make(folder.path(), nullptr, nullptr);
        for (const uint32_t key : {kTexA, kTexB, kTexC}) put(key, 16, 8);
        FEFont f;
        f.height = 20;
        f.leadingScale = 1;
        f.atlasW = 100, f.atlasH = 50;
        f.texture = standIn(100, 50);
        // Each letter is 10 wide, 12 high and advances 10, and all share the atlas spot at 20, 30.
        // A text is thus 10 units wide for each letter.
        for (uint16_t c = 'A'; c <= 'Z'; ++c) f.glyphs[c] = FEFont::Glyph{10, 12, 20, 30, 0, 0, 10, {}};
        store->put(kFont, std::make_shared<const FEFont>(f));
    }

    std::shared_ptr<gpu::Texture> put(uint32_t key, int w, int h, bool additive = false,
                                      std::optional<int64_t> wrap = std::nullopt) {
        auto t = standIn(w, h);
        store->put(key, FETexture{t, w, h, additive, wrap});
        return t;
    }

    // Writes the package as JSON and decodes it, so the objects go through the real reader. The
    // order of the keys fixes what resIndex means. The reference stays good through later add()
    // calls, as the vector holds pointers, but not past packages.clear().
    FEPackageRT& add(const Json& objects) {
        Json resources = Json::array();
        for (const uint32_t key : {kTexA, kTexB, kTexC, kFont})
            resources.push_back({{"index", resources.size()}, {"id", 0}, {"name", "r"}, {"type", 1}, {"hash", feHexKey(key)}});
        const Json package{{"name", "Lienzo"}, {"resources", resources}, {"objects", objects},
                           {"responses", Json::array()}, {"targets", Json::array()}, {"buttons", 0}};
        packages.push_back(std::make_unique<FEPackageRT>(
            std::make_shared<const FEJPackage>(FEJPackage::decode(package.dump(), "Lienzo.json")), store.get()));
        return *packages.back();
    }

    // Every package in one batch at the canvas's own size, so device x = canvas x / 320 and
    // device y = −canvas y / 240.
    FEDrawList build(int width = 640, int height = 480) {
        FEBatch batch;
        for (auto& p : packages) batch.packages.push_back(p.get());
        FEDrawList list;
        list.build({batch}, width, height);
        return list;
    }
};

// Undoes the mapping described at build(), so it holds only for lists built at 640 × 480: device
// (0.5, -0.5) is canvas (160, 120).
glm::vec2 canvasOf(const FEDrawList::Vtx& v) { return {v.pos.x * 320.0f, -v.pos.y * 240.0f}; }

void expectAt(const FEDrawList::Vtx& v, glm::vec2 canvas, const char* what) {
    EXPECT_NEAR(canvasOf(v).x, canvas.x, 1e-3f) << what;
    EXPECT_NEAR(canvasOf(v).y, canvas.y, 1e-3f) << what;
}

std::vector<uint32_t> drawnGuids(const std::vector<FEDrawList::Item>& items) {
    std::vector<uint32_t> out;
    for (const auto& i : items) out.push_back(i.obj->def->guid);
    return out;
}

TEST(FELayoutFit, CentresOrStretchesTheCanvas) {
    // The smaller of 1920 / 640 = 3 and 1080 / 480 = 2.25 is the scale. The canvas is then 1440
    // pixels wide, and half of the 480 left over goes on each side.
    const FELayout wide = FELayout::fit(1920, 1080, false);
    EXPECT_EQ(wide.scale, 2.25f);
    EXPECT_EQ(wide.scaleX, 2.25f);
    EXPECT_EQ(wide.ox, 240);
    EXPECT_EQ(wide.oy, 0);
    EXPECT_EQ(wide.pixel({0, 0}), glm::vec2(960, 540));
    // Canvas (-320, -240) is pixel (240, 0), and 240 / 1920 × 2 - 1 = -0.75.
    EXPECT_EQ(wide.device({-320, -240}), glm::vec2(-0.75f, 1)) << "top left, y up";
    const FELayout stretched = FELayout::fit(1920, 1080, true);
    // Stretching changes x alone: 1920 / 640 = 3, with y still at 2.25.
    EXPECT_EQ(stretched.scaleX, 3);
    EXPECT_EQ(stretched.scale, 2.25f);
    EXPECT_EQ(stretched.ox, 0);
    // Here the width decides: 1024 / 640 = 1.6 makes the canvas 768 high, which leaves 128 above
    // and below.
    const FELayout square = FELayout::fit(1024, 1024, false);
    EXPECT_FLOAT_EQ(square.scale, 1.6f);
    EXPECT_EQ(square.ox, 0);
    EXPECT_FLOAT_EQ(square.oy, 128);

    // A full-canvas image on 1920 × 1080: device x ±0.75, full height; stretched: full width.
    Stage stage;
    FEPackageRT& p = stage.add(Json::array({image(1, 0, 0, 1, 0, 640, 480)}));
    auto list = stage.build(1920, 1080);
    ASSERT_EQ(list.verts.size(), 6u);
    // A quad's first vertex is its top left corner and its third the bottom right.
    EXPECT_EQ(list.verts[0].pos, glm::vec2(-0.75f, 1));
    EXPECT_EQ(list.verts[2].pos, glm::vec2(0.75f, -1));
    p.stretch = true;
    list = stage.build(1920, 1080);
    EXPECT_EQ(list.verts[0].pos, glm::vec2(-1, 1));
}

TEST(FEDrawCollect, InheritsColourThroughGroupsAndHidesWhatShouldHide) {
    Stage stage;
    // Four groups with one image each: dimmed, full, hidden by its flag and wholly clear. A fifth
    // image, under the full group, is hidden by its own flag.
    Json dim = group(10, 128), full = group(20), hiddenGroup = group(30), clear = group(40, 0);
    hiddenGroup["flags"] = FEFlag::hidden;
    Json hiddenImage = childOf(image(5, 0, 0, 1), 20);
    hiddenImage["flags"] = FEFlag::hidden;
    FEPackageRT& p = stage.add(Json::array({dim, childOf(image(1, 0, 0, 1), 10), full, childOf(image(2, 0, 0, 1), 20),
                                            hiddenGroup, childOf(image(3, 0, 0, 1), 30), clear,
                                            childOf(image(4, 0, 0, 1), 40), hiddenImage}));
    auto items = FEDrawList::collect(p);
    // The images all lie at depth 1, so they come in the reverse of their package order.
    ASSERT_EQ(drawnGuids(items), (std::vector<uint32_t>{3, 2, 1})) << "alpha 0 and hidden images are left out";
    // 128 × 255 + 128 = 32,768, which is exactly 128 × 256. Under a full group 65,025 + 128 =
    // 65,153 gives 254.5, cut to 254, so even full colour loses a step.
    EXPECT_EQ(items[2].color, glm::vec4(128)) << "floor((128 × 255 + 128) / 256)";
    EXPECT_EQ(items[1].color, glm::vec4(254)) << "floor((255 × 255 + 128) / 256)";
    EXPECT_EQ(items[0].color, glm::vec4(254)) << "a group hidden in the data still shows its children";

    // Hiding a group with setVisible does reach its children, unlike the flag in its data.
    p.setVisible(p.byGuid.at(30), false);
    EXPECT_EQ(drawnGuids(FEDrawList::collect(p)), (std::vector<uint32_t>{2, 1})) << "hidden from code";
}

TEST(FEDrawCollect, DrawsBackToFrontAndFirstInPackageOnTop) {
    Stage stage;
    // Depth 0.5 inside a group at depth 1 makes 1.5, which puts this image between images 2 and 3.
    Json moved = childOf(image(6, 0, 0, 0.5f), 9);
    Json parent = group(9);
    parent["data"][9] = 1.0f;  // the group's own depth adds to its children's
    FEPackageRT& p = stage.add(Json::array({image(1, 0, 0, 1), image(2, 0, 0, 2), image(3, 0, 0, 1),
                                            image(4, 0, 0, 0), image(5, 0, 0, -1), parent, moved}));
    const auto items = FEDrawList::collect(p);
    // The depths run 2, 1.5, 1, 1. At equal depth the earlier object is drawn last and so lies on
    // top. Images 4 and 5, at 0 and -1, are left out.
    EXPECT_EQ(drawnGuids(items), (std::vector<uint32_t>{2, 6, 3, 1}));
    EXPECT_EQ(items.back().order, 1);
    EXPECT_FLOAT_EQ(items[1].z, 1.5f);
}

TEST(FEDrawList, ImagesTakeTheirRectangleWrapAndCornerColours) {
    Stage stage;
    stage.put(0xB0, 4, 4, false, 2);
    // The falling depths, 5 down to 2, fix the order of the draws that the checks index.
    Json repeat = image(1, 0, 0, 5), clampNear = image(2, 0, 0, 4), flagged = image(3, 0, 0, 3),
         corners = object(4, 9, slots(0, 0, 2, 10, 10), 1);
    repeat["data"][19] = 2;
    clampNear["data"][19] = 1.0005f;
    flagged["imageFlags"] = 2;
    // Four corners of four values each, slots 21 to 36. The third value of a corner is red and the
    // fourth alpha: 0, 0, 255, 255 comes out as (1, 0, 0, 1).
    for (int k = 0; k < 16; ++k) corners["data"].push_back(k % 4 == 3 ? 255 : k % 4 == 2 ? 255 : 0);  // red corners
    corners["data"][21 + 3] = 0;  // the first corner clear
    FEPackageRT& p = stage.add(Json::array({repeat, clampNear, flagged, corners}));
    auto list = stage.build();
    // The first three use the same texture, but their wrap goes 3, 0, 3, so no neighbours merge.
    ASSERT_EQ(list.draws.size(), 4u);
    EXPECT_EQ(list.draws[0].wrap, 3) << "0, 0, 2, 1 repeats";
    EXPECT_EQ(list.draws[1].wrap, 0) << "1.0005 still clamps";
    EXPECT_EQ(list.draws[2].wrap, 3) << "image flags repeat";
    EXPECT_EQ(list.verts[1].uv, glm::vec2(2, 0));
    EXPECT_EQ(list.verts[0].color, glm::vec4(1));
    // Points into list.verts, so it is good only until the list is built again below.
    const auto* c = &list.verts[size_t(list.draws[3].start)];
    EXPECT_EQ(c[0].color, glm::vec4(0)) << "corner colours premultiplied";
    EXPECT_EQ(c[1].color, glm::vec4(1, 0, 0, 1));
    expectAt(c[0], {-5, -5}, "top left");
    expectAt(c[2], {5, 5}, "bottom right");

    // The index's wrap wins over the rectangle.
    p.byGuid.at(1)->handle = 0xB0;
    list = stage.build();
    // 0xB0 was stored with wrap 2, while the rectangle, still 2 wide, would by itself give 3.
    EXPECT_EQ(list.draws[0].wrap, 2);
}

TEST(FEDrawList, MasksNeedTheirTextureAndOtherwiseDrawPlain) {
    Stage stage;
    Json masked = object(1, 12, slots(0, 0, 2, 10, 10), 0), lone = object(2, 12, slots(0, 0, 1, 10, 10), 0);
    // Masks are named by texture key: kTexC is in the store, 0xDEAD is not.
    masked["multi"] = {{"tex", {kTexC}}, {"texFlags", {0}}};
    lone["multi"] = {{"tex", {0xDEAD}}, {"texFlags", {0}}};
    stage.add(Json::array({masked, lone}));
    const auto list = stage.build();
    ASSERT_EQ(list.draws.size(), 2u);
    EXPECT_EQ(list.draws[0].mode, Mode::masked);
    EXPECT_NE(list.draws[0].mask, nullptr);
    EXPECT_EQ(list.verts[0].muv, glm::vec2(0, 0));
    EXPECT_EQ(list.verts[2].muv, glm::vec2(1, 1)) << "without mask slots the mask spans the image";
    EXPECT_EQ(list.draws[1].mode, Mode::image) << "a missing mask draws the main texture alone";
    EXPECT_EQ(list.draws[1].mask, nullptr);
}

TEST(FEDrawList, MergesNeighboursWithEqualStateOnly) {
    Stage stage;
    stage.put(0xB1, 4, 4, true);
    // By depth these are two images, the text and another image. The first two share a texture and
    // become one draw of 12 vertices; the last has that texture too but is cut off by the text.
    stage.add(Json::array({image(1, -20, 0, 4), image(2, 20, 0, 3), text(3, 0, 0, 2, "A"), image(4, 0, 0, 1)}));
    auto list = stage.build();
    ASSERT_EQ(list.draws.size(), 3u) << "a text quad between images breaks them";
    EXPECT_EQ(list.draws[0].count, 12);
    EXPECT_EQ(list.draws[1].count, 6);
    EXPECT_EQ(list.draws[1].tex, stage.store->font(kFont)->texture);

    stage.packages[0]->byGuid.at(2)->handle = 0xB1;
    list = stage.build();
    ASSERT_EQ(list.draws.size(), 4u) << "additive blending is other state";
    EXPECT_TRUE(list.draws[1].additive);
}

TEST(FEDrawList, TextShowsCodeTextThenTheTableThenItsOwnAndSqueezes) {
    // The texts differ in length, so the vertex count tells which one was drawn: TABLA has 5
    // glyphs, PROPIO 6 and XY 2, at six vertices a glyph. The table is keyed by the label in hex.
    Stage stage(Json{{feHexKey(0x77), "TABLA"}});
    Json labelled = text(1, 0, 0, 1, "PROPIO", {{"label", 0x77}});
    Json own = labelled;
    own["guid"] = 2;
    own["flags"] = FEFlag::packageText;
    // Made from an image, so it has the font as its resource but no string record.
    Json none = image(3, 0, 0, 1, 3);
    none["type"] = 2;
    Json wide = text(4, 0, 0, 1, "ABCDEFGHIJKLMNO", {{"maxWidth", 100}});  // 150 wide
    FEPackageRT& p = stage.add(Json::array({labelled}));
    EXPECT_EQ(stage.build().verts.size(), 5u * 6) << "the table's text";
    p.byGuid.at(1)->text = "XY";
    EXPECT_EQ(stage.build().verts.size(), 2u * 6) << "code-set text wins";
    // Empty but set still counts as text from code: neither the table nor the record steps in.
    p.byGuid.at(1)->text = "";
    EXPECT_TRUE(stage.build().draws.empty()) << "an empty text draws nothing";

    // Destroys the package that `p` refers to, so `p` must not be used from here on.
    stage.packages.clear();
    FEPackageRT& q = stage.add(Json::array({own}));
    EXPECT_EQ(stage.build().verts.size(), 6u * 6) << "flag bit 1: the record's text";
    stage.packages.clear();
    FEPackageRT& r = stage.add(Json::array({none}));
    r.all[0]->text = "ABC";
    EXPECT_TRUE(stage.build().draws.empty()) << "no string record, nothing drawn";
    (void)q;

    stage.packages.clear();
    stage.add(Json::array({wide}));
    const auto list = stage.build();
    ASSERT_EQ(list.verts.size(), 15u * 6);
    // 150 units into 100 narrows x by 2/3. The last glyph runs from 140 to 150 before that; the
    // list's last vertex lies on its left edge, and the fifth from the end, the quad's second, on
    // its right.
    EXPECT_NEAR(canvasOf(list.verts.back()).x, 140.0f * 2 / 3, 1e-3f) << "the last glyph's left edge, narrowed";
    EXPECT_NEAR(canvasOf(list.verts[list.verts.size() - 5]).x, 150.0f * 2 / 3, 1e-3f);
    // The glyph sits at 20, 30 in a 100 × 50 atlas: 20 / 100 = 0.2 and 30 / 50 = 0.6. Its right
    // edge is (20 + 10 + 1) / 100, its bottom (30 + 12) / 50 = 0.84, without an extra pixel.
    EXPECT_EQ(list.verts[0].uv, glm::vec2(0.2f, 0.6f));
    EXPECT_EQ(list.verts[1].uv, glm::vec2(0.31f, 0.6f)) << "one pixel more across";
    EXPECT_EQ(list.verts[2].uv, glm::vec2(0.31f, 0.84f));
    EXPECT_EQ(list.draws[0].mode, Mode::image) << "a bitmap font draws as an image";
    // The store hands out the font as const, so a changed copy is put back under the same key.
    auto sdf = std::make_shared<FEFont>(*stage.store->font(kFont));
    sdf->isSDF = true;
    stage.store->put(kFont, sdf);
    EXPECT_EQ(stage.build().draws[0].mode, Mode::sdf);

    // A text longer than the buffer holds stops at the buffer's end.
    stage.packages.clear();
    FEPackageRT& huge = stage.add(Json::array({text(5, 0, 0, 1, "A")}));
    // 30,000 letters would need 180,000 vertices.
    huge.all[0]->text = std::string(30000, 'A');
    EXPECT_EQ(stage.build().verts.size(), size_t(FEDrawList::kMaxVertices));
}

TEST(FEDrawList, InlineIconsAreCentredOnTheTextLine) {
    Stage stage;
    // Stored under the hash of BOTON; the text asks for it in lower case between dollar signs.
    const auto icon = stage.put(feHash("BOTON"), 20, 16);
    stage.add(Json::array({text(1, 0, 0, 1, "A$boton$^B")}));
    const auto list = stage.build();
    ASSERT_EQ(list.draws.size(), 3u);
    EXPECT_EQ(list.draws[1].tex, icon);
    const auto* q = &list.verts[size_t(list.draws[1].start)];
    // The A advances 10, so the 20 wide icon runs from 10 to 30, and its height of 16 goes from -8
    // to 8.
    expectAt(q[0], {10, -8}, "after the glyph, half the icon's height up");
    expectAt(q[2], {30, 8}, "its own width across");
    EXPECT_EQ(q[2].uv, glm::vec2(1, 1));
}

TEST(FEDrawList, StopsEmittingNearTheBufferAndSkipsUnseenPackages) {
    Stage stage;
    // 20,000 images in five packages, as many as each may run.
    Json many = Json::array();
    for (uint32_t i = 1; i <= 4000; ++i) many.push_back(image(i, 0, 0, 1));
    for (int k = 0; k < 5; ++k) stage.add(many);
    auto list = stage.build();
    // Four packages give 16,000 images and the fifth 3,001. The quad that takes the list past
    // 114,000 vertices is still emitted, and the package stops after it.
    EXPECT_EQ(list.verts.size(), 114006u) << "19,001 images";
    // Texture and state are the same throughout, so quads merge even across packages.
    ASSERT_EQ(list.draws.size(), 1u);
    EXPECT_EQ(list.draws[0].count, 114006);

    // A following package still gets its first item in.
    stage.add(Json::array({image(1, 0, 0, 1, 1), image(2, 0, 0, 2, 1)}));
    list = stage.build();
    // One more quad, not two: the list is already past 114,000, so the package stops after its
    // first item.
    EXPECT_EQ(list.verts.size(), 114012u);

    for (int k = 0; k < 6; ++k) stage.packages[size_t(k)]->visible = false;
    list = stage.build();
    EXPECT_TRUE(list.draws.empty()) << "nothing visible: no draws, so no pass";
    stage.packages[5]->visible = true;
    for (auto& o : stage.packages[5]->all) o->handle = 0xDEAD;
    EXPECT_TRUE(stage.build().draws.empty()) << "every texture missing";
}

TEST(FEDrawList, OnePackageOfTwentyThousandImagesFillsTheBuffer) {
    Stage stage;
    Json many = Json::array();
    for (uint32_t i = 1; i <= 20000; ++i) many.push_back(image(i, 0, 0, 1));
    FEPackageRT& p = stage.add(many);
    // With every object running, it is the vertex limit alone that cuts the list below.
    ASSERT_EQ(p.all.size(), 20000u) << "every object runs";
    const auto list = stage.build();
    EXPECT_EQ(list.verts.size(), 114006u) << "19,001 images";
}

TEST(FEDrawCollect, DeepTreesAndBrokenNumbersDoNoHarm) {
    Stage stage;
    Json objects = Json::array();
    // As deep as a package that runs can be: every object but the four below in one chain.
    const uint32_t depth = uint32_t(FEPackageRT::kMaxObjects) - 4;
    // Group g hangs from group g - 1, and the image added after the loop from the last group, so
    // its colour passes through every level.
    for (uint32_t g = 1; g <= depth; ++g) objects.push_back(g == 1 ? group(g) : childOf(group(g), g - 1));
    objects.push_back(childOf(image(depth + 1, 0, 0, 1), depth));
    const Json nanDepth = image(depth + 2, 0, 0, 1), nanAlpha = image(depth + 3, 0, 0, 1);
    Json huge = image(depth + 4, 0, 0, 1);
    // Width and height near the largest float, about 3.4e38, one of them negative. The object is
    // still collected and still gives its six vertices.
    huge["data"][14] = 3e38;
    huge["data"][15] = -3e38;
    objects.push_back(nanDepth);
    objects.push_back(nanAlpha);
    objects.push_back(huge);
    FEPackageRT& p = stage.add(objects);
    // Indices start at 0 and guids at 1, so p.all[depth + 1] is guid depth + 2, the nanDepth
    // image. NaN is set on the running object because JSON has no number for it.
    p.all[size_t(depth + 1)]->data[9] = std::nanf("");
    p.all[size_t(depth + 2)]->data[3] = std::nanf("");
    const auto items = FEDrawList::collect(p);
    EXPECT_EQ(drawnGuids(items), (std::vector<uint32_t>{depth + 4, depth + 1})) << "no depth or alpha: not drawn";
    // 129 gives (129 × 255 + 128) / 256 = 128.99, cut to 128, and 128 gives 128 again, so the fall
    // ends there.
    EXPECT_EQ(items.back().color, glm::vec4(128)) << "each level rounds 255 × c down until c is 128";
    EXPECT_EQ(stage.build().verts.size(), 12u);
}

TEST(FEDrawList, BatchesMarkWhereTheirDrawsBegin) {
    Stage stage;
    FEPackageRT& a = stage.add(Json::array({image(1, 0, 0, 1)}));
    FEPackageRT& b = stage.add(Json::array({image(1, 0, 0, 1, 1)}));
    FEDrawList list;
    // Fitted to half the target, the scale is 320 / 640 = 0.5. The width is then set back to 640
    // so that device x is still measured over the whole target.
    FELayout half = FELayout::fit(320, 480, false);
    half.width = 640;
    list.build({{{&a}, std::nullopt, FEScissor{0, 0, 320, 480}}, {{&b}, half, FEScissor{320, 0, 320, 480}}}, 640, 480);
    ASSERT_EQ(list.marks.size(), 2u);
    EXPECT_EQ(list.marks[0].firstDraw, 0);
    EXPECT_EQ(list.marks[1].firstDraw, 1);
    EXPECT_EQ(list.marks[1].scissor->x, 320);
    // The image's left edge, canvas -5, lies 315 units from the canvas's left side; at half scale
    // that is pixel 157.5.
    EXPECT_FLOAT_EQ(list.verts[6].pos.x, 2 * (0.5f * 315) / 640 - 1) << "the batch's own layout: half scale";
}

// The dump goes to the file it is given, replacing what was there, or without one to standard
// output; a file that cannot be written is told and nothing else happens.
TEST(FEDump, WritesTheFileGivenOrElseStandardOutput) {
    Stage stage;
    const FEPackageRT& pkg = stage.add(Json::array({image(1, 0, 0, 2, 0, 100, 50)}));
    const std::string text = FERenderer::dumpText(pkg);
    // Corners are counted from the canvas's top left: a 100 × 50 image at the centre starts at 320
    // - 50 = 270 and 240 - 25 = 215.
    ASSERT_EQ(text, "== Lienzo\n"
                    "t1  00000001 tex 000000a0                 [ 270, 215 →  370, 265] a255 z2 scr 00000000  < \n");
    // Opened as binary, so line ends are compared just as they were written.
    auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    ::testing::internal::CaptureStdout();
    FERenderer::dump(pkg);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), text);

    // Longer than the dump, so anything left over from the old content would show.
    const std::filesystem::path file = stage.folder.write("dump.txt", std::string(500, 'x'));
    ::testing::internal::CaptureStdout();
    FERenderer::dump(pkg, file);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read(file), text) << "replaced whole, not appended to";

    const std::filesystem::path blocked = file / "dump.txt";  // under a file, never a folder
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Must return normally: an exception here would fail the test before the message is checked.
    FERenderer::dump(pkg, blocked);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("no se pudo escribir " + blocked.string()), std::string::npos) << told;
    EXPECT_EQ(read(file), text);
}

}  // namespace ferenderer
}  // namespace sorvanne::test
