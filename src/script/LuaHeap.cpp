#include "script/LuaHeap.h"

#include "script/Lua50.h"

#include <algorithm>
#include <unordered_map>

namespace sorvanne {
namespace {

const void* objectOf(const LuaValue& v) {
    if (const auto* t = v.tableRef()) return t->get();
    if (const auto* c = v.closure()) return c->get();
    return nullptr;
}

template <class T>
void dropDead(std::vector<std::weak_ptr<T>>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const std::weak_ptr<T>& w) { return w.expired(); }), list.end());
}

template <class T>
std::vector<std::shared_ptr<T>> lockAll(const std::vector<std::weak_ptr<T>>& list) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(list.size());
    for (const std::weak_ptr<T>& w : list)
        if (std::shared_ptr<T> s = w.lock()) out.push_back(std::move(s));
    return out;
}

}  // namespace

std::shared_ptr<LuaTable> LuaHeap::table() {
    std::shared_ptr<LuaTable> t = newLuaTable();
    adopt(t);
    return t;
}

void LuaHeap::adopt(const std::shared_ptr<LuaTable>& t) {
    count(t->charge, int64_t(sizeof(LuaTable)));
    tables_.push_back(t);
    made();
}

void LuaHeap::made() {
    if (full_ || tracked() >= nextCheck_) check();
}

std::shared_ptr<LuaClosure> LuaHeap::closure(std::shared_ptr<const LuaProto> proto) {
    auto c = std::make_shared<LuaClosure>();
    c->upvals.reserve(size_t(proto->nups));
    count(c->charge, int64_t(sizeof(LuaClosure) + size_t(proto->nups) * sizeof(std::shared_ptr<LuaBox>)));
    c->proto = std::move(proto);
    closures_.push_back(c);
    made();
    return c;
}

std::shared_ptr<LuaBox> LuaHeap::box(LuaValue v) {
    auto b = std::make_shared<LuaBox>();
    count(b->charge, int64_t(sizeof(LuaBox)));
    b->v = std::move(v);
    boxes_.push_back(b);
    made();
    return b;
}

LuaValue LuaHeap::text(std::string s) {
    auto t = std::make_shared<LuaText>(std::move(s));
    count(t->charge, int64_t(sizeof(LuaText) + t->s.capacity()));
    return LuaValue(std::shared_ptr<const LuaText>(std::move(t)));
}

void LuaHeap::count(LuaCharge& charge, int64_t bytes) const {
    charge.attach(meter_);
    charge.add(bytes + kObjectOverhead);
}

bool LuaHeap::collectAndMeasure() {
    collect();
    const bool fits = meter_->bytes <= kMaxBytes;
    // Still past the limit: the next look collects again rather than let it grow.
    collectAt_ = fits ? std::max(kMaxBytes, meter_->bytes + kMaxBytes / 8) : kMaxBytes;
    return fits;
}

void LuaHeap::prune() {
    dropDead(tables_);
    dropDead(closures_);
    dropDead(boxes_);
}

void LuaHeap::check() {
    prune();
    // Mostly alive: some of it may be cycles nobody reaches.
    if (tracked() >= nextCheck_ / 2) {
        collect();
        prune();
    }
    full_ = tracked() > kMaxObjects;
    // The next look when the objects have doubled: each look costs the live ones, so looks
    // nearer together would make a script near the cap quadratic.
    nextCheck_ = std::max(kFirstCheck, 2 * tracked());
}

size_t LuaHeap::collect() {
    prune();
    // Held for the walk, so nothing is freed while it looks; these references are not counted.
    const std::vector<std::shared_ptr<LuaTable>> tables = lockAll(tables_);
    const std::vector<std::shared_ptr<LuaClosure>> closures = lockAll(closures_);
    const std::vector<std::shared_ptr<LuaBox>> boxes = lockAll(boxes_);
    const size_t nt = tables.size(), nc = closures.size(), n = nt + nc + boxes.size();
    std::unordered_map<const void*, size_t> index;
    index.reserve(n);
    std::vector<int64_t> outside(n);
    for (size_t i = 0; i < nt; ++i) index.emplace(tables[i].get(), i), outside[i] = tables[i].use_count() - 1;
    for (size_t i = 0; i < nc; ++i) index.emplace(closures[i].get(), nt + i), outside[nt + i] = closures[i].use_count() - 1;
    for (size_t i = 0; i < boxes.size(); ++i)
        index.emplace(boxes[i].get(), nt + nc + i), outside[nt + nc + i] = boxes[i].use_count() - 1;

    // Calls visit with the heap index of every object node i holds.
    auto children = [&](size_t i, auto&& visit) {
        auto at = [&](const void* p) {
            if (!p) return;
            if (const auto found = index.find(p); found != index.end()) visit(found->second);
        };
        if (i < nt) {
            for (const auto& [key, value] : tables[i]->hash) {
                if (const auto* o = std::get_if<std::shared_ptr<const void>>(&key.k)) at(o->get());
                at(objectOf(value));
            }
        } else if (i < nt + nc) {
            for (const std::shared_ptr<LuaBox>& b : closures[i - nt]->upvals) at(b.get());
        } else {
            at(objectOf(boxes[i - nt - nc]->v));
        }
    };
    // What is left of each count after the references among the heap's own objects are taken
    // off is held from outside.
    for (size_t i = 0; i < n; ++i) children(i, [&](size_t j) { --outside[j]; });
    std::vector<char> reached(n, 0);
    std::vector<size_t> work;
    for (size_t i = 0; i < n; ++i)
        if (outside[i] > 0) reached[i] = 1, work.push_back(i);
    while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        children(i, [&](size_t j) {
            if (!reached[j]) reached[j] = 1, work.push_back(j);
        });
    }
    size_t emptied = 0;
    for (size_t i = 0; i < n; ++i) {
        if (reached[i]) continue;
        ++emptied;
        if (i < nt) {
            tables[i]->clear();
        } else if (i < nt + nc) {
            LuaClosure& c = *closures[i - nt];
            for (std::shared_ptr<LuaBox>& b : c.upvals) LuaFree::later(b);
            c.upvals.clear();
        } else {
            LuaFree::later(boxes[i - nt - nc]->v);
            boxes[i - nt - nc]->v = LuaValue();
        }
    }
    LuaFree::drain();
    return emptied;
}

}  // namespace sorvanne
