// The sample front end against the front end's own numbers, and every sample package run.
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FETextLayout.h"

#include "platform/GPUTesting.h"
#include "platform/gpu/CommandQueue.h"
#include "sample-data/FrontendNames.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace fesample {

namespace fs = std::filesystem;
// SORVANNE_SAMPLE_DIR has to be defined by the build as a path. All stores in these tests open
// this one directory.
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// Objects, textures and strings are looked up by hash, so the generator and the runtime must agree
// on it. The vectors fit a hash that starts at 0xFFFFFFFF, multiplies by 33 and adds the
// upper-case letter, in 32 bits: "a" gives -33 + 65 = 32, or 0x20, the same as "A".
TEST(FESampleNames, HashLikeTheFrontEnd) {
    // The generator's ASCII hash on the known vectors, and on every name it writes.
    const std::pair<const char*, uint32_t> vectors[] = {
        {"", 0xFFFFFFFF}, {"a", 0x20}, {"A", 0x20}, {"INIT", 0x001744B3}, {"abc", 0x000090E5}};
    for (const auto& [name, hash] : vectors) EXPECT_EQ(sample::fe::asciiHash(name), hash) << name;
    EXPECT_EQ(sample::fe::kInit, feHash("INIT"));
    EXPECT_EQ(sample::fe::kHide, feHash("HIDE"));
    EXPECT_EQ(sample::fe::kShow, feHash("SHOW"));
    EXPECT_EQ(sample::fe::kActivate, feHash("ACTIVATE"));
    EXPECT_EQ(sample::fe::kFocus, FEMsg::focus);
    EXPECT_EQ(sample::fe::kUnfocus, FEMsg::unfocus);
    for (const auto& pkg : sample::fe::packages())
        for (const auto& o : pkg.objects) {
            // A sample object may have no name, and then there is nothing to compare.
            if (!o.name.empty()) {
                EXPECT_EQ(sample::fe::asciiHash(o.name), feHash(o.name)) << o.name;
            }
        }
}

// The runtime reports trouble in its data on stderr, such as parent loops or too many objects, so
// an empty capture means the package raised no complaint.
TEST(FESamplePackages, AllLoadAndStartWithoutAWord) {
    auto store = FEAssets::make(kSampleCity, nullptr, nullptr);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->index().packages.size(), sample::fe::packages().size());
    for (const auto& entry : store->index().packages) {
        // Captured package by package, so a failure names the one that spoke.
        testing::internal::CaptureStderr();
        const auto rt = FEPackageRT::make(entry.name, *store);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << entry.name;
        ASSERT_NE(rt, nullptr) << entry.name;
        EXPECT_EQ(rt->name, entry.name);
        for (const auto& obj : rt->all) {
            // An object without any script counts as id 0 and fails here too.
            EXPECT_EQ(obj->script ? obj->script->id : 0, sample::fe::kInit) << entry.name << " " << obj->index;
            // Slots 14 to 16 hold the size, so 17 is the least that lets every setter up to size()
            // write.
            EXPECT_GE(obj->data.size(), 17u);
        }
    }
}

// Positions are measured from the middle of the canvas and mark an object's centre. Adding 320 and
// 240 moves the origin to the top-left corner.
TEST(FESamplePackages, SplashLogoIsTheDumpExample) {
    auto store = FEAssets::make(kSampleCity, nullptr, nullptr);
    const auto rt = FEPackageRT::make("TQ_LS_Splash", *store);
    ASSERT_NE(rt, nullptr);
    const FEObj* logo = rt->find(feHash("TQ_LOGO"));
    ASSERT_NE(logo, nullptr);
    // Unit square corners through position and size, from the canvas's top-left corner.
    const float x = logo->data[7], y = logo->data[8], w = logo->data[14], h = logo->data[15];
    // The expected corners mean a 100 by 50 logo centred at 0, 0: from 320 - 50 = 270 to 370
    // across, and from 240 - 25 = 215 to 265 down.
    EXPECT_EQ(std::vector<float>({x - w / 2 + 320, y - h / 2 + 240, x + w / 2 + 320, y + h / 2 + 240}),
              std::vector<float>({270, 215, 370, 265}));
    EXPECT_EQ(logo->handle, feHash("TQ_LOGO")) << "its resource is its texture";
}

