// The screens races and pursuits end on: the results table, the escape screen and the arrest
// overlay, and the modal closing they share.
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {
namespace {

// Results lines, their scripts and the objects the table fills.
constexpr int kResultLines = 11;
constexpr uint32_t kEmptyLine = 0x0016A259;
constexpr uint32_t kHeaderPosition = 0x586AB4A6, kHeaderName = 0x44AC8987, kHeaderTime = 0x30EE5E68;
constexpr uint32_t kLabelPosition = 0x96B05F47, kLabelName = 0xCE678AD3, kLabelSpeed = 0x7540FB04,
                   kLabelTime = 0xB67DA102;
constexpr uint32_t kTitleLeft = 0x2D691760, kTitleRight = 0x5CED1D04, kTitleLeftLabel = 0xFF115FFF,
                   kTitleRightLabel = 0xD0B8AA33;
constexpr uint32_t kResultsIntro = 0x445A862B, kResultsHidden = 0x8A41F5B9;
constexpr uint32_t kResultsUnused[] = {0xD9CFB4EB, 0x58555D72, 0x86FBE2C6, 0xCD066337, 0x812A09D4};
constexpr uint32_t kMph = 0x8569AB44, kKmh = 0x8569A25F, kKnockedOut = 0x5D82DBA2;

// The escape screen.
constexpr uint32_t kMilestoneImage = 0x14564FB9;
constexpr uint32_t kDurationLine = 0xE526D0D2, kBountyLine = 0xE1045A4F, kTotalLine = 0x324F7792;
constexpr uint32_t kDurationText = 0x4D64888D, kBountyText = 0x29B1B96A, kTotalText = 0x5CCF949A;

// The arrest overlay.
constexpr uint32_t kBustedObject = 0xF1ED545A, kBustedText = 0x626AC043;

std::string replaceFirst(std::string text, std::string_view what, const std::string& with) {
    const size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

std::string replaceAll(std::string text, std::string_view what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

FEObj* findNamed(FEPackageRT& pkg, const std::string& name) { return pkg.find(feHash(name)); }

}  // namespace

void FEUI::closeModal(const std::shared_ptr<FEScreen>& screen, std::function<void()> then) {
    modalAccept = nullptr;
    modalBack = nullptr;
    modalUpDown = nullptr;
    std::weak_ptr<FEUI> weakUI = weak_from_this();
    std::weak_ptr<FEScreen> weakScreen = screen;
    screen->leave([weakUI, weakScreen, then = std::move(then)] {
        if (const auto ui = weakUI.lock()) {
            if (const auto closing = weakScreen.lock()) std::erase(ui->screens, closing);
            if (ui->screens.empty()) ui->state = State::game;
        }
        if (then) then();
    });
}

void FEUI::dismissScreens() {
    if (state != State::modal) return;
    screens.clear();
    state = State::game;
    modalAccept = nullptr;
    modalBack = nullptr;
    modalUpDown = nullptr;
}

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
    if (rows.size() > size_t(kResultLines)) rows.resize(size_t(kResultLines));
    for (size_t k = 0; k < rows.size(); ++k) {
        const RaceResultRow& row = rows[k];
        const int n = int(k) + 1;
        if (FEObj* group = line(n)) pkg.setScript(group, FEMsg::initScript, true);
        if (FEObj* o = column(1, n)) o->text = std::to_string(row.position);
        if (FEObj* o = column(2, n)) o->text = row.name;
        std::string value;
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
    modalAccept = [weakUI, weakScreen, onContinue] {
        const auto ui = weakUI.lock();
        const auto closing = weakScreen.lock();
        if (ui && closing) ui->closeModal(closing, onContinue);
    };
    modalBack = modalAccept;
    modalUpDown = nullptr;
}

void FEUI::showEvaded(float seconds, int bounty) {
    const auto screen = push("PostRace_MilestoneRewards");
    if (!screen) return;
    FEPackageRT& pkg = *screen->pkg;
    FEObj* image = pkg.find(kMilestoneImage);
    if (image) image->handle = feHash("MILESTONE_PURSUIT_DURATION");
    if (FEObj* o = pkg.find(kDurationLine))
        o->text = assets->string(kDurationText).value_or("") + " " + FEHud::timeString(seconds);
    if (FEObj* o = pkg.find(kBountyLine)) {
        pkg.setVisible(o, bounty > 0);
        o->text = assets->string(kBountyText).value_or("") + ": " + FEHud::money(bounty);
    }
    if (FEObj* o = pkg.find(kTotalLine))
        o->text = assets->string(kTotalText).value_or("") + ": " + FEHud::money(bounty);
    if (image) {
        pkg.setScript(image, kIntroScript, true);
        // The image plays its intro to the end, then rests in its "POS0" script.
        const uint32_t rest = feHash("POS0");
        FEPackageRT* p = &pkg;
        screen->tick = [p, image, rest] {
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

void FEUI::showBustedOverlay(float seconds) {
    auto pkg = FEPackageRT::make("BUSTED_OVERLAY", *assets);
    if (!pkg) return;
    pkg->stretch = true;
    pkg->onGameMessage = [](uint32_t, FEObj*) {};
    for (const auto& obj : pkg->all)
        if (obj->findScript(kIntroScript) && obj->script && obj->script->id == FEMsg::initScript)
            pkg->setScript(obj.get(), kIntroScript, true);
    const auto text = assets->string(kBustedText);
    if (FEObj* o = pkg->find(kBustedObject); o && text) {
        const std::string count = std::to_string(std::max(lastInfractions, 1));
        o->text = replaceAll(replaceFirst(*text, "%s", FEHud::timeString(seconds)), "%d", count);
    }
    overlays.emplace_back(std::make_shared<FEScreen>(std::move(pkg)), kBustShown);
}

void FEUI::pursuitOutcome(const HudInput& input) {
    if (lastOutcome && state == State::game) {
        if (input.bustedCount > lastOutcome->busted)
            pendingBust = PendingBust{kBustDelay, lastPursuit.seconds};
        else if (input.evadedCount > lastOutcome->evaded)
            showEvaded(lastPursuit.seconds, lastPursuit.bounty);
        if (input.inPursuit) lastPursuit = {input.pursuitSeconds, input.costToState};
    }
    lastOutcome = Outcome{input.bustedCount, input.evadedCount};
    lastInfractions = input.infractions;
}

}  // namespace sorvanne
