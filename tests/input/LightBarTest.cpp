/*
 * Checks how a LightBar picks its colour and stores its settings. The constructor reads
 * settings.json and the override, so a test sets up the file, Config or the environment before it
 * builds a bar. After that, select puts a car's own settings or the defaults in use, and setMode
 * and setCustomColor change what is in use and save it unless an override is active. color(t,
 * paint) turns mode, pursuit state and clock into a colour, scales it by brightness and clamps it.
 * A second bar built on the same file shows what was really stored.
 */
#include "core/Config.h"
#include "core/SettingsFile.h"
#include "input/LightBarConfig.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace sorvanne {
namespace {

using Json = nlohmann::json;
const glm::vec3 kPaint{0.2f, 0.4f, 0.6f};

void expectColour(const glm::vec3& actual, const glm::vec3& expected, const std::string& what) {
    EXPECT_NEAR(actual.r, expected.r, 1e-4f) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-4f) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-4f) << what;
}

// Every light bar here reads a settings file of its own and no start-up override.
class LightBarTest : public ::testing::Test {
protected:
    // The data folder moves into the temporary one, so the player's real settings are neither read
    // nor written. The variable and the Config value have to be cleared before a bar is built,
    // since an override would win over the file.
    LightBarTest() {
        env.set("XDG_DATA_HOME", (t / "data").string()).set("SORVANNE_LIGHTBAR", std::nullopt);
        Config::lightBar.reset();
    }
    // Config::lightBar is static and would carry an override from one test into the next.
    ~LightBarTest() override { Config::lightBar.reset(); }

    void writeSettings(const std::string& text) { t.write("data/Sorvanne/settings.json", text); }
    // Reads the file as it is on disk, not through LightBar. With no file the text is empty and
    // parse throws, which fails the test.
    Json settingsFile() const {
        std::ifstream in(SettingsFile::path());
        std::ostringstream text;
        text << in.rdbuf();
        return Json::parse(text.str());
    }

    test::TempFolder t;
    test::ScopedEnv env;
};

TEST_F(LightBarTest, ColoursByModeAndPursuitState) {
    struct Case {
        const char* what;
        LightBarMode mode;
        std::vector<float> color;
        PursuitLight pursuit;
        float heat;
        double t;
        // At heat 7 the pulse bottom is 0.6 of the top, so (1, 0, 0.5) becomes (0.6, 0, 0.3). A
        // custom colour with two elements falls back to the paint, and off stays dark even in a
        // chase.
        glm::vec3 expected;
    } cases[] = {
        {"paint", LightBarMode::paint, {}, PursuitLight::none, 1, 3.0, kPaint},
        {"custom", LightBarMode::custom, {0.1f, 0.9f, 0.3f}, PursuitLight::none, 1, 0.0, {0.1f, 0.9f, 0.3f}},
        {"custom of two", LightBarMode::custom, {0.1f, 0.9f}, PursuitLight::none, 1, 0.0, kPaint},
        {"off in a chase", LightBarMode::off, {}, PursuitLight::chase, 5, 0.0, {0, 0, 0}},
        {"police", LightBarMode::police, {}, PursuitLight::none, 1, 0.0, {0.85f, 0, 0}},
        {"heat 2.5", LightBarMode::heat, {}, PursuitLight::none, 2.5f, 0.0, {1.0f, 0.675f, 0.0f}},
        {"heat 7 at the pulse top", LightBarMode::heat, {}, PursuitLight::none, 7, 1.0 / 3.0, {1, 0, 0.5f}},
        {"heat 7 at the pulse bottom", LightBarMode::heat, {}, PursuitLight::none, 7, 0.0, {0.6f, 0, 0.3f}},
        {"heat below 1", LightBarMode::heat, {}, PursuitLight::none, -3, 0.0, {0, 1, 0.2f}},
        {"chase at heat 1", LightBarMode::paint, {}, PursuitLight::chase, 1, 0.0, {0.7f, 0, 0}},
        {"chase at heat 9", LightBarMode::paint, {}, PursuitLight::chase, 9, 0.0, {1, 0, 0}},
        {"cooldown orange", LightBarMode::paint, {}, PursuitLight::cooldown, 1, 0.6, {1, 0.5f, 0}},
        {"cooldown blue", LightBarMode::paint, {}, PursuitLight::cooldown, 1, 4.2, {0, 0.25f, 1}},
    };
    for (const auto& c : cases) {
        LightBar bar;
        bar.settings.mode = c.mode;
        if (!c.color.empty()) bar.settings.color = c.color;
        bar.pursuit = c.pursuit;
        bar.heat = c.heat;
        expectColour(bar.color(c.t, kPaint), c.expected, c.what);
        EXPECT_EQ(bar.lastClock, c.t);
    }
}

