// The customisation shop's menus and tune lists, on the sample front end without a GPU.
#include "garage/GarageMenusTesting.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>

namespace sorvanne::test::garagemenus {
namespace {

using Json = nlohmann::json;
using Kind = GarageMenus::TuneKind;

// Both labels are compared with the main menu's option names, where they stand first and last
// around the middle option.
constexpr uint32_t kPartsLabel = 0x055DCE1A, kVisualLabel = 0xBFA7D7C4;
constexpr uint32_t kInstalled = 0xD0582FEB;

// Checks read the screen that is open at that moment, so each test asserts top() before it indexes
// options or titles. Keys that close a screen are followed by settle() before top() is read; moves
// along a list are not.
class CustomizeMenusTest : public ::testing::Test, public GarageMenusFixture {
protected:
    // The language is fixed to English here, which the expected strings rely on. A test in another
    // language has to build GarageMenusFixture itself.
    explicit CustomizeMenusTest(const std::filesystem::path& root = sampleData())
        : GarageMenusFixture("english", root) {}

    // Every title object's text while option i of the open list is selected.
    std::string label(int i) {
        screen().customHeader(i);
        return screen().titleObjects.at(0)->text.value_or("<none>");
    }
    // The result of find is dereferenced at once, so the hash has to exist in the open screen's
    // package.
    bool hidden(uint32_t hash) const { return screen().pkg->find(hash)->flags & FEFlag::hidden; }
};

TEST_F(CustomizeMenusTest, TheMainMenuIsTheBackRoomsOnlyInTheBackRoomAndGreysItsMiddleOption) {
    const struct {
        const char* interior;  // none: no world garage
        const char* title;
    } cases[] = {
        {"CUSTOMIZATION_SHOP_BACKROOM", "back room"}, {"CUSTOMIZATION_SHOP", "customize"}, {nullptr, "customize"}};
    // The case without a garage comes last because it resets the world; the checks after the loop
    // therefore look at the menu opened with no garage.
    for (const auto& c : cases) {
        if (c.interior)
            place(GarageKind::backroom, c.interior);
        else
            world.reset();
        menus->showCustomizeMain(0);
        ASSERT_EQ(top(), "CustomizeMain");
        EXPECT_EQ(text("MENU_TITLE"), c.title) << (c.interior ? c.interior : "no garage");
        EXPECT_TRUE(screen().scroller->options[3].grey);
        EXPECT_EQ(optionNames(), (std::vector<uint32_t>{kPartsLabel, 0xBAEF8282, kVisualLabel}));
    }
    // The extras: one copy on the right and the branch object hidden, the left copy kept.
    const auto extras = screen().pkg->findAll(0xE08434FC);
    // Both copies share one hash, so only their order in findAll tells them apart. The size is
    // asserted first because both are indexed below.
    ASSERT_EQ(extras.size(), 2u);
    EXPECT_FALSE(extras[0]->flags & FEFlag::hidden);
    EXPECT_TRUE(extras[1]->flags & FEFlag::hidden);
    EXPECT_TRUE(hidden(0xB6B79052));
    EXPECT_TRUE(hidden(0x8D1559A4));
}

TEST_F(CustomizeMenusTest, TheMiddleOptionSaysComingSoonOverTheMenuAndBackLeavesTheGarage) {
    // The reference is read again at the end for its door, so the world must stay in place for the
    // whole test.
    WorldGarages::Placed& placed = place(GarageKind::customShop, "CUSTOMIZATION_SHOP");
    menus->openGarage(placed);
    // Actions count from zero, so this is the middle option; it answers with a dialog.
    screen().actions[1]();
    EXPECT_EQ(dialogText(), "Coming soon.");
    // The dialog is a second screen on top, and index 0 is the menu still open beneath it.
    ASSERT_EQ(ui->screens.size(), 2u);
    EXPECT_EQ(ui->screens[0]->pkg->name, "CustomizeMain");
    press(kReturn);
    settle();
    EXPECT_EQ(top(), "CustomizeMain") << "the menu stays";
    press(kEscape);
    settle();
    EXPECT_EQ(ui->state, FEUI::State::game);
    EXPECT_EQ(world->phase, WorldGarages::Phase::leaving);
    EXPECT_EQ(placed.door->target, 1.0f);
}

TEST_F(CustomizeMenusTest, TheCategoriesOfferWhatTheCarHasAndBackSelectsTheirOption) {
    const struct {
        const char* car;
        bool parts;
        std::vector<Kind> kinds;
        // The index in the main menu that back must select: 0 for parts, 2 for visual, with the
        // middle option at 1 between them. The category is opened directly here, so the index has
        // to come from the category itself and not from an earlier choice.
        int backTo;
    } cases[] = {
        {"M3GTRCAREERSTART", true, {Kind::kit, Kind::spoiler, Kind::rims}, 0},
        {"M3GTRCAREERSTART", false, {Kind::paint, Kind::vinyl, Kind::lightBar}, 2},
        {"GTI", true, {Kind::kit}, 0},  // no preset: no donors fit it
        {"GTI", false, {Kind::paint, Kind::lightBar}, 2},
    };
    for (const auto& c : cases) {
        Career::shared().save.currentCar = c.car;
        menus->showCustomizeCategory(c.parts);
        ASSERT_EQ(top(), "CustomizeCategory");
        std::vector<uint32_t> names;
        for (const Kind kind : c.kinds) names.push_back(GarageMenus::tuneLook(kind).title);
        EXPECT_EQ(optionNames(), names) << c.car << (c.parts ? " parts" : " visual");
        EXPECT_EQ(text("MENU_TITLE"), c.parts ? "parts" : "visual");
        press(kEscape);
        settle();
        ASSERT_EQ(top(), "CustomizeMain");
        EXPECT_EQ(selected(), c.backTo) << c.car;
    }
}

TEST_F(CustomizeMenusTest, TheVisualCategoryNamesTheLightBarInCode) {
    menus->showCustomizeCategory(false);
    ASSERT_EQ(optionNames().size(), 3u);
    EXPECT_EQ(screen().titleObjects[0]->label, 0x055DA70Cu);
    press(kRight);
    press(kRight);
    for (const FEObj* title : screen().titleObjects) EXPECT_EQ(title->text, "Controller light bar");
    press(kLeft);
    EXPECT_EQ(screen().titleObjects[0]->label, 0xBFA52C55u);
    // The light bar's name is set as text while the others use a label hash. Without clearing the
    // text on the way back, "Controller light bar" would stay on the title of the vinyl option.
    EXPECT_FALSE(screen().titleObjects[0]->text);
}

TEST_F(CustomizeMenusTest, BrowsingPreviewsEachChoiceOnceAndAcceptingStoresIt) {
    // The career car has no stored tune, which no choice equals: the list starts at the first
    // colour and puts it on the car at once.
    const std::vector<PresetColour> paints = CarTuning::paints(data);
    // Three are needed: the test accepts the paint at index 1 and later moves right from it to
    // index 2.
    ASSERT_GE(paints.size(), 3u);
    menus->showTuneList(Kind::paint);
    ASSERT_EQ(top(), "CustomizeParts");
    EXPECT_EQ(selected(), 0);
    ASSERT_EQ(built.size(), 1u);
    // The tildes delimit the name, so a longer paint name that merely contains this one does not
    // match.
    EXPECT_NE(built[0].find("~" + paints[0].name + "~"), std::string::npos) << built[0];
    EXPECT_EQ(text(kIndex), "1");
    EXPECT_EQ(text(kCount), std::to_string(paints.size()));
    EXPECT_TRUE(screen().titleObjects[0]->text->ends_with(" #" + paints[0].rgb)) << *screen().titleObjects[0]->text;
    EXPECT_FALSE(hidden(kInstalled)) << "the mark goes with the starting choice";

    press(kRight);
    EXPECT_EQ(built.size(), 2u);
    EXPECT_TRUE(hidden(kInstalled));
    // Running the header again for an unchanged selection must not count as a new choice. The
    // builds so far are one for opening and one for the move right.
    screen().refreshHeader();
    EXPECT_EQ(built.size(), 2u) << "the same choice again builds nothing";
    press(kLeft);
    // Only the latest choice is remembered, so returning to the first paint builds the car a third
    // time.
    EXPECT_EQ(built.size(), 3u);

    press(kRight);
    // Read before accepting, since the dialog then becomes the open screen and the list's titles
    // are out of reach.
    const std::string second = label(1);
    press(kReturn);
    // Only the paint is set. The four empty fields show that accepting one list leaves the other
    // kinds of tuning unset.
    const CarTune chosen{paints[1].name, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(CarTuning::tune("M3GTRCAREERSTART"), chosen);
    EXPECT_EQ(dialogText(), "Installed: " + second);
    press(kReturn);
    settle();
    EXPECT_EQ(top(), "CustomizeCategory");

    // Reopened, the list starts at the installed colour and marks it.
    menus->showTuneList(Kind::paint);
    EXPECT_EQ(selected(), 1);
    EXPECT_FALSE(hidden(kInstalled));
    press(kRight);
    EXPECT_TRUE(hidden(kInstalled));
    // Back puts the stored tune on the car again, undoing the look.
    built.clear();
    // The record was emptied just before, so the single build counted below is the one that back
    // causes.
    press(kEscape);
    settle();
    EXPECT_EQ(top(), "CustomizeCategory");
    ASSERT_EQ(built.size(), 1u);
    EXPECT_NE(built[0].find("~" + paints[1].name + "~"), std::string::npos) << built[0];
}

TEST_F(CustomizeMenusTest, EachListOffersItsChoicesInTheLanguage) {
    Career::shared().save.currentCar = "M3GTRCAREERSTART";
    const struct {
        Kind kind;
        std::vector<std::string> first;  // the first labels
        // The full length of the list, which may exceed the labels given: the light bar names five
        // of its ten.
        size_t count;
    } cases[] = {
        {Kind::vinyl, {"No vinyl", "FRANJAS", "LLAMAS"}, 3},
        {Kind::rims, {"Stock", "RADIAL05", "MALLA03"}, 3},
        {Kind::spoiler, {"No spoiler", "Spoiler 1", "Spoiler 2"}, 3},
        {Kind::kit, {"Stock"}, 1},
        {Kind::lightBar, {"Paint colour", "Police lights", "Heat level", "Off", "Custom: Orange"}, 10},
    };
    for (const auto& c : cases) {
        menus->showTuneList(c.kind);
        ASSERT_EQ(top(), "CustomizeParts");
        EXPECT_EQ(text(kCount), std::to_string(c.count)) << int(c.kind);
        for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(label(int(i)), c.first[i]) << int(c.kind);
        EXPECT_EQ(optionNames().size(), c.count);
        EXPECT_EQ(optionNames()[0], GarageMenus::tuneLook(c.kind).title);
    }
    // The list from the last case is still open, so the light bar has to stay last in the table.
    // Its four modes take indices 0 to 3 and the custom colours 4 to 9, which makes 9 the last
    // one.
    EXPECT_EQ(text("MENU_TITLE"), "light bar");
    EXPECT_EQ(label(9), "Custom: White");
}

TEST_F(CustomizeMenusTest, TheLightBarTakesAModeOrACustomColour) {
    menus->showTuneList(Kind::lightBar);
    // Taken after the list opens, so the later comparison covers both choices and the reopening in
    // between.
    const size_t built0 = built.size();
    screen().actions[1]();
    EXPECT_EQ(bar->settings.mode, LightBarMode::police);
    EXPECT_EQ(dialogText(), "Installed: Police lights");

    menus->showTuneList(Kind::lightBar);
    // Index 5 is the second custom colour: four modes come first, then Orange at 4 and Red at 5.
    screen().actions[5]();
    EXPECT_EQ(bar->settings.mode, LightBarMode::custom);
    EXPECT_EQ(bar->settings.color, (std::vector<float>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(dialogText(), "Installed: Custom: Red");
    EXPECT_EQ(built.size(), built0) << "the light bar never rebuilds the car";
    press(kReturn);
    settle();
    EXPECT_EQ(top(), "CustomizeCategory");
    EXPECT_EQ(optionNames().back(), GarageMenus::tuneLook(Kind::lightBar).title) << "the visual category";
}

// A model file with its JSON chunk edited.
std::vector<uint8_t> editedModel(const std::filesystem::path& file, const std::function<void(Json&)>& edit) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> glb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Copying the bytes avoids reading a 32-bit value through a pointer that may not be aligned.
    auto word = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, glb.data() + at, 4);
        return v;
    };
    // A GLB file starts with a 12-byte header whose last word, at 8, is the total length. The JSON
    // chunk follows: its length at 12, its type at 16 and its text from 20.
    const uint32_t jsonLength = word(12);
    Json json = Json::parse(glb.begin() + 20, glb.begin() + 20 + jsonLength);
    edit(json);
    // GLB chunks must end on a four-byte boundary, and JSON is padded with spaces: 101 bytes
    // become 104. The padded size is the one written as the chunk length.
    std::string text = json.dump();
    while (text.size() % 4) text += ' ';
    std::vector<uint8_t> out(glb.begin(), glb.begin() + 12);
    auto put = [&](uint32_t v) {
        out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    };
    put(uint32_t(text.size()));
    put(word(16));
    out.insert(out.end(), text.begin(), text.end());
    // Whatever follows the JSON chunk is copied unchanged, so an edit must leave the references
    // into the binary data valid.
    out.insert(out.end(), glb.begin() + 20 + jsonLength, glb.end());
    const uint32_t total = uint32_t(out.size());
    // The copied header still holds the old total, and the new one is known only once everything
    // has been appended.
    std::memcpy(out.data() + 8, &total, 4);
    return out;
}

// A data folder of its own: a car whose body has a second kit, and 45 paints.
DataFolder& kitsAndPaints() {
    // Static, so the tests in one run share a single folder and the model is edited only once.
    static DataFolder folder;
    static bool written = false;
    if (written) return folder;
    written = true;
    const std::vector<uint8_t> kitted = editedModel(sampleData() / "cars" / "BMWM3GTRE46.glb", [](Json& json) {
        for (Json& node : json["nodes"])
            if (node.value("name", "").ends_with("_KIT01_SKIRTS"))
                node["extras"]["pieza"] = {{"slot", "BODY"}, {"kit", 2}};
    });
    folder.write("cars/KITTED.glb", std::string(kitted.begin(), kitted.end()));
    Json presets = Json::array();
    for (int i = 0; i < 45; ++i) {
        char rgb[8];
        // 4097 is hex 1001, so each step gives a different colour: i = 1 is 001001 and i = 44 is
        // 02c02c. Six digits and the terminator fit in the eight bytes.
        std::snprintf(rgb, sizeof rgb, "%06x", i * 4097);
        // Each preset brings a paint of its own name, C100 to C144, which makes 45 distinct
        // paints. Only the last has a finish with accents and odd capitals, for the check on
        // capitalising.
        presets.push_back(
            {{"name", "P" + std::to_string(i)},
             {"car", "KITTED"},
             {"base", "KITTED"},
             {"kit", 0},
             {"solids", Json::array()},
             {"paint",
              {{"name", "C" + std::to_string(100 + i)},
               {"rgb", rgb},
               {"gloss", 10},
               {"finish", i == 44 ? "éCLAT-MÉTAL" : "satin mate"}}}});
    }
    folder.write("presets.json", Json{{"presets", presets}}.dump());
    return folder;
}

class CustomizeOwnDataTest : public CustomizeMenusTest {
protected:
    // The path is an argument to the base constructor, so the folder is written before the fixture
    // is given it.
    CustomizeOwnDataTest() : CustomizeMenusTest(kitsAndPaints().path()) {}
};

// A plain TEST with its own fixture, because the names are checked in Spanish.
TEST(CustomizeOwnData, KitsAreNamedStockAndByNumber) {
    GarageMenusFixture g("spanish", kitsAndPaints().path());
    Career::shared().save.currentCar = "KITTED";
    ASSERT_EQ(CarTuning::kits(g.data, "KITTED"), (std::vector<int>{0, 2}));
    g.menus->showTuneList(Kind::kit);
    ASSERT_EQ(g.top(), "CustomizeParts");
    // The number shown is the kit's own, not its place in the list: index 1 holds kit 2 and reads
    // "Kit 2".
    for (const auto& [i, shown] : {std::pair(0, "De serie"), {1, "Kit 2"}}) {
        g.screen().customHeader(i);
        EXPECT_EQ(g.screen().titleObjects.at(0)->text, shown);
    }
}

TEST_F(CustomizeOwnDataTest, AListOfMoreThanFortyOffersFortyAndCountsThemAll) {
    // The current car is a preset's name here, not a model's; P3 is based on KITTED.
    Career::shared().save.currentCar = "P3";
    menus->showTuneList(Kind::paint);
    ASSERT_EQ(top(), "CustomizeParts");
    EXPECT_EQ(optionNames().size(), 40u);
    EXPECT_EQ(screen().actions.size(), 40u);
    EXPECT_EQ(text(kCount), "45");
    EXPECT_EQ(label(0), "Satin Mate #000000") << "another finish, capitalised";
    EXPECT_EQ(label(44), "Éclat-Métal #02C02C") << "the 45th is counted, not offered; letters past ASCII capitalised";
}

}  // namespace
}  // namespace sorvanne::test::garagemenus
