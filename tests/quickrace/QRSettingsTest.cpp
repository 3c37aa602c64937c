#include "core/SettingsFile.h"
#include "quickrace/QuickRaceData.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

using Json = nlohmann::json;

class QRSettingsTest : public ::testing::Test {
protected:
    QRSettingsTest() { env.set("XDG_DATA_HOME", (t / "data").string()); }

    void store(const Json& quickRace) { t.write("data/Sorvanne/settings.json", Json{{"quickRace", quickRace}}.dump()); }

    // Every field away from its default.
    static QRSettings chosen() {
        QRSettings s;
        s.mode = "sprint";
        s.region = 1;
        s.eventByMode = {{"sprint", "15.2.1"}, {"circuit", "15.1.1"}};
        s.laps = 4;
        s.traffic = 3;
        s.opponents = 2;
        s.splitOpponents = 1;
        s.skill = 2;
        s.catchUp = false;
        s.police = true;
        s.reverse = true;
        s.cars = {"BL4", "RX8"};
        return s;
    }

    test::TempFolder t;
    test::ScopedEnv env;
};

TEST_F(QRSettingsTest, StoredChoicesComeBackWhole) {
    EXPECT_EQ(QuickRaceData::loadSettings(), QRSettings{});  // no file
    store(chosen().encode());
    EXPECT_EQ(QuickRaceData::loadSettings(), chosen());
}

TEST_F(QRSettingsTest, AnyFieldMissingGivesEveryDefaultAndAMistypedOneItsOwn) {
    const Json whole = chosen().encode();
    const Json defaults = QRSettings{}.encode();
    ASSERT_EQ(whole.size(), 12u);
    // What the record reads as with `key` at its default and every other field as chosen.
    const auto withDefault = [&](const std::string& key) {
        Json fixed = whole;
        fixed[key] = defaults[key];
        store(fixed);
        return QuickRaceData::loadSettings();
    };
    const auto expectOwnDefault = [&](const Json& record, const std::string& key) {
        const QRSettings expected = withDefault(key);
        store(record);
        testing::internal::CaptureStderr();
        EXPECT_EQ(QuickRaceData::loadSettings(), expected);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find("settings.json: «quickRace." + key + "» debe ser"), std::string::npos) << told;
        EXPECT_NE(told.find("se usa el valor por defecto"), std::string::npos) << told;
    };
    for (const auto& field : whole.items()) {
        SCOPED_TRACE(field.key());
        Json lacking = whole;
        lacking.erase(field.key());
        store(lacking);
        EXPECT_EQ(QuickRaceData::loadSettings(), QRSettings{});
        Json mistyped = whole;
        mistyped[field.key()] = field.value().is_string() ? Json(7) : Json("7");
        expectOwnDefault(mistyped, field.key());
    }
    for (const Json& bad : {Json{{"laps", 2.5}}, Json{{"laps", 0}}, Json{{"laps", 1e39}}, Json{{"region", -1}},
                            Json{{"skill", 3}}, Json{{"cars", {"BL4", 3}}}, Json{{"eventByMode", {{"sprint", 1}}}},
                            Json{{"eventByMode", Json::array()}}, Json{{"catchUp", 1}},
                            Json{{"mode", std::string(100000, 'x')}}}) {
        SCOPED_TRACE(bad.dump().substr(0, 60));
        Json record = whole;
        record.update(bad);
        expectOwnDefault(record, bad.begin().key());
    }
    store(Json::array({whole}));
    EXPECT_EQ(QuickRaceData::loadSettings(), QRSettings{});
}

TEST_F(QRSettingsTest, AnIncompleteRecordIsWrittenBackWhole) {
    Json lacking = chosen().encode();
    lacking.erase("police");
    t.write("data/Sorvanne/settings.json", Json{{"quickRace", lacking}, {"movies", {{"intro", false}}}}.dump());
    QRSettings s = QuickRaceData::loadSettings();
    s.laps = 3;
    SettingsFile::update("quickRace", s.encode());
    QRSettings expected;
    expected.laps = 3;
    EXPECT_EQ(QuickRaceData::loadSettings(), expected);
    EXPECT_EQ(SettingsFile::read("movies"), (Json{{"intro", false}}));
}

TEST_F(QRSettingsTest, OnlyFourPlayersCarsAreKept) {
    Json record = chosen().encode();
    record["cars"] = {"A", "B", "C", "D", "E", "F"};
    store(record);
    EXPECT_EQ(QuickRaceData::loadSettings().cars, (std::vector<std::string>{"A", "B", "C", "D"}));
}

}  // namespace
}  // namespace sorvanne
