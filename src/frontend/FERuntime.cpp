/*
 * Runs a front-end package: live objects over a shared definition, the messages between them, and
 * the keyed scripts that move them. The constructor copies each object's float slots, links the
 * parents and puts the starting scripts at time 0. From then on processMessages takes messages off
 * the queue and finds the matching responses, and run carries out their steps, which may start
 * scripts, post more messages or move the focus. evaluate lets a script's tracks write into the
 * slots, except those that write has locked. Objects and scripts are reached by plain pointers
 * into the package and its definition, so neither may go away first.
 */
#include "frontend/FERuntime.h"

#include "core/Warn.h"
#include "frontend/FEAssets.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace sorvanne {

// Sets slots by hand and locks them, so that evaluate keeps these values over the running script
// until startScript clears the locks. It is all or nothing: four values from slot 10 need at least
// 14 slots, otherwise nothing is written or locked.
void FEObj::write(int first, std::initializer_list<float> values) {
    if (data.size() < size_t(first) + values.size()) return;
    int slot = first;
    for (const float v : values) {
        data[size_t(slot)] = v;
        locked.insert(slot++);
    }
}

// Replaces the whole rotation with a turn about z, stored as x, y, z, w in slots 10 to 13. A
// quaternion takes half the angle: 90 degrees gives about 0.707 for both z and w.
void FEObj::setRotationZ(float degrees) {
    const float h = degrees * 3.1415925f / 180.0f * 0.5f;
    write(10, {0.0f, 0.0f, std::sin(h), std::cos(h)});
}

// The lowest byte goes to slot 0, and values stay in 0 to 255. 0x80FF4020 is stored as 32, 64,
// 255, 128, which color() hands back as 255, 64, 32, 128.
void FEObj::setColor(uint32_t c) {
    write(0, {float(c & 0xFF), float(c >> 8 & 0xFF), float(c >> 16 & 0xFF), float(c >> 24 & 0xFF)});
}

// glm's constructor takes w first, while the slots keep it last. An object with too few slots
// counts as unrotated.
glm::quat FEObj::rot() const {
    if (data.size() < 14) return glm::quat(1, 0, 0, 0);
    return glm::quat(data[13], data[10], data[11], data[12]);
}

glm::vec4 FEObj::color() const {
    if (data.size() < 4) return glm::vec4(0);
    return glm::vec4(data[2], data[1], data[0], data[3]);
}

// The result points into the definition and stays valid as long as that does.
const FEJScript* FEObj::findScript(uint32_t id) const {
    for (const FEJScript& s : def->scripts)
        if (s.id == id) return &s;
    return nullptr;
}

// Gives null when the store has no such package. The new package keeps a plain pointer to assets,
// which therefore has to outlive it.
std::unique_ptr<FEPackageRT> FEPackageRT::make(const std::string& name, FEAssets& assets) {
    auto def = assets.package(name);
    if (!def) return nullptr;
    return std::make_unique<FEPackageRT>(std::move(def), &assets);
}

namespace {

// The root of an object's tree while parents are being linked, with path halving.
size_t treeRoot(std::vector<size_t>& up, size_t i) {
    while (up[i] != i) i = up[i] = up[up[i]];
    // An index that names itself is a root. The steps on the way were relinked further up, so the
    // table serves to find roots and not direct parents.
    return i;
}

// Told once a package name, however often its screen is shown.
void tellObjectsLeftOut(const std::string& name, size_t count) {
    static std::mutex lock;
    static std::set<std::string> told;
    {
        // The lock covers the check and the insert, so two threads cannot both tell the same name;
        // warn runs after it is released.
        const std::lock_guard guard(lock);
        if (!told.insert(name).second) return;
    }
    warn("Pelm: " + name + ": " + std::to_string(count) + " objetos, más de los " +
         std::to_string(FEPackageRT::kMaxObjects) + " que caben en un fotograma; se usan los primeros");
}

}  // namespace

