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

TEST_F(QRSettingsTest, AnyFieldMissingOrMistypedGivesEveryDefault) {
    const Json whole = chosen().encode();
    ASSERT_EQ(whole.size(), 12u);
    for (const auto& field : whole.items()) {
        SCOPED_TRACE(field.key());
        Json lacking = whole;
        lacking.erase(field.key());
        store(lacking);
        EXPECT_EQ(QuickRaceData::loadSettings(), QRSettings{});
        Json mistyped = whole;
        mistyped[field.key()] = field.value().is_string() ? Json(7) : Json("7");
        store(mistyped);
        EXPECT_EQ(QuickRaceData::loadSettings(), QRSettings{});
    }
    for (const Json& bad : {Json{{"laps", 2.5}}, Json{{"cars", {"BL4", 3}}}, Json{{"eventByMode", {{"sprint", 1}}}},
                            Json{{"eventByMode", Json::array()}}, Json{{"catchUp", 1}}}) {
        SCOPED_TRACE(bad.dump());
        Json record = whole;
        record.update(bad);
        store(record);
        EXPECT_EQ(QuickRaceData::loadSettings(), QRSettings{});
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
