// The safehouse, the car lot and the player's own cars, on the sample front end without a GPU.
#include "garage/GarageMenusTesting.h"

#include "frontend/FEHud.h"

#include <climits>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne::test::garagemenus {
namespace {

// Ids of the lot's objects, given as the numbers themselves and not through feHash as with the
// named ones.
constexpr uint32_t kLockText = 0x2D25B2C4, kLockPanel = 0xD0F7C7CC, kPrice = 0x20C83C31, kMakeLogo = 0x3E01AD1D,
                   kCollectionLogo = 0xB05DD708;

// Joins gtest's fixture to GarageMenusFixture, which stands on its own so that a plain TEST can
// also build one in a loop.
class GarageMenusTest : public ::testing::Test, public GarageMenusFixture {
protected:
    explicit GarageMenusTest(const std::optional<std::string>& language = "english") : GarageMenusFixture(language) {}
};

class GarageMenusSpanishTest : public GarageMenusTest {
protected:
    // TEST_F builds its fixture without arguments, so another language takes a class of its own.
    GarageMenusSpanishTest() : GarageMenusTest("spanish") {}
};

TEST_F(GarageMenusTest, EachKindOfGarageOpensItsMenuInTheMenuPhase) {
    const struct {
        GarageKind kind;
        const char* menu;
    } cases[] = {{GarageKind::mainFE, "MainMenu_Sub"},
                 {GarageKind::safehouse, "MainMenu_Sub"},
                 {GarageKind::customShop, "CustomizeMain"},
                 {GarageKind::backroom, "CustomizeMain"},
                 {GarageKind::carLot, "Car_Select"}};
    // The menus are opened one after another without closing any, so a single screen on the stack
    // proves that each replaced the one before.
    for (const auto& c : cases) {
        menus->openGarage(place(c.kind));
        EXPECT_EQ(top(), c.menu) << rawValue(c.kind);
        EXPECT_EQ(ui->screens.size(), 1u) << rawValue(c.kind);
        EXPECT_EQ(ui->state, FEUI::State::garage) << rawValue(c.kind);
        EXPECT_EQ(world->phase, WorldGarages::Phase::menu) << rawValue(c.kind);
        if (screen().scroller) {
            EXPECT_EQ(selected(), 0) << rawValue(c.kind);
        }
    }
}

TEST_F(GarageMenusTest, TheSafehouseShowsTheCareersProgressBountyAndCash) {
    // The figure is the share of fifteen rivals beaten, rounded down: at bin 8 that is 7 of 15,
    // 46.67, shown as 46%, and at bin 1 it is 14 of 15, 93%. Bin 16 would be negative and is held
    // at 0%.
    const struct {
        int64_t bin;
        const char* shown;
    } cases[] = {{16, "0%"}, {15, "0%"}, {8, "46%"}, {1, "93%"}, {0, "100%"}};
    Career::shared().save.cash = 1234567;
    Career::shared().save.bounty = 4200;
    for (const auto& c : cases) {
        Career::shared().save.currentBin = c.bin;
        menus->showSafehouseMenu(0);
        EXPECT_EQ(text("CAREER_DATA"), c.shown) << c.bin;
    }
    EXPECT_EQ(text("CASH_DATA"), "$" + FEHud::money(1234567));
    EXPECT_EQ(text("BOUNTY_DATA"), FEHud::money(4200));
    // The order matters beyond the look: other tests choose by place, 1 for the rival list, 2 for
    // the player's cars and 3 for saving.
    EXPECT_EQ(optionNames(), (std::vector<uint32_t>{0x01BD185C, 0x80B9FF9B, 0x00D5F627, 0x001C8ACE}));
    EXPECT_EQ(screen().pkg->find(feHash("TITLE"))->label, 0xE596C4A3u);
    EXPECT_EQ(screen().pkg->find(feHash("PLAYER_MASTER"))->script->id, feHash("SHOW"));
    // A bin below the list's last rival counts on past 100, to the lowest bin a save can hold.
    EXPECT_EQ(GarageMenus::completion(-1), "106%");
    // 15 minus the lowest int64 is already past int64, and a hundred times that is past 64 bits
    // altogether, so the calculation needs wider arithmetic. 922337203685477582300 divided by 15
    // gives the 61489146912365172153 shown.
    EXPECT_EQ(GarageMenus::completion(INT64_MIN), "61489146912365172153%");
    EXPECT_EQ(GarageMenus::completion(INT64_MAX), "0%");
}

TEST_F(GarageMenusTest, BackInTheSafehouseOrTheLotLeavesTheGarageWithItsDoorOpening) {
    for (const GarageKind kind : {GarageKind::safehouse, GarageKind::carLot}) {
        WorldGarages::Placed& placed = place(kind);
        menus->openGarage(placed);
        press(kEscape);
        settle();
        EXPECT_TRUE(ui->screens.empty()) << rawValue(kind);
        EXPECT_EQ(ui->state, FEUI::State::game) << rawValue(kind);
        EXPECT_EQ(world->phase, WorldGarages::Phase::leaving) << rawValue(kind);
        EXPECT_EQ(placed.door->target, 1.0f) << rawValue(kind);
    }
    EXPECT_EQ(previews.back(), "-") << "the lot's preview car goes";
}

TEST_F(GarageMenusTest, SavingConfirmsAndTheRivalListWithoutRivalsReturnsToTheSafehouse) {
    menus->openGarage(place(GarageKind::safehouse));
    screen().actions[3]();
    EXPECT_EQ(dialogText(), "Career saved.");
    EXPECT_EQ(ui->screens.size(), 2u) << "over the menu";

    menus->showSafehouseMenu(0);
    screen().actions[1]();
    settle();
    // No race data, so no rivals: the safehouse is back with its rival option chosen, not a stuck
    // modal state.
    EXPECT_EQ(top(), "MainMenu_Sub");
    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(ui->state, FEUI::State::garage);

    Career::shared().save.cash = 777;
    menus->showSafehouseZuredurovForTest();
    EXPECT_EQ(ui->zuredurovCash, 777);
}

// The save entry's dialog says what the save came to: a save that wrote nothing is never shown as
// saved.
TEST_F(GarageMenusSpanishTest, TheSaveDialogTellsWhatTheSaveCameTo) {
    std::ofstream(home / "archivo") << "no es una carpeta";
    // Each case has a path of its own, so a file left by one cannot answer for another. The later
    // version is set on the save in memory: v/save.json is not there at the start and must still
    // be missing afterwards.
    const struct {
        const char* name;
        bool persist;
        int64_t version;
        std::filesystem::path file;
        std::string shown;  // the dialog's text, or its start
        bool written;
    } cases[] = {
        {"written", true, 1, home / "u/save.json", "Partida guardada.", true},
        {"not persisting", false, 1, home / "n/save.json", "Partida guardada.", false},
        {"a later version's save", true, 7, home / "v/save.json",
         "No se guardó: la partida del disco es de una versión posterior y se conserva.", false},
        {"a failed write", true, 1, home / "archivo/save.json",
         "No se pudo guardar la partida: no se pudo crear la carpeta " + (home / "archivo").string() +
             ": parte de la ruta no es una carpeta",
         false},
    };
    Career& career = Career::shared();
    // The career is shared by the whole process, so its path is put back at the end; otherwise
    // later tests would save into this test's temporary folder.
    const std::filesystem::path before = career.saveURL;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        career.persist = c.persist;
        career.saveURL = c.file;
        career.save.version = c.version;
        menus->openGarage(place(GarageKind::safehouse));
        ::testing::internal::CaptureStderr();
        screen().actions[3]();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(dialogText(), c.shown);
        // The file on disk is checked apart from the dialog's text, since the text alone does not
        // tell whether something was written.
        EXPECT_EQ(std::filesystem::exists(c.file), c.written);
        // Only the failure is also told on standard error.
        EXPECT_EQ(err.starts_with("Partida: no se pudo guardar " + c.file.string() + ": "),
                  c.shown.starts_with("No se pudo"))
            << err;
    }
    career.saveURL = before;
}

