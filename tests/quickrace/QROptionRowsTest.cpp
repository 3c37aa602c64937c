// The track options' rows by kind and player count, their wraps, and stored values clamped.
#include "quickrace/QROptionRows.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace qr_option_rows_test {

using Kind = RaceEvent::Kind;

constexpr uint32_t kReverse = 0xA88FFEB4, kLaps = 0x48494E83, kTraffic = 0xEB9DFC09, kOpponents = 0x3384A679,
                   kSkill = 0x4D156786, kCatchUp = 0x8B8E913A;

RaceEvent withOpponents(int n) {
    RaceEvent e;
    e.opponents.resize(size_t(n));
    return e;
}

// Each row's title key, or its text in brackets.
std::vector<std::string> titles(const std::vector<QROptionRow>& rows) {
    std::vector<std::string> out;
    for (const QROptionRow& r : rows) out.push_back(r.title ? std::to_string(*r.title) : "[" + r.titleText.value_or("") + "]");
    return out;
}

std::string t(uint32_t key) { return std::to_string(key); }

TEST(QROptionRows, RowsByKindEventAndPlayers) {
    const RaceEvent five = withOpponents(5), none = withOpponents(0);
    const struct {
        const char* what;
        QROptionRows::Context context;
        std::vector<std::string> rows;
    } cases[] = {
        {"circuit, one player, a twin", {Kind::circuit, &five, true, 1, "spanish", {}},
         {t(kReverse), t(kLaps), t(kTraffic), t(kOpponents), t(kSkill), t(kCatchUp), "[Policía]"}},
        {"circuit without an event", {Kind::circuit, nullptr, true, 1, "english", {}},
         {t(kLaps), t(kTraffic), t(kOpponents), t(kSkill), t(kCatchUp), "[Police]"}},
        {"drag", {Kind::drag, &five, false, 1, "spanish", {}}, {t(kOpponents), t(kSkill), t(kCatchUp), "[Policía]"}},
        {"toll booth with a twin", {Kind::tollbooth, &five, true, 1, "spanish", {}}, {t(kReverse), t(kTraffic), "[Policía]"}},
        {"sprint with no opponents", {Kind::sprint, &none, false, 1, "spanish", {}}, {t(kTraffic), "[Policía]"}},
        {"four players", {Kind::sprint, &five, false, 4, "spanish", {}},
         {t(kTraffic), t(kOpponents), t(kSkill), t(kCatchUp), "[Policía]"}},
    };
    for (const auto& c : cases) {
        QRSettings s;
        EXPECT_EQ(titles(QROptionRows::build(s, c.context)), c.rows) << c.what;
    }
}

// The row with that title key.
QROptionRow& row(std::vector<QROptionRow>& rows, uint32_t key) {
    for (QROptionRow& r : rows)
        if (r.title == key) return r;
    throw std::runtime_error("no row " + t(key));
}

// The values one row shows from its first value on after each of `steps`.
std::vector<std::string> walk(QROptionRow& r, const std::vector<int>& steps) {
    std::vector<std::string> out{r.value()};
    for (const int step : steps) {
        r.change(step);
        out.push_back(r.value());
    }
    return out;
}

TEST(QROptionRows, ValuesWrapRoundTheirRanges) {
    using V = std::vector<std::string>;
    const RaceEvent five = withOpponents(5);
    QRSettings s;
    s.laps = 8;
    s.traffic = 3;
    s.skill = 2;
    s.opponents = 3;
    std::vector<QROptionRow> rows = QROptionRows::build(s, {Kind::circuit, &five, true, 1, "spanish", {}});
    EXPECT_EQ(walk(row(rows, kLaps), {+1, -1, -1}), (V{"8", "1", "8", "7"}));
    EXPECT_EQ(walk(row(rows, kTraffic), {+1, +1, -1, -1, -1}), (V{"Máximo", "Ninguno", "Mínimo", "Ninguno", "Máximo", "Moderado"}));
    EXPECT_EQ(walk(row(rows, kSkill), {+1, -1}), (V{"Difícil", "Fácil", "Difícil"}));
    // Five opponents in the event, room for three beside one player: 1 … 3.
    EXPECT_EQ(walk(row(rows, kOpponents), {+1, -1, -1, -1}), (V{"3", "1", "3", "2", "1"}));
    EXPECT_EQ(walk(row(rows, kCatchUp), {+1, -1}), (V{"Sí", "No", "Sí"}));
    EXPECT_EQ(walk(row(rows, kReverse), {+1, +1}), (V{"Adelante", "Hacia atrás", "Adelante"}));
    EXPECT_EQ(walk(rows.back(), {-1}), (V{"No", "Sí"}));
    EXPECT_EQ(s.laps, 7);
    EXPECT_TRUE(s.police);
    EXPECT_EQ(s.opponents, 1) << "the rows change the settings they were built on";

    // Four players leave no room: split opponents stay at 0 either way.
    QRSettings four;
    four.splitOpponents = 2;
    std::vector<QROptionRow> split = QROptionRows::build(four, {Kind::sprint, &five, false, 4, "spanish", {}});
    EXPECT_EQ(walk(row(split, kOpponents), {+1, -1}), (V{"0", "0", "0"}));
}

