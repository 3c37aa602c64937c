/*
 * Keeps the car select's state as two positions, a list and a car within that list, and draws it
 * into the package. The cars on show are filtered from `all` on each call, so nothing has to be
 * kept in step when a position changes. A screen calls open once and then refresh, first at the
 * start and again after each successful step or switchList. Text lookups go through a function
 * that may be empty, and the lock text has fallbacks for that case.
 */
#include "quickrace/QRCarSelectModel.h"

#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {
namespace {

// Decides both the order of the lists on screen and which one a screen without a preferred car
// opens on.
constexpr QRCar::List kListOrder[] = {QRCar::List::stock, QRCar::List::career, QRCar::List::bonus};
// The lock text's fallback template and rival string table entry.
constexpr uint32_t kLockTemplate = 0x4EF2A115;
constexpr const char* kLockFallback = "Desbloquea este coche derrotando a %s, nº %d de la Zuredurov.";
// Per list (stock, career, bonus): its icon and its name.
constexpr uint32_t kListIcons[] = {0x3A541F7F, 0xF0BDDECD, 0xBE5AD8A2};
constexpr uint32_t kListLabels[] = {0xD9D6B954, 0xEE053562, 0xD8A058F7};
// Career objects the quick race does not use, hidden before and after the reset below (with
// "CASH_DATA" and "BOUNTY_DATA", known by name).
constexpr uint32_t kHiddenFirst[] = {0x19398802, 0x20D113DC, 0x20C83C31, 0x39DC21F9, 0xE998FE99, 0x64F3A49C,
                                     0x8CBE830C, 0x72E7EA88, 0x9D974DF3, 0x7044A5A4, 0xBDE6E3BA, 0xFBEAE195,
                                     0x97315444, 0x4ED1E692, 0x7C430E80};
constexpr uint32_t kHiddenLater[] = {0x0E9ED0A2, 0x18A4384F, 0xD42F677B, 0x5F34A28C};
// Objects played from their first frame again.
constexpr uint32_t kReset[] = {0x97F09EEE, 0x246005C0, 0xBC4DA0CF};
constexpr uint32_t kInitScript = 0x001744B3, kShowScript = 0x001CA7C0, kHideScript = 0x0016A259;
constexpr uint32_t kPlayerLabels[] = {0x7B070984, 0x7B070985};
// Tells the package the car on show changed.
constexpr uint32_t kCarChanged = 0x9C0A27EB;

// Every `from` in `text` becomes `to`, left to right; what `to` brings in is not looked at again.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // Searching on from behind the inserted text also makes the loop end when `to` itself contains
    // `from`.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A rank as the string table numbers rivals: two digits at least.
std::string twoDigits(int n) {
    // 5 becomes "05", 12 stays "12", and a negative number is left as it is.
    const std::string digits = std::to_string(n);
    return n >= 0 && n < 10 ? "0" + digits : digits;
}

// The slot indexes kListIcons and kListLabels, so the three have to keep the same order.
size_t listSlot(QRCar::List list) {
    switch (list) {
    case QRCar::List::stock: return 0;
    case QRCar::List::career: return 1;
    case QRCar::List::bonus: return 2;
    }
    return 0;
}

void showAll(FEPackageRT& pkg, uint32_t name, bool shown) {
    for (FEObj* obj : pkg.findAll(name)) pkg.setVisible(obj, shown);
}

void printAll(FEPackageRT& pkg, uint32_t name, const std::string& text) {
    for (FEObj* obj : pkg.findAll(name)) FEUI::printDeep(obj, text);
}

}  // namespace

// Only lists with at least one car get in, so each entry of `lists` has something to show.
QRCarSelectModel::QRCarSelectModel(std::vector<QRCar> all_, const std::string& preferred) : all(std::move(all_)) {
    for (const QRCar::List list : kListOrder)
        if (std::any_of(all.begin(), all.end(), [&](const QRCar& car) { return car.list == list; }))
            lists.push_back(list);
    const auto wanted = std::find_if(all.begin(), all.end(), [&](const QRCar& car) { return car.id == preferred; });
    // An unknown id leaves both positions at 0: the first car of the first list.
    if (wanted == all.end()) return;
    listIndex = int(std::find(lists.begin(), lists.end(), wanted->list) - lists.begin());
    // `index` counts within the shown list, not within `all`, so listIndex has to be set before
    // cars() is asked. With stock A, career B and stock C, preferring C gives listIndex 0 and
    // index 1.
    const std::vector<const QRCar*> shown = cars();
    const auto first = std::find_if(shown.begin(), shown.end(), [&](const QRCar* car) { return car->id == preferred; });
    index = first != shown.end() ? int(first - shown.begin()) : 0;
}

