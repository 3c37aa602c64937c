#include "core/DataLocator.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// A data folder as the converter leaves it; `finished` false leaves out install.ok.
fs::path makeData(const TempFolder& t, const std::string& relative, bool finished = true) {
    t.write(relative + "/world.json", R"({"disc":"X","tiles":[]})");
    t.write(relative + "/install.log", "PASO 1/1\n");
    if (finished) t.write(relative + "/install.ok", R"({"formatVersion":12})");
    return t / relative;
}

class DataLocatorTest : public ::testing::Test {
protected:
    DataLocator::Places places() const {
        return {std::nullopt, t / "user/Sorvanne", t / "cwd", t / "exe"};
    }
    TempFolder t;
};

TEST_F(DataLocatorTest, DataArgumentWinsOverEveryOtherPlace) {
    const fs::path chosen = makeData(t, "given/SLES-57912");
    makeData(t, "user/Sorvanne/SLUS-24680");
    makeData(t, "cwd/map-data/SLUS-24680");
    const auto found = DataLocator::locate(chosen.string(), std::string("SLUS-24680"), places());
    EXPECT_EQ(found.root, chosen);
    EXPECT_EQ(found.searched, std::vector<std::string>{chosen.string()});
}

TEST_F(DataLocatorTest, ParentFolderGivesTheFirstDataFolderByName) {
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
    const auto found = DataLocator::locate((t / "given").string(), std::string("SLUS-24680"), p);
    EXPECT_EQ(found.root, t / "env/SLUS-24680");
    EXPECT_EQ(found.searched, (std::vector<std::string>{(t / "given").string(), (t / "env").string()}));

    const auto missing = DataLocator::locate((t / "given").string(), std::string("SLKA-00000"), p);
    EXPECT_FALSE(missing.root);
    EXPECT_EQ(missing.searched.size(), 3u);
}

TEST_F(DataLocatorTest, UnfinishedConversionIsSkippedUntilMarkedDone) {
    makeData(t, "user/Sorvanne/A-first", /*finished=*/false);
    makeData(t, "user/Sorvanne/B-second");
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt, places()).root, t / "user/Sorvanne/B-second");
    t.write("user/Sorvanne/A-first/install.ok", "{}");
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt, places()).root, t / "user/Sorvanne/A-first");
}

TEST_F(DataLocatorTest, WhatCountsAsADataFolder) {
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
    p.workingDirectory = t / "root/1/2/3/4/5/6/7";
    fs::create_directories(p.workingDirectory);
    const auto found = DataLocator::locate(std::nullopt, std::nullopt, p);
    EXPECT_EQ(found.root, t / "root/map-data/SLUS-24680");
    EXPECT_EQ(found.searched.back(), (t / "root/map-data").string());

    p.workingDirectory = t / "root/1/2/3/4/5/6/7/8";
    EXPECT_FALSE(DataLocator::locate(std::nullopt, std::nullopt, p).root);
    p.executableFolder = t / "root/bin";
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt, p).root, t / "root/map-data/SLUS-24680");
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::string("SLUS-24680"), p).root, t / "root/map-data/SLUS-24680");
    EXPECT_FALSE(DataLocator::locate(std::nullopt, std::string("SLES-57912"), p).root);
}

TEST_F(DataLocatorTest, NothingFoundListsOnlyTheUserFolder) {
    const auto found = DataLocator::locate(std::nullopt, std::nullopt, places());
    EXPECT_FALSE(found.root);
    EXPECT_EQ(found.searched, std::vector<std::string>{(t / "user/Sorvanne").string()});
}

TEST_F(DataLocatorTest, ProcessPlacesFollowTheUserEnvironment) {
    test::ScopedEnv env;
    env.set("HOME", (t / "home").string()).set("XDG_DATA_HOME", std::nullopt).set("SORVANNE_DATA", std::nullopt);
    makeData(t, "home/.local/share/Sorvanne/SLUS-24680");
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt).root, t / "home/.local/share/Sorvanne/SLUS-24680");

    env.set("XDG_DATA_HOME", (t / "xdg").string());
    makeData(t, "xdg/Sorvanne/SLES-57912");
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt).root, t / "xdg/Sorvanne/SLES-57912");

    makeData(t, "home/games/SLUS-24680");
    const auto tilde = DataLocator::locate(std::string("~/games/./x/../SLUS-24680"), std::nullopt);
    EXPECT_EQ(tilde.root, t / "home/games/SLUS-24680");
    EXPECT_EQ(tilde.searched.front(), (t / "home/games/SLUS-24680").string());

    env.set("SORVANNE_DATA", (t / "home/games").string());
    EXPECT_EQ(DataLocator::locate(std::nullopt, std::nullopt).root, t / "home/games/SLUS-24680");
}

TEST_F(DataLocatorTest, StaleInstallMarkers) {
    const fs::path iso = t.write("disc.iso", "iso");
    struct Case {
        const char* installOk;  // nullptr: no install.ok
        std::optional<fs::path> stale;
    };
    const std::string withIso = R"({"formatVersion": 11, "iso": ")" + iso.string() + R"("})";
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
        const std::string folder = "case" + std::to_string(n++);
        t.write(folder + "/world.json", "{}");
        if (c.installOk) t.write(folder + "/install.ok", c.installOk);
        EXPECT_EQ(DataLocator::staleInstall(t / folder), c.stale) << (c.installOk ? c.installOk : "(none)");
    }
}

}  // namespace
}  // namespace sorvanne
