#pragma once

// The script objects one interpreter made. Values are reference counted, so a table that holds
// itself or two closures that capture each other would never be freed; the heap finds such
// cycles that nothing outside them reaches any more and empties them. It also caps how many
// objects one interpreter keeps alive, so a script cannot fill memory one small object at a time.

#include "script/LuaValue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sorvanne {

class LuaHeap {
public:
    // Objects one interpreter may keep alive at once; the game's scripts keep a few hundred.
    static constexpr size_t kMaxObjects = 500000;

    LuaHeap() = default;
    LuaHeap(const LuaHeap&) = delete;
    LuaHeap& operator=(const LuaHeap&) = delete;

    std::shared_ptr<LuaTable> table();
    std::shared_ptr<LuaClosure> closure(std::shared_ptr<const LuaProto> proto);
    std::shared_ptr<LuaBox> box(LuaValue v);
    // Counts in an object made elsewhere (the host's own tables).
    void adopt(const std::shared_ptr<LuaTable>& t);

    // Empties every unreachable cycle: an object counts as reachable when something other than
    // the heap's own objects holds it (a register, the host, a table of another heap) or when a
    // reachable object holds it. Safe at any time. Returns how many objects it emptied.
    size_t collect();
    // Objects made through this heap and still alive, as of the last check.
    size_t tracked() const { return tables_.size() + closures_.size() + boxes_.size(); }

private:
    // Drops dead entries, collects when the live ones have grown, and refuses past the cap.
    void check();
    void prune();

    std::vector<std::weak_ptr<LuaTable>> tables_;
    std::vector<std::weak_ptr<LuaClosure>> closures_;
    std::vector<std::weak_ptr<LuaBox>> boxes_;
    size_t nextCheck_ = kFirstCheck;
    static constexpr size_t kFirstCheck = 4096;
};

}  // namespace sorvanne
