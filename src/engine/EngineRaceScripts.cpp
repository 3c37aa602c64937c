// The race scripts' hook-up: the race system asks for an event's mission script through its host
// and gets a script activity of the event's handlers, when the data folder's library has any.
#include "engine/Engine.h"

#include "core/GameData.h"
#include "race/RaceSystem.h"
#include "script/ScriptActivity.h"

namespace sorvanne {
namespace {
namespace racescripts {

// The race's view of one activity named after the event, without templates.
class ActivityRaceScript final : public RaceScript {
public:
    ActivityRaceScript(const std::string& owner, std::shared_ptr<const ScriptLibrary> lib, ScriptActions actions)
        : activity_(owner, std::move(lib), std::move(actions), false) {}
    void enter(const std::string& state) override { activity_.enter(state); }
    void send(const std::string& message) override { activity_.send(message); }
    void update(float dt, std::optional<glm::vec3> playerPos) override { activity_.update(dt, playerPos); }
    std::string state() const override { return activity_.state; }

private:
    ScriptActivity activity_;
};

// An action the race leaves unset keeps the activity's default.
template <class F>
void take(F& to, F& from) {
    if (from) to = std::move(from);
}

ScriptActions activityActions(RaceScriptActions race) {
    ScriptActions a;
    a.log = [](const std::string&) {};
    a.setCopsEnabled = [](bool) {};
    a.sms = [](int64_t) {};
    take(a.log, race.log);
    take(a.forceAIControl, race.forceAIControl);
    take(a.sabotageEngine, race.sabotageEngine);
    take(a.spawnCop, race.spawnCop);
    take(a.setCopsEnabled, race.setCopsEnabled);
    take(a.bailPursuit, race.bailPursuit);
    take(a.noNewPursuits, race.noNewPursuits);
    take(a.fade, race.fade);
    take(a.message, race.message);
    take(a.cellCall, race.cellCall);
    take(a.sms, race.sms);
    take(a.call911, race.call911);
    take(a.introRace, race.introRace);
    take(a.nukeSmack, race.nukeSmack);
    take(a.jumpToCarLot, race.jumpToCarLot);
    take(a.stateChanged, race.stateChanged);
    return a;
}

}  // namespace racescripts
}  // namespace

void Engine::attachRaceScripts() {
    if (!races) return;
    races->host.makeScript = [this](const std::string& owner,
                                    RaceScriptActions actions) -> std::unique_ptr<RaceScript> {
        const std::shared_ptr<const ScriptLibrary> lib = ScriptLibrary::load(*data);
        if (!lib || !lib->hasHandlers(owner)) return nullptr;
        return std::make_unique<racescripts::ActivityRaceScript>(owner, lib,
                                                                  racescripts::activityActions(std::move(actions)));
    };
}

}  // namespace sorvanne
