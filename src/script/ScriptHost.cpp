// The game's scripting interface as an activity's host functions: ChangeState, the E functions,
// the Game and Debug tables, and stubs for what the scripts call that has no counterpart here.
#include "script/ScriptActivity.h"

#include <cmath>
#include <limits>

namespace sorvanne {
namespace {

using Args = std::vector<LuaValue>;
using Results = std::vector<LuaValue>;

// A missing argument and one that toNumber cannot read both come out as 0, so the host functions
// below never check how many arguments they were given.
double argNumber(const Args& args, size_t i) {
    if (i >= args.size()) return 0;
    return args[i].toNumber().value_or(0);
}

// A number is accepted where a name is expected and takes its printed form, so SetTimer(5, 1) and
// KillTimer(5) meet on the same key. An absent argument, or a value that is neither text nor
// number, gives an empty string.
std::string argText(const Args& args, size_t i) {
    if (i >= args.size()) return {};
    if (const std::string* s = args[i].str()) return *s;
    if (const double* n = args[i].num()) return LuaValue::format(*n);
    return {};
}

bool argFlag(const Args& args) { return !args.empty() && args[0].truth(); }

// The number truncated toward zero; none when it is not finite or beyond 64 bits, which the
// callers ignore rather than convert.
std::optional<int64_t> argInteger(const Args& args, size_t i) {
    const double n = std::trunc(argNumber(args, i));
    // The upper bound is exclusive because the largest int64_t has no exact double: it rounds up
    // to 2^63, which no longer fits. The test is negated so that NaN, which fails every
    // comparison, is turned away too. 7.9 gives 7 and -7.9 gives -7.
    if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0)) return std::nullopt;
    return int64_t(n);
}

// The range is tested before the cast because narrowing a double beyond the float range is
// undefined in C++. 1e39 becomes infinity; NaN passes both tests and stays NaN.
float argFloat(const Args& args, size_t i) {
    const double n = argNumber(args, i);
    constexpr double kMax = std::numeric_limits<float>::max();
    if (n > kMax) return std::numeric_limits<float>::infinity();
    if (n < -kMax) return -std::numeric_limits<float>::infinity();
    return float(n);
}

}  // namespace

void ScriptActivity::setTimer(const std::string& timer, double seconds) {
    // The limit holds back new names only: with the table full, a timer already in it can still be
    // set again. timersFull_ keeps the message to the first refusal.
    if (timers.size() >= kMaxTimers && !timers.count(timer)) {
        if (!timersFull_)
            actions.log("Guion " + name + ": más de " + std::to_string(kMaxTimers) + " temporizadores; se ignora «" +
                        timer + "» y los que sigan");
        timersFull_ = true;
        return;
    }
    timers[timer] = seconds;
}