// The parameter is moved into def, so name reads def instead; this needs def declared before name,
// as members are initialised in declaration order. The body goes in passes, because links need all
// objects to exist and the hidden flags need the links.
FEPackageRT::FEPackageRT(std::shared_ptr<const FEJPackage> definition, FEAssets* store)
    : def(std::move(definition)), name(def->name), assets(store) {
    const auto& objects = def->objects;
    // The larger count decides, so a definition that declares more objects than it lists is told
    // about too.
    if (std::max(objects.size(), def->objectCount) > kMaxObjects)
        tellObjectsLeftOut(name, std::max(objects.size(), def->objectCount));
    const size_t kept = std::min(objects.size(), kMaxObjects);
    all.reserve(kept);
    for (size_t i = 0; i < kept; ++i) {
        const FEJObject& d = objects[i];
        auto obj = std::make_shared<FEObj>();
        // Points into the shared definition, which def keeps alive; data and flags are copied, so
        // changes stay within this package.
        obj->def = &d;
        obj->index = int(i);
        obj->data = d.data;
        obj->flags = d.flags;
        // An index outside the resources leaves the handle as it was; a hash that does not parse
        // gives 0.
        if (d.resIndex >= 0 && d.resIndex < int64_t(def->resources.size()))
            obj->handle = parseHex32(def->resources[size_t(d.resIndex)].hash).value_or(0);
        if (d.multi) obj->multiTex = d.multi->tex;
        if (d.string) obj->label = d.string->label;
        // If a guid occurs twice, the later object takes its place here, and messages and parent
        // links reach that one.
        byGuid[d.guid] = obj.get();
        all.push_back(std::move(obj));
    }

    // A parent link that would close a loop is refused: that object stays at the top level.
    std::vector<size_t> up(all.size());
    for (size_t i = 0; i < up.size(); ++i) up[i] = i;
    int loops = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        FEObj& obj = *all[i];
        FEObj* parent = nullptr;
        // A parent may come later in the list than its child. A guid that is not found, perhaps
        // because its object was beyond the limit, leaves the child at the top level.
        if (obj.def->parent)
            if (const auto it = byGuid.find(*obj.def->parent); it != byGuid.end()) parent = it->second;
        // Object i is not linked yet, so it is still its own root; if the parent's root is i, the
        // parent already hangs below it. When 0 and 1 name each other, 0 is linked under 1, then 1
        // finds itself as the root of 0 and is refused. An object naming itself is caught the same
        // way.
        if (parent && treeRoot(up, size_t(parent->index)) == i) {
            ++loops;
            parent = nullptr;
        }
        if (parent) {
            obj.parent = parent;
            parent->children.push_back(&obj);
            up[i] = size_t(parent->index);
        } else {
            roots.push_back(&obj);
        }
    }
    if (loops > 0)
        warn("Pelm: " + name + ": " + std::to_string(loops) + " objetos cierran un ciclo de padres; quedan en la raíz");

    std::vector<FEObj*> stack;
    for (const auto& obj : all) {
        // Hiding for good passes to all descendants, whatever their type. The definition's flag is
        // tested, so objects that just inherited it do not start another walk, and the refused
        // loops guarantee that each walk ends.
        if (!(obj->def->flags & FEFlag::hiddenForGood)) continue;
        stack.assign(1, obj.get());
        while (!stack.empty()) {
            FEObj* o = stack.back();
            stack.pop_back();
            o->flags |= FEFlag::hidden | FEFlag::hiddenForGood;
            stack.insert(stack.end(), o->children.begin(), o->children.end());
        }
    }

    for (const auto& obj : all) {
        // The init script is preferred, then the first one listed. Evaluating at time 0 gives the
        // slots their opening values; without a script evaluate leaves the definition's data.
        obj->script = obj->findScript(FEMsg::initScript);
        if (!obj->script && !obj->def->scripts.empty()) obj->script = &obj->def->scripts.front();
        obj->time = 0;
        evaluate(*obj);
    }
}

// The first match in definition order, or null; names may repeat, which is what findAll is for.
FEObj* FEPackageRT::find(uint32_t nameHash) const {
    for (const auto& obj : all)
        if (obj->def->nameHash == nameHash) return obj.get();
    return nullptr;
}

std::vector<FEObj*> FEPackageRT::findAll(uint32_t nameHash) const {
    std::vector<FEObj*> found;
    for (const auto& obj : all)
        if (obj->def->nameHash == nameHash) found.push_back(obj.get());
    return found;
}

