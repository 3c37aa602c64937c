#pragma once

// What the human players' HUDs are told when a race opens and while it counts down.

#include "race/RaceHUD.h"
#include "race/RaceRacer.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

namespace RaceHUDFeed {

constexpr double kDefaultTimeLimit = 90;  // seconds, for a toll-booth event that gives none
constexpr int kCountdownFrom = 3;

// The time a human has in a toll-booth race: the event's limit, or 90 s when it gives none.
double timeLimit(const RaceEvent& event);
// A racer's up-shift rating on the HUD's scale: 0 before the first rated up-shift, a bad one 3
// (the HUD shows nothing for 0), fair 1 and good 2 as they are.
int shiftLight(std::optional<int> quality);
// The set-up of the HUD of human `humanIndex`: every racer by name, its own line marked.
RaceHUDSetup setup(const RaceEvent& event, int laps, const std::vector<RaceRacer>& racers, int humanIndex);

// The start countdown: 3, 2, 1 a second apart, then the start signal.
class Countdown {
public:
    // Shows the number due at `phaseTime` seconds when it changed, logging 3, 2 and 1; at 3 s
    // shows 0 once more as the start signal. True at 3 s: racing starts now, and its start takes
    // the countdown away.
    bool step(double phaseTime, const std::vector<RaceHUD*>& huds, const std::function<void(const std::string&)>& log);
    // Takes the countdown away as racing starts.
    static void clear(const std::vector<RaceHUD*>& huds);

private:
    int shown = 99;
};

}  // namespace RaceHUDFeed
}  // namespace sorvanne