// The pointers lead into `all` and hold only until that vector is changed or replaced.
std::vector<const QRCar*> QRCarSelectModel::cars() const {
    std::vector<const QRCar*> out;
    if (listIndex < 0 || listIndex >= int(lists.size())) return out;
    for (const QRCar& car : all)
        if (car.list == lists[size_t(listIndex)]) out.push_back(&car);
    return out;
}

const QRCar* QRCarSelectModel::current() const {
    const std::vector<const QRCar*> shown = cars();
    if (shown.empty()) return nullptr;
    // `index` is a public field, so it is brought into range here before use.
    return shown[size_t(std::clamp(index, 0, int(shown.size()) - 1))];
}

bool QRCarSelectModel::step(int direction) {
    const int count = int(cars().size());
    if (count == 0) return false;
    // Adding count before the second remainder handles the step below zero: with 5 cars, index 0
    // and direction -1 give (-1 + 5) % 5 = 4.
    index = ((index + direction) % count + count) % count;
    return true;
}

bool QRCarSelectModel::switchList(int direction) {
    const int count = int(lists.size());
    if (count < 2) return false;
    listIndex = ((listIndex + direction) % count + count) % count;
    index = 0;
    return true;
}

std::string QRCarSelectModel::preferredId(int player, const std::vector<std::string>& chosen,
                                          const std::vector<std::string>& stored) {
    if (player >= 0 && size_t(player) < chosen.size()) return chosen[size_t(player)];
    if (player >= 0 && size_t(player) < stored.size()) return stored[size_t(player)];
    return kDefaultCar;
}

std::optional<size_t> QRCarSelectModel::owner(int players, size_t joined, int player) {
    if (players < 2 || player < 0 || size_t(player) >= joined) return std::nullopt;
    return size_t(player);
}

std::optional<std::string> QRCarSelectModel::lockText(const QRCar& car, const Strings& strings) {
    // An empty function counts as a table without entries, so the callers need only one fallback
    // path.
    const auto string = [&](uint32_t hash) { return strings ? strings(hash) : std::nullopt; };
    // A bonus text missing from the table gives an empty string, not none, so refresh still
    // overwrites the text of the car shown before.
    if (car.bonusText) return string(*car.bonusText).value_or("");
    if (!car.unlockBin) return std::nullopt;
    const int bin = *car.unlockBin;
    // Bin 5 looks up "BLACKLIST_RIVAL_05_AKA" and falls back to "Rival 5".
    const std::string rival =
        string(feHash("BLACKLIST_RIVAL_" + twoDigits(bin) + "_AKA")).value_or("Rival " + std::to_string(bin));
    // Data text is a template only as text: never handed to a formatting call.
    const std::string text = string(kLockTemplate).value_or(kLockFallback);
    return replaceAll(replaceAll(text, "%s", rival), "%d", std::to_string(bin));
}

// A stat of 0.5 gives 80 units, 0 or less gives 0.02 × 160 = 3.2, and 1.4 gives 160.
float QRCarSelectModel::barWidth(float value) {
    // Anything not below 1 (NaN too) is a full bar.
    return value < 1 ? std::max(value, kBarLeast) * kBarWidth : kBarWidth;
}

void QRCarSelectModel::layBar(const FEObj& base, FEObj* fill, FEObj* preview, FEObj* handle, float value) {
    if (base.data.size() < 17) return;
    // The track's position is its centre, so half the width is taken off to find the left end;
    // fabs gives the same end for a negative width. With centre 200, width 160 and a stat of 0.5,
    // left is 120, the fill is 80 wide and centred at 160, and the handle sits at 200.
    const float left = base.data[7] - std::fabs(base.data[14]) * 0.5f;
    const float y = base.data[8];
    const float w = barWidth(value);
    for (FEObj* bar : {fill, preview}) {
        if (!bar || bar->data.size() < 17) continue;
        bar->size({w, bar->data[15], bar->data[16]});
        bar->pos({left + w * 0.5f, y, bar->data[9]});
        // The texture extent follows the width so that the pattern keeps its scale: 80 units give
        // 80 × 0.03125 = 2.5 repeats.
        if (bar->data.size() > 20) {
            bar->locked.insert(19);
            bar->data[19] = w * kBarTexPerUnit;
        }
    }
    // Only the handle's position changes, so ten slots are enough for it.
    if (handle && handle->data.size() >= 10) handle->pos({left + w, y, handle->data[9]});
}

