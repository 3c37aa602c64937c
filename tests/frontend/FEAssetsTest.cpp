/*
 * Exercises the front end's asset code, from name hashing and JSON decoding up to the FEAssets
 * store that serves strings, packages, textures, fonts and minimaps. The decoders get literal
 * JSON; the store tests lay out a temporary frontend folder through FEStoreFolder, open a store on
 * it and compare its answers and the exact Spanish text it prints to stderr. Tests that open a
 * store without a device check answers and messages, while those on the FEAssetsGPU fixture pass a
 * device and read texels back. Making a store reads frontend/index.json, so a test must write that
 * index before it calls store(). A minimap image may be written later, because loadMinimap tries
 * again after a failure.
 */
#include "frontend/FEAssets.h"

#include "core/Error.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/image/PNG.h"
#include "support/DamagedFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace feassets {

using Json = nlohmann::json;
using platform::Image;

// The hash starts at 0xFFFFFFFF and, for each upper-cased character, multiplies by 33 and adds the
// low byte of its code, modulo 2^32. For "a", 0xFFFFFFFF × 33 wraps to 0xFFFFFFDF and adding 0x41,
// the code of "A", wraps to 0x00000020, so both cases of a letter share one value.
TEST(FEHash, MatchesTheKnownValues) {
    const struct {
        const char* name;
        uint32_t hash;
    } cases[] = {
        {"", 0xFFFFFFFF}, {"a", 0x00000020}, {"A", 0x00000020}, {"INIT", 0x001744B3}, {"init", 0x001744B3},
        {"abc", 0x000090E5}, {"ACTIVATE", 0x77031C70}, {"busted", 0x532B5186},
        // U+0100 has low byte 0: only the multiplication counts.
        {"\xC4\x80", 0xFFFFFFFFu * 33u},
    };
    for (const auto& c : cases) EXPECT_EQ(feHash(c.name), c.hash) << c.name;
}

TEST(FEHash, UpperCasesWithTheFullUnicodeMapping) {
    // The literal is split before the "e" because a hex escape in C++ swallows every hex digit
    // that follows it, and "e" is one.
    EXPECT_EQ(feHash("stra\xC3\x9F" "e"), feHash("STRASSE")) << "ß is two letters in upper case";
    // Two rounds of the hash are written out: the first gives 50 (-33 + 83), the second 50 × 33 +
    // 83 = 1733. Adding a single 0xDF would give 190 instead.
    EXPECT_EQ(feHash("\xC3\x9F"), (0xFFFFFFFFu * 33u + 'S') * 33u + 'S') << "not one scalar 0xDF";
    EXPECT_EQ(feHash("\xC3\xA9t\xC3\xA9"), feHash("\xC3\x89T\xC3\x89")) << "é hashes like É";
    EXPECT_EQ(feHash("\xC4\x81"), feHash("\xC4\x80")) << "ā upper-cases to U+0100";
    // Keys are padded to eight lower-case digits. The index entries and the texture file names in
    // the tests below are built with this function, so its format is part of the data layout.
    EXPECT_EQ(feHexKey(0xAB), "000000ab");
    EXPECT_EQ(feHexKey(0x001744B3), "001744b3");
}

TEST(FEStrings, KeysAreHexNumbersInAnyCaseWithOrWithoutZeros) {
    // A sign and upper-case digits are accepted, and leading zeros do not count towards the 32-bit
    // limit, so sixteen digits can still mean 0xff. "-0" is zero, but "-1" and the nine
    // significant digits of "123456789" have no 32-bit value. Such keys drop only their own entry.
    const auto table = FEAssets::decodeStrings(R"({
        "1a": "minúsculas", "+2B": "más", "0000003c": "ceros", "00000000000000FF": "muchos ceros",
        "-0": "cero", "-1": "negativo", "123456789": "33 bits", "G1": "no hex", "": "vacía"})");
    const std::map<uint32_t, std::string> wanted = {
        {0x1a, "minúsculas"}, {0x2b, "más"}, {0x3c, "ceros"}, {0xff, "muchos ceros"}, {0, "cero"}};
    // Copying into a std::map makes the comparison independent of the order in which the table
    // keeps its entries.
    EXPECT_EQ((std::map<uint32_t, std::string>(table.begin(), table.end())), wanted);

    // A bad value is treated more harshly than a bad key: the valid "1a" beside it is lost too,
    // and the result is an empty table rather than an exception.
    EXPECT_TRUE(FEAssets::decodeStrings(R"({"1a": "texto", "1b": 5})").empty()) << "a value that is not text";
    EXPECT_TRUE(FEAssets::decodeStrings("[]").empty());
    EXPECT_TRUE(FEAssets::decodeStrings("{").empty());
}

