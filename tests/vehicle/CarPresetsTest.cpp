/*
 * Writes small presets.json texts to temporary data folders and checks what CarPresets makes of
 * them: which presets are kept, how they are looked up and ranked, how colour text turns into
 * numbers, and what is printed to stderr. Two helpers assemble the JSON as plain text, one for a
 * single preset and one for the list around it. Reads are remembered by folder, so a test that
 * wants a fresh read takes a new folder or reads another one in between.
 */
#include "vehicle/CarPresets.h"

#include "vehicle/CarTesting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

// `name` and `extra` are pasted in unescaped, and `extra` must bring its own leading comma,
// because it lands between the solids and the closing brace: `,"zuredurov":3` ends up as
// `"solids":[],"zuredurov":3}`.
std::string presetJson(const std::string& name, const std::string& extra = "") {
    return R"({"name":")" + name + R"(","car":"BMWM3GTRE46","base":"B","kit":0,"solids":[])" + extra + "}";
}

std::string file(const std::vector<std::string>& presets) {
    std::string list;
    for (const std::string& p : presets) list += (list.empty() ? "" : ",") + p;
    return R"({"presets":[)" + list + "]}";
}

// A leading plus is accepted, a hash or a minus is not. 1FF8000FF needs 33 bits; cutting it to its
// low 24 would show 8000FF, so the black result proves that it is refused as a whole.
TEST(PresetColour, ReadsHexadecimalTextOrGivesBlack) {
    const struct {
        const char* rgb;
        glm::vec3 srgb;
    } cases[] = {
        {"FF8000", {1, 128 / 255.0f, 0}}, {"ff8000", {1, 128 / 255.0f, 0}}, {"+FF8000", {1, 128 / 255.0f, 0}},
        {"#FF8000", {0, 0, 0}},           {"", {0, 0, 0}},                  {"xyz", {0, 0, 0}},
        {"-1", {0, 0, 0}},                {"1FF8000FF", {0, 0, 0}},         {"+", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        PresetColour colour;
        colour.rgb = c.rgb;
        EXPECT_EQ(colour.srgb(), c.srgb) << c.rgb;
    }
}

TEST(CarPresets, LooksUpByNameIgnoringCaseAndRanksRivalsStably) {
    DataFolder folder;
    folder.write("presets.json", file({presetJson("RIVAL_A", R"(,"zuredurov":3)"), presetJson("Jefe", R"(,"zuredurov":1)"),
                                       presetJson("jefe"), presetJson("RIVAL_B", R"(,"zuredurov":3)")}));
    const GameData data = folder.data();

    EXPECT_EQ(CarPresets::all(data).size(), 4u);
    ASSERT_TRUE(CarPresets::named("JEFE", data));
    // Both Jefe and jefe match; the one earlier in the file wins.
    EXPECT_EQ(CarPresets::named("JEFE", data)->name, "Jefe");
    EXPECT_FALSE(CarPresets::named("nadie", data));

    std::vector<std::string> ranked;
    for (const CarPreset& p : CarPresets::zuredurov(data)) ranked.push_back(p.name);
    // RIVAL_A and RIVAL_B share rank 3 and keep their file order; jefe has no rank and is left
    // out.
    EXPECT_EQ(ranked, (std::vector<std::string>{"Jefe", "RIVAL_A", "RIVAL_B"}));
}

TEST(CarPresets, ReadsTheSampleStartPreset) {
    const GameData data(sampleData());
    const auto start = CarPresets::named("m3gtrcareerstart", data);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->car, "BMWM3GTRE46");
    // The optionals are dereferenced below, so the test must stop here if one is empty.
    ASSERT_TRUE(start->paint && start->vinyl && start->rim && start->rimPaint && start->windowTint);
    EXPECT_EQ(start->paint->finish, "METAL");
    EXPECT_EQ(start->paint->material, "METPAINTSILVER");
    // A null palette entry keeps the colours after it in place.
    ASSERT_EQ(start->vinyl->colours.size(), 3u);
    EXPECT_FALSE(start->vinyl->colours[1]);
    ASSERT_TRUE(start->vinyl->colours[2]);
    EXPECT_EQ(start->vinyl->colours[2]->name, "BLANCO");
    ASSERT_TRUE(start->solid("BODY"));
    EXPECT_EQ(start->solid("BODY")->node, "BMWM3GTRE46_KIT00_BODY");
    // Unlike preset names, slots are matched with their case.
    EXPECT_FALSE(start->solid("body"));
}

// Reading is all or nothing: where a good preset stands beside a bad one the expected count is
// still 0, not 1.
TEST(CarPresets, OneBadPresetLosesTheFileAndOptionalPartsMayBeMissing) {
    const struct {
        const char* name;
        std::string contents;
        size_t count;
    } cases[] = {
        {"only required fields", file({presetJson("A")}), 1},
        {"missing kit", file({R"({"name":"A","car":"C","base":"B","solids":[]})", presetJson("B")}), 0},
        {"missing solids", file({R"({"name":"A","car":"C","base":"B","kit":0})", presetJson("B")}), 0},
        {"solid without node", file({presetJson("A", R"(,"x":1)"), R"({"name":"B","car":"C","base":"B","kit":0,"solids":[{"slot":"BODY","part":"P","glb":"G"}]})"}), 0},
        {"tint without pearl", file({presetJson("A", R"(,"windowTint":{"name":"T","rgb":"000000","opacity":1})")}), 0},
        {"not json", "{", 0},
    };
    for (const auto& c : cases) {
        DataFolder folder;
        folder.write("presets.json", c.contents);
        EXPECT_EQ(CarPresets::all(folder.data()).size(), c.count) << c.name;
    }
}