TEST_F(LightBarTest, StateColoursFollowTheTimeOfTheChange) {
    LightBar bar;
    bar.pursuit = PursuitLight::evaded;
    // color takes an absolute clock, and the animation runs on its distance from stateSince: 10.1
    // is 0.1 after the change and 12.0 is 2 after it.
    bar.stateSince = 10.0;
    expectColour(bar.color(10.1, kPaint), {0, 1, 0.25f}, "evaded green");
    expectColour(bar.color(10.3, kPaint), {0, 0.1f, 0.025f}, "evaded dim");
    // Evaded fades from green to the base: halfway between (0, 1, 0.25) and the paint (0.2, 0.4,
    // 0.6) lies (0.1, 0.7, 0.425).
    expectColour(bar.color(11.6, kPaint), {0.1f, 0.7f, 0.425f}, "halfway to the base");
    expectColour(bar.color(12.0, kPaint), kPaint, "the base");

    bar.pursuit = PursuitLight::busted;
    bar.stateSince = 5.0;
    expectColour(bar.color(5.0, kPaint), {0.35f, 0, 0}, "busted at the change");
    expectColour(bar.color(5.4, kPaint), {1, 0, 0}, "busted at its peak");

    // The clock below is the same as at the peak above, so this switch alone brings back the
    // paint.
    bar.settings.stateColors = false;
    expectColour(bar.color(5.4, kPaint), kPaint, "state colours off");
}

TEST_F(LightBarTest, BrightnessScalesAndTheResultIsClamped) {
    LightBar bar;
    bar.settings.brightness = 0.5f;
    expectColour(bar.color(0, kPaint), kPaint * 0.5f, "half");
    // 4 * (0.2, 0.4, 0.6) = (0.8, 1.6, 2.4), and each channel above 1 is cut to 1 on its own, so
    // the hue is not kept.
    bar.settings.brightness = 4.0f;
    expectColour(bar.color(0, kPaint), {0.8f, 1, 1}, "clamped");
}

TEST_F(LightBarTest, ParseAcceptsModesAndHexColoursInAnyCase) {
    // The base differs from the built-in settings in colour, brightness and stateColors, so a
    // field that the text does not give must come from the base and not from a new record.
    LightBarSettings base;
    base.color = {0.5f, 0.5f, 0.5f};
    base.brightness = 0.7f;
    base.stateColors = false;
    struct Case {
        const char* text;
        LightBarMode mode;
        std::vector<float> color;
    } good[] = {
        {"POLICE", LightBarMode::police, {0.5f, 0.5f, 0.5f}},
        {"custom", LightBarMode::custom, {0.5f, 0.5f, 0.5f}},
        {"Custom:FF8000", LightBarMode::custom, {1.0f, 128 / 255.0f, 0.0f}},
        {"#ff8000", LightBarMode::custom, {1.0f, 128 / 255.0f, 0.0f}},
    };
    for (const auto& c : good) {
        const auto s = LightBar::parse(c.text, base);
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(s->mode, c.mode) << c.text;
        EXPECT_EQ(s->color, c.color) << c.text;
        EXPECT_EQ(s->brightness, 0.7f);
        EXPECT_FALSE(s->stateColors);
    }
    // A hex colour needs exactly six digits, so five and eight both fail. The message repeats the
    // text as typed, not in lower case.
    for (const char* bad : {"Blue", "#ff800", "custom:ff8000aa", "#GG0000", ""}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(LightBar::parse(bad, base)) << bad;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "--lightbar: valor no válido «" + std::string(bad) + "» (paint|police|heat|off|custom:RRGGBB)\n");
    }
}