// The smallest readable package: one object with one script and one response.
Json validPackage() {
    // The refusal cases change one value of this by its path and a store test writes it to disk,
    // so it must stay decodable and keep its nesting. It leaves out the object's parent and the
    // string's label on purpose, since another test expects both to read as absent. The target
    // 4294967295 is the largest 32-bit value.
    return Json::parse(R"({
        "name": "P", "buttons": 0, "responses": [], "targets": [{"msg": 1, "guids": [7]}],
        "resources": [{"index": 0, "id": 0, "name": "T", "type": 1, "hash": "0000abcd"}],
        "objects": [{
            "guid": 7, "nameHash": 1, "type": 2, "flags": 0, "resIndex": 0, "data": [255, 255, 255, 255],
            "string": {"text": "hola", "format": 0, "leading": -3, "maxWidth": 0},
            "scripts": [{"id": 1, "length": 10, "flags": 0, "tracks": [], "events": []}],
            "responses": [{"msg": 1, "responses": [{"id": 1, "param": 5, "target": 4294967295}]}]}]})");
}

TEST(FEJPackage, RefusesWhatTheFormatDoesNotAllow) {
    // Several rows sit just past a limit: 4294967296 is 2^32, one more than an unsigned 32-bit
    // field holds, and 2147483648 is 2^31, one more than a signed one holds. 1e39 is a valid
    // double but exceeds the largest float, about 3.4e38.
    const struct {
        const char* what;
        const char* pointer;  // JSON pointer of the value changed, or removed when `value` is null
        Json value;
    } refused[] = {
        {"no buttons", "/buttons", nullptr},
        {"no objects", "/objects", nullptr},
        {"guid -1", "/objects/0/guid", -1},
        {"guid past 32 bits", "/objects/0/guid", 4294967296},
        {"flags not whole", "/objects/0/flags", 1.5},
        {"flags as text", "/objects/0/flags", "1"},
        {"slot as text", "/objects/0/data/0", "255"},
        {"slot beyond float", "/objects/0/data/0", 1e39},
        {"leading past 32 bits", "/objects/0/string/leading", 2147483648},
        {"string without format", "/objects/0/string/format", nullptr},
        {"resource hash as number", "/resources/0/hash", 5},
        {"script without events", "/objects/0/scripts/0/events", nullptr},
        {"target guid negative", "/targets/0/guids/0", -7},
    };
    for (const auto& c : refused) {
        // A fresh package for each row means that the one change made here is the only possible
        // cause of the refusal.
        Json j = validPackage();
        const Json::json_pointer at(c.pointer);
        // Removal goes through the parent, because erase needs the container and the last step of
        // the path as its key. This works for members of objects; a row that removes an array
        // element would need an index instead of a string.
        if (c.value.is_null()) j[at.parent_pointer()].erase(at.back());
        else j[at] = c.value;
        try {
            FEJPackage::decode(j.dump(), "P.json");
            ADD_FAILURE() << c.what << " was read";
        } catch (const Error& e) {
            // Error is the only exception accepted, and its text must contain the file name handed
            // to decode, so that a user can tell which package is bad. An exception of another
            // type would end the test as a failure.
            EXPECT_NE(std::string(e.what()).find("P.json"), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(FEJPackage, ReadsParamsAndOptionalKeysAsTheyCome) {
    // Unlike the strictly checked fields above, an unusable param does not void the package. A
    // whole number from 0 to 2^32 - 1 is kept, a text goes to paramString with 0 as the number,
    // and the negative, fractional, null and too large values here become 0 without text.
    const struct {
        Json param;
        uint32_t value;
        std::optional<std::string> text;
    } params[] = {{5, 5, std::nullopt},   {"ABRIR", 0, "ABRIR"}, {-1, 0, std::nullopt},
                  {1.5, 0, std::nullopt}, {nullptr, 0, std::nullopt}, {4294967296, 0, std::nullopt}};
    for (const auto& c : params) {
        Json j = validPackage();
        Json& step = j["objects"][0]["responses"][0]["responses"][0];
        step["param"] = c.param;
        step.erase("target");
        // The response has to be copied: the decoded package is a temporary that dies at the end
        // of this statement, and a reference into it would dangle.
        const FEJResp r = FEJPackage::decode(j.dump(), "P.json").objects[0].responses[0].responses[0];
        EXPECT_EQ(r.param, c.value) << c.param;
        EXPECT_EQ(r.paramString, c.text) << c.param;
        EXPECT_EQ(r.target, 0u) << "no target is target 0";
    }
    const FEJPackage p = FEJPackage::decode(validPackage().dump(), "P.json");
    EXPECT_EQ(p.objects[0].string->leading, -3);
    EXPECT_FALSE(p.objects[0].parent);
    EXPECT_FALSE(p.objects[0].string->label);
}

// The same sign and zero rules as for the string keys, seen on a single number. Refusal is
// nullopt, which keeps it apart from a valid 0. "100000000" is 2^32, the first value that does not
// fit, and a lone "+" has no digits.
TEST(FEHex, ParsesResourceKeys) {
    EXPECT_EQ(parseHex32("ffffffff"), 0xFFFFFFFFu);
    EXPECT_EQ(parseHex32("+00AB"), 0xABu);
    EXPECT_EQ(parseHex32("-0"), 0u);
    EXPECT_EQ(parseHex32("fffffffg"), std::nullopt);
    EXPECT_EQ(parseHex32("100000000"), std::nullopt);
    EXPECT_EQ(parseHex32("-1"), std::nullopt);
    EXPECT_EQ(parseHex32("+"), std::nullopt);
}

// The least index used to open a store. Tests add to a copy of it or erase a key to see the store
// refused, so each key the store insists on has to be here.
Json minimalIndex() {
    return {{"format", 1}, {"languages", Json::array()}, {"packages", Json::array()}, {"fonts", Json::array()},
            {"textures", Json::object()}};
}

// A data root on disk for one test. The store is given the root itself, while the write methods
// put their files under its frontend subfolder, so the paths passed to them are relative to that
// subfolder, as in the index.
class FEStoreFolder {
public:
    // The body runs after the folder member is built, so the index can be written here and a new
    // object can open a store at once.
    explicit FEStoreFolder(Json index = minimalIndex()) { writeIndex(index); }
    void writeIndex(const Json& index) const { folder.write("frontend/index.json", index.dump()); }
    void write(const std::string& relative, const std::string& contents) const { folder.write("frontend/" + relative, contents); }
    void writeImage(const std::string& relative, const Image& image) const {
        const auto png = platform::PNG::encode(platform::PNG::rowsOf(image));
        write(relative, std::string(png->begin(), png->end()));
    }
    // Each call makes a new store that reads the index as it is then and starts with nothing
    // loaded. The result is null when the index is refused. Without a device there is no queue
    // either, and without a language the store chooses one itself.
    std::unique_ptr<FEAssets> store(std::shared_ptr<platform::gpu::Device> device = nullptr,
                                    std::optional<std::string> language = std::nullopt) const {
        auto queue = device ? device->makeCommandQueue(4, "prueba") : nullptr;
        return FEAssets::make(folder.path(), device, queue, language);
    }
    TempFolder folder;
};

TEST(FEAssetsStore, NeedsAReadableIndexAndPicksTheLanguage) {
    FEStoreFolder data;
    EXPECT_EQ(data.store()->language(), "english") << "no languages listed";

    Json index = minimalIndex();
    // The order matters: the first language listed is the one chosen when the caller names none.
    index["languages"] = {"spanish", "english"};
    data.writeIndex(index);
    data.write("strings/spanish.json", R"({"1": "uno"})");
    data.write("strings/english.json", R"({"1": "one", "2": "two"})");
    auto store = data.store();
    EXPECT_EQ(store->language(), "spanish");
    EXPECT_EQ(store->string(1), "uno");
    EXPECT_EQ(store->string(2), "two") << "English fills what Spanish lacks";
    EXPECT_EQ(store->string(3), std::nullopt);
    EXPECT_EQ(data.store(nullptr, "english")->string(1), "one");

    for (const char* key : {"packages", "fonts", "textures", "format"}) {
        // Each round erases one key from a whole index, so a refusal can only come from that key.
        Json broken = minimalIndex();
        broken.erase(key);
        data.writeIndex(broken);
        EXPECT_EQ(data.store(), nullptr) << "index without " << key;
    }
    Json misnamed = minimalIndex();
    misnamed["textures"]["000000ab"] = {{"name", "X"}, {"w", 1}};
    data.writeIndex(misnamed);
    EXPECT_EQ(data.store(), nullptr) << "texture entry without h";
}

TEST(FEAssetsStore, FindsPackagesByNormalisedNameAndSaysWhyItCannot) {
    FEStoreFolder data;
    data.write("packages/Menu.json", validPackage().dump());
    // This is valid JSON with a name but no other package key, so it gets past parsing and fails
    // in decoding.
    data.write("packages/Roto.json", R"({"name": "Roto"})");
    auto store = data.store();

    auto bare = store->package("Menu");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(store->package("Menu.PLM"), bare) << "the same parsed package";
    // Removing both ".plm" pieces leaves "Me" + "nu", which is "Menu". As the upper-case ending
    // above goes too, the removal ignores case.
    EXPECT_EQ(store->package("Me.plmnu.plm"), bare) << ".plm inside the name goes too";

    const struct {
        const char* name;
        const char* message;
    } failures[] = {
        {"Falta", "Pelm: no existe el paquete Falta\n"},
        {"Roto", "Pelm: Roto.json ilegible: falta «resources» en Roto.json\n"},
        {"../Menu", "Pelm: nombre de paquete no permitido: ../Menu\n"},
        {"/tmp/Menu", "Pelm: nombre de paquete no permitido: /tmp/Menu\n"},
    };
    for (const auto& c : failures)
        for (int attempt = 0; attempt < 2; ++attempt) {  // failures are not remembered
            // Capturing afresh for each attempt makes the second one print the message by itself.
            // A store that remembered the failure would leave the second capture empty.
            testing::internal::CaptureStderr();
            EXPECT_EQ(store->package(c.name), nullptr);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name << " attempt " << attempt;
        }
}

TEST(FEAssetsStore, PremultipliesWithRounding) {
    // With alpha 128 the red 255 becomes 128, the green 128 becomes 64.25 and so 64, and the blue
    // 1 becomes 0.502 and so 1; cutting off the fraction would give 0 there. Alpha itself is
    // unchanged, and the second texel, with alpha 0, loses its colour entirely.
    Image image{2, 1, {255, 128, 1, 128, 200, 100, 50, 0}};
    FEAssets::premultiply(image);
    EXPECT_EQ(image.rgba, (std::vector<uint8_t>{128, 64, 1, 128, 0, 0, 0, 0}));
}

// A w × w image whose texel (x, y) has red x, green y.
Image ramp(int w) {
    // The colour makes a cut piece tell where it came from. Coordinates are stored in one byte, so
    // they repeat after 255: in a 257-wide ramp, column 256 has red 0 again.
    Image image{w, w, {}};
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) image.rgba.insert(image.rgba.end(), {uint8_t(x), uint8_t(y), 0, 255});
    return image;
}

TEST(FEAssetsStore, CutsAMinimapRowByRow) {
    // The arguments are the pieces per side and the texels per side of a piece, and their product
    // must equal the image's side: 3 × 4 = 12. Pieces are numbered along each row first, so piece
    // 5 is row 5 / 3 = 1, column 5 % 3 = 2.
    const auto pieces = FEAssets::chop(ramp(12), 3, 4);
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 9u);
    // Piece 5: row 1, column 2, so its top-left texel is (8, 4).
    EXPECT_EQ((*pieces)[5].width, 4);
    EXPECT_EQ((*pieces)[5].rgba[0], 8);
    EXPECT_EQ((*pieces)[5].rgba[1], 4);
    EXPECT_EQ((*pieces)[5].rgba.back(), 255);

    // Comparing the product with the side is not enough: -3 × -4 is also 12, and 2^40 × 2^40 does
    // not fit in 64 bits. Both numbers have to be positive and bounded before they are multiplied.
    // 3 × 5 is simply the wrong size.
    for (auto [n, s] : {std::pair<int64_t, int64_t>{3, 5}, {0, 12}, {12, 0}, {-3, -4}, {int64_t(1) << 40, int64_t(1) << 40}})
        EXPECT_FALSE(FEAssets::chop(ramp(12), n, s)) << n << " × " << s;
    EXPECT_EQ(FEAssets::chop(ramp(65), 65, 1)->size(), 65u * 65u) << "any count a side the image holds";
    // One piece per texel of a 257 × 257 image would be 66,049 textures: the first 65,536 are cut.
    const auto many = FEAssets::chop(ramp(257), 257, 1);
    ASSERT_TRUE(many);
    ASSERT_EQ(many->size(), size_t(FEAssets::kMaxMinimapPieces));
    // The last piece kept is number 65,535 = 255 × 257 + 0, which explains the row and column. Red
    // 0 and green 255 show that the cut stops in numbering order.
    EXPECT_EQ(many->back().rgba[0], 0) << "piece 65,535: row 255, column 0";
    EXPECT_EQ(many->back().rgba[1], 255);
    // The width alone would pass, since 3 × 4 = 12, so the height of 6 has to be checked as well.
    EXPECT_FALSE(FEAssets::chop(Image{12, 6, std::vector<uint8_t>(12 * 6 * 4)}, 3, 4)) << "not square";
}

TEST(FEFontBuild, KeysGlyphsByTheirLowSixteenBitsAndKeepsTwoNumberKerns) {
    // 65601 is 65536 + 65, so its low sixteen bits are 65 and it collides with the first glyph.
    // The last glyph tests the kern list: a pair is the other glyph's code and an offset, an entry
    // of another length is skipped, and a repeated code overwrites.
    const FEJFont file = FEJFont::decode(R"({
        "name": "F", "hash": 1, "height": 20, "baselineOffset": 1.5, "leadingScale": 2, "textureHex": "",
        "glyphs": [
            {"c": 65, "w": 1, "h": 1, "u": 0, "v": 0, "ox": 0, "oy": 0, "ax": 5},
            {"c": 65601, "w": 9, "h": 9, "u": 8, "v": 16, "ox": 0, "oy": 0, "ax": 10},
            {"c": 86, "w": 9, "h": 9, "u": 0, "v": 0, "ox": 0, "oy": 0, "ax": 10, "kern": [[65, -2], [66, 1, 2], [67, 3], [67, 4]]}]})",
                                         "F.json");
    // The 512 and 256 are the size of the atlas image, which build falls back on because the file
    // gives none. No texture is needed to build the metrics.
    const FEFont font = FEFont::build(file, nullptr, 512, 256, false);
    EXPECT_EQ(font.glyphs.size(), 2u);
    EXPECT_EQ(font.glyphs.at(65).ax, 10) << "65601 replaces the A before it";
    const auto& kern = font.glyphs.at(86).kern;
    EXPECT_EQ(kern.at(65), -2);
    EXPECT_FALSE(kern.count(66)) << "three numbers are ignored";
    EXPECT_EQ(kern.at(67), 4) << "a later pair wins";
    EXPECT_EQ(font.atlasW, 512) << "no atlas size: the image's";
    EXPECT_EQ(font.height, 20);
}

