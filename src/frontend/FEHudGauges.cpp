// The HUD's gauges, race panels and message line, each run by its feature bit in the frame.
#include "frontend/FEAssets.h"
#include "frontend/FEHud.h"
#include "frontend/FERuntime.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace sorvanne {
namespace {

// String keys.
constexpr uint32_t kKmhLabel = 0x8569A25F, kMphLabel = 0x8569AB44, kBustedText = 0x532B5186,
                   kKnockedOutText = 0x5D82DBA2, kTollboothText = 0x1C074E14, kCheckpointText = 0x2B7BDDE4,
                   kFinalLapText = 0x55EFD60C, kFinalLapText2 = 0x7A6F9F0A, kGoLabel = 0x61223AB5, kLapLabel = 0xBF9C,
                   kPercentLabel = 0x59BB1918, kFeetUnit = 0x2E8496B1, kMetresUnit = 0xE2078322;
// Scripts of the gauges and panels.
constexpr uint32_t kCount3 = 0x03C3C2F7, kCount2 = 0x0000E479, kCount1 = 0x0000CE01, kCountGo = 0x00000535,
                   kWrongWayShow = 0x908E787E, kSbSmallBar = 0x5B0D9106, kSbLow = 0x026DED57, kSbHigh = 0x620E4851,
                   kTollIcon = 0x609F6B15;
// Factors from metres per second to miles and kilometres per hour, and from metres to feet.
constexpr float kMph = 2.23694f, kKmh = 3.6f, kFeet = 3.28084f;

// A float bounded to the integers the HUD writes: no conversion overflows.
int64_t clampedInt(double v) {
    // Only NaN differs from itself. It has to be caught before the clamp, which would pass it on
    // to a conversion with no defined result.
    if (!(v == v)) return 0;
    return int64_t(std::clamp(v, -1e15, 1e15));
}

// Red-line marker angles by tachometer scale: (from rpm, angle, drag angle), highest first, the
// last row for anything below.
struct RedLineRow {
    float from, angle, dragAngle;
};
// Rows must stay in descending order, because the lookup takes the first one the red line reaches.
// On this scale a red line at 6200 skips 6500 and takes 6000: 149.5 degrees, or 32.25 on the drag
// dial.
constexpr RedLineRow kRed7000[] = {{6500, 164.5f, 39.25f}, {6000, 149.5f, 32.25f}, {5500, 131.5f, 26}, {0, 113.5f, 19.25f}};
constexpr RedLineRow kRed8000[] = {{7500, 165, 40}, {7000, 152, 34}, {6500, 138, 28.25f}, {6000, 123, 22.5f}, {0, 110, 17.25f}};
constexpr RedLineRow kRed9000[] = {{8500, 166, 42}, {8000, 154, 37}, {7500, 140.5f, 32.25f}, {7000, 127, 27}, {0, 115, 22}};
constexpr RedLineRow kRed10000[] = {{9500, 167, 41.5f}, {9000, 156, 37}, {8500, 145, 31.5f}, {8000, 134, 27}, {0, 123, 22.75f}};

template <size_t N>
const RedLineRow& redLineRow(const RedLineRow (&rows)[N], float redline) {
    for (const RedLineRow& row : rows)
        if (redline >= row.from) return row;
    // Reached only by a negative or NaN red line, since every table ends in a row from 0.
    return rows[N - 1];
}

// The pivot rotation's z (slot 35), keeping its x and y.
void pivotRotZ(FEObj* obj, float degrees) {
    // Slots 33 to 35 must exist before they are read; an object with less data, or none at all, is
    // left as it is.
    if (obj && obj->data.size() > 35) obj->pivotRot({obj->data[33], obj->data[34], degrees});
}

// Play mode 1 loops; every other mode can pass its length.
bool finished(const FEObj& obj) {
    // An object without a script does not count as finished, and one exactly at its length still
    // has a frame to go.
    const FEJScript* s = obj.script;
    return s && (s->flags & 3) != 1 && obj.time > s->length;
}

}  // namespace

std::string FEHud::text(uint32_t key, const std::string& fallback) const {
    return assets.string(key).value_or(fallback);
}

