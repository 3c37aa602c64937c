/*
 * Builds small folder trees in a temporary folder and checks which one DataLocator picks as the
 * converted disc data. The search takes the --data argument, SORVANNE_DATA and the user's folder
 * in that order, and also looks for map-data folders above the working directory and the program.
 * Its result holds the root found and the places searched, and from it come the warning about
 * folders passed over and the not-found message. The tests on install.ok are separate: they judge
 * whether a conversion is out of date and whether its marker can be read.
 */
#include "core/DataLocator.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// A data folder as the converter leaves it; `finished` false leaves out install.ok.
fs::path makeData(const TempFolder& t, const std::string& relative, bool finished = true) {
    // world.json is what makes this a data folder. An install.log without install.ok means that
    // the conversion began and did not end, so finished=false gives a folder that the locator
    // skips.
    t.write(relative + "/world.json", R"({"disc":"X","tiles":[]})");
    t.write(relative + "/install.log", "PASO 1/1\n");
    if (finished) t.write(relative + "/install.ok", R"({"formatVersion":12})");
    return t / relative;
}

class DataLocatorTest : public ::testing::Test {
protected:
    DataLocator::Places places() const {
        // In order: SORVANNE_DATA (not given), the user's folder, the working directory and the
        // program's folder. None of them is created here, so a test starts with nothing to find
        // and adds what it needs.
        return {std::nullopt, t / "user/Sorvanne", t / "cwd", t / "exe"};
    }
    TempFolder t;
};

TEST_F(DataLocatorTest, DataArgumentWinsOverEveryOtherPlace) {
    const fs::path chosen = makeData(t, "given/SLES-57912");
    makeData(t, "user/Sorvanne/SLUS-24680");
    makeData(t, "cwd/map-data/SLUS-24680");
    // The argument is itself a data folder, so it is taken even though the disc asked for is
    // SLUS-24680 and the folder is SLES-57912. The search ends there, which leaves one entry in
    // searched.
    const auto found = DataLocator::locate(chosen.string(), std::string("SLUS-24680"), places());
    EXPECT_EQ(found.root, chosen);
    EXPECT_EQ(found.searched, std::vector<std::string>{chosen.string()});
}

TEST_F(DataLocatorTest, ParentFolderGivesTheFirstDataFolderByName) {
    // Made in reverse order of name, so that creation order cannot pass for sorting: SLES comes
    // before SLUS. AAA-plain-file sorts ahead of both but is no folder.
    makeData(t, "given/SLUS-24680");
    makeData(t, "given/SLES-57912");
    t.write("given/AAA-plain-file", "x");
    EXPECT_EQ(DataLocator::locate((t / "given").string(), std::nullopt, places()).root, t / "given/SLES-57912");
}

TEST_F(DataLocatorTest, DiscNameIsRequiredAllTheWay) {
    makeData(t, "given/SLES-57912");
    makeData(t, "env/SLUS-24680");
    auto p = places();
    p.envData = (t / "env").string();
    // The given folder is a parent that holds another disc, so the disc name rules it out, the
    // search moves on to SORVANNE_DATA and both places are recorded.
    const auto found = DataLocator::locate((t / "given").string(), std::string("SLUS-24680"), p);
    EXPECT_EQ(found.root, t / "env/SLUS-24680");
    EXPECT_EQ(found.searched, (std::vector<std::string>{(t / "given").string(), (t / "env").string()}));

    const auto missing = DataLocator::locate((t / "given").string(), std::string("SLKA-00000"), p);
    EXPECT_FALSE(missing.root);
    // More places may follow these three, so the start of the list is compared; the ASSERT keeps
    // begin() + 3 within it.
    ASSERT_GE(missing.searched.size(), 3u);
    EXPECT_EQ(std::vector(missing.searched.begin(), missing.searched.begin() + 3),
              (std::vector<std::string>{(t / "given").string(), (t / "env").string(), (t / "user/Sorvanne").string()}));
}

