/*
 * Tests reading a folder's scripts.json and gameplay.json into a library, and the lookups made on
 * the result. The helpers write the two files into a temporary folder, read it, and collect two
 * separate outputs: the count line that a successful read reports, and the faults written to
 * standard error. Checking both shows which problems are only counted, which are named, and which
 * leave no library at all. Later tests follow parents and merge their values, then use the sample
 * data.
 */
#include "script/ScriptLibrary.h"

#include "core/GameData.h"
#include "core/Warn.h"
#include "sample-data/SampleLua.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sorvanne;
namespace lua = sample::lua;

namespace scriptlib_test {

const std::filesystem::path kSample = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// The name and the base64 text go in unescaped, so quotes and backslashes in them would break the
// JSON. The owner is fixed to o, which the hasHandlers check relies on.
std::string handler(const std::string& name, const std::string& base64) {
    return R"({"name": ")" + name + R"(", "owner": "o", "state": "s", "message": "m", "lua": ")" + base64 + "\"}";
}

std::string goodChunk(const std::string& name) {
    return lua::base64(lua::chunk(lua::handlerChunk(name, lua::assemble("RETURN 0 1", {}, 3))));
}

struct Loaded {
    std::shared_ptr<const ScriptLibrary> lib;
    std::vector<std::string> lines;
    std::string errors;
};

// Both outputs are caught for the length of the read alone. GoogleTest allows one capture of
// standard error at a time, so this must not be called between another CaptureStderr and its
// GetCapturedStderr.
Loaded readFolder(const std::filesystem::path& root) {
    Loaded out;
    const ReportCapture capture([&](const std::string& line) { out.lines.push_back(line); });
    testing::internal::CaptureStderr();
    out.lib = ScriptLibrary::read(root);
    out.errors = testing::internal::GetCapturedStderr();
    return out;
}

// An empty text means that the file is not written at all, which is how a missing file is tested.
// The folder goes away on return, so the library can only use what was read.
Loaded readFiles(const std::string& scripts, const std::string& gameplay) {
    test::TempFolder folder;
    if (!scripts.empty()) folder.write("scripts.json", scripts);
    if (!gameplay.empty()) folder.write("gameplay.json", gameplay);
    return readFolder(folder.path());
}

// Four entries, but the last has no name, so it counts as three collections and no error.
const char* const kGameplay = R"({"collections": [{"name": "a"}, {"name": "a/b"}, {"name": "c"}, {"values": {}}]})";
const char* const kFailureLine = "Guiones: faltan scripts.json o gameplay.json (reconvierte los datos)\n";


TEST(ScriptLibraryLoad, CountsHandlersCollectionsAndBadEntries) {
    const Loaded empty = readFiles(R"({"handlers": []})", kGameplay);
    ASSERT_TRUE(empty.lib);
    EXPECT_EQ(empty.lines, std::vector<std::string>{"Guiones: 0 manejadores Lua · 3 colecciones"});
    EXPECT_EQ(empty.errors, "");

    // Bad base64 and a missing field are counted but not named.
    const Loaded bad = readFiles(R"({"handlers": [)" + handler("uno", goodChunk("uno")) + "," +
                                     handler("dos", "bm8=x") + "," + handler("tres", goodChunk("tres")) + "," +
                                     R"({"name": "cuatro"}]})",
                                 kGameplay);
    // dos has a character after the base64 padding and cuatro lacks most of its fields; both are
    // left out and counted. tres moves up to handlers[1], so an index is the place among the
    // loaded handlers, not the place in the JSON.
    ASSERT_TRUE(bad.lib);
    EXPECT_EQ(bad.lines, std::vector<std::string>{"Guiones: 2 manejadores Lua · 3 colecciones · 2 con error"});
    EXPECT_EQ(bad.errors, "");
    EXPECT_EQ(bad.lib->handlers[1].name, "tres");
    EXPECT_TRUE(bad.lib->hasHandlers("o"));
    EXPECT_FALSE(bad.lib->hasHandlers("a"));

    // A chunk that does not load is named on standard error.
    const Loaded broken = readFiles(R"({"handlers": [)" + handler("roto", lua::base64({1, 2, 3})) + "]}", kGameplay);
    EXPECT_EQ(broken.lines, std::vector<std::string>{"Guiones: 0 manejadores Lua · 3 colecciones · 1 con error"});
    EXPECT_EQ(broken.errors, "Guiones: roto: no es bytecode de Lua 5.0\n");

    // A field of another type is named with its place and what is done without it.
    const Loaded typed = readFiles(R"({"handlers": [)" + handler("uno", goodChunk("uno")) +
                                       R"(, {"name": 7, "owner": "o", "state": "s", "message": "m", "lua": "bm8="}]})",
                                   R"({"collections": [{"name": "a"}, {"name": ["b"]}, {"name": "c", "parent": 3}]})");
    // The handler whose name is 7 is left out and counted. The collection with a list for a name
    // is left out too, yet the error count stays at 1, for the handler; c loses its parent and
    // stays. Messages use the position in the JSON, here handlers[1].
    ASSERT_TRUE(typed.lib);
    EXPECT_EQ(typed.lines, std::vector<std::string>{"Guiones: 1 manejadores Lua · 2 colecciones · 1 con error"});
    EXPECT_EQ(typed.errors, "Guiones: scripts.json: handlers[1].name debe ser un texto; se omite el manejador\n"
                            "Guiones: gameplay.json: collections[1].name debe ser un texto; se omite la colección\n"
                            "Guiones: gameplay.json: collections[2].parent debe ser un texto; se lee sin plantilla\n");
    EXPECT_FALSE(typed.lib->collections.at("c").parent);

}