// The unit follows the language, as do the factors leaderboard and raceMessage apply to the number
// in front of it. The speedometer goes by the input's kmh flag instead.
std::string FEHud::speedLabel() const {
    return text(assets.language() == "english" ? kMphLabel : kKmhLabel);
}

void FEHud::label(FEObj* obj, uint32_t key) {
    if (!obj) return;
    // The literal text is dropped along with setting the key, so an object that setText filled
    // earlier, such as the countdown's digit, does not keep it.
    obj->label = key;
    obj->text.reset();
}

void FEHud::setText(FEObj* obj, const std::string& value) {
    if (obj) obj->text = value;
}

void FEHud::setTachTextures(float maxRpm, float red) {
    // The scale past the engine's top: an 8000 rpm engine reads on the 9000 scale.
    const float scale = maxRpm < 7000 ? 7000 : maxRpm < 8000 ? 8000 : maxRpm < 9000 ? 9000 : 10000;
    // tachometer and dragTachometer divide by this same value, so the needle always reads against
    // the line texture chosen here.
    maxRpmTexture = scale;
    const std::string digitsText = std::to_string(int(scale));
    if (FEObj* lines = find(0x309878BC))
        lines->handle = feHash(dragKind() ? "DRAG_RPM" + digitsText + "_LINES" : digitsText + "_LINES_00");
    if (kind == Kind::standard) {
        const std::pair<uint32_t, const char*> textures[] = {{0x05D19F25, "TACH_FILL_00"},
                                                              {0xF0250DAC, "TACH_NEEDLE_00"},
                                                              {0x6D5ECE44, "TURBO_NEEDLE_00"},
                                                              {0xC62AD685, "TURBO_LINES_00"}};
        for (const auto& [hash, name] : textures)
            if (FEObj* o = find(hash)) o->handle = feHash(name);
    }
    // An engine with a 7500 top and a red line at 7200 gets the 8000 scale and its 7000 row: 152
    // degrees, or 34 on the drag dial.
    const RedLineRow& row = scale == 7000   ? redLineRow(kRed7000, red)
                            : scale == 8000 ? redLineRow(kRed8000, red)
                            : scale == 9000 ? redLineRow(kRed9000, red)
                                            : redLineRow(kRed10000, red);
    FEObj* marker = find(0xCDFCE1B0);
    // The parameter is named red so that redline here still means the member, the marker used when
    // the lookup finds none.
    pivotRotZ(marker ? marker : redline, dragKind() ? row.dragAngle : row.angle);
}

// Splits the speed into three text objects. 52 m/s in km/h is 187.2: hundreds 1, leaving 87.2;
// tens 8, leaving 7.2; units 7.
void FEHud::speedometer(const HudInput& in) {
    label(speedUnits, in.kmh ? kKmhLabel : kMphLabel);
    // Bounded only where the whole-number conversion would overflow; a non-finite speed reads 0.
    const float raw = std::abs(in.speed) * (in.kmh ? kKmh : kMph);
    float v = raw == raw ? std::min(raw, 1e12f) : 0;
    // Not limited to one digit: everything above the tens goes into this object, so 1234 shows 12,
    // 3 and 4.
    const int64_t hundreds = int64_t(v * 0.01f);
    v -= float(hundreds) * 100;
    // The clamps keep this and the units to one digit each, even when float rounding leaves a
    // remainder slightly outside its range.
    const int tens = std::clamp(int(std::clamp(v, 0.0f, 100.0f) * 0.1f), 0, 9);
    v -= float(tens) * 10;
    const int units = std::clamp(int(v), 0, 9);
    setText(digits[2], std::to_string(hundreds));
    setText(digits[1], std::to_string(tens));
    setText(digits[0], std::to_string(units));
    // Leading zeros are hidden, but a zero between digits stays: 7 shows one digit, 105 all three.
    pkg->setVisible(digits[2], hundreds > 0);
    pkg->setVisible(digits[1], hundreds > 0 || tens > 0);
    pkg->setVisible(digits[0], true);
}

