/*
 * Checks how EffectsLibrary turns effects.json into emitters, groups, placements, flares and blend
 * modes, what it says about values it cannot use, and how LifeCurve and ParameterLayer look values
 * up. Most library tests build a Json value and pass it to read(), which writes it to a temporary
 * folder, loads a library from there and returns it with the status lines and the stderr text kept
 * apart. Several compare the whole stderr text, so the wording, number and order of the messages
 * are part of what is checked. The last test reads the sample map data instead.
 */
#include "core/GameData.h"
#include "core/Warn.h"
#include "fx/EffectsLibrary.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace fxlibrarytest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Printed when loading fails: alone when there is no file, after a line with the reason when the
// file cannot be used.
const char* const kNoEffects =
    "efectos: no hay effects.json (datos anteriores al formato 9): sin partículas ni destellos del mundo\n";

struct Read {
    std::unique_ptr<EffectsLibrary> library;
    std::vector<std::string> lines;  // status lines
    std::string err;
};

// The library of a folder holding `text` as effects.json (none: no file).
Read readText(const std::optional<std::string>& text) {
    // The folder object lives only until the return, so a test sees what the constructor has
    // already read.
    test::TempFolder t;
    if (text) t.write("effects.json", *text);
    Read r;
    ReportCapture capture([&](const std::string& line) { r.lines.push_back(line); });
    // Wraps the constructor alone; GoogleTest allows one stderr capture at a time, so a test using
    // read() must not have its own open.
    testing::internal::CaptureStderr();
    r.library = std::make_unique<EffectsLibrary>(t.path());
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

Read read(const Json& effects) { return readText(effects.dump()); }

Json emitterData(Json emitters) { return {{"library", {{"emitterData", std::move(emitters)}}}}; }

void expectVec(glm::vec4 got, glm::vec4 want, float tolerance, const std::string& what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " component " << i;
}

TEST(LifeCurve, CubicPassesThroughItsKeysAndLinearFormsStepBetweenThem) {
    const std::array<glm::vec4, 4> v = {glm::vec4(0, 10, 255, 1), glm::vec4(40, 20, 128, 2), glm::vec4(80, 5, 0, 3),
                                        glm::vec4(120, 30, 64, 4)};
    const glm::vec4 even(0, 1.0f / 3, 2.0f / 3, 1);
    // Four different keys let one cubic pass through all four values; with a repeated key no such
    // curve exists in general, and the linear form is used.
    const LifeCurve cubic(v, even);
    ASSERT_FALSE(cubic.linear);
    for (int j = 0; j < 4; ++j) expectVec(cubic.eval(even[j]), v[size_t(j)], 1e-3f, "cubic at key " + std::to_string(j));
    // Beyond its keys a cubic is not clamped.
    EXPECT_GT(std::abs(cubic.eval(2).y - v[3].y), 1.0f);

    struct Case {
        const char* label;
        glm::vec4 keys;
        float x;
        glm::vec4 want;
    };
    // Thirds of (0, 1, 1, 3) are 0, 1/3, 1/3 and 1. Half way to the repeated key, at 1/6, the
    // first component is (0 + 40) / 2 = 20. At the key v[1] still holds, beyond it the curve goes
    // on from v[2], and at 2/3 it is (80 + 120) / 2 = 100.
    const Case cases[] = {
        {"all keys 0, at 0: the first value", glm::vec4(0), 0, v[0]},
        {"all keys 0, before 0", glm::vec4(0), -1, v[0]},
        {"all keys 0, just after 0: the last value", glm::vec4(0), 1e-4f, v[3]},
        {"a repeated key, at it: the value there", glm::vec4(0, 1, 1, 3) / 3.0f, 1.0f / 3, v[1]},
        {"a repeated key, half way to it", glm::vec4(0, 1, 1, 3) / 3.0f, 1.0f / 6, (v[0] + v[1]) * 0.5f},
        {"a repeated key, beyond it", glm::vec4(0, 1, 1, 3) / 3.0f, 2.0f / 3, (v[2] + v[3]) * 0.5f},
        {"a repeated key, past the last", glm::vec4(0, 1, 1, 3) / 3.0f, 5, v[3]},
    };
    for (const Case& c : cases) {
        const LifeCurve curve(v, c.keys);
        ASSERT_TRUE(curve.linear) << c.label;
        expectVec(curve.eval(c.x), c.want, 1e-4f, c.label);
    }
}

TEST(EffectsLibrary, EmittersAreSortedByTheirBytesAndReadWithTheirFallbacks) {
    // Given as b, B, a; in byte order B (66) comes before a (97) and b (98), hence the indices
    // below.
    const Read r = read(emitterData({{"b", {{"Life", 2}}},
                                     {"B", {{"FarClip", 7}, {"SpreadAsDisc", 1}, {"IsOneShot", true}, {"NoKillAtAlpha", 0}}},
                                     {"a",
                                      {{"Color1", 0x80FF4020u},
                                       {"KeyPositions", {0, 1, 2, 3}},
                                       {"Size", {2, 4, 6, 8}},
                                       {"RelativeAngle", {0, 90, 180, 360}},
                                       {"VelocityStart", {1, 2}},
                                       {"AccelStart", {1, "x", 3}},
                                       {"Texture", {{"texture", "smoke01"}}},
                                       {"TextureAnimation", {{"animType", 1000}, {"fps", 12}, {"randomStartFrame", 1}}}}}}));
    const EffectsLibrary& lib = *r.library;
    ASSERT_TRUE(lib.loaded);
    ASSERT_EQ(lib.emitters.size(), 3u);
    EXPECT_EQ(lib.emitters[0].name, "B");
    EXPECT_EQ(lib.emitters[1].name, "a");
    EXPECT_EQ(lib.emitters[2].name, "b");
    EXPECT_EQ(lib.emitterIndex.at("b"), 2);

    const EmitterDef& big = lib.emitters[0];
    EXPECT_EQ(big.life, 0) << "no Life is 0, not 1";
    EXPECT_EQ(big.farClip, 7);
    EXPECT_TRUE(big.spreadAsDisc);
    EXPECT_TRUE(big.isOneShot);
    EXPECT_FALSE(big.noKillAtAlpha);
    EXPECT_TRUE(big.colour.linear) << "no KeyPositions: all keys 0";

    const EmitterDef& a = lib.emitters[1];
    EXPECT_FALSE(a.colour.linear);
    // 0x80, 0xFF, 0x40 and 0x20 are 128, 255, 64 and 32.
    expectVec(a.colour.eval(0), {128, 255, 64, 32}, 1e-3f, "Color1 bytes, highest first");
    // The keys 0 to 3 are scaled to 0 to 1, so 1 is the last key: size 8 halves to 4 and 360
    // degrees become 65536.
    expectVec(a.extra.eval(1), {4, 65536, 0, 0}, 0.05f, "half size, 1/65536 turns");
    EXPECT_EQ(a.velStart, glm::vec3(1, 2, 0)) << "missing elements are 0";
    EXPECT_EQ(a.accStart, glm::vec3(0)) << "a list with a non-number is no vector";
    EXPECT_EQ(a.texture, "smoke01");
    EXPECT_EQ(a.animType, 1000) << "a grid of any side stands";
    EXPECT_EQ(a.animFPS, 12);
    EXPECT_TRUE(a.randomStartFrame);
    EXPECT_EQ(lib.emitters[2].life, 2);
    // A value of another type falls back, and is told.
    EXPECT_EQ(r.err, "effects.json: library.emitterData.a.AccelStart debe ser una lista de números: se lee 0\n");
    ASSERT_EQ(r.lines.size(), 1u);
    // Only the start is compared; what follows the bracket is left open.
    EXPECT_EQ(r.lines[0].rfind("efectos: 3 emisores, 0 grupos, 0 en el mundo, 0 destellos, 0 capas de parámetros (", 0), 0u)
        << r.lines[0];
}

TEST(EffectsLibrary, GroupsPlacementsFlaresAndTexturesKeepWhatTheyCanUse) {
    // By name smoke gets index 0 and spark 1, which the group's list refers to.
    Json effects = emitterData({{"smoke", Json::object()}, {"spark", Json::object()}});
    // A member may be a name or an object with a collection; ghost has no definition and 5 is
    // neither, so spark and smoke remain, in list order: {1, 0}.
    effects["library"]["emitterGroups"] = {
        {"mixed", {{"Emitters", {"spark", "ghost", {{"collection", "smoke"}}, 5}}, {"IntensityRanges", {{0.5, 0.2}, {1}}}}},
        {"empty", {{"Emitters", {"ghost"}}, {"FarClip", 40}}}};
    effects["library"]["effects"] = {{"nos", {{"emittergroup", "mixed"}}}, {"bare", Json::object()}};
    effects["library"]["tireEffectsBySurface"] = {
        {"asphalt", {{"TireSlideEffects", {{{"emitter", "mixed"}, {"minSpeed", 2}, {"maxSpeed", 9}}, {{"minSpeed", 1}}}}}}};
    std::vector<double> sixteen(16);
    for (int i = 0; i < 16; ++i) sixteen[size_t(i)] = i + 1;
    // Four placements: a full one, one with a matrix one number short, one with an unknown group
    // and one without a group. The first two stay.
    effects["worldEmitters"] = {{{"group", "mixed"}, {"matrix", sixteen}},
                                {{"group", "mixed"}, {"matrix", std::vector<double>(sixteen.begin(), sixteen.end() - 1)},
                                 {"triggers", {{{"pos", {1, 2, 3}}, {"radius", 4}, {"reset", 5}}}}},
                                {{"group", "ghost"}},
                                {{"matrix", sixteen}}};
    // A group without emitters still counts as known, so this placement is kept.
    effects["frontendEmitters"] = {{"CAR_LOT", {{{"group", "empty"}}}}};
    // A fractional type is cut, not rounded: 18.7 becomes 18.
    effects["flares"] = {{{"type", 17}, {"pos", {1, 2, 3}}, {"hidden", 1}},
                         {{"type", 18.7}, {"pos", {4, 5, 6}}, {"hidden", 0}},
                         {{"type", 19}, {"hidden", true}}};
    // Only a whole number is taken as a blend mode; an absent one, 2.5 and the text "2" give 1.
    effects["particles"] = {
        {"textures", {{"add", {{"alphaBlend", 2}}}, {"plain", Json::object()}, {"odd", {{"alphaBlend", 2.5}}},
                      {"text", {{"alphaBlend", "2"}}}}}};
    const Read r = read(effects);
    const EffectsLibrary& lib = *r.library;

    const EmitterGroupDef& mixed = lib.groups.at("mixed");
    EXPECT_EQ(mixed.emitters, (std::vector<int>{1, 0})) << "names without a definition are passed over";
    ASSERT_EQ(mixed.intensityRanges.size(), 2u);
    EXPECT_EQ(mixed.intensityRanges[1], glm::vec2(1, 0));
    EXPECT_EQ(mixed.farClip, 0) << "no FarClip is 0, not 100";
    EXPECT_TRUE(lib.groups.at("empty").emitters.empty());
    // A group left with no emitter is told with the names it gave; one that keeps some is not.
    EXPECT_NE(r.err.find("effects.json: library.emitterGroups.empty.Emitters nombra emisores que no existen "
                         "(«ghost»): el grupo queda sin emisores\n"),
              std::string::npos)
        << r.err;
    // The group mixed lost ghost but kept two emitters, so nothing is said about it.
    EXPECT_EQ(r.err.find("emitterGroups.mixed.Emitters"), std::string::npos) << r.err;
    EXPECT_EQ(lib.effectGroups.size(), 1u);
    EXPECT_EQ(lib.effectGroups.at("nos"), "mixed");
    const TireEffects& asphalt = lib.tireEffects.at("asphalt");
    ASSERT_EQ(asphalt.slide.size(), 2u);
    EXPECT_EQ(asphalt.slide[0].group, "mixed");
    EXPECT_EQ(asphalt.slide[0].maxSpeed, 9);
    EXPECT_FALSE(asphalt.slide[1].group);
    EXPECT_TRUE(asphalt.slip.empty());

    ASSERT_EQ(lib.worldEmitters.size(), 2u) << "a missing or unknown group drops the placement";
    // Numbers 13 to 16 form the last column, where a translation stands.
    EXPECT_EQ(lib.worldEmitters[0].matrix[3], glm::vec4(13, 14, 15, 16)) << "four numbers a column";
    EXPECT_EQ(lib.worldEmitters[1].matrix, glm::mat4(1.0f)) << "15 numbers place at the identity";
    ASSERT_EQ(lib.worldEmitters[1].triggers.size(), 1u);
    EXPECT_EQ(lib.worldEmitters[1].triggers[0].reset, 5);
    EXPECT_EQ(lib.frontendEmitters.at("CAR_LOT").size(), 1u);

    ASSERT_EQ(lib.flares.size(), 1u) << "hidden 1 and true are dropped, 0 is kept";
    EXPECT_EQ(lib.flares[0].type, 18);
    EXPECT_EQ(lib.flares[0].pos, glm::vec3(4, 5, 6));

    EXPECT_EQ(lib.textureBlend.at("add"), 2);
    EXPECT_EQ(lib.textureBlend.at("plain"), 1);
    EXPECT_EQ(lib.textureBlend.at("odd"), 1);
    EXPECT_EQ(lib.textureBlend.at("text"), 1);
}

TEST(EffectsLibrary, HostileValuesFallBackAndAreToldNamingTheFile) {
    // 1e39 is above the largest float, about 3.4e38, while 1e30 fits. 5e9 is above the unsigned
    // 32-bit limit of 4294967295, and −1 is below 0.
    const Read r = read(emitterData({{"e",
                                      {{"Life", 1e39},
                                       {"Speed", -1e300},
                                       {"Color1", 5e9},
                                       {"Color2", -1},
                                       {"NumParticles", 1e30},
                                       {"TextureAnimation", {{"animType", -7}}}}}}));
    const EmitterDef& e = r.library->emitters.at(0);
    EXPECT_EQ(e.life, 0);
    EXPECT_EQ(e.speed, 0);
    EXPECT_EQ(e.numParticles, 1e30f) << "within float range it stands; the simulation bounds it";
    EXPECT_EQ(e.animType, -7) << "an integer stands; below 1 there is no grid";
    // The messages follow the order in which the fields are read, not the alphabetical order in
    // which Json writes the keys: Life comes before Color1.
    EXPECT_EQ(r.err,
              "effects.json: library.emitterData.e.Life no cabe en un float: se lee 0\n"
              "effects.json: library.emitterData.e.Speed no cabe en un float: se lee 0\n"
              "effects.json: library.emitterData.e.Color1 no cabe en 32 bits sin signo: se lee 0\n"
              "effects.json: library.emitterData.e.Color2 no cabe en 32 bits sin signo: se lee 0\n");

    // A value of another type is told as such.
    EXPECT_EQ(read(emitterData({{"e", {{"Drag", "fuerte"}, {"VelocityStart", 3}}}})).err,
              "effects.json: library.emitterData.e.VelocityStart debe ser una lista de números: se lee 0\n"
              "effects.json: library.emitterData.e.Drag debe ser un número: se lee 0\n");

    // A file full of them names a few and counts the rest.
    Json many;
    // Twenty bad values: eight are named one by one and the other 12 share one line, which makes
    // the 9 lines counted below.
    for (int i = 0; i < 20; ++i) many["e" + std::to_string(100 + i)] = {{"Drag", 1e39}};
    const std::string err = read(emitterData(many)).err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 9) << err;
    EXPECT_NE(err.find("effects.json: 12 números más fuera de rango se leen como 0\n"), std::string::npos) << err;
}