TEST_F(LightBarTest, StoredSettingsPerCarAndSavingKeepsOtherKeys) {
    writeSettings(R"({"sound": {"volume": 0.5}, "music": [1],
        "lightBar": {"default": {"mode": "police", "color": [1, 0, 0], "brightness": 0.8, "stateColors": true},
                     "cars": {"CAR1": {"mode": "custom", "color": [0.1, 0.2, 0.3], "brightness": 1, "stateColors": false}}}})");
    LightBar bar;
    EXPECT_EQ(bar.settings.mode, LightBarMode::police);
    EXPECT_EQ(bar.settings, bar.defaults);
    std::vector<LightBarMode> changes;
    // Set after the constructor, so the load is not counted. Four entries follow: two from select
    // and two from the setters.
    bar.onChange = [&](const LightBarSettings& s) { changes.push_back(s.mode); };

    bar.select("CAR1");
    EXPECT_EQ(bar.settings.color, (std::vector<float>{0.1f, 0.2f, 0.3f}));
    bar.setMode(LightBarMode::heat);
    // The car starts from a copy of the defaults; the next change creates an entry for OTHER and
    // leaves the defaults on police.
    bar.select("OTHER");  // no settings of its own: the defaults
    EXPECT_EQ(bar.settings.mode, LightBarMode::police);
    bar.setCustomColor({0, 1, 0});
    EXPECT_EQ(changes, (std::vector<LightBarMode>{LightBarMode::custom, LightBarMode::heat, LightBarMode::police,
                                                  LightBarMode::custom}));

    const Json file = settingsFile();
    EXPECT_EQ(file["sound"], (Json{{"volume", 0.5}}));
    EXPECT_EQ(file["music"], Json::array({1}));
    EXPECT_EQ(file["lightBar"]["default"]["mode"], "police");
    // The comparison is with the doubles 0.1, 0.2 and 0.3, which a float widened to double does
    // not equal (0.1f is about 0.1000000015), so colours must be written in their short decimal
    // form.
    EXPECT_EQ(file["lightBar"]["cars"]["CAR1"],
              (Json{{"mode", "heat"}, {"color", {0.1, 0.2, 0.3}}, {"brightness", 1.0}, {"stateColors", false}}));
    EXPECT_EQ(file["lightBar"]["cars"]["OTHER"]["color"], Json::array({0.0, 1.0, 0.0}));

    LightBar reloaded;
    EXPECT_EQ(reloaded.perCar, bar.perCar);
    EXPECT_EQ(reloaded.defaults, bar.defaults);
}

class AllowanceLightBar : public LightBarTest {};

// Any brightness and a colour of any length and value are read as stored: a colour without three
// elements shows the paint, and the final colour is clamped.
TEST_F(AllowanceLightBar, StoredColoursAndBrightnessAreTakenAsGiven) {
    struct Case {
        const char* color;
        const char* brightness;
        std::vector<float> storedColor;
        float storedBrightness;
        // Scaling comes before clamping: 0.25 * 7.5 = 1.875 shows as 1, and a brightness of -1
        // gives 0. 3e38 still fits a float but times 1e30 overflows to infinity, which clamps to
        // 1, while 1e-30 * 1e30 is about 1.
        glm::vec3 shown;
    } cases[] = {
        {"[1, 2, -0.5]", "1", {1, 2, -0.5f}, 1, {1, 1, 0}},
        {"[0.5, 0.25, 0]", "7.5", {0.5f, 0.25f, 0}, 7.5f, {1, 1, 0}},
        {"[0.5, 0.25, 0]", "-1", {0.5f, 0.25f, 0}, -1, {0, 0, 0}},
        {"[0.5, 0.25, 0]", "0", {0.5f, 0.25f, 0}, 0, {0, 0, 0}},
        {"[0.1, 0.2, 0.3, 0.4]", "1", {0.1f, 0.2f, 0.3f, 0.4f}, 1, kPaint},
        {"[0.1]", "1", {0.1f}, 1, kPaint},
        {"[]", "0.5", {}, 0.5f, kPaint * 0.5f},
        {"[3e38, -3e38, 1e-30]", "1e30", {3e38f, -3e38f, 1e-30f}, 1e30f, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(c.color) + " × " + c.brightness;
        writeSettings(std::string(R"({"lightBar": {"default": {"mode": "custom", "color": )") + c.color +
                      R"(, "brightness": )" + c.brightness + R"(, "stateColors": false}}})");
        testing::internal::CaptureStderr();
        LightBar bar;
        // Odd values of the right type are no errors, so nothing may be reported.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << text;
        EXPECT_EQ(bar.settings.color, c.storedColor) << text;
        EXPECT_EQ(bar.settings.brightness, c.storedBrightness) << text;
        expectColour(bar.color(0, kPaint), c.shown, text);
    }
}

// A wrongly typed value of one car costs only that value: the other cars and the defaults load, so
// that the next save does not write the player's other settings over.
TEST_F(AllowanceLightBar, ADamagedCarValueLeavesTheRestLoaded) {
    writeSettings(R"({"lightBar": {
        "default": {"mode": "police", "color": [1, 0, 0], "brightness": 0.8, "stateColors": true},
        "cars": {"A": {"mode": "custom", "color": "red", "brightness": 2, "stateColors": false},
                 "B": {"mode": "heat", "color": [0, 1, 0, 1], "brightness": 3, "stateColors": false}}}})");
    testing::internal::CaptureStderr();
    LightBar bar;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("«lightBar.cars.A.color»"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(bar.defaults.mode, LightBarMode::police);
    EXPECT_EQ(bar.perCar["A"].mode, LightBarMode::custom);
    // The bad colour becomes the built-in one, not the (1, 0, 0) of the file's own default.
    EXPECT_EQ(bar.perCar["A"].color, LightBarSettings{}.color);
    EXPECT_EQ(bar.perCar["A"].brightness, 2.0f);
    EXPECT_EQ(bar.perCar["B"].color, (std::vector<float>{0, 1, 0, 1}));
    EXPECT_EQ(bar.perCar["B"].brightness, 3.0f);
}