void FEHud::tachometer(const HudInput& in) {
    const float ratio = in.rpm / maxRpmTexture;
    // The needle sweeps 228 degrees from 66 and stops at 294. 4500 rpm on the 9000 scale is half
    // way, 180 degrees.
    if (kind == Kind::standard && needle) needle->setRotationZ(ratio < 1 ? std::max(ratio, 0.0f) * 228 + 66 : 294);
    if ((kind == Kind::split1 || kind == Kind::split2) && needle) {
        // A top of 1 or less is never divided by; rpm then serves as the fraction itself.
        const float f = std::clamp(in.maxRpm <= 1 ? in.rpm : in.rpm / in.maxRpm, 0.0f, 1.0f);
        const float width = f * splitNeedleWidth;
        if (needle->data.size() > 16) {
            needle->size({width, needle->data[15], needle->data[16]});
            // The position is the bar's centre, so half the width is added to hold the left edge
            // still: with the left at 100 and a width of 40 the centre is 120.
            needle->pos({splitNeedleLeft + width / 2, needle->data[8], needle->data[9]});
        }
        ensure(needle, in.rpm >= in.redline ? kRedLine : kInit);
    }
    setText(gearString, gearLetter(in.gear));
    if (kind == Kind::standard && gearString) gearString->setColor(in.shifting ? 0x88000000 : 0xFF000000);
    const int p = in.shiftPotential;
    // A potential of 2 or more lights the lamp and exactly 1 keeps it dark whatever the rpm. At 0
    // or below the rpm decides: within 150 of the red line, in a gear above 1.
    const bool on = p >= 2 || (p <= 0 && in.rpm >= in.redline - 150 && in.gear > 1);
    ensure(shiftLight, on ? kGreen : kInit);
}

void FEHud::dragTachometer(const HudInput& in) {
    const float ratio = in.rpm / maxRpmTexture;
    // The drag dial sweeps 87.5 degrees, from -43 at rest to 44.5 at or past the end of the scale.
    if (kind == Kind::drag && dragNeedle) dragNeedle->setRotationZ(ratio < 1 ? std::max(ratio, 0.0f) * 87.5f - 43 : 44.5f);
    if ((kind == Kind::dragSplit1 || kind == Kind::dragSplit2) && dragNeedle && dragNeedle->data.size() > 16) {
        const float f = std::clamp(in.maxRpm <= 1 ? in.rpm : in.rpm / in.maxRpm, 0.0f, 1.0f);
        const float width = f * dragNeedleWidth;
        dragNeedle->size({width, dragNeedle->data[15], dragNeedle->data[16]});
        dragNeedle->pos({dragNeedleLeft + width / 2, dragNeedle->data[8], dragNeedle->data[9]});
    }
    setText(dragGear, gearLetter(in.gear));
    if (dragGear) dragGear->setColor(in.shifting ? 0x88FFFFFF : 0xFFFFFFFF);
}

void FEHud::shiftUpdater() {
    const int quality = race_ ? race_->shiftQuality : 0;
    const char* script = quality == 3 ? "PulseRed" : quality == 2 ? "PulseGreen" : quality == 1 ? "PulseBlue" : nullptr;
    if (script) {
        // ensure leaves a running script alone, so a quality that holds over several frames plays
        // its pulse through instead of starting over each frame.
        ensure(shiftLight, feHash(script));
        pkg->setVisible(shiftLight, true);
    } else {
        pkg->setVisible(shiftLight, false);
    }
    pkg->setVisible(overheatGroup, false);
}

void FEHud::engineTemp() {
    const float t = race_ ? race_->engineTemp : 0;
    const uint32_t pulse = feHash("OVERHEAT_PULSE");
    // The bar turns from -26.5 degrees at 0 to 0 at 1. At 0.3 it stands at -18.55, with the icon
    // active but nothing pulsing yet.
    pivotRotZ(engineBar, t * 26.5f - 26.5f);
    ensure(engineBar, t > 0.5f ? pulse : kInit);
    ensure(engineIcon, t > 0.5f ? pulse : t > 0.1f ? kActivate : kInit);
}