TEST_F(GarageMenusTest, TheLotShowsEachCarsPriceLogosAndLockAndWrapsAround) {
    Career::shared().save.cash = 5000;
    menus->showCarLot(false);
    ASSERT_EQ(top(), "Car_Select");
    FEPackageRT& pkg = *screen().pkg;
    // At bin 15 the GTI is on sale, the RX8 and the coupé are locked until bins 12 and 14.
    const struct {
        const char* key;
        int64_t price;
        bool makeLogo;
        const char* collectionLogo;
        const char* lock;  // none: on sale
    } rows[] = {{"GTI", 101, true, "SECONDARY_LOGO_GTI", nullptr},
                {"RX8", 26500, false, "GENERIC_LOGO_256", "Beat CORREDOR 13, rival 13, to unlock this car."},
                {"RIVALCOUPE", 42000, false, "GENERIC_LOGO_256", "Beat CORREDOR 15, rival 15, to unlock this car."}};
    // Rows come by rising price. A car is locked while the current bin is above its unlocking bin,
    // and the text names the rival one bin above that: the RX8 opens at 12, so rival 13 has to be
    // beaten, and the coupé at 14, so rival 15.
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        // Opening the lot already shows the first row, so a key is needed from the second on.
        if (i > 0) press(kRight);
        EXPECT_EQ(previews.back(), r.key);
        EXPECT_EQ(text(kIndex), std::to_string(i + 1)) << r.key;
        EXPECT_EQ(text(kCount), "3") << r.key;
        EXPECT_EQ(text(kPrice), "$" + FEHud::money(r.price)) << r.key;
        EXPECT_EQ(text("CASH_DATA"), "$" + FEHud::money(5000)) << r.key;
        const FEObj* make = pkg.find(kMakeLogo);
        EXPECT_EQ(make->flags & FEFlag::hidden, r.makeLogo ? 0u : uint32_t(FEFlag::hidden))
            << r.key << ": hidden without the make's logo";
        if (r.makeLogo) {
            EXPECT_EQ(make->handle, feHash("CARSELECT_MANUFACTURER_Volkswagen"));
        }
        EXPECT_EQ(pkg.find(kCollectionLogo)->handle, feHash(r.collectionLogo)) << r.key;
        EXPECT_EQ(pkg.find(kLockPanel)->script->id, feHash(r.lock ? "SHOW" : "HIDE")) << r.key;
        if (r.lock) {
            EXPECT_EQ(text(kLockText), r.lock) << r.key;
        }
    }
    press(kRight);
    EXPECT_EQ(text(kIndex), "1") << "right on the last row wraps to the first";
    press(kLeft);
    EXPECT_EQ(text(kIndex), "3") << "left on the first row wraps to the last";
}

