// The screens races and pursuits end on: the results table, the rival list, the escape screen and
// the arrest overlay, and the modal closing they share.
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "frontend/IconScroller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sorvanne {
namespace {

// Results lines, their scripts and the objects the table fills.
constexpr int kResultLines = 11;
// Stands for "nothing to show": showResults puts lines and leftover objects into this script, and
// zuredurovPage uses it for a requirement that is not met.
constexpr uint32_t kEmptyLine = 0x0016A259;
constexpr uint32_t kHeaderPosition = 0x586AB4A6, kHeaderName = 0x44AC8987, kHeaderTime = 0x30EE5E68;
constexpr uint32_t kLabelPosition = 0x96B05F47, kLabelName = 0xCE678AD3, kLabelSpeed = 0x7540FB04,
                   kLabelTime = 0xB67DA102;
constexpr uint32_t kTitleLeft = 0x2D691760, kTitleRight = 0x5CED1D04, kTitleLeftLabel = 0xFF115FFF,
                   kTitleRightLabel = 0xD0B8AA33;
constexpr uint32_t kResultsIntro = 0x445A862B, kResultsHidden = 0x8A41F5B9;
constexpr uint32_t kResultsUnused[] = {0xD9CFB4EB, 0x58555D72, 0x86FBE2C6, 0xCD066337, 0x812A09D4};
constexpr uint32_t kMph = 0x8569AB44, kKmh = 0x8569A25F, kKnockedOut = 0x5D82DBA2;

// The rival list: its four fixed icons with their names, the page's objects and scripts.
std::vector<FEUI::MenuOption> rivalIcons() {
    return {{0xEFC9662E, 0x84E4A54C, nullptr},
            {0xD807E9B3, 0x216F1B81, nullptr},
            {0x021A4B0C, 0xE451941E, nullptr},
            {0xE97E4E83, 0x2D159737, nullptr}};
}
// The two colours differ only in their top byte, so IconScroller::position in effect blends that
// byte alone: at a weight of 0.5 it becomes 127 while the lower three stay FFAE40.
constexpr uint32_t kRivalIdle = 0xFFFFAE40, kRivalFade = 0x00FFAE40;
constexpr uint32_t kRivalTitle = 0x242657CE, kRivalTitleLabel = 0x2E3919E9, kRivalRankText = 0x96CA2471;
constexpr uint32_t kRacesWon = 0x15D80973, kRacesRequired = 0xDE7AD199, kRacesTick = 0x4C3B1536;
constexpr uint32_t kMilestonesDone = 0xD802FBA8, kMilestonesRequired = 0x7242962E, kMilestonesTick = 0x4C3B1537;
constexpr uint32_t kBounty = 0x322B18F9, kBountyRequired = 0x055C6E5F, kBountyTick = 0x4C3B1538;
constexpr uint32_t kTickMet = 0xE6361F46;
constexpr uint32_t kNickname = 0x7AC3D0C9, kChallengeText = 0x79CF0442;
constexpr uint32_t kRivalImage = 0xC1F62308, kRivalGraffiti = 0xF5A2A087;
constexpr uint32_t kPageUp = 0x9E5E6B5F, kPageDown = 0xAF9D73F2;
constexpr uint32_t kDefeatedImage = 0x7FE4020F, kDefeatedMark = 0x34D4433B, kDefeatedSpanish = 0x087BB8D4,
                   kDefeatedOther = 0x087B7D0A;
constexpr uint32_t kChallengeable = 0x55F6AA1A, kRivalShow = 0x1E617835, kShowScript = 0x001CA7C0;
constexpr uint32_t kPageFilledA = 0xC0942E85, kPageFilledB = 0x8C9D4547, kPageDefeated = 0xB4C144B1;
constexpr uint32_t kRivalBountyLine = 0xB514E2D8, kRivalBountyText = 0xCE6B99B1, kRivalCashLine = 0xF91A59F6,
                   kRivalCashText = 0x073B79E0;

// A rank in a name pattern with one "%02d"; a rank past two digits keeps all of them.
std::string rankName(const char* pattern, int rank) {
    // The patterns used here come to at most 37 characters even with the longest int, so the
    // buffer holds the whole name. Rank 5 turns "RIVAL_%02d_IG" into "RIVAL_05_IG".
    char name[64];
    std::snprintf(name, sizeof name, pattern, rank);
    return name;
}

// The escape screen.
constexpr uint32_t kMilestoneImage = 0x14564FB9;
constexpr uint32_t kDurationLine = 0xE526D0D2, kBountyLine = 0xE1045A4F, kTotalLine = 0x324F7792;
constexpr uint32_t kDurationText = 0x4D64888D, kBountyText = 0x29B1B96A, kTotalText = 0x5CCF949A;

// The arrest overlay.
constexpr uint32_t kBustedObject = 0xF1ED545A, kBustedText = 0x626AC043;

std::string replaceFirst(std::string text, std::string_view what, const std::string& with) {
    // A text without `what` comes back unchanged, so a translated string may leave the placeholder
    // out.
    const size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

std::string replaceAll(std::string text, std::string_view what, const std::string& with) {
    // The search goes on behind the inserted text, so a replacement that itself contains `what` is
    // not replaced again. `what` must not be empty: an empty pattern is found at every position
    // and the loop would not end.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

FEObj* findNamed(FEPackageRT& pkg, const std::string& name) { return pkg.find(feHash(name)); }

}  // namespace

// Shared end of the modal screens, called by their accept and back handlers. Clearing those
// handlers may destroy the very closure that is calling, which is why `then` is taken by value and
// the callers hold the screen in a local of their own.
void FEUI::closeModal(const std::shared_ptr<FEScreen>& screen, std::function<void()> then) {
    modalAccept = nullptr;
    modalBack = nullptr;
    modalUpDown = nullptr;
    std::weak_ptr<FEUI> weakUI = weak_from_this();
    std::weak_ptr<FEScreen> weakScreen = screen;
    // The callback holds the controller and the screen weakly and so keeps neither alive. The
    // screen is removed by identity, and the state goes back to the game only when no other screen
    // is left in the list.
    screen->leave([weakUI, weakScreen, then = std::move(then)] {
        if (const auto ui = weakUI.lock()) {
            if (const auto closing = weakScreen.lock()) std::erase(ui->screens, closing);
            if (ui->screens.empty()) ui->state = State::game;
        }
        // Comes last, so a continuation that opens the next screen finds this one removed and the
        // state settled. It runs even when the controller is gone, so it must not rely on it.
        if (then) then();
    });
}

// Drops modal screens at once, without calling leave. A continuation still waiting in the handlers
// is discarded uncalled. In any state but modal nothing is touched, so the screens of other states
// stay.
void FEUI::dismissScreens() {
    if (state != State::modal) return;
    screens.clear();
    state = State::game;
    modalAccept = nullptr;
    modalBack = nullptr;
    modalUpDown = nullptr;
}

// Empties the whole table, fills one line per row in order of position, then installs the
// handlers. `onContinue` runs after the screen has closed, or immediately when the screen cannot
// be pushed, so the caller's flow goes on either way.
void FEUI::showResults(const RaceResults& results, std::function<void()> onContinue) {
    dismissScreens();
    const auto screen = push("PostRace_Results");
    if (!screen) {
        if (onContinue) onContinue();
        return;
    }
    FEPackageRT& pkg = *screen->pkg;
    auto line = [&](int n) { return findNamed(pkg, "LINE" + std::to_string(n) + "_GROUP"); };
    auto column = [&](int c, int n) {
        return findNamed(pkg, "COLUMN" + std::to_string(c) + "_DATA" + std::to_string(n));
    };
    for (int n = 1; n <= kResultLines; ++n) {
        if (FEObj* group = line(n); group && group->findScript(kEmptyLine)) pkg.setScript(group, kEmptyLine, true);
        if (FEObj* name = column(2, n)) pkg.setVisible(name, true);
    }
    auto label = [&](uint32_t object, uint32_t hash) {
        // One hash may belong to several objects, so all of them are changed. Their own text is
        // dropped along with it, leaving the label as the only wording set here.
        for (FEObj* o : pkg.findAll(object)) {
            o->label = hash;
            o->text.reset();
        }
    };
    label(kHeaderPosition, kLabelPosition);
    label(kHeaderName, kLabelName);
    label(kHeaderTime, results.kind == RaceKind::speedtrap ? kLabelSpeed : kLabelTime);
    setLabelDeep(pkg.find(kTitleLeft), kTitleLeftLabel);
    setLabelDeep(pkg.find(kTitleRight), kTitleRightLabel);

    const bool english = assets->language() == "english";
    std::vector<RaceResultRow> rows = results.rows;
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    // Cut only after sorting, so that the rows lost are the ones placed last.
    if (rows.size() > size_t(kResultLines)) rows.resize(size_t(kResultLines));
    for (size_t k = 0; k < rows.size(); ++k) {
        const RaceResultRow& row = rows[k];
        const int n = int(k) + 1;
        if (FEObj* group = line(n)) pkg.setScript(group, FEMsg::initScript, true);
        if (FEObj* o = column(1, n)) o->text = std::to_string(row.position);
        if (FEObj* o = column(2, n)) o->text = row.name;
        std::string value;
        // A speed is shown only in a speedtrap race and only if the row has one: 50 m/s becomes
        // 112 mph or 180 km/h. Any other row shows its total time, or the knocked-out string when
        // it has no time, with "DNF" if that string is missing.
        if (results.kind == RaceKind::speedtrap && row.speedTrapMps) {
            // A hostile time or speed cannot overflow the conversion.
            const double speed = std::clamp(double(*row.speedTrapMps) * (english ? 2.23694 : 3.6), -1e15, 1e15);
            value = FEHud::money(std::llround(speed)) + " " + assets->string(english ? kMph : kKmh).value_or("");
        } else if (!row.totalTime) {
            value = assets->string(kKnockedOut).value_or("DNF");
        } else {
            value = FEHud::timeString(*row.totalTime);
        }
        if (FEObj* o = column(3, n)) o->text = value;
    }
    if (FEObj* o = pkg.find(kResultsIntro)) pkg.setScript(o, kIntroScript, true);
    if (FEObj* o = pkg.find(kResultsHidden)) pkg.setScript(o, kEmptyLine, true);
    for (const uint32_t hash : kResultsUnused)
        if (FEObj* o = pkg.find(hash)) {
            pkg.setScript(o, kEmptyLine, true);
            pkg.setVisible(o, false);
        }

    state = State::modal;
    std::weak_ptr<FEUI> weakUI = weak_from_this();
    std::weak_ptr<FEScreen> weakScreen = screen;
    // The handler is stored in the controller itself, so a shared pointer to it captured here
    // would make the controller keep itself alive for as long as the handler is set.
    modalAccept = [weakUI, weakScreen, onContinue] {
        const auto ui = weakUI.lock();
        const auto closing = weakScreen.lock();
        if (ui && closing) ui->closeModal(closing, onContinue);
    };
    // Back does the same as accept: there is nothing to cancel, and the caller must get its
    // continuation in both cases.
    modalBack = modalAccept;
    modalUpDown = nullptr;
}

// Pages through the rivals and reports one choice. `onChoice` gets a rank only when accept is
// pressed on a rival who is unlocked and not yet defeated; back, any other rival, an empty list or
// a screen that cannot be opened give an empty choice.
void FEUI::showZuredurov(const std::vector<ZuredurovRival>& rivals, int selected,
                         std::function<void(std::optional<int>)> onChoice) {
    dismissScreens();
    if (rivals.empty()) {
        if (onChoice) onChoice(std::nullopt);
        return;
    }
    const auto screen =
        iconMenu("InGameReputationOverview", std::nullopt, rivalIcons(), 0);
    if (!screen) {
        if (onChoice) onChoice(std::nullopt);
        return;
    }
    FEPackageRT& pkg = *screen->pkg;
    // Colours are worked out in IconScroller::position, so changing them has no effect on entries
    // already placed until snap() places each one again.
    if (IconScroller* scroller = screen->scroller.get()) {
        scroller->idleColor = kRivalIdle;
        scroller->fadeColor = kRivalFade;
        scroller->snap();
    }
    setLabelDeep(pkg.find(kRivalTitle), kRivalTitleLabel);
    // `selected` is a rank and not an index. A rank that is not in the list opens the first page.
    const auto at = std::find_if(rivals.begin(), rivals.end(), [&](const auto& r) { return r.rank == selected; });
    // The page and the list live with the handlers, which hold the controller and the screen weakly.
    const auto page = std::make_shared<size_t>(at == rivals.end() ? 0 : size_t(at - rivals.begin()));
    // The list is copied once and shared, so the handlers can go on reading it after the caller's
    // vector is gone.
    const auto list = std::make_shared<const std::vector<ZuredurovRival>>(rivals);
    zuredurovPage(pkg, (*list)[*page]);

    state = State::modal;
    std::weak_ptr<FEUI> weakUI = weak_from_this();
    std::weak_ptr<FEScreen> weakScreen = screen;
    auto close = [weakUI, weakScreen, onChoice](std::optional<int> choice) {
        const auto ui = weakUI.lock();
        const auto closing = weakScreen.lock();
        if (ui && closing) ui->closeModal(closing, [onChoice, choice] {
            if (onChoice) onChoice(choice);
        });
    };
    // `page` is the same object that the up/down handler changes, so accept judges the rival now
    // on show and not the one the screen opened with.
    modalAccept = [close, page, list] {
        const ZuredurovRival& r = (*list)[*page];
        close(r.unlocked && !r.defeated ? std::optional(r.rank) : std::nullopt);
    };
    modalBack = [close] { close(std::nullopt); };
    modalUpDown = [weakUI, weakScreen, page, list](int step) {
        const auto ui = weakUI.lock();
        const auto shown = weakScreen.lock();
        // Signed arithmetic lets a step of -1 from page 0 give -1, which the range test refuses;
        // in size_t it would wrap to a huge index. The list stops at both ends.
        const long long p = (long long)*page + step;
        if (!ui || !shown || p < 0 || p >= (long long)list->size()) return;
        *page = size_t(p);
        FEPackageRT& pkg = *shown->pkg;
        // The direction picks the script: going from page 3 to page 2 is a step of -1 and plays
        // kPageUp.
        pkg.setScript(pkg.find(kRivalImage), step < 1 ? kPageUp : kPageDown, true);
        ui->zuredurovPage(pkg, (*list)[*page]);
    };
}

// Fills the page for one rival. The same package serves every page, so whatever depends on the
// rival is set both ways, shown or hidden, met or unmet; a value set in only one case would linger
// on the next page.
void FEUI::zuredurovPage(FEPackageRT& pkg, const ZuredurovRival& rival) {
    auto setText = [&](uint32_t hash, const std::string& text) {
        if (FEObj* o = pkg.find(hash)) o->text = text;
    };
    setText(kRacesWon, std::to_string(rival.racesWon));
    setText(kMilestonesDone, std::to_string(rival.milestonesDone));
    setText(kBounty, FEHud::money(rival.bounty));
    setText(kRacesRequired, std::to_string(rival.racesRequired));
    setText(kMilestonesRequired, std::to_string(rival.milestonesRequired));
    setText(kBountyRequired, FEHud::money(rival.bountyRequired));
    // A requirement counts as met on reaching it exactly: 3 wins of 3 are ticked, and so are 0 of
    // 0.
    auto tick = [&](uint32_t hash, bool met) { pkg.setScript(pkg.find(hash), met ? kTickMet : kEmptyLine, true); };
    tick(kRacesTick, rival.racesWon >= rival.racesRequired);
    tick(kMilestonesTick, rival.milestonesDone >= rival.milestonesRequired);
    tick(kBountyTick, rival.bounty >= rival.bountyRequired);

    // The title prints the plain rank, so 5 gives "#5" with the fallback text, while the string
    // keys below use two digits, as in "BLACKLIST_RIVAL_05_AKA".
    printDeep(pkg.find(kRivalTitle),
              replaceAll(assets->string(kRivalRankText).value_or("#%d"), "%d", std::to_string(rival.rank)));
    printDeep(pkg.find(kNickname),
              assets->string(feHash(rankName("BLACKLIST_RIVAL_%02d_AKA", rival.rank))).value_or(rival.name));
    printDeep(pkg.find(kChallengeText),
              assets->string(feHash(rankName("BLACKLIST_RIVAL_%02d_CHALLENGE", rival.rank))).value_or(""));
    for (const auto& [hash, pattern] : {std::pair(kRivalImage, "RIVAL_%02d_IG"), {kRivalGraffiti, "RIVAL_%02d_IG_GRAF"}})
        if (FEObj* o = pkg.find(hash)) {
            o->handle = feHash(rankName(pattern, rival.rank));
            pkg.setVisible(o, true);
        }
    pkg.post(kPageFilledA, FEMsg::toPackage);
    pkg.post(kPageFilledB, FEMsg::toPackage);
    if (FEObj* o = pkg.find(kDefeatedImage)) {
        o->handle = assets->language() == "spanish" ? kDefeatedSpanish : kDefeatedOther;
        pkg.setVisible(o, rival.defeated);
    }
    pkg.setVisible(pkg.find(kDefeatedMark), rival.defeated);
    // Defeated is tested before unlocked, so a rival with both flags is shown as beaten. This
    // matches the accept handler, which offers no challenge for such a rival.
    if (rival.defeated) {
        pkg.setVisible(pkg.find(kChallengeable), false);
        pkg.post(kPageDefeated, FEMsg::toPackage);
    } else if (rival.unlocked) {
        pkg.post(feHash("RIVAL_CHALLENGE_DEACTIVATED"), FEMsg::toPackage);
        pkg.setVisible(pkg.find(kChallengeable), true);
    } else {
        pkg.setVisible(pkg.find(kChallengeable), false);
    }
    pkg.setScript(pkg.find(kRivalShow), kShowScript, true);
    printDeep(pkg.find(kRivalBountyLine),
              assets->string(kRivalBountyText).value_or("") + " " + FEHud::money(rival.bounty));
    // The cash comes from the controller's own zuredurovCash and is the same on every page, unlike
    // the bounty above it.
    printDeep(pkg.find(kRivalCashLine), assets->string(kRivalCashText).value_or("") + " " + FEHud::money(zuredurovCash));
}

// Shows the escape's duration and bounty as a modal screen with no continuation. When the screen
// cannot be pushed the state is left as it was, so the game simply runs on.
void FEUI::showEvaded(float seconds, int bounty) {
    const auto screen = push("PostRace_MilestoneRewards");
    if (!screen) return;
    FEPackageRT& pkg = *screen->pkg;
    FEObj* image = pkg.find(kMilestoneImage);
    if (image) image->handle = feHash("MILESTONE_PURSUIT_DURATION");
    if (FEObj* o = pkg.find(kDurationLine))
        o->text = assets->string(kDurationText).value_or("") + " " + FEHud::timeString(seconds);
    if (FEObj* o = pkg.find(kBountyLine)) {
        // With no bounty this line is hidden, while the total line still shows the zero.
        pkg.setVisible(o, bounty > 0);
        o->text = assets->string(kBountyText).value_or("") + ": " + FEHud::money(bounty);
    }
    if (FEObj* o = pkg.find(kTotalLine))
        o->text = assets->string(kTotalText).value_or("") + ": " + FEHud::money(bounty);
    if (image) {
        pkg.setScript(image, kIntroScript, true);
        // The image plays its intro to the end, then rests in its "POS0" script.
        const uint32_t rest = feHash("POS0");
        // Raw pointers are enough here, because the tick is stored in the screen that holds this
        // package.
        FEPackageRT* p = &pkg;
        screen->tick = [p, image, rest] {
            // Testing the script's id makes the switch happen once: after it the image is in the
            // rest script and the condition no longer holds.
            if (image->script && image->script->id == kIntroScript && image->time > image->script->length)
                p->setScript(image, rest, true);
        };
    }
    state = State::modal;
    std::weak_ptr<FEUI> weakUI = weak_from_this();
    std::weak_ptr<FEScreen> weakScreen = screen;
    modalAccept = [weakUI, weakScreen] {
        const auto ui = weakUI.lock();
        const auto closing = weakScreen.lock();
        if (ui && closing) ui->closeModal(closing, nullptr);
    };
    modalBack = modalAccept;
    modalUpDown = nullptr;
}

// Puts the arrest message in the overlay list and leaves `state` and the modal handlers alone, so
// play is not interrupted as it is by the modal screens.
void FEUI::showBustedOverlay(float seconds) {
    auto pkg = FEPackageRT::make("BUSTED_OVERLAY", *assets);
    if (!pkg) return;
    pkg->stretch = true;
    pkg->onGameMessage = [](uint32_t, FEObj*) {};
    // Starts the intro only on objects that have one and are still in their init script; an object
    // already in another script is not disturbed.
    for (const auto& obj : pkg->all)
        if (obj->findScript(kIntroScript) && obj->script && obj->script->id == FEMsg::initScript)
            pkg->setScript(obj.get(), kIntroScript, true);
    const auto text = assets->string(kBustedText);
    if (FEObj* o = pkg->find(kBustedObject); o && text) {
        // An arrest is shown with at least one infraction, even when the last count was 0.
        const std::string count = std::to_string(std::max(lastInfractions, 1));
        o->text = replaceAll(replaceFirst(*text, "%s", FEHud::timeString(seconds)), "%d", count);
    }
    overlays.emplace_back(std::make_shared<FEScreen>(std::move(pkg)), kBustShown);
}

// Detects a finished pursuit by comparing this frame's counts with those of the last call. The
// first call only records them, so tallies from before it trigger nothing. A rise seen outside
// State::game is recorded too, and is therefore skipped rather than shown later.
void FEUI::pursuitOutcome(const HudInput& input) {
    if (lastOutcome && state == State::game) {
        // A bust wins when both counts rise in one frame. It is only queued here, with its delay
        // and the pursuit's length, whereas the evaded screen opens at once.
        if (input.bustedCount > lastOutcome->busted)
            pendingBust = PendingBust{kBustDelay, lastPursuit.seconds};
        // The evaded screen is modal and would stop the race under it: a race's outcome is its own.
        else if (input.evadedCount > lastOutcome->evaded && !(hud && hud->race()))
            showEvaded(lastPursuit.seconds, lastPursuit.bounty);
        // Saved after the comparison and only during a pursuit, so the frame in which a count
        // rises still sees the figures of the pursuit that ended.
        if (input.inPursuit) lastPursuit = {input.pursuitSeconds, input.costToState};
    }
    lastOutcome = Outcome{input.bustedCount, input.evadedCount};
    lastInfractions = input.infractions;
}

}  // namespace sorvanne
