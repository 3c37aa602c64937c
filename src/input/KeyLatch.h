#pragma once

#include "input/KeySet.h"

#include <deque>
#include <iterator>
#include <unordered_map>

namespace sorvanne {

// The window's key events between two frames. Readers compare the keys held with their last look
// once a frame, so each key changes at most once a frame: a change that comes before a frame has
// seen the last one waits for the next frame. A tap shorter than a frame still counts, and so
// does each of several taps inside one frame.
class KeyLatch {
public:
    void press(KeySet& keys, std::uint16_t code) { change(keys, code, true); }
    void release(KeySet& keys, std::uint16_t code) { change(keys, code, false); }

    // A frame has read `keys`: each key takes its next waiting state.
    void read(KeySet& keys) {
        unread_.clear();
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            set(keys, it->first, it->second.front());
            it->second.pop_front();
            it = it->second.empty() ? waiting_.erase(it) : std::next(it);
        }
    }

private:
    // A key hammered faster than frames come keeps this many changes, the last one always.
    static constexpr size_t kMaxWaiting = 16;

    void change(KeySet& keys, std::uint16_t code, bool down) {
        const auto it = waiting_.find(code);
        const bool last = it != waiting_.end() ? it->second.back() : keys.count(code) > 0;
        if (last == down) return;  // a held key's repeats
        if (it == waiting_.end() && !unread_.count(code)) {
            set(keys, code, down);
            return;
        }
        std::deque<bool>& queue = waiting_[code];
        if (queue.size() < kMaxWaiting)
            queue.push_back(down);
        else
            queue.back() = down;
    }
    void set(KeySet& keys, std::uint16_t code, bool down) {
        if (down)
            keys.insert(code);
        else
            keys.erase(code);
        unread_.insert(code);
    }

    KeySet unread_;  // changed since a frame last read the keys
    std::unordered_map<std::uint16_t, std::deque<bool>> waiting_;  // states for the frames after the next
};

}  // namespace sorvanne
