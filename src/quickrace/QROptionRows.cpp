/*
 * Builds the option rows for one kind of race. A row pairs a title with two functions, one reading
 * the value as text and one stepping it, and both work directly on the caller's QRSettings, so a
 * step needs no copying back. The settings therefore have to outlive the rows. Building also has
 * an effect of its own: it brings the stored opponent count into the range the grid allows.
 */
#include "quickrace/QROptionRows.h"

#include <algorithm>
#include <array>

namespace sorvanne::QROptionRows {
namespace {

using Kind = RaceEvent::Kind;

constexpr uint32_t kReverse = 0xA88FFEB4, kLaps = 0x48494E83, kTraffic = 0xEB9DFC09, kOpponents = 0x3384A679,
                   kSkill = 0x4D156786, kCatchUp = 0x8B8E913A;
constexpr uint32_t kYes = 0x417B2604, kNo = 0x70DFE5C2, kBackward = 0xA1CD823E, kForward = 0xDE6EFF34;

// A string table key and the name used when the table has no entry for it.
struct Level {
    uint32_t key;
    const char* name;
};
constexpr std::array<Level, kTrafficLevels> kTrafficNames = {
    {{0x8CDC3937, "Ninguno"}, {0x73C615A3, "Mínimo"}, {0xA2CCA838, "Moderado"}, {0x61D1C5A5, "Máximo"}}};
constexpr std::array<Level, kSkillLevels> kSkillNames = {{{0x61973E01, "Fácil"}, {0x3747F6D0, "Medio"}, {0x6198E2EE, "Difícil"}}};

// Titles by kind in the order sprint, circuit, knockout, drag, speedtrap, tollbooth, challenge.
constexpr std::array<uint32_t, 7> kTitles = {0xB80BFC8A, 0xA6ED015D, 0x0CC959B8, 0xEC86E188,
                                             0xF2745852, 0x141EDFE1, 0xA6ED015D};

std::string text(const QRStrings& strings, uint32_t hash, const char* fallback) {
    // An empty function and a missing entry end in the same fallback.
    if (strings)
        if (std::optional<std::string> found = strings(hash)) return *found;
    return fallback;
}

// a mod n in 0 … n − 1 for any a; wide, so a stored value at either end of int steps without overflow.
int wrap(int64_t a, int n) { return int((a % n + n) % n); }

}  // namespace

std::vector<QROptionRow> build(QRSettings& s, const Context& c) {
    QRSettings* settings = &s;
    const QRStrings strings = c.strings;
    // The inner lambda refers to the settings field itself, not to the parameter, so it stays
    // valid after yesNo returns.
    auto yesNo = [strings](const bool& flag) {
        return [strings, &flag] { return flag ? text(strings, kYes, "Sí") : text(strings, kNo, "No"); };
    };
    auto toggle = [](bool& flag) { return [&flag](int) { flag = !flag; }; };

    std::vector<QROptionRow> rows;
    if (c.event && c.hasReverse)
        rows.push_back({kReverse, std::nullopt,
                        [settings, strings] {
                            return settings->reverse ? text(strings, kBackward, "Hacia atrás")
                                                     : text(strings, kForward, "Adelante");
                        },
                        toggle(s.reverse)});
    // Drag gets neither laps nor traffic, and only circuit gets laps. Laps run from 1, so they are
    // shifted to 0 for the wrap and back again: a step down from 1 lands on kMaxLaps.
    if (c.kind != Kind::drag) {
        if (c.kind == Kind::circuit)
            rows.push_back({kLaps, std::nullopt, [settings] { return std::to_string(settings->laps); },
                            [settings](int step) { settings->laps = wrap(int64_t(settings->laps) - 1 + step, kMaxLaps) + 1; }});
        rows.push_back({kTraffic, std::nullopt,
                        [settings, strings] {
                            // The clamp is for display only: a stored value out of range shows the
                            // nearest level and stays stored until a step wraps it.
                            const Level& level = kTrafficNames[size_t(std::clamp(settings->traffic, 0, kTrafficLevels - 1))];
                            return text(strings, level.key, level.name);
                        },
                        [settings](int step) { settings->traffic = wrap(int64_t(settings->traffic) + step, kTrafficLevels); }});
    }
    if (c.kind != Kind::tollbooth) {
        // Without an event the limit is 3 opponents.
        const int m = c.event ? int(std::min<size_t>(c.event->opponents.size(), kGrid)) : 3;
        const int free = kGrid - c.players;
        // Players take grid places first: three opponents with two places left give 2, and more
        // players than places give 0.
        const int n = free >= 0 ? std::min(m, free) : 0;
        const bool split = c.players >= 2;
        // Split screen keeps its own count, so limiting it here leaves the single player's setting
        // untouched.
        int& count = split ? s.splitOpponents : s.opponents;
        const int low = split ? 0 : 1;
        // A stored 5 with n of 2 becomes 2. With n of 0, split screen goes to 0 while a single
        // player keeps 1.
        count = split ? std::max(0, std::min(count, n)) : std::max(1, std::min(count, n));
        // A single player with no possible opponent gets none of these three rows; split screen
        // keeps them, since 0 is a valid count there.
        if (split || n >= 1) {
            int* value = &count;
            rows.push_back({kOpponents, std::nullopt, [value] { return std::to_string(*value); },
                            [value, low, n](int step) {
                                // Going past either end jumps to the other: with low 0 and n 2, up
                                // from 2 gives 0 and down from 0 gives 2.
                                const int v = *value + step;
                                *value = v < low ? n : v > n ? low : v;
                            }});
            rows.push_back({kSkill, std::nullopt,
                            [settings, strings] {
                                const Level& level = kSkillNames[size_t(std::clamp(settings->skill, 0, kSkillLevels - 1))];
                                return text(strings, level.key, level.name);
                            },
                            [settings](int step) { settings->skill = wrap(int64_t(settings->skill) + step, kSkillLevels); }});
            rows.push_back({kCatchUp, std::nullopt, yesNo(s.catchUp), toggle(s.catchUp)});
        }
    }
    // Present for each kind, with a literal title in place of a string key.
    rows.push_back({std::nullopt, c.language == "spanish" ? "Policía" : "Police", yesNo(s.police), toggle(s.police)});
    return rows;
}

std::string title(RaceEvent::Kind kind, const QRStrings& strings) {
    // The kind's numeric value is the index, so kTitles has to follow the enum's order and grow
    // with it.
    return text(strings, kTitles[size_t(kind)], "opciones");
}

// Rows count from 1: with startY 100 and rowH 20, row 1 is centred at 110 and row 3 at 150.
float rowCentre(float startY, float rowH, int i) { return startY + rowH * float(i - 1) + rowH * 0.5f; }

}  // namespace sorvanne::QROptionRows
