#pragma once

// The garage menus' objects and texts: the safehouse's additions to the career menu package, the
// car lot's to the car select package, and the three customisation packages. Included by
// FrontendNames.h after its Object and Package types.

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

namespace sample::fe {

// The carousel of a package with more option objects than a menu may fill: the ones past
// `shown` start hidden, and the carousel shows those it fills.
inline void hideOptionsAfter(Package& p, int shown) {
    for (Object& o : p.objects)
        if (o.name.starts_with("option_") && std::stoi(o.name.substr(7)) > shown) o.initAlpha = 0;
}

// The career menu as the safehouse menu and the quick race also use it: one title, the menu's, that
// the safehouse and the quick race also write by its own name, over a shadow that only they write;
// blank until a menu writes it. Then the player's panel and the career's progress, bounty and cash.
inline void addSafehouseObjects(Package& p) {
    const auto named = [&p](const char* name) {
        return std::find_if(p.objects.begin(), p.objects.end(), [name](const Object& o) { return o.name == name; });
    };
    const auto title = named("MENU_TITLE");
    title->name = "TITLE";
    title->label = "BLANK_TEXT";
    const Object shadow = shadowOf(*title, 0xB5C74226);
    // Groups draw in package order: the backing first, then the shadow, then the title over it.
    Object backing = *named("MENU_BACKING");
    p.objects.erase(named("MENU_BACKING"));
    backing.parent = "BACKING_GROUP";
    Object header{"HEADER_GROUP", 0, kGroup};
    p.objects.insert(p.objects.begin(), {{"BACKING_GROUP", 0, kGroup}, backing, header, shadow});
    p.objects[3].parent = "HEADER_GROUP";
    Object player{"PLAYER_MASTER", 0, kGroup};
    player.initAlpha = 0;
    player.scripts = {{kShow, 0, 255}};
    p.objects.push_back(player);
    for (const auto& [name, y] : {std::pair("CAREER_DATA", 150.0f), {"BOUNTY_DATA", 170.0f}, {"CASH_DATA", 190.0f}})
        p.objects.push_back(Object{name, 0, kText, "PLAYER_MASTER", -200, y, 1, 1, "BLANK_TEXT"}.fit(220));
}

// The car lot's objects on the car select screen: its header (title and rule, in a group the quick
// race hides), the cash and the price each beside its label (in groups my cars and the quick race
// hide), the lock panel's scripts and the career objects the lot hides.
inline void addCarLotObjects(Package& p) {
    const std::string group = "CAR_SELECT_GROUP";
    for (const uint32_t hash : {0xE998FE99u, 0x39DC21F9u, 0x5BA2F765u, 0x79D6E45Cu}) {
        p.objects.push_back({"", hash, kImage, group, 280, -150, 12, 12});
        p.objects.back().texture = "MENU_ICON";
    }
    const std::string header = Object("", 0x64F3A49C).key();
    p.objects.push_back({"", 0x64F3A49C, kGroup, group});
    // My cars' title; the lot writes its own.
    p.objects.push_back(Object{"", 0xDC18C4D4, kText, header, 0, -200, 1, 1, "CAR_SELECT_HOME"}.fit(300));
    p.objects.push_back(Object{"", 0xB94139F4, kText, header, 0, -180, 1, 1, "CAR_SELECT_MINE"}.fit(300));
    // The header's rule, under the title.
    Object intro{"", 0x97315444, kImage, header, 0, -164, 300, 4};
    intro.texture = "MENU_ICON";
    intro.scripts = {{kIn, 250, 255}};
    p.objects.push_back(intro);
    for (const auto& [hash, label, y] :
         {std::tuple(0x19398802u, "CAR_LOT_CASH", -215.0f), std::tuple(0x20D113DCu, "CAR_LOT_PRICE", -170.0f)}) {
        p.objects.push_back({"", hash, kGroup, group});
        p.objects.push_back(Object{std::string(label) + "_LABEL", 0, kText, Object("", hash).key(), 185, y, 1, 1, label}.fit(90));
    }
    // Blank until the lot writes it: the quick race's car select leaves it as it is.
    p.objects.push_back(Object{"", 0x20C83C31, kText, group, 275, -170, 1, 1, "BLANK_TEXT"}.fit(80));
    for (Object& o : p.objects)
        if (o.hash == 0xD0F7C7CC) o.scripts = {{kShow, 0, 255}, {kHide, 0, 0}};
}

// The customisation menus: the main menu, the categories and the tune lists share one layout,
// whose lists offer up to 40 choices, its title texts in capitals. Two objects only the game's own screens use, one of them
// also on the right; the tune list's cash (written twice: the second is its shadow), price, count
// and installed mark, and the group of their labels that only a tune list shows.
inline constexpr int kCustomizeOptions = 40;

inline Package customizePackage(Package p) {
    hideOptionsAfter(p, 0);
    for (Object& o : p.objects)
        if (o.type == kText && o.parent == "TITLE_GROUP") o.capitals = true;
    const std::string group = "CUSTOMIZE_GROUP";
    p.objects.push_back({group, 0, kGroup});
    p.objects.push_back({"", 0xB6B79052, kImage, group, 0, 160, 200, 20});
    for (const float x : {-150.0f, 150.0f}) {
        p.objects.push_back({"", 0xE08434FC, kImage, group, x, 160, 24, 24});
        p.objects.back().texture = "MENU_ARROW";
    }
    const std::string labels = Object("", 0x8D1559A4).key();
    p.objects.push_back({"", 0x8D1559A4, kGroup, group});
    for (const auto& [name, x, y, box] : {std::tuple("CAR_LOT_CASH", 140.0f, -215.0f, 100.0f),
                                          {"CAR_LOT_PRICE", 140.0f, -195.0f, 100.0f},
                                          {"CAR_SELECT_OF", 220.0f, 70.0f, 14.0f}})
        p.objects.push_back(Object{std::string(name) + "_LABEL", 0, kText, labels, x, y, 1, 1, name}.fit(box));
    // Blank until a tune list writes them: the main menu leaves them as they are.
    const Object cash = Object{"", 0xC60ADCFD, kText, group, 255, -215, 1, 1, "BLANK_TEXT"}.fit(120);
    p.objects.push_back(shadowOf(cash, 0x7A6D2F71));
    p.objects.push_back(cash);
    for (const auto& [hash, x, y, box] : {std::tuple(0x783EEA2Bu, 0.0f, -100.0f, 380.0f),
                                          {0xDBB80EDDu, 255.0f, -195.0f, 120.0f},
                                          {0x6F25A248u, 200.0f, 70.0f, 30.0f},
                                          {0xB2037BDCu, 240.0f, 70.0f, 30.0f}})
        p.objects.push_back(Object{"", hash, kText, group, x, y, 1, 1, "BLANK_TEXT"}.fit(box));
    p.objects.push_back({"", 0xD0582FEB, kImage, group, 0, 70, 12, 12});
    p.objects.back().texture = "ACCEPT_ICON";
    return p;
}

}  // namespace sample::fe
