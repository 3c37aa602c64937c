// The car-won showcase on the sample front end, without a GPU.
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sorvanne::test {
namespace feuicarwon {

namespace fs = std::filesystem;
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
constexpr uint16_t kReturn = 36;

struct Showcase {
    Showcase() {
        FEUI::Host host;
        // The controller reads the keys through this pointer, so a test presses a key by putting
        // its code into the set and releases it by taking it out.
        host.keys = &keys;
        host.driving = [] { return true; };
        ui = FEUI::make(std::move(host), FEAssets::make(kSampleCity, nullptr, nullptr), nullptr);
        ui->startHUDOnly();
    }
    void show(const std::string& car, int rank) {
        // The continuation only counts, which lets a test tell "never ran" from "ran twice".
        ui->showCarWon(car, "Corredor", rank, [this] { ++continued; });
    }
    // Valid only while a screen is open, as back() on an empty list is undefined; tests call it
    // after show.
    FEPackageRT& top() const { return *ui->screens.back()->pkg; }
    // The objects showing the texture `name`.
    size_t showing(const std::string& name) const {
        size_t n = 0;
        // Textures are compared by the hash of their name, and hidden objects do not count, so a
        // picture that is set but not visible gives 0.
        for (const auto& o : top().all) n += o->handle == feHash(name) && !(o->flags & FEFlag::hidden) ? 1 : 0;
        return n;
    }
    const FEObj& logo() const {
        for (const auto& o : top().all)
            if (o->def && o->def->nameHash == feHash("CARSELECT_MANUFACTURER_Mitsubishi")) return *o;
        // Without the logo object there is nothing to return a reference to; the exception fails
        // the test at this point.
        throw std::runtime_error("sin logotipo");
    }

    // Declared before `ui`, so the set is destroyed after it and the pointer in the host stays
    // valid for the controller's whole life.
    KeySet keys;
    std::shared_ptr<FEUI> ui;
    int continued = 0;
};

TEST(FEUICarWon, ShowsTheCarTheRivalsPictureAndTheMakersLogo) {
    Showcase s;
    s.show("Mitsubishi Lancer Evolution VIII", 9);
    ASSERT_EQ(s.top().name, "Showcase");
    EXPECT_EQ(s.ui->state, FEUI::State::modal);
    for (const uint32_t name : {0xC4324EA7u, 0x7C4F7112u})
        for (const FEObj* o : s.top().findAll(name)) EXPECT_EQ(o->text, "Mitsubishi Lancer Evolution VIII");
    for (const uint32_t name : {0x9AEFDACBu, 0x9F53FD1Du})
        for (const FEObj* o : s.top().findAll(name)) EXPECT_TRUE(o->flags & FEFlag::hidden);
    // The rank is written with two digits, so 9 has to select "09"; no other object may still show
    // the picture of rank 1.
    EXPECT_EQ(s.showing("RIVAL_09_GRAF"), 1u);
    EXPECT_EQ(s.showing("RIVAL_01_GRAF"), 0u);
    EXPECT_EQ(s.showing("CARSELECT_MANUFACTURER_Mitsubishi"), 1u);
}

TEST(FEUICarWon, TheRankIsHeldToTheFifteenPicturesAndAnUnknownMakeHidesTheLogo) {
    struct Case {
        int rank;
        const char* picture;
    };
    // Ranks below 1 take the first picture and ranks above 15 the last; 15 itself is the upper
    // edge that must pass unchanged.
    for (const Case c : {Case{0, "RIVAL_01_GRAF"}, Case{-3, "RIVAL_01_GRAF"}, Case{20, "RIVAL_15_GRAF"},
                         Case{15, "RIVAL_15_GRAF"}}) {
        // A new front end for each rank, so a picture set by an earlier case cannot satisfy this
        // one.
        Showcase s;
        s.show("RIVALCOUPEJEFE", c.rank);
        EXPECT_EQ(s.showing(c.picture), 1u) << c.rank;
        EXPECT_TRUE(s.logo().flags & FEFlag::hidden) << "no logo for that make";
    }
    Showcase empty;
    empty.show("", 3);
    EXPECT_TRUE(empty.logo().flags & FEFlag::hidden) << "no name, no make";
    // The maker is the first word of the car's name. Leading spaces are skipped, and a name of
    // nothing but spaces gives an empty maker.
    EXPECT_EQ(FEUI::carMaker("  Mitsubishi  Lancer"), "Mitsubishi");
    EXPECT_EQ(FEUI::carMaker("   "), "");
}

TEST(FEUICarWon, AcceptLeavesTheScreenAndContinuesOnce) {
    Showcase s;
    s.show("Mitsubishi Lancer", 2);
    // The key is down for one frame and then released, so the second press further down counts as
    // a new one.
    s.keys.insert(kReturn);
    s.ui->update(0.016f);
    s.keys.erase(kReturn);
    // Leaving the screen takes time; up to 120 frames of 16 ms, about 1.9 seconds, are allowed
    // before the test gives up.
    for (int i = 0; i < 120 && s.continued == 0; ++i) s.ui->update(0.016f);
    // A second press after the continuation has run must not run it again, even with another 120
    // frames to do so.
    s.keys.insert(kReturn);
    s.ui->update(0.016f);
    for (int i = 0; i < 120; ++i) s.ui->update(0.016f);
    EXPECT_EQ(s.continued, 1);
    EXPECT_EQ(s.ui->state, FEUI::State::game);
    EXPECT_TRUE(s.ui->screens.empty());
}

TEST(FEUICarWon, WithoutItsPackageTheContinuationRunsAtOnce) {
    test::TempFolder t;
    // A front end with no packages at all.
    t.write("frontend/index.json", R"({"format": 1, "languages": ["spanish"], "packages": [], "fonts": [], "textures": {}})");
    FEUI::Host host;
    // The index lists no packages, so the showcase cannot be opened.
    const auto ui = FEUI::make(std::move(host), FEAssets::make(t.path(), nullptr, nullptr), nullptr);
    int continued = 0;
    ::testing::internal::CaptureStderr();
    ui->showCarWon("Coche", "Rival", 3, [&] { ++continued; });
    ::testing::internal::GetCapturedStderr();
    // No update was called: the continuation ran inside showCarWon, so a missing screen cannot
    // hold the game up.
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(ui->screens.empty());
}

}  // namespace feuicarwon
}  // namespace sorvanne::test
