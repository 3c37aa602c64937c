// The sample data's car select screen: its package carries what the screen addresses, and the
// sample's cars fill every list with names, logos and lock texts the front end has.
#include "core/GameData.h"
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEJPackage.h"
#include "quickrace/QRCarSelectModel.h"
#include "quickrace/QuickRaceData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace sorvanne {
namespace qr_car_select_sample_test {

namespace fs = std::filesystem;
// SORVANNE_SAMPLE_DIR is defined outside this code, and the path operators append the two folders
// to it. GameData and FEAssets are both opened on this one folder, so cars, textures and strings
// come from the same data set.
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

TEST(QRCarSelectSample, ThePackageHasEveryObjectTheScreenDrives) {
    const auto assets = FEAssets::make(kSampleCity, nullptr, nullptr);
    ASSERT_TRUE(assets);
    // The package takes a reference to the assets, so the assertion above has to stop the test
    // before a null pointer is dereferenced here.
    const auto pkg = FEPackageRT::make("Car_Select", *assets);
    ASSERT_TRUE(pkg);
    for (const uint32_t hash : {0xE3FE27FEu, 0x42EF4C2Eu, 0xAA9834BCu, 0xE3B271B8u, 0x6F25A248u, 0xB2037BDCu,
                                0x4ED1E692u, 0xD0F7C7CCu, 0x2D25B2C4u, 0x97D17518u, 0xB05DD708u, 0x3E01AD1Du})
        EXPECT_NE(pkg->find(hash), nullptr) << std::hex << hash;
    EXPECT_EQ(pkg->findAll(0xD6D32016).size(), 2u) << "the name's second copy is the one hidden";
    EXPECT_NE(pkg->find(0xE3FE27FE)->findScript(0x001CA7C0), nullptr) << "the player tag's SHOW";

    // The loop variable is a std::string because "BASE_" + stat would otherwise add two char
    // pointers, which does not compile. Each stat names four objects that share its suffix, such
    // as BASE_HANDLING and HANDLE_HANDLING.
    for (const std::string stat : {"ACCELERATION", "TOPSPEED", "HANDLING"}) {
        FEObj* base = pkg->find(feHash("BASE_" + stat));
        FEObj* fill = pkg->find(feHash("FILLBAR_" + stat));
        FEObj* preview = pkg->find(feHash("PREVIEWBAR_" + stat));
        FEObj* handle = pkg->find(feHash("HANDLE_" + stat));
        ASSERT_TRUE(base && fill && preview && handle) << stat;
        // Index 19 is read below, so the array's length is checked before any element is used.
        ASSERT_GT(fill->data.size(), 20u);
        // The arithmetic treats data[7] as the bar's centre and data[14] as its width, whose sign
        // is dropped so that a negative width still gives the left edge. It is taken before layBar
        // runs, so the expected positions do not depend on what that call writes.
        const float left = base->data[7] - std::fabs(base->data[14]) / 2;
        QRCarSelectModel::layBar(*base, fill, preview, handle, 0.5f);
        // A script step keeps what the code set.
        pkg->advance(50);
        // At 0.5 the fill is 80 wide. Its centre therefore lies half of that, 40, from the base's
        // left edge, and the handle sits at the fill's right end, 80 from the same edge.
        EXPECT_FLOAT_EQ(fill->data[14], 80) << stat;
        EXPECT_FLOAT_EQ(fill->data[7], left + 40) << stat;
        EXPECT_FLOAT_EQ(fill->data[19], 2.5f) << stat;
        EXPECT_FLOAT_EQ(handle->data[7], left + 80) << stat;
    }
    // The lists' icons and the logos the cars name are textures of the front end.
    for (const uint32_t icon : {0x3A541F7Fu, 0xF0BDDECDu, 0xBE5AD8A2u}) EXPECT_TRUE(assets->hasTexture(icon));
    for (const uint32_t label : {0xD9D6B954u, 0xEE053562u, 0xD8A058F7u, 0x7B070984u, 0x7B070985u, 0x4EF2A115u})
        EXPECT_TRUE(assets->string(label)) << std::hex << label;
}

TEST(QRCarSelectSample, TheSampleCarsFillEveryListWithNamesLogosAndLockTexts) {
    const GameData data(kSampleCity);
    const auto assets = FEAssets::make(kSampleCity, nullptr, nullptr);
    ASSERT_TRUE(assets);
    // The second argument is the id to start on, which is why current() below is expected to be
    // the GTI and not simply the first car.
    const QRCarSelectModel model(QuickRaceData::buildCars(data, assets.get()), "GTI");
    // This order is what listIndex counts in: 0 is stock, 1 career and 2 bonus. The other tests
    // move between lists by relying on it.
    EXPECT_EQ(model.lists, (std::vector<QRCar::List>{QRCar::List::stock, QRCar::List::career, QRCar::List::bonus}));
    ASSERT_TRUE(model.current());
    EXPECT_EQ(model.current()->id, "GTI") << "two records of that model: one car";
    // The id check above would pass with a duplicate further along the list, so the cars of that
    // model are counted as well.
    EXPECT_EQ(std::count_if(model.all.begin(), model.all.end(), [](const QRCar& c) { return c.model == "GTI"; }), 1);
    EXPECT_EQ(model.current()->name, "Volkswagen Golf GTI");
    EXPECT_EQ(model.current()->logo, feHash("SECONDARY_LOGO_GTI"));
    for (const QRCar& car : model.all) {
        // Names the car in every failure of this round of the loop, since the expectations
        // themselves do not say which car they are on.
        SCOPED_TRACE(car.id);
        EXPECT_TRUE(assets->hasTexture(car.logo));
        // Lock texts are asked for just where a bonus car has an unlock bin; other cars go through
        // the logo check alone.
        if (car.list == QRCar::List::bonus && car.unlockBin) {
            const auto text = QRCarSelectModel::lockText(car, [&](uint32_t h) { return assets->string(h); });
            ASSERT_TRUE(text);
            // A percent sign left in the text would mean that a placeholder of the template was
            // not filled in.
            EXPECT_EQ(text->find('%'), std::string::npos) << *text;
        }
    }
}

// The sample's package and cars, without a GPU.
struct Screen {
    // Members are initialised in the order they are declared, so the assets exist by the time the
    // body builds the package from them. Failure is thrown because GoogleTest's ASSERT macros
    // cannot be used in a constructor.
    Screen() : data(kSampleCity), assets(FEAssets::make(kSampleCity, nullptr, nullptr)) {
        pkg = FEPackageRT::make("Car_Select", *assets);
        if (!pkg) throw std::runtime_error("sin Car_Select");
    }
    // The returned function captures this, so it must not be kept longer than the Screen it came
    // from.
    QRCarSelectModel::Strings strings() const {
        return [this](uint32_t hash) { return assets->string(hash); };
    }
    bool hidden(const FEObj* obj) const { return obj->flags & FEFlag::hidden; }
    // For names the package has: the pointer from find is dereferenced without a check.
    const FEObj& first(uint32_t name) const { return *pkg->find(name); }

