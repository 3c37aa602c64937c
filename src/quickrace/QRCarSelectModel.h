#pragma once

// What the car select screen shows and steps through, apart from its package: the lists that have
// cars, the list and car on show, the lock text and the stat bars' geometry.

#include "quickrace/QRCar.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class FEObj;
class FEPackageRT;

struct QRCarSelectModel {
    // A front-end string of a hash; none when the table has none.
    using Strings = std::function<std::optional<std::string>(uint32_t)>;

    // The package's objects the screen drives, known by number.
    static constexpr uint32_t kPlayerTag = 0xE3FE27FE, kPlayerText = 0x42EF4C2E, kListLabel = 0xAA9834BC,
                              kListIcon = 0xE3B271B8, kNumber = 0x6F25A248, kCount = 0xB2037BDC,
                              kNoCars = 0x4ED1E692, kLockPanel = 0xD0F7C7CC, kLockText = 0x2D25B2C4,
                              kLogoGroup = 0x97D17518, kLogo = 0xB05DD708, kName = 0xD6D32016;

    // The car a screen opens on when nothing was chosen or stored.
    static constexpr const char* kDefaultCar = "M3GTRCAREERSTART";
    // Stat bars: a full bar, and the least fill a stat still shows.
    static constexpr float kBarWidth = 160, kBarLeast = 0.02f;
    // The fill's texture repeats every 32 canvas units.
    static constexpr float kBarTexPerUnit = 0.03125f;

    // The lists that have cars, stock first, then career, then bonus; on the list and car of
    // `preferred` when a car has that id, else on the first.
    QRCarSelectModel(std::vector<QRCar> all, const std::string& preferred);

    std::vector<QRCar> all;
    std::vector<QRCar::List> lists;
    int listIndex = 0;
    int index = 0;

    // The shown list's cars in `all`'s order; none without lists.
    std::vector<const QRCar*> cars() const;
    // The car on show; none when the list is empty.
    const QRCar* current() const;
    // Left (−1) or right (+1) through the shown list, wrapping; false when it has no car.
    bool step(int direction);
    // Up (−1) or down (+1) to another list, wrapping, on its first car; false with one list or none.
    bool switchList(int direction);

    // The package as the screen opens: career objects hidden or back at their start, and the tag
    // of the player choosing among `players`.
    static void open(FEPackageRT& pkg, int player, int players, bool spanish);
    // The shown list and car into the package: list, number, name, logo, lock, stat bars.
    void refresh(FEPackageRT& pkg, const Strings& strings) const;
    // The debug listing: a line on the choice, then one a car.
    std::vector<std::string> debugLines(int player, const std::string& preferred, int currentBin) const;

    // The id a player's screen opens on: what they chose before, else what the settings keep.
    static std::string preferredId(int player, const std::vector<std::string>& chosen,
                                   const std::vector<std::string>& stored);
    // The joined device (by index) whose buttons alone drive player `player`'s screen; none with
    // fewer than two players or when that player has no device.
    static std::optional<size_t> owner(int players, size_t joined, int player);
    // How a locked car is won: its bonus text, else the rival whose defeat frees it; none for a
    // car with neither.
    static std::optional<std::string> lockText(const QRCar& car, const Strings& strings);
    // A stat's fill width: 3.2 … 160.
    static float barWidth(float value);
    // One stat bar from its track `base`: the fill and the preview grow from the track's left end,
    // the handle sits at their tip. Pieces that are absent or lack the slots are left alone.
    static void layBar(const FEObj& base, FEObj* fill, FEObj* preview, FEObj* handle, float value);
    // "stock", "career" or "bonus".
    static const char* listName(QRCar::List list);
};

}  // namespace sorvanne
