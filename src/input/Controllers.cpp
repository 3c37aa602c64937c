/*
 * Merges the open game pads and the HID pads into one driving state or one set of menu presses,
 * and sends rumble, light and trigger effects back to them. start must have succeeded before pump
 * does anything; poll and pollMenu pump first, so that lost pads are gone and new ones added
 * before any is read. Button presses are found by comparing with each pad's own memory of the last
 * reading. Touch reports take a longer path: pump collects them, and the next driving read turns a
 * finished touch into a gesture.
 */
#include "input/Controllers.h"

#include "core/Config.h"
#include "core/Warn.h"
#include "input/LightBarConfig.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace sorvanne {
namespace {

constexpr int kMicrosoftVendor = 0x045E;

}  // namespace

Controllers::Pad::Pad(std::unique_ptr<platform::GamePad> controller) : controller(std::move(controller)) {}

Controllers& Controllers::shared() {
    // Never destroyed: pads are closed by SDL itself when the program ends.
    static Controllers* instance = new Controllers;
    return *instance;
}

Controllers::Controllers() : paint(Config::playerPaint) {}

double Controllers::uptime() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed, so the touch and glance
    // timers stay right.
    return double(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) / 1e9;
}

void Controllers::start() {
    // Calling this again is harmless, and pollMenu does so at each poll. When the application is
    // not running yet, nothing is marked as started and a later call tries again.
    if (started || !platform::applicationRunning()) return;
    started = true;
    platform::startGamePads();
    hid.start();
    pump();  // takes the pads already plugged in
}

void Controllers::stop() {
    if (!started) return;
    // The lists let go of their pads before the platform's pad support is stopped at the end.
    pads.clear();
    hid.pads.clear();
    hid.manager.reset();
    ignored_.clear();
    lightOverride.clear();
    glanceBackUntil = 0.0;
    started = false;
    platform::stopGamePads();
}

void Controllers::pump() {
    // The guard stops a nested run: onPadsChanged is called from within this method, and a handler
    // that polls would otherwise change the list while it is being worked on.
    if (!started || pumping_) return;
    pumping_ = true;
    platform::updateGamePads();

    // Lost pads leave the list first and are reported afterwards, so a handler sees the list
    // without them and cannot disturb the erasing. This vector keeps them alive while their names
    // are read.
    std::vector<std::shared_ptr<Pad>> gone;
    std::erase_if(pads, [&](const auto& pad) {
        if (pad->controller->attached()) return false;
        gone.push_back(pad);
        return true;
    });
    for (const auto& pad : gone) {
        report("Mando desconectado: " + pad->controller->vendorName().value_or("mando"));
        if (onPadsChanged) onPadsChanged();
    }
    for (int id : platform::GamePad::connected()) {
        const bool known = std::any_of(pads.begin(), pads.end(), [&](const auto& p) { return p->controller->instanceID() == id; });
        // Pads turned down by add are remembered by id and not opened again at each pump. One that
        // fails to open is not remembered and is tried again next time.
        if (known || std::count(ignored_.begin(), ignored_.end(), id)) continue;
        if (auto controller = platform::GamePad::open(id)) add(std::move(controller));
    }

    const double now = uptime();
    for (auto& pad : pads)
        for (const auto& report : pad->controller->takeTouchReports()) touchMoved(*pad, report, now);

    hid.pump();
    pumping_ = false;
}