// Goes down through groups alone, not through children of other types. Showing a group also shows
// members that were hidden one by one, but not those hidden for good.
void FEPackageRT::setVisible(FEObj* obj, bool show) {
    if (!obj) return;
    std::vector<FEObj*> stack{obj};
    while (!stack.empty()) {
        FEObj* o = stack.back();
        stack.pop_back();
        if (!show) o->flags |= FEFlag::hidden;
        else if (!(o->flags & FEFlag::hiddenForGood)) o->flags &= ~FEFlag::hidden;
        if (o->def->type == FEObjType::group) stack.insert(stack.end(), o->children.rbegin(), o->children.rend());
    }
}

std::shared_ptr<FEObj> FEPackageRT::owning(FEObj* obj) const {
    if (!obj) return nullptr;
    for (const auto& o : all)
        if (o.get() == obj) return o;
    return nullptr;
}

// Queues the message; nothing is delivered here. The sender's index gives its shared pointer
// directly, once the slot is checked to hold that very object; otherwise owning searches for it.
// The message does not keep its sender alive.
void FEPackageRT::post(uint32_t id, uint32_t target, FEObj* from) {
    FEMessage message{id, {}, target};
    if (from) {
        if (from->index >= 0 && size_t(from->index) < all.size() && all[size_t(from->index)].get() == from)
            message.from = all[size_t(from->index)];
        else
            message.from = owning(from);
    }
    queue.push_back(std::move(message));
}

// The old button's unfocus is queued before the new one's focus, and currentButton has changed by
// the time either is delivered.
void FEPackageRT::setCurrentButton(FEObj* obj, bool messages) {
    if (messages) {
        if (currentButton) post(FEMsg::unfocus, currentButton->def->guid);
        if (obj) post(FEMsg::focus, obj->def->guid);
    }
    currentButton = obj;
}

// Always sends the messages, even when the focus stays on the same object; null leaves nothing
// focused.
void FEPackageRT::moveFocus(FEObj* to) {
    if (currentButton) post(FEMsg::unfocus, currentButton->def->guid);
    if (to) post(FEMsg::focus, to->def->guid);
    currentButton = to;
}

void FEPackageRT::runFirst(const std::vector<FEJResponse>& responses, uint32_t msg, FEObj* obj) {
    for (const FEJResponse& r : responses)
        if (r.msg == msg) {
            run(r, obj);
            return;
        }
}

// Messages posted while others are handled join the same queue and may be delivered in this call.
// The limit stops responses that keep answering each other from running forever; what is left
// waits for the next call.
void FEPackageRT::processMessages() {
    for (int delivered = 0; delivered < kMessagesPerCall && !queue.empty(); ++delivered) {
        // Taken off before it is handled, since handling may add to the queue.
        const FEMessage m = std::move(queue.front());
        queue.pop_front();
        switch (m.target) {
            case FEMsg::toPackage:
            case FEMsg::toPackageAndTargets: {
                // The package's own responses run without an object, so steps that start a script
                // do nothing there.
                runFirst(def->responses, m.id, nullptr);
                const auto t = std::find_if(def->targets.begin(), def->targets.end(),
                                            [&](const FEJTarget& e) { return e.msg == m.id; });
                if (t != def->targets.end())
                    for (const uint32_t guid : t->guids)
                        if (const auto it = byGuid.find(guid); it != byGuid.end())
                            runFirst(it->second->def->responses, m.id, it->second);
                break;
            }
            case FEMsg::toPackageOnlyA:
            case FEMsg::toPackageOnlyB:
                runFirst(def->responses, m.id, nullptr);
                break;
            case FEMsg::toNobodyA:
            case FEMsg::toNobodyB:
                break;
            case FEMsg::toGame:
                if (onGameMessage) {
                    // Holds the sender for the length of the callback; it is null if the sender is
                    // gone or there was none.
                    const auto sender = m.from.lock();
                    onGameMessage(m.id, sender.get());
                }
                break;
            default:
                // Any other target is read as an object's guid, and an unknown one drops the
                // message.
                if (const auto it = byGuid.find(m.target); it != byGuid.end())
                    runFirst(it->second->def->responses, m.id, it->second);
                break;
        }
    }
}