// The first row's car is shown before the camera is sent to the lot's angle, so the lot's angle is
// where the camera heads once the lot is open.
TEST_F(GarageMenusTest, TheLotShowsItsFirstCarThenHeadsTheCameraForItsAngle) {
    FECameraAngle lotAngle = FECameraAngle::fallback;
    lotAngle.orbitH = 123;
    lotAngle.radius = 9;
    FECameraAngle::table["carlot_car_select"] = lotAngle;
    const FECameraAngle expected = FECameraAngle::forScreen("carlot_car_select");
    // Guards the test itself: if the camera already headed for the lot's angle, the check at the
    // end would prove nothing.
    ASSERT_NE(world->mover.goal(), expected);
    std::vector<FECameraAngle> heading;
    // Notes where the camera heads at the moment the car is shown, which is what reveals the order
    // of the two steps.
    menus->host.preview = [&](const std::optional<std::string>&) { heading.push_back(world->mover.goal()); };
    menus->showCarLot(false);
    // Undone before the ASSERT below, which would return on failure and leave the angle in the
    // shared table for other tests.
    FECameraAngle::table.erase("carlot_car_select");
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_NE(heading[0], expected);
    EXPECT_EQ(world->mover.goal(), expected);
}

TEST_F(GarageMenusTest, ACarUnlockedAtBinFiveIsLockedFromBinSixWithItsRivalsText) {
    DataFolder folder;
    folder.write("fe-cameras.json", R"({"cars": {"gti": {"cost": 500, "unlockedAt": 5, "manufacturer": 22}}})");
    folder.write("cars/GTI.glb", "");
    const GameData lot(folder.path());
    // The menus are handed a pointer, so lot must outlive the calls below.
    menus->host.data = &lot;
    for (const int64_t bin : {5, 6, 7}) {
        Career::shared().save.currentBin = bin;
        menus->showCarLot(false);
        // The car unlocks at bin 5: 5 is open, 6 and 7 are locked. The text depends on the car's
        // bin, not the player's, so it names rival 5 + 1 = 6 in both locked rounds.
        const bool locked = bin >= 6;
        EXPECT_EQ(screen().pkg->find(kLockPanel)->script->id, feHash(locked ? "SHOW" : "HIDE")) << bin;
        if (!locked) continue;
        EXPECT_EQ(text(kLockText), "Beat CORREDOR 6, rival 6, to unlock this car.") << bin;
        const int64_t cash = Career::shared().save.cash;
        // Choosing a locked car is refused with the lock's own text, and the cash stays as it was.
        screen().actions[0]();
        EXPECT_EQ(dialogText(), "Beat CORREDOR 6, rival 6, to unlock this car.") << bin;
        EXPECT_EQ(Career::shared().save.cash, cash);
    }
}

