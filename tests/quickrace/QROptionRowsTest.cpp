// The track options' rows by kind and player count, their wraps, and stored values kept.
#include "quickrace/QROptionRows.h"

#include <gtest/gtest.h>

#include <climits>
#include <tuple>

namespace sorvanne {
namespace qr_option_rows_test {

using Kind = RaceEvent::Kind;

// title() and row() meet these keys in two forms: titles() turns them into decimal text through
// t(), while row() compares the numbers. A failing list therefore prints decimal numbers, not the
// hex written here.
constexpr uint32_t kReverse = 0xA88FFEB4, kLaps = 0x48494E83, kTraffic = 0xEB9DFC09, kOpponents = 0x3384A679,
                   kSkill = 0x4D156786, kCatchUp = 0x8B8E913A;

// Only the number of opponents matters here, so the entries stay default-made. n must not be
// negative, since the cast to size_t would turn it into a huge size.
RaceEvent withOpponents(int n) {
    RaceEvent e;
    e.opponents.resize(size_t(n));
    return e;
}

// Each row's title key, or its text in brackets.
std::vector<std::string> titles(const std::vector<QROptionRow>& rows) {
    std::vector<std::string> out;
    // The brackets keep a row with its own text apart from a row with a key, so the police row is
    // expected as "[Policía]". A row with neither would show as "[]".
    for (const QROptionRow& r : rows) out.push_back(r.title ? std::to_string(*r.title) : "[" + r.titleText.value_or("") + "]");
    return out;
}

std::string t(uint32_t key) { return std::to_string(key); }

// The cases pin down which rows drop out. Reverse needs both an event and a twin; drag has no laps
// or traffic; toll booth has no laps, opponents, skill or catch-up. An event with zero opponents
// loses those last three too, while a null event keeps them. Police is the last row in each case.
TEST(QROptionRows, RowsByKindEventAndPlayers) {
    // The contexts below hold pointers to these two events, so they have to outlive the loop.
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
        // Each case gets fresh settings, because building rows may change the opponent counts of
        // the settings it is given.
        QRSettings s;
        EXPECT_EQ(titles(QROptionRows::build(s, c.context)), c.rows) << c.what;
    }
}

// The row with that title key.
QROptionRow& row(std::vector<QROptionRow>& rows, uint32_t key) {
    // A row without a title key never equals a key, so the police row can't be found this way; the
    // tests reach it with rows.back(). The returned reference points into the vector and lasts
    // only while the vector keeps its elements in place.
    for (QROptionRow& r : rows)
        if (r.title == key) return r;
    throw std::runtime_error("no row " + t(key));
}

// The values one row shows from its first value on after each of `steps`.
std::vector<std::string> walk(QROptionRow& r, const std::vector<int>& steps) {
    // The value before any change comes first, so the result has one entry more than `steps`. The
    // changes stay in the settings, and a second walk on the same row goes on from where the first
    // ended.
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
    // Laps run from 1 to 8: 8 + 1 wraps to 1, 1 − 1 wraps back to 8, and the last step leaves 7,
    // which is checked in the settings below.
    EXPECT_EQ(walk(row(rows, kLaps), {+1, -1, -1}), (V{"8", "1", "8", "7"}));
    // Four traffic levels, 0 to 3: from 3 the steps give 0, 1, 0, 3, 2.
    EXPECT_EQ(walk(row(rows, kTraffic), {+1, +1, -1, -1, -1}), (V{"Máximo", "Ninguno", "Mínimo", "Ninguno", "Máximo", "Moderado"}));
    EXPECT_EQ(walk(row(rows, kSkill), {+1, -1}), (V{"Difícil", "Fácil", "Difícil"}));
    // Five opponents in the event, room for three beside one player: 1 … 3.
    EXPECT_EQ(walk(row(rows, kOpponents), {+1, -1, -1, -1}), (V{"3", "1", "3", "2", "1"}));
    // A two-valued row flips whichever way it is stepped, so +1 and −1 do the same here.
    EXPECT_EQ(walk(row(rows, kCatchUp), {+1, -1}), (V{"Sí", "No", "Sí"}));
    EXPECT_EQ(walk(row(rows, kReverse), {+1, +1}), (V{"Adelante", "Hacia atrás", "Adelante"}));
    EXPECT_EQ(walk(rows.back(), {-1}), (V{"No", "Sí"}));
    // The settings hold what each walk showed last: laps ended on 7, police on "Sí" and opponents
    // on 1.
    EXPECT_EQ(s.laps, 7);
    EXPECT_TRUE(s.police);
    EXPECT_EQ(s.opponents, 1) << "the rows change the settings they were built on";

    // Four players leave no room: split opponents stay at 0 either way.
    QRSettings four;
    // With several players the row works on splitOpponents. The stored 2 is already cut to 0 when
    // the rows are built, so the first value shown is "0", and the row is still there although it
    // has a single value to offer.
    four.splitOpponents = 2;
    std::vector<QROptionRow> split = QROptionRows::build(four, {Kind::sprint, &five, false, 4, "spanish", {}});
    EXPECT_EQ(walk(row(split, kOpponents), {+1, -1}), (V{"0", "0", "0"}));
}

TEST(QROptionRows, TextsFromTheStringTableFirst) {
    QRSettings s;
    s.traffic = 0;
    // An empty result means the table lacks the key, which must lead to the built-in text, as the
    // police row's "No" shows further down.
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
    // A challenge takes its title from the same key as a circuit. Drag asks for a key this table
    // lacks and so ends at the built-in "opciones".
    EXPECT_EQ(QROptionRows::title(Kind::challenge, strings), "CIRCUIT OPTIONS");
    EXPECT_EQ(QROptionRows::title(Kind::drag, strings), "opciones");
}

// Only the opponent counts are brought into the grid's room when the rows are built; every other
// stored value stays as stored until a change wraps it, from either end of int without overflow.
TEST(QROptionRows, StoredValuesStayUntilAChangeWrapsThem) {
    using V = std::vector<std::string>;
    // Changing wraps the stored number itself, while showing a level only picks the nearest one.
    // Traffic 9 shows as level 3, yet right gives 10 mod 4 = 2 and left gives 8 mod 4 = 0. Laps
    // count from 1: 99 is 98 from zero, so right gives 99 mod 8 = 3, shown as 4, and left gives 97
    // mod 8 = 1, shown as 2.
    const struct {
        int laps, traffic, skill;
        V laps_, traffic_, skill_;  // shown at first, after right, after left
    } cases[] = {
        {99, 9, 7, {"99", "4", "2"}, {"Máximo", "Moderado", "Ninguno"}, {"Difícil", "Difícil", "Fácil"}},
        {-5, -5, -5, {"-5", "4", "2"}, {"Ninguno", "Ninguno", "Moderado"}, {"Fácil", "Difícil", "Fácil"}},
        {INT_MAX, INT_MAX, INT_MAX, {"2147483647", "8", "6"}, {"Máximo", "Ninguno", "Moderado"}, {"Difícil", "Difícil", "Fácil"}},
        {INT_MIN, INT_MIN, INT_MIN, {"-2147483648", "1", "7"}, {"Ninguno", "Mínimo", "Máximo"}, {"Fácil", "Difícil", "Fácil"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.laps);
        QRSettings s;
        // With one player splitOpponents is not in use and must keep its −3, while opponents 0 is
        // raised to 1 by the build.
        s.laps = c.laps, s.traffic = c.traffic, s.skill = c.skill, s.region = 12, s.opponents = 0, s.splitOpponents = -3;
        std::vector<QROptionRow> rows = QROptionRows::build(s, {Kind::circuit, nullptr, false, 1, "spanish", {}});
        EXPECT_EQ(std::vector<int>({s.laps, s.traffic, s.skill, s.region, s.splitOpponents}),
                  std::vector<int>({c.laps, c.traffic, c.skill, 12, -3}))
            << "kept as stored";
        EXPECT_EQ(row(rows, kOpponents).value(), "1") << "a stored 0 with one player";
        for (const auto& [key, want, stored] :
             {std::tuple{kLaps, c.laps_, &s.laps}, {kTraffic, c.traffic_, &s.traffic}, {kSkill, c.skill_, &s.skill}}) {
            // The rows read and write through to `s`, so putting the old number back through
            // `stored` also resets the row. Without that, the left step would start from the value
            // the right step had already wrapped.
            const int before = *stored;
            V got{row(rows, key).value()};
            row(rows, key).change(+1);
            got.push_back(row(rows, key).value());
            *stored = before;
            row(rows, key).change(-1);
            got.push_back(row(rows, key).value());
            EXPECT_EQ(got, want) << key;
        }
    }
}

// Rows count from 1 and the centre lies half a height below the row's top: −100 + 30 × 2 + 15 =
// −25 for the third row, −100 + 30 × 8 + 15 = 155 for the ninth.
TEST(QROptionRows, RowsStandOneHeightApartFromTheTopEdge) {
    EXPECT_EQ(QROptionRows::rowCentre(0, 24, 1), 12);
    EXPECT_EQ(QROptionRows::rowCentre(-100, 30, 3), -25);
    EXPECT_EQ(QROptionRows::rowCentre(-100, 30, 9), 155);
}

}  // namespace qr_option_rows_test
}  // namespace sorvanne
