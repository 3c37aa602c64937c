/*
 * Checks the path from markers stored in a car's model file, and from flares placed in the world,
 * to the flare instances that are drawn. CarMarkers takes names and matrices from the JSON chunk
 * of a GLB file and caches them per folder and model. LightFlares reads looks from fx/fx.json into
 * a table indexed by flare type, and gatherWorld and gatherCar pick a look by type and append
 * instances; emit is tested on its own for size and fade. The drawing tests replace the table by
 * looks of round numbers, so that expected values can be worked out by hand.
 */
#include "fx/CarMarkers.h"
#include "fx/LightFlares.h"

#include "core/MathUtil.h"
#include "fx/CarModelFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorvanne {
namespace lightflarestest {
namespace {

using Json = nlohmann::json;
using fxcarfiles::glbOf;
using fxcarfiles::markerAt;

std::vector<CarMarkers::Marker> parse(const Json& markers) {
    return CarMarkers::parse(glbOf(Json{{"nodes", fxcarfiles::nodesWith(markers)}}));
}

// Two markers of one name are repeats if their coordinates, in centimetres cut towards zero,
// agree: 0.101 and 0.105 both give 10, -0.101 and -0.109 both give -10, while 0.099 gives 9 and
// 0.101 gives 10, so these two stay although 2 mm apart. The huge values check the same rule where
// centimetres no longer fit an integer.
TEST(CarMarkers, RepeatsAtTheSameCentimetreAreMergedByTheirTruncatedPosition) {
    struct Case {
        float x0, x1;
        size_t kept;
    };
    for (const Case& c : {Case{0.101f, 0.105f, 1}, Case{0.099f, 0.101f, 2}, Case{-0.101f, -0.109f, 1},
                          Case{1e30f, 3e30f, 2}, Case{3e38f, 3e38f, 1}}) {
        const auto list = parse({markerAt("LEFT_EXHAUST", {c.x0, 0, 0}), markerAt("LEFT_EXHAUST", {c.x1, 0, 0})});
        ASSERT_EQ(list.size(), c.kept) << c.x0 << " " << c.x1;
        EXPECT_EQ(list[0].matrix[3].x, c.x0) << "the first stays";
    }
    // Another name at the same place is another marker; repeats on a later node count too.
    Json nodes = fxcarfiles::nodesWith({markerAt("A", {1, 2, 3}), markerAt("B", {1, 2, 3})});
    // Puts the markers on a second node; 1.001 m is still 100 cm, so this A repeats the A of the
    // first node.
    nodes.push_back(fxcarfiles::nodesWith({markerAt("A", {1.001f, 2, 3}), markerAt("C", {0, 0, 0})})[0]);
    const auto list = CarMarkers::parse(glbOf(Json{{"nodes", nodes}}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].name, "C");
    EXPECT_EQ(list[0].matrix[2], glm::vec4(1, 0, 0, 0)) << "column order";
}

// A model may carry any number of markers; each is kept, in order.
TEST(AllowanceCarMarkers, EveryMarkerOfAModelIsKept) {
    Json markers = Json::array();
    for (int i = 0; i < 1000; ++i) markers.push_back(markerAt("M" + std::to_string(i), {float(i), 0, 0}));
    const auto list = parse(markers);
    ASSERT_EQ(list.size(), 1000u);
    EXPECT_EQ(list[999].name, "M999");
    EXPECT_EQ(list[999].matrix[3].x, 999.0f);
}

// The first chunk is read whatever its length, as long as the file holds it.
TEST(AllowanceCarMarkers, AJsonChunkOfAnyLengthTheFileHoldsIsRead) {
    std::vector<uint8_t> bytes = glbOf(Json{{"nodes", fxcarfiles::nodesWith(markerAt("A", {1, 2, 3}))}});
    bytes.resize(bytes.size() + (size_t(65) << 20), ' ');  // JSON may end in any amount of blank
    // 20 bytes come before the JSON: a header of 12 and the chunk's own length and type.
    const uint32_t length = uint32_t(bytes.size() - 20);
    // Both lengths must grow with the padding, lowest byte first: the file's at byte 8 and the
    // chunk's at byte 12.
    for (int i = 0; i < 4; ++i) {
        bytes[size_t(8 + i)] = uint8_t(uint32_t(bytes.size()) >> (8 * i));
        bytes[size_t(12 + i)] = uint8_t(length >> (8 * i));
    }
    EXPECT_EQ(CarMarkers::parse(bytes).size(), 1u);
    test::TempFolder folder;
    folder.write("cars/BIG.glb", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(CarMarkers::of("BIG", folder.path())->size(), 1u);
}

TEST(CarMarkers, ABadFileOrEntryGivesNothingForIt) {
    const Json good = {{"nodes", fxcarfiles::nodesWith(markerAt("A", {1, 2, 3}))}};
    const std::vector<uint8_t> bytes = glbOf(good);
    const uint32_t length = uint32_t(bytes.size() - 20);
    EXPECT_EQ(CarMarkers::parse(bytes).size(), 1u);
    EXPECT_EQ(CarMarkers::parse(glbOf(good, length)).size(), 1u) << "ending exactly at the end of the file";
    // 0xFFFFFFF0 + 20 wraps to 4 in 32 bits, which would look well inside the file, so a 32-bit
    // sum would let this length through.
    for (uint32_t bad : {length + 1, 0xFFFFFFF0u, 0xFFFFFFFFu})  // past the end; wrapping in 32 bits
        EXPECT_TRUE(CarMarkers::parse(glbOf(good, bad)).empty()) << bad;
    EXPECT_TRUE(CarMarkers::parse(std::span(bytes).first(20)).empty());

    struct Case {
        const char* what;
        Json json;
        size_t kept;
    };
    const Json matrix = markerAt("A", {0, 0, 0})["matriz"];
    Json stringInMatrix = matrix;
    stringInMatrix[5] = "1";
    auto withNodes = [](Json nodes) { return Json{{"nodes", nodes}}; };
    Json nodeFirst = fxcarfiles::nodesWith(markerAt("A", {}));
    nodeFirst.insert(nodeFirst.begin(), 1);
    // Damage to the structure, such as a node or a marker that is no object, empties the whole
    // result, even beside a good marker. A text inside one matrix costs only that marker: B is
    // kept.
    const Case cases[] = {
        {"not an object", Json::array(), 0},
        {"a node that is no object", withNodes(nodeFirst), 0},
        {"a marker that is no object", withNodes(fxcarfiles::nodesWith(Json::array({markerAt("A", {}), 3}))), 0},
        {"15 numbers", withNodes(fxcarfiles::nodesWith(Json{{"nombre", "A"}, {"matriz", Json(std::vector<int>(15, 0))}})), 0},
        {"a text among the numbers",
         withNodes(fxcarfiles::nodesWith(Json::array({Json{{"nombre", "A"}, {"matriz", stringInMatrix}}, markerAt("B", {})}))), 1},
        {"no name", withNodes(fxcarfiles::nodesWith(Json{{"matriz", matrix}})), 0},
        {"the markers an object", withNodes(Json::array({Json{{"extras", Json{{"marcadores", markerAt("A", {})}}}}})), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CarMarkers::parse(glbOf(c.json)).size(), c.kept) << c.what;
    EXPECT_TRUE(CarMarkers::parse(std::vector<uint8_t>(glbOf(good).size(), 0)).empty());
}

TEST(CarMarkers, OfReadsOnceAPerFolderAndModelAndNeverOutsideCars) {
    test::TempFolder a, b;
    fxcarfiles::writeModel(a, "CAR", {markerAt("LEFT_HEADLIGHT", {2, 0.6f, 0.5f})});
    fxcarfiles::writeModel(b, "CAR", {markerAt("LEFT_HEADLIGHT", {2, 0.6f, 0.5f}), markerAt("RIGHT_HEADLIGHT", {2, -0.6f, 0.5f})});
    fxcarfiles::writeModel(a, "../CAR", {});
    // The cache has to tell folders apart as well as models: both folders hold a CAR, with one and
    // two markers.
    const auto first = CarMarkers::of("CAR", a.path());
    EXPECT_EQ(first->size(), 1u);
    EXPECT_EQ(CarMarkers::of("CAR", b.path())->size(), 2u) << "another folder";
    // With the file gone, the same answer can only come from the cache.
    std::filesystem::remove(a / "cars/CAR.glb");
    EXPECT_EQ(CarMarkers::of("CAR", a.path()), first) << "cached";
    EXPECT_TRUE(CarMarkers::of("MISSING", a.path())->empty());
    a.write("cars/x.glb", "");
    EXPECT_TRUE(CarMarkers::of("../cars/x", a.path())->empty());
    EXPECT_TRUE(CarMarkers::of("cars", a.path())->empty()) << "a folder";
}

// One look with round numbers: half alpha, 20 pixels, texture 1.
FlareParams look(glm::vec4 colour = {0.5f, 0.25f, 0.125f, 0.5f}, float power = 1) {
    FlareParams p;
    p.colour = colour;
    p.minSize = 10;
    p.maxSize = 20;
    p.power = power;
    p.zBias = 0.3f;
    p.texture = 1;
    return p;
}

// The expected radius is distance * pixels * sizeK * 0.5 / 240 / projY; at 10 m with 20 pixels and
// projY 2 that is 100 / 480 = 0.208. The factor of distance cancels perspective, so the size on
// screen follows sizeK alone. Between 500 and 800 m the alpha falls, to half at 650, and at 800 a
// flare is still emitted with alpha 0.
TEST(LightFlares, SizingFadesFrom500To800AndStopsShrinkingAt86Metres) {
    struct Case {
        float a;
        bool shown;
        float fade;
        float sizeK;
    };
    const LightFlares::Looks looks{look(), std::nullopt};
    for (const Case& c : {Case{0.3f, false, 0, 0}, Case{10, true, 1, 1}, Case{30, true, 1, 1}, Case{100, true, 1, 0.35f},
                          Case{500, true, 1, 0.35f}, Case{650, true, 0.5f, 0.35f}, Case{800, true, 0, 0.35f}}) {
        std::vector<FlareInstance> out;
        const glm::vec3 p(c.a, 0, 0);
        LightFlares::emit(out, p, {0, 0, 0}, 1, looks, 2);
        ASSERT_EQ(out.size(), c.shown ? 1u : 0u) << c.a;
        if (!c.shown) continue;
        EXPECT_EQ(glm::vec3(out[0].posRadius), p);
        EXPECT_NEAR(out[0].posRadius.w, c.a * 20 * c.sizeK * 0.5f / 240 / 2, 1e-5f * c.a) << c.a;
        EXPECT_NEAR(out[0].misc.y, 2 * 0.5f * c.fade, 1e-5f) << c.a;
        // The look's colour is doubled and its w set to 1; the alpha of 0.5 travels doubled in
        // misc.y instead.
        EXPECT_EQ(out[0].colour, glm::vec4(1, 0.5f, 0.25f, 1));
        EXPECT_FLOAT_EQ(out[0].misc.x, 0.3f);
    }
    // A weak light is smaller and fainter; below 0.01 it is not shown; outer looks follow inner ones.
    std::vector<FlareInstance> out;
    // Intensity 0.5 scales the size by 0.35 + 0.65 * 0.5 = 0.675 and the alpha by 0.5: 2 * 0.5 *
    // 0.5 = 0.5 for the inner look, 2 * 0.25 * 0.5 = 0.25 for the outer.
    LightFlares::emit(out, {10, 0, 0}, {0, 0, 0}, 0.5f, {look(), look({1, 1, 1, 0.25f})}, 0.05f);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].posRadius.w, 10 * 20 * (0.35f + 0.65f * 0.5f) * 0.5f / 240 / 0.1f, 1e-4f) << "projY at least 0.1";
    EXPECT_FLOAT_EQ(out[0].misc.y, 0.5f);
    EXPECT_FLOAT_EQ(out[1].misc.y, 0.25f);
    out.clear();
    FlareParams sizeless = look();
    sizeless.minSize = sizeless.maxSize = 0;
    // Nothing is added for an intensity under 0.01, a size of 0 or an alpha of 0; emit returns how
    // many it added.
    EXPECT_EQ(LightFlares::emit(out, {10, 0, 0}, {0, 0, 0}, 0.009f, {look(), std::nullopt}, 1) +
                  LightFlares::emit(out, {10, 0, 0}, {0, 0, 0}, 1, {sizeless, look({1, 1, 1, 0})}, 1),
              0);
}

LightFlares withLooks(const std::filesystem::path& root, std::vector<WorldFlare> world = {}) {
    LightFlares flares(root, std::move(world));
    // Inner looks only, for every type, so one visible flare is exactly one instance and the
    // list's size counts flares.
    for (auto& looks : flares.params) looks = {look(), std::nullopt};
    return flares;
}

TEST(LightFlares, WorldFlaresBlinkByChannelAndReachTo800Metres) {
    test::TempFolder t;
    struct Case {
        float x;
        int type;
        int channel;  // −1: steady
    };
    // For type 17 the channel follows the place: the expected ones match the whole metres of |x|
    // modulo 3, so 4.7 and -4.7 give 4 and channel 1, and 5.2 gives channel 2. Types 18 and 19 do
    // not follow it, since x 1 would give channel 1 for both.
    const Case cases[] = {{-4.7f, 17, 1}, {4.7f, 17, 1}, {-3, 17, 0}, {5.2f, 17, 2}, {1, 18, 0}, {1, 19, 2}, {1, 13, -1}};
    for (const Case& c : cases)
        for (int on = -1; on < 3; ++on) {
            LightFlares flares = withLooks(t.path(), {{c.type, {c.x, 50, 0}}});
            // With -1 all channels stay off, so only the steady type may show.
            if (on >= 0) flares.blink[size_t(on)] = true;
            std::vector<FlareInstance> out;
            flares.gatherWorld(out, Frustum(), {0, 0, 0}, 1);
            EXPECT_EQ(out.size(), c.channel < 0 || on == c.channel ? 1u : 0u) << c.x << " type " << c.type << " on " << on;
        }
    LightFlares flares = withLooks(t.path(), {{13, {800, 0, 0}}, {13, {800.1f, 0, 0}}, {22, {1, 0, 0}}, {-1, {1, 0, 0}}});
    std::vector<FlareInstance> out;
    flares.gatherWorld(out, Frustum(), {0, 0, 0}, 1);
    ASSERT_EQ(out.size(), 1u) << "800 m still in, with alpha 0; types outside the table show nothing";
    EXPECT_EQ(out[0].misc.y, 0.0f);
    // Looking along −y, the flare on the x axis is out of view.
    out.clear();
    const float f = 1.0f / std::tan(0.5f);
    const glm::mat4 proj(glm::vec4(f, 0, 0, 0), glm::vec4(0, f, 0, 0), glm::vec4(0, 0, 0, -1), glm::vec4(0, 0, 0.3f, 0));
    flares.gatherWorld(out, Frustum(proj * lookAt({0, 0, 0}, {0, -1, 0}, {0, 0, 1})), {0, 0, 0}, 1);
    EXPECT_TRUE(out.empty());
}

TEST(LightFlares, BlinkChannelsToggleOnlyOncePastTheirPeriod) {
    test::TempFolder t;
    LightFlares flares(t.path(), {});
    flares.tick(0.4f);
    EXPECT_EQ(flares.blink, (std::array<bool, 3>{false, false, false})) << "equal to channel 1's period";
    EXPECT_FLOAT_EQ(flares.blinkTime[1], 0.4f);
    flares.tick(0.04f);
    EXPECT_EQ(flares.blink, (std::array<bool, 3>{false, true, false}));
    EXPECT_EQ(flares.blinkTime[1], 0.0f) << "set to 0, not reduced by the period";
    EXPECT_FLOAT_EQ(flares.blinkTime[0], 0.44f);
    flares.tick(0.07f);
    EXPECT_EQ(flares.blink, (std::array<bool, 3>{true, true, true}));
}

// A field of the wrong kind is reported and falls back without costing the look. A look that is
// absent from the file stays unset, while an empty object still makes one, as sun_flare does at
// index 21.
TEST(LightFlares, LooksAreReadByTheKeyTableWithTheirFallbacks) {
    test::TempFolder t;
    const Json looks = {
        {"headlight_inner",
         {{"colour", {0.5, 0.4, 0.3, 0.2}}, {"MinSize", 1}, {"MaxSize", 2}, {"MinScale", 3}, {"Maxscale", 4}, {"Power", 5}, {"ZBias", 6}, {"flare_texture", 0}}},
        {"headlight_outer", {{"colour", {1, 1, 1}}, {"MaxScale", 4}, {"Power", "5"}, {"flare_texture", 1.5}}},
        {"sun_flare", Json::object()},
        {"unused", {{"MinSize", 1e300}}}};
    t.write("fx/fx.json", Json{{"attribs", {{"light_flares_cg", looks}}}}.dump());
    const LightFlares flares(t.path(), {});
    const auto& head = flares.params[0];
    ASSERT_TRUE(head.inner && head.outer);
    EXPECT_EQ(head.inner->colour, glm::vec4(0.5f, 0.4f, 0.3f, 0.2f));
    EXPECT_EQ(std::vector<float>({head.inner->minSize, head.inner->maxSize, head.inner->minScale, head.inner->maxScale,
                                  head.inner->power, head.inner->zBias}),
              std::vector<float>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(head.inner->texture, 0);
    EXPECT_EQ(head.outer->colour, glm::vec4(0.0f)) << "three entries";
    EXPECT_EQ(head.outer->maxScale, 0.0f) << "\"Maxscale\" is spelt with a small s";
    EXPECT_EQ(head.outer->power, 0.0f);
    EXPECT_EQ(head.outer->texture, 2);
    EXPECT_TRUE(flares.params[21].inner);
    EXPECT_FALSE(flares.params[1].inner || flares.params[8].inner || flares.params[9].inner);
    testing::internal::CaptureStderr();
    const auto read = LightFlares::readLooks(t / "fx/fx.json");
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read.at("unused").minSize, 0.0f);
    for (const char* line : {"fx.json: attribs.light_flares_cg.unused.MinSize debe ser un número",
                             "fx.json: attribs.light_flares_cg.headlight_outer.colour debe ser una lista de 4 números",
                             "fx.json: attribs.light_flares_cg.headlight_outer.Power debe ser un número",
                             "fx.json: attribs.light_flares_cg.headlight_outer.flare_texture debe ser un número entero"})
        EXPECT_NE(told.find(line), std::string::npos) << line << "\n" << told;

    // A look that is no record is told and left out, the others kept; a colour entry beyond a float
    // is told and the colour is 0.
    t.write("fx/fx.json", R"({"attribs": {"light_flares_cg": {"a": {"MaxSize": 7, "colour": [0, 0, 1e39, 1]}, "b": 2}}})");
    testing::internal::CaptureStderr();
    const auto kept = LightFlares::readLooks(t / "fx/fx.json");
    const std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.at("a").maxSize, 7.0f);
    // 1e39 is beyond the largest float, about 3.4e38. One bad entry clears all of the colour, but
    // MaxSize of the same look is kept; the bad look b adds the second and last line.
    EXPECT_EQ(kept.at("a").colour, glm::vec4(0.0f));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(lines.find("fx.json: attribs.light_flares_cg.a.colour[2] debe ser un número finito; se usa 0"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("fx.json: attribs.light_flares_cg.b debe ser un objeto"), std::string::npos) << lines;

    const std::string fx = (t / "fx/fx.json").string();
    const struct {
        const char* text;
        std::string warning;  // in the one line told for a file cut short or of the wrong kind; none else
    } broken[] = {
        {"[]", "destellos: " + fx + " no es un objeto JSON: sin destellos de luces\n"},
        {"{\"attribs\": 1}", ""},
        {"{\"attribs\": {\"light_flares_cg\": 2}}", "destellos: fx.json: attribs.light_flares_cg debe ser un objeto"},
        {"{\"attribs\": {\"light_fl", "destellos: " + fx + " no es JSON válido (byte "},
    };
    for (const auto& b : broken) {
        t.write("fx/fx.json", b.text);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(LightFlares::readLooks(t / "fx/fx.json").empty()) << b.text;
        const std::string err = testing::internal::GetCapturedStderr();
        if (b.warning.empty()) {
            EXPECT_EQ(err, "") << b.text;
        } else {
            EXPECT_TRUE(err.starts_with(b.warning) && std::count(err.begin(), err.end(), '\n') == 1) << err;
        }
    }
    EXPECT_TRUE(LightFlares::readLooks(t / "none.json").empty());
}

// A look's numbers are any a float holds and its texture any 64-bit integer: each is read as
// written and drawn with, a size past any screen included.
TEST(AllowanceLightFlares, AnyNumberOfALookIsReadAndDrawnUnchanged) {
    test::TempFolder t;
    const Json looks = {{"a", {{"colour", {99, -1, 0.5, 3e38}}, {"MinSize", -5}, {"MaxSize", 1e6}, {"MinScale", 3e38},
                               {"Maxscale", -3e38}, {"Power", 5000}, {"ZBias", -2000},
                               {"flare_texture", INT64_MAX}}},
                        {"b", {{"flare_texture", -4}}}};
    t.write("fx/fx.json", Json{{"attribs", {{"light_flares_cg", looks}}}}.dump());
    testing::internal::CaptureStderr();
    const auto read = LightFlares::readLooks(t / "fx/fx.json");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const FlareParams& a = read.at("a");
    EXPECT_EQ(a.colour, glm::vec4(99, -1, 0.5f, 3e38f));
    EXPECT_EQ(std::vector<float>({a.minSize, a.maxSize, a.minScale, a.maxScale, a.power, a.zBias}),
              std::vector<float>({-5, 1e6f, 3e38f, -3e38f, 5000, -2000}));
    EXPECT_EQ(a.texture, INT64_MAX);
    EXPECT_EQ(read.at("b").texture, -4);

    FlareParams wide = look();
    wide.maxSize = 1e6f;
    wide.zBias = -2000;
    std::vector<FlareInstance> out;
    LightFlares::emit(out, {10, 0, 0}, {0, 0, 0}, 1, {look(), wide}, 1);
    ASSERT_EQ(out.size(), 2u);
    // The radius is proportional to the pixel size, so 1e6 against 20 gives 50000 times the
    // radius, with no upper limit in between.
    EXPECT_FLOAT_EQ(out[1].posRadius.w / out[0].posRadius.w, 1e6f / 20);
    EXPECT_EQ(out[1].misc.x, -2000.0f);
}

// Names must match exactly, in case too: COPLIGHTORANGE is known, coplightred is not. Names of
// eight hex digits stand beside the plain ones, and 7a5bcf69 gives the same type 0 as
// LEFT_HEADLIGHT.
TEST(LightFlares, MarkerNamesMapExactly) {
    struct Case {
        const char* name;
        std::optional<int> type;
    };
    for (const Case& c : {Case{"LEFT_HEADLIGHT", 0}, Case{"7a5bcf69", 0}, Case{"a2a2fc7c", 1}, Case{"RIGHT_REVERSE", 3},
                          Case{"1e4150b4", 5}, Case{"6a52a241", 11}, Case{"COPLIGHTORANGE", 12},
                          Case{"coplightred", std::nullopt}, Case{"LEFT_EXHAUST", std::nullopt}})
        EXPECT_EQ(LightFlares::flareType(c.name), c.type) << c.name;
}

// One car at the origin facing +x, its markers written to a fresh folder.
struct CarRig {
    test::TempFolder t;
    // Must come after the folder, since it is built from it: members are initialised in order of
    // declaration, and makeFlares writes the model there first. A folder for each rig also keeps
    // the marker cache from answering with another test's CAR.
    LightFlares flares;
    std::vector<FlareInstance> out;