TEST(QROptionRows, TextsFromTheStringTableFirst) {
    QRSettings s;
    s.traffic = 0;
    const QRStrings strings = [](uint32_t key) -> std::optional<std::string> {
        if (key == 0x8CDC3937) return "None";
        if (key == 0x417B2604) return "Yes";
        if (key == 0xA6ED015D) return "CIRCUIT OPTIONS";
        return std::nullopt;
    };
    std::vector<QROptionRow> rows = QROptionRows::build(s, {Kind::circuit, nullptr, false, 1, "english", strings});
    EXPECT_EQ(row(rows, kTraffic).value(), "None");
    EXPECT_EQ(row(rows, kCatchUp).value(), "Yes");
    EXPECT_EQ(rows.back().value(), "No") << "no entry: the built-in text";
    EXPECT_EQ(QROptionRows::title(Kind::circuit, strings), "CIRCUIT OPTIONS");
    EXPECT_EQ(QROptionRows::title(Kind::challenge, strings), "CIRCUIT OPTIONS");
    EXPECT_EQ(QROptionRows::title(Kind::drag, strings), "opciones");
}

TEST(QROptionRows, StoredValuesAreBroughtIntoTheirTables) {
    const struct {
        int traffic, skill, laps, region, opponents, split;
        int wantTraffic, wantSkill, wantLaps, wantRegion, wantOpponents, wantSplit;
    } cases[] = {
        {-5, -5, -5, -5, -5, -5, 0, 0, 1, 0, 0, 0},
        {9, 7, 99, 12, 2, 1, 3, 2, 8, 3, 2, 1},
        {2, 1, 3, 1, 0, 0, 2, 1, 3, 1, 0, 0},
    };
    for (const auto& c : cases) {
        QRSettings s;
        s.traffic = c.traffic, s.skill = c.skill, s.laps = c.laps, s.region = c.region, s.opponents = c.opponents,
        s.splitOpponents = c.split;
        QROptionRows::clampStored(s);
        EXPECT_EQ(std::vector<int>({s.traffic, s.skill, s.laps, s.region, s.opponents, s.splitOpponents}),
                  std::vector<int>({c.wantTraffic, c.wantSkill, c.wantLaps, c.wantRegion, c.wantOpponents, c.wantSplit}))
            << c.traffic << " " << c.laps;
    }

    // Built on stored values far out: every text is one of the table's, and one player races at
    // least one opponent.
    QRSettings s;
    s.traffic = -5, s.skill = 40, s.laps = -5, s.opponents = 0;
    std::vector<QROptionRow> rows = QROptionRows::build(s, {Kind::circuit, nullptr, false, 1, "spanish", {}});
    EXPECT_EQ(row(rows, kTraffic).value(), "Ninguno");
    EXPECT_EQ(row(rows, kSkill).value(), "Difícil");
    EXPECT_EQ(row(rows, kLaps).value(), "1");
    EXPECT_EQ(row(rows, kOpponents).value(), "1") << "a stored 0 with one player";
}

TEST(QROptionRows, RowsStandOneHeightApartFromTheTopEdge) {
    EXPECT_EQ(QROptionRows::rowCentre(0, 24, 1), 12);
    EXPECT_EQ(QROptionRows::rowCentre(-100, 30, 3), -25);
    EXPECT_EQ(QROptionRows::rowCentre(-100, 30, 9), 155);
}

}  // namespace qr_option_rows_test
}  // namespace sorvanne