TEST(FEFontBuild, LeavesOutGlyphsAndAnAtlasOfAbsurdSizesOneLineEach) {
    // Starts from a valid glyph and overwrites only the fields given, so each glyph below has one
    // reason to be left out.
    auto glyph = [](Json change) {
        Json g = {{"c", 66}, {"w", 9}, {"h", 9}, {"u", 0}, {"v", 0}, {"ox", 0}, {"oy", 0}, {"ax", 10}};
        g.update(change);
        return g;
    };
    const Json font = {{"name", "F"}, {"hash", 1}, {"height", 20}, {"baselineOffset", 0}, {"leadingScale", 1},
                       {"textureHex", ""}, {"atlas", {{"w", 0}, {"h", 64}}},
                       {"glyphs", {glyph({{"c", 65}}), glyph({{"w", 1000000}}), glyph({{"u", -1}}),
                                   glyph({{"ax", 1e12}}), "A", glyph({{"w", 16384}, {"ox", -16384}})}}};
    const FEJFont file = FEJFont::decode(font.dump(), "F.json");
    // Of the six entries the first and the last survive. The last sits exactly on both limits,
    // 16384 for a size and -16384 for an offset, so the bounds are inclusive. After decoding it
    // has index 1.
    EXPECT_EQ(file.glyphs.size(), 2u);
    EXPECT_EQ(file.glyphs[1].w, 16384) << "the largest side a GPU takes";
    EXPECT_FALSE(file.atlas);
    // The messages count positions in the file's own list, not in the shortened one, so a reader
    // can find the entry. They come in file order, with the atlas last, and name the field and its
    // permitted range.
    EXPECT_EQ(file.skipped, (std::vector<std::string>{
                                "F.json: se omite glyphs[1]: glyphs[1].w debe estar entre 0 y 16384",
                                "F.json: se omite glyphs[2]: glyphs[2].u debe estar entre 0 y 16384",
                                "F.json: se omite glyphs[3]: glyphs[3].ax debe estar entre -16384 y 16384",
                                "F.json: se omite glyphs[4]: glyphs[4] debe ser un objeto",
                                "F.json: se omite atlas: atlas.w debe estar entre 1 y 16384; vale el tamaño de la textura",
                            }));
    EXPECT_EQ(FEFont::build(file, nullptr, 512, 256, false).atlasW, 512) << "the image's size stands in";
    EXPECT_THROW(FEJFont::decode(R"({"name": "F"})", "F.json"), Error) << "a missing key still voids the font";
}