    explicit CarRig(const Json& markers) : flares(makeFlares(t, markers)) {}
    static LightFlares makeFlares(const test::TempFolder& t, const Json& markers) {
        fxcarfiles::writeModel(t, "CAR", markers);
        return withLooks(t.path());
    }
    size_t gather(glm::vec3 cam, bool traffic = false, bool braking = false, bool reversing = false, bool cop = false,
                  float time = 0) {
        out.clear();
        flares.gatherCar(out, "CAR", glm::mat4(1.0f), traffic, braking, reversing, cop, time, cam, 1);
        return out.size();
    }
};

// Brightness falls with the angle between the light's direction and the way to the camera. From
// (2, 0, 0) to (12, 10, 0) that is 45°, cosine 0.707; power 1 leaves 0.707, and power 0 is raised
// to 0.05, giving 0.983.
TEST(LightFlares, CarLightsFaceTheirWayAndLookByKind) {
    CarRig rig({markerAt("LEFT_HEADLIGHT", {2, 0, 0}, {1, 0, 0})});
    EXPECT_EQ(rig.gather({-20, 0, 0}), 0u) << "seen from behind";
    ASSERT_EQ(rig.gather({12, 10, 0}), 1u);
    const float powered = rig.out[0].misc.y;
    rig.flares.params[0].inner->power = 0;
    ASSERT_EQ(rig.gather({12, 10, 0}), 1u);
    // Facing at 45°: cos^1 with power 1, cos^0.05 with power 0.
    EXPECT_NEAR(powered, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(rig.out[0].misc.y, std::pow(std::sqrt(0.5f), 0.05f), 1e-5f);

    // Three rear markers facing -x: the brake light doubles as the tail light, the reversing light
    // shows only while reversing, and the exhaust makes no flare.
    CarRig brakes({markerAt("LEFT_BRAKELIGHT", {-2, 0, 0}, {-1, 0, 0}), markerAt("LEFT_REVERSE", {-2, 0.5f, 0}, {-1, 0, 0}),
                   markerAt("LEFT_EXHAUST", {-2, 0, 0}, {-1, 0, 0})});
    brakes.flares.params[1].inner->colour = {0.5f, 0, 0, 0.5f};  // "brakelight_inner"
    brakes.flares.params[2].inner->colour = {0, 0.5f, 0, 0.5f};  // "brakelight_traffic_inner"
    ASSERT_EQ(brakes.gather({-20, 0, 0}, false), 1u) << "reversing lights off, pipes no lights";
    EXPECT_EQ(brakes.out[0].colour.r, 1.0f);
    EXPECT_NEAR(brakes.out[0].misc.y, 0.5f, 1e-5f) << "tail light at half";
    ASSERT_EQ(brakes.gather({-20, 0, 0}, true, true), 1u);
    EXPECT_EQ(brakes.out[0].colour.g, 1.0f) << "a traffic car's look";
    EXPECT_NEAR(brakes.out[0].misc.y, 1.0f, 1e-5f) << "braking";
    EXPECT_EQ(brakes.gather({-20, 0, 0}, false, false, true), 2u);
}

// Each lit lamp emits itself and then its halo, so the lamps stand at even places in the list.
// Brightness carries over from one red lamp to the next: at t 0.02, cos²(0.48) is 0.787, and the
// second red shows 0.787 * 0.787 = 0.619.
TEST(LightFlares, PoliceLightsPulseMultiplyAndWearAHalo) {
    CarRig rig({markerAt("COPLIGHTRED", {0, 0.4f, 1.5f}), markerAt("COPLIGHTRED", {0, 0.2f, 1.5f}),
                markerAt("COPLIGHTBLUE", {0, -0.4f, 1.5f})});
    // The markers keep markerAt's default direction, +x, and the camera is behind them, yet they
    // are drawn: unlike headlights, police lights are not dropped when seen from behind.
    const glm::vec3 cam(-20, 0, 1.5f);
    EXPECT_EQ(rig.gather(cam, false, false, false, false), 0u) << "lights off";
    // t = 0: cos²(0) = 1 and the red half is on; t = 0.02: the strobe is at cos²(0.48).
    for (const float t : {0.0f, 0.02f}) {
        const float red = std::cos(24 * t) * std::cos(24 * t);
        ASSERT_EQ(rig.gather(cam, false, false, false, true, t), 4u) << "each red light and its halo; blue is off";
        EXPECT_NEAR(rig.out[0].misc.y, red, 1e-5f);
        EXPECT_NEAR(rig.out[2].misc.y, red * red, 1e-5f) << "the second red shows the square";
        const FlareInstance& halo = rig.out[1];
        EXPECT_EQ(halo.colour.w, 0.0f);
        EXPECT_EQ(halo.misc.x, 0.5f);
        EXPECT_NEAR(halo.misc.y, rig.out[0].misc.y * 0.15f, 1e-6f);
        EXPECT_NEAR(halo.posRadius.w, rig.out[0].posRadius.w * LightFlares::copHaloScale, 1e-5f);
    }
    // Half a cycle on, blue's turn.
    const float t = 3.1415925f / 8;
    // At π/8 the strobe is at cos²(3π) = 1 again, so the reds are missing because of the half
    // cycle and not for being dim.
    ASSERT_EQ(rig.gather(cam, false, false, false, true, t), 2u);
    EXPECT_EQ(rig.out[0].posRadius.y, -0.4f);
}

}  // namespace
}  // namespace lightflarestest
}  // namespace sorvanne