void Controllers::add(std::unique_ptr<platform::GamePad> controller) {
    if (!controller->extendedProfile()) {
        ignored_.push_back(controller->instanceID());
        return;
    }
    auto pad = std::make_shared<Pad>(std::move(controller));
    pads.push_back(pad);
    platform::GamePad& c = *pad->controller;
    const std::string name = c.vendorName().value_or("mando");
    report("Mando conectado: " + name + " (" + std::string(c.productCategory()) + ") · GameController");

    if (c.hasRumble()) {
        // One continuous event looped for ever; its intensity follows the car, silent at first.
        auto player = std::make_unique<platform::RumblePlayer>(c, platform::HapticEvent{1.0f, 0.3f});
        std::string error;
        if (player->start(error))
            pad->rumble = std::move(player);
        else
            report("vibración no disponible en " + name + ": " + error);
    }
    // The pad is already in the list and has its light set before the handler hears of it. A
    // rumble player that fails to start is dropped, and the pad works on without one.
    applyLight(*pad);
    if (onPadsChanged) onPadsChanged();
}

PadState Controllers::poll() {
    // Stamped before anything else, because the gestures, the glance back and the light colour
    // read during this poll all use this one time.
    clock = uptime();
    pump();
    PadState merged;
    for (auto& pad : pads)
        if (auto state = read(*pad)) merged.merge(*state);
    merged.merge(hid.poll());
    // Comes after the reads, so a tap recognised in this poll looks back at once.
    if (clock < glanceBackUntil) merged.lookBack = true;
    // The USB check runs at most about every three seconds, not each frame.
    if (started && clock - lastUSBCheck > 3.0) {
        lastUSBCheck = clock;
        checkXbox360();
    }
    return merged;
}

std::optional<PadState> Controllers::read(Pad& pad) {
    if (!pad.controller->extendedProfile()) return std::nullopt;
    return read(pad, pad.controller->snapshot());
}

PadState Controllers::read(Pad& pad, const platform::GamePadSnapshot& s) {
    PadState st;
    st.steer = deadZone(s.leftX, 0.1f, 0.9f);
    const float stick = deadZone(s.rightY, 0.2f, 0.8f);
    // The stronger of trigger and stick wins. Split by its sign, the stick can give gas or brake
    // but not both: trigger 0.4 with stick 0.7 gives gas 0.7 and leaves the brake to the left
    // trigger.
    st.gas = std::max(s.rightTrigger, std::max(stick, 0.0f));
    st.brake = std::max(s.leftTrigger, std::max(-stick, 0.0f));
    st.handBrake = s.a || s.rightShoulder ? 1.0f : 0.0f;
    st.nos = s.b;
    st.lookBack = s.leftShoulder || s.leftThumb.value_or(false) || s.touchpadButton.value_or(false);
    st.shiftUp = s.dpadUp;
    st.shiftDown = s.dpadDown;

    // Each press is sampled into its own variable before being combined, because a || between the
    // calls would skip the second one's sampling whenever the first is true.
    const bool y = newlyPressed(pad.prev, "y", s.y);
    const bool x = newlyPressed(pad.prev, "x", s.x);
    // Options is sampled only in frames in which X did not fire.
    const bool opt = !x && s.options && newlyPressed(pad.prev, "opt", *s.options);
    const bool menu = newlyPressed(pad.prev, "menu", s.menu);
    const bool dl = newlyPressed(pad.prev, "dl", s.dpadLeft);
    const bool dr = newlyPressed(pad.prev, "dr", s.dpadRight);
    st.nextCamera = y || dr;
    st.prevCamera = dl;
    st.reset = x || opt;
    st.toggleFreeCamera = menu;

    finishTouch(pad, s.touchpadButton.value_or(false), clock);
    if (pad.touchEvent) {
        const std::string gesture = *pad.touchEvent;
        // Cleared once taken, so a gesture acts in a single read.
        pad.touchEvent.reset();
        if (gesture == "dcha") {
            st.nextCamera = true;
        } else if (gesture == "izq") {
            st.prevCamera = true;
        } else if (gesture == "toque") {
            glanceBackUntil = clock + 1.0;  // a one-second look back
            pad.glanceUntil = clock + 1.0;
        } else if (gesture == "dos") {
            st.toggleFreeCamera = true;
            st.photo = true;
        }
    }
    return st;
}

