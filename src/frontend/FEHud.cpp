/*
 * Runs one heads-up display package from race state and per-frame input. Construction looks up its
 * objects by name hash and groups them into elements, each with a mask of feature bits. On each
 * update the wanted bits are worked out, elements whose bits changed are shown or hidden, and the
 * updaters for the set bits write to the objects before the package's scripts advance. A new race
 * is merely stored when it is set; the next update resets what depends on it. Small helpers format
 * times, money and gears and resize bars around a fixed edge.
 */
#include "frontend/FEHud.h"

#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sorvanne {
namespace {

// By kind, in the order of FEHud::Kind.
constexpr const char* kHudPackages[] = {"HUD_SingleRace", "HUD_Drag",         "HUD_Player1",
                                     "HUD_Player2",    "HUD_Drag_Player1", "HUD_Drag_Player2"};

// Widened before the shift, because features go up to bit 34 and would not fit a 32-bit value.
constexpr uint64_t featureBit(int n) { return uint64_t(1) << n; }

// Every frame's base set: bits 1, 4, 10, 11, 12, 18, 19, 21–24, 27–29, 32, 33.
constexpr uint64_t kBaseFeatures = 0x331E81400ull | 0x8040802ull | 0x10ull;

}  // namespace

// racerCount is at least 1 even when the list of racers is empty, so it must not be taken as the
// size of racers.
FEHud::RaceState::RaceState(const RaceHUDSetup& s)
    : setup(s), racerCount(std::max(1, int(s.racers.size()))), laps(s.laps), racers(s.racers),
      checkpointCount(s.checkpointCount) {}

// The kind is the index, without a range check: a new kind needs its package name at the same
// place in the table.
const char* FEHud::packageName(Kind kind) { return kHudPackages[size_t(kind)]; }

// Null when the package cannot be made. The constructor uses the package at once, so the check has
// to come first.
std::unique_ptr<FEHud> FEHud::make(FEAssets& assets, Kind kind) {
    auto pkg = FEPackageRT::make(packageName(kind), assets);
    if (!pkg) return nullptr;
    return std::unique_ptr<FEHud>(new FEHud(std::move(pkg), kind, assets));
}

// registerAll() must run before apply(), which works through the elements it fills. Hiding each
// object first means that one belonging to no element stays hidden unless something shows it.
FEHud::FEHud(std::unique_ptr<FEPackageRT> package, Kind kind_, FEAssets& assets_)
    : pkg(std::move(package)), kind(kind_), assets(assets_) {
    for (const auto& obj : pkg->all) obj->flags |= FEFlag::hidden;
    registerAll();
    pkg->setVisible(find(0xC18C12FD), false);
    pkg->setVisible(find(0xC18C12FE), false);
    setTachTextures(8000, 7000);
    // Every element shown once and then hidden, so each starts from a known state.
    apply(~uint64_t(0));
    // Leaves features at 0, so the first visible update finds each wanted bit changed and shows
    // its elements.
    apply(0);
    // Not drawn before its first frame says so.
    pkg->visible = false;
}

FEHud::~FEHud() = default;

bool FEHud::dragKind() const { return kind == Kind::drag || kind == Kind::dragSplit1 || kind == Kind::dragSplit2; }

bool FEHud::minimapKind() const { return kind == Kind::standard || kind == Kind::split1; }

FEObj* FEHud::find(uint32_t hash) const { return pkg->find(hash); }

FEObj* FEHud::find(const std::string& name) const { return pkg->find(feHash(name)); }

