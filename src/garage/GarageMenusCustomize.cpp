// The customisation shop's first two levels: the main menu (parts, a greyed option, visual) and
// the parts and visual categories, each option opening one tune list.
#include "garage/GarageMenus.h"

#include "career/Career.h"
#include "core/Config.h"
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/IconScroller.h"
#include "vehicle/CarPresets.h"

namespace sorvanne {
namespace {

// The parts and visual labels name the main menu's options and also title the category screens
// they open; the third one labels the greyed option and its dialog.
constexpr uint32_t kPartsLabel = 0x055DCE1A, kVisualLabel = 0xBFA7D7C4, kSoonLabel = 0xBAEF8282;
constexpr uint32_t kShopTitle = 0x1F242E03, kBackroomTitle = 0x92FCDBF0;
constexpr uint32_t kExtraA = 0xB6B79052, kExtraRight = 0xE08434FC, kExtraBranch = 0x8D1559A4;
// The car every customisation falls back to without a career or a start-up car.
constexpr const char* kStockCar = "BMWM3GTRE46";

}  // namespace

// Pass leaf as true for a tune list, which keeps the branch object, and false for the main menu
// and the categories. An object on the right is hidden only if it has an eighth data value and
// that value is above 0; shorter data is skipped, not read past its end.
void GarageMenus::hideCustomizeExtras(FEPackageRT& pkg, bool leaf) {
    pkg.setVisible(pkg.find(kExtraA), false);
    // Only the copies on the right half of the screen.
    for (FEObj* obj : pkg.findAll(kExtraRight))
        if (obj->data.size() > 7 && obj->data[7] > 0) pkg.setVisible(obj, false);
    if (!leaf) pkg.setVisible(pkg.find(kExtraBranch), false);
}

// Settles which car the shop works on and falls back at every step. An active career gives its
// current car, otherwise the configured preset or the stock car is used. Without a matching preset
// the key doubles as the model, and a car with no stored tune gets a default one.
GarageMenus::TunedCar GarageMenus::tunedCar() const {
    TunedCar car;
    if (host.career && host.career->active)
        car.key = host.career->save.currentCar;
    else
        car.key = Config::playerPreset.value_or(kStockCar);
    if (host.data) car.preset = CarPresets::named(car.key, *host.data);
    car.model = car.preset ? car.preset->car : car.key;
    car.tune = CarTuning::tune(car.key).value_or(CarTune{});
    return car;
}

// The select value counts the options from 0: the parts category comes back with 0 and the visual
// one with 2, so the player lands on the option they left.
void GarageMenus::showCustomizeMain(int select) {
    std::weak_ptr<GarageMenus> weak = weak_from_this();
    const auto screen = garageMenu(
        "CustomizeMain",
        {{0x6E0CA66C, kPartsLabel, afterLeaving([](GarageMenus& menus) { menus.showCustomizeCategory(true); })},
         {0x3987D054, kSoonLabel,
          [weak] {
              const auto menus = weak.lock();
              const auto fe = menus ? menus->ui.lock() : nullptr;
              if (fe) fe->messageDialog(kSoonLabel, menus->spanish() ? "Próximamente." : "Coming soon.", nullptr);
          }},
         {0x3E31BA56, kVisualLabel, afterLeaving([](GarageMenus& menus) { menus.showCustomizeCategory(false); })}},
        select, [](GarageMenus& menus) { menus.exitGarage(); });
    if (!screen) return;
    FEPackageRT& pkg = *screen->pkg;
    const WorldGarages* world = garageWorld();
    // With no garage world or no current garage, the plain shop title is used.
    const bool backroom = world && world->current && world->current->interior == "CUSTOMIZATION_SHOP_BACKROOM";
    setTitleLower(pkg, backroom ? kBackroomTitle : kShopTitle);
    // The title went to every text of its group: the pair under the carousel names the entry again.
    screen->refreshHeader();
    // The scroller counts its own entries, not the menu's options: the greyed option is 1 in the
    // menu but 3 here. Adding or moving options in the list above means changing this number.
    if (screen->scroller && screen->scroller->options.size() > 3) screen->scroller->greyOut(3);
    hideCustomizeExtras(pkg, false);
    garageScreen("customize_customizemain");
}

// The order of kinds is the order on screen. Spoilers and rims are offered only to a car with a
// preset, while the kit entry is there for any car.
void GarageMenus::showCustomizeCategory(bool parts) {
    const TunedCar car = tunedCar();
    std::vector<TuneKind> kinds;
    if (parts) {
        kinds.push_back(TuneKind::kit);
        if (car.preset) kinds.insert(kinds.end(), {TuneKind::spoiler, TuneKind::rims});
    } else {
        kinds.push_back(TuneKind::paint);
        // The data check must come before the donor lookup, which dereferences it. A model without
        // vinyl donors gets no vinyl entry.
        if (car.preset && host.data && !CarTuning::vinylDonors(*host.data, car.model).empty())
            kinds.push_back(TuneKind::vinyl);
        // Must stay last: the custom header below finds the light bar by its place at the end.
        kinds.push_back(TuneKind::lightBar);
    }
    std::vector<FEUI::MenuOption> options;
    for (const TuneKind kind : kinds)
        options.push_back({tuneLook(kind).icon, tuneLook(kind).title,
                           afterLeaving([kind](GarageMenus& menus) { menus.showTuneList(kind); })});
    const auto screen = garageMenu("CustomizeCategory", std::move(options), 0,
                                   [parts](GarageMenus& menus) { menus.showCustomizeMain(parts ? 0 : 2); });
    if (!screen) return;
    FEPackageRT& pkg = *screen->pkg;
    setTitleLower(pkg, parts ? kPartsLabel : kVisualLabel);
    screen->refreshHeader();
    hideCustomizeExtras(pkg, false);
    if (parts) {
        garageScreen("customize_customizecategory");
        return;
    }
    // The light bar, the last option, is named in code: the data has no name for it.
    const std::string lightBarTitle = spanish() ? "Barra de luz del mando" : "Controller light bar";
    // The handler is stored on the screen itself, so a strong pointer here would keep the screen
    // alive through its own handler.
    std::weak_ptr<FEScreen> weakScreen = screen;
    screen->customHeader = [weakScreen, lightBarTitle](int option) {
        const auto shown = weakScreen.lock();
        if (!shown || !shown->scroller) return;
        const IconScroller& scroller = *shown->scroller;
        // The scroller holds four entries more than the menu, so its size less 5 is the index of
        // the last menu option. Paint, vinyl and light bar make 7 entries, and 7 - 5 = 2; without
        // vinyl it is 6 - 5 = 1.
        if (option == int(scroller.options.size()) - 5) {
            for (FEObj* title : shown->titleObjects) title->text = lightBarTitle;
            return;
        }
        if (scroller.current < 0 || scroller.current >= int(scroller.options.size())) return;
        // Clearing the text matters after the light bar was in view, as its literal title would
        // otherwise remain beside the new label.
        for (FEObj* title : shown->titleObjects) {
            title->label = scroller.options[size_t(scroller.current)].name;
            title->text.reset();
        }
    };
    // Refreshed again now that the custom header is in place, so it also covers the option
    // selected at the start.
    screen->refreshHeader();
    garageScreen("customize_customizecategory_2051");
}

}  // namespace sorvanne