// A record, list, text or flag of another type is told by its key and read as empty, and what
// else the file holds still loads.
TEST(EffectsLibrary, AValueOfAnotherShapeIsToldByItsKeyAndTheRestLoads) {
    const Json fine = {{"Life", 2}};
    // Two of these cases are used again by index, 1 and 7, so a new one belongs at the end.
    const struct {
        Json effects;
        const char* line;
    } cases[] = {
        {{{"library", 3}}, "effects.json: library debe ser un objeto: se lee vacío\n"},
        {{{"library", {{"emitterData", {{"a", fine}, {"b", "NaN"}}}}}},
         "effects.json: library.emitterData.b debe ser un objeto: se omite\n"},
        {{{"library", {{"effects", {{"x", {{"emittergroup", 4}}}}}}}},
         "effects.json: library.effects.x.emittergroup debe ser un texto: no se usa\n"},
        {{{"library", {{"emitterData", {{"a", {{"Life", 2}, {"IsOneShot", "sí"}}}}}}}},
         "effects.json: library.emitterData.a.IsOneShot debe ser true o false: se lee false\n"},
        {{{"library", {{"emitterData", {{"a", {{"Life", 2}, {"Color3", "blanco"}}}}}}}},
         "effects.json: library.emitterData.a.Color3 debe ser un número: se lee 0\n"},
        {{{"library", {{"tireEffectsBySurface", {{"asphalt", {{"TireSlideEffects", "NaN"}}}}}}}},
         "effects.json: library.tireEffectsBySurface.asphalt.TireSlideEffects debe ser una lista: se lee vacía\n"},
        {{{"parameterMaps", "NaN"}}, "effects.json: parameterMaps debe ser una lista: se lee vacía\n"},
        {{{"particles", {{"textures", {{"smoke", {{"alphaBlend", 1e39}}}}}}}},
         "effects.json: particles.textures.smoke.alphaBlend debe ser un número entero de 32 bits: se lee 1\n"},
    };
    for (const auto& c : cases) {
        const Read r = read(c.effects);
        EXPECT_EQ(r.err, c.line) << c.effects.dump();
        EXPECT_TRUE(r.library->loaded);
    }
    const Read kept = read(cases[1].effects);
    ASSERT_EQ(kept.library->emitters.size(), 1u);
    EXPECT_EQ(kept.library->emitters[0].life, 2.0f);
    // 1e39 is no 32-bit integer; the texture keeps an entry with the fallback 1.
    EXPECT_EQ(read(cases[7].effects).library->textureBlend.at("smoke"), 1);
}

