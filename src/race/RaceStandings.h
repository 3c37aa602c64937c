#pragma once

// The standings of a race and the settling of its result once the race is decided.

#include "race/RaceHUD.h"
#include "race/RaceRacer.h"

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace sorvanne {

namespace RaceStandings {

// Where a racer stands, smaller first: its group, then within it by finish time, speed-trap points
// or progress (a NaN stands last).
enum Group { kFinished, kRacing, kKnockedOut, kDisqualified };
using Key = std::tuple<int, double, double>;
Key key(const RaceRacer& racer, bool byPoints);
// Whether a racer of key `a` stands before one of key `b`: finished racers, then those still
// racing, then the knocked out and the disqualified, which are not ordered against each other.
bool before(const Key& a, const Key& b);
// The racers in standings order, stable: racers that do not stand before one another keep the
// racers' order.
std::vector<RaceRacer*> ranking(std::vector<RaceRacer>& racers, bool byPoints);

// The finish time of a racer at `progress` of a `routeLength` route when the clock shows `clock`,
// at its average speed so far, never below 5 m/s.
double estimatedFinish(double clock, float routeLength, float progress);

struct Settlement {
    RaceOutcome outcome;
    RaceResults results;
};

// Decides a race at `clock`: the opponents still racing are given estimated finishes, the
// positions are rewritten, the winner, rows and rewards are worked out and written to `log`.
Settlement settle(std::vector<RaceRacer>& racers, const RaceEvent& event, RaceContext context, double clock,
                  float routeLength, float milestoneValue, const std::function<void(const std::string&)>& log);

// The outcome of a race given up before it was decided: the player last, nothing won.
RaceOutcome abandoned(const RaceEvent& event, RaceContext context, int racerCount);
// The outcome of a race its script ended: won where the player stood, without rows; the event's
// cash only in a career race.
RaceOutcome scripted(const RaceEvent& event, RaceContext context, int playerPosition);

}  // namespace RaceStandings
}  // namespace sorvanne
