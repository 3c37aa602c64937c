/*
 * Checks how the app icon is found, drawn and kept, using small textures written to a temporary
 * data folder. An index names the textures, AppIcon::texture looks one up by name,
 * AppIcon::compose draws background and logo into a 1024 × 1024 picture, and AppIcon::apply wraps
 * both with the stored icon.png. The drawing tests read single pixels at points worked out from
 * the layout, in which the rounded square runs from 100 to 924 on both axes. Lookups that find
 * nothing give an empty result, while an unreadable index or PNG throws an Error, which apply
 * turns into a line on stderr.
 */
#include "app/AppIcon.h"

#include "core/Error.h"
#include "platform/image/PNG.h"
#include "support/TempFolder.h"

#include <array>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

using platform::Image;
using RGBA = std::array<int, 4>;

// Pixels are appended as four bytes each in R, G, B, A order, so colour values must lie in 0…255
// to survive the narrowing.
Image solid(int width, int height, RGBA colour) {
    Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        for (int c : colour) image.rgba.push_back(uint8_t(c));
    return image;
}

// The key doubles as the file name, which is how an index entry leads to its picture; an index
// must be written separately.
void writeTexture(const TempFolder& folder, const std::string& key, const Image& image) {
    const auto png = platform::PNG::encode(platform::PNG::rowsOf(image));
    folder.write("frontend/textures/" + key + ".png", std::string(png->begin(), png->end()));
}

// A data folder holding the two icon textures under keys "fondo" and "logo".
void writeIconTextures(const TempFolder& folder, const Image& background, const Image& logo) {
    folder.write("frontend/index.json",
                 R"({"textures": {"fondo": {"name": "ENDGAME"}, "logo": {"name": "TQ_LOGO"}}})");
    writeTexture(folder, "fondo", background);
    writeTexture(folder, "logo", logo);
}