void FEHud::nitrous(const HudInput& in) {
    const float full = kind == Kind::standard ? 175 : kind == Kind::drag ? -48 : 180;
    // The turn is the used share: a full tank gives 0, and a quarter left gives 131.25 degrees on
    // the standard HUD, -36 on the drag one.
    pivotRotZ(nosBar, full * (1 - in.nos));
    const float l = lastNos, n = in.nos;
    // The first call only records the level, as lastNos starts at -1. After that a falling level
    // activates the icon, a rising one pulses it, an empty one resets it, and a steady one keeps
    // the script it has.
    if (l >= 0 && (n <= 0 || n != l)) ensure(nosIcon, n <= 0 ? kInit : n < l ? kActivate : kPulse);
    lastNos = n;
}

void FEHud::speedBreaker(const HudInput& in) {
    const float b = in.speedBreaker;
    // Work is done only on a change, which matters for the icon below: restart would otherwise
    // begin its script again every frame.
    if (b == lastSpeedBreaker) return;
    lastSpeedBreaker = b;
    pivotRotZ(sbBar, (kind == Kind::drag ? -48.0f : 175.0f) * (1 - b));
    if (sbGroup && sbGroup->script && sbGroup->script->id == kSbSmallBar) {
        setSizeXKeepLeft(sbBarSmall, b * sbBarWidth);
        ensure(sbBarSmall, b <= 0.3f ? kSbLow : kSbHigh);
    }
    restart(sbIcon, b > 0 ? kActivate : kInit);
}

void FEHud::countdown() {
    const int shown = race_ ? race_->countdown : -1;
    // Each step is started once, when the number changes. Without a race the value is -1, which
    // also hides a countdown that was cut short.
    if (shown == cdShown) return;
    cdShown = shown;
    if (shown >= 1 && shown <= 3) {
        restart(cdGroup, shown == 3 ? kCount3 : shown == 2 ? kCount2 : kCount1);
        setText(cdText, std::to_string(shown));
        setText(cdShadow, std::to_string(shown));
    } else if (shown == 0) {
        restart(cdGroup, kCountGo);
        label(cdText, kGoLabel);
        label(cdShadow, kGoLabel);
    } else {
        ensure(cdGroup, kHide);
    }
}

void FEHud::wrongWay(float dt) {
    const bool w = race_ && race_->wrongWay;
    // wrongWayShown holds the last flag seen, not what is on screen. Every flip sets the timer
    // back to 0, so the image follows only once the flag has held until the timer reaches 2, and
    // brief flips never show.
    if (w != wrongWayShown) {
        wrongWayShown = w;
        wrongWayTimer = 0;
    }
    if (wrongWayTimer < 0) return;
    wrongWayTimer += dt;
    if (wrongWayTimer >= 2) {
        wrongWayTimer = -1;
        ensure(wrongWayImage, w ? kWrongWayShow : kHide);
    }
}

void FEHud::raceInformation() {
    if (!race_) return;
    const RaceState& r = *race_;
    const RaceKind k = r.setup.kind;
    bool percentLine = true;
    // Tollbooth races show booths passed over booths in total where other kinds show position over
    // racer count; the two groups are never up together.
    if (k == RaceKind::tollbooth) {
        ensure(riPosGroup, kHide);
        ensure(riToll, kIn);
        setText(riTollTop, std::to_string(r.speedtrapPassed));
        setText(riTollBot, std::to_string(r.checkpointCount));
    } else {
        ensure(riPosGroup, kInit);
        ensure(riToll, kHide);
        setText(riPos, std::to_string(r.position));
        setText(riCount, std::to_string(r.racerCount));
        if (k == RaceKind::circuit || k == RaceKind::drag || k == RaceKind::knockout || k == RaceKind::pursuit) {
            label(riComplete, kLapLabel);
            setText(riPercent, std::to_string(r.lap) + "/" + std::to_string(r.laps));
            percentLine = false;
        }
    }
    if (percentLine) {
        label(riComplete, kPercentLabel);
        // The conversion drops the fraction, so 99.9 reads 99 and 100 appears only when it is
        // reached.
        setText(riPercent, std::to_string(clampedInt(r.percentComplete)) + " %");
    }
    setText(riLapTime, timeString(r.lapTime.value_or(r.raceTime)));
}

