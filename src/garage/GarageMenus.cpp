// What every garage menu shares: opening the parked garage's menu, the generic menu with its
// back action, leaving the garage, the camera per screen and the lower-case titles.
#include "garage/GarageMenus.h"

#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "garage/FECameraAngle.h"
#include "garage/RollerDoor.h"
#include "platform/text/TextCase.h"

namespace sorvanne {

// The constructor is private, which std::make_shared could not call. The object has to be owned by
// a shared_ptr, as leaveThen and afterLeaving depend on weak_from_this().
std::shared_ptr<GarageMenus> GarageMenus::make(std::weak_ptr<FEUI> ui, Host host) {
    return std::shared_ptr<GarageMenus>(new GarageMenus(std::move(ui), std::move(host)));
}

GarageMenus::GarageMenus(std::weak_ptr<FEUI> ui_, Host host_) : ui(std::move(ui_)), host(std::move(host_)) {}

// The phase changes before the menu is built. Five kinds share three menus: the main room opens
// the safehouse's and the back room the shop's.
void GarageMenus::openGarage(const WorldGarages::Placed& placed) {
    if (WorldGarages* world = garageWorld()) world->setPhase(WorldGarages::Phase::menu);
    switch (placed.kind) {
        case GarageKind::mainFE:
        case GarageKind::safehouse:
            showSafehouseMenu(0);
            break;
        case GarageKind::customShop:
        case GarageKind::backroom:
            showCustomizeMain(0);
            break;
        case GarageKind::carLot:
            showCarLot(false);
            break;
    }
}

WorldGarages* GarageMenus::garageWorld() const { return host.world ? host.world() : nullptr; }

// Without world garages there is no camera to move and the call does nothing.
void GarageMenus::garageScreen(const std::string& name) {
    if (WorldGarages* world = garageWorld()) world->mover.glide(FECameraAngle::forScreen(name));
}

bool GarageMenus::spanish() const {
    const auto fe = ui.lock();
    return fe && fe->assets->language() == "spanish";
}

void GarageMenus::showPreview(const std::optional<std::string>& key) {
    if (host.preview) host.preview(key);
}

// Without a front end or an open screen `then` is dropped, not run. The callback holds the menus
// weakly, so a screen still leaving does not keep them alive.
void GarageMenus::leaveThen(std::function<void(GarageMenus&)> then) {
    const auto fe = ui.lock();
    if (!fe || fe->screens.empty()) return;
    std::weak_ptr<GarageMenus> weak = weak_from_this();
    fe->screens.back()->leave([weak, then = std::move(then)] {
        if (const auto menus = weak.lock()) then(*menus);
    });
}

std::function<void()> GarageMenus::afterLeaving(std::function<void(GarageMenus&)> then) {
    std::weak_ptr<GarageMenus> weak = weak_from_this();
    return [weak, then = std::move(then)] {
        // `then` is handed on as a copy, so the same menu option can be chosen more than once.
        if (const auto menus = weak.lock()) menus->leaveThen(then);
    };
}

// The screens go and play resumes before the world is asked for, so the player gets control back
// even when no garage is current. Otherwise the door is told to open before the phase turns to
// leaving.
void GarageMenus::exitGarage() {
    const auto fe = ui.lock();
    if (!fe) return;
    fe->screens.clear();
    fe->state = FEUI::State::game;
    WorldGarages* world = garageWorld();
    if (!world || !world->current) return;
    if (world->current->door) world->current->door->target = 1;
    world->setPhase(WorldGarages::Phase::leaving);
}

void GarageMenus::leaveGarage() {
    leaveThen([](GarageMenus& menus) { menus.exitGarage(); });
}

// The old screens are gone and the state is set before the new menu is tried, so a null result for
// a missing package leaves an empty stack in the state `garage`. Callers must check the result
// before using it.
std::shared_ptr<FEScreen> GarageMenus::garageMenu(const std::string& title, std::vector<FEUI::MenuOption> options,
                                                  int select, std::function<void(GarageMenus&)> back) {
    const auto fe = ui.lock();
    if (!fe) return nullptr;
    fe->screens.clear();
    fe->state = FEUI::State::garage;
    const auto screen = fe->iconMenu(title, std::nullopt, std::move(options), select);
    if (!screen) return nullptr;
    // Set after the menu is built, so this action is the one that back runs.
    screen->onBack = afterLeaving(std::move(back));
    return screen;
}

void GarageMenus::setTitleLower(FEPackageRT& pkg, uint32_t label) {
    const auto fe = ui.lock();
    FEObj* title = pkg.find(feHash("TITLE_GROUP"));
    if (!fe || !title) return;
    // A label without a string clears the title instead of leaving the package's own text.
    std::string text = fe->assets->string(label).value_or("");
    // German nouns keep their capitals.
    if (fe->assets->language() != "german") text = platform::lowerCase(text);
    printDeepText(title, text);
}

void GarageMenus::printDeepText(FEObj* obj, const std::string& text) {
    // Held on a list rather than recursion: a package's tree may be as deep as its data makes it.
    std::vector<FEObj*> stack;
    if (obj) stack.push_back(obj);
    while (!stack.empty()) {
        FEObj* o = stack.back();
        stack.pop_back();
        if (o->def->type == FEObjType::text) o->text = text;
        // Children are pushed in reverse, so the first child is taken next and the tree is visited
        // in document order.
        stack.insert(stack.end(), o->children.rbegin(), o->children.rend());
    }
}

}  // namespace sorvanne
