/*
 * Checks the rules of script values and tables directly, with no interpreter: which keys are the
 * same, what a read of an absent key does, how values are written as text, compared and read as
 * numbers. The tests build their own values and do not depend on each other. The last one changes
 * the locale of the whole process and has to put it back before it ends.
 */
#include "script/LuaValue.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace sorvanne;

TEST(LuaTableKeys, NumbersAreOneKeyWhateverTheirSpellingButNotTheirText) {
    LuaTable t;
    t.set(1, "entero");
    t.set(1.0, "real");
    t.set("1", "texto");
    // The second write replaced "entero", since 1 and 1.0 are one number; the text "1" is the
    // other entry.
    EXPECT_EQ(t.hash.size(), 2u);
    EXPECT_EQ(*t.get(1).str(), "real");
    EXPECT_EQ(*t.get("1").str(), "texto");

    t.set(0.0, "cero");
    EXPECT_EQ(*t.get(-0.0).str(), "cero");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    t.set(nan, "nunca");
    EXPECT_TRUE(t.get(nan).isNil());
    // The three entries are 1, "1" and 0. NaN is not equal even to itself, so it could never be
    // found again, and writing it stores nothing.
    EXPECT_EQ(t.hash.size(), 3u);

    // Objects are keys by identity.
    const auto a = newLuaTable(), b = newLuaTable();
    t.set(a, "a");
    EXPECT_EQ(*t.get(a).str(), "a");
    EXPECT_TRUE(t.get(b).isNil());
}

TEST(LuaTableKeys, GetFallsBackForAbsentTextKeysOnlyAndStoresNothing) {
    LuaTable t;
    int asked = 0;
    // The counter tells apart a read that found nothing from one that asked the fallback.
    t.missing = [&](const std::string& key) {
        ++asked;
        return LuaValue("de " + key);
    };
    t.set("x", 5);
    t.set("x", LuaValue());  // nil removes
    EXPECT_EQ(*t.get("x").str(), "de x");
    EXPECT_TRUE(t.get(7).isNil());
    EXPECT_TRUE(t.get(LuaValue()).isNil());
    EXPECT_TRUE(t["x"].isNil());  // the raw read never asks
    // Only the get of "x" asked; the number, the nil key and the raw read did not.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(t.hash.empty());
    t.set(LuaValue(), 1);  // a nil key stores nothing
    EXPECT_TRUE(t.hash.empty());
}

TEST(LuaValueText, FormatPrintsIntegersAsDigitsAndTheRestShortest) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {3, "3"}, {-0.0, "0"}, {2.5, "2.5"}, {-2.25, "-2.25"}, {0.5, "0.5"}, {-7, "-7"},
        {999999999999999.0, "999999999999999"}, {1e15, "1e+15"}, {0.1, "0.1"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"}, {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    // Fifteen digits are still written out, while 1e15 goes to exponent form. Negative zero and
    // NaN lose their sign.
    for (const auto& c : cases) EXPECT_EQ(LuaValue::format(c.x), c.text) << c.x;
}

TEST(LuaValueText, DebugNamesEveryKindOfValue) {
    const auto named = newLuaTable(), flagged = newLuaTable(), texted = newLuaTable();
    // A table shows its Name between the angle brackets when that is a number or a text; with a
    // boolean it is just a table.
    named->set("Name", 7);
    flagged->set("Name", true);
    texted->set("Name", "puerta");
    EXPECT_EQ(LuaValue(true).debug(), "true");
    EXPECT_EQ(LuaValue(1.5).debug(), "1.5");
    EXPECT_EQ(LuaValue("abc").debug(), "\"abc\"");
    EXPECT_EQ(LuaValue(named).debug(), "<7>");
    EXPECT_EQ(LuaValue(flagged).debug(), "<table>");
    EXPECT_EQ(LuaValue(texted).debug(), "<puerta>");
    EXPECT_EQ(LuaValue(std::make_shared<LuaClosure>()).debug(), "<función>");
    EXPECT_EQ(LuaValue(newLuaNative("SetTimer", nullptr)).debug(), "<SetTimer>");
    EXPECT_EQ(LuaValue().debug(), "nil");
}

TEST(LuaValueEquality, RawEqualComparesObjectsByIdentityAndNeverCoerces) {
    const auto t = newLuaTable();
    // Both tables are alive during the comparison, so they cannot share an address.
    EXPECT_FALSE(LuaValue::rawEqual(newLuaTable(), newLuaTable()));
    EXPECT_TRUE(LuaValue::rawEqual(t, t));
    EXPECT_FALSE(LuaValue::rawEqual(1, "1"));
    EXPECT_TRUE(LuaValue::rawEqual(0.0, -0.0));
    EXPECT_FALSE(LuaValue::rawEqual(std::nan(""), std::nan("")));
    EXPECT_TRUE(LuaValue::rawEqual(LuaValue(), LuaValue()));
    EXPECT_FALSE(LuaValue::rawEqual(LuaValue(), false));
    // Only nil and false count as false; zero and the empty text are true, unlike in C++.
    EXPECT_TRUE(LuaValue(0).truth());
    EXPECT_TRUE(LuaValue("").truth());
    EXPECT_FALSE(LuaValue(false).truth());
    EXPECT_FALSE(LuaValue().truth());
}

TEST(LuaValueNumbers, TextConvertsOnlyWhenItIsWhollyOneCLocaleLiteral) {
    // A process locale with a decimal comma must not change the rule.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // The first of these locales that the system has is used. Where it has none, the locale stays
    // as it was and the cases must hold all the same.
    for (const char* comma : {"de_DE.UTF-8", "es_ES.UTF-8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, comma)) break;
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12", 12}, {"-1.5e3", -1500}, {"0x10", 16}, {"inf", std::numeric_limits<double>::infinity()},
        {"2.5", 2.5}, {" 12", std::nullopt}, {"12 ", std::nullopt}, {"12\n", std::nullopt}, {"\t12", std::nullopt},
        {"", std::nullopt}, {"1,5", std::nullopt}, {"abc", std::nullopt}, {"1x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LuaValue::numberFromText(c.text), c.value) << c.text;
    // The length keeps the zero byte inside the text; read as a C string it would end after "1"
    // and convert. The literal is split so that the 2 is not taken as part of the escape.
    EXPECT_EQ(LuaValue::numberFromText(std::string("1\0" "2", 3)), std::nullopt);
    // The name was copied into a string because a later setlocale may overwrite the text it
    // returned.
    std::setlocale(LC_NUMERIC, before.c_str());
}