// A tree of a group holding a text with a text and an image below it, the image holding a text.
TEST(GarageMenusDeepText, EveryTextObjectOfTheTreeIsWrittenThoseBelowATextIncluded) {
    FEJObject textDef, groupDef, imageDef;
    textDef.type = FEObjType::text;
    groupDef.type = FEObjType::group;
    imageDef.type = FEObjType::image;
    FEObj group, text, textBelowText, image, textBelowImage;
    group.def = &groupDef;
    text.def = textBelowText.def = textBelowImage.def = &textDef;
    image.def = &imageDef;
    group.children = {&text};
    text.children = {&textBelowText, &image};
    image.children = {&textBelowImage};

    // The walk goes on through objects that are no text and below those that are: the image gets
    // nothing itself, yet the text under it is reached.
    GarageMenus::printDeepText(&group, "$1,000");
    for (const FEObj* o : {&text, &textBelowText, &textBelowImage}) EXPECT_EQ(o->text, "$1,000");
    EXPECT_FALSE(group.text);
    EXPECT_FALSE(image.text);
    GarageMenus::printDeepText(&textBelowText, "0%");
    EXPECT_EQ(textBelowText.text, "0%");
    EXPECT_EQ(text.text, "$1,000") << "only downwards";
    GarageMenus::printDeepText(nullptr, "x");  // none: nothing
}

TEST(GarageMenusLockText, TheTemplateIsFilledAsTextNeverFormatted) {
    // Each %s becomes the rival and each %d the rank, as often as they occur, and the rest is
    // copied. There is no escape either: in "%%d" the first percent sign stays and the %d after it
    // becomes 3, giving "%3".
    const struct {
        const char* pattern;
        const char* rival;
        int64_t rank;
        const char* shown;
    } cases[] = {
        {"%s (#%d)", "CORREDOR 6", 6, "CORREDOR 6 (#6)"},
        {"%s (#%d)", "", 6, " (#6)"},
        {"%d: %s, %s, %d", "Vera", 12, "12: Vera, Vera, 12"},
        // A data template is never handed to a formatter: these stay as they are.
        {"%n%s%x %p %%d", "Vera", 3, "%nVera%x %p %3"},
        {"no marks", "Vera", 3, "no marks"},
    };
    for (const auto& c : cases) EXPECT_EQ(GarageMenus::lockText(c.pattern, c.rival, c.rank), c.shown) << c.pattern;
}