// Groups are flattened to their leaves, because FEDrawList::collect ignores a group's own hidden
// flag. Entries in objects are added as they are, without descending. Names the package lacks are
// skipped, so an element may end up empty.
void FEHud::element(std::string name, uint64_t mask, const std::vector<uint32_t>& groups,
                    const std::vector<uint32_t>& objects) {
    Element e{std::move(name), mask, {}};
    for (const uint32_t hash : groups) {
        FEObj* group = find(hash);
        if (!group || group->def->type != FEObjType::group) continue;
        // Filled in reverse so that the first child is taken first, which lists the leaves in
        // package order.
        std::vector<FEObj*> stack(group->children.rbegin(), group->children.rend());
        while (!stack.empty()) {
            FEObj* o = stack.back();
            stack.pop_back();
            if (o->def->type == FEObjType::group)
                stack.insert(stack.end(), o->children.rbegin(), o->children.rend());
            else
                e.objects.push_back(o);
        }
    }
    for (const uint32_t hash : objects)
        if (FEObj* o = find(hash)) e.objects.push_back(o);
    elements.push_back(std::move(e));
}

// Elements may share a bit, as rep and cts share 12, and one with several bits is shown while at
// least one is set. The pointers bound afterwards are null where the package has no such object,
// so code using them has to allow for that.
void FEHud::registerAll() {
    auto h = [](const char* name) { return feHash(name); };
    element("speedo", featureBit(27), {h("SpeedometerGroup")}, {});
    element("raceinfo", featureBit(26), {h("RaceInformationGroup")}, {});
    element("leaderboard", featureBit(3) | featureBit(4), {h("LeaderBoardGroup")}, {});
    element("nos", featureBit(11) | featureBit(31), {0x87C38E97}, {0xEDFB6D37});
    element("raceover", featureBit(2), {}, {});
    element("message", featureBit(24), {0x32A7A521}, {0x6DD754EC, 0xCAEC9D04});
    element("turbo", featureBit(17) | featureBit(31), {h("TURBO_GROUP")}, {});
    element("wrongway", featureBit(5), {}, {h("WRONGWAYIMAGE")});
    element("countdown", featureBit(10), {h("321_GO_GROUP")}, {});
    // Both branches use bit 1 for the tachometer but register different objects, and update()
    // picks the matching updater by the same test.
    if (dragKind()) {
        element("enginetemp", featureBit(6), {h("Engine_Heat_Meter_Group")}, {h("ENGINE_METER")});
        element("dragtach", featureBit(1), {h("RPM")},
                {h("RPM_fill"), h("Drag_Turbo_Backing"), h("Drag_Turbo_Lines"), h("3rdPersonSpeedUnits"),
                 h("SPEED_BACKING"), h("TAC_Lines_7500"), h("RPM_Redline"), h("3rdPersonNeedle"), h("3rdPersonGear")});
        element("shift", featureBit(29), {h("ENGINE_HEAT_SHIFTLIGHT_GROUP"), h("SHIFT_GROUP")}, {h("Shift_light")});
    } else {
        element("timeext", featureBit(25), {}, {});
        element("tach", featureBit(1), {h("GaugeCluster"), 0x045E9562}, {});
        if (kind == Kind::standard) {
            element("rep", featureBit(12), {0xEA903012}, {});
            element("heat", featureBit(14) | featureBit(30), {0xC46A80A9}, {0x862824C9, 0x4B2CBE1B});
            element("cts", featureBit(12), {h("CTS_GROUP")}, {});
            element("pursuit", featureBit(20), {0xDE89E070, 0x7B422BA3, 0xE0B1430B, 0x8674E6D4, 0x84A226EC, 0x6A144066},
                    {0x3C165F39, 0xBEE44775});
            element("milestone", featureBit(34), {h("MILESTONE_INFO_GROUP"), h("MILESTONE_ICON_GROUP")}, {});
            element("busted", featureBit(23), {}, {});
            element("zone", featureBit(22), {h("Engage_Mechanic"), 0xDA8141D4}, {h("EventIcon")});
            std::vector<uint32_t> infractions{h("INFRACTIONS_HEADER_GROUP")};
            // INFRACTION_GROUP_1 to INFRACTION_GROUP_4.
            for (int n = 1; n <= 4; ++n) infractions.push_back(feHash("INFRACTION_GROUP_" + std::to_string(n)));
            element("infractions", featureBit(33), infractions, {h("GENERIC_ICONS"), h("TOTAL_INFRACTIONS_TEXT")});
            element("radardetector", featureBit(21), {0x062743F5}, {0x839E7D77, 0x9EE06631});
        }
        if (minimapKind()) registerMinimap();
    }
    if (kind == Kind::standard || kind == Kind::drag) {
        element("speedbreaker", featureBit(18), {h("Speedbreaker_Meter_Group"), 0x82D60021},
                {h("Speedbreaker_Meter_Multi_Image")});
        element("getaway", featureBit(9), {h("GetawayDistanceMeter")}, {});
    }

    // Names count from 1 and the array from 0: digits[0] is SPEED_DIGIT_1.
    for (int i = 0; i < 3; ++i) digits[i] = find("SPEED_DIGIT_" + std::to_string(i + 1));
    speedUnits = find("3rdPersonSpeedUnits");
    riLapTime = find("CurrentLapTime");
    riComplete = find("Complete_Text");
    riPosGroup = find("POSITION_GROUP");
    riToll = find("Milestone_TollBooth");
    riTollTop = find(0x1CDDD8D0);
    riTollBot = find(0x18A7ACD2);
    riPos = find(0x9C183BF8);
    riCount = find(0x3BBD6268);
    riPercent = find(0x9CB5C95D);
    lbGroup = find("LeaderBoardGroup");
    for (int t = 1; t <= 4; ++t) {
        const std::string n = std::to_string(t);
        lbText[t - 1] = find("LBData_" + n);
        lbNum[t - 1] = find("LeaderText_" + n);
        // The icon names start at 2, so row 1 takes OL_ICON_2 and row 4 takes OL_ICON_5.
        lbIcon[t - 1] = find("OL_ICON_" + std::to_string(t + 1));
        lbBack[t - 1] = find("LBBacking_" + n);
    }
    nosIcon = find(0x27DDF583);
    nosBar = find(0xEDFB6D37);
    gmGroup = find(0x32A7A521);
    gmIcon = find(0x6DD754EC);
    gmWrapper = find(0xE0BA07EC);
    wrongWayImage = find("WRONGWAYIMAGE");
    cdGroup = find("321_GO_GROUP");
    cdText = find("321_GO");
    cdShadow = find("321_GO_SHADOW");
    // A bar's full width and its left edge, from its bound size and position.
    auto bar = [](FEObj* o, float& width, float& left) {
        // Slot 7 is the centre, so a bar at 100 that is 40 wide has its left edge at 100 - 20 =
        // 80. A missing object gives 0 for both.
        width = o && o->data.size() > 14 ? o->data[14] : 0;
        left = o && o->data.size() > 7 ? o->data[7] - width / 2 : 0;
    };
    if (dragKind()) {
        engineBar = find("ENGINE_METER");
        engineIcon = find("ENGINE_HEAT_ICON_GROUP");
        dragNeedle = find("3rdPersonNeedle");
        dragGear = find("3rdPersonGear");
        tachLines = find("TAC_Lines_7500");
        redline = find("RPM_Redline");
        shiftLight = find("Shift_light");
        overheatGroup = find("ENGINE_HEAT_SHIFTLIGHT_GROUP");
        shiftMsgGroup = find("SHIFT_GROUP");
        shiftMsg = find("ShiftMessage");
        shiftMsgShadow = find("ShiftMessage_Shadow");
        bar(dragNeedle, dragNeedleWidth, dragNeedleLeft);
    } else {
        needle = find("3rdPersonNeedle");
        redline = find("RPM_REDLINE");
        shiftLight = find("Shift_light");
        gearString = find("3rdPersonGear");
        tachLines = find("TAC_Lines_7500");
        bar(needle, splitNeedleWidth, splitNeedleLeft);
    }
    if (kind == Kind::standard) {
        pkg->setScript(find(0xEA903012), kHide, true);
        pkg->setScript(find("CTS_GROUP"), kHide, true);
        bindPursuit();
        milestoneInfo = find("MILESTONE_INFO_GROUP");
        milestoneIcons = find("MILESTONE_ICON_GROUP");
    }
    if (kind == Kind::standard || kind == Kind::drag) {
        sbIcon = find("SPEEDBREAKER_METER_ICON_GROUP");
        sbBar = find("Speedbreaker_Meter_Multi_Image");
        sbGroup = find(0x82D60021);
        sbBarSmall = find(0x1FDAF669);
        // The width as the package gives it, read during construction before an update can resize
        // the bar.
        sbBarWidth = sbBarSmall && sbBarSmall->data.size() > 14 ? sbBarSmall->data[14] : 0;
    }
}

