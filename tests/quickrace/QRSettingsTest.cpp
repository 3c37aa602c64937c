/*
 * Checks how the quick race settings survive a trip through the settings file. Each test writes a
 * "quickRace" record into a temporary data folder, loads it with QuickRaceData::loadSettings and
 * compares the result with the whole settings or their encoded form. A record counts as a whole:
 * one missing or mistyped field gives up all the others for the defaults, with a single message on
 * stderr. Numbers out of a screen's range are no such error and load unchanged.
 */
#include "core/SettingsFile.h"
#include "quickrace/MultiplayerRace.h"
#include "quickrace/QuickRaceData.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

using Json = nlohmann::json;

class QRSettingsTest : public ::testing::Test {
protected:
    // The data folder is redirected before any load, so the tests neither read nor overwrite the
    // settings of whoever runs them.
    QRSettingsTest() { env.set("XDG_DATA_HOME", (t / "data").string()); }

    // The file is written directly, not through SettingsFile::update, so that a test can store
    // records of the wrong shape too.
    void store(const Json& quickRace) { t.write("data/Sorvanne/settings.json", Json{{"quickRace", quickRace}}.dump()); }

    // Every field away from its default.
    static QRSettings chosen() {
        // A field left at its default here would still compare equal after being lost on the way,
        // so a new setting needs a value of its own in this function.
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

TEST_F(QRSettingsTest, AnyFieldMissingOrMistypedGivesEveryDefaultToldOnce) {
    const Json whole = chosen().encode();
    // A new field has to raise this count, which is a reminder to extend chosen() as well.
    ASSERT_EQ(whole.size(), 12u);
    // The record with `key` changed reads as all twelve defaults, told once naming the key.
    const auto expectDefaults = [&](const Json& record, const std::string& key) {
        store(record);
        testing::internal::CaptureStderr();
        EXPECT_EQ(QuickRaceData::loadSettings(), QRSettings{});
        // The second load of an unchanged record must give the same defaults without telling
        // again; a different record is told anew, as the loops below rely on.
        EXPECT_EQ(QuickRaceData::loadSettings(), QRSettings{});
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find("settings.json: "), std::string::npos) << told;
        // The key may be quoted by itself or stand in a path. The search for the path also accepts
        // a longer one, such as one that goes on to an element inside `cars`.
        const bool named =
            told.find("«" + key + "»") != std::string::npos || told.find("quickRace." + key) != std::string::npos;
        EXPECT_TRUE(named) << told;
        EXPECT_NE(told.find("; «quickRace» toma todos sus valores por defecto\n"), std::string::npos) << told;
        // The first newline being the last character proves there is exactly one line.
        EXPECT_EQ(told.find('\n'), told.size() - 1) << "one line, however often it is read: " << told;
    };
    for (const auto& field : whole.items()) {
        SCOPED_TRACE(field.key());
        Json lacking = whole;
        lacking.erase(field.key());
        expectDefaults(lacking, field.key());
        Json mistyped = whole;
        // A string field gets a number and the others the text "7", so a number written as text
        // must not be converted.
        mistyped[field.key()] = field.value().is_string() ? Json(7) : Json("7");
        expectDefaults(mistyped, field.key());
    }
    // Right at first sight but not of the field's type: a fraction, whole numbers too big for an
    // int, a list or map with one wrong element, an array for a map, 1 for a boolean, and null.
    for (const Json& bad : {Json{{"laps", 2.5}}, Json{{"laps", 1e39}}, Json{{"traffic", 3000000000.0}},
                            Json{{"cars", {"BL4", 3}}}, Json{{"eventByMode", {{"sprint", 1}}}},
                            Json{{"eventByMode", Json::array()}}, Json{{"catchUp", 1}}, Json{{"mode", nullptr}}}) {
        SCOPED_TRACE(bad.dump());
        Json record = whole;
        // update() replaces the whole value of a top-level key, so the bad map or list stands
        // alone and isn't merged with the good one.
        record.update(bad);
        expectDefaults(record, bad.begin().key());
    }
    store(Json::array({whole}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(QuickRaceData::loadSettings(), QRSettings{});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("quickRace debe ser un objeto"), std::string::npos);
}

TEST_F(QRSettingsTest, AnIncompleteRecordIsWrittenBackWhole) {
    Json lacking = chosen().encode();
    lacking.erase("police");
    t.write("data/Sorvanne/settings.json", Json{{"quickRace", lacking}, {"movies", {{"intro", false}}}}.dump());
    // The missing "police" makes this load return plain defaults, so none of chosen()'s values
    // reach the file again. Only the laps set afterwards differ from the defaults.
    QRSettings s = QuickRaceData::loadSettings();
    s.laps = 3;
    SettingsFile::update("quickRace", s.encode());
    QRSettings expected;
    expected.laps = 3;
    EXPECT_EQ(QuickRaceData::loadSettings(), expected);
    // Writing one section leaves the other sections of the file as they were.
    EXPECT_EQ(SettingsFile::read("movies"), (Json{{"intro", false}}));
}

// Every value of its field's type is kept as stored; the screens and the race start bring it
// within what they offer.
class AllowanceQuickRace : public QRSettingsTest {};

TEST_F(AllowanceQuickRace, EveryValueOfItsTypeIsReadAsStored) {
    const Json whole = chosen().encode();
    Json manyEvents = Json::object();
    // A thousand modes with 300 characters each: neither the number of entries nor their length is
    // a reason to refuse a record.
    for (int i = 0; i < 1000; ++i) manyEvents["mode" + std::to_string(i)] = std::string(300, 'e');
    const Json cases[] = {
        {{"traffic", 7}},
        {{"traffic", -2}},
        {{"laps", 0}},
        {{"laps", -5}},
        {{"laps", INT32_MAX}},
        {{"region", -1}},
        {{"region", 99}},
        {{"skill", 3}},
        {{"skill", INT32_MIN}},
        {{"opponents", 1000}},
        {{"splitOpponents", -4}},
        {{"mode", "Sprint"}},
        {{"mode", std::string(100000, 'x')}},
        {{"eventByMode", manyEvents}},
        {{"cars", {"A", "B", "C", "D", "E", "F"}}},
        {{"cars", {"", std::string(1000, 'c')}}},
    };
    for (const Json& value : cases) {
        SCOPED_TRACE(value.dump().substr(0, 60));
        Json record = whole;
        record.update(value);
        store(record);
        testing::internal::CaptureStderr();
        const QRSettings read = QuickRaceData::loadSettings();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Comparing the encoded form shows that each value came back exactly, not merely something
        // within range.
        EXPECT_EQ(read.encode(), record);
    }
    // A stored traffic of 7 races at the densest level.
    Json record = whole;
    // The load keeps the 7; it is MultiplayerRace::options that brings it down to full density,
    // 1.0.
    record["traffic"] = 7;
    store(record);
    EXPECT_EQ(MultiplayerRace::options(RaceEvent{}, QuickRaceData::loadSettings()).traffic, 1.0f);
}

}  // namespace
}  // namespace sorvanne