// A collection's values are whatever JSON gives, under any key: each is kept as it stands, and
// nothing is told about it.
// A jump past its function's end loads as the chunk is (the function ends there) and is named once.
TEST(ScriptLibraryLoad, AHandlerThatJumpsPastItsEndLoadsAndIsNamed) {
    // A jump counts from the instruction after it, so JMP 9 at instruction 0 aims at 0 + 1 + 9 =
    // 10, while the function has two instructions.
    const std::string jumping = lua::base64(lua::chunk(lua::handlerChunk("salta", lua::assemble("JMP 9; RETURN 0 1", {}, 3))));
    const Loaded loaded = readFiles(R"({"handlers": [)" + handler("salta", jumping) + "]}", kGameplay);
    ASSERT_TRUE(loaded.lib);
    EXPECT_EQ(loaded.lines, std::vector<std::string>{"Guiones: 1 manejadores Lua · 3 colecciones"});
    EXPECT_EQ(loaded.errors, "Guiones: salta: la instrucción 0 de la función 0 de la función principal salta a la 10, "
                             "pasado el final de sus 2; allí la función termina sin valores\n");
}

// Several keys get a value of a kind that does not suit their name, such as a text for Position,
// to pin down that the reader goes by the JSON kind alone.
TEST(AllowanceScripts, EveryGameplayValueIsKeptAsItStands) {
    using Kind = GameplayValue::Kind;
    struct Case {
        const char* key;
        const char* json;
        Kind kind;
        double number = 0;  // of a number, or the length of a list
        const char* text = "";
    };
    const Case cases[] = {
        {"Cops", "1", Kind::number, 1},
        {"GPS", "\"yes\"", Kind::text, 0, "yes"},
        {"Width", "1e39", Kind::number, 1e39},
        {"Depth", "-1e308", Kind::number, -1e308},
        {"Rotation", "\"NaN\"", Kind::text, 0, "NaN"},
        {"Laps", "-3", Kind::number, -3},
        {"Zero", "true", Kind::boolean},
        {"Title", "7", Kind::number, 7},
        {"EventID", "[1]", Kind::list, 1},
        {"Path", "{}", Kind::object},
        {"Position", "\"x\"", Kind::text, 0, "x"},
        {"Dimensions", "null", Kind::null},
        {"Children", "\"gate\"", Kind::text, 0, "gate"},
    };
    std::string values;
    for (const Case& c : cases) values += std::string(values.empty() ? "" : ", ") + "\"" + c.key + "\": " + c.json;
    const Loaded loaded = readFiles(R"({"handlers": []})", R"({"collections": [{"name": "a", "values": {)" + values +
                                                               R"(}}, {"name": "b", "values": {"Laps": 2}}]})");
    ASSERT_TRUE(loaded.lib);
    EXPECT_EQ(loaded.errors, "");
    EXPECT_EQ(loaded.lines, std::vector<std::string>{"Guiones: 0 manejadores Lua · 2 colecciones"});
    for (const Case& c : cases) {
        const GameplayValue* v = loaded.lib->own("a", c.key);
        ASSERT_TRUE(v) << c.key;
        EXPECT_EQ(v->kind, c.kind) << c.key;
        if (c.kind == Kind::number) {
            // 1e39 and -1e308 must come back exactly, which needs a double; a float would make
            // both infinite.
            EXPECT_EQ(v->number, c.number) << c.key;
        }
        if (c.kind == Kind::list) {
            EXPECT_EQ(double(v->length), c.number) << c.key;
        }
        // Compared for every kind, so a value that is no text must leave this field empty.
        EXPECT_EQ(v->text, c.text) << c.key;
        if (c.kind == Kind::boolean) {
            EXPECT_TRUE(v->flag) << c.key;
        }
    }
    EXPECT_EQ(loaded.lib->own("b", "Laps")->number, 2);
}