// Elements without a changed bit are left alone, so what an updater did to their visibility lasts.
// With the leaderboard's mask 0x18, going from 0x10 to 0x18 shows it again, back to 0x10 keeps it,
// and 0 hides it.
void FEHud::apply(uint64_t f) {
    const uint64_t changed = f ^ features;
    for (const Element& e : elements) {
        if (!(e.mask & changed)) continue;
        const bool show = (f & e.mask) != 0;
        for (FEObj* o : e.objects) pkg->setVisible(o, show);
    }
    features = f;
}

// An invisible display has no features, which hides its elements and skips the updaters. Bits for
// elements that this kind did not register have nothing to show, so the base set can serve all
// kinds.
uint64_t FEHud::determineFeatures(bool visible) const {
    if (!visible) return 0;
    uint64_t f = kBaseFeatures;
    // With no race set the minimap is on; a race can turn it off through its setup.
    const bool minimap = minimapKind() && (!race_ || race_->setup.showMinimap);
    if (minimap) f |= featureBit(14) | featureBit(16);
    if (race_ && race_->setup.kind == RaceKind::drag) f |= featureBit(6);
    // No race at all is treated like a pursuit: bits 20 and 34 come on instead of 3, 5 and 26. Bit
    // 4 is in the base set, so leaderboard() runs without a race too.
    if (race_ && race_->setup.kind != RaceKind::pursuit)
        f |= featureBit(3) | featureBit(26) | featureBit(5);
    else
        f |= featureBit(20) | featureBit(34);
    if (race_ && race_->setup.kind == RaceKind::tollbooth) f |= featureBit(25);
    return f;
}

