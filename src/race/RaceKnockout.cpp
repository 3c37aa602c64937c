// Knock-outs: in a knockout race the last racers of each lap go out once all the others have
// completed it, and the last one standing finishes there.
#include "race/RaceSession.h"

#include <algorithm>

namespace sorvanne {

void RaceSession::knockoutCheck(int lap) {
    const auto standing = [](const RaceRacer& racer) { return !racer.knockedOut && !racer.dnf; };
    const auto alive = std::count_if(racers.begin(), racers.end(), standing);
    const auto reached = std::count_if(racers.begin(), racers.end(), [&](const RaceRacer& racer) {
        return standing(racer) && racer.lapsCompleted >= lap;
    });
    const int64_t perLap = std::max<int64_t>(event.knockoutsPerLap, 1);
    if (reached < alive - perLap) return;

    for (RaceRacer& racer : racers) {
        if (!standing(racer) || racer.lapsCompleted >= lap) continue;
        racer.knockedOut = true;
        for (const RaceRacer& human : racers)
            if (RaceHUD* view = hud(human)) view->showMessage({RaceHUDMessage::KnockedOut{racer.name}});
        log("  eliminado: " + racer.name + " (vuelta " + std::to_string(lap) + ")");
        if (racer.isHuman()) checkHumans();
    }
    if (std::count_if(racers.begin(), racers.end(), standing) != 1) return;
    RaceRacer& last = *std::find_if(racers.begin(), racers.end(), standing);
    if (last.finished) return;
    last.finished = true;
    last.finishTime = clock;
    if (last.isHuman()) checkHumans();
}

}  // namespace sorvanne
