/*
 * Runs the program with --audit on whole data folders and checks its exit status and its report,
 * line by line. The folders range from the full sample city through a broken variant and a copy
 * with one damaged tile to a world with no tiles. Expected triangle counts are read from each
 * folder's world.json through tile(), so they follow the sample when it changes. The last test
 * calls triangleCountDisagrees directly to pin the tolerance at its edges.
 */
#include "app/Audit.h"
#include "core/FileRead.h"
#include "support/DamagedFiles.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace audit {

const std::string kSample = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";
const std::string kBroken = std::string(SORVANNE_SAMPLE_DIR) + "/variants/broken/SLUS-24680";

// Gives the first entry whose id matches, or a null JSON value when there is none. Callers convert
// its "tris" to int at once, which throws on null, so a mistyped id stops the test instead of
// comparing against zero.
nlohmann::json tile(const std::string& folder, const std::string& id) {
    const auto world = nlohmann::json::parse(std::ifstream(folder + "/world.json"));
    for (const auto& t : world["tiles"])
        if (t["id"] == id) return t;
    return {};
}

// Only text closed by a newline counts as a line: "a\nb\n" gives two entries, while "a\nb" gives
// just "a". The exact line counts below therefore also require the report's last line to end in a
// newline.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// Keeps the user's own data folder out of the search.
RunSettings isolated(const TempFolder& home) {
    return {{{"HOME", home.path().string()}, {"XDG_DATA_HOME", std::nullopt}, {"SORVANNE_DATA", std::nullopt}},
            home.path().string()};
}

TEST(Audit, TheSampleCityHasEveryTileAndTexture) {
    TempFolder home;
    const ProgramResult r = runSorvanne({"--audit", "--data", kSample}, isolated(home));
    // Looked at before the status, so that a machine without a Vulkan GPU skips the test rather
    // than failing it.
    if (r.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
    EXPECT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    // An ASSERT, since the lines below index out[0] and out[1].
    ASSERT_EQ(out.size(), 2u) << r.out;
    // rfind with position 0 can match only at the very start, which makes it a prefix test; the
    // rest of the line is left open.
    EXPECT_EQ(out[0].rfind("Auditoría: 19 casillas × 2 niveles en ", 0), 0u) << out[0];
    EXPECT_NE(out[0].find(" texturas · máx. 10 texturas en una casilla (T3_0)"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], "Todo bien: todas las casillas tienen geometría y todas sus texturas.");
}

TEST(Audit, TheBrokenVariantListsItsProblemsSorted) {
    TempFolder home;
    const ProgramResult r = runSorvanne({"--audit", "--data", kBroken}, isolated(home));
    if (r.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
    EXPECT_EQ(r.status, 1);
    // The two folders disagree on purpose: the sample's world.json gives the count the tile really
    // has, the broken one's gives the count it claims.
    const int actual = tile(kSample, "T1_1")["tris"], claimed = tile(kBroken, "T1_1")["tris"];
    const auto out = lines(r.out);
    // The summary, the heading and three problems, which must come in tile order: T1_1, T2_0,
    // T3_2.
    ASSERT_EQ(out.size(), 5u) << r.out;
    EXPECT_EQ(out[0].rfind("Auditoría: ", 0), 0u) << out[0];
    EXPECT_EQ(out[1], "Problemas (3):");
    EXPECT_EQ(out[2], "  T1_1 cercana: " + std::to_string(actual) + " triángulos, world.json dice " + std::to_string(claimed));
    EXPECT_EQ(out[3], "  T2_0 lejana: GLB ilegible");
    EXPECT_EQ(out[4], "  T3_2 cercana: 1 materiales sin textura (CRISTAL_VENTANA)");
}

TEST(Audit, ATileOfNoFinitePointIsAProblemNamingWhatWasLeftOut) {
    TempFolder home;
    const std::filesystem::path root = home / "datos";
    // The bytes are read from the sample itself, not from the copy, so it does not matter which of
    // the two arguments is evaluated first.
    writeBytes(linkedCopy(kSample, root, "tiles/T0_0.glb"), glbFloatsNaN(readFile(kSample + "/tiles/T0_0.glb").value()));
    const ProgramResult r = runSorvanne({"--audit", "--data", root.string()}, isolated(home));
    if (r.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
    EXPECT_EQ(r.status, 1) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    // One tile, two problems: its vertices are left out, and with them gone it has no mesh at all.
    EXPECT_EQ(out[1], "Problemas (2):");
    EXPECT_EQ(out[2].rfind("  T0_0 cercana: se omiten ", 0), 0u) << out[2];
    // Every triangle uses a left-out vertex, so the count in world.json is expected in both
    // problem lines.
    const std::string tris = std::to_string(tile(kSample, "T0_0")["tris"].get<int>());
    EXPECT_NE(out[2].find(" vértices cuya posición no es un número finito y los " + tris + " triángulos que los usan"),
              std::string::npos) << out[2];
    EXPECT_EQ(out[3], "  T0_0 cercana: sin malla (world.json: " + tris + " triángulos)");
    EXPECT_NE(r.err.find((root / "tiles/T0_0.glb").string() + ": se omiten "), std::string::npos) << r.err;
}

TEST(Audit, AWorldWithoutTilesIsAllWell) {
    TempFolder home;
    const auto data = home / "vacio";
    home.write("vacio/world.json", R"({"disc": "SLUS-24680", "tiles": []})");
    home.write("vacio/install.log", "");
    home.write("vacio/install.ok", R"({"formatVersion": 12})");
    const ProgramResult empty = runSorvanne({"--audit", "--data", data.string()}, isolated(home));
    if (empty.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out.rfind("Auditoría: 0 casillas × 2 niveles en ", 0), 0u) << empty.out;
    // The leading newline asks for the verdict at the start of a line of its own, after the
    // summary.
    EXPECT_NE(empty.out.find("\nTodo bien: "), std::string::npos);
}

TEST(Audit, TriangleCountsMayDifferByTwoOrOnePercent) {
    struct Case {
        int triangles, expected;
        bool problem;
    };
    // The allowance is the larger of the two. At 150, one percent is 1.5, so two rules: 152 passes
    // and 153 does not. At 10000, one percent is 100: 10100 passes and 10101 does not. At 200 both
    // give 2, so 203 is a problem.
    const Case cases[] = {{152, 150, false}, {153, 150, true},     {148, 150, false},   {147, 150, true},
                          {10100, 10000, false}, {10101, 10000, true}, {9900, 10000, false}, {0, 1, false},
                          {200, 199, false}, {203, 200, true}};
    for (const Case& c : cases)
        EXPECT_EQ(triangleCountDisagrees(c.triangles, c.expected), c.problem) << c.triangles << " vs " << c.expected;
}

}  // namespace audit
}  // namespace sorvanne::test
