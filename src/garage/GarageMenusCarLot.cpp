// The car lot, where cars are bought, and the list of the player's own cars, where one is chosen:
// one car at a time on the car select screen, browsed left and right.
#include "garage/GarageMenus.h"

#include "career/Career.h"
#include "frontend/FEAssets.h"
#include "frontend/FEHud.h"
#include "frontend/FERuntime.h"
#include "vehicle/CarPresets.h"

#include <algorithm>

namespace sorvanne {
namespace {

// Hidden on entry, the first object of each name, in both lists (the own cars' list hides more).
constexpr uint32_t kHiddenBoth[] = {0xE3FE27FE, 0xE998FE99, 0x39DC21F9, 0x0BC7B91F, 0x5BA2F765};
// Hidden on entry, every object of each name.
constexpr uint32_t kHiddenAll[] = {0xD6D32016, 0x79D6E45C};
// The title label serves twice: showCarLot puts it on the lot's title object, and carLotAccept
// heads its dialogs with it.
constexpr uint32_t kLotHeader = 0xDC18C4D4, kLotHeaderLabel = 0xA9950B93, kLotTitle = 0xB94139F4,
                   kDialogTitle = 0x7010BBF2, kLotIntro = 0x97315444;
constexpr uint32_t kIndex = 0x6F25A248, kCount = 0xB2037BDC, kMakeLogo = 0x3E01AD1D, kCollectionLogo = 0xB05DD708,
                   kPrice = 0x20C83C31, kLockPanel = 0xD0F7C7CC, kLockText = 0x2D25B2C4;
constexpr uint32_t kLockTemplate = 0x4EF2A115, kNoCash = 0x40FA955D;
// Stands in when the string table has no lock template, so a locked car still shows a rival's name
// and rank. The name comes first and the rank second, the order in which lockText is given them.
constexpr const char* kBuiltInLockTemplate = "%s (#%d)";

// Drops any literal text along with setting the label, so a string written earlier does not stay
// on the object. A package without the object is left as it is.
void labelFirst(FEPackageRT& pkg, uint32_t hash, uint32_t label) {
    if (FEObj* obj = pkg.find(hash)) {
        obj->label = label;
        obj->text.reset();
    }
}

void textFirst(FEPackageRT& pkg, uint32_t hash, const std::string& text) {
    if (FEObj* obj = pkg.find(hash)) obj->text = text;
}

// The string-table name of a rival's nickname, rank in two digits at least.
std::string rivalNickname(int64_t rank) {
    // Rank 5 gives BLACKLIST_RIVAL_05_AKA and rank 12 gives BLACKLIST_RIVAL_12_AKA. A negative
    // rank gets no padding, since the zero would land before its minus sign.
    std::string digits = std::to_string(rank);
    if (rank >= 0 && digits.size() < 2) digits.insert(0, "0");
    return "BLACKLIST_RIVAL_" + digits + "_AKA";
}

}  // namespace

// Builds the rows once, draws the first one shown, then installs handlers that share the rows and
// the index. Browsing changes the shared index and redraws through carLotRow; accepting reads the
// same index, so it acts on the car in view.
void GarageMenus::showCarLot(bool owned) {
    const auto fe = ui.lock();
    if (!fe || !host.data || !host.career) return;
    fe->screens.clear();
    fe->state = FEUI::State::garage;
    const auto screen = fe->push("Car_Select");
    if (!screen) {
        showSafehouseMenu(0);
        return;
    }
    const CareerSave& save = host.career->save;
    auto rows = std::make_shared<std::vector<LotEntry>>();
    if (owned) {
        // Rows keep the order of save.cars, which lets the position of the current car there be
        // used as a row index below. A key without a preset is taken as the model name itself. Own
        // cars carry no price and no lock.
        for (const std::string& key : save.cars) {
            const std::optional<CarPreset> preset = CarPresets::named(key, *host.data);
            rows->push_back({key, preset ? preset->car : key, 0, std::nullopt});
        }
    } else {
        // The bin counts down as the career advances, so a car is locked while its unlock bin is
        // still below the current one. With currentBin 15, a car with unlockedAt 12 is locked;
        // once currentBin reaches 12 it is open.
        for (const LotCar& car : lotCars(*host.data))
            rows->push_back({car.model, car.model, car.cost,
                             car.unlockedAt < save.currentBin ? std::optional(car.unlockedAt) : std::nullopt});
    }
    // Past this point there is at least one row, which the modulo in onLeftRight and the row
    // lookup in carLotRow both depend on.
    if (rows->empty()) {
        showSafehouseMenu(0);
        return;
    }
    // Stays at the first row for the lot, and for a current car that is missing from the own cars.
    auto index = std::make_shared<int>(0);
    if (owned) {
        const auto at = std::find(save.cars.begin(), save.cars.end(), save.currentCar);
        if (at != save.cars.end()) *index = int(at - save.cars.begin());
    }

    FEPackageRT& pkg = *screen->pkg;
    for (const uint32_t hash : kHiddenBoth) pkg.setVisible(pkg.find(hash), false);
    if (owned) {
        // These show cash and price, which carLotRow leaves unwritten for the own cars.
        for (const uint32_t hash : {0x19398802u, feHash("CASH_DATA"), 0x20D113DCu, kPrice})
            pkg.setVisible(pkg.find(hash), false);
    } else {
        labelFirst(pkg, kLotHeader, kLotHeaderLabel);
        labelFirst(pkg, kLotTitle, kDialogTitle);
        if (FEObj* intro = pkg.find(kLotIntro)) pkg.setScript(intro, FEUI::kIntroScript, true);
    }
    for (const uint32_t hash : kHiddenAll)
        for (FEObj* obj : pkg.findAll(hash)) pkg.setVisible(obj, false);
    carLotRow(pkg, *rows, *index, owned);

    // The handlers hold the menus weakly, so a screen that outlives them does nothing instead of
    // keeping them alive.
    std::weak_ptr<GarageMenus> weak = weak_from_this();
    FEPackageRT* shown = &pkg;  // lives as long as the screen whose handlers use it
    screen->onLeftRight = [weak, shown, rows, index, owned](int step) {
        const auto menus = weak.lock();
        if (!menus) return;
        const int count = int(rows->size());
        *index = (*index + step % count + count) % count;
        menus->carLotRow(*shown, *rows, *index, owned);
    };
    screen->actions = {[weak, rows, index, owned] {
        if (const auto menus = weak.lock()) menus->carLotAccept((*rows)[size_t(*index)], owned);
    }};
    screen->onBack = [weak, owned] {
        const auto menus = weak.lock();
        if (!menus) return;
        // Ends the preview that carLotRow started before the screen is left.
        menus->showPreview(std::nullopt);
        // The own cars were opened from the safehouse menu, whose option 2 is selected again; the
        // lot has no menu above it, so going back leaves the garage.
        menus->leaveThen([owned](GarageMenus& m) {
            if (owned)
                m.showSafehouseMenu(2);
            else
                m.exitGarage();
        });
    };
    garageScreen(owned ? "career_car_select" : "carlot_car_select");
}

// Writes one row onto the screen, for the first draw and after every browse step. The index must
// already lie within rows, as it is not checked here.
void GarageMenus::carLotRow(FEPackageRT& pkg, const std::vector<LotEntry>& rows, int index, bool owned) {
    const auto fe = ui.lock();
    if (!fe) return;
    const LotEntry& row = rows[size_t(index)];
    textFirst(pkg, kIndex, std::to_string(index + 1));
    textFirst(pkg, kCount, std::to_string(rows.size()));

    if (FEObj* logo = pkg.find(kMakeLogo)) {
        const uint32_t texture = feHash("CARSELECT_MANUFACTURER_" + brand(row.model));
        const bool known = fe->assets->hasTexture(texture);
        // A make without a texture hides the logo, so the previous car's logo does not stay up.
        // The handle changes only when the texture exists.
        pkg.setVisible(logo, known);
        if (known) logo->handle = texture;
    }
    if (FEObj* logo = pkg.find(kCollectionLogo)) {
        std::string collection = feCollection(row.model);
        // Upper-cases ASCII letters alone, by the fixed distance of 32 between the cases: 'a' is
        // 97 and becomes 65, 'A'. Other bytes pass unchanged into the hashed name.
        std::transform(collection.begin(), collection.end(), collection.begin(),
                       [](unsigned char c) { return char(c >= 'a' && c <= 'z' ? c - 32 : c); });
        const uint32_t texture = feHash("SECONDARY_LOGO_" + collection);
        // Unlike the make logo, this one is always shown, with a generic texture when the
        // collection has none of its own.
        logo->handle = fe->assets->hasTexture(texture) ? texture : feHash("GENERIC_LOGO_256");
        pkg.setVisible(logo, true);
    }
    if (!owned && host.career) {
        printDeepText(pkg.find(feHash("CASH_DATA")), "$" + FEHud::money(host.career->save.cash));
        textFirst(pkg, kPrice, "$" + FEHud::money(row.cost));
        // Run for open cars too, so that a panel shown for a locked car is hidden on browsing to
        // an open one.
        if (FEObj* panel = pkg.find(kLockPanel)) pkg.setScript(panel, feHash(row.locked ? "SHOW" : "HIDE"), true);
        if (row.locked) {
            // The rival's rank is one above the unlock bin: a car with unlockedAt 4 names rank 5,
            // and so looks up the nickname of rival 05.
            const int64_t rank = *row.locked + 1;
            const std::string rival = fe->assets->string(feHash(rivalNickname(rank))).value_or("");
            textFirst(pkg, kLockText,
                      lockText(fe->assets->string(kLockTemplate).value_or(kBuiltInLockTemplate), rival, rank));
        }
    }
    showPreview(row.key);
}

// For an own car this makes it the current one; for the lot it buys the car or explains why not.
// The refusals are tested in order (locked, already owned, too expensive), so the player gets a
// single message.
void GarageMenus::carLotAccept(const LotEntry& row, bool owned) {
    const auto fe = ui.lock();
    if (!fe || !host.career || !host.data) return;
    Career& career = *host.career;
    CareerSave& save = career.save;
    if (owned) {
        // The current car is set before saving, so the save holds the new choice, and the preview
        // ends before the player's car is replaced.
        save.currentCar = row.key;
        career.saveCareer();
        showPreview(std::nullopt);
        CarTuning::replacePlayerCar(host.tuning, row.key, std::nullopt);
        leaveThen([](GarageMenus& menus) { menus.showSafehouseMenu(2); });
        return;
    }
    const bool es = spanish();
    if (row.locked) {
        // Repeats the text carLotRow wrote for this row, so the dialog and the lock panel say the
        // same. It is empty if the screen or its text is missing.
        const FEObj* lock = fe->screens.empty() ? nullptr : fe->screens.back()->pkg->find(kLockText);
        fe->messageDialog(kDialogTitle, lock && lock->text ? *lock->text : "", nullptr);
    } else if (std::find(save.cars.begin(), save.cars.end(), row.key) != save.cars.end()) {
        fe->messageDialog(kDialogTitle, es ? "Ya tienes este coche." : "You already own this car.", nullptr);
    } else if (save.cash < row.cost) {
        fe->messageDialog(kDialogTitle, fe->assets->string(kNoCash).value_or(""), nullptr);
    } else {
        // Cash equal to the price is enough: 30000 for a car costing 30000 leaves 0. The money,
        // the new car and the current car all change before the one save, so they are stored
        // together.
        save.cash -= row.cost;
        save.cars.push_back(row.key);
        save.currentCar = row.key;
        career.saveCareer();
        showPreview(std::nullopt);
        CarTuning::replacePlayerCar(host.tuning, row.key, std::nullopt);
        std::weak_ptr<GarageMenus> weak = weak_from_this();
        // The garage is left from the dialog's callback, not at once, so the player can read the
        // confirmation first.
        fe->messageDialog(kDialogTitle, (es ? "Comprado: " : "Bought: ") + carName(row.model, *host.data), [weak] {
            if (const auto menus = weak.lock()) menus->leaveGarage();
        });
    }
}

}  // namespace sorvanne