TEST(EffectsLibrary, AFileThatIsNoDescriptionLoadsNothingAndSaysSo) {
    struct Case {
        const char* label;
        std::optional<std::string> text;
        std::string err;
    };
    // The broken text is 13 bytes long, so the parser gives up at byte 14, the end of the input.
    // It and the list each get their own reason before the common message.
    const Case cases[] = {
        {"no file", std::nullopt, kNoEffects},
        {"not JSON", "{\"library\": [", std::string("efectos: effects.json no es JSON válido (byte 14)\n") + kNoEffects},
        {"a list", "[1, 2]", std::string("efectos: effects.json no es un objeto JSON\n") + kNoEffects},
    };
    for (const Case& c : cases) {
        const Read r = readText(c.text);
        EXPECT_FALSE(r.library->loaded) << c.label;
        EXPECT_TRUE(r.library->emitters.empty() && r.library->groups.empty()) << c.label;
        EXPECT_EQ(r.err, c.err) << c.label;
        // The status line with the counts belongs to a successful load only.
        EXPECT_TRUE(r.lines.empty()) << c.label;
    }
}

TEST(EffectsLibrary, SharedReadsAFolderOnceEvenWhenItFailed) {
    test::TempFolder t;
    // The folder gets no effects.json yet, so the first shared() call fails.
    t.write("world.json", R"({"disc":"X","tiles":[]})");
    const GameData data(t.path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(EffectsLibrary::shared(data));
    // Now the folder holds a description, yet shared() must go on returning null: the failure is
    // remembered too, and the message checked below appears once.
    t.write("effects.json", emitterData({{"e", Json::object()}}).dump());
    EXPECT_FALSE(EffectsLibrary::shared(data)) << "the failed folder is not read again";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kNoEffects);

    test::TempFolder other;
    other.write("world.json", R"({"disc":"X","tiles":[]})");
    other.write("effects.json", emitterData({{"e", Json::object()}}).dump());
    const GameData second(other.path());
    std::vector<std::string> lines;
    ReportCapture capture([&](const std::string& line) { lines.push_back(line); });
    const auto library = EffectsLibrary::shared(second);
    ASSERT_TRUE(library);
    // Both calls yield the same library object, and the second adds no status line.
    EXPECT_EQ(EffectsLibrary::shared(second), library);
    EXPECT_EQ(lines.size(), 1u) << "one read, one count line";
}