// The icon's pixel at canvas point (x, y), y counted upwards from the bottom as the drawing does.
RGBA at(const Image& icon, int x, int y) {
    // Rows are stored from the top, so y is flipped: y = 0 reads row 1023 and y = 1023 reads row
    // 0. The picture must be 1024 pixels wide and both coordinates within 0…1023, since the index
    // is not checked.
    const uint8_t* p = &icon.rgba[(size_t(1023 - y) * 1024 + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// One step of slack per channel absorbs rounding in the blending.
void expectNear(const RGBA& actual, const RGBA& wanted) {
    for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], wanted[c], 1) << "channel " << c;
}

TEST(AppIcon, TextureIsTheFirstEntryOfThatNameInFileOrder) {
    TempFolder folder;
    // Each picture has its own red value (200, 0, 90, 7), so the first byte of the result tells
    // which file was read.
    writeTexture(folder, "b", solid(1, 1, {200, 0, 0, 255}));
    writeTexture(folder, "a", solid(1, 1, {0, 200, 0, 255}));
    writeTexture(folder, "ancho", solid(4096, 1, {90, 0, 0, 255}));
    writeTexture(folder, "enorme", solid(4097, 1, {7, 0, 0, 255}));
    folder.write("frontend/textures/roto.png", "no es PNG");
    const std::string index = (folder / "frontend/index.json").string();
    struct Case {
        const char* name;
        std::string index;
        std::optional<uint8_t> red;  // of the texture found; none when there is none
        std::string error;           // the whole message when it throws
    };
    // Some cases are sharper than they look. With "b" listed before "a", a lookup in key order
    // would give red 0 instead of 200. The bad entry "a": 3 voids the lookup even though "b"
    // already matches. "../textures/a" would lead to a picture that exists, so the empty result
    // shows the key itself is refused. The broken text is 13 bytes long, hence an error at byte
    // 14, and two objects around 64 arrays make 66 levels.
    const Case cases[] = {
        {"first of two in file order", R"({"textures": {"b": {"name": "X"}, "a": {"name": "X"}}})", 200, ""},
        {"other names are skipped", R"({"textures": {"a": {"name": "Y"}, "b": {"name": "X", "w": 1}}})", 200, ""},
        {"as wide as any texture may be", R"({"textures": {"ancho": {"name": "X"}}})", 90, ""},
        {"no entry of that name", R"({"textures": {"a": {"name": "x"}}})", std::nullopt, ""},
        {"a name that is not a string", R"({"textures": {"a": {"name": 5}}})", std::nullopt, ""},
        {"an entry that is not an object", R"({"textures": {"b": {"name": "X"}, "a": 3}})", std::nullopt, ""},
        {"textures not an object", R"({"textures": [{"name": "X"}]})", std::nullopt, ""},
        {"no textures", R"({"texturas": {}})", std::nullopt, ""},
        {"not an object", R"([1, 2])", std::nullopt, ""},
        {"its file is missing", R"({"textures": {"c": {"name": "X"}}})", std::nullopt, ""},
        {"a key leaving the folder", R"({"textures": {"../textures/a": {"name": "X"}}})", std::nullopt, ""},
        {"not JSON", R"({"textures": )", std::nullopt, index + " no es JSON válido (byte 14)"},
        {"nested past the limit", R"({"textures": {"a": )" + std::string(64, '[') + std::string(64, ']') + "}}",
         std::nullopt, index + " anida más de 64 niveles"},
        {"its file is not a PNG", R"({"textures": {"roto": {"name": "X"}}})", std::nullopt,
         "no se pudo leer " + (folder / "frontend/textures/roto.png").string() + ": byte 0: no es PNG"},
        {"wider than 4096 texels", R"({"textures": {"enorme": {"name": "X"}}})", 7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("frontend/index.json", c.index);
        try {
            // Returning normally is right only for cases without a message; a case that should
            // have thrown fails on the next line.
            const auto image = AppIcon::texture("X", folder.path());
            EXPECT_EQ(c.error, "");
            ASSERT_EQ(image.has_value(), c.red.has_value());
            if (image) {
                EXPECT_EQ(image->rgba[0], *c.red);
            }
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    // A data folder that does not exist counts as having no texture and does not throw.
    EXPECT_FALSE(AppIcon::texture("X", folder / "no-existe"));
}

TEST(AppIcon, AnIndexThatIsNoFileIsNamed) {
    TempFolder folder;
    // Creating a folder inside "index.json" makes that path a directory: it exists, yet cannot be
    // read as a file.
    std::filesystem::create_directories(folder / "frontend/index.json/dentro");
    try {
        AppIcon::texture("X", folder.path());
        ADD_FAILURE() << "a folder read as the index";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), "no se pudo leer " + (folder / "frontend/index.json").string() + ": no es un archivo normal");
    }
}

TEST(AppIcon, NoIconWithoutBothTextures) {
    TempFolder folder;
    writeTexture(folder, "fondo", solid(4, 4, {255, 255, 255, 255}));
    folder.write("frontend/index.json", R"({"textures": {"fondo": {"name": "ENDGAME"}}})");
    EXPECT_FALSE(AppIcon::compose(folder.path()));
    // The same PNG now serves as the logo, so what is lacking is the name ENDGAME and not a file.
    folder.write("frontend/index.json", R"({"textures": {"fondo": {"name": "TQ_LOGO"}}})");
    EXPECT_FALSE(AppIcon::compose(folder.path()));
}

TEST(AppIcon, ARoundedSquareWithItsShadowBelowOnATransparentCanvas) {
    TempFolder folder;
    // A fully transparent logo keeps the logo's colour out of the pixels measured here.
    writeIconTextures(folder, solid(8, 8, {255, 255, 255, 255}), solid(2, 1, {0, 0, 0, 0}));
    const auto icon = AppIcon::compose(folder.path());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 1024);
    EXPECT_EQ(icon->height, 1024);

    EXPECT_EQ(at(*icon, 0, 0)[3], 0);
    EXPECT_EQ(at(*icon, 1023, 1023)[3], 0);
    EXPECT_EQ(at(*icon, 512, 700)[3], 255);
    // Inside the square's bounds but outside its rounded corner: only shadow, black and faint.
    for (const auto& [x, y] : {std::pair{104, 104}, {919, 919}, {104, 919}, {919, 104}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        const RGBA corner = at(*icon, x, y);
        EXPECT_LT(corner[3], 116);
        // Colour means something only where there is some opacity; the sum of 6 leaves two steps
        // per channel for rounding.
        if (corner[3] > 0) {
            EXPECT_LE(corner[0] + corner[1] + corner[2], 6);
        }
    }
    // The shadow falls 10 points lower: stronger just below the square than just above it.
    const int below = at(*icon, 512, 95)[3], above = at(*icon, 512, 928)[3];
    EXPECT_GT(below, above + 20);
    EXPECT_GT(above, 0);
}

TEST(AppIcon, WarmTintAndABottomShadeThatClearsHalfWayUp) {
    // White with its two top rows transparent: they reach the top of the square.
    Image background = solid(8, 8, {255, 255, 255, 255});
    // Two rows of eight are the first 16 pixels. Only their alpha is cleared; the colour stays
    // white, so a tint that ignored coverage would show up.
    for (size_t i = 0; i < 16; ++i) background.rgba[i * 4 + 3] = 0;
    TempFolder folder;
    writeIconTextures(folder, background, solid(2, 1, {0, 0, 0, 0}));
    const auto icon = AppIcon::compose(folder.path());
    ASSERT_TRUE(icon);
    EXPECT_EQ(at(*icon, 512, 900)[3], 0) << "the tint only colours what the background covers";
    // White tinted 16 % towards (1, 0.82, 0.35), then darkened by the shade's opacity at that height.
    expectNear(at(*icon, 512, 600), {255, 248, 228, 255});
    // Half way up the square (100 + 412), where the shade must have run out: the value equals the
    // tint alone. Green is 255 × (0.84 + 0.16 × 0.82) ≈ 248 and blue 255 × (0.84 + 0.16 × 0.35) ≈
    // 228.
    expectNear(at(*icon, 512, 512), {255, 248, 228, 255});
    // Height 281 is 100 + 0.22 × 824. At 55 % shade, 45 % of the tinted white is left: 255 × 0.45
    // ≈ 115.
    expectNear(at(*icon, 512, 281), {115, 112, 103, 255});  // 55 % at 0.22 of the height
    // Ten pixels up is 0.012 of the height, where a straight fade from 92 % to 55 % gives about 90
    // %, leaving 255 × 0.10 ≈ 26.
    expectNear(at(*icon, 512, 110), {26, 25, 23, 255});     // nearly 92 % at the bottom
    // The rim: a faint white line along the edge, seen against the dark bottom.
    EXPECT_GT(at(*icon, 512, 101)[0], at(*icon, 512, 106)[0] + 15);
}

TEST(AppIcon, TheBackgroundIsATallStripFromTheRightOfThePicture) {
    // 512 × 512: the strip is 273.8 × 481.28 at (234.3, 10.24) counted from the bottom left, so
    // columns 234…508 and rows 20…501 from the top. Green there, red everywhere else.
    Image background = solid(512, 512, {255, 0, 0, 255});
    // Counted from the top, the strip runs from 512 − 491.52 = 20.48 to 512 − 10.24 = 501.76. Rows
    // it covers only in part are painted too, so no red blends in at the edges.
    for (int row = 20; row <= 501; ++row)
        for (int column = 234; column <= 508; ++column) {
            uint8_t* p = &background.rgba[(size_t(row) * 512 + size_t(column)) * 4];
            p[0] = 0;
            p[1] = 255;
        }
    TempFolder folder;
    writeIconTextures(folder, background, solid(2, 1, {0, 0, 0, 0}));
    const auto icon = AppIcon::compose(folder.path());
    ASSERT_TRUE(icon);
    // Just inside each edge of the square, clear of the rim and the rounded corners.
    for (const auto& [x, y] : {std::pair{104, 512}, {919, 512}, {512, 104}, {512, 919}, {512, 512}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        const RGBA p = at(*icon, x, y);
        // A ratio, because the shade darkens both channels alike: near the bottom green is far too
        // dark for a fixed threshold, yet still well over twice the red.
        EXPECT_GT(p[1], 2 * p[0]);
        EXPECT_EQ(p[3], 255);
    }
}

TEST(AppIcon, TheLogoSpansFourFifthsOfTheSquareNearItsBottom) {
    // A 2:1 logo lands on (182.4, 144) to (841.6, 473.6).
    TempFolder folder;
    // Four fifths of 824 is 659.2 wide, centred from 182.4. The 2:1 shape makes it 329.6 high,
    // from 144 up to 473.6.
    writeIconTextures(folder, solid(8, 8, {255, 255, 255, 255}), solid(100, 50, {0, 0, 255, 255}));
    const auto icon = AppIcon::compose(folder.path());
    ASSERT_TRUE(icon);
    // The background is white with a warm tint, so its blue stays below its red; only the logo
    // passes this margin.
    auto blue = [&](int x, int y) {
        const RGBA p = at(*icon, x, y);
        return p[2] > p[0] + 100;
    };
    // The middle and the four corners, each within two pixels of the edge; the next list steps
    // just outside each side.
    for (const auto& [x, y] : {std::pair{512, 300}, {183, 145}, {840, 472}, {183, 472}, {840, 145}}) {
        EXPECT_TRUE(blue(x, y)) << x << ", " << y;
    }
    // Pure blue at a height where the background is shaded: the logo is drawn over both tint and
    // shade.
    expectNear(at(*icon, 512, 300), {0, 0, 255, 255});
    for (const auto& [x, y] : {std::pair{181, 300}, {843, 300}, {512, 142}, {512, 475}}) {
        EXPECT_FALSE(blue(x, y)) << x << ", " << y;
    }
    // Its shadow darkens the picture just above it.
    EXPECT_LT(at(*icon, 512, 478)[0], 200);
}

}  // namespace
}  // namespace sorvanne::test

namespace sorvanne {
namespace {

TEST(AppIcon, GameStartKeepsTheComposedIconInTheDataFolder) {
    test::TempFolder folder;
    EXPECT_FALSE(AppIcon::apply(folder.path())) << "no textures, no icon.png: the default icon stays";
    EXPECT_FALSE(std::filesystem::exists(folder / "icon.png"));

    std::filesystem::copy(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680/frontend", folder / "frontend",
                          std::filesystem::copy_options::recursive);
    const auto first = AppIcon::apply(folder.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 1024);
    ASSERT_TRUE(std::filesystem::exists(folder / "icon.png"));

    // With the textures gone, icon.png is the only source left, so equal pixels also show that
    // writing and reading it loses nothing.
    std::filesystem::remove_all(folder / "frontend");
    const auto again = AppIcon::apply(folder.path());
    ASSERT_TRUE(again) << "icon.png serves without the textures";
    EXPECT_EQ(again->rgba, first->rgba);
}

TEST(AppIcon, GameStartTellsOfAnIconOrIndexThatWillNotReadAndGoesOn) {
    using platform::Image;
    test::TempFolder folder;
    std::filesystem::copy(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680/frontend", folder / "frontend",
                          std::filesystem::copy_options::recursive);
    // A picture cut short after its header.
    Image wide{4097, 1, std::vector<uint8_t>(4097 * 4, 255)};
    const auto png = platform::PNG::encode(platform::PNG::rowsOf(wide));
    // The signature takes 8 bytes and the header chunk 25, so the cut leaves the IDAT chunk at
    // byte 33 with its 8 bytes of length and type and 4 more. A whole file has 57 bytes besides
    // the IDAT data: 33, plus 12 of framing, plus 12 for the end chunk.
    folder.write("icon.png", std::string(png->begin(), png->begin() + 45));
    testing::internal::CaptureStderr();
    const auto redrawn = AppIcon::apply(folder.path());
    // The whole of stderr is compared, so an additional warning fails the test too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no se pudo leer " + (folder / "icon.png").string() +
                  ": byte 33: el bloque IDAT dice " + std::to_string(png->size() - 57) +
                  " bytes y con su CRC quedan 4; se dibuja de nuevo\n");
    ASSERT_TRUE(redrawn);
    EXPECT_EQ(redrawn->width, 1024);
    EXPECT_EQ(AppIcon::apply(folder.path())->rgba, redrawn->rgba) << "icon.png was written again";

    std::filesystem::remove(folder / "icon.png");
    // The stored icon has to go first, or apply could answer from it without needing the index.
    // Sixty-five arrays are one level past the limit.
    folder.write("frontend/index.json", std::string(65, '[') + std::string(65, ']'));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(AppIcon::apply(folder.path()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              (folder / "frontend/index.json").string() +
                  " anida más de 64 niveles; se usa el icono por defecto\n");
    // A failed run leaves no icon.png behind for the next start to pick up.
    EXPECT_FALSE(std::filesystem::exists(folder / "icon.png"));
}

}  // namespace
}  // namespace sorvanne