// Follows one finger on surface 0 and keeps its first and latest x. Another surface only marks a
// touch already under way as two-fingered, and exact zeros in both coordinates are taken as the
// finger lifting.
void Controllers::touchMoved(Pad& pad, const platform::TouchReport& report, double now) {
    if (report.surface != 0) {
        if (pad.touchStart) pad.twoFinger = true;
        return;
    }
    if (report.x != 0.0f || report.y != 0.0f) {
        if (!pad.touchStart) {
            pad.touchStart = TouchPoint{report.x, now};
            pad.twoFinger = false;
        }
        pad.touchLast = {report.x, now};
    } else if (pad.touchStart) {
        // Moving the last time back by a second gets past finishTouch's 0.12 s wait at once.
        pad.touchLast.t = now - 1.0;  // lifted: decide at the next read
    }
}

void Controllers::finishTouch(Pad& pad, bool pressed, double now) {
    // A touch is judged only once it has been quiet for more than 0.12 s and the pad is not being
    // clicked, so a click is not also read as a gesture.
    if (!pad.touchStart || pressed || now - pad.touchLast.t <= 0.12) return;
    // Only horizontal travel counts: from −0.5 to 0.3 is 0.8, a swipe to the right. Two fingers
    // are checked first and win whatever the distance.
    const float d = pad.touchLast.x - pad.touchStart->x;
    if (pad.twoFinger)
        pad.touchEvent = "dos";
    else if (d > 0.6f)
        pad.touchEvent = "dcha";
    else if (d < -0.6f)
        pad.touchEvent = "izq";
    else if (pad.touchLast.t - pad.touchStart->t < 0.3 && std::fabs(d) < 0.25f)
        pad.touchEvent = "toque";
    // The touch is forgotten even when it matched nothing, such as a drag of 0.4, so the next one
    // starts afresh.
    pad.touchStart.reset();
    pad.twoFinger = false;
}

void Controllers::applyLight(Pad& pad) {
    if (!pad.controller->hasLight()) return;
    auto it = lightOverride.find(pad.identity);
    // A colour set for this pad's identity outranks the shared light bar's.
    const glm::vec3 c = it != lightOverride.end() ? it->second : LightBar::shared().color(clock, paint);
    std::array<int, 3> sent;
    // Compared in steps of 1/255, so a change too small to alter them is not sent: 0.5 becomes
    // 127. Values of zero or below, and NaN, become 0.
    for (int i = 0; i < 3; ++i) sent[size_t(i)] = c[i] > 0.0f ? int(255.0f * std::min(c[i], 1.0f)) : 0;
    if (sent == pad.lastLight) return;
    pad.lastLight = sent;
    pad.controller->setLight(c.r, c.g, c.b);
}

void Controllers::setPursuit(bool active) {
    LightBar& bar = LightBar::shared();
    // The police's own states after a chase outrank a plain start or end.
    if (bar.pursuit == PursuitLight::cooldown || bar.pursuit == PursuitLight::busted ||
        bar.pursuit == PursuitLight::evaded)
        return;
    const PursuitLight now = active ? PursuitLight::chase : PursuitLight::none;
    if (now == bar.pursuit) return;
    bar.pursuit = now;
    // The start time comes from the light bar's own last clock, so the new state's age is measured
    // on the same clock.
    bar.stateSince = bar.lastClock;
}

float Controllers::hapticIntensity(const PadFeedback& f) {
    // An impact of 15 alone gives full strength. Impact 6 with nitrous and slip 5 gives 0.4 + 0.2
    // + 0.2 = 0.8, and the limiter on top makes 1.05, cut to 1.
    const float sum = std::min(f.impact / 15.0f, 1.0f) + (f.nos ? 0.2f : 0.0f) +
                      0.5f * std::min(0.08f * f.slip, 1.0f) + (f.limiter ? 0.25f : 0.0f);
    return std::min(sum, 1.0f);
}