TEST(ParameterLayer, SetIndexWalksTheQuadtree) {
    ParameterLayer layer;
    layer.rect = {0, 0, 100, 100};
    // Four numbers make a node: node 0 is {1, 2, 3, 4} and node 1 is {0, 5, 0, 0}. From (10, 10)
    // the walk goes to node 1, whose 5 is the set. From (10, 90) it meets node 2, which would need
    // numbers 8 to 11 of a list that ends at 7.
    layer.quads = {1, 2, 3, 4, 0, 5, 0, 0};
    struct Case {
        const char* label;
        int sets;
        glm::vec2 at;
        int want;
    };
    const Case cases[] = {
        {"low quarter: node 1's set", 6, {10, 10}, 5},
        {"clamped to the sets there are", 3, {10, 10}, 2},
        {"x low, y high: node 2 does not exist", 6, {10, 90}, 0},
        {"no sets at all", 0, {10, 10}, 0},
    };
    for (const Case& c : cases) {
        // With three sets the 5 is held to the last index, 2. With none the answer is 0, which is
        // no valid index then, so a caller must still check for an empty list.
        layer.sets.assign(size_t(c.sets), {1.0f});
        EXPECT_EQ(layer.setIndex(c.at.x, c.at.y), c.want) << c.label;
    }
    layer.quads.clear();
    EXPECT_EQ(layer.setIndex(10, 10), 0) << "no tree";
    // A node that is its own child: the walk stops after 64 levels.
    layer.quads = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(layer.setIndex(10, 10), 0);
    // Node 1 begins with a negative number here; it must not be used as an index, and the answer
    // is 0.
    layer.quads = {1, 1, 1, 1, -5, 0, 0, 0};
    EXPECT_EQ(layer.setIndex(10, 10), 0);
}