TEST(ScriptLibraryLoad, WithoutBothWellFormedFilesThereIsNoLibraryAndTheFaultIsNamed) {
    // "{" is one byte long, so byte 2 in the message is the place just past its end. An empty
    // object is turned down with the same words as a list.
    const struct {
        const char* scripts;  // empty: no file
        const char* gameplay;
        const char* says;  // after the folder; empty: both files are called missing
    } cases[] = {
        {"", kGameplay, ""},
        {R"({"handlers": []})", "", ""},
        {"{}", kGameplay, "/scripts.json no es un objeto JSON con datos"},
        {"[1]", kGameplay, "/scripts.json no es un objeto JSON con datos"},
        {"{", kGameplay, "/scripts.json no es JSON válido (byte 2)"},
        {R"({"handlers": {}})", kGameplay, "/scripts.json: «handlers» debe ser una lista"},
        {R"({"handlers": [1]})", kGameplay, "/scripts.json: handlers[0] debe ser un objeto"},
        {R"({"handlers": []})", R"({"collections": [{"name": "a"}, null]})",
         "/gameplay.json: collections[1] debe ser un objeto"},
        {R"({"handlers": []})", R"({"other": []})", "/gameplay.json: «collections» debe ser una lista"},
        {R"({"handlers": []})", R"({"collections": 7})", "/gameplay.json: «collections» debe ser una lista"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scripts) + " / " + c.gameplay);
        const Loaded loaded = readFiles(c.scripts, c.gameplay);
        EXPECT_FALSE(loaded.lib);
        EXPECT_TRUE(loaded.lines.empty());
        if (*c.says == 0) {
            EXPECT_EQ(loaded.errors, kFailureLine);
            continue;
        }
        // The file and its fault, then the same line as for a missing file.
        const std::string ending = std::string(c.says) + "\n" + kFailureLine;
        // The message starts with the temporary folder's absolute path, which the test does not
        // spell out, so only its first slash and the ending are compared.
        EXPECT_EQ(loaded.errors.rfind("Guiones: /", 0), 0u) << loaded.errors;
        EXPECT_TRUE(loaded.errors.ends_with(ending)) << loaded.errors;
        EXPECT_EQ(std::count(loaded.errors.begin(), loaded.errors.end(), '\n'), 2) << "two lines";
    }
}

TEST(ScriptLibraryCollections, ChildrenTemplateChainsAndMergedValues) {
    std::string collections = R"({"name": "a/b"}, {"name": "x/y/", "parent": 5},
        {"name": "cyc_a", "parent": "cyc_b"}, {"name": "cyc_b", "parent": "cyc_a"},
        {"name": "leaf", "parent": "mid", "values": {"k": 10, "own": "sí"}},
        {"name": "mid", "parent": "root", "values": {"k": 5, "j": 2}},
        {"name": "root", "parent": "nowhere", "values": {"j": 1, "r": true}},
        {"name": "chain_0", "parent": "chain_1", "values": []})";
    // chain_0 to chain_12 each name the next, more links than a chain may have, so the limit of 8
    // is what stops it.
    for (int i = 1; i <= 12; ++i)
        collections += R"(, {"name": "chain_)" + std::to_string(i) + R"(", "parent": "chain_)" + std::to_string(i + 1) + "\"}";
    const Loaded loaded = readFiles(R"({"handlers": []})", R"({"collections": [)" + collections + "]}");
    ASSERT_TRUE(loaded.lib);
    const ScriptLibrary& lib = *loaded.lib;
    EXPECT_EQ(lib.childrenOf.at("a"), std::vector<std::string>{"a/b"});
    // The name is cut at its last slash, so x/y/ counts as a child of x/y, not of x.
    EXPECT_EQ(lib.childrenOf.at("x/y"), std::vector<std::string>{"x/y/"});
    EXPECT_FALSE(lib.collections.at("x/y/").parent);
    EXPECT_TRUE(lib.collections.at("chain_0").values.empty());

    // The list starts with the nearest parent and leaves out the collection itself, unless a loop
    // leads back to it; there the walk stops. A parent that does not exist, like nowhere, is still
    // listed and ends the walk.
    EXPECT_EQ(lib.templates("cyc_a"), (std::vector<std::string>{"cyc_b", "cyc_a"}));
    EXPECT_EQ(lib.templates("leaf"), (std::vector<std::string>{"mid", "root", "nowhere"}));
    EXPECT_EQ(lib.templates("nothing"), std::vector<std::string>{});
    EXPECT_EQ(lib.templates("a/b"), std::vector<std::string>{});
    const std::vector<std::string> chain = lib.templates("chain_0");
    ASSERT_EQ(chain.size(), 8u);
    EXPECT_EQ(chain.front(), "chain_1");
    EXPECT_EQ(chain.back(), "chain_8");

    // Nearer values win: k is leaf's 10 over mid's 5, j is mid's 2 over root's 1, and r comes from
    // root alone.
    const std::map<std::string, GameplayValue> values = lib.values("leaf");
    EXPECT_EQ(values.at("k").number, 10);
    EXPECT_EQ(values.at("j").number, 2);
    EXPECT_TRUE(values.at("r").flag);
    EXPECT_EQ(values.at("own").text, "sí");
}