    // Keep this order. Construction needs the assets before the package, and destruction runs in
    // reverse, so the package goes before the assets it was made from.
    GameData data;
    std::unique_ptr<FEAssets> assets;
    std::unique_ptr<FEPackageRT> pkg;
};

TEST(QRCarSelectSample, OpeningHidesCareerObjectsAndTagsThePlayer) {
    using M = QRCarSelectModel;
    // An empty label or an empty text means that the case makes no claim about it, not that the
    // object must be blank.
    struct Case {
        int player, players;
        bool tagShown;
        std::optional<uint32_t> label;
        std::string text;
    };
    // Players count from 0. A lone player gets no tag, the first two are told apart by a label
    // hash, and from the third on the text is built from the number: player 2 reads "Jugador 3".
    for (const Case& c : {Case{0, 1, false, std::nullopt, ""}, Case{0, 2, true, 0x7B070984, ""},
                          Case{1, 2, true, 0x7B070985, ""}, Case{2, 4, true, std::nullopt, "Jugador 3"},
                          Case{3, 4, true, std::nullopt, "Jugador 4"}}) {
        // Each case gets its own screen, so scripts and hidden flags set by an earlier open cannot
        // make a later case pass.
        Screen s;
        M::open(*s.pkg, c.player, c.players, true);
        SCOPED_TRACE(c.player);
        EXPECT_TRUE(s.hidden(&s.first(feHash("CASH_DATA"))));
        EXPECT_TRUE(s.hidden(&s.first(feHash("BOUNTY_DATA"))));
        EXPECT_TRUE(s.hidden(&s.first(0x7C430E80)));
        EXPECT_EQ(s.first(0x97F09EEE).script->id, 0x001744B3u) << "back in its INIT script";
        EXPECT_EQ(!s.hidden(&s.first(M::kPlayerTag)), c.tagShown);
        if (c.tagShown) {
            EXPECT_EQ(s.first(M::kPlayerTag).script->id, 0x001CA7C0u);
        }
        if (c.label) {
            EXPECT_EQ(s.first(M::kPlayerTag).label, c.label);
        }
        if (!c.text.empty()) {
            EXPECT_EQ(s.first(M::kPlayerText).text, c.text);
        }
    }
    Screen english;
    // The last argument picks the language of the built text: true gave "Jugador" above, false
    // gives "Player".
    QRCarSelectModel::open(*english.pkg, 2, 3, false);
    EXPECT_EQ(english.first(QRCarSelectModel::kPlayerText).text, "Player 3");
}

TEST(QRCarSelectSample, RefreshShowsTheListTheCarItsLogoLockAndBars) {
    using M = QRCarSelectModel;
    Screen s;
    // No save: the RX8 (free from bin 12) is locked, the GTI free.
    M model(QuickRaceData::cars(s.data, s.assets.get(), nullptr), "GTI");
    model.refresh(*s.pkg, s.strings());
    EXPECT_EQ(s.first(M::kListLabel).label, 0xD9D6B954u);
    EXPECT_EQ(s.first(M::kListIcon).handle, 0x3A541F7Fu);
    // cars() is the list being shown, so the count on screen is that list's size and not the
    // number of cars in the whole model.
    const std::vector<const QRCar*> stock = model.cars();
    EXPECT_EQ(s.first(M::kNumber).text, std::to_string(model.index + 1));
    EXPECT_EQ(s.first(M::kCount).text, std::to_string(stock.size()));
    EXPECT_TRUE(s.hidden(&s.first(M::kNoCars)));
    // Both copies of the name object are fetched, because find would give one of them. The first
    // carries the text and the second has to stay hidden.
    const std::vector<FEObj*> names = s.pkg->findAll(M::kName);
    EXPECT_EQ(names[0]->text, "Volkswagen Golf GTI");
    EXPECT_FALSE(s.hidden(names[0]));
    EXPECT_TRUE(s.hidden(names[1]));
    EXPECT_EQ(s.first(M::kLogo).handle, feHash("SECONDARY_LOGO_GTI"));
    EXPECT_EQ(s.first(M::kLockPanel).script->id, 0x0016A259u) << "HIDE for a free car";
    // Handling is the z of the stats. Comparing with barWidth ties the drawn bar to the model
    // without repeating the scale here.
    EXPECT_FLOAT_EQ(s.first(feHash("FILLBAR_HANDLING")).data[14], M::barWidth(model.current()->stats.z));
    // Calling back() on an empty queue is undefined, so the test stops here if refresh queued
    // nothing.
    ASSERT_FALSE(s.pkg->queue.empty());
    EXPECT_EQ(s.pkg->queue.back().id, 0x9C0A27EBu);

    while (model.current()->id != "RX8") ASSERT_TRUE(model.step(1));
    // Stepping changes the model alone; the package shows the new car once refresh has run.
    model.refresh(*s.pkg, s.strings());
    EXPECT_EQ(s.first(M::kLockPanel).script->id, 0x001CA7C0u) << "SHOW for a locked car";
    EXPECT_EQ(s.first(M::kLockText).text, "Vence a CORREDOR 13, rival n.º 13, para desbloquear este coche.");

    // Down to the career list.
    model.switchList(1);
    model.refresh(*s.pkg, s.strings());
    EXPECT_EQ(s.first(M::kListLabel).label, 0xEE053562u);
    EXPECT_EQ(s.first(M::kListIcon).handle, 0xF0BDDECDu);
    // The model was standing on the RX8 in the stock list, so "1" shows that changing list goes
    // back to index 0.
    EXPECT_EQ(s.first(M::kNumber).text, "1");
}

TEST(QRCarSelectSample, NoCarsSaysSoAndCountsZero) {
    Screen s;
    const QRCarSelectModel empty({}, "GTI");
    empty.refresh(*s.pkg, s.strings());
    EXPECT_FALSE(s.hidden(&s.first(QRCarSelectModel::kNoCars)));
    // Elsewhere the number shown is index + 1, which would give "1" here. With no cars it has to
    // be 0 to match the count.
    EXPECT_EQ(s.first(QRCarSelectModel::kNumber).text, "0");
    EXPECT_EQ(s.first(QRCarSelectModel::kCount).text, "0");
    // Player 0 prints as J1, and with no lists a dash takes their place. The header is the whole
    // listing, as no car adds a line.
    EXPECT_EQ(empty.debugLines(0, "GTI", 15),
              std::vector<std::string>{"Car_Select J1: 0 coches · listas - · elegido GTI → lista 0 índice 0"});
}

TEST(QRCarSelectSample, TheDebugListingNamesEveryCar) {
    QRCar rival;
    rival.id = "RIVAL1";
    rival.name = "LA SOMBRA · Coupé";
    rival.list = QRCar::List::bonus;
    rival.locked = true;
    QRCar gti;
    gti.id = "GTI";
    gti.name = "Golf";
    gti.unlockedAt = 16;
    // There is no career car, so the model has two lists and bonus becomes list 1. RIVAL1 is the
    // first car in it, hence "lista 1 índice 0".
    const QRCarSelectModel model({gti, rival}, "RIVAL1");
    // The last argument is printed as the bin on each car's line. The rival's unlockedAt was not
    // set, so its line shows the default of -1.
    EXPECT_EQ(model.debugLines(1, "RIVAL1", 9),
              (std::vector<std::string>{"Car_Select J2: 2 coches · listas stock/bonus · elegido RIVAL1 → lista 1 índice 0",
                                        "  stock GTI «Golf»  at=16 bin=9",
                                        "  bonus RIVAL1 «LA SOMBRA · Coupé» bloqueado at=-1 bin=9"}));
}

}  // namespace qr_car_select_sample_test
}  // namespace sorvanne
