/*
 * Checks the multiplayer settings taken from the stored file and the command line, and the number
 * of displays worked out from them. The fixture points the data folder at a temporary one, so a
 * test writes its JSON record first and then constructs the settings, which read it as they are
 * made. Standard error is captured around that constructor, because the message tells a refused
 * record from one that was accepted.
 */
#include "quickrace/MultiplayerSettings.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

class MultiplayerSettingsTest : public ::testing::Test {
protected:
    // Must come before any settings object is made, or the test would read the user's own file.
    MultiplayerSettingsTest() { env.set("XDG_DATA_HOME", (t / "data").string()); }

    // The text is spliced in as raw JSON, so a case can store a whole record, a bare string or a
    // value of the wrong type.
    void store(const std::string& multiplayer) {
        t.write("data/Sorvanne/settings.json", R"({"multiplayer": )" + multiplayer + "}");
    }

    test::TempFolder t;
    test::ScopedEnv env;
};

TEST_F(MultiplayerSettingsTest, TheStoredRecordIsUsedOnlyWholeWithEveryValueOfItsType) {
    const struct {
        const char* stored;
        MultiplayerConfig config;
        bool told;
    } cases[] = {
        {R"({"displays": "all", "maxPlayers": 2})", {"all", 2}, false},
        // Any text and any integer are kept as stored.
        {R"({"displays": "-3", "maxPlayers": 0})", {"-3", 0}, false},
        {R"({"displays": "una por jugador", "maxPlayers": -2147483648})", {"una por jugador", INT32_MIN}, false},
        // A field missing or of another type leaves both defaults.
        {R"({"displays": "all"})", {}, true},
        {R"({"displays": 2, "maxPlayers": 2})", {}, true},
        {R"({"displays": "2", "maxPlayers": true})", {}, true},
        {R"({"displays": "2", "maxPlayers": 1e39})", {}, true},
        {R"("all")", {}, true},
    };
    for (const auto& c : cases) {
        store(c.stored);
        testing::internal::CaptureStderr();
        // No arguments here, so the stored record alone decides.
        EXPECT_EQ(MultiplayerSettings({}).config, c.config) << c.stored;
        const std::string told = testing::internal::GetCapturedStderr();
        // Compared both ways: a message where none is due fails as well as a missing one.
        EXPECT_EQ(told.find("«multiplayer» toma todos sus valores por defecto") != std::string::npos, c.told)
            << c.stored << ": " << told;
    }
    store(R"({"displays": "2", "maxPlayers": 4})");
    // Only the first "--displays" counts, lower-cased.
    EXPECT_EQ(MultiplayerSettings({"sorvanne", "--displays", "ALL", "--displays", "3"}).config.displays, "all");
    // A flag with no value after it leaves the stored "2" in force.
    EXPECT_EQ(MultiplayerSettings({"sorvanne", "--displays"}).config.displays, "2");
}

// The result is the least of displays asked for, screens and players, but at least one: "3" on 2
// screens with 4 players gives 2. Negative counts and words give one, while 99999999999, too big
// for an int, still ends at the 3 screens there are.
TEST_F(MultiplayerSettingsTest, DisplaysFollowTheScreensPresent) {
    const struct {
        const char* displays;
        std::optional<int> screens;  // none: a windowless run
        int players;
        int expected;
    } cases[] = {
        {"all", 3, 2, 2},  {"all", 1, 4, 1},  {"3", 2, 4, 2},   {"3", 2, 1, 1},    {"+2", 4, 4, 2},
        {"-2", 4, 4, 1},   {"two", 4, 4, 1},  {"", 4, 4, 1},    {"all", 0, 4, 1},  {"all", std::nullopt, 4, 1},
        {"4", std::nullopt, 4, 1}, {"99999999999", 3, 4, 3},
    };
    for (const auto& c : cases) {
        MultiplayerSettings settings({});
        settings.config.displays = c.displays;
        // Without this callback the run has no screens to count, and even "4" gives one display.
        if (c.screens) settings.screens = [n = *c.screens] { return n; };
        EXPECT_EQ(settings.displaysFor(c.players), c.expected)
            << '"' << c.displays << "\" " << c.screens.value_or(-1) << " screens, " << c.players << " players";
    }
}

// Numbers are held to 1 to 4, so 9 gives 4 and -5 gives 1, while a word, an empty value or no
// value gives none. The first flag wins: 2 then 4 gives 2.
TEST_F(MultiplayerSettingsTest, PlayersAskedForAreClampedToFour) {
    const struct {
        std::vector<std::string> arguments;
        std::optional<int> players;
    } cases[] = {
        {{"sorvanne", "--players", "3"}, 3},   {{"sorvanne", "--players", "9"}, 4},
        {{"sorvanne", "--players", "0"}, 1},   {{"sorvanne", "--players", "-5"}, 1},
        {{"sorvanne", "--players", "+2"}, 2},  {{"sorvanne", "--players", "two"}, std::nullopt},
        {{"sorvanne", "--players", ""}, std::nullopt}, {{"sorvanne", "--players"}, std::nullopt},
        {{"sorvanne"}, std::nullopt},          {{"sorvanne", "--players", "2", "--players", "4"}, 2},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.arguments) line += a + " ";
        EXPECT_EQ(MultiplayerSettings(c.arguments).launchPlayers, c.players) << line;
    }
}

class AllowanceMultiplayerDisplays : public MultiplayerSettingsTest {};

// "--displays" takes "all" or any signed count as given; anything else is told and counts as one.
TEST_F(AllowanceMultiplayerDisplays, AnySignedCountIsTakenAsGiven) {
    const struct {
        const char* given;
        const char* stored;
        const char* said;
    } cases[] = {
        {"7", "7", ""},
        {"-3", "-3", ""},
        {"+12", "+12", ""},
        {"99999999999", "99999999999", ""},
        {"All", "all", ""},
        {"Many", "many", "--displays: valor no válido «Many»; se usa 1\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        MultiplayerSettings settings({"sorvanne", "--displays", c.given});
        // The whole output is compared, so an empty text means nothing was told. The message
        // quotes "Many" as typed, though the setting holds it lower-cased.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.given;
        EXPECT_EQ(settings.config.displays, c.stored);
    }
}

}  // namespace
}  // namespace sorvanne
