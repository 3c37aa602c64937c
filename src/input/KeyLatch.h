#pragma once

#include "input/KeySet.h"

#include <unordered_map>

namespace sorvanne {

// The window's key events between two frames. Readers compare the keys held with their last look
// once a frame, so every change must last until a frame has looked: a key that goes down and up
// again before then stays held until one has, and a key let go and pressed again before then is
// seen up by one frame and down by the next. A tap shorter than a frame still counts.
class KeyLatch {
public:
    void press(KeySet& keys, std::uint16_t code) {
        if (upUnread_.count(code)) {
            queued_[code] = true;
            return;
        }
        keys.insert(code);
        unread_.insert(code);
        heldBack_.erase(code);
    }

    void release(KeySet& keys, std::uint16_t code) {
        if (const auto it = queued_.find(code); it != queued_.end()) {
            it->second = false;
        } else if (unread_.count(code)) {
            heldBack_.insert(code);
        } else {
            keys.erase(code);
            upUnread_.insert(code);
        }
    }

    // A frame has read `keys`: the changes held back for it go through.
    void read(KeySet& keys) {
        upUnread_.clear();
        for (const std::uint16_t code : heldBack_) {
            keys.erase(code);
            upUnread_.insert(code);
        }
        heldBack_.clear();
        unread_.clear();
        // The frame just read saw these keys up: their next press is the next frame's.
        for (const auto& [code, held] : queued_) {
            keys.insert(code);
            unread_.insert(code);
            if (!held) heldBack_.insert(code);
        }
        queued_.clear();
    }

private:
    KeySet unread_;    // went down since a frame last read the keys
    KeySet heldBack_;  // let go before a frame saw them down
    KeySet upUnread_;  // let go since a frame last read the keys
    std::unordered_map<std::uint16_t, bool> queued_;  // pressed before a frame saw them up; still held
};

}  // namespace sorvanne
