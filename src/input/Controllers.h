#pragma once

#include "input/HIDPads.h"
#include "input/MenuInput.h"
#include "input/PadReading.h"
#include "input/PadState.h"
#include "platform/pads/GamePad.h"
#include "platform/pads/RumblePlayer.h"
#include "input/PadFeedback.h"

#include <array>
#include <functional>
#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

// The game's pad service: game-controller pads with touchpad gestures, light bar, rumble and
// adaptive triggers, plus the raw HID pads of `hid`, merged into one driving state.
class Controllers {
public:
    struct TouchPoint {
        float x = 0.0f;
        double t = 0.0;  // uptime seconds
    };

    // One connected pad; its identity lasts while it is connected.
    struct Pad {
        explicit Pad(std::unique_ptr<platform::GamePad> controller);

        PadIdentity identity = newPadIdentity();
        std::unique_ptr<platform::GamePad> controller;
        ButtonMemory prev;
        std::unique_ptr<platform::RumblePlayer> rumble;  // plays on `controller`
        std::optional<TouchPoint> touchStart;
        TouchPoint touchLast;
        bool twoFinger = false;
        std::optional<std::string> touchEvent;  // "dcha", "izq", "toque" or "dos", not yet consumed
        std::string lastTrigger;
        std::array<int, 3> lastLight{-1, -1, -1};
        double glanceUntil = 0.0;  // this pad alone looks back until then
    };

    // Lives for the whole process.
    static Controllers& shared();

    Controllers();

    std::vector<std::shared_ptr<Pad>> pads;  // in the order they were added
    HIDPads hid;
    bool started = false;
    glm::vec3 paint;  // the light bar's paint colour
    double clock = 0.0;
    double glanceBackUntil = 0.0;
    bool xbox360Warned = false;
    double lastUSBCheck = -10.0;
    std::map<PadIdentity, glm::vec3> lightOverride;
    std::function<void()> onPadsChanged;

    // The system uptime clock, in seconds.
    static double uptime();

    // Takes effect only while the application runs; a later call tries again.
    void start();
    // Closes every pad silently and lets the pad subsystem go, so the next start() finds the pads
    // afresh: a process that starts the service more than once (tests) gets no leftovers.
    void stop();

    PadState poll();
    std::optional<PadState> read(Pad& pad);
    // The mapping of one snapshot of the pad's controls.
    PadState read(Pad& pad, const platform::GamePadSnapshot& s);

    void applyLight(Pad& pad);
    void update(const PadFeedback& feedback);
    void feedback(const PadFeedback& f, Pad& pad);
    // The AI world's word that a pursuit started or ended: switches the light bar between chase
    // and none, unless it shows how a chase ended.
    void setPursuit(bool active);

    MenuButtons pollMenu();
    MenuButtons menuButtons(Pad& pad, const std::string& prefix);
    static MenuButtons menuButtons(Pad& pad, const platform::GamePadSnapshot& s, const std::string& prefix);

    // Rumble strength 0…1 for a car's feedback.
    static float hapticIntensity(const PadFeedback& f);

    // Touchpad reports and gesture recognition, at uptime `now`.
    static void touchMoved(Pad& pad, const platform::TouchReport& report, double now);
    static void finishTouch(Pad& pad, bool pressed, double now);

    // The platform's turn to deliver: pads plugged and unplugged (with their messages and
    // onPadsChanged), touch reports and HID input. poll(), pollMenu() and PlayerDeviceList.all()
    // run it; a call made from inside onPadsChanged does nothing.
    void pump();

private:
    void add(std::unique_ptr<platform::GamePad> controller);
    void checkXbox360();

    bool pumping_ = false;
    std::vector<int> ignored_;  // controllers without the extended layout, by instance id
};

}  // namespace sorvanne