TEST(FEFontBuild, AFontWithoutAUsableGlyphLoadsAndSaysItsTextsDrawNothing) {
    const Json font = {{"name", "F"}, {"hash", 1}, {"height", 20}, {"baselineOffset", 0}, {"leadingScale", 1},
                       {"textureHex", ""}};
    // An empty list and a list whose entries are all left out both end in a loaded font without
    // glyphs. The closing message comes after the ones for single entries, so the cause is read
    // before the consequence.
    const struct {
        const char* what;
        Json glyphs;
        std::vector<std::string> skipped;
    } cases[] = {
        {"empty", Json::array(), {"F.json: glyphs no tiene ningún glifo que se pueda usar; sus textos no se dibujan"}},
        {"all left out", Json::array({"A"}),
         {"F.json: se omite glyphs[0]: glyphs[0] debe ser un objeto",
          "F.json: glyphs no tiene ningún glifo que se pueda usar; sus textos no se dibujan"}},
    };
    for (const auto& c : cases) {
        Json f = font;
        f["glyphs"] = c.glyphs;
        const FEJFont file = FEJFont::decode(f.dump(), "F.json");
        EXPECT_TRUE(file.glyphs.empty()) << c.what;
        EXPECT_EQ(file.skipped, c.skipped) << c.what;
    }
}

