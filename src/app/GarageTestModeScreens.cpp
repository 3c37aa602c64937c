// The garage test's menu screens: one opened by name after the car parked, and its selection
// moved forward.
#include "app/GarageTestMode.h"

#include "frontend/FEUI.h"
#include "frontend/IconScroller.h"
#include "garage/GarageMenus.h"

#include <algorithm>
#include <utility>

namespace sorvanne {
namespace {

using TuneKind = GarageMenus::TuneKind;

constexpr std::pair<const char*, TuneKind> kTuneScreens[] = {
    {"paint", TuneKind::paint}, {"vinyl", TuneKind::vinyl}, {"rims", TuneKind::rims},
    {"spoiler", TuneKind::spoiler}, {"kit", TuneKind::kit}, {"lightbar", TuneKind::lightBar},
};

// The most steps a left/right list is moved: far more than any list's rows.
constexpr int kMostSteps = 1 << 20;

}  // namespace

void openGarageScreen(FEUI& ui, GarageMenus& menus, const std::string& name) {
    if (name == "zuredurov") {
        const auto show = [weak = menus.weak_from_this()] {
            if (const auto m = weak.lock()) {
                m->showSafehouseMenu(0);
                m->showSafehouseZuredurovForTest();
            }
        };
        if (ui.screens.empty())
            show();
        else
            ui.screens.back()->leave(show);
    } else if (name == "carlot" || name == "mycars") {
        menus.showCarLot(name == "mycars");
    } else if (name == "customize") {
        menus.showCustomizeMain(0);
    } else if (name == "parts" || name == "visual") {
        menus.showCustomizeCategory(name == "parts");
    } else {
        for (const auto& [screen, kind] : kTuneScreens)
            if (name == screen) menus.showTuneList(kind);
    }
}

void selectForward(FEUI& ui, int steps) {
    if (ui.screens.empty()) return;
    FEScreen& top = *ui.screens.back();
    if (top.scroller) {
        // The strip never wraps: more steps than entries change nothing.
        const int n = std::min(steps, int(top.scroller->options.size()));
        for (int i = 0; i < n; ++i) top.scroller->scroll(+1);
        top.scroller->snap();
        top.refreshHeader();
    } else if (top.onLeftRight) {
        // A left/right list wraps round and redraws its row at each step: past kMostSteps the
        // steps would only keep the run going for hours.
        for (int i = 0; i < std::min(steps, kMostSteps); ++i) top.onLeftRight(+1);
    }
}

}  // namespace sorvanne