// A reset is asked for when a race appears, disappears or changes kind. New state for a race of
// the same kind just replaces the old, so it can be passed repeatedly without restarting timers.
void FEHud::setRace(std::optional<RaceState> state) {
    const bool changed = race_.has_value() != state.has_value() ||
                         (race_ && state && race_->setup.kind != state->setup.kind);
    // The comparison above must come first, since this overwrites the old race and moves from the
    // new one.
    race_ = std::move(state);
    if (changed) raceChanged = true;
}

// The order matters: the reset comes before any updater reads the timers, visibility before the
// updaters that refine it, and advance() last, so scripts chosen in this frame already run in it.
void FEHud::update(int64_t ms, const HudInput& input, bool visible) {
    if (raceChanged) {
        raceChanged = false;
        cdShown = -1;
        lbFrames = 90;
        lbShowTimes = false;
        wrongWayTimer = -1;
        wrongWayShown = false;
        restart(cdGroup, kHide);
    }
    const uint64_t f = determineFeatures(visible);
    if (f != features) apply(f);
    // Outside the feature test below, so events are handled even while the display is hidden.
    events(input);
    if (f != 0) {
        // Seconds for the updaters that keep their own timers: 16 ms is 0.016.
        const float dt = float(ms) / 1000;
        if (f & featureBit(27)) speedometer(input);
        // Bits 29 and 6 are looked at for drag kinds alone. Bit 29 is in the base set, so the
        // other kinds carry it without effect.
        if (dragKind()) {
            if (f & featureBit(1)) dragTachometer(input);
            if (f & featureBit(29)) shiftUpdater();
            if (f & featureBit(6)) engineTemp();
        } else if (f & featureBit(1)) {
            tachometer(input);
        }
        if (minimapKind() && (f & featureBit(16))) minimap(input);
        if (f & featureBit(26)) raceInformation();
        if (f & (featureBit(3) | featureBit(4))) leaderboard();
        if (kind == Kind::standard) {
            if (f & featureBit(20)) pursuitBoard(input);
            if (f & featureBit(34)) milestoneBoard();
            if (f & featureBit(12)) costToState(input);
            if (f & featureBit(14)) heatMeter(input);
            if (f & featureBit(21)) radarDetector(input, dt);
            if (f & featureBit(33)) infractionIcon();
        }
        if (f & featureBit(11)) nitrous(input);
        if ((kind == Kind::standard || kind == Kind::drag) && (f & featureBit(18))) speedBreaker(input);
        if (f & featureBit(24)) genericMessage();
        if (f & featureBit(10)) countdown();
        if (f & featureBit(5)) wrongWay(dt);
    }
    pkg->visible = visible;
    // Called for a hidden display too, so its scripts keep pace with time.
    pkg->advance(ms);
}

