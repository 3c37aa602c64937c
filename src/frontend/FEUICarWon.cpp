// The showcase after a rival is beaten: the car won, the rival's picture and the car maker's logo.
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace sorvanne {
namespace {

// The car's name goes to every object found under either of these two hashes, while the objects
// under the two hashes below are hidden.
constexpr uint32_t kCarNameA = 0xC4324EA7, kCarNameB = 0x7C4F7112;
constexpr uint32_t kUnusedA = 0x9AEFDACB, kUnusedB = 0x9F53FD1D;
// The rival pictures run from 1 to 15.
constexpr int kFirstRival = 1, kLastRival = 15;

}  // namespace

// Leading spaces are skipped and the text up to the next space is returned, so "Mitsubishi Lancer
// Evolution VIII" gives "Mitsubishi". With no further space the count passed to substr runs past
// the end and is clipped, so a one-word name comes back whole. An empty or all-space name gives an
// empty string.
std::string FEUI::carMaker(const std::string& carName) {
    const size_t start = carName.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    return carName.substr(start, carName.find(' ', start) - start);
}

void FEUI::showCarWon(const std::string& carName, const std::string& /*rivalName*/, int rivalRank,
                      std::function<void()> onContinue) {
    // Screens still open in the modal state go first, without their continuations, so the showcase
    // does not land on top of them.
    dismissScreens();
    const auto screen = push("Showcase");
    if (!screen) {
        if (onContinue) onContinue();
        return;
    }
    FEPackageRT& pkg = *screen->pkg;
    for (const uint32_t name : {kCarNameA, kCarNameB})
        for (FEObj* o : pkg.findAll(name)) o->text = carName;
    for (const uint32_t name : {kUnusedA, kUnusedB})
        for (FEObj* o : pkg.findAll(name)) pkg.setVisible(o, false);

    char picture[32];
    // The clamp keeps the name within the existing pictures: rank 9 gives RIVAL_09_GRAF, 0 gives
    // 01 and 20 gives 15.
    std::snprintf(picture, sizeof picture, "RIVAL_%02d_GRAF", std::clamp(rivalRank, kFirstRival, kLastRival));
    const uint32_t placeholder = feHash("RIVAL_01_GRAF"), rival = feHash(picture);
    const uint32_t sampleLogo = feHash("CARSELECT_MANUFACTURER_Mitsubishi");
    const uint32_t logo = feHash("CARSELECT_MANUFACTURER_" + carMaker(carName));
    const bool hasLogo = assets->hasTexture(logo);
    // Both placeholders are matched before either is replaced: a logo may share a picture's name.
    std::vector<FEObj*> pictures, logos;
    for (const auto& obj : pkg.all) {
        if (obj->handle == placeholder) pictures.push_back(obj.get());
        if (obj->handle == sampleLogo) logos.push_back(obj.get());
    }
    for (FEObj* o : pictures) o->handle = rival;
    for (FEObj* o : logos) {
        if (hasLogo)
            o->handle = logo;
        else
            pkg.setVisible(o, false);
    }

    // push leaves the state alone, and the handlers below run only in the modal state.
    state = State::modal;
    std::weak_ptr<FEUI> weakUI = weak_from_this();
    std::weak_ptr<FEScreen> weakScreen = screen;
    // The handler is stored in the controller itself, so an owning pointer captured here would
    // form a cycle and keep the controller alive.
    modalAccept = [weakUI, weakScreen, onContinue = std::move(onContinue)] {
        const auto ui = weakUI.lock();
        const auto closing = weakScreen.lock();
        if (ui && closing) ui->closeModal(closing, onContinue);
    };
    modalBack = modalAccept;
    // Drops a handler an earlier modal screen may have set.
    modalUpDown = nullptr;
}

}  // namespace sorvanne
