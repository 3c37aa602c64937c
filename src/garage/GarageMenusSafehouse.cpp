// The safehouse menu: leave, the rival list, the player's own cars and saving, over the career's
// progress, bounty and cash.
#include "garage/GarageMenus.h"

#include "career/Career.h"
#include "frontend/FEAssets.h"
#include "frontend/FEHud.h"
#include "frontend/FERuntime.h"

#include <algorithm>
#include <climits>

namespace sorvanne {
namespace {

constexpr uint32_t kTitleAlso = 0xB5C74226, kTitleLabel = 0xE596C4A3, kSaveLabel = 0x001C8ACE;

int zuredurovCash(int64_t cash) { return int(std::clamp<int64_t>(cash, INT_MIN, INT_MAX)); }

}  // namespace

std::string GarageMenus::completion(int64_t currentBin) {
    // Worked out in 128 bits: a bin far below 0 makes a share past what 64 bits hold.
    const __int128 left = std::max<__int128>(__int128(15) - currentBin, 0);
    unsigned __int128 percent = static_cast<unsigned __int128>(left) * 100 / 15;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(percent % 10)));
        percent /= 10;
    } while (percent > 0);
    return digits + "%";
}

void GarageMenus::showSafehouseMenu(int select) {
    const auto screen =
        garageMenu("MainMenu_Sub",
                   {{0x12BB5EA2, 0x01BD185C,
                     [weak = weak_from_this()] {
                         if (const auto menus = weak.lock()) menus->leaveGarage();
                     }},
                    {0x2C14AC23, 0x80B9FF9B, afterLeaving([](GarageMenus& menus) { menus.showSafehouseZuredurov(); })},
                    {0xC6A1A6E0, 0x00D5F627, afterLeaving([](GarageMenus& menus) { menus.showCarLot(true); })},
                    {0x228B7E32, kSaveLabel,
                     [weak = weak_from_this()] {
                         if (const auto menus = weak.lock()) menus->saveCareer();
                     }}},
                   select, [](GarageMenus& menus) { menus.exitGarage(); });
    if (!screen) return;
    FEPackageRT& pkg = *screen->pkg;
    FEUI::setLabelDeep(pkg.find(feHash("TITLE")), kTitleLabel);
    FEUI::setLabelDeep(pkg.find(kTitleAlso), kTitleLabel);
    if (FEObj* player = pkg.find(feHash("PLAYER_MASTER"))) pkg.setScript(player, feHash("SHOW"), true);
    if (host.career) {
        const CareerSave& save = host.career->save;
        printDeepText(pkg.find(feHash("CAREER_DATA")), completion(save.currentBin));
        printDeepText(pkg.find(feHash("BOUNTY_DATA")), FEHud::money(save.bounty));
        printDeepText(pkg.find(feHash("CASH_DATA")), "$" + FEHud::money(save.cash));
    }
    garageScreen("career_mainmenu_sub");
}

void GarageMenus::showSafehouseZuredurov() {
    const auto fe = ui.lock();
    if (!fe || !host.career) return;
    fe->screens.clear();
    garageScreen("career_safehousereputationoverview");
    fe->zuredurovCash = zuredurovCash(host.career->save.cash);
    // The list sets the modal state itself; without a list the safehouse menu is back at once,
    // so the state is not forced to modal over it.
    fe->showZuredurov(host.career->rivals(), int(std::clamp<int64_t>(host.career->save.currentBin, INT_MIN, INT_MAX)),
                      [weak = weak_from_this()](std::optional<int>) {
                          if (const auto menus = weak.lock()) menus->showSafehouseMenu(1);
                      });
}

void GarageMenus::showSafehouseZuredurovForTest() {
    const auto fe = ui.lock();
    if (!fe || !host.career) return;
    fe->screens.clear();
    garageScreen("career_safehousereputationoverview");
    fe->zuredurovCash = zuredurovCash(host.career->save.cash);
    // The list is only looked at: the front end stays in the state it was in, so no modal state
    // takes the test's input.
    const FEUI::State state = fe->state;
    fe->showZuredurov(host.career->rivals(), int(std::clamp<int64_t>(host.career->save.currentBin, INT_MIN, INT_MAX)),
                      [](std::optional<int>) {});
    fe->state = state;
}

void GarageMenus::saveCareer() {
    const auto fe = ui.lock();
    if (!fe) return;
    const Career::SaveResult result = host.career ? host.career->saveCareer() : Career::SaveResult{};
    // A save that wrote nothing is never shown as saved.
    std::string text;
    switch (result.kind) {
    case Career::SaveResult::Kind::written:
    case Career::SaveResult::Kind::off: text = spanish() ? "Partida guardada." : "Career saved."; break;
    case Career::SaveResult::Kind::newerKept:
        text = spanish() ? "No se guardó: la partida del disco es de una versión posterior y se conserva."
                         : "Not saved: the save on disk is from a later version and is kept.";
        break;
    case Career::SaveResult::Kind::failed:
        text = (spanish() ? "No se pudo guardar la partida: " : "Career not saved: ") + result.reason;
        break;
    }
    fe->messageDialog(kSaveLabel, text, nullptr);
}

}  // namespace sorvanne
