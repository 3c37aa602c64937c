// A tune list: every choice of one kind, each put on the car for a look while the player browses,
// the accepted one stored with the car's tune (or, for the light bar, in its settings).
#include "garage/GarageMenus.h"

#include "career/Career.h"
#include "core/GameData.h"
#include "frontend/FEAssets.h"
#include "frontend/FEHud.h"
#include "frontend/FERuntime.h"
#include "frontend/IconScroller.h"
#include "input/LightBarConfig.h"
#include "platform/text/TextCase.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace sorvanne {
namespace {

constexpr uint32_t kSubtitle = 0x783EEA2B, kCashA = 0xC60ADCFD, kCashB = 0x7A6D2F71, kPriceText = 0xDBB80EDD;
// The index and count hashes are the same ones the car select screen uses.
constexpr uint32_t kListIndex = 0x6F25A248, kListCount = 0xB2037BDC, kInstalled = 0xD0582FEB;

// A ready-made light bar colour with its name in both languages; the channels run from 0 to 1.
struct CustomColour {
    const char* spanish;
    const char* english;
    glm::vec3 rgb;
};
// Listed in this order after the light bar's built-in modes.
const std::array<CustomColour, 6> kCustomColours = {{{"Naranja", "Orange", {1.0f, 0.4f, 0.0f}},
                                                     {"Rojo", "Red", {1.0f, 0.0f, 0.0f}},
                                                     {"Azul", "Blue", {0.0f, 0.3f, 1.0f}},
                                                     {"Verde", "Green", {0.0f, 1.0f, 0.2f}},
                                                     {"Morado", "Purple", {0.6f, 0.0f, 1.0f}},
                                                     {"Blanco", "White", {1.0f, 1.0f, 1.0f}}}};

// Tells which category a tune list returns to, so it must agree with the kinds
// showCustomizeCategory offers: a kind added there under parts has to be added here too.
bool partsKind(GarageMenus::TuneKind kind) {
    using K = GarageMenus::TuneKind;
    return kind == K::rims || kind == K::spoiler || kind == K::kit;
}

// "GLOSS", "METAL" and "PEARL" by name; any other finish with each word capitalised. Words lie
// between ASCII marks that are neither letters nor digits; every letter takes its Unicode case.
std::string finishLabel(const std::string& finish, bool es) {
    if (finish == "GLOSS") return es ? "Brillo" : "Gloss";
    if (finish == "METAL") return es ? "Metalizado" : "Metallic";
    if (finish == "PEARL") return es ? "Perlado" : "Pearl";
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as part of a word, so an
    // accented letter does not split it. The cast to unsigned char keeps the argument within what
    // isalnum accepts.
    const auto mark = [&](size_t at) {
        const unsigned char u = static_cast<unsigned char>(finish[at]);
        return u < 0x80 && !std::isalnum(u);
    };
    std::string out;
    // Marks are copied as they are and words are taken whole: "SATIN-BLUE" gives "Satin", then
    // "-", then "Blue". Every pass moves at forward by at least one byte, so the loop ends.
    for (size_t at = 0; at < finish.size();) {
        if (mark(at)) {
            out += finish[at++];
            continue;
        }
        size_t rest = at + 1;  // past the word's first character and its UTF-8 continuation bytes
        while (rest < finish.size() && (static_cast<unsigned char>(finish[rest]) & 0xC0) == 0x80) ++rest;
        size_t end = rest;
        while (end < finish.size() && !mark(end)) ++end;
        // The first character is cased as a whole slice, continuation bytes included, because
        // casing single bytes would break a multi-byte letter.
        out += platform::upperCase(std::string_view(finish).substr(at, rest - at)) +
               platform::lowerCase(std::string_view(finish).substr(rest, end - rest));
        at = end;
    }
    return out;
}

std::string upperASCII(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

}  // namespace

// The icon, the title label and the garage screen name for a kind. The category menu uses the
// first two for its options, and the tune list uses all three, so both levels show the same look.
GarageMenus::TuneLook GarageMenus::tuneLook(TuneKind kind) {
    switch (kind) {
        case TuneKind::paint:
            return {0xA3B76154, 0x055DA70C, "customize_customizeparts_257"};
        case TuneKind::vinyl:
            return {0x55778E5A, 0xBFA52C55, "customize_customizeparts"};
        case TuneKind::rims:
            return {0x0294D2A3, 0xF868EB0B, "customize_customizegenerictop_259"};
        case TuneKind::spoiler:
            return {0xBB034EA6, 0x94E73021, "customize_customizeparts"};
        case TuneKind::kit:
            return {0x028C24F6, 0x6134C218, "customize_customizeparts"};
        case TuneKind::lightBar:
            return {0x028F88BC, 0x78980A6B, "customize_customizeparts"};
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// Builds the choices of one kind. Car choices carry a complete tune to preview and store; light
// bar choices carry no tune but an action to run when accepted. showTuneList tells the two apart
// by whether the tune is set.
std::vector<GarageMenus::TuneItem> GarageMenus::tuneItems(TuneKind kind, const TunedCar& car) const {
    std::vector<TuneItem> items;
    const bool es = spanish();
    // Copies the car's present tune and changes one member, so a choice leaves the rest alone:
    // with kit 2, the copy keeps the paint, rims, vinyl and spoiler the car already had.
    auto with = [&](auto member, auto value) {
        CarTune tune = car.tune;
        tune.*member = value;
        return tune;
    };
    // An empty list sends showTuneList back to the category. This holds for the light bar too,
    // though its choices do not come from the game data.
    if (!host.data) return items;
    const GameData& data = *host.data;
    switch (kind) {
        case TuneKind::paint:
            for (const PresetColour& c : CarTuning::paints(data))
                items.push_back(
                    {finishLabel(c.finish, es) + " #" + upperASCII(c.rgb), with(&CarTune::paint, c.name), nullptr});
            break;
        case TuneKind::vinyl:
            items.push_back({es ? "Sin vinilo" : "No vinyl", with(&CarTune::vinyl, std::string()), nullptr});
            // The label prefers the vinyl's own name, but the tune stores the donor preset's name.
            // The rims below work the same way.
            for (const CarPreset& p : CarTuning::vinylDonors(data, car.model))
                items.push_back({p.vinyl ? p.vinyl->name : p.name, with(&CarTune::vinyl, p.name), nullptr});
            break;
        case TuneKind::rims:
            items.push_back({es ? "De serie" : "Stock", with(&CarTune::rims, std::string()), nullptr});
            for (const CarPreset& p : CarTuning::rimDonors(data))
                items.push_back({p.rim ? p.rim->name : p.name, with(&CarTune::rims, p.name), nullptr});
            break;
        case TuneKind::spoiler: {
            items.push_back({es ? "Sin alerón" : "No spoiler", with(&CarTune::spoiler, std::string()), nullptr});
            // Spoilers are numbered, not named. The count goes up before it is printed, so the
            // first donor is 1, which is also its place in the list after the "No spoiler" entry
            // at 0.
            int n = 0;
            for (const CarPreset& p : CarTuning::spoilerDonors(data))
                items.push_back(
                    {(es ? "Alerón " : "Spoiler ") + std::to_string(++n), with(&CarTune::spoiler, p.name), nullptr});
            break;
        }
        case TuneKind::kit:
            // Kit 0 is the stock body and is labelled so; any other kit shows its number, as in
            // "Kit 3".
            for (const int k : CarTuning::kits(data, car.model))
                items.push_back({k == 0 ? (es ? "De serie" : "Stock") : "Kit " + std::to_string(k),
                                 with(&CarTune::kit, k), nullptr});
            break;
        case TuneKind::lightBar: {
            // May be null, in which case the choices are still listed but do nothing when
            // accepted. The pointer is copied into the actions, so the light bar must outlive the
            // list.
            LightBar* bar = host.tuning.lightBar;
            for (const LightBarModeLabel& m : LightBar::modes) {
                // Custom mode is no choice on its own, as it needs a colour; the entries after
                // this loop set the mode and a colour together.
                if (m.mode == LightBarMode::custom) continue;
                items.push_back({es ? m.spanish : m.english, std::nullopt, [bar, mode = m.mode] {
                                     if (bar) bar->setMode(mode);
                                 }});
            }
            for (const CustomColour& c : kCustomColours)
                items.push_back({(es ? "Color propio: " : "Custom: ") + std::string(es ? c.spanish : c.english),
                                 std::nullopt, [bar, rgb = c.rgb] {
                                     if (!bar) return;
                                     bar->setMode(LightBarMode::custom);
                                     bar->setCustomColor(rgb);
                                 }});
            break;
        }
    }
    return items;
}

// Previews a choice as it is browsed, without storing it, and stores it only on accept. Backing
// out replaces the car without the previewed tune.
void GarageMenus::showTuneList(TuneKind kind) {
    const TunedCar car = tunedCar();
    const bool parts = partsKind(kind);
    // Shared with the header and accept handlers, which run after this method has returned.
    auto items = std::make_shared<const std::vector<TuneItem>>(tuneItems(kind, car));
    if (items->empty()) {
        showCustomizeCategory(parts);
        return;
    }
    const int count = int(items->size());
    int installed = 0;
    if (kind != TuneKind::lightBar) {
        // Whole tunes are compared. As every choice is the car's tune with one member changed, the
        // equal one is the choice whose member already has the car's value. If none is equal, the
        // index stays 0.
        const auto at =
            std::find_if(items->begin(), items->end(), [&](const TuneItem& i) { return i.tune == car.tune; });
        if (at != items->end()) installed = int(at - items->begin());
    }
    const int shown = std::min(count, kMaxTuneItems);
    const TuneLook kindLook = tuneLook(kind);
    // The options share one icon and title and have no action yet; the header handler names the
    // choice in view, and the accept actions are filled in below.
    std::vector<FEUI::MenuOption> options(size_t(shown), FEUI::MenuOption{kindLook.icon, kindLook.title, nullptr});
    // An installed choice past the last one offered cannot be selected: the list starts at its top.
    const int select = installed < shown ? installed : 0;
    const std::string key = car.key;
    // Going back passes no tune to the replacement, so the look last browsed is not kept. The
    // light bar list never touched the car and skips this.
    const auto screen =
        garageMenu("CustomizeParts", std::move(options), select, [kind, key, parts](GarageMenus& menus) {
            if (kind != TuneKind::lightBar) CarTuning::replacePlayerCar(menus.host.tuning, key, std::nullopt);
            menus.showCustomizeCategory(parts);
        });
    if (!screen) return;
    FEPackageRT& pkg = *screen->pkg;
    const bool es = spanish();
    if (kind == TuneKind::lightBar)
        printDeepText(pkg.find(feHash("TITLE_GROUP")), es ? "barra de luz" : "light bar");
    else
        setTitleLower(pkg, kindLook.title);
    hideCustomizeExtras(pkg, true);
    // Shown as $0 when there is no career.
    const std::string cash = "$" + FEHud::money(host.career ? host.career->save.cash : 0);
    printDeepText(pkg.find(kSubtitle), "");
    printDeepText(pkg.find(kCashA), cash);
    printDeepText(pkg.find(kCashB), cash);
    // Choices are free here: accepting one takes no cash.
    printDeepText(pkg.find(kPriceText), "$0");

    std::weak_ptr<GarageMenus> weak = weak_from_this();
    std::weak_ptr<FEScreen> weakScreen = screen;
    // No choice has index -1, so the first header call always puts its choice on the car.
    auto previewed = std::make_shared<int>(-1);
    // Runs for the choice in view. The handler lives on the screen, so it holds the screen and the
    // menus weakly.
    screen->customHeader = [weak, weakScreen, items, installed, kind, key, previewed](int i) {
        const auto menus = weak.lock();
        const auto shown = weakScreen.lock();
        if (!menus || !shown || i < 0 || i >= int(items->size())) return;
        const TuneItem& item = (*items)[size_t(i)];
        FEPackageRT& p = *shown->pkg;
        for (FEObj* title : shown->titleObjects) title->text = item.label;
        printDeepText(p.find(kListIndex), std::to_string(i + 1));
        printDeepText(p.find(kListCount), std::to_string(items->size()));
        p.setVisible(p.find(kInstalled), i == installed);
        // A repeated call for the same choice stops here, after the texts are refreshed, so the
        // car is not replaced again for nothing. Light bar choices have no tune to put on the car.
        if (kind == TuneKind::lightBar || i == *previewed) return;
        *previewed = i;
        // Passes the choice's tune for this look alone; CarTuning::set is left to the accept
        // action.
        CarTuning::replacePlayerCar(menus->host.tuning, key, item.tune);
    };
    // One action for each option offered, in the same order, so action i accepts item i.
    screen->actions.clear();
    for (int i = 0; i < shown; ++i)
        screen->actions.push_back([weak, items, i, key, parts, title = kindLook.title] {
            const auto menus = weak.lock();
            const auto fe = menus ? menus->ui.lock() : nullptr;
            if (!fe) return;
            const TuneItem& item = (*items)[size_t(i)];
            if (item.tune) {
                // The tune is stored before the car is replaced, because the replacement is given
                // none and has to rely on what is stored for the key.
                CarTuning::set(key, *item.tune);
                CarTuning::replacePlayerCar(menus->host.tuning, key, std::nullopt);
            } else if (item.apply) {
                item.apply();
            }
            // The category comes back from the dialog's callback, after the player has seen what
            // was installed.
            fe->messageDialog(title, (menus->spanish() ? "Instalado: " : "Installed: ") + item.label, [weak, parts] {
                if (const auto m = weak.lock()) m->showCustomizeCategory(parts);
            });
        });
    // Has to follow the setup of customHeader, so that the selected choice gets its name, its
    // number and its preview without any browsing.
    screen->refreshHeader();
    garageScreen(kindLook.screen);
}

}  // namespace sorvanne
