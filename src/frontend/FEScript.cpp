// Script time, the script's end and its events.
#include "frontend/FERuntime.h"

#include <limits>

namespace sorvanne {

namespace {

// Script lengths and frame times come from files and callers: saturate rather than overflow.
int64_t saturatedAdd(int64_t a, int64_t b) {
    // The limits are compared with `hi - b` and `lo - b` because those differences cannot overflow
    // for the sign of b tested, while `a + b` could.
    constexpr int64_t hi = std::numeric_limits<int64_t>::max(), lo = std::numeric_limits<int64_t>::min();
    if (b > 0 && a > hi - b) return hi;
    if (b < 0 && a < lo - b) return lo;
    return a + b;
}

}  // namespace

// Consecutive steps share a boundary, so the range is half-open: steps 0–16 and 16–33 fire an
// event at 16 once, in the second.
void FEPackageRT::issueEvents(FEObj& obj, const FEJScript& script, int64_t from, int64_t to) {
    if (script.events.empty() || to < from) return;
    const bool endIncluded = to == script.length;
    for (const FEJEvent& e : script.events) {
        if (e.t < from || (endIncluded ? e.t > to : e.t >= to)) continue;
        if (e.target == FEMsg::toNobodyA || e.target == FEMsg::toNobodyB || e.target == FEMsg::toPackageAndTargets) {
            post(e.id, e.target);
        } else if (e.target == FEMsg::toGame) {
            if (onGameMessage) onGameMessage(e.id, &obj);
        } else if (e.id == FEMsg::buttonEvent) {
            // Target 0, or a guid no object has, leaves this null, so the event clears the current
            // button.
            FEObj* to = nullptr;
            if (e.target != 0)
                if (const auto it = byGuid.find(e.target); it != byGuid.end()) to = it->second;
            setCurrentButton(to, true);
        } else {
            post(e.id, e.target, &obj);
        }
    }
}

void FEPackageRT::step(FEObj& obj, int64_t ms) {
    if (!obj.script) return;
    const FEJScript& script = *obj.script;
    const int64_t old = obj.time, now = saturatedAdd(old, ms), length = script.length;
    obj.time = now;
    if (now < length) {
        issueEvents(obj, script, old, now);
    } else if (const FEJScript* next = script.chainTo ? obj.findScript(*script.chainTo) : nullptr) {
        // With length 100, old 90 and ms 30, the old script fires 90–100 and the next starts at
        // 20. Evaluating at the length first leaves the old script's final values in slots the
        // next one does not write.
        issueEvents(obj, script, old, length);
        const int64_t over = now - length;
        evaluate(obj, length);
        obj.script = next;
        obj.time = over;
        issueEvents(obj, *next, 0, over);
    } else {
        switch (script.flags & 3) {
            case 2:
                // The time runs over twice the length: at length 100, 230 becomes 30. A zero
                // length would make the divisor zero.
                obj.time = length < 1 ? 0 : now % saturatedAdd(length, length);
                break;
            case 1:
                if (length < 1) {
                    obj.time = 0;
                    break;
                }
                // A step from 90 to 120 over length 100 fires 90–100, then 0–20. A step spanning
                // several lengths still fires the events for one wrap only.
                issueEvents(obj, script, old, length);
                obj.time = now % length;
                issueEvents(obj, script, 0, obj.time);
                break;
            default:
                if (old <= length) issueEvents(obj, script, old, length);
                // Parking one past the length makes `old <= length` fail next time, so the end
                // events fire once.
                obj.time = saturatedAdd(length, 1);
                break;
        }
    }
    evaluate(obj);
}

void FEPackageRT::setScript(FEObj* obj, uint32_t id, bool restart) {
    if (!obj) return;
    const FEJScript* script = obj->findScript(id);
    if (!script) return;
    // No events fire here; those at time 0 fire in the next step, which starts from 0.
    if (!obj->script || obj->script->id != id || restart) obj->time = 0;
    obj->script = script;
    obj->locked.clear();
    evaluate(*obj);
}

void FEPackageRT::advance(int64_t ms) {
    age += ms;
    for (size_t i = 0; i < all.size(); ++i) step(*all[i], ms);
    // The queue runs after the loop, so a script started by a message does not also receive this
    // frame's ms.
    processMessages();
}

}  // namespace sorvanne