void Controllers::update(const PadFeedback& f) {
    for (auto& pad : pads) feedback(f, *pad);
    // HID pads take two strengths instead of one: impacts and the limiter drive the first, slip
    // and nitrous the second, which slip alone fills at 20.
    const float strong = std::min(f.impact / 15.0f + (f.limiter ? 0.2f : 0.0f), 1.0f);
    const float weak = std::min(f.slip * 0.05f + (f.nos ? 0.3f : 0.0f), 1.0f);
    hid.rumble(strong, weak);
}

void Controllers::feedback(const PadFeedback& f, Pad& pad) {
    applyLight(pad);
    if (pad.rumble) pad.rumble->setIntensity(hapticIntensity(f));
    if (pad.controller->profile() != platform::GamePadProfile::dualSense) return;

    using platform::TriggerEffect;
    // These names serve only to detect a change, so they must follow the same conditions and order
    // as the effects chosen below; an effect without its own name would not be sent.
    const std::string left = f.lockedWheel ? "lock" : "feel";
    const std::string right = f.limiter ? "limit" : f.nos ? "nos" : "feel";
    if (left + right == pad.lastTrigger) return;  // sent once per change, not every frame
    pad.lastTrigger = left + right;
    const TriggerEffect leftEffect =
        f.lockedWheel ? TriggerEffect::vibration(0.1f, 0.6f, 0.35f) : TriggerEffect::feedback(0.15f, 0.55f);
    const TriggerEffect rightEffect = f.limiter ? TriggerEffect::vibration(0.5f, 0.4f, 0.6f)
                                      : f.nos   ? TriggerEffect::feedback(0.05f, 0.1f)
                                                : TriggerEffect::feedback(0.1f, 0.25f);
    pad.controller->setTriggerEffects(leftEffect, rightEffect);
}

MenuButtons Controllers::pollMenu() {
    start();
    pump();
    MenuButtons merged;
    for (auto& pad : pads)
        if (MenuOwners::admits(pad->identity)) merged.merge(menuButtons(*pad, "menu."));
    merged.merge(hid.pollMenu());
    return merged;
}

MenuButtons Controllers::menuButtons(Pad& pad, const std::string& prefix) {
    if (!pad.controller->extendedProfile()) return {};
    return menuButtons(pad, pad.controller->snapshot(), prefix);
}

// The seven entries are told apart by position alone, so their order must stay the one
// MenuButtons::pressed expects. Stick and directional pad share an entry, and holding both counts
// as one press.
MenuButtons Controllers::menuButtons(Pad& pad, const platform::GamePadSnapshot& s, const std::string& prefix) {
    // The left stick is read raw, without a dead zone.
    const std::array<bool, 7> down = {s.leftY > 0.6f || s.dpadUp, s.leftY < -0.6f || s.dpadDown,
                                      s.leftX < -0.6f || s.dpadLeft, s.leftX > 0.6f || s.dpadRight,
                                      s.a, s.b || s.y, s.menu};
    return MenuButtons::pressed(down, pad.prev, prefix);
}

void Controllers::checkXbox360() {
    if (xbox360Warned) return;
    if (!USBProbe::present(kMicrosoftVendor, {0x028E, 0x0719, 0x02A1, 0x0291})) return;
    // Plugged in but seen as a HID pad or as a game controller: it works.
    for (const auto& pad : hid.pads)
        if (pad->vendor == kMicrosoftVendor) return;
    for (const auto& pad : pads)
        if (pad->controller->vendorName().value_or("").find("360") != std::string::npos) return;
    // Set once the warning is due, so it appears a single time. Every earlier return leaves it
    // unset, and poll checks again three seconds later.
    xbox360Warned = true;
    report("Mando de Xbox 360 detectado por USB, pero Linux no lo trata como mando (no es HID).");
    report("Instala el controlador libre «xpad» (https://github.com/paroj/xpad) o usa un mando Xbox One/Series, "
           "DualShock 4 o DualSense.");
}

}  // namespace sorvanne