TEST(CarPresets, PathsOutOfTheDataFolderLoseTheFileNamingTheEntry) {
    // Left without its closing brace, so that each use can append more keys and close the object
    // itself.
    const std::string vinyl = R"(,"vinyl":{"name":"V","texture":"T","remap":0,"numColours":0)";
    const struct {
        std::string extra;
        const char* message;
    } cases[] = {
        {R"(,"rim":{"name":"R","innerMask":"/etc/passwd"})", "presets[0].rim.innerMask «/etc/passwd» debe ser una ruta dentro"},
        {vinyl + R"(,"image":"../../fuera.png"})", "presets[0].vinyl.image «../../fuera.png» debe ser una ruta dentro"},
        {vinyl + R"(,"mask":"cars/../../fuera.png"})", "presets[0].vinyl.mask «cars/../../fuera.png» debe ser una ruta dentro"},
    };
    for (const auto& c : cases) {
        DataFolder folder;
        // B is valid, so an empty result shows that A's path costs the whole file.
        folder.write("presets.json", file({presetJson("A", c.extra), presetJson("B")}));
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(CarPresets::all(folder.data()).empty()) << c.message;
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr(std::string("presets.json: ") + c.message));
    }
    DataFolder fine;
    // No such image exists in the folder: the path is judged by its form, and a missing file does
    // not cost the preset.
    fine.write("presets.json", file({presetJson("A", vinyl + R"(,"image":"cars/vinyls/A.png"})")}));
    EXPECT_EQ(CarPresets::all(fine.data()).size(), 1u);
}

// Every spelling of a colour keeps its preset: one that is not hexadecimal is black and told once.
TEST(CarPresets, AColourNotInHexIsOneBlackColourToldOnce) {
    const auto colour = [](const std::string& rgb) {
        return R"({"name":"P","gloss":0,"finish":"GLOSS","rgb":")" + rgb + R"("})";
    };
    const std::string vinyl = R"(,"vinyl":{"name":"V","texture":"T","remap":0,"numColours":2,"colours":[)";
    DataFolder folder;
    folder.write("presets.json",
                 file({presetJson("SIGNO", R"(,"paint":)" + colour("+FF8000")),
                       presetJson("ALMOHADILLA", R"(,"paint":)" + colour("#FF8000") + R"(,"rimPaint":)" + colour("a0B1c2")),
                       presetJson("MINUSCULAS", vinyl + colour("ff8000") + "," + colour("FF") + "]}"),
                       presetJson("VACIO", R"(,"windowTint":{"name":"T","rgb":"","opacity":1,"pearl":false})")}));
    ::testing::internal::CaptureStderr();
    const std::vector<CarPreset> presets = CarPresets::all(folder.data());
    // The result is dropped on purpose: the exact match on `err` below would fail if this second
    // call repeated the messages.
    CarPresets::all(folder.data());
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(presets.size(), 4u);

    const glm::vec3 orange(1, 128 / 255.0f, 0), black(0);
    EXPECT_EQ(presets[0].paint->srgb(), orange);
    EXPECT_EQ(presets[1].paint->srgb(), black);
    EXPECT_EQ(presets[1].paint->rgb, "#FF8000") << "kept as written";
    EXPECT_EQ(presets[1].rimPaint->srgb(), glm::vec3(0xA0, 0xB1, 0xC2) / 255.0f);
    EXPECT_EQ(presets[2].vinyl->colours[0]->srgb(), orange);
    // Short text is read as a plain number, so FF is 0x0000FF, which is blue, and no message is
    // printed for it.
    EXPECT_EQ(presets[2].vinyl->colours[1]->srgb(), glm::vec3(0, 0, 1));
    EXPECT_EQ(srgbFromHex(presets[3].windowTint->rgb), black);

    EXPECT_EQ(err, "presets.json: presets[1].paint.rgb «#FF8000» no es un color hexadecimal; se usa negro\n"
                   "presets.json: presets[3].windowTint.rgb «» no es un color hexadecimal; se usa negro\n");
}

TEST(CarPresets, AFolderIsReadOnceEvenWithoutTheFile) {
    DataFolder folder;
    const GameData data = folder.data();
    EXPECT_TRUE(CarPresets::all(data).empty());
    EXPECT_TRUE(CarPresets::zuredurov(data).empty());
    folder.write("presets.json", file({presetJson("A")}));
    // The file exists by now, but its absence was already remembered.
    EXPECT_TRUE(CarPresets::all(data).empty());

    // Another folder replaces the remembered one.
    DataFolder other;
    other.write("presets.json", file({presetJson("B")}));
    EXPECT_EQ(CarPresets::all(other.data()).size(), 1u);
    // Only one folder is remembered, so reading `other` dropped the first; this read goes to disk
    // again and finds the file written above.
    EXPECT_EQ(CarPresets::all(data).size(), 1u);
}

}  // namespace
}  // namespace sorvanne::test
