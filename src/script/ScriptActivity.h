#pragma once

// One scripted activity (a scripted race, a step of the story) while it lasts: its own
// interpreter and global table, the handler chunks of the activity and its templates, the
// script-side picture of the activity, and game events turned into script messages. Scripts reach
// the game only through the host functions, which call the creator's ScriptActions.

#include "script/LuaVM.h"
#include "script/LuaValue.h"
#include "script/ScriptLibrary.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace sorvanne {

// The game actions an activity's creator supplies; positions are world metres. log,
// setCopsEnabled and sms have no default and must be set.
struct ScriptActions {
    std::function<void(const std::string&)> log;
    std::function<void(int64_t car, bool on)> forceAIControl = [](int64_t, bool) {};
    std::function<void(float seconds)> sabotageEngine = [](float) {};
    std::function<void(glm::vec3 pos, float rotation, const std::string& type)> spawnCop =
        [](glm::vec3, float, const std::string&) {};
    std::function<void(bool)> setCopsEnabled;
    std::function<void()> bailPursuit = [] {};
    std::function<void()> noNewPursuits = [] {};
    std::function<void(bool on)> fade = [](bool) {};
    std::function<void(const std::string&)> message = [](const std::string&) {};
    std::function<void(int64_t)> cellCall = [](int64_t) {};
    std::function<void(int64_t)> sms;
    std::function<void()> call911 = [] {};
    std::function<void()> introRace = [] {};
    std::function<void(glm::vec3 pos, float radius)> nukeSmack = [](glm::vec3, float) {};
    std::function<void()> jumpToCarLot = [] {};
    std::function<void(std::optional<glm::vec3>)> safeHouseIntro = [](std::optional<glm::vec3>) {};
    std::function<void(bool)> showGPS = [](bool) {};
    std::function<void(std::optional<glm::vec3>)> navigateTo = [](std::optional<glm::vec3>) {};
    std::function<bool()> skipCareerIntro = [] { return false; };
    std::function<void()> activityFinished = [] {};
    std::function<void(const std::string& state)> stateChanged = [](const std::string&) {};
};

class ScriptActivity {
public:
    struct Trigger {
        std::shared_ptr<LuaTable> obj;
        glm::vec3 pos{0.0f};
        float radius = 0;
        bool inside = false;
    };

    // A trigger zone is a vertical cylinder reaching this far above and below its centre.
    static constexpr float kTriggerHalfHeight = 25.0f;
    // State changes one delivery may chain (a state whose entry asks for another, and so on)
    // before the rest are dropped: a script that always asks again would otherwise never end.
    static constexpr int kMaxChainedStates = 64;
    // Timers one activity keeps at once: a script naming a new timer in a loop would otherwise
    // grow the list, and every frame's walk over it, without end.
    static constexpr size_t kMaxTimers = 256;
    // Instructions the timers' handlers may run in one update, a few full budgets: timers that
    // run out past it are delivered at the next update, first, so a script re-arming many timers
    // whose handlers each run near their budget cannot stall every frame.
    static constexpr int64_t kTimerWorkPerUpdate = 5 * LuaVM::kBudget;
    // Unknown host functions reported once each; past this many the rest go unreported, so a
    // script calling ever new names cannot grow the set without end.
    static constexpr size_t kMaxWarned = 256;

    // Loads the handlers of `name` (and of its templates with withTemplates); no state yet.
    // Throws std::invalid_argument when a callback without a default is missing.
    ScriptActivity(std::string name, std::shared_ptr<const ScriptLibrary> lib, ScriptActions actions,
                   bool withTemplates);
    ~ScriptActivity();
    ScriptActivity(const ScriptActivity&) = delete;
    ScriptActivity& operator=(const ScriptActivity&) = delete;

    void enter(const std::string& newState);
    void update(float dt, std::optional<glm::vec3> playerPos);
    void send(const std::string& message, const std::map<std::string, LuaValue>& args = {});
    // The one table of a collection, wherever it appears.
    std::shared_ptr<LuaTable> object(const std::string& collection);
    // The own "Position" of the collection an object table names.
    std::optional<glm::vec3> position(const LuaValue& of) const;

    std::string name;
    std::shared_ptr<const ScriptLibrary> lib;
    LuaVM vm;
    std::string state;
    ScriptActions actions;
    std::vector<std::string> owners;  // in dispatch order, the activity last
    std::shared_ptr<LuaTable> selfTable = vm.heap.table();
    std::shared_ptr<LuaTable> stateTable = vm.heap.table();
    std::shared_ptr<LuaTable> player = vm.heap.table();
    std::map<std::string, std::shared_ptr<LuaTable>> objects;
    std::map<std::string, double> timers;  // seconds left by name; run out in name order
    std::vector<Trigger> triggers;
    std::optional<std::string> pendingState;
    std::set<std::string> warned;
    int dispatching = 0;
    // Bytes of text the host functions may still take in this run; refilled with the budget.
    static constexpr int64_t kHostTextPerRun = LuaVM::kBudget * int64_t(LuaVM::kTextBytesPerInstruction);
    int64_t hostTextLeft = kHostTextPerRun;

private:
    void installHost();  // ScriptHost.cpp
    // A full budget and host text allowance for the next run.
    void refill();
    void setTimer(const std::string& timer, double seconds);
    void buildSelf();
    void applyPendingStates();

    // Host functions hold this, not the activity: once the activity is gone they do nothing.
    std::shared_ptr<ScriptActivity*> alive_;
    bool applying_ = false;
    bool timersFull_ = false;
    int64_t updateWork_ = 0;           // instructions the handlers ran since this update began
    std::set<std::string> overdue_;     // timers run out but not delivered at the last update
    bool overdueTold_ = false;
};

}  // namespace sorvanne
