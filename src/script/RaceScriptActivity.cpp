/*
 * Puts a race's callbacks over the activity's defaults and refuses to build a script for a race
 * without handlers. After construction the race's calls go straight to the activity.
 */
#include "script/RaceScriptActivity.h"

namespace sorvanne {
namespace {

// An action the race does not serve keeps the activity's default; the three the activity needs
// do nothing.
template <class F>
void serve(F& to, const F& from) {
    if (from) to = from;
}

ScriptActions raceActions(const RaceScriptActions& race) {
    ScriptActions a;
    // Set before the serve calls: the activity's constructor throws std::invalid_argument when one
    // of these three is empty, and a race may leave them out.
    a.log = [](const std::string&) {};
    a.setCopsEnabled = [](bool) {};
    a.sms = [](int64_t) {};
    serve(a.log, race.log);
    serve(a.forceAIControl, race.forceAIControl);
    serve(a.sabotageEngine, race.sabotageEngine);
    serve(a.spawnCop, race.spawnCop);
    serve(a.setCopsEnabled, race.setCopsEnabled);
    serve(a.bailPursuit, race.bailPursuit);
    serve(a.noNewPursuits, race.noNewPursuits);
    serve(a.fade, race.fade);
    serve(a.message, race.message);
    serve(a.cellCall, race.cellCall);
    serve(a.sms, race.sms);
    serve(a.call911, race.call911);
    serve(a.introRace, race.introRace);
    serve(a.nukeSmack, race.nukeSmack);
    serve(a.jumpToCarLot, race.jumpToCarLot);
    serve(a.stateChanged, race.stateChanged);
    return a;
}

}  // namespace

std::unique_ptr<RaceScript> RaceScriptActivity::make(const std::string& owner, std::shared_ptr<const ScriptLibrary> lib,
                                                     RaceScriptActions actions) {
    // Tested before construction, because the activity's constructor dereferences the library.
    if (!lib || !lib->hasHandlers(owner)) return nullptr;
    return std::make_unique<RaceScriptActivity>(owner, std::move(lib), std::move(actions));
}

// The false leaves templates out, so the owner is the race's identifier alone and template
// handlers are not loaded.
RaceScriptActivity::RaceScriptActivity(const std::string& owner, std::shared_ptr<const ScriptLibrary> lib,
                                       RaceScriptActions actions)
    : activity_(owner, std::move(lib), raceActions(actions), false) {}

}  // namespace sorvanne