TEST(FEAssetsStore, AFontOrMinimapIndexThatIsNoObjectIsToldOnce) {
    FEStoreFolder data;
    Json index = minimalIndex();
    index["fonts"] = {{{"name", "Lista"}, {"hash", feHexKey(7)}, {"file", "fonts/lista.json"}}};
    data.writeIndex(index);
    data.write("fonts/lista.json", "[]");
    data.write("minimaps/index.json", "[]");
    auto store = data.store();
    // One capture spans both pairs of calls, so a message printed again by a second call would
    // break the comparison below. Null alone would not show whether the failure was remembered.
    testing::internal::CaptureStderr();
    EXPECT_EQ(store->font(7), nullptr);
    EXPECT_EQ(store->font(7), nullptr);
    EXPECT_FALSE(store->loadMinimap("MINI_MAP"));
    EXPECT_FALSE(store->loadMinimap("MINI_MAP"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Pelm: " + (data.folder / "frontend/fonts/lista.json").string() +
                  " debe ser un objeto; los textos de la fuente Lista no se dibujan\n"
                  "Pelm: " + (data.folder / "frontend/minimaps/index.json").string() + " debe ser un objeto; sin minimapas\n");
}

TEST(FEAssetsStore, RefusesDataPathsOutsideTheFrontendFolder) {
    // The check works on whole path steps: "..a.json" is a file name that merely begins with two
    // dots, while a step that is exactly ".." is refused.
    EXPECT_TRUE(FEAssets::isContainedPath("fonts/a.json"));
    EXPECT_TRUE(FEAssets::isContainedPath("fonts/..a.json"));
    // "fonts/.." is refused although it leads back to the frontend folder itself, so a ".." step
    // is not excused by the folder before it.
    for (const char* bad : {"", "/etc/passwd", "../a.json", "fonts/../../a.json", "fonts/.."})
        EXPECT_FALSE(FEAssets::isContainedPath(bad)) << bad;

    FEStoreFolder data;
    Json index = minimalIndex();
    index["fonts"] = {{{"name", "Fuera"}, {"hash", feHexKey(7)}, {"file", "../fuera.json"}}};
    data.writeIndex(index);
    data.write("minimaps/index.json",
               R"({"chopsPerSide": 1, "chopSize": 4, "maps": {"MINI_MAP": {"file": "/tmp/m.png", "chops": 1}}})");
    auto store = data.store();
    testing::internal::CaptureStderr();
    EXPECT_EQ(store->font(7), nullptr);
    EXPECT_EQ(store->font(7), nullptr) << "remembered: said once";
    EXPECT_FALSE(store->loadMinimap("MINI_MAP"));
    EXPECT_FALSE(store->loadMinimap("MINI_MAP")) << "remembered: said once, not every frame";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Pelm: la fuente Fuera nombra una ruta no permitida: ../fuera.json\n"
              "Pelm: el minimapa MINI_MAP nombra una ruta no permitida: /tmp/m.png\n");
}

