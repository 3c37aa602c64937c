/*
 * Orders the racers of a race and turns a decided race into its outcome, result rows and rewards.
 * Each racer is reduced to a key whose smaller value stands first, and `ranking` sorts pointers to
 * the racers by those keys without moving the racers. `settle` first gives estimated finishes to
 * those still driving, then ranks, writes the positions back and reads them to find the winner and
 * fill the rows, so that order must stay. Races given up or ended by their script skip all this
 * and get a short outcome without rows.
 */
#include "race/RaceStandings.h"

#include "core/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvanne::RaceStandings {
namespace {

constexpr double kNoFinish = 1e9;     // a finished racer without a time ranks as if it took this long
constexpr double kMinEstimateMps = 5;  // estimates never assume a slower average

// NaN would break the ordering: it ranks after every number.
double orderable(double value) { return std::isnan(value) ? std::numeric_limits<double>::infinity() : value; }

// Rewards are whole amounts; hostile values must not overflow the conversion.
int whole(float value) {
    // NaN and infinity pay nothing. The clamp works in double because the largest int has no exact
    // float: it would round up to 2147483648 and overflow. Fractions are cut off, so 1500.9 pays
    // 1500.
    if (!std::isfinite(value)) return 0;
    return int(std::clamp(double(value), double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

}  // namespace

// Points and progress are negated because more of them must sort first: 150 points become -150,
// ahead of -120. The group comes first, so a finisher with few points still leads a racer who has
// not finished.
Key key(const RaceRacer& racer, bool byPoints) {
    const double points = -double(racer.speedtrapTotal());
    if (racer.finished)
        return {kFinished, orderable(byPoints ? points : racer.finishTime.value_or(kNoFinish)), 0.0};
    // A racer both knocked out and disqualified counts as knocked out.
    const int group = racer.knockedOut ? kKnockedOut : racer.dnf ? kDisqualified : kRacing;
    const double ahead = -double(racer.progress);
    // When points rank the race, progress breaks a tie between racers who have not finished.
    return byPoints ? Key{group, orderable(points), orderable(ahead)} : Key{group, orderable(ahead), 0.0};
}

// Ordinary tuple order, except between the knocked out and the disqualified, where neither comes
// first. Say two knocked-out racers are at 500 m and 300 m: the first stands before the second,
// yet a disqualified one is unordered against both.
bool before(const Key& a, const Key& b) {
    const int outA = std::get<0>(a), outB = std::get<0>(b);
    if (outA >= kKnockedOut && outB >= kKnockedOut && outA != outB) return false;
    return a < b;
}

std::vector<RaceRacer*> ranking(std::vector<RaceRacer>& racers, bool byPoints) {
    std::vector<std::pair<Key, RaceRacer*>> keyed;
    keyed.reserve(racers.size());
    for (RaceRacer& racer : racers) keyed.emplace_back(key(racer, byPoints), &racer);
    // `before` leaves the knocked out and the disqualified unordered against each other, so it is
    // no strict weak ordering and std::stable_sort may not take it; a stable insertion sort is
    // sound with any comparison, and a grid is small.
    for (size_t i = 1; i < keyed.size(); ++i) {
        std::pair<Key, RaceRacer*> moving = std::move(keyed[i]);
        size_t j = i;
        // Moves an entry forward past each neighbour it stands before and stops at the first it
        // does not, so equal keys keep their order.
        for (; j > 0 && before(moving.first, keyed[j - 1].first); --j) keyed[j] = std::move(keyed[j - 1]);
        keyed[j] = std::move(moving);
    }
    std::vector<RaceRacer*> ranked;
    ranked.reserve(keyed.size());
    for (const auto& entry : keyed) ranked.push_back(entry.second);
    return ranked;
}

double estimatedFinish(double clock, float routeLength, float progress) {
    // The clock counts as at least 1 s, which avoids dividing by zero at the start. At 100 s with
    // 4000 of 5000 m done the average is 40 m/s and the estimate 100 + 1000 / 40 = 125 s. With no
    // progress the 5 m/s floor applies.
    const double speed = std::max(double(progress) / std::max(clock, 1.0), kMinEstimateMps);
    return clock + (double(routeLength) - double(progress)) / speed;
}

Settlement settle(std::vector<RaceRacer>& racers, const RaceEvent& event, RaceContext context, double clock,
                  float routeLength, float milestoneValue, const std::function<void(const std::string&)>& log) {
    for (RaceRacer& racer : racers) {
        // The player is never given an estimate. If still driving, the player stays in the racing
        // group, ranks behind all who finished or were estimated, and cannot win.
        if (racer.finished || racer.knockedOut || racer.dnf || racer.isPlayer) continue;
        racer.finishTime = estimatedFinish(clock, routeLength, racer.progress);
        racer.finished = true;
    }
    const std::vector<RaceRacer*> ranked = ranking(racers, event.rankByPoints);
    // The pointers lead into `racers`, so this writes the positions the code below reads. The
    // vector must not grow while they are in use.
    for (size_t i = 0; i < ranked.size(); ++i) ranked[i]->position = int(i + 1);

    const auto playerIt = std::find_if(racers.begin(), racers.end(), [](const RaceRacer& r) { return r.isPlayer; });
    const RaceRacer* player = playerIt == racers.end() ? nullptr : &*playerIt;
    bool won = false;
    if (player) {
        // In a tollbooth race or a challenge finishing is enough to win; the other kinds also ask
        // for first place.
        if (event.kind == RaceEvent::Kind::tollbooth || event.kind == RaceEvent::Kind::challenge)
            won = player->finished && !player->dnf;
        else
            won = player->finished && !player->dnf && !player->knockedOut && player->position == 1;
    }

    const bool speedtrap = event.kind == RaceEvent::Kind::speedtrap;
    std::vector<RaceResultRow> rows;
    rows.reserve(ranked.size());
    for (const RaceRacer* racer : ranked) {
        RaceResultRow row;
        row.position = racer->position;
        row.name = racer->name;
        row.isPlayer = racer->isHuman();
        // Racers who were put out get no time. A player still driving has none either, as
        // `finishTime` was not set.
        if (!racer->dnf && !racer->knockedOut) row.totalTime = racer->finishTime;
        row.bestLap = racer->bestLap;
        if (speedtrap) row.speedTrapMps = racer->speedtrapTotal();
        rows.push_back(std::move(row));
    }

    const bool paid = context == RaceContext::career && won;
    Settlement settled;
    RaceOutcome& outcome = settled.outcome;
    outcome.event = event;
    outcome.context = context;
    outcome.playerWon = won;
    outcome.playerPosition = player ? player->position : 0;
    outcome.playerTime = player ? player->finishTime : std::nullopt;
    // A copy, because the same rows are moved into `results` further down; the log at the end
    // reads this copy.
    outcome.rows = rows;
    outcome.cash = paid ? whole(event.cash) : 0;
    outcome.bounty = paid ? whole(event.reputation) : 0;
    if (event.kind == RaceEvent::Kind::challenge) outcome.milestoneValue = milestoneValue;

    settled.results = {raceKindOf(event.kind), event.eventId, 0, won, std::move(rows), outcome.cash, outcome.bounty};

    const std::string time = outcome.playerTime ? format("%.2f s", *outcome.playerTime) : "—";
    log("Resultado " + event.eventId + ": " + (won ? "GANADA" : "perdida") + " · posición " +
        std::to_string(outcome.playerPosition) + "/" + std::to_string(racers.size()) + " · tiempo " + time +
        " · dinero " + std::to_string(outcome.cash) + " · recompensa " + std::to_string(outcome.bounty));
    for (const RaceResultRow& row : outcome.rows) {
        // A time is shown before a trap total, so trap points appear for those without a time. The
        // total is in m/s: 50 shows as 180 km/h.
        const std::string shown = row.totalTime      ? format("%.2f s", *row.totalTime)
                                  : row.speedTrapMps ? format("%.0f km/h", double(*row.speedTrapMps) * 3.6)
                                                     : "DNF";
        log("   " + std::to_string(row.position) + ". " + row.name + " " + shown);
    }
    return settled;
}

RaceOutcome abandoned(const RaceEvent& event, RaceContext context, int racerCount) {
    RaceOutcome outcome;
    outcome.event = event;
    outcome.context = context;
    // The number of racers is also the last place. Cash and bounty are not set here.
    outcome.playerPosition = racerCount;
    outcome.abandoned = true;
    return outcome;
}

RaceOutcome scripted(const RaceEvent& event, RaceContext context, int playerPosition) {
    RaceOutcome outcome;
    outcome.event = event;
    outcome.context = context;
    // Won regardless of `playerPosition`, which is just recorded. Unlike `settle`, this sets no
    // bounty and no time.
    outcome.playerWon = true;
    outcome.playerPosition = playerPosition;
    outcome.cash = context == RaceContext::career ? whole(event.cash) : 0;
    return outcome;
}

}  // namespace sorvanne::RaceStandings