// A save puts the record in use in place of "lightBar": a value the run replaced by its default
// is written as that default, what the record does not hold is left out, and the rest is kept.
TEST_F(LightBarTest, ASaveWritesTheSettingsInUseOverADamagedValue) {
    writeSettings(R"({"sound": {"volume": 0.5}, "lightBar": {"extra": 1,
        "default": {"mode": "police", "color": [1, 0, 0], "brightness": "mucho", "stateColors": true},
        "cars": {"A": {"mode": "custom", "color": "red", "brightness": 2, "stateColors": false, "neon": true}}}})");
    testing::internal::CaptureStderr();
    LightBar bar;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_NE(said.find("«lightBar.default.brightness» debe ser un número"), std::string::npos) << said;
    EXPECT_NE(said.find("«lightBar.cars.A.color» debe ser una lista"), std::string::npos) << said;
    // B has no entry, so it starts from the defaults as they were loaded, with brightness already
    // 1 in place of the bad text; only the mode then differs.
    bar.select(std::string("B"));
    bar.setMode(LightBarMode::heat);
    const Json stored = settingsFile()["lightBar"];
    const Json defaults = {{"mode", "police"}, {"color", {1.0, 0.0, 0.0}}, {"brightness", 1.0}, {"stateColors", true}};
    // The whole record is compared, which is how the absence of extra and neon is checked.
    EXPECT_EQ(stored,
              (Json{{"default", defaults},
                    {"cars",
                     {{"A", {{"mode", "custom"}, {"color", {1.0, 0.4, 0.0}}, {"brightness", 2.0}, {"stateColors", false}}},
                      {"B", {{"mode", "heat"}, {"color", {1.0, 0.0, 0.0}}, {"brightness", 1.0}, {"stateColors", true}}}}}}))
        << stored.dump();
    EXPECT_EQ(settingsFile()["sound"], (Json{{"volume", 0.5}}));
    // What was written reads back as the run had it, with nothing more to tell.
    testing::internal::CaptureStderr();
    LightBar reloaded;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reloaded.defaults, bar.defaults);
    EXPECT_EQ(reloaded.perCar, bar.perCar);
}

TEST_F(LightBarTest, FirstChangeWithoutACarGoesToTheDefaults) {
    LightBar bar;
    bar.setMode(LightBarMode::off);
    EXPECT_EQ(bar.defaults.mode, LightBarMode::off);
    EXPECT_TRUE(bar.perCar.empty());
    // With no cars, the key must still be written, as an empty object and not as null.
    EXPECT_EQ(settingsFile()["lightBar"]["cars"], Json::object());
}

