/*
 * Runs one player's turn at picking a car. The constructor builds the model from the race data and
 * the career save; after that, button presses move the model and refresh redraws the package and
 * the preview car from it. Accepting writes the car's id into flow.chosen, then leaves for the
 * next joined player's screen or for the race, and back walks the same chain the other way.
 */
#include "quickrace/QRCarSelect.h"

#include "career/Career.h"
#include "core/Warn.h"
#include "frontend/FEAssets.h"
#include "frontend/FEUI.h"
#include "quickrace/QRCarPreview.h"
#include "quickrace/QRJoinScreen.h"
#include "quickrace/QRTrackOptions.h"
#include "quickrace/QuickRaceData.h"
#include "quickrace/QuickRaceFlow.h"

#include <cstdlib>

namespace sorvanne {

std::shared_ptr<QRCarSelect> QRCarSelect::make(QuickRaceFlow& flow, int player) {
    return QRScreen::make<QRCarSelect>(flow, kPackage, player);
}

QRCarSelect::QRCarSelect(QuickRaceFlow& flow_, std::shared_ptr<FEScreen> fe_, int player_)
    : QRScreen(flow_, std::move(fe_)), player(player_), model({}, "") {
    const CareerSave& save = Career::shared().save;
    const FEUI* front = ui();
    // A choice already in flow.chosen goes before the stored settings, so a player who returns
    // here finds the car accepted earlier.
    const std::string preferred = QRCarSelectModel::preferredId(player, flow.chosen, flow.settings.cars);
    std::vector<QRCar> all;
    if (flow.host.preview.data)
        all = QuickRaceData::cars(*flow.host.preview.data, front ? front->assets.get() : nullptr, &save);
    model = QRCarSelectModel(std::move(all), preferred);
    if (std::getenv("SORVANNE_DEBUG_QR"))
        for (const std::string& line : model.debugLines(player, preferred, save.currentBin)) report(line);
    QRCarSelectModel::open(pkg(), player, flow.players, es());
    refresh();
}

std::shared_ptr<PlayerDevice> QRCarSelect::owner() const {
    // An index comes back only when it is below flow.joined.size(), so the lookup needs no check
    // of its own.
    const auto at = QRCarSelectModel::owner(flow.players, flow.joined.size(), player);
    return at ? flow.joined[*at] : nullptr;
}

void QRCarSelect::refresh() {
    const FEUI* front = ui();
    model.refresh(pkg(), [front](uint32_t hash) {
        return front && front->assets ? front->assets->string(hash) : std::nullopt;
    });
    if (const QRCar* car = model.current(); car && front) QRCarPreview::shared().show(car->id, flow.host.preview);
}

void QRCarSelect::update(float dt) {
    orbit += dt * QRCarPreview::kOrbitRate;
    QRCarPreview::shared().camera(&flow.host.preview, orbit);
}

void QRCarSelect::handle(const MenuButtons& b) {
    // Right wins when both directions are pressed. A step that returns false (no cars) falls
    // through, so the other buttons still count.
    if ((b.left || b.right) && model.step(b.right ? 1 : -1)) {
        refresh();
        return;
    }
    if ((b.up || b.down) && model.switchList(b.down ? 1 : -1)) {
        refresh();
        return;
    }
    // Without cars, accept is no action and back still is.
    if (const QRCar* car = model.current(); (b.accept || b.start) && car) {
        // A locked car uses up the press: nothing is stored and the screen stays.
        if (car->locked) return;
        // A gap before this player is filled with the same car.
        while (flow.chosen.size() <= size_t(player)) flow.chosen.push_back(car->id);
        flow.chosen[size_t(player)] = car->id;
        const int next = player + 1;
        // With three players joined, player 0 leads to 1 and 1 to 2; after player 2 next is 3, so
        // the race starts.
        if (flow.players > 1 && next < int(flow.joined.size()))
            flow.leaveThen([next](QuickRaceFlow& f) { f.showCarSelect(next); });
        else
            flow.leaveThen([](QuickRaceFlow& f) { f.startRace(); });
        return;
    }
    if (b.back && player > 0) {
        const int previous = player - 1;
        flow.leaveThen([previous](QuickRaceFlow& f) { f.showCarSelect(previous); });
    } else if (b.back) {
        // The player's own car comes back before the options or the join screen show again.
        flow.leaveThen([](QuickRaceFlow& f) {
            QRCarPreview::shared().undo(f.host.preview);
            if (f.players < 2)
                f.present(QRTrackOptions::make(f));
            else
                f.present(QRJoinScreen::make(f));
        });
    }
}

}  // namespace sorvanne