// Half a width of 320, the plain canvas, gives no offset; about 426.67, a 16:9 view, gives the
// full 120, and wider views stay there.
void FEHud::setWidescreen(float visibleHalfWidth) {
    const float offset = std::clamp((visibleHalfWidth - 320) * 120 / 106.66666f, 0.0f, 120.0f);
    const float diff = offset - wsOffset;
    // Returns before wsOffset is stored, so a run of tiny changes adds up until it is large enough
    // to apply.
    if (!(std::abs(diff) > 0.01f)) return;
    wsOffset = offset;
    // Positions already contain the earlier offset, so they move by the difference: from 120 to
    // 60, diff is -60 and the first object goes 60 back to the right. A hash can name several
    // objects, and each is moved.
    auto move = [&](uint32_t hash, float dx) {
        for (FEObj* o : pkg->findAll(hash))
            if (o->data.size() > 9) o->pos({o->data[7] + dx, o->data[8], o->data[9]});
    };
    move(0x1603009E, -diff);
    move(0x5D0101F1, diff);
    move(0x2FE4FF9C, diff);
    if (!minimapKind()) return;
    mmCentre.x -= diff;
    // Set from the whole offset, unlike the centre and the pieces, which move by the difference.
    mmPivotX = -offset;
    for (FEObj* piece : mmPieces)
        if (piece && piece->data.size() > 9) piece->pos({piece->data[7] - diff, piece->data[8], piece->data[9]});
    if (mmPlayer && mmPlayer->data.size() > 9) mmPlayer->pos({mmPlayer->data[7] - diff, mmCentre.y, mmPlayer->data[9]});
}

// Fit for calling each frame: a script that is already current is not started over, and an object
// without that script keeps the one it has.
void FEHud::ensure(FEObj* obj, uint32_t script) {
    if (!obj || (obj->script && obj->script->id == script) || !obj->findScript(script)) return;
    pkg->setScript(obj, script, true);
}

// Unlike ensure(), sets the script even when it is already the current one.
void FEHud::restart(FEObj* obj, uint32_t script) { pkg->setScript(obj, script, true); }

// Writes to the object itself and each text below it, so a group holding a text and its shadow
// gets both. This own text takes precedence over the string table in FEDrawList::shownText.
void FEHud::printDeep(FEObj* obj, const std::string& text) {
    if (!obj) return;
    std::vector<FEObj*> stack{obj};
    while (!stack.empty()) {
        FEObj* o = stack.back();
        stack.pop_back();
        if (o->def->type == FEObjType::text) o->text = text;
        stack.insert(stack.end(), o->children.rbegin(), o->children.rend());
    }
}

