#include "quickrace/QRCarSelectModel.h"

#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {
namespace {

constexpr QRCar::List kListOrder[] = {QRCar::List::stock, QRCar::List::career, QRCar::List::bonus};
// The lock text's fallback template and rival string table entry.
constexpr uint32_t kLockTemplate = 0x4EF2A115;
constexpr const char* kLockFallback = "Desbloquea este coche derrotando a %s, nº %d de la Zuredurov.";

// Every `from` in `text` becomes `to`, left to right; what `to` brings in is not looked at again.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A rank as the string table numbers rivals: two digits at least.
std::string twoDigits(int n) {
    const std::string digits = std::to_string(n);
    return n >= 0 && n < 10 ? "0" + digits : digits;
}

}  // namespace

QRCarSelectModel::QRCarSelectModel(std::vector<QRCar> all_, const std::string& preferred) : all(std::move(all_)) {
    for (const QRCar::List list : kListOrder)
        if (std::any_of(all.begin(), all.end(), [&](const QRCar& car) { return car.list == list; }))
            lists.push_back(list);
    const auto wanted = std::find_if(all.begin(), all.end(), [&](const QRCar& car) { return car.id == preferred; });
    if (wanted == all.end()) return;
    listIndex = int(std::find(lists.begin(), lists.end(), wanted->list) - lists.begin());
    const std::vector<const QRCar*> shown = cars();
    const auto first = std::find_if(shown.begin(), shown.end(), [&](const QRCar* car) { return car->id == preferred; });
    index = first != shown.end() ? int(first - shown.begin()) : 0;
}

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
    return shown[size_t(std::clamp(index, 0, int(shown.size()) - 1))];
}

bool QRCarSelectModel::step(int direction) {
    const int count = int(cars().size());
    if (count == 0) return false;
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
    const auto string = [&](uint32_t hash) { return strings ? strings(hash) : std::nullopt; };
    if (car.bonusText) return string(*car.bonusText).value_or("");
    if (!car.unlockBin) return std::nullopt;
    const int bin = *car.unlockBin;
    const std::string rival =
        string(feHash("BLACKLIST_RIVAL_" + twoDigits(bin) + "_AKA")).value_or("Rival " + std::to_string(bin));
    // Data text is a template only as text: never handed to a formatting call.
    const std::string text = string(kLockTemplate).value_or(kLockFallback);
    return replaceAll(replaceAll(text, "%s", rival), "%d", std::to_string(bin));
}

float QRCarSelectModel::barWidth(float value) {
    // NaN from a hostile record draws the least bar, not a bar of no width.
    if (!(value < 1)) return std::isnan(value) ? kBarLeast * kBarWidth : kBarWidth;
    return std::max(value, kBarLeast) * kBarWidth;
}

void QRCarSelectModel::layBar(const FEObj& base, FEObj* fill, FEObj* preview, FEObj* handle, float value) {
    if (base.data.size() < 17) return;
    const float left = base.data[7] - std::fabs(base.data[14]) * 0.5f;
    const float y = base.data[8];
    const float w = barWidth(value);
    for (FEObj* bar : {fill, preview}) {
        if (!bar || bar->data.size() < 17) continue;
        bar->size({w, bar->data[15], bar->data[16]});
        bar->pos({left + w * 0.5f, y, bar->data[9]});
        if (bar->data.size() > 20) {
            bar->locked.insert(19);
            bar->data[19] = w * kBarTexPerUnit;
        }
    }
    if (handle && handle->data.size() >= 10) handle->pos({left + w, y, handle->data[9]});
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
