// The sample data's car select screen: its package carries what the screen addresses, and the
// sample's cars fill every list with names, logos and lock texts the front end has.
#include "core/GameData.h"
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "quickrace/QRCarSelectModel.h"
#include "quickrace/QuickRaceData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace sorvanne {
namespace qr_car_select_sample_test {

namespace fs = std::filesystem;
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

TEST(QRCarSelectSample, ThePackageHasEveryObjectTheScreenDrives) {
    const auto assets = FEAssets::make(kSampleCity, nullptr, nullptr);
    ASSERT_TRUE(assets);
    const auto pkg = FEPackageRT::make("Car_Select", *assets);
    ASSERT_TRUE(pkg);
    for (const uint32_t hash : {0xE3FE27FEu, 0x42EF4C2Eu, 0xAA9834BCu, 0xE3B271B8u, 0x6F25A248u, 0xB2037BDCu,
                                0x4ED1E692u, 0xD0F7C7CCu, 0x2D25B2C4u, 0x97D17518u, 0xB05DD708u, 0x3E01AD1Du})
        EXPECT_NE(pkg->find(hash), nullptr) << std::hex << hash;
    EXPECT_EQ(pkg->findAll(0xD6D32016).size(), 2u) << "the name's second copy is the one hidden";
    EXPECT_NE(pkg->find(0xE3FE27FE)->findScript(0x001CA7C0), nullptr) << "the player tag's SHOW";

    for (const std::string stat : {"ACCELERATION", "TOPSPEED", "HANDLING"}) {
        FEObj* base = pkg->find(feHash("BASE_" + stat));
        FEObj* fill = pkg->find(feHash("FILLBAR_" + stat));
        FEObj* preview = pkg->find(feHash("PREVIEWBAR_" + stat));
        FEObj* handle = pkg->find(feHash("HANDLE_" + stat));
        ASSERT_TRUE(base && fill && preview && handle) << stat;
        ASSERT_GT(fill->data.size(), 20u);
        const float left = base->data[7] - std::fabs(base->data[14]) / 2;
        QRCarSelectModel::layBar(*base, fill, preview, handle, 0.5f);
        // A script step keeps what the code set.
        pkg->advance(50);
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
    const QRCarSelectModel model(QuickRaceData::buildCars(data, assets.get()), "GTI");
    EXPECT_EQ(model.lists, (std::vector<QRCar::List>{QRCar::List::stock, QRCar::List::career, QRCar::List::bonus}));
    ASSERT_TRUE(model.current());
    EXPECT_EQ(model.current()->id, "GTI") << "two records of that model: one car";
    EXPECT_EQ(std::count_if(model.all.begin(), model.all.end(), [](const QRCar& c) { return c.model == "GTI"; }), 1);
    EXPECT_EQ(model.current()->name, "Volkswagen Golf GTI");
    EXPECT_EQ(model.current()->logo, feHash("SECONDARY_LOGO_GTI"));
    for (const QRCar& car : model.all) {
        SCOPED_TRACE(car.id);
        EXPECT_TRUE(assets->hasTexture(car.logo));
        if (car.list == QRCar::List::bonus && car.unlockBin) {
            const auto text = QRCarSelectModel::lockText(car, [&](uint32_t h) { return assets->string(h); });
            ASSERT_TRUE(text);
            EXPECT_EQ(text->find('%'), std::string::npos) << *text;
        }
    }
}

}  // namespace qr_car_select_sample_test
}  // namespace sorvanne
