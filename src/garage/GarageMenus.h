#pragma once

// The menus of the garages the player parks in, shown by the engine's front end: the safehouse
// (rivals, own cars, save), the car lot and the customisation shop with its tune lists. Each menu
// replaces the whole screen stack; its handlers hold the menus and the front end weakly and do
// nothing once either is gone. Frame thread only.

#include "frontend/FEUI.h"
#include "garage/CarTuning.h"
#include "garage/WorldGarages.h"
#include "vehicle/CarPreset.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

class Career;
class FEObj;
class FEPackageRT;
class GameData;

class GarageMenus : public std::enable_shared_from_this<GarageMenus> {
public:
    // What the menus use of their engine; the engine's garage hook-up fills it in.
    struct Host {
        const GameData* data = nullptr;
        Career* career = nullptr;
        // The player's car is swapped through this; its light bar takes the light-bar choices.
        CarTuning::Host tuning;
        // The world garages of this engine's garage service; none without them.
        std::function<WorldGarages*()> world;
        // The garage scenes' car swap: a key drives that car in, none ends the preview.
        std::function<void(const std::optional<std::string>&)> preview;
    };

    // One car on sale, from fe-cameras.json's "cars".
    struct LotCar {
        std::string model;  // car key, upper case
        int64_t cost = 0;
        int64_t unlockedAt = 0;  // the rival bin from which it is on sale
        int64_t manufacturer = 0;

        bool operator==(const LotCar&) const = default;
    };

    // One row of the car lot or of the player's own cars.
    struct LotEntry {
        std::string key;                // the lot car's model, or the owned car's key in the save
        std::string model;              // for names and logos
        int64_t cost = 0;               // 0 for owned cars
        std::optional<int64_t> locked;  // the bin at which the car unlocks; none when it can be had
    };

    // The tune lists, the parts kinds (rims, spoiler, kit) and the visual ones.
    enum class TuneKind { paint, vinyl, rims, spoiler, kit, lightBar };

    static std::shared_ptr<GarageMenus> make(std::weak_ptr<FEUI> ui, Host host);

    // The menu of the world garage the car has parked in.
    void openGarage(const WorldGarages::Placed& placed);

    // Safehouse (GarageMenusSafehouse.cpp).
    void showSafehouseMenu(int select);
    void showSafehouseZuredurov();
    // The rival list as the garage test shows it: no way back, the state left as it is.
    void showSafehouseZuredurovForTest();
    void saveCareer();
    // The save's progress through the rival list in whole percent, with its "%": bin 15 and
    // above is "0%", bin 0 "100%", a bin below 0 more.
    static std::string completion(int64_t currentBin);

    // Car lot and own cars (GarageMenusCarLot.cpp).
    void showCarLot(bool owned);

    // Customisation (GarageMenusCustomize.cpp, GarageMenusTuneList.cpp).
    void showCustomizeMain(int select);
    void showCustomizeCategory(bool parts);
    void showTuneList(TuneKind kind);
    // A tune list's icon and title, which are also its option in the category menu, and the screen
    // its camera looks from.
    struct TuneLook {
        uint32_t icon = 0, title = 0;
        const char* screen = "";
    };
    static TuneLook tuneLook(TuneKind kind);
    // Hides what the customisation packages show that these menus do not use.
    static void hideCustomizeExtras(FEPackageRT& pkg, bool leaf);
    // The lists offer at most this many choices.
    static constexpr int kMaxTuneItems = 40;

    // Shared by the garage menus.
    // The top screen leaves, then the garage is left.
    void leaveGarage();
    WorldGarages* garageWorld() const;
    // The world garage's camera glides to a screen's pose.
    void garageScreen(const std::string& name);
    // The stack emptied, the state `garage`, and a carousel menu whose back leaves the screen
    // and then runs `back`; none when the package is missing.
    std::shared_ptr<FEScreen> garageMenu(const std::string& title, std::vector<FEUI::MenuOption> options, int select,
                                         std::function<void(GarageMenus&)> back);
    // The string `label` in "TITLE_GROUP", lower-cased unless the language is German.
    void setTitleLower(FEPackageRT& pkg, uint32_t label);
    // The text of `obj` when it is a text object, and of every text object below it, those below a
    // text object included; nothing for none.
    static void printDeepText(FEObj* obj, const std::string& text);

    // Car names and the cars on sale (GarageCars.cpp).
    static std::vector<LotCar> lotCars(const GameData& data);
    // fe-cameras.json's cars with a model and a price above 100, cheapest first; throws Error
    // naming the file when the text is not such a file. `hasModel` tells a key's model is there.
    static std::vector<LotCar> decodeLotCars(std::string_view text,
                                             const std::function<bool(const std::string&)>& hasModel);
    static std::string brand(const std::string& model);
    static std::string feCollection(const std::string& model);
    static std::string carName(const std::string& key, const GameData& data);
    // The lock text: every "%s" of the template the rival's name, then every "%d" the rank. Other
    // "%" sequences stay as they are.
    static std::string lockText(const std::string& pattern, const std::string& rival, int64_t rank);

    std::weak_ptr<FEUI> ui;
    Host host;

private:
    GarageMenus(std::weak_ptr<FEUI> ui, Host host);

    // The car the customisation menus tune.
    struct TunedCar {
        std::string key;
        std::optional<CarPreset> preset;
        std::string model;
        CarTune tune;
    };
    // One choice of a tune list: a tune to put on the car, or a light-bar setting.
    struct TuneItem {
        std::string label;
        std::optional<CarTune> tune;
        std::function<void()> apply;
    };

    // The top screen leaves; then `then` runs, if these menus are still there.
    void leaveThen(std::function<void(GarageMenus&)> then);
    // An action for a menu option that does that.
    std::function<void()> afterLeaving(std::function<void(GarageMenus&)> then);
    // The stack emptied, play resumed and the world garage sent out with its door opening.
    void exitGarage();
    bool spanish() const;
    void showPreview(const std::optional<std::string>& key);
    void carLotRow(FEPackageRT& pkg, const std::vector<LotEntry>& rows, int index, bool owned);
    void carLotAccept(const LotEntry& row, bool owned);
    TunedCar tunedCar() const;
    std::vector<TuneItem> tuneItems(TuneKind kind, const TunedCar& car) const;
};

}  // namespace sorvanne