// Starts from the beginning, even if this script is already running. The locks go before evaluate,
// otherwise values set by hand would hold against the new script.
void FEPackageRT::startScript(FEObj& obj, const FEJScript& script) {
    obj.script = &script;
    obj.time = 0;
    obj.locked.clear();
    evaluate(obj);
}

// A small interpreter: 768 and 769 open an if on the object's running script, 1280 is the else and
// 1281 the end; unknown ids are passed over. In 768, 0, 1280, 1, 1281 a failed test goes on at the
// step after 1280, while a passed one does the 0 and then jumps from 1280 to the end.
void FEPackageRT::run(const FEJResponse& response, FEObj* obj) {
    const auto& steps = response.responses;
    // From an if that failed or an else that was reached: the step after the matching else or end if.
    auto skipFrom = [&](size_t i) {
        // Counts the ifs opened on the way, so an inner else or end is not taken for the matching
        // one. If none matches, the rest of the response is skipped.
        int depth = 0;
        for (size_t k = i + 1; k < steps.size(); ++k) {
            const uint32_t id = steps[k].id;
            if (id == 768 || id == 769) ++depth;
            else if (id == 1281 && depth-- == 0) return k + 1;
            else if (id == 1280 && depth == 0) return k + 1;
        }
        return steps.size();
    };
    // Looks at the script at the moment of the step, so one started earlier in the same response
    // counts. Without an object it is false.
    auto runs = [&](uint32_t id) { return obj && obj->script && obj->script->id == id; };
    for (size_t i = 0; i < steps.size();) {
        const FEJResp& step = steps[i];
        size_t next = i + 1;
        switch (step.id) {
            case 0:
                if (obj)
                    if (const FEJScript* s = obj->findScript(step.param)) startScript(*obj, *s);
                break;
            case 1:
                post(step.param, step.target, obj);
                break;
            case 2:
                // Reaches the game at once, ahead of whatever is still in the queue.
                if (onGameMessage) onGameMessage(step.param, obj);
                break;
            case 256: {
                FEObj* to = nullptr;
                if (step.param != 0)
                    if (const auto it = byGuid.find(step.param); it != byGuid.end()) to = it->second;
                moveFocus(to);
                break;
            }
            case 768:
                if (!runs(step.param)) next = skipFrom(i);
                break;
            case 769:
                if (runs(step.param)) next = skipFrom(i);
                break;
            case 1280:
                next = skipFrom(i);
                break;
            default:
                break;
        }
        i = next;
    }
}

// Puts the script's values for one time into the slots; a time passed in at leaves obj.time alone.
void FEPackageRT::evaluate(FEObj& obj, std::optional<int64_t> at) {
    if (!obj.script) return;
    const int64_t t = at.value_or(obj.time);
    // Tracks write whole ranges of slots, so locked values are set aside first and put back
    // afterwards.
    std::vector<std::pair<int, float>> kept;
    for (const int slot : obj.locked)
        if (slot >= 0 && size_t(slot) < obj.data.size()) kept.emplace_back(slot, obj.data[size_t(slot)]);
    for (const FEJTrack& track : obj.script->tracks) FEInterp::track(track, t, obj.data);
    for (const auto& [slot, value] : kept) obj.data[size_t(slot)] = value;
}