TEST_F(LightBarTest, UnusableFilesFallBackToTheBuiltInDefaults) {
    struct Case {
        const char* text;
        // Built at run time because the path lies in the temporary folder. In the first text the n
        // starts the literal null and the o after it does not fit, which is byte 4.
        std::string message;
    } cases[] = {
        {"{ not json", SettingsFile::path().string() + " no es JSON válido (byte 4); se usan los valores por defecto y el "
                       "archivo se guardará aparte como " + SettingsFile::path().string() + ".bad\n"},
        {R"({"music": 1})", ""},
        {R"({"lightBar": {"default": {"mode": "heat", "color": [1, 0, 0], "brightness": 1}}})",
         "settings.json: «lightBar» no válido, se usan los valores por defecto\n"},
        {R"({"lightBar": {"cars": {"A": {"mode": "disco", "color": [], "brightness": 1, "stateColors": true}}}})",
         "settings.json: «lightBar» no válido, se usan los valores por defecto\n"},
        {R"({"lightBar": {"cars": {"A": {"mode": "a mode of more than sixteen bytes", "color": [], "brightness": 1, "stateColors": true}}}})",
         "settings.json: «lightBar» no válido, se usan los valores por defecto\n"},
        {R"({"lightBar": {"default": {"mode": 3, "color": [1, 0, 0], "brightness": 1, "stateColors": true}}})",
         "settings.json: «lightBar» no válido, se usan los valores por defecto\n"},
        {R"({"lightBar": 7})", "settings.json: «lightBar» no válido, se usan los valores por defecto\n"},
        {R"({"lightBar": "heat"})", "settings.json: «lightBar» no válido, se usan los valores por defecto\n"},
        {R"({"lightBar": [{"mode": "heat"}]})", "settings.json: «lightBar» no válido, se usan los valores por defecto\n"},
    };
    // Apart from the broken JSON, a message here means that the whole record was dropped: a
    // missing key, an unknown or wrongly typed mode, or a record that is not an object. A wrongly
    // typed colour or brightness costs just that value in the tests above. A file without lightBar
    // is no error and stays silent.
    for (const auto& c : cases) {
        writeSettings(c.text);
        testing::internal::CaptureStderr();
        LightBar bar;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.text;
        EXPECT_EQ(bar.settings, LightBarSettings{}) << c.text;
        EXPECT_TRUE(bar.perCar.empty());
    }
}

TEST_F(LightBarTest, SaveFailureIsReportedAndChangesNothingElse) {
    // A plain file stands where the settings folder belongs, so neither the folder nor a file in
    // it can be made.
    t.write("data/Sorvanne", "a file where the folder should be");
    LightBar bar;
    testing::internal::CaptureStderr();
    bar.setMode(LightBarMode::heat);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests only for a prefix; the reason after the colon is left open.
    EXPECT_EQ(err.rfind("No se pudo guardar " + SettingsFile::path().string() + ": ", 0), 0u) << err;
    // The change stays in memory although the save failed.
    EXPECT_EQ(bar.defaults.mode, LightBarMode::heat);
}

TEST_F(LightBarTest, CommandLineOverrideWinsAndIsNeverSaved) {
    writeSettings(R"({"lightBar": {"cars": {"CAR1": {"mode": "off", "color": [1, 0, 0], "brightness": 1, "stateColors": true}}}})");
    // Three sources disagree: off in the file, police in the environment and heat from the option,
    // which wins. Both overrides must be in place before the bar is built.
    Config::lightBar = "HEAT";
    env.set("SORVANNE_LIGHTBAR", "police");
    LightBar bar;
    ASSERT_TRUE(bar.override);
    EXPECT_EQ(bar.settings.mode, LightBarMode::heat);
    bar.select("CAR1");
    EXPECT_EQ(bar.settings.mode, LightBarMode::heat);
    // While an override is active the setter changes the override itself, so the car's entry stays
    // off.
    bar.setCustomColor({0, 0, 1});
    EXPECT_EQ(bar.override->mode, LightBarMode::custom);
    EXPECT_EQ(settingsFile()["lightBar"]["cars"]["CAR1"]["mode"], "off");
    // A save would have added default, so its absence shows that none took place.
    EXPECT_FALSE(settingsFile()["lightBar"].contains("default"));
}

TEST_F(LightBarTest, EnvironmentOverrideWhenTheOptionHasNoValue) {
    Config::lightBar.reset();
    env.set("SORVANNE_LIGHTBAR", "#00FF00");
    LightBar bar;
    EXPECT_EQ(bar.settings.mode, LightBarMode::custom);
    EXPECT_EQ(bar.settings.color, (std::vector<float>{0, 1, 0}));

    env.set("SORVANNE_LIGHTBAR", "blue");
    testing::internal::CaptureStderr();
    // A new bar is built to read the changed variable. With a bad value and no settings file, what
    // is left is the built-in settings.
    LightBar ignored;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("«blue»"), std::string::npos);
    EXPECT_FALSE(ignored.override);
    EXPECT_EQ(ignored.settings, LightBarSettings{});
}

TEST(LightBarModesTest, LabelsInOrder) {
    ASSERT_EQ(LightBar::modes.size(), 5u);
    EXPECT_EQ(LightBar::modes[1].mode, LightBarMode::custom);
    EXPECT_STREQ(LightBar::modes[3].spanish, "Según el calor");
    EXPECT_STREQ(LightBar::modes[4].english, "Off");
    // Unlike LightBar::parse, this lookup does not ignore case.
    EXPECT_EQ(lightBarMode("police"), LightBarMode::police);
    EXPECT_FALSE(lightBarMode("Police"));
}

}  // namespace
}  // namespace sorvanne