TEST_F(GarageMenusSpanishTest, BuyingTakesExactlyTheCashAndRefusesWhatIsOwnedOrTooDear) {
    // A reference to the shared career, so the assignments that start each round also change what
    // the menus see.
    CareerSave& save = Career::shared().save;
    const struct {
        const char* what;
        int64_t cash;
        std::vector<std::string> cars;
        const char* dialog;
        bool bought;
    } cases[] = {
        {"exactly enough", 101, {"M3GTRCAREERSTART"}, "Comprado: Volkswagen Golf GTI", true},
        {"one short", 100, {"M3GTRCAREERSTART"}, "No tienes bastante dinero.", false},
        {"already owned", 90000, {"M3GTRCAREERSTART", "GTI"}, "Ya tienes este coche.", false},
    };
    for (const auto& c : cases) {
        save = CareerSave{};
        save.cash = c.cash;
        save.cars = c.cars;
        // The fixture's list is shared by the rounds; without clearing it the GTI built in the
        // first would still be there when a refusal expects none.
        built.clear();
        menus->openGarage(place(GarageKind::carLot));
        ASSERT_EQ(text(kIndex), "1") << c.what << ": the GTI, the cheapest";
        press(kReturn);
        EXPECT_EQ(dialogText(), c.dialog) << c.what;
        if (!c.bought) {
            EXPECT_EQ(save.cash, c.cash) << c.what;
            EXPECT_EQ(save.cars, c.cars) << c.what;
            EXPECT_TRUE(built.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(save.cash, 0) << c.what;
        EXPECT_EQ(save.cars, (std::vector<std::string>{"M3GTRCAREERSTART", "GTI"})) << c.what;
        EXPECT_EQ(save.currentCar, "GTI");
        EXPECT_EQ(built, std::vector<std::string>{"GTI"}) << "the player drives the new car";
        EXPECT_EQ(previews.back(), "-");
        // The first Return bought the car and left its dialog open; this one accepts it, and that
        // is what leaves the garage.
        press(kReturn);
        settle();
        EXPECT_EQ(ui->state, FEUI::State::game) << "the dialog accepted, the garage is left";
        EXPECT_EQ(world->phase, WorldGarages::Phase::leaving);
    }
}

TEST_F(GarageMenusTest, MyCarsStartsAtTheCurrentCarAndChoosingOneReturnsToTheSafehouse) {
    CareerSave& save = Career::shared().save;
    // The GTI is second among the owned cars, which makes it row 2. RIVALCOUPEJEFE is a preset's
    // key, not a model's.
    save.cars = {"M3GTRCAREERSTART", "GTI", "RIVALCOUPEJEFE"};
    save.currentCar = "GTI";
    menus->showCarLot(true);
    ASSERT_EQ(top(), "Car_Select");
    EXPECT_EQ(text(kIndex), "2");
    EXPECT_EQ(text(kCount), "3");
    EXPECT_EQ(screen().pkg->find(feHash("CASH_DATA"))->flags & FEFlag::hidden, uint32_t(FEFlag::hidden))
        << "hidden: nothing is bought here";
    press(kRight);
    EXPECT_EQ(previews.back(), "RIVALCOUPEJEFE");
    EXPECT_EQ(screen().pkg->find(kCollectionLogo)->handle, feHash("GENERIC_LOGO_256")) << "its preset's car's logo";
    press(kReturn);
    settle();
    EXPECT_EQ(save.currentCar, "RIVALCOUPEJEFE");
    EXPECT_EQ(built, std::vector<std::string>{"RIVALCOUPEJEFE"});
    ASSERT_EQ(top(), "MainMenu_Sub");
    EXPECT_EQ(selected(), 2) << "my cars again";

    // A current car missing from the owned ones starts the list at its first row.
    save.currentCar = "NOT_OWNED";
    menus->showCarLot(true);
    EXPECT_EQ(text(kIndex), "1");
    // Escape from the player's cars goes to the safehouse with option 2 chosen, not out of the
    // garage as from the lot on sale.
    press(kEscape);
    settle();
    EXPECT_EQ(top(), "MainMenu_Sub");
    EXPECT_EQ(selected(), 2);

    save.cars.clear();
    menus->showCarLot(true);
    EXPECT_EQ(top(), "MainMenu_Sub") << "no cars: the safehouse";
    EXPECT_EQ(selected(), 0);
}

TEST(GarageMenusCars, TheLotSellsCarsWithAModelAbove100CheapestFirst) {
    DataFolder folder;
    for (const char* model : {"GTI", "RX8", "BMWM3GTRE46", "CHEAP"})
        folder.write(std::string("cars/") + model + ".glb", "");
    // Writes the car table and reads it through a new GameData, so nothing read for an earlier
    // table can answer.
    auto lot = [&](const nlohmann::json& cars) {
        folder.write("fe-cameras.json", nlohmann::json{{"angles", nlohmann::json::object()}, {"cars", cars}}.dump());
        std::vector<std::string> models;
        for (const GarageMenus::LotCar& car : GarageMenus::lotCars(GameData(folder.path())))
            models.push_back(car.model + ":" + std::to_string(car.cost));
        return models;
    };
    auto car = [](int64_t cost) { return nlohmann::json{{"cost", cost}, {"unlockedAt", 9}, {"manufacturer", 1}}; };
    // The price must be above 100: 100 is out and 101 is in. The keys rx8 and Gti find their
    // models despite the case, and m3_gtre46 leads to BMWM3GTRE46. NOMODEL has no file, while
    // ../cars/GTI would reach one that exists and is refused for its name; otherwise a GTI at 700
    // would be listed.
    EXPECT_EQ(lot({{"rx8", car(30000)},
                   {"Gti", car(101)},
                   {"cheap", car(100)},
                   {"m3_gtre46", car(5000)},
                   {"NOMODEL", car(500)},
                   {"../cars/GTI", car(700)}}),
              (std::vector<std::string>{"GTI:101", "BMWM3GTRE46:5000", "RX8:30000"}));
    // Reads the table left by the call above, so it has to come before the next lot().
    const GarageMenus::LotCar gti = GarageMenus::lotCars(GameData(folder.path()))[0];
    EXPECT_EQ(gti, (GarageMenus::LotCar{"GTI", 101, 9, 1}));
    // A car without one of its three numbers spoils the whole list; so does a wrong type.
    EXPECT_TRUE(lot({{"GTI", car(500)}, {"RX8", {{"cost", 900}, {"unlockedAt", 2}}}}).empty());
    EXPECT_TRUE(lot({{"GTI", {{"cost", "500"}, {"unlockedAt", 2}, {"manufacturer", 1}}}}).empty());
    EXPECT_TRUE(lot(nlohmann::json::array()).empty());
    // A table without cars and, below, text that is not JSON both give an empty list, not an
    // exception.
    folder.write("fe-cameras.json", R"({"angles": {}})");
    EXPECT_TRUE(GarageMenus::lotCars(GameData(folder.path())).empty());
    folder.write("fe-cameras.json", "{ not json");
    EXPECT_TRUE(GarageMenus::lotCars(GameData(folder.path())).empty());
}

TEST(GarageMenusCars, NamesMakesAndCollectionsComeFromPresetsAndTables) {
    const GameData data(sampleData());
    const struct {
        const char* key;
        const char* name;
        const char* make;
        const char* collection;
    } cases[] = {
        {"gallardo", "Lamborghini Gallardo", "Lamborghini", "gallardo"},
        {"BMWM3GTRE46", "BMW M3 GTR", "BMW", "m3_gtre46"},
        {"M3GTRCAREERSTART", "BMWM3GTRE46", "", "m3gtrcareerstart"},  // a preset: its car
        {"sl500", "Mercedes-Benz SL 500", "Mercedes", "sl500"},
        {"CAYMANS", "Porsche Cayman S", "Porsche", "caymans"},
        {"NOSUCHCAR", "NOSUCHCAR", "", "nosuchcar"},
    };
    // A preset's key gives its car's model as the name and no make, while its collection is the
    // key itself in lower case. An unknown key comes back as its own name.
    for (const auto& c : cases) {
        EXPECT_EQ(GarageMenus::carName(c.key, data), c.name) << c.key;
        EXPECT_EQ(GarageMenus::brand(c.key), c.make) << c.key;
        EXPECT_EQ(GarageMenus::feCollection(c.key), c.collection) << c.key;
    }
}

TEST(GarageMenusTitles, TitlesAreLowerCasedExceptInGerman) {
    const struct {
        const char* language;
        uint32_t label;
        const char* shown;
    } cases[] = {{"english", 0x1F242E03, "customize"},
                 {"spanish", 0x6134C218, "kits de carrocería"},
                 {"german", 0x1F242E03, "CUSTOMIZE"}};
    // One fixture for each language, gone at the end of its round. The customize menu is opened to
    // have a MENU_TITLE, which setTitleLower then writes from the label. The English and German
    // rows share a label, so the language alone makes the difference.
    for (const auto& c : cases) {
        GarageMenusFixture g(c.language);
        g.menus->showCustomizeMain(0);
        ASSERT_EQ(g.top(), "CustomizeMain") << c.language;
        g.menus->setTitleLower(*g.screen().pkg, c.label);
        EXPECT_EQ(g.text("MENU_TITLE"), c.shown) << c.language;
    }
}

}  // namespace
}  // namespace sorvanne::test::garagemenus