TEST_F(DataLocatorTest, UnfinishedConversionIsSkippedUntilMarkedDone) {
    makeData(t, "user/Sorvanne/A-first", /*finished=*/false);
    makeData(t, "user/Sorvanne/B-second");
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt, places()).root, t / "user/Sorvanne/B-second");
    // The presence of the marker is enough to finish the conversion, whatever it says: {} has no
    // version. A-first then wins by name.
    t.write("user/Sorvanne/A-first/install.ok", "{}");
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt, places()).root, t / "user/Sorvanne/A-first");
}

TEST_F(DataLocatorTest, WhatCountsAsADataFolder) {
    // This folder has neither install.log nor install.ok and is still accepted. The log without
    // the marker is what shows an unfinished conversion, not the lack of a marker alone.
    t.write("plain/world.json", "{}");
    t.write("unfinished/world.json", "{}");
    t.write("unfinished/install.log", "");
    t.write("empty/.keep", "");
    EXPECT_TRUE(DataLocator::isDataFolder(t / "plain"));
    EXPECT_FALSE(DataLocator::isDataFolder(t / "unfinished"));
    EXPECT_FALSE(DataLocator::isDataFolder(t / "empty"));
    EXPECT_FALSE(DataLocator::isDataFolder(t / "plain/world.json"));
}

TEST_F(DataLocatorTest, MapDataIsFoundUpToSevenLevelsAboveTheWorkingDirectory) {
    makeData(t, "root/map-data/SLUS-24680");
    auto p = places();
    // From root/1/2/3/4/5/6/7 the seventh step up is root, which has the map-data folder. One
    // level deeper, at 8, the seventh step ends at root/1 and the data is out of reach.
    p.workingDirectory = t / "root/1/2/3/4/5/6/7";
    fs::create_directories(p.workingDirectory);
    const auto found = DataLocator::locate(std::nullopt, std::nullopt, p);
    EXPECT_EQ(found.root, t / "root/map-data/SLUS-24680");
    EXPECT_EQ(found.searched.back(), (t / "root/map-data").string());

    p.workingDirectory = t / "root/1/2/3/4/5/6/7/8";
    EXPECT_FALSE(DataLocator::locate(std::nullopt, std::nullopt, p).root);
    // The program's folder is searched upwards as well: root/bin lies one step below root, so the
    // data is found while the working directory is still too deep. The disc name filters these
    // folders too.
    p.executableFolder = t / "root/bin";
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt, p).root, t / "root/map-data/SLUS-24680");
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::string("SLUS-24680"), p).root, t / "root/map-data/SLUS-24680");
    EXPECT_FALSE(DataLocator::locate(std::nullopt, std::string("SLES-57912"), p).root);
}

TEST_F(DataLocatorTest, NothingFoundListsTheUserFolderAlone) {
    auto p = places();
    p.executableFolder = t / "cwd/bin";
    // A map-data folder appears in searched when it gave the data, as in the test above; here none
    // did.
    const auto found = DataLocator::locate(std::nullopt, std::nullopt, p);
    EXPECT_FALSE(found.root);
    // The map-data folders tried above the working directory and beside the program are not listed.
    EXPECT_EQ(found.searched, std::vector<std::string>{(t / "user/Sorvanne").string()});
    EXPECT_FALSE(DataLocator::passedOverWarning(found)) << "nothing was given";
}

TEST_F(DataLocatorTest, AGivenFolderPassedOverSaysWhyAndWhatIsUsedInstead) {
    makeData(t, "user/Sorvanne/SLUS-24680");
    t.write("file", "x");
    t.write("plain/readme.txt", "x");
    makeData(t, "half/SLUS-24680", /*finished=*/false);
    makeData(t, "halfself", /*finished=*/false);
    makeData(t, "other/SLES-57912");
    struct Case {
        std::string given;
        std::optional<std::string> disc;
        std::string reason;
    };
    // half contains an unfinished disc folder and halfself is one, and both give the same reason.
    // When a disc is asked for, an unfinished copy of it still gives that reason, while other,
    // finished but with a different disc, is told as lacking the disc.
    const Case cases[] = {
        {"missing", std::nullopt, "la carpeta no existe"},
        {"file", std::nullopt, "no es una carpeta"},
        {"plain", std::nullopt, "no es una carpeta de datos (ni ella ni sus subcarpetas tienen world.json)"},
        {"half", std::nullopt, "su conversión no terminó (hay install.log sin install.ok)"},
        {"halfself", std::nullopt, "su conversión no terminó (hay install.log sin install.ok)"},
        {"half", std::string("SLUS-24680"), "su conversión no terminó (hay install.log sin install.ok)"},
        {"other", std::string("SLUS-24680"), "no tiene los datos del disco SLUS-24680"},
    };
    for (const Case& c : cases) {
        const std::string given = (t / c.given).string();
        const auto found = DataLocator::locate(given, c.disc, places());
        // Being passed over does not end the search: it goes on to the user's folder, which the
        // warning then names.
        EXPECT_EQ(found.root, t / "user/Sorvanne/SLUS-24680") << c.given;
        EXPECT_EQ(DataLocator::passedOverWarning(found),
                  "--data «" + given + "» no se usa: " + c.reason + ".\nSe usan los datos de " +
                      (t / "user/Sorvanne/SLUS-24680").string() + ".")
            << c.given;
    }
}

