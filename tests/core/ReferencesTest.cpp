/*
 * Checks the messages about ids and files that one data file names and another should provide.
 * References::define records the ids of a kind, References::name records what a file refers to,
 * and a mismatch is told on standard error once both sides are known, in either order. What is
 * recorded belongs to a data folder, so the tests use a new TempFolder each to start with nothing
 * defined. They run the calls inside told and compare the text it returns.
 */
#include "core/References.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

using test::TempFolder;

// What the calls in `steps` told on standard error.
template <class Steps>
std::string told(Steps steps) {
    // GoogleTest allows one capture of standard error at a time, so `steps` must not start its
    // own.
    testing::internal::CaptureStderr();
    steps();
    return testing::internal::GetCapturedStderr();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". An empty `part` would match at each position, so callers pass real text.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Place and consequence are fixed and only the id varies, so the expected line can be spelled out
// once in the test below.
References::Name race(const std::string& id) { return {"la prueba", id, "races.json: bins[0].worldRaces[1]", "se pasa por alto"}; }

TEST(References, AnIdWithoutARecordIsToldOnceWithBothPlacesWhicheverFileIsReadFirst) {
    const std::string line =
        "races.json: bins[0].worldRaces[1] nombra la prueba «NADA», que no está en races.json (events); se pasa por alto";
    struct Case {
        const char* what;
        bool defineFirst;
        std::vector<std::string> ids;
        std::string named;
        size_t lines;
    };
    const std::vector<Case> cases = {
        {"defined first", true, {"A", "B"}, "NADA", 1},
        {"named first", false, {"A", "B"}, "NADA", 1},
        {"known", true, {"A", "NADA"}, "NADA", 0},
        {"known, named first", false, {"NADA"}, "NADA", 0},
        {"ids match exactly", true, {"nada"}, "NADA", 1},
    };
    for (const Case& c : cases) {
        const TempFolder t;
        const auto define = [&] { References::define(t.path(), "la prueba", "races.json (events)", c.ids); };
        const auto name = [&] { References::name(t.path(), "races.json", {race(c.named)}); };
        // The first pair of calls runs in the order the case asks for; the repeat after it must
        // stay silent, which is why the expected count is 1 and not 2.
        const std::string out = told([&] {
            if (c.defineFirst) define();
            name();
            if (!c.defineFirst) define();
            // A second load of both files tells nothing new.
            name();
            define();
        });
        EXPECT_EQ(count(out, line), c.lines) << c.what << "\n" << out;
        // Counting line ends as well shows that nothing else was told beside the expected line.
        EXPECT_EQ(count(out, "\n"), c.lines) << c.what << "\n" << out;
    }
}

// With no define call for the kind there is no set of ids to check against, so the name stays
// unjudged and silent.
TEST(References, AKindNoFileDefinesIsNeverTold) {
    const TempFolder t;
    EXPECT_EQ(told([&] { References::name(t.path(), "races.json", {race("NADA")}); }), "");
}

TEST(References, ANewReadOfAFileReplacesWhatItNamedBefore) {
    const TempFolder t;
    const std::string out = told([&] {
        // If this name outlived the second call for races.json, the define below, which lists only
        // A, would report VIEJA.
        References::name(t.path(), "races.json", {race("VIEJA")});
        References::name(t.path(), "races.json", {race("A")});
        References::define(t.path(), "la prueba", "races.json (events)", {"A"});
    });
    EXPECT_EQ(out, "");
}

// The same kind, file and id in two folders give two lines: being told in one folder does not
// silence the other.
TEST(References, EachDataFolderIsCheckedOnItsOwn) {
    const TempFolder a, b;
    const std::string out = told([&] {
        for (const TempFolder* t : {&a, &b}) {
            References::define(t->path(), "la prueba", "races.json (events)", {});
            References::name(t->path(), "races.json", {race("NADA")});
        }
    });
    EXPECT_EQ(count(out, "«NADA»"), 2u) << out;
}

TEST(References, AFileNamedMustBeARegularFileInTheDataFolder) {
    const TempFolder t;
    t.write("models/hay.glb", "x");
    // A folder under the very name asked for still counts as missing, so two of the three names
    // are told. The kFile kind needs no define call, as the disk itself is checked.
    std::filesystem::create_directories(t / "models/carpeta.glb");
    const auto name = [&](const std::string& path) {
        return References::Name{References::kFile, path, "races.json: barrierGroups.G.glb", "el grupo se queda sin modelo"};
    };
    const std::string out = told([&] {
        References::name(t.path(), "races.json", {name("models/hay.glb"), name("models/falta.glb"), name("models/carpeta.glb")});
    });
    EXPECT_EQ(count(out, "\n"), 2u) << out;
    EXPECT_NE(out.find("races.json: barrierGroups.G.glb nombra el archivo «models/falta.glb», que no está en la carpeta "
                       "de datos (" + (t / "models/falta.glb").string() + "); el grupo se queda sin modelo"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("«models/carpeta.glb»"), std::string::npos) << out;
}

// Here the caller has already found the id missing, so unknown tells it straight away with no
// define or name call before it; the second, identical call adds nothing.
TEST(References, AnIdAReaderLooksUpItselfIsToldOnceAFolder) {
    const TempFolder t;
    const References::Name car{"el coche", "NADA", "garage.json: cars.NADA", "sus ajustes no se usan"};
    const std::string out = told([&] {
        References::unknown(t.path(), car, "presets.json (presets)");
        References::unknown(t.path(), car, "presets.json (presets)");
    });
    EXPECT_EQ(out, "garage.json: cars.NADA nombra el coche «NADA», que no está en presets.json (presets); sus ajustes no se "
                   "usan\n");
}

// Each pair is the index of the repeat and the index of the first entry with that id. In a, a, a,
// b, b the third a gives {2, 0}, not {2, 1}, and the second b gives {4, 3}.
TEST(References, RepeatsPairEachLaterEntryWithTheFirstOfItsId) {
    struct Case {
        std::vector<std::string> ids;
        std::vector<std::pair<size_t, size_t>> repeats;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"a", "b", "c"}, {}},
        {{"a", "b", "a"}, {{2, 0}}},
        {{"a", "a", "a", "b", "b"}, {{1, 0}, {2, 0}, {4, 3}}},
        {{"", ""}, {{1, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<size_t, size_t>> got;
        for (const References::Repeat r : References::repeats(c.ids)) got.emplace_back(r.entry, r.first);
        EXPECT_EQ(got, c.repeats) << testing::PrintToString(c.ids);
    }
    EXPECT_EQ(References::repeatLine("movies.json: movies[3]", "INTRO", "movies[1]", "vale el primero"),
              "movies.json: movies[3] repite el id «INTRO» de movies[1]; vale el primero");
}

}  // namespace
}  // namespace sorvanne
