/*
 * Applies key presses and releases to the held-key set and defers those a frame would miss. A
 * press that follows an unread release is queued, and read() replays it for the next frame.
 */
#include "input/KeyLatch.h"

namespace sorvanne {

void KeyLatch::press(KeySet& keys, std::uint16_t code) {
    if (upUnread_.count(code)) {
        queued_[code] = true;
        return;
    }
    keys.insert(code);
    unread_.insert(code);
    heldBack_.erase(code);
}

void KeyLatch::release(KeySet& keys, std::uint16_t code) {
    if (const auto it = queued_.find(code); it != queued_.end()) {
        it->second = false;
    } else if (unread_.count(code)) {
        // The key stays in keys until read(), so a tap that ends before the frame is still seen.
        heldBack_.insert(code);
    } else {
        keys.erase(code);
        upUnread_.insert(code);
    }
}

void KeyLatch::read(KeySet& keys) {
    upUnread_.clear();
    for (const std::uint16_t code : heldBack_) {
        keys.erase(code);
        upUnread_.insert(code);
    }
    heldBack_.clear();
    unread_.clear();
    // The frame just read saw these keys up: their next press is the next frame's.
    for (const auto& [code, held] : queued_) {
        // A queued tap that has already ended is inserted here and erased by the next read().
        keys.insert(code);
        unread_.insert(code);
        if (!held) heldBack_.insert(code);
    }
    queued_.clear();
}

}  // namespace sorvanne