TEST(ScriptLibraryCollections, Vec3TakesTheFirstThreeNumbersOfALongEnoughList) {
    const Loaded loaded = readFiles(R"({"handlers": []})", R"({"collections": [{"name": "v", "values": {
        "mixed": [1, "x", 2, 3, 4], "flags": [true, false, 2], "two": [1, 2], "one": 1, "short": [1, "a", 2],
        "obj": {"x": 1}}}]})");
    ASSERT_TRUE(loaded.lib);
    auto vec = [&](const char* key) { return ScriptLibrary::vec3(loaded.lib->own("v", key)); };
    // Entries that are no numbers are skipped, not read as zero: [1, "x", 2, 3, 4] gives 1, 2, 3
    // and the 4 is not used. short has three entries but two numbers, so it gives nothing. true
    // and false count as 1 and 0.
    EXPECT_EQ(vec("mixed"), glm::vec3(1, 2, 3));
    EXPECT_EQ(vec("flags"), glm::vec3(1, 0, 2));
    EXPECT_FALSE(vec("two"));
    EXPECT_FALSE(vec("one"));
    EXPECT_FALSE(vec("short"));
    EXPECT_FALSE(vec("obj"));
    EXPECT_FALSE(vec("absent"));
}

TEST(ScriptLibrarySample, TheSampleFolderLoadsWholeAndItsCopyWithTwoBadHandlersSkipsThem) {
    const Loaded loaded = readFolder(kSample);
    ASSERT_TRUE(loaded.lib);
    EXPECT_EQ(loaded.lines, std::vector<std::string>{"Guiones: 19 manejadores Lua · 30 colecciones"});
    EXPECT_EQ(loaded.errors, "");

    const Loaded bad = readFolder(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "variants" / "bad-entries" / "SLUS-24680");
    ASSERT_TRUE(bad.lib);
    EXPECT_EQ(bad.lines, std::vector<std::string>{"Guiones: 19 manejadores Lua · 30 colecciones · 2 con error"});
    // Two handlers are counted as bad but one is named, in line with the faults above that are
    // counted without a message.
    EXPECT_EQ(bad.errors, "Guiones: Broken_chunk: constante de tipo 2\n");
}

TEST(ScriptLibrarySample, TheSampleFolderIsKeptPerFolder) {
    const Loaded loaded = readFolder(kSample);
    ASSERT_TRUE(loaded.lib);
    EXPECT_EQ(loaded.lib->templates("chain_0").size(), 8u);
    EXPECT_EQ(loaded.lib->templates("cycle_a"), (std::vector<std::string>{"cycle_b", "cycle_a"}));

    // One library per data folder: read once, and a failed load is tried again, told each time. The
    // folders are the test's own, so no other test has loaded them before.
    test::TempFolder mine, other;
    for (const char* file : {"world.json", "scripts.json", "gameplay.json"})
        std::filesystem::copy_file(kSample / file, mine / file);
    std::filesystem::copy_file(kSample / "world.json", other / "world.json");
    std::vector<std::string> lines;
    const ReportCapture capture([&](const std::string& line) { lines.push_back(line); });
    testing::internal::CaptureStderr();
    const GameData sample(mine.path()), empty(other.path());
    const auto first = ScriptLibrary::load(sample);
    // The same pointer, so nothing was read a second time; the two count lines checked at the end
    // confirm it.
    EXPECT_EQ(ScriptLibrary::load(sample), first);
    EXPECT_FALSE(ScriptLibrary::load(empty));
    EXPECT_FALSE(ScriptLibrary::load(empty));
    std::filesystem::copy_file(kSample / "scripts.json", other / "scripts.json");
    EXPECT_FALSE(ScriptLibrary::load(empty));
    std::filesystem::copy_file(kSample / "gameplay.json", other / "gameplay.json");
    // With both files in place the load succeeds after three failures, so a failure is not
    // remembered for the folder.
    const auto second = ScriptLibrary::load(empty);
    const std::string errors = testing::internal::GetCapturedStderr();
    size_t told = 0;
    for (size_t at = errors.find(kFailureLine); at != std::string::npos; at = errors.find(kFailureLine, at + 1)) ++told;
    EXPECT_EQ(told, 3u) << "each failed load tells its line: " << errors;
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(lines.size(), 2u);
}

}  // namespace scriptlib_test