TEST_F(DataLocatorTest, BothGivenFoldersPassedOverAreNamedInOneWarning) {
    auto p = places();
    p.envData = (t / "env").string();
    // Neither folder was created, so each gets its own line in search order, and the closing line
    // says that there is nothing else to use.
    const auto found = DataLocator::locate((t / "arg").string(), std::nullopt, p);
    EXPECT_FALSE(found.root);
    EXPECT_EQ(DataLocator::passedOverWarning(found), "--data «" + (t / "arg").string() +
                                                         "» no se usa: la carpeta no existe.\nSORVANNE_DATA «" +
                                                         (t / "env").string() +
                                                         "» no se usa: la carpeta no existe.\nNo hay otros datos que usar.");
    const std::string message = DataLocator::notFoundMessage(found);
    // rfind with position 0 can match only at the start, so this checks a prefix that includes the
    // searched places in order.
    EXPECT_EQ(message.rfind("No encuentro los datos convertidos de tu disco.\n\nBuscado en:\n" + (t / "arg").string() +
                                "\n" + (t / "env").string() + "\n" + (t / "user/Sorvanne").string() + "\n",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find("\n\nFaltan los datos convertidos de tu disco: el README explica cómo obtenerlos "
                           "(«Converting a disc»); después arranca con --data <carpeta>."),
              std::string::npos);
}

TEST_F(DataLocatorTest, ProcessPlacesFollowTheUserEnvironment) {
    test::ScopedEnv env;
    // XDG_DATA_HOME and SORVANNE_DATA are unset first, since values inherited from the shell would
    // redirect the search. Without a places argument, locate takes them from the process, and the
    // user's folder falls back to .local/share under HOME.
    env.set("HOME", (t / "home").string()).set("XDG_DATA_HOME", std::nullopt).set("SORVANNE_DATA", std::nullopt);
    makeData(t, "home/.local/share/Sorvanne/SLUS-24680");
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt).root, t / "home/.local/share/Sorvanne/SLUS-24680");

    // From here XDG_DATA_HOME takes the place of .local/share; the data made there earlier still
    // exists but is no longer chosen.
    env.set("XDG_DATA_HOME", (t / "xdg").string());
    makeData(t, "xdg/Sorvanne/SLES-57912");
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt).root, t / "xdg/Sorvanne/SLES-57912");

    makeData(t, "home/games/SLUS-24680");
    // ~ becomes HOME, and the . and x/.. parts drop out, leaving home/games/SLUS-24680. No folder
    // x was made, so the path has to be tidied as text.
    const auto tilde = DataLocator::locate(std::string("~/games/./x/../SLUS-24680"), std::nullopt);
    EXPECT_EQ(tilde.root, t / "home/games/SLUS-24680");
    EXPECT_EQ(tilde.searched.front(), (t / "home/games/SLUS-24680").string());

    // The data under xdg is still in place, so this also shows that SORVANNE_DATA goes before the
    // user's folder.
    env.set("SORVANNE_DATA", (t / "home/games").string());
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt).root, t / "home/games/SLUS-24680");
}