// A map image the store cannot cut is named once with its file and why, however often the HUD asks.
TEST(FEAssetsStore, AMinimapImageThatCannotBeCutIsToldOnceForTheMinimap) {
    // These bytes form a PNG whose header declares a huge image. The store has to report it like
    // an undecodable file, with one line.
    const std::vector<uint8_t> huge = hugePNG();
    const struct {
        const char* what;
        int64_t chopsPerSide, chopSize;
        std::string image;
        std::string says;
    } cases[] = {
        {"not a PNG", 2, 4, "no es un PNG", ": byte "},
        {"declares 16384 × 16384", 2, 4, std::string(huge.begin(), huge.end()), ": byte "},
        {"the wrong size", 2, 4, "", " mide 10 × 10 píxeles y minimaps/index.json pide 2 × 4 píxeles por lado; no se dibuja"},
        {"pieces of no size", 2, 0, "", " mide 10 × 10 píxeles y minimaps/index.json pide 2 × 0 píxeles por lado; no se dibuja"},
        {"no pieces", 0, 5, "", " mide 10 × 10 píxeles y minimaps/index.json pide 0 × 5 píxeles por lado; no se dibuja"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FEStoreFolder data;
        data.write("minimaps/index.json", Json{{"chopsPerSide", c.chopsPerSide},
                                               {"chopSize", c.chopSize},
                                               {"maps", {{"CITY", {{"file", "minimaps/city.png"}, {"chops", 4}}}}}}
                                              .dump());
        // An empty image field selects a readable 10 × 10 ramp, so those rows reach the size
        // check. The others put their bytes on disk as they are and fail while decoding.
        if (c.image.empty()) data.writeImage("minimaps/city.png", ramp(10));
        else data.write("minimaps/city.png", c.image);
        auto store = data.store();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(store->loadMinimap("CITY"));
        EXPECT_FALSE(store->loadMinimap("CITY"));
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string head = "Pelm: el minimapa CITY: " + (data.folder / "frontend/minimaps/city.png").string();
        // rfind with position 0 asks whether the text starts with this. For the decoding failures
        // only the beginning up to ": byte " is fixed, leaving the decoder's own wording free.
        EXPECT_EQ(err.rfind(head + c.says, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The message must speak of the minimap and not mention a texture, which is how the
        // caller's data names it.
        EXPECT_EQ(err.find("textura"), std::string::npos) << err;
    }
}

// The index may cut a map into any number of pieces its image holds; past the piece budget the
// rest are left out, told once, and the map still loads.
TEST(FEAssetsStore, AMinimapOfManyPiecesLoads) {
    const struct {
        int side;
        std::string says;
    } cases[] = {
        {100, ""},
        {257, "minimaps/index.json pide 257 × 257 piezas; se cortan las primeras 65536\n"},
    };
    // The first row cuts 100 × 100 = 10,000 pieces, within the budget. The second asks for 257 ×
    // 257 = 66,049, which is 513 too many. The "chops" value of 64 in the index limits neither.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        FEStoreFolder data;
        data.write("minimaps/index.json", Json{{"chopsPerSide", c.side},
                                               {"chopSize", 1},
                                               {"maps", {{"CITY", {{"file", "minimaps/city.png"}, {"chops", 64}}}}}}
                                              .dump());
        data.writeImage("minimaps/city.png", ramp(c.side));
        auto store = data.store();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(store->loadMinimap("CITY"));
        EXPECT_TRUE(store->loadMinimap("CITY"));
        const std::string err = testing::internal::GetCapturedStderr();
        // An empty expectation means total silence on stderr. Otherwise the one line must appear
        // once for two calls, even though both succeed.
        EXPECT_EQ(err, c.says.empty() ? "" : "Pelm: el minimapa CITY: " +
                                                 (data.folder / "frontend/minimaps/city.png").string() + ": " + c.says);
    }
}

class FEAssetsGPU : public GPUTest {};

TEST_F(FEAssetsGPU, TexturesTakeBlendAndWrapFromTheIndexAndArePremultiplied) {
    FEStoreFolder data;
    Json index = minimalIndex();
    // Only blend 2 makes a texture additive; 1, 7 and no blend do not. The wrap number is handed
    // on unchanged, 6 included, and an entry without one gives nullopt, which stays distinct from
    // wrap 0.
    const struct {
        uint32_t key;
        Json blend, wrap;
        bool additive;
        std::optional<int64_t> wantWrap;
    } cases[] = {{1, 2, nullptr, true, std::nullopt}, {2, 1, 3, false, 3}, {3, nullptr, 0, false, 0},
                 {4, 7, 6, false, 6}};
    for (const auto& c : cases) {
        Json entry{{"name", "T" + std::to_string(c.key)}, {"w", 99}, {"h", 99}};
        if (!c.blend.is_null()) entry["blend"] = c.blend;
        if (!c.wrap.is_null()) entry["wrap"] = c.wrap;
        index["textures"][feHexKey(c.key)] = entry;
        // The image is 4 × 2 while the index claims 99 × 99, so a size taken from the index would
        // show. The 32 bytes are 4 × 2 texels of four channels, all 200, alpha included.
        data.writeImage("textures/" + feHexKey(c.key) + ".png", Image{4, 2, std::vector<uint8_t>(32, 200)});
    }
    index["textures"][feHexKey(5)] = {{"name", "roto"}, {"w", 1}, {"h", 1}};
    data.write("textures/" + feHexKey(5) + ".png", "no es PNG");
    data.writeIndex(index);
    auto store = data.store(device);

    for (const auto& c : cases) {
        const FETexture* t = store->texture(c.key);
        ASSERT_NE(t, nullptr) << c.key;
        EXPECT_EQ(t->additive, c.additive) << c.key;
        EXPECT_EQ(t->wrap, c.wantWrap) << c.key;
        EXPECT_EQ(t->width, 4) << "the image's size, not the index's";
        // Halving down to a single texel gives 4 × 2, 2 × 1 and 1 × 1, hence three levels.
        EXPECT_EQ(t->tex->mipmapLevelCount(), 3);
        EXPECT_EQ(t->tex->label(), "T" + std::to_string(c.key));
        EXPECT_EQ(store->texture(c.key), t) << "loaded once";
    }
    EXPECT_EQ(readBack(*device, store->texture(1)->tex, 0)[0], 157) << "200 × 200 / 255, rounded";
    EXPECT_EQ(store->texture(5), nullptr);
    EXPECT_EQ(store->texture(6), nullptr) << "not in the index";
    // hasTexture answers from the index alone, so it is true even for an entry whose image has
    // just failed to load.
    EXPECT_TRUE(store->hasTexture(5));
    EXPECT_FALSE(store->hasTexture(6));
    EXPECT_EQ(store->textureName(2), "T2");
}

TEST_F(FEAssetsGPU, FontsUseTheirDistanceFieldAtlasElseTheBitmapOne) {
    FEStoreFolder data;
    Json index = minimalIndex();
    index["textures"][feHexKey(0xB17)] = {{"name", "BITMAP"}, {"w", 8}, {"h", 8}};
    // The hash in this list is the lookup key. The font files below all say hash 1, yet they are
    // found under different numbers.
    index["fonts"] = {{{"name", "Campo"}, {"hash", feHexKey(1)}, {"file", "fonts/campo.json"}},
                      {{"name", "Mapa"}, {"hash", feHexKey(2)}, {"file", "fonts/mapa.json"}},
                      {{"name", "Mayúsculas"}, {"hash", "000000AB"}, {"file", "fonts/campo.json"}},
                      {{"name", "Sin ceros"}, {"hash", "ac"}, {"file", "fonts/campo.json"}},
                      {{"name", "Sin atlas"}, {"hash", feHexKey(3)}, {"file", "fonts/sin.json"}}};
    data.writeIndex(index);
    const std::string font = R"({"name": "N", "hash": 1, "height": 16, "baselineOffset": 0, "leadingScale": 1,
        "glyphs": [], "textureHex": "00000b17"})";
    for (const char* f : {"fonts/campo.json", "fonts/mapa.json"}) data.write(f, font);
    data.write("fonts/sin.json", [&] { Json j = Json::parse(font); j["textureHex"] = "zz"; return j.dump(); }());
    // The distance field is found by name: fonts/campo.json looks for fonts/campo.sdf.png beside
    // it. fonts/mapa.json has no such image, so it falls back on the texture named by its
    // textureHex.
    data.writeImage("fonts/campo.sdf.png", Image{16, 8, std::vector<uint8_t>(16 * 8 * 4, 100)});
    data.writeImage("textures/" + feHexKey(0xB17) + ".png", Image{8, 4, std::vector<uint8_t>(8 * 4 * 4, 100)});
    auto store = data.store(device);

    const auto sdf = store->font(1);
    ASSERT_NE(sdf, nullptr);
    EXPECT_TRUE(sdf->isSDF);
    EXPECT_EQ(sdf->atlasW, 16);
    // The label takes the name inside the font file, "N", not the index's "Campo".
    EXPECT_EQ(sdf->texture->label(), "sdf N");
    // The channels hold distances, not colour, so scaling them by alpha would shift the glyph
    // edges. Premultiplied, this value would be 100 × 100 / 255, about 39.
    EXPECT_EQ(readBack(*device, sdf->texture, 0)[0], 100) << "distance fields are not premultiplied";

    const auto bitmap = store->font(2);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_FALSE(bitmap->isSDF);
    EXPECT_EQ(bitmap->texture, store->texture(0xB17)->tex) << "the atlas comes through the texture cache";
    EXPECT_EQ(bitmap->atlasH, 4);

    // Both entries point to campo.json, which has just loaded under key 1, so only the form of
    // their keys can be what fails.
    EXPECT_EQ(store->font(0xAB), nullptr) << "index keys must be 8 lower-case digits";
    EXPECT_EQ(store->font(0xAC), nullptr);
    EXPECT_EQ(store->font(3), nullptr) << "no distance field and no usable bitmap key";
}