void QRCarSelectModel::open(FEPackageRT& pkg, int player, int players, bool spanish) {
    // kNoCars is among these, so the notice starts hidden and refresh brings it back when the list
    // is empty. That is why open has to run before refresh.
    for (const uint32_t name : kHiddenFirst) showAll(pkg, name, false);
    showAll(pkg, feHash("CASH_DATA"), false);
    showAll(pkg, feHash("BOUNTY_DATA"), false);
    // Objects without the init script are skipped, not forced into it.
    for (const uint32_t name : kReset)
        for (FEObj* obj : pkg.findAll(name))
            if (obj->findScript(kInitScript)) pkg.setScript(obj, kInitScript, true);
    for (const uint32_t name : kHiddenLater) showAll(pkg, name, false);

    if (players < 2) {
        showAll(pkg, kPlayerTag, false);
        return;
    }
    if (FEObj* tag = pkg.find(kPlayerTag)) {
        pkg.setVisible(tag, true);
        pkg.setScript(tag, kShowScript, true);
    }
    // Labels exist for the first two players only; later ones get printed text, so player 2 reads
    // "Player 3".
    if (player == 0 || player == 1) {
        for (FEObj* obj : pkg.findAll(kPlayerTag)) FEUI::setLabelDeep(obj, kPlayerLabels[player]);
    } else {
        printAll(pkg, kPlayerText, (spanish ? "Jugador " : "Player ") + std::to_string(player + 1));
    }
}

// Draws everything from the current positions and changes none of them. An empty list ends it
// early, after the counters and the notice, with name, logo, lock and bars left as they were.
void QRCarSelectModel::refresh(FEPackageRT& pkg, const Strings& strings) const {
    const std::vector<const QRCar*> shown = cars();
    // No lists at all (no cars): nothing names a list.
    if (listIndex >= 0 && listIndex < int(lists.size())) {
        const size_t slot = listSlot(lists[size_t(listIndex)]);
        for (FEObj* obj : pkg.findAll(kListLabel)) FEUI::setLabelDeep(obj, kListLabels[slot]);
        if (FEObj* icon = pkg.find(kListIcon)) icon->handle = kListIcons[slot];
    }
    // The number on show starts at 1: index 0 of 12 cars prints 1 and 12, and an empty list prints
    // 0 and 0.
    printAll(pkg, kNumber, std::to_string(shown.empty() ? 0 : index + 1));
    printAll(pkg, kCount, std::to_string(shown.size()));
    if (shown.empty()) {
        showAll(pkg, kNoCars, true);
        return;
    }

    // The list is not empty here, so current() has a car to return.
    const QRCar& car = *current();
    showAll(pkg, kNoCars, false);
    pkg.setScript(pkg.find(kLockPanel), car.locked ? kShowScript : kHideScript, false);
    if (car.locked)
        if (const auto text = lockText(car, strings)) printAll(pkg, kLockText, *text);

    showAll(pkg, 0x3E01AD1D, false);
    pkg.setScript(pkg.find(kLogoGroup), kShowScript, false);
    if (FEObj* logo = pkg.find(kLogo)) logo->handle = car.logo;
    // Several objects share this name. The first carries the text and the others are hidden, so no
    // stale name shows beside it.
    const std::vector<FEObj*> names = pkg.findAll(kName);
    for (size_t i = 0; i < names.size(); ++i) {
        pkg.setVisible(names[i], i == 0);
        if (i == 0) FEUI::printDeep(names[i], car.name);
    }
    // Sent on each refresh that has a car, even when a list of one wraps round to the same car.
    pkg.post(kCarChanged, FEMsg::toPackage);

    // The order has to match `bars` below, since one index picks both the value and the object
    // names.
    const float stats[3] = {car.stats.x, car.stats.y, car.stats.z};
    const char* const bars[3] = {"ACCELERATION", "TOPSPEED", "HANDLING"};
    for (int i = 0; i < 3; ++i) {
        const std::string name = bars[i];
        if (const FEObj* base = pkg.find(feHash("BASE_" + name)))
            layBar(*base, pkg.find(feHash("FILLBAR_" + name)), pkg.find(feHash("PREVIEWBAR_" + name)),
                   pkg.find(feHash("HANDLE_" + name)), stats[i]);
    }
}

// A car without an unlock value prints at=-1, and the same current bin is repeated on each car's
// line.
std::vector<std::string> QRCarSelectModel::debugLines(int player, const std::string& preferred, int currentBin) const {
    std::string kinds;
    for (const QRCar::List list : lists) kinds += (kinds.empty() ? "" : "/") + std::string(listName(list));
    std::vector<std::string> lines{"Car_Select J" + std::to_string(player + 1) + ": " + std::to_string(all.size()) +
                                   " coches · listas " + (kinds.empty() ? "-" : kinds) + " · elegido " + preferred +
                                   " → lista " + std::to_string(listIndex) + " índice " + std::to_string(index)};
    for (const QRCar& car : all)
        lines.push_back("  " + std::string(listName(car.list)) + " " + car.id + " «" + car.name + "» " +
                        (car.locked ? "bloqueado" : "") + " at=" + std::to_string(car.unlockedAt.value_or(-1)) +
                        " bin=" + std::to_string(currentBin));
    return lines;
}

const char* QRCarSelectModel::listName(QRCar::List list) {
    switch (list) {
    case QRCar::List::stock: return "stock";
    case QRCar::List::career: return "career";
    case QRCar::List::bonus: return "bonus";
    }
    return "?";
}

}  // namespace sorvanne