TEST_F(DataLocatorTest, StaleInstallMarkers) {
    const fs::path iso = t.write("disc.iso", "iso");
    struct Case {
        const char* installOk;  // nullptr: no install.ok
        // Empty when the conversion counts as current. Otherwise it is the disc image named in the
        // marker if that file exists, or / if there is none.
        std::optional<fs::path> stale;
    };
    // Held in a named string because the table stores its c_str(), which must stay valid through
    // the loop.
    const std::string withIso = R"({"formatVersion": 11, "iso": ")" + iso.string() + R"("})";
    // 12 and 13.0 are current; 11, 12.5, the text "12" and a missing version are stale, so a whole
    // number of at least 12 is needed. A marker that is not JSON, or is an array, counts as
    // current.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {R"({"formatVersion": 12})", std::nullopt},
        {R"({"formatVersion": 13.0})", std::nullopt},
        {"not json", std::nullopt},
        {"[12]", std::nullopt},
        {R"({"formatVersion": 11})", fs::path("/")},
        {R"({"formatVersion": "12"})", fs::path("/")},
        {R"({"formatVersion": 12.5})", fs::path("/")},
        {"{}", fs::path("/")},
        {withIso.c_str(), iso},
        {R"({"iso": "/no/such/disc.iso"})", fs::path("/")},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new folder for each case keeps one case's marker from reaching the next.
        const std::string folder = "case" + std::to_string(n++);
        t.write(folder + "/world.json", "{}");
        if (c.installOk) t.write(folder + "/install.ok", c.installOk);
        EXPECT_EQ(DataLocator::staleInstall(t / folder), c.stale) << (c.installOk ? c.installOk : "(none)");
    }
}

// A marker that is not JSON counts as current, and says so naming the file.
TEST_F(DataLocatorTest, InstallMarkersThatAreNotJSONAreTold) {
    // The brackets balance, so this is valid JSON, but at 70 levels it passes the limit of 64.
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    // In "not json" the n could still begin null, so the o after it is the first wrong byte: byte
    // 2. A marker with version 11 is stale yet readable and draws no warning.
    const struct {
        const char* installOk;  // nullptr: no install.ok
        std::string warning;    // after the file's path; empty: none
    } cases[] = {
        {nullptr, ""},
        {R"({"formatVersion": 11})", ""},
        {"[12]", ""},
        {"not json", " no es JSON válido (byte 2); la conversión se da por actual"},
        {deep.c_str(), " anida más de 64 niveles; la conversión se da por actual"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = "marker" + std::to_string(n++);
        t.write(folder + "/world.json", "{}");
        if (c.installOk) t.write(folder + "/install.ok", c.installOk);
        const auto warning = DataLocator::installMarkerWarning(t / folder);
        if (c.warning.empty()) {
            EXPECT_FALSE(warning) << *warning;
        } else {
            EXPECT_EQ(warning, (t / folder / "install.ok").string() + c.warning);
            EXPECT_FALSE(DataLocator::staleInstall(t / folder));
        }
    }
    // A marker that is there but cannot be read is judged current too, and said so.
    t.write("markerfolder/world.json", "{}");
    // Makes install.ok a folder, so that the marker exists without being a regular file.
    fs::create_directories(t / "markerfolder/install.ok/dentro");
    EXPECT_EQ(DataLocator::installMarkerWarning(t / "markerfolder"),
              "no se pudo leer " + (t / "markerfolder/install.ok").string() +
                  ": no es un archivo normal; la conversión se da por actual");
    EXPECT_FALSE(DataLocator::staleInstall(t / "markerfolder"));
}

TEST_F(DataLocatorTest, AGivenFolderThatCannotBeListedIsToldSoNotAsLackingWorldJson) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    // makeData returns the disc folder; the parent is the one that is given and loses its
    // permissions.
    const fs::path locked = makeData(t, "locked/SLUS-24680").parent_path();
    makeData(t, "user/Sorvanne/SLUS-24680");
    fs::permissions(locked, fs::perms::none);
    const auto found = DataLocator::locate(locked.string(), std::nullopt, places());
    // Restored before the checks, so that the temporary folder can be deleted afterwards whatever
    // they give.
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(DataLocator::passedOverWarning(found),
              "--data «" + locked.string() + "» no se usa: no se puede leer la carpeta (permiso denegado).\nSe usan los datos de " +
                  (t / "user/Sorvanne/SLUS-24680").string() + ".");
}

}  // namespace
}  // namespace sorvanne