TEST_F(FEAssetsGPU, LoadsMinimapPiecesAsTextures) {
    FEStoreFolder data;
    // The "chops" value of 99 does not match the 2 × 2 grid. Four pieces are made all the same, so
    // the count comes from chopsPerSide.
    data.write("minimaps/index.json", R"({"chopsPerSide": 2, "chopSize": 4,
        "maps": {"CITY": {"file": "minimaps/city.png", "chops": 99}, "WRONG": {"file": "minimaps/wrong.png", "chops": 4}}})");
    data.writeImage("minimaps/city.png", ramp(8));
    data.writeImage("minimaps/wrong.png", ramp(10));
    auto store = data.store(device);

    EXPECT_FALSE(store->loadMinimap("NONE"));
    EXPECT_FALSE(store->loadMinimap("WRONG")) << "10 × 10 is not 2 × 4";
    // A refused map must leave nothing behind: not even its first piece may be found.
    EXPECT_FALSE(store->texture(feHash("WRONG_CHOP0")));
    EXPECT_TRUE(store->loadMinimap("CITY"));
    for (int i = 0; i < 4; ++i) {
        // Pieces are served by the same texture call as indexed textures, under the hash of the
        // map's name, "_CHOP" and the piece number.
        const FETexture* piece = store->texture(feHash("CITY_CHOP" + std::to_string(i)));
        ASSERT_NE(piece, nullptr) << i;
        EXPECT_EQ(piece->width, 4);
        EXPECT_EQ(piece->wrap, 0);
        EXPECT_FALSE(piece->additive);
    }
    const auto texels = readBack(*device, store->texture(feHash("CITY_CHOP3"))->tex, 0);
    EXPECT_EQ(texels[0], 4);
    EXPECT_EQ(texels[1], 4) << "piece 3 starts at (4, 4)";
    EXPECT_FALSE(store->texture(feHash("CITY_CHOP4")));
}

TEST_F(FEAssetsGPU, AMinimapThatFailedIsTriedAgain) {
    FEStoreFolder data;
    data.write("minimaps/index.json",
               R"({"chopsPerSide": 2, "chopSize": 4, "maps": {"CITY": {"file": "minimaps/city.png", "chops": 4}}})");
    // One store is kept for all attempts, since the point is that its earlier failures do not
    // block a later success. Only the message is remembered for a failing map, not the refusal, so
    // replacing the file is enough.
    auto store = data.store(device);
    EXPECT_FALSE(store->loadMinimap("CITY")) << "no image yet";
    data.write("minimaps/city.png", "no es un PNG");
    EXPECT_FALSE(store->loadMinimap("CITY")) << "an image that does not decode";
    data.writeImage("minimaps/city.png", ramp(10));
    EXPECT_FALSE(store->loadMinimap("CITY")) << "the wrong size";
    data.writeImage("minimaps/city.png", ramp(8));
    EXPECT_TRUE(store->loadMinimap("CITY"));
    EXPECT_NE(store->texture(feHash("CITY_CHOP3")), nullptr);
}

}  // namespace feassets
}  // namespace sorvanne::test