TEST(EffectsLibrary, SampleFolderHoldsTheEffectsTheTestsCountOn) {
    std::vector<std::string> lines;
    ReportCapture capture([&](const std::string& line) { lines.push_back(line); });
    const EffectsLibrary lib(fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680");
    ASSERT_TRUE(lib.loaded);
    EXPECT_EQ(lib.emitters.size(), 8u);
    // at() throws for a group that is absent, so a missing name fails the test as well as an empty
    // group.
    for (const char* name : {"fxenv_fog_fe1", "fxtd_sk_asphalt", "fxcar_nos", "fxenv_small_steam2", "fxcar_impactl"})
        EXPECT_FALSE(lib.groups.at(name).emitters.empty()) << name;
    EXPECT_TRUE(lib.tireEffects.count("asphalt") && lib.tireEffects.count("default"));
    EXPECT_EQ(lib.textureBlend.at("flame01"), 2);
    EXPECT_EQ(lib.textureBlend.at("steam01"), 1);
    ASSERT_EQ(lib.worldEmitters.size(), 3u);  // continuous steam, a triggered burst, the street plume
    EXPECT_EQ(std::count_if(lib.worldEmitters.begin(), lib.worldEmitters.end(),
                            [](const auto& e) { return !e.triggers.empty(); }),
              1);
    for (const char* name : {"Normal Fog", "Screen Tint Midday", "Fog Blend Distance"})
        EXPECT_FALSE(lib.layers.at(name).sets.empty()) << name;
    const ParameterLayer& fog = lib.layers.at("Normal Fog");
    // The two points have different sets, so an answer that is 0 everywhere would not pass.
    EXPECT_EQ(fog.setIndex(100, 100), 0);
    EXPECT_EQ(fog.setIndex(700, 100), 1);
}

}  // namespace
}  // namespace fxlibrarytest
}  // namespace sorvanne