void ScriptActivity::installHost() {
    // The closures hold the activity weakly, so a function value that outlives it finds the lock
    // empty instead of following a dangling pointer.
    const std::weak_ptr<ScriptActivity*> weak = alive_;
    // A host function acting on the activity while it exists; afterwards it does nothing. It
    // never throws. The texts it is given are printed, copied or kept: a call whose texts no
    // longer fit in the run's allowance does nothing, so a handler cannot move unbounded text at
    // a few instructions a call.
    auto host = [weak](std::string key, std::function<Results(ScriptActivity&, const Args&)> act) {
        return newLuaNative(key, [weak, act = std::move(act)](const Args& args) -> Results {
            const std::shared_ptr<ScriptActivity*> self = weak.lock();
            if (!self) return {};
            ScriptActivity& activity = **self;
            int64_t bytes = 0;
            // Only text arguments are charged: a call with "abc", 5 and "de" costs 5 bytes.
            for (const LuaValue& v : args)
                if (const std::string* s = v.str()) bytes += int64_t(s->size());
            // The test comes before the subtraction, so a refused call costs nothing and the
            // allowance cannot go below zero here. With 10 bytes left, a 12-byte call is dropped
            // and a later 4-byte one still runs, leaving 6.
            if (bytes > activity.hostTextLeft) return {};
            activity.hostTextLeft -= bytes;
            return act(activity, args);
        });
    };
    // Wraps a function without results as a host function that hands the script an empty result
    // list.
    auto action = [&](std::string key, std::function<void(ScriptActivity&, const Args&)> act) {
        return host(std::move(key), [act = std::move(act)](ScriptActivity& a, const Args& args) {
            act(a, args);
            return Results{};
        });
    };
    // A script makes a stub at every read of an unknown name and may keep them all: each counts
    // against the interpreter's memory with the three copies of its name it holds.
    auto stub = [host, weak](const std::string& prefix, const std::string& key) {
        std::shared_ptr<LuaNativeBox> fn = host(key, [prefix, key](ScriptActivity& a, const Args&) {
            // The size test comes first, so the set stops growing at kMaxWarned names; beyond
            // that, new names are ignored without a message. A name already in the set is not
            // logged again.
            if (a.warned.size() < kMaxWarned && a.warned.insert(prefix + key).second)
                a.actions.log("Guion " + a.name + ": " + prefix + key + " aún sin equivalente (se ignora)");
            return Results{};
        });
        // For "Game." and "Foo" the charge is the size of the box plus 5 + 2 * 3 = 11 bytes. If
        // the activity is already gone the stub is still returned, uncharged.
        if (const std::shared_ptr<ScriptActivity*> self = weak.lock())
            (*self)->vm.heap.count(fn->charge, int64_t(sizeof(LuaNativeBox) + prefix.size() + 2 * key.size()));
        return fn;
    };

    const std::shared_ptr<LuaTable> game = vm.heap.table(), debug = vm.heap.table();
    LuaTable& globals = *vm.globals;
    globals.set("Game", game);
    globals.set("Debug", debug);
    game->missing = [stub](const std::string& key) { return LuaValue(stub("Game.", key)); };
    globals.missing = [stub](const std::string& key) {
        // Only names starting with A to Z get a stub, so a script that tests an unset lowercase
        // variable still sees nil. An unset capitalised name reads as a function, and so counts as
        // true in a condition.
        return !key.empty() && key[0] >= 'A' && key[0] <= 'Z' ? LuaValue(stub("", key)) : LuaValue();
    };

    debug->set("Print", action("Print", [](ScriptActivity& a, const Args& args) {
        std::string line = "Guion: ";
        for (size_t i = 0; i < args.size(); ++i) {
            const LuaValue& v = args[i];
            if (i > 0) line += ' ';
            if (const double* n = v.num()) line += LuaValue::format(*n);
            else if (const std::string* s = v.str()) line += *s;
            else line += v.debug();
        }
        a.actions.log(line);
    }));

    // Only records the wanted state, so the handler runs on after the call and a second call
    // replaces the first.
    globals.set("ChangeState", action("ChangeState", [](ScriptActivity& a, const Args& args) {
        a.pendingState = argText(args, 0);
    }));
    // A missing argument reads as 0 and is passed on as 0; only a number argInteger cannot
    // represent drops the call. EAddSMS and the two AI control functions follow the same rule.
    globals.set("ECellCall", action("ECellCall", [](ScriptActivity& a, const Args& args) {
        if (const auto n = argInteger(args, 0)) a.actions.cellCall(*n);
    }));
    globals.set("EAddSMS", action("EAddSMS", [](ScriptActivity& a, const Args& args) {
        if (const auto n = argInteger(args, 0)) a.actions.sms(*n);
    }));
    globals.set("E911Call", action("E911Call", [](ScriptActivity& a, const Args&) { a.actions.call911(); }));
    globals.set("EDispIntroRace", action("EDispIntroRace", [](ScriptActivity& a, const Args&) { a.actions.introRace(); }));
    globals.set("EBailPursuit", action("EBailPursuit", [](ScriptActivity& a, const Args&) { a.actions.bailPursuit(); }));
    globals.set("EFadeScreenNoLoadingBarOn",
                action("EFadeScreenNoLoadingBarOn", [](ScriptActivity& a, const Args&) { a.actions.fade(true); }));
    globals.set("EFadeScreenNoLoadingBarOff",
                action("EFadeScreenNoLoadingBarOff", [](ScriptActivity& a, const Args&) { a.actions.fade(false); }));
    globals.set("ENISNukeSmack", action("ENISNukeSmack", [](ScriptActivity& a, const Args& args) {
        a.actions.nukeSmack({argFloat(args, 0), argFloat(args, 1), argFloat(args, 2)}, argFloat(args, 3));
    }));

    // Setting a timer that exists replaces its seconds, and leaving the seconds out sets it to 0.
    game->set("SetTimer", action("SetTimer", [](ScriptActivity& a, const Args& args) {
        a.setTimer(argText(args, 0), argNumber(args, 1));
    }));
    game->set("KillTimer", action("KillTimer", [](ScriptActivity& a, const Args& args) { a.timers.erase(argText(args, 0)); }));
    game->set("GetPlayerElement", host("GetPlayerElement", [](ScriptActivity& a, const Args&) {
        return Results{LuaValue(a.player)};
    }));
    game->set("ForceAIControl", action("ForceAIControl", [](ScriptActivity& a, const Args& args) {
        if (const auto n = argInteger(args, 0)) a.actions.forceAIControl(*n, true);
    }));
    game->set("ClearAIControl", action("ClearAIControl", [](ScriptActivity& a, const Args& args) {
        if (const auto n = argInteger(args, 0)) a.actions.forceAIControl(*n, false);
    }));
    // The amount is the second argument; the first is not read.
    game->set("SabotageEngine", action("SabotageEngine", [](ScriptActivity& a, const Args& args) {
        a.actions.sabotageEngine(argFloat(args, 1));
    }));
    game->set("SetCopsEnabled", action("SetCopsEnabled", [](ScriptActivity& a, const Args& args) {
        a.actions.setCopsEnabled(argFlag(args));
    }));
    game->set("SpawnCop", action("SpawnCop", [](ScriptActivity& a, const Args& args) {
        const std::optional<glm::vec3> pos = args.empty() ? std::nullopt : a.position(args[0]);
        if (!pos) return;
        float rotation = 0;
        // Relies on a.position answering only for a table whose CollectionName is text or a
        // number. If position is ever made to accept more, both dereferences here need their own
        // checks.
        const LuaValue named = (*args[0].table())["CollectionName"];
        const std::string collection = named.str() ? *named.str() : LuaValue::format(*named.num());
        // Only the collection's own Rotation counts, not one inherited from its parent chain. When
        // it is absent or not a number the rotation stays 0.
        const GameplayValue* r = a.lib->own(collection, "Rotation");
        if (r && r->kind == GameplayValue::Kind::number) rotation = argFloat({LuaValue(r->number)}, 0);
        a.actions.spawnCop(*pos, rotation, argText(args, 1));
    }));
    game->set("NoNewPursuitsOrCops",
              action("NoNewPursuitsOrCops", [](ScriptActivity& a, const Args&) { a.actions.noNewPursuits(); }));
    game->set("Fade", action("Fade", [](ScriptActivity& a, const Args&) { a.actions.fade(true); }));
    game->set("JumpToCarLot", action("JumpToCarLot", [](ScriptActivity& a, const Args&) { a.actions.jumpToCarLot(); }));
    game->set("DoSafeHouseIntro", action("DoSafeHouseIntro", [](ScriptActivity& a, const Args& args) {
        // Unlike SpawnCop, a call without a usable position still goes through, with none in its
        // place; NavigatePlayerTo does the same.
        a.actions.safeHouseIntro(args.empty() ? std::nullopt : a.position(args[0]));
    }));
    game->set("ShowGPS", action("ShowGPS", [](ScriptActivity& a, const Args& args) { a.actions.showGPS(argFlag(args)); }));
    game->set("NavigatePlayerTo", action("NavigatePlayerTo", [](ScriptActivity& a, const Args& args) {
        a.actions.navigateTo(args.empty() ? std::nullopt : a.position(args[0]));
    }));
    // Once the activity is gone it answers false, not nothing.
    game->set("SkipCareerIntro", newLuaNative("SkipCareerIntro", [weak](const Args&) {
        // Built without the host wrapper, whose answer for a gone activity is an empty list. The
        // call is therefore not charged to the text allowance either.
        const std::shared_ptr<ScriptActivity*> self = weak.lock();
        return Results{LuaValue(self && (*self)->actions.skipCareerIntro())};
    }));
    // Spelt as the game's scripts spell it.
    game->set("NotifyActivityFinsihed",
              action("NotifyActivityFinsihed", [](ScriptActivity& a, const Args&) { a.actions.activityFinished(); }));
}

}  // namespace sorvanne
