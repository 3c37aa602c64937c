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
    void press(KeySet& keys, std::uint16_t code);
    void release(KeySet& keys, std::uint16_t code);
    // A frame has read `keys`: the changes held back for it go through.
    void read(KeySet& keys);

private:
    KeySet unread_;    // went down since a frame last read the keys
    KeySet heldBack_;  // let go before a frame saw them down
    KeySet upUnread_;  // let go since a frame last read the keys
    std::unordered_map<std::uint16_t, bool> queued_;  // pressed before a frame saw them up; still held
};

}  // namespace sorvanne
