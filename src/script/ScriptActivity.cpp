/*
 * Delivers game events to an activity's script handlers and follows the state changes they ask
 * for. Construction prepares the host functions and tables, then runs the handler chunks, which
 * leave functions in the interpreter's globals. Afterwards update turns timers and the player's
 * position into messages, and send calls the functions matching owner, state and message. A state
 * requested during a dispatch waits in pendingState until the outermost send has finished.
 */
#include "script/ScriptActivity.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sorvanne {
namespace {

// The last non-empty part between slashes, or the whole name when there is none.
std::string collectionShortName(const std::string& collection) {
    // Works from the end and skips empty parts: for "a/b/" the first pass finds nothing after the
    // last slash and the second returns "b". A name of slashes alone comes back whole.
    size_t end = collection.size();
    while (end > 0) {
        const size_t slash = collection.rfind('/', end - 1);
        const size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (start < end) return collection.substr(start, end - start);
        if (slash == std::string::npos || slash == 0) break;
        end = slash;
    }
    return collection;
}

}  // namespace

ScriptActivity::ScriptActivity(std::string name_, std::shared_ptr<const ScriptLibrary> lib_, ScriptActions actions_,
                               bool withTemplates)
    : name(std::move(name_)), lib(std::move(lib_)), actions(std::move(actions_)),
      alive_(std::make_shared<ScriptActivity*>(this)) {
    if (!actions.log || !actions.setCopsEnabled || !actions.sms)
        throw std::invalid_argument("ScriptActions: log, setCopsEnabled y sms son obligatorias");
    if (withTemplates) {
        // A parent chain that loops back lists the activity itself: it answers once, last.
        for (const std::string& t : lib->templates(name))
            if (t != name) owners.insert(owners.begin(), t);
    }
    owners.push_back(name);
    installHost();
    buildSelf();
    // Every top level defines its handler functions; together they run on one budget.
    refill();
    for (const ScriptLibrary::Handler& h : lib->handlers) {
        if (std::find(owners.begin(), owners.end(), h.owner) == owners.end()) continue;
        try {
            vm.execute(LuaClosure{h.proto, {}}, {});
        } catch (const LuaError& e) {
            // A chunk that fails is logged and the next still runs, on what is left of the shared
            // budget.
            actions.log("Guion " + h.name + ": " + e.description());
        }
    }
}

void ScriptActivity::refill() {
    vm.budget = LuaVM::kBudget;
    hostTextLeft = kHostTextPerRun;
}

// The tables above go first; the interpreter, last, then frees the cycles scripts made.
ScriptActivity::~ScriptActivity() { alive_.reset(); }

std::shared_ptr<LuaTable> ScriptActivity::object(const std::string& collection) {
    std::shared_ptr<LuaTable>& table = objects[collection];
    if (!table) {
        table = vm.heap.table();
        table->set("Name", collectionShortName(collection));
        table->set("CollectionName", collection);
    }
    return table;
}

std::optional<glm::vec3> ScriptActivity::position(const LuaValue& of) const {
    const LuaTable* table = of.table();
    if (!table) return std::nullopt;
    const LuaValue named = (*table)["CollectionName"];
    std::string collection;
    if (const std::string* s = named.str()) collection = *s;
    else if (const double* n = named.num()) collection = LuaValue::format(*n);
    else return std::nullopt;
    return ScriptLibrary::vec3(lib->own(collection, "Position"));
}

void ScriptActivity::buildSelf() {
    selfTable->set("Name", name);
    for (const auto& [key, value] : lib->values(name)) {
        if (key == "Children") continue;
        LuaValue scripted;
        switch (value.kind) {
            case GameplayValue::Kind::boolean: scripted = value.flag; break;
            case GameplayValue::Kind::number: scripted = value.number; break;
            case GameplayValue::Kind::text:
                if (lib->collections.count(value.text)) scripted = object(value.text);
                else scripted = value.text;
                break;
            default: break;  // lists, objects and null have no script value
        }
        // An unsupported kind leaves scripted nil, and setting nil removes the key. A library
        // value called Name replaces the one set above.
        selfTable->set(key, std::move(scripted));
    }
    if (const auto children = lib->childrenOf.find(name); children != lib->childrenOf.end()) {
        for (const std::string& child : children->second) {
            selfTable->set(collectionShortName(child), object(child));
            const auto c = lib->collections.find(child);
            if (c == lib->collections.end() || (c->second.parent != "planetrigger" && c->second.parent != "boxtrigger"))
                continue;
            const std::optional<glm::vec3> pos = ScriptLibrary::vec3(lib->own(child, "Position"));
            if (!pos) continue;
            // The size is taken as a diameter: the default 30 gives radius 15, and a Width of 20
            // gives 10, raised to the minimum 12.
            float size = 30;
            const GameplayValue* width = lib->own(child, "Width");
            if (width && width->kind == GameplayValue::Kind::number) size = ScriptLibrary::toFloat(width->number);
            else if (const auto dims = ScriptLibrary::vec3(lib->own(child, "Dimensions"))) size = std::max(dims->x, dims->y);
            triggers.push_back({object(child), *pos, std::max(0.5f * size, 12.0f), false});
        }
    }
    player->set("Name", "player");
    player->set("IsPlayer", newLuaNative("IsPlayer", [](const std::vector<LuaValue>&) {
        return std::vector<LuaValue>{LuaValue(true)};
    }));
}