void FEHud::leaderboard() {
    ensure(lbGroup, kInit);
    // Pointers into race_'s own racers, valid for this call only. With no race or in a pursuit the
    // list stays empty and every row is hidden below.
    std::vector<const RaceHUDRacer*> sorted;
    if (race_ && race_->setup.kind != RaceKind::pursuit) {
        sorted.reserve(race_->racers.size());
        for (const RaceHUDRacer& r : race_->racers) sorted.push_back(&r);
        // Position 0 (none yet) after every other.
        auto rank = [](const RaceHUDRacer* r) { return r->position == 0 ? INT_MAX : r->position; };
        std::stable_sort(sorted.begin(), sorted.end(), [&](auto* a, auto* b) { return rank(a) < rank(b); });
    }
    const int n = int(sorted.size());
    const int rows = std::min(n, 4);
    int playerRow = -1;
    // All racers are searched, not just the four shown; a player in fifth place gets row 4, which
    // matches no row in the highlight loop.
    for (int i = 0; i < n; ++i)
        if (sorted[size_t(i)]->isPlayer) {
            playerRow = i;
            break;
        }

    // The rows alternate between names and gaps. After 90 frames they start their out script, and
    // the counter rests at 0 until that ends; then the content flips, the in script starts and the
    // 90 frames begin again.
    if (lbFrames > 0) {
        if (--lbFrames == 0) {
            if (n > 0)
                for (FEObj* row : lbText) restart(row, kOut);
            else
                lbFrames = 90;
        }
    } else {
        bool switched = false;
        for (FEObj* row : lbText)
            if (row && row->script && row->script->id == kOut && finished(*row)) {
                restart(row, kIn);
                switched = true;
            }
        // One flip for the frame, however many rows finished in it; flipping per row would cancel
        // out for an even number.
        if (switched) {
            lbFrames = 90;
            lbShowTimes = !lbShowTimes;
        }
    }

    auto hideRow = [&](int i) {
        for (FEObj* o : {lbText[i], lbNum[i], lbIcon[i], lbBack[i]}) pkg->setVisible(o, false);
    };
    if (n < 2) {
        for (int i = 0; i < 4; ++i) hideRow(i);
    } else {
        const bool english = assets.language() == "english";
        for (int i = 0; i < rows; ++i) {
            const RaceHUDRacer& r = *sorted[size_t(i)];
            if (!lbShowTimes) {
                setText(lbText[i], r.name);
                setText(lbNum[i], std::to_string(i + 1));
            } else if (r.knockedOut) {
                setText(lbText[i], text(kKnockedOutText));
            } else if (race_->setup.kind == RaceKind::speedtrap) {
                const double speed = std::round(double(r.speedTrapMps) * (english ? kMph : kKmh));
                setText(lbText[i], money(clampedInt(speed)) + " " + speedLabel());
            } else if (i == playerRow) {
                setText(lbText[i], "-----");
            } else {
                // The sign is written separately, so the amount is taken absolute, and its
                // fraction is dropped: a gap of -12.9 metres reads "-12 m" where the unit falls
                // back to its default.
                const double gap = std::abs(double(r.gap)) * (english ? kFeet : 1);
                const std::string unit = english ? text(kFeetUnit) : text(kMetresUnit, "m");
                setText(lbText[i], (r.gap >= 0 ? "+" : "-") + money(clampedInt(gap)) + " " + unit);
            }
            for (FEObj* o : {lbText[i], lbNum[i], lbBack[i]}) pkg->setVisible(o, true);
        }
        for (int i = rows; i < 4; ++i) hideRow(i);
    }
    for (int i = 0; i < 4; ++i) ensure(lbBack[i], i == playerRow ? kHighlight : kInit);
}

void FEHud::milestoneBoard() {
    // Only a panel that is in gets sent out. The out script then replaces the in script, so later
    // frames do not restart it.
    for (FEObj* o : {milestoneInfo, milestoneIcons})
        if (o && o->script && o->script->id == kIn) restart(o, kOut);
}

