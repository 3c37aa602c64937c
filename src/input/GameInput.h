#pragma once

#include "input/DriverInput.h"
#include "input/KeySet.h"
#include "input/PadState.h"

namespace sorvanne {

// The single-player driving input: the keyboard and every connected pad merged, once a frame.
class GameInput {
public:
    struct Frame {
        DriverInput driver;
        bool reset = false;  // the flags are true only in the frame of the press
        bool nextCamera = false;
        bool prevCamera = false;
        bool toggleFreeCamera = false;

        bool operator==(const Frame&) const = default;
    };

    static GameInput& shared();

    KeySet prevKeys;
    bool pendingToggle = false;  // a pad asked to toggle the free camera; cleared by its reader
    bool pendingPhoto = false;   // a pad made the two-finger tap; cleared by its reader

    // Starts the pad service when needed and merges the keys held down with all pads.
    Frame poll(const KeySet& keys);
    // The same with the pads' merged state given.
    Frame poll(const KeySet& keys, const PadState& pad);
};

// The keyboard's driving map; camera and reset keys fire when newly down against `prevKeys`.
GameInput::Frame keyboardFrame(const KeySet& keys, const KeySet& prevKeys);

}  // namespace sorvanne