// The package's response branches on the script each group is running, so one message leads to two
// different ends.
TEST(FESamplePackages, HideResponseFadesOrCutsEachGroup) {
    auto store = FEAssets::make(kSampleCity, nullptr, nullptr);
    const auto rt = FEPackageRT::make("MainMenu", *store);
    ASSERT_NE(rt, nullptr);
    FEObj* title = rt->find(feHash("TITLE_GROUP"));
    std::vector<uint32_t> calls;
    rt->onGameMessage = [&](uint32_t id, FEObj*) { calls.push_back(id); };
    const uint32_t menuHide = feHash("MENU_HIDE");
    // Address 0 lets the package answer, and its response reports the message to the game as well
    // as changing the groups.
    rt->post(menuHide, 0);
    rt->processMessages();
    EXPECT_EQ(title->script->id, sample::fe::kHide) << "not fading in: cut";
    EXPECT_EQ(calls, std::vector<uint32_t>{menuHide}) << "the package's own response";
    // Puts the group in its fade-in by hand; the branch looks at the current script, not at how it
    // was started.
    title->script = title->findScript(sample::fe::kIn);
    rt->post(menuHide, 0);
    rt->processMessages();
    EXPECT_EQ(title->script->id, sample::fe::kOut) << "fading in: fade out";
}

// The language asked for is searched first and English fills the gaps. With no language given, the
// sample city comes up in Spanish.
TEST(FESampleStrings, SpanishFirstWithEnglishBehind) {
    auto store = FEAssets::make(kSampleCity, nullptr, nullptr);
    EXPECT_EQ(store->language(), "spanish");
    EXPECT_EQ(store->string(feHash("busted")), "DETENIDO");
    EXPECT_EQ(store->string(feHash("Button2")), "NO") << "only in English";
    // The store is a temporary, which lives until the comparison is over.
    EXPECT_EQ(FEAssets::make(kSampleCity, nullptr, nullptr, "english")->string(feHash("busted")), "BUSTED");
}

class FESampleGPU : public GPUTest {};

// The tests above pass null for device and queue, as packages and strings need neither. Fonts and
// textures do, hence the GPU fixture.
TEST_F(FESampleGPU, FontsTexturesAndMinimapLoad) {
    auto store = FEAssets::make(kSampleCity, device, device->makeCommandQueue(4, "prueba"));
    ASSERT_NE(store, nullptr);
    const auto sdf = store->font(feHash(sample::fe::kSdfFont));
    const auto bitmap = store->font(feHash(sample::fe::kBitmapFont));
    // Stops the test here if either font is missing, because both are dereferenced below.
    ASSERT_TRUE(sdf && bitmap);
    EXPECT_TRUE(sdf->isSDF);
    EXPECT_FALSE(bitmap->isSDF);
    EXPECT_EQ(sdf->atlasW, 512) << "the metrics' atlas, not the larger image";
    EXPECT_LT(sdf->glyphs.at('i').ax, sdf->glyphs.at('W').ax) << "the font's own advances, not a fixed box";
    EXPECT_NE(sdf->glyphs.at('O').w, sdf->glyphs.at('l').w);
    // Every character of every sample string has a glyph in both fonts, so nothing drops out.
    std::vector<std::string> strings;
    for (const auto& t : sample::fe::texts()) strings.insert(strings.end(), {t.english, t.spanish});
    for (const auto& t : sample::fe::careerTexts()) strings.insert(strings.end(), {t.english, t.spanish});
    for (const auto& t : sample::fe::numberedTexts()) strings.insert(strings.end(), {t.english, t.spanish});
    std::vector<uint16_t> codes;
    for (const std::string& s : strings) {
        FETextLayout::utf16(s, codes);
        for (const uint16_t c : codes) {
            // The caret and the space are let through without a glyph.
            if (c == '^' || c == ' ') continue;
            // Glyphs are looked up by the mapped code, not the raw UTF-16 unit, so a test on c
            // itself could miss characters the layout can draw.
            EXPECT_TRUE(sdf->glyphs.count(FETextLayout::mapCode(c))) << s << ": " << c;
            EXPECT_TRUE(bitmap->glyphs.count(FETextLayout::mapCode(c))) << s << ": " << c;
        }
    }
    for (const char* name : sample::fe::kTextures) EXPECT_NE(store->texture(feHash(name)), nullptr) << name;
    EXPECT_TRUE(store->texture(feHash("MMICON_COP"))->additive);
    EXPECT_EQ(store->texture(feHash("HUD_PANEL"))->wrap, 3);
    // The pieces are looked up as ordinary textures, so the minimap has to be loaded first.
    ASSERT_TRUE(store->loadMinimap(sample::fe::kMinimap));
    // kMinimapChops counts the pieces along one side: a side of 2 would give _CHOP0 to _CHOP3.
    const int pieces = sample::fe::kMinimapChops * sample::fe::kMinimapChops;
    for (int i = 0; i < pieces; ++i)
        EXPECT_NE(store->texture(feHash(std::string(sample::fe::kMinimap) + "_CHOP" + std::to_string(i))), nullptr) << i;
}

}  // namespace fesample
}  // namespace sorvanne::test