void FEHud::events(const HudInput& in) {
    // The first frame only records the count, as lastBusted starts at -1, so busts from before the
    // HUD existed are not announced. A bust that finds a higher priority on the line is recorded
    // too and not shown later.
    if (lastBusted >= 0 && in.bustedCount > lastBusted && gmPriority <= kBustedPriority) {
        ensure(gmWrapper, kInit);
        gmPriority = kBustedPriority;
        gmScript = kBustedScript;
        gmFrames = 0;
        gmOneFrame = false;
        restart(gmGroup, kBustedScript);
        printDeep(gmGroup, text(kBustedText, "BUSTED"));
        ensure(gmIcon, kHide);
    }
    lastBusted = in.bustedCount;
    lastEvaded = in.evadedCount;
    // Race messages come after the bust and outrank it, and each replaces the one before, so the
    // last line message in the queue is the one left showing.
    while (!pendingMessages.empty()) {
        const RaceHUDMessage m = std::move(pendingMessages.front());
        pendingMessages.pop_front();
        raceMessage(m);
    }
}

void FEHud::raceMessage(const RaceHUDMessage& m) {
    using M = RaceHUDMessage;
    const bool english = assets.language() == "english";
    std::string shown;
    bool toll = false;
    if (const auto* w = std::get_if<M::WrongWay>(&m.value)) {
        // Only the flag changes here; the message line is untouched, and wrongWay shows or hides
        // the image after its delay.
        if (race_) race_->wrongWay = w->on;
        return;
    } else if (const auto* k = std::get_if<M::KnockedOut>(&m.value)) {
        shown = k->name + "\n" + text(kKnockedOutText);
    } else if (const auto* s = std::get_if<M::Speedtrap>(&m.value)) {
        shown = money(clampedInt(std::round(double(s->mps) * (english ? kMph : kKmh)))) + " " + speedLabel();
    } else if (const auto* t = std::get_if<M::Tollbooth>(&m.value)) {
        shown = text(kTollboothText) + "\n+" + timeString(t->timeAdded);
        toll = true;
    } else if (const auto* h = std::get_if<M::Text>(&m.value)) {
        shown = text(h->hash);
    } else if (const auto* c = std::get_if<M::Custom>(&m.value)) {
        shown = c->text;
    } else if (std::holds_alternative<M::Checkpoint>(m.value)) {
        shown = text(kCheckpointText);
    } else if (std::holds_alternative<M::FinalLap>(m.value)) {
        shown = assets.string(kFinalLapText).value_or(text(kFinalLapText2));
    }
    // An equal priority passes, so a newer race message replaces an older one, while a breaker
    // message keeps the line and this one is dropped.
    if (gmPriority > kRacePriority) return;
    ensure(gmWrapper, kInit);
    gmPriority = kRacePriority;
    gmScript = kMessageScript;
    gmFrames = 0;
    gmOneFrame = false;
    // restart rather than ensure, because a message that follows another uses the same script and
    // has to play it from the beginning.
    restart(gmGroup, kMessageScript);
    printDeep(gmGroup, shown);
    if (toll) {
        restart(gmIcon, kTollIcon);
        if (gmIcon) gmIcon->handle = feHash("TIMER_ICON");
    } else {
        // Clears the toll icon an earlier message may have left up.
        ensure(gmIcon, kHide);
    }
}

void FEHud::pursuitBreaker(const std::string& shown) {
    // Another breaker message may replace this one. Race messages and busts are turned away until
    // genericMessage sets the priority back to 0.
    if (gmPriority > kBreakerPriority) return;
    ensure(gmWrapper, kInit);
    gmPriority = kBreakerPriority;
    gmScript = kMessageScript;
    gmFrames = 0;
    gmOneFrame = false;
    restart(gmGroup, kMessageScript);
    printDeep(gmGroup, shown);
    ensure(gmIcon, kHide);
}

void FEHud::genericMessage() {
    if (gmPriority <= 0) return;
    // The line is freed when its group is missing, when another script has taken the group over,
    // when the message's script has run out, or when a one-frame message has had its frame.
    const bool ended = !gmGroup || !gmGroup->script || gmGroup->script->id != gmScript || finished(*gmGroup) ||
                       (gmOneFrame && gmFrames != 0);
    if (ended) {
        ensure(gmGroup, kHide);
        ensure(gmIcon, kHide);
        gmPriority = 0;
    }
    // Counting after the check lets a one-frame message, set up with gmFrames at 0, survive its
    // first pass and end on the second.
    ++gmFrames;
}

}  // namespace sorvanne