// The largest unit present picks the form: 0.5 gives "0.50", 5.25 gives " 5.25", 75.5 gives "
// 1:15.50", and 3723.4 gives " 1:02:03" without the hundredths. Negative times and NaN give
// "0.00".
std::string FEHud::timeString(double seconds) {
    // Whole centiseconds, bounded so a huge time cannot overflow: 9999 hours at most.
    constexpr double kMax = 9999.0 * 360000;
    const double cs = seconds > 0 ? std::min(std::floor(seconds * 100), kMax) : 0;
    const int64_t c = int64_t(cs);
    const int64_t h = c / 360000, m = c / 6000 % 60, s = c / 100 % 60, cc = c % 100;
    // Pads one digit with a space, so the leading number is at least two characters wide.
    auto lead = [](int64_t n) { return (n <= 9 ? " " : "") + std::to_string(n); };
    char tail[16];
    if (h >= 1) {
        std::snprintf(tail, sizeof tail, ":%02d:%02d", int(m), int(s));
        return lead(h) + tail;
    }
    if (m >= 1) {
        std::snprintf(tail, sizeof tail, ":%02d.%02d", int(s), int(cc));
        return lead(m) + tail;
    }
    std::snprintf(tail, sizeof tail, ".%02d", int(cc));
    if (s >= 1) return lead(s) + tail;
    return "0" + std::string(tail);
}

// A comma goes in wherever the digits still to come are a multiple of three: 1234567 becomes
// "1,234,567". The sign is added last so that it does not upset the count.
std::string FEHud::money(int64_t amount) {
    // The magnitude as unsigned, so the most negative amount has one too.
    uint64_t n = amount < 0 ? uint64_t(0) - uint64_t(amount) : uint64_t(amount);
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return amount < 0 ? "-" + out : out;
}

// Gear 0 is reverse, 1 neutral and 2 first, so forward gears are one less than their number: 9
// gives "8". Anything outside 0–9 shows as neutral.
std::string FEHud::gearLetter(int gear) {
    static const char* const kLetters[10] = {"R", "N", "1", "2", "3", "4", "5", "6", "7", "8"};
    return gear >= 0 && gear <= 9 ? kLetters[gear] : "N";
}

// Objects grow around their centre, so the centre has to follow. At x = 100 and 40 wide the left
// edge is 80; a new width of 20 puts the centre at 90.
void FEHud::setSizeXKeepLeft(FEObj* obj, float width) {
    if (!obj || obj->data.size() < 17) return;
    // Taken from the old width, so it must be read before the new size is set.
    const float left = obj->data[7] - obj->data[14] / 2;
    obj->size({width, obj->data[15], obj->data[16]});
    obj->pos({left + width / 2, obj->data[8], obj->data[9]});
}

// The mirror case: at x = 100 and 40 wide the right edge is 120, and a width of 20 puts the centre
// at 110.
void FEHud::setSizeXKeepRight(FEObj* obj, float width) {
    if (!obj || obj->data.size() < 17) return;
    const float right = obj->data[7] + obj->data[14] / 2;
    obj->size({width, obj->data[15], obj->data[16]});
    obj->pos({right - width / 2, obj->data[8], obj->data[9]});
}

// These are the mask corners that FEDrawList::emitImage reads, a at the top left and b at the
// bottom right. It wants 29 slots before using the second pair, and so does this.
void FEHud::setMaskUV(FEObj& obj, glm::vec2 a, glm::vec2 b) {
    if (obj.data.size() <= 28) return;
    obj.data[21] = a.x, obj.data[22] = a.y, obj.data[27] = b.x, obj.data[28] = b.y;
    obj.locked.insert({21, 22, 27, 28});
}

// Slots 19 and 20 are the bottom-right texture coordinate: (0.5, 1) with a top left of 0 samples
// the left half. The object's size does not change, so that half is stretched unless the width is
// set to match.
void FEHud::setMultiBR(FEObj* obj, glm::vec2 v) {
    if (!obj || obj->data.size() <= 20) return;
    obj->data[19] = v.x, obj->data[20] = v.y;
    obj->locked.insert({19, 20});
}

}  // namespace sorvanne
