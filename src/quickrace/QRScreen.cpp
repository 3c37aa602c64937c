/*
 * Replaces whatever the front end shows with one package and gives derived screens access by name
 * hash to that package's objects. pushPackage runs first, and its result becomes the fe member
 * through which pkg() reaches the objects. The default input and update hooks do nothing, so a
 * derived screen overrides just what it needs.
 */
#include "quickrace/QRScreen.h"

#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "quickrace/QuickRaceFlow.h"

namespace sorvanne {

QRScreen::QRScreen(QuickRaceFlow& flow, std::shared_ptr<FEScreen> fe) : fe(std::move(fe)), flow(flow) {}

QRScreen::~QRScreen() = default;

std::shared_ptr<FEScreen> QRScreen::pushPackage(QuickRaceFlow& flow, const std::string& package) {
    const std::shared_ptr<FEUI> ui = flow.frontEnd();
    if (!ui) return nullptr;
    // The old screens go before the push is tried, so a failed push leaves the stack without them.
    ui->screens.clear();
    return ui->push(package);
}

FEPackageRT& QRScreen::pkg() const { return *fe->pkg; }

FEUI* QRScreen::ui() const { return flow.frontEnd().get(); }

std::shared_ptr<PlayerDevice> QRScreen::owner() const {
    return flow.joined.empty() ? nullptr : flow.joined.front();
}

void QRScreen::handle(const MenuButtons&) {}

void QRScreen::handle(const std::vector<DeviceButtons>&) {}

void QRScreen::update(float) {}

FEObj* QRScreen::obj(uint32_t name) const { return pkg().find(name); }

void QRScreen::show(uint32_t name, bool visible) {
    for (FEObj* o : pkg().findAll(name)) pkg().setVisible(o, visible);
}

void QRScreen::text(uint32_t name, const std::string& text) {
    for (FEObj* o : pkg().findAll(name)) printDeep(o, text);
}

void QRScreen::printDeep(FEObj* obj, const std::string& text) { FEUI::printDeep(obj, text); }

void QRScreen::label(uint32_t name, uint32_t string) {
    for (FEObj* o : pkg().findAll(name)) FEUI::setLabelDeep(o, string);
}

// The fallback covers three cases alike: no front end, no assets, and a hash the string table
// lacks.
std::string QRScreen::str(uint32_t string, const std::string& fallback) const {
    const FEUI* front = ui();
    if (!front || !front->assets) return fallback;
    return front->assets->string(string).value_or(fallback);
}

bool QRScreen::es() const {
    const FEUI* front = ui();
    return front && front->assets && front->assets->language() == "spanish";
}

}  // namespace sorvanne
