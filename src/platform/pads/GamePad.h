#pragma once

// Game-controller pads over SDL2; SDL stays inside this module.

#include "platform/pads/GamePadSnapshot.h"
#include "platform/pads/TriggerEffect.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _SDL_GameController;

namespace sorvanne::platform {

// True while the windowed program runs (SDL's video subsystem is up); pads start only then.
bool applicationRunning();

// Starts SDL's game-controller subsystem, reading pads in the background too. When SDL cannot
// start it, no pad is ever listed.
void startGamePads();
// Lets go of what startGamePads took. SDL closes the pads still open; a GamePad that outlives
// this (held past the service's stop) reads as unplugged and never closes what SDL freed.
void stopGamePads();

// Brings every pad's state and the list of plugged pads up to date.
void updateGamePads();

enum class GamePadProfile { dualSense, dualShock4, xbox, other };

// One touch-surface value that changed: surface 0 is the first finger, 1 the second; x and y
// run −1…1 (y up), and (0, 0) means the finger lifted.
struct TouchReport {
    int surface = 0;
    float x = 0.0f;
    float y = 0.0f;
};

class GamePad {
public:
    // Instance ids of the plugged devices that SDL maps as game controllers, in device order.
    static std::vector<int> connected();
    // None when the device has gone or cannot be opened.
    static std::unique_ptr<GamePad> open(int instanceID);

    ~GamePad();
    GamePad(const GamePad&) = delete;
    GamePad& operator=(const GamePad&) = delete;

    int instanceID() const;
    bool attached() const;
    std::optional<std::string> vendorName() const;
    GamePadProfile profile() const;
    // The kind of pad in words: "DualSense", "DualShock 4", "Xbox", else SDL's family name.
    std::string productCategory() const;
    // Sticks, triggers, face and shoulder buttons, d-pad and menu button are all mapped.
    bool extendedProfile() const;
    GamePadSnapshot snapshot() const;

    // Touch-surface changes since the previous call (DualShock 4 and DualSense only).
    std::vector<TouchReport> takeTouchReports();

    bool hasLight() const;
    void setLight(float r, float g, float b);

    bool hasRumble() const;
    // Motor levels 0…1 held for the given time; false with SDL's reason when refused.
    bool rumble(float lowFrequency, float highFrequency, int milliseconds, std::string& error);

    // Player light 0…3, or −1 for none.
    void setPlayerIndex(int index);

    // Adaptive-trigger effects of a DualSense.
    void setTriggerEffects(const TriggerEffect& left, const TriggerEffect& right);

private:
    explicit GamePad(_SDL_GameController* controller);

    // Whether SDL still holds this pad: its subsystem has not stopped since the pad was opened.
    bool live() const;

    _SDL_GameController* controller_;
    int session_;  // the pad subsystem's run the pad was opened in
    TouchReport lastTouch_[2];
};

}  // namespace sorvanne::platform
