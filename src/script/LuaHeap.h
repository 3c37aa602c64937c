#pragma once

// The script objects one interpreter made. Values are reference counted, so a table that holds
// itself or two closures that capture each other would never be freed; the heap finds such
// cycles that nothing outside them reaches any more and empties them. It also caps how many
// objects one interpreter keeps alive, so a script cannot fill memory one small object at a time,
// and meters the bytes its objects, their entries and the texts its scripts build take.

#include "script/LuaValue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sorvanne {

class LuaHeap {
public:
    // Objects one interpreter may keep alive; the game's scripts keep a few hundred. The heap
    // looks whenever its objects have doubled, so at most about twice this is ever alive.
    static constexpr size_t kMaxObjects = 500000;
    // Bytes one interpreter may keep alive; the game's scripts keep well under a megabyte.
    static constexpr int64_t kMaxBytes = int64_t(128) << 20;
    // What an object takes besides its own size: the shared count, the allocator's header and
    // the heap's note of it.
    static constexpr int64_t kObjectOverhead = 64;

    LuaHeap() = default;
    LuaHeap(const LuaHeap&) = delete;
    LuaHeap& operator=(const LuaHeap&) = delete;

    std::shared_ptr<LuaTable> table();
    std::shared_ptr<LuaClosure> closure(std::shared_ptr<const LuaProto> proto);
    std::shared_ptr<LuaBox> box(LuaValue v);
    // A text a script built, counted while any value holds it.
    LuaValue text(std::string s);
    // Counts `bytes` of an object made elsewhere, and the object's overhead, while it lives.
    void count(LuaCharge& charge, int64_t bytes) const;
    // Counts in an object made elsewhere.
    void adopt(const std::shared_ptr<LuaTable>& t);
    // More than kMaxObjects were alive at the last look. Making objects never fails (the host
    // makes them too); the interpreter refuses to run on while this holds, and every object
    // made meanwhile looks again.
    bool full() const { return full_; }
    // Whether what is alive fits in kMaxBytes. Past a threshold it collects first, so garbage
    // never stops a script; the threshold then sits kMaxBytes / 8 above what was left (and at
    // least at kMaxBytes), so each collection follows that much allocation.
    bool roomLeft() { return meter_->bytes <= collectAt_ || collectAndMeasure(); }
    // Bytes counted alive: what died is taken off at once, unreachable cycles at a collection.
    int64_t bytes() const { return meter_->bytes; }

    // Empties every unreachable cycle: an object counts as reachable when something other than
    // the heap's own objects holds it (a register, the host, a table of another heap) or when a
    // reachable object holds it. Safe at any time. Returns how many objects it emptied.
    size_t collect();
    // Objects made through this heap and still alive, as of the last check.
    size_t tracked() const { return tables_.size() + closures_.size() + boxes_.size(); }

private:
    bool collectAndMeasure();
    void made();
    // Drops dead entries, collects when the live ones have grown, and notes whether the cap is passed.
    void check();
    void prune();

    std::vector<std::weak_ptr<LuaTable>> tables_;
    std::vector<std::weak_ptr<LuaClosure>> closures_;
    std::vector<std::weak_ptr<LuaBox>> boxes_;
    size_t nextCheck_ = kFirstCheck;
    const std::shared_ptr<LuaMeter> meter_ = std::make_shared<LuaMeter>();
    int64_t collectAt_ = kMaxBytes;
    bool full_ = false;
    static constexpr size_t kFirstCheck = 4096;
};

}  // namespace sorvanne