void ScriptActivity::update(float dt, std::optional<glm::vec3> playerPos) {
    updateWork_ = 0;
    // The loops walk a copy because runOut erases from timers, and the handlers it triggers may
    // change them too.
    const std::map<std::string, double> before = timers;
    std::set<std::string> late;
    late.swap(overdue_);
    const auto runOut = [&](const std::string& timer, double left) {
        if (updateWork_ >= kTimerWorkPerUpdate) {
            // The entry stays with its non-positive time, which is how the next update recognises
            // it as still due.
            timers[timer] = left;
            overdue_.insert(timer);
            return;
        }
        // Erased before sending; erasing afterwards would drop a timer of the same name that its
        // own handler had just set.
        timers.erase(timer);
        send("notifytimer", {{"Name", LuaValue(timer)}});
    };
    // Those left over from the last update go first, so none waits on the others for ever.
    for (const std::string& timer : late)
        if (const auto found = before.find(timer); found != before.end() && found->second <= 0) runOut(timer, found->second);
    for (const auto& [timer, left] : before) {
        // Late timers were dealt with above, and counting them again could deliver them twice. One
        // re-armed since then has time left and counts down normally.
        if (left <= 0 && late.count(timer)) continue;
        const double now = left - dt;
        if (now <= 0) runOut(timer, now);
        else timers[timer] = now;
    }
    if (!overdue_.empty() && !overdueTold_) {
        overdueTold_ = true;
        actions.log("Guion " + name + ": los temporizadores piden más de " + std::to_string(kTimerWorkPerUpdate) +
                    " instrucciones en un fotograma; los que no caben (" + std::to_string(overdue_.size()) +
                    ") se entregan en el siguiente");
    }
    if (!playerPos) return;
    // Handlers may not add triggers, but index anyway: send runs script code.
    for (size_t i = 0; i < triggers.size(); ++i) {
        const glm::vec3 d = *playerPos - triggers[i].pos;
        // Distance is measured in x and y, and the edge itself is outside: with radius 15, an
        // offset of 9 and 12 is exactly 15 and does not count.
        const bool inside = triggers[i].radius > std::sqrt(d.x * d.x + d.y * d.y) && std::fabs(d.z) < kTriggerHalfHeight;
        if (inside && !triggers[i].inside) {
            const LuaValue named = (*triggers[i].obj)["Name"];
            const std::string shown = named.num() ? LuaValue::format(*named.num()) : named.str() ? *named.str() : "?";
            actions.log("  guion " + name + ": disparador «" + shown + "»");
            send("triggerenter", {{"Sender", LuaValue(triggers[i].obj)}, {"Element", LuaValue(player)}});
        }
        // Remembering the last result makes triggerenter fire on the crossing alone; leaving arms
        // the zone again.
        triggers[i].inside = inside;
    }
}

void ScriptActivity::send(const std::string& message, const std::map<std::string, LuaValue>& args) {
    const std::shared_ptr<LuaTable> table = vm.heap.table();
    table->set("Name", message);
    // Arguments may replace Name: for notifytimer the table's Name ends up as the timer's name,
    // not the message's.
    for (const auto& [key, value] : args) table->set(key, value);
    const LuaValue msg(table);
    ++dispatching;
    for (const std::string& owner : owners) {
        for (const ScriptLibrary::Handler& h : lib->handlers) {
            if (h.owner != owner || h.state != state || h.message != message) continue;
            refill();
            // If the chunk failed before defining this function, the lookup gives nil and the call
            // ends as a logged LuaError.
            const LuaValue handler = (*vm.globals)[h.name];
            try {
                vm.call(handler, {LuaValue(selfTable), msg, LuaValue(stateTable)});
            } catch (const LuaError& e) {
                actions.log("Guion " + h.name + ": " + e.description());
            }
            // Work is what was spent: 150000 units left means 50000 used, and an overdrawn budget
            // counts as exactly 200000.
            updateWork_ += LuaVM::kBudget - std::max<int64_t>(vm.budget, 0);
        }
    }
    --dispatching;
    // While applying_ is set, the loop in applyPendingStates picks the request up, so enter does
    // not nest.
    if (dispatching == 0 && pendingState && !applying_) applyPendingStates();
}

void ScriptActivity::applyPendingStates() {
    applying_ = true;
    for (int chained = 0; pendingState; ++chained) {
        if (chained == kMaxChainedStates) {
            actions.log("Guion " + name + ": más de " + std::to_string(kMaxChainedStates) +
                        " cambios de estado seguidos; se descarta «" + *pendingState + "»");
            pendingState.reset();
            break;
        }
        // Cleared before enter, so a state requested by the entry handlers is seen as new by the
        // loop.
        const std::string next = std::move(*pendingState);
        pendingState.reset();
        enter(next);
    }
    applying_ = false;
}

void ScriptActivity::enter(const std::string& newState) {
    // Sent while state is still the old one, because send matches handlers against it. The first
    // entry has no state to leave, and entering the current state again sends both messages.
    if (!state.empty()) send("stateexit");
    state = newState;
    actions.log("  guion " + name + ": estado «" + state + "»");
    actions.stateChanged(state);
    send("stateenter");
}

}  // namespace sorvanne