namespace FEInterp {
namespace {

float valueAt(const FEJKey& key, int64_t i) { return i < int64_t(key.v.size()) ? key.v[size_t(i)] : 0.0f; }

// Needs four values, x, y, z, w; track checks that before calling.
glm::quat quatOf(const FEJKey& key) { return glm::quat(key.v[3], key.v[0], key.v[1], key.v[2]); }

}  // namespace

// The first key is a base and the rest are timed, in rising order. Slots are written at the very
// end, so each early return leaves them as they were.
void track(const FEJTrack& tr, int64_t t, std::vector<float>& slots) {
    if (tr.keys.empty() || tr.offset < 0 || tr.size < 4) return;
    const int64_t n = tr.size / 4;
    // Comparing n with what remains after the offset avoids a sum that could overflow.
    if (tr.offset > int64_t(slots.size()) || n > int64_t(slots.size()) - tr.offset) return;
    const FEJKey& base = tr.keys.front();
    const size_t m = tr.keys.size() - 1;
    auto timed = [&](size_t j) -> const FEJKey& { return tr.keys[j + 1]; };
    // Past the last key it gives the last one. It needs at least one timed key, so both callers
    // test m first.
    auto firstAtOrAfter = [&](int64_t time) {
        for (size_t j = 0; j < m; ++j)
            if (timed(j).t >= time) return j;
        return m - 1;
    };
    std::vector<float> out;

    // Held keys: the value stands until the next key, without adding the base. With timed keys at
    // 0, 10 and 20, time 15 takes the one at 10.
    if (tr.interp == 0) {
        const FEJKey* key = &base;
        if (t >= 0 && m > 0) {
            const size_t j = firstAtOrAfter(t);
            key = j >= 1 && t < timed(j).t ? &timed(j - 1) : &timed(j);
        }
        out = key->v;
    } else if (tr.interp == 1 || tr.interp == 3) {
        if (m == 0) {
            for (int64_t i = 0; i < n; ++i) out.push_back(valueAt(base, i));
        } else {
            const int64_t action = tr.action & 0x7F, length = tr.length;
            int64_t tau = t;
            // Plays back after the end: with length 100, time 130 reads 70.
            if (action == 2 && length < t) tau = 2 * length - t;
            const size_t j = firstAtOrAfter(tau);
            const FEJKey& c = timed(j);
            const FEJKey* p = nullptr;
            double a = 1;
            if (j >= 1 && tau < c.t) {
                p = &timed(j - 1);
                // The share of the way from p to c: keys at 10 and 20 give 0.5 at 15. Keys less
                // than 1 apart jump to c, which avoids dividing by zero.
                const double span = double(c.t) - double(p->t);
                a = span < 1 ? 1 : (double(tau) - double(p->t)) / span;
            } else if (action == 1 && j == 0 && tau < c.t && m >= 2) {
                p = &timed(m - 1);
                // Blends across the loop from the last key to the first. With length 100, last key
                // 90 and first key 10, the gap is 20, so time 5 gives 15 / 20 = 0.75.
                const double gap = (double(length) - double(p->t)) + double(c.t);
                a = gap < 1 ? 1 : (double(tau) + double(length) - double(p->t)) / gap;
            }
            if (tr.param == 5) {
                if (base.v.size() < 4 || c.v.size() < 4 || (p && a < 1 && p->v.size() < 4)) return;
                glm::quat q = quatOf(c);
                if (p && a < 1) {
                    glm::quat from = quatOf(*p);
                    if (glm::dot(from, q) < 0) from = -from;  // the shorter way round
                    q = glm::slerp(from, q, float(a));
                }
                const glm::quat b = quatOf(base);
                // The product base * q written out, in the slots' x, y, z, w order; key rotations
                // are relative to the base.
                out = {b.w * q.x + b.x * q.w + b.y * q.z - b.z * q.y, b.w * q.y - b.x * q.z + b.y * q.w + b.z * q.x,
                       b.w * q.z + b.x * q.y - b.y * q.x + b.z * q.w, b.w * q.w - b.x * q.x - b.y * q.y - b.z * q.z};
            } else {
                const bool whole = tr.param == 1 || tr.param == 6;
                for (int64_t i = 0; i < n; ++i) {
                    const float b = valueAt(base, i), ci = valueAt(c, i);
                    if (!p) {
                        out.push_back(b + ci);
                        continue;
                    }
                    const float pi = valueAt(*p, i);
                    if (!whole) {
                        out.push_back(float(b + pi + a * (double(ci) - double(pi))));
                        continue;
                    }
                    // Moves in whole steps: halfway from 10 to 13 is trunc(1.5 + 0.5) = 2, giving
                    // 12 over a base of 0. A step that is not finite or is too large drops the
                    // whole track.
                    const double step = std::trunc(a * (double(ci) - double(pi)) + 0.5);
                    if (!std::isfinite(step) || std::fabs(step) >= 9.2e18) return;
                    out.push_back(float(double(b) + double(pi) + step));
                }
            }
        }
    } else {
        return;
    }
    // A key or quaternion may hold fewer values than the track covers; the remaining slots keep
    // theirs.
    const size_t count = std::min(size_t(n), out.size());
    std::copy_n(out.begin(), count, slots.begin() + tr.offset);
}

}  // namespace FEInterp

}  // namespace sorvanne
