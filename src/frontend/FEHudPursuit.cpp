// The standard HUD's police panels: the pursuit board with its bust meter, the cost to the state,
// the heat meter, the radar detector and the infraction icon.
#include "frontend/FEAssets.h"
#include "frontend/FEHud.h"
#include "frontend/FERuntime.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sorvanne {
namespace {

constexpr uint32_t kShow = 0x001CA7C0;
constexpr uint32_t kCoolingDown = 0x13F51124, kMeterCooldown = 0x92975065, kBarFull = 0x026DED57;
constexpr uint32_t kCopsChanged = 0x3787231C, kCountUp = 0x4F90CF9B, kCountDown = 0xFB12D252;
constexpr uint32_t kCopsLost = 0x3B9919A8, kCopsLostScript = 0x579DBC92;
constexpr uint32_t kCopIcon = 0x0013FF94;
// copMessage gives way to anything at the limit or above and posts its own message one below it,
// so a newer cop message can replace an older one.
constexpr int kCopPriority = 4, kCopPriorityLimit = 5;
constexpr uint32_t kCostTitle = 0x3DD874C5;
constexpr uint32_t kHeatLow = 0x41E1FEDC, kHeatHot = 0xDA600155;

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again. The pattern must not be empty, since an empty one matches at every position.
std::string replaceAll(std::string text, std::string_view what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

// A null object, or one with no script, counts as not running. A negated test is therefore true
// for null, which is why callers that use one often check the pointer as well.
bool FEHud::runs(const FEObj* obj, uint32_t script) { return obj && obj->script && obj->script->id == script; }

// Matches the type name exactly, case included. A type outside the table gives nullopt, and
// copMessage then shows nothing.
std::optional<uint32_t> FEHud::copDestroyedString(const std::string& type) {
    static const std::pair<const char*, uint32_t> kTable[] = {
        {"copquarn", 0x8FE02B9F},      {"copsport", 0x8FE02B9F},      {"copmidsize", 0xF49A550A},
        {"copghost", 0x902311DA},      {"copgto", 0x9BFD379F},        {"copgtoghost", 0x65E97524},
        {"copsporthench", 0x4EE07213}, {"copsportghost", 0x4ED00512}, {"copsuv", 0x9BFD6AD3},
        {"copsuvpatrol", 0x9BFD6AD3},  {"copsuvl", 0x1BAAC57F}};
    for (const auto& [name, key] : kTable)
        if (type == name) return key;
    return std::nullopt;
}

// Looks up the panels' objects once and records the bars' full widths before anything resizes
// them. It is meant to run a single time: a second call would leave ten entries in barWidths, and
// pursuitBoard draws the bars only when there are exactly five.
void FEHud::bindPursuit() {
    heatMult = find(0x7F91DA62);
    heatIcon = find(0x6F85ED55);
    heatBar = find(0x862824C9);
    heatBar2 = find(0x4B2CBE1B);
    ctsGroup = find("CTS_GROUP");
    ctsValue = find(0x3FF5F33C);
    ctsTitle = find(0x64247241);
    pbGroup = find(0xDE89E070);
    pmGroup = find(0x7B422BA3);
    piGroup = find(0xE0B1430B);
    psGroup = find(0x8674E6D4);
    pcGroup = find(0x84A226EC);
    pursuitTimer = find(0xFC39CB0A);
    backupTimer = find(0xBEE44775);
    copsNumbers = find(0x814918CA);
    copsTakenOut = find(0xA16F9F1E);
    copsDamagedText = find(0x5FA70D4C);
    summaryTotal = find(0x875E92EB);
    const uint32_t bars[5] = {0xE0E0169B, 0x8EEEBD33, 0x47A4E2A9, 0x8E3653A6, 0x30F39A6F};
    for (int i = 0; i < 5; ++i) {
        bustedBars[i] = find(bars[i]);
        // A bar that is not found still adds a 0, so the widths keep the same indices as
        // bustedBars.
        barWidths.push_back(bustedBars[i] && bustedBars[i]->data.size() > 14 ? bustedBars[i]->data[14] : 0);
    }
    coolBar = find(0xCF817638);
    backupBacking = find(0x8C20A763);
    hidingBacking = find(0x5C2A4F20);
    if (coolBar && coolBar->data.size() > 14) coolWidth = coolBar->data[14];
    infGenericIcon = find("GENERIC_ICONS");
    infTotal = find("TOTAL_INFRACTIONS_TEXT");
    for (int n = 1; n <= 4; ++n) infGroups[n - 1] = find("INFRACTION_GROUP_" + std::to_string(n));
    rdGroup = find(0x062743F5);
    rdLightsL = find(0x69AA01E7);
    rdLightsR = find(0x9F59065A);
    rdArrow = find("Radar_DirectionArrow");
    rdIcon = find("Radar_Icon");
    rdBacking = find(0x839E7D77);
    rdBackingMirror = find(0x9EE06631);
}

// Has three states: out of pursuit, where the panels are sent away; cooling down, when
// timeUntilBusted is -1 or less; and the live chase with counts, backup timer and bust bars. The
// scripts already running serve as its memory, so most transitions are started only from
// particular scripts.
void FEHud::pursuitBoard(const HudInput& in) {
    if (!in.inPursuit) {
        // Cleared so that the next pursuit is compared with zero and not with the last one's
        // totals.
        lastCopsEngaged = lastCopsDamaged = lastCopsDestroyed = 0;
        if (runs(pbGroup, kIn)) restart(pbGroup, kOut);
        // This panel can be in several visible scripts, so it is sent out from anything except
        // hidden or already leaving, where the others are tested for the scripts they may be in.
        if (pmGroup && !runs(pmGroup, kHide) && !runs(pmGroup, kOut)) restart(pmGroup, kOut);
        if (runs(pcGroup, kIn) || runs(pcGroup, kCoolingDown)) restart(pcGroup, kOut);
        if (runs(piGroup, kIn)) restart(piGroup, kOut);
        return;
    }
    ensure(pbGroup, kIn);
    setText(pursuitTimer, timeString(in.pursuitSeconds));
    setText(summaryTotal, money(in.costToState));
    ensure(psGroup, kIn);
    float m = in.timeUntilBusted;
    if (m <= -1) {
        if (pcGroup && !runs(pcGroup, kCoolingDown)) restart(pmGroup, kMeterCooldown);
        // The share of the cooldown already served: 15 left of 60 fills 0.75 of the bar. The floor
        // of 1 keeps a required time of zero from dividing by zero.
        const float done = 1 - in.cooldownRemaining / std::max(in.cooldownRequired, 1.0f);
        setSizeXKeepLeft(coolBar, coolWidth * done);
        if (in.timeUntilHidden > 0)
            ensure(hidingBacking, kIn);
        else if (runs(hidingBacking, kIn))
            restart(hidingBacking, kOut);
        // The counts and their last values are left alone during the cooldown, so a change made
        // meanwhile is noticed on the first live frame after it.
        return;
    }
    m = std::min(m, 0.99f);
    if (runs(pcGroup, kCoolingDown))
        restart(pcGroup, kMeterCooldown);
    else if (runs(pmGroup, kOut) || runs(pmGroup, kHide))
        restart(pmGroup, kIn);
    if (runs(hidingBacking, kIn)) restart(hidingBacking, kOut);

    // The helicopter is left out of the number shown, so five engaged with a helicopter among them
    // reads 4. The comparison below uses the full count.
    setText(copsNumbers, std::to_string(in.copsEngaged - (in.heliInvolved ? 1 : 0)));
    setText(copsTakenOut, std::to_string(in.copsDestroyed));
    setText(copsDamagedText, std::to_string(in.copsDamaged));
    // The animations start only on the frame the count changes; restarting them on every frame
    // would hold them at their beginning.
    if (in.copsEngaged != lastCopsEngaged) {
        if (in.copsEngaged > lastCopsEngaged) {
            restart(find(kCopsChanged), kCountUp);
        } else {
            restart(find(kCopsChanged), kCountDown);
            restart(find(kCopsLost), kCopsLostScript);
        }
        lastCopsEngaged = in.copsEngaged;
    }
    if (in.copsDamaged > lastCopsDamaged) restart(copsDamagedText, kCountUp);
    lastCopsDamaged = in.copsDamaged;
    copMessage(in);

    const float b = in.timeUntilBackup;
    if (b > 0) {
        // The backing switches to its other script once 10 or less remains.
        ensure(backupBacking, b > 10 ? kIn : kBarFull);
        setText(backupTimer, timeString(b));
    } else {
        ensure(backupBacking, kOut);
    }

    if (barWidths.size() != 5) return;
    const float* w = barWidths.data();
    // For positive m the second bar fills first, from 0.1 to 0.9 of its width as m goes from 0.1
    // to 0.5, and then the first bar takes over. At m = 0.3 they stand at 0.5 and 0; at m = 0.75
    // at 0.9 and 0.5.
    setSizeXKeepRight(bustedBars[0], m > 0.5f ? (m - 0.5f) * 2 * w[0] : 0);
    ensure(bustedBars[0], m > 0.5f ? kBarFull : kInit);
    setSizeXKeepRight(bustedBars[1], w[1] * (m > 0.5f ? 0.9f : m > 0.1f ? 2 * m - 0.1f : 0));
    // Near zero, where neither side's bars have any width, the middle piece pulses.
    ensure(bustedBars[2], std::abs(m) < 0.1f ? kPulse : kShow);
    // The negative side mirrors this with the left edge kept: m = -0.3 half fills the inner bar,
    // and m = -0.75 gives a full inner bar and a half-filled outer one.
    setSizeXKeepLeft(bustedBars[3], w[3] * (m < -0.5f ? 1 : m < -0.1f ? -0.1f - 2 * m : 0));
    setSizeXKeepLeft(bustedBars[4], m < -0.5f ? (m + 0.5f) * -2 * w[4] : 0);
    ensure(bustedBars[4], m < -0.5f ? kBarFull : kInit);
}

void FEHud::copMessage(const HudInput& in) {
    const bool rose = in.copsDestroyed > lastCopsDestroyed;
    // Stored before any of the exits, so a message held back by a higher priority is dropped and
    // does not appear late.
    lastCopsDestroyed = in.copsDestroyed;
    if (!rose || gmPriority >= kCopPriorityLimit) return;
    const auto key = copDestroyedString(in.lastCopDestroyedType);
    const auto pattern = key ? assets.string(*key) : std::nullopt;
    if (!pattern) return;
    const std::string rep = std::to_string(in.lastCopDestroyedRep);
    ensure(gmWrapper, kInit);
    // Takes over the general message slot and resets its frame count, so the new text does not
    // inherit the time the previous message had already spent.
    gmPriority = kCopPriority;
    gmScript = kMessageScript;
    gmFrames = 0;
    gmOneFrame = false;
    restart(gmGroup, kMessageScript);
    // The pattern may spell its placeholder either way. It is filled by plain replacement because
    // it comes from the string table, and such text is not fit to be a printf format.
    printDeep(gmGroup, replaceAll(replaceAll(*pattern, "%$d", rep), "%d", rep));
    restart(gmIcon, kCopIcon);
    if (gmIcon) gmIcon->handle = feHash("COPS_TAKENOUT_ICON");
}

// Shows the cost for kCostFrames calls after each rise during a pursuit. A further rise restarts
// the count with the new figure, and ctsOn makes the in and out scripts run once per showing.
void FEHud::costToState(const HudInput& in) {
    const int a = in.costToState;
    if (in.inPursuit && a > lastCost) {
        ctsFrames = kCostFrames;
        ctsValueShown = a;
    } else if (!in.inPursuit && a == 0) {
        // Out of pursuit the figure is cleared only once the cost itself is back to 0, so a panel
        // still on screen keeps its last amount until then.
        ctsValueShown = 0;
    }
    lastCost = a;
    if (!ctsValue) return;
    if (ctsFrames > 0) {
        --ctsFrames;
        label(ctsTitle, kCostTitle);
        setText(ctsValue, money(ctsValueShown));
        if (!ctsOn) {
            ctsOn = true;
            restart(ctsGroup, kIn);
        }
    } else if (ctsOn) {
        ctsOn = false;
        restart(ctsGroup, kOut);
    }
}

// The whole part of the heat becomes the multiplier and the fraction drives the gauge. Negative
// heat counts as 0.
void FEHud::heatMeter(const HudInput& in) {
    const float h = std::max(in.heat, 0.0f);
    const float level = std::floor(h);
    const float f = h - level;
    auto pivot = [](FEObj* o, float z) {
        if (o && o->data.size() > 35) o->pivotRot({o->data[33], o->data[34], z});
    };
    // The gauge is two arcs that sweep one after the other. A fraction of 0.25 puts the first at
    // 87.5 degrees with the second still at 175; 0.75 leaves the first at 0 and brings the second
    // to 87.5.
    pivot(heatBar, f <= 0.5f ? 175 - f * 2 * 175 : 0);
    pivot(heatBar2, f <= 0.5f ? 175 : 175 - (f - 0.5f) * 2 * 175);
    if (h >= 1) {
        ensure(heatMult, f < 0.5f ? kHeatLow : kInit);
        // Only the conversion to a whole number is bounded.
        printDeep(heatMult, "x" + std::to_string(int64_t(std::min(level, 9e18f))));
        pkg->setVisible(heatMult, true);
    } else {
        pkg->setVisible(heatMult, false);
    }
    ensure(heatIcon, h > 0 ? (f > 0.75f ? kHeatHot : kActivate) : kInit);
}

// Works outside a pursuit and during its cooldown. With a positive range it blinks the lights and
// returns early; every other case falls through to the idle state at the end.
void FEHud::radarDetector(const HudInput& in, float dt) {
    if (rdBackingMirror && !runs(rdBackingMirror, kHide)) restart(rdBackingMirror, kHide);
    auto lights = [](FEObj* o, float v) {
        if (o && o->data.size() > 20) {
            o->data[19] = v;
            o->data[20] = 1;
            o->locked.insert({19, 20});
        }
    };
    if (!in.inPursuit || in.cooldown) {
        ensure(rdBacking, kIn);
        ensure(rdGroup, kIn);
        const float r = in.radarRange;
        if (r > 0) {
            rdLed = std::min(rdLed + 0.1f, 1.0f);
            rdCycle = std::max(rdCycle, 0.0f) + dt;
            bool reset = false;
            // The blink quickens as the range shrinks: 0.4 gives a period of 0.6, and below 0.1 it
            // stays at 0.15, where the two rules meet. Each blink drops the light to 0.3, and it
            // climbs back by 0.1 per call.
            if (rdCycle > (r < 0.1f ? 0.15f : r * 1.5f)) {
                rdLed = 0.3f;
                rdCycle = 0;
                reset = true;
            }
            lights(rdLightsL, reset ? 0.3f : rdLed);
            lights(rdLightsR, rdLed);
            if (rdArrow) rdArrow->setRotationZ(in.radarDirection * 180 / float(M_PI));
            for (FEObj* o : {rdArrow, rdIcon, rdLightsR, rdLightsL}) ensure(o, kInit);
            return;
        }
    } else {
        // From its initial script the backing is hidden at once; from other visible ones it plays
        // its way out. Scripts that already hide it are left alone so they can finish.
        if (rdBacking && !runs(rdBacking, kHide) && !runs(rdBacking, kOut) && !runs(rdBacking, kInit))
            restart(rdBacking, kOut);
        else if (runs(rdBacking, kInit))
            restart(rdBacking, kHide);
        if (runs(rdGroup, kInit))
            restart(rdGroup, kHide);
        else if (rdGroup && !runs(rdGroup, kOut) && rdBacking && !runs(rdBacking, kHide))
            restart(rdGroup, kOut);
    }
    // The negative value marks the cycle as stopped; the next detection raises it to 0 and starts
    // a full period.
    rdCycle = -1;
    lights(rdLightsL, 0);
    lights(rdLightsR, 0);
    ensure(rdArrow, kHide);
    ensure(rdIcon, kInit);
}

// The shared icon leaves only when no infraction group is still showing. Groups that were not
// found do not hold it back.
void FEHud::infractionIcon() {
    for (const FEObj* g : infGroups)
        if (g && !runs(g, kHide)) return;
    if (runs(infGenericIcon, kIn) || runs(infGenericIcon, kPulse)) restart(infGenericIcon, kOut);
}

}  // namespace sorvanne
