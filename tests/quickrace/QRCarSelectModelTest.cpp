// The car select screen's lists, choice, lock texts, owners and stat bars, without a package.
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "quickrace/QRCarSelectModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace sorvanne {
namespace qr_car_select_model_test {

using List = QRCar::List;

// The model gets the same text as the id, and the unlock fields keep their defaults, so a test
// sets just those it is about.
QRCar car(const std::string& id, List list) {
    QRCar c;
    c.id = c.model = id;
    c.list = list;
    return c;
}

// Only the cars of the list now chosen, in their order.
std::vector<std::string> ids(const QRCarSelectModel& m) {
    std::vector<std::string> out;
    for (const QRCar* c : m.cars()) out.push_back(c->id);
    return out;
}

// Career start car first, as the car list has it; stock and bonus cars mixed.
std::vector<QRCar> sampleList() {
    return {car("M3GTRCAREERSTART", List::career), car("A", List::stock), car("B", List::bonus),
            car("C", List::stock), car("D", List::bonus), car("E", List::stock)};
}

TEST(QRCarSelectModel, ListsInStockCareerBonusOrderAndThePreferredCar) {
    struct Case {
        std::string preferred;
        int listIndex, index;
    };
    // The index counts inside the chosen list, not the whole sample: "E" is the sixth car but the
    // third stock one, so list 0 and index 2. Ids match by exact case, so "c" falls back to the
    // first stock car just as an unknown id does.
    for (const Case& c : {Case{"M3GTRCAREERSTART", 1, 0}, Case{"C", 0, 1}, Case{"D", 2, 1}, Case{"E", 0, 2},
                         Case{"nowhere", 0, 0}, Case{"c", 0, 0}}) {
        const QRCarSelectModel m(sampleList(), c.preferred);
        // The order of the lists is fixed, though the sample begins with the career car.
        EXPECT_EQ(m.lists, (std::vector<List>{List::stock, List::career, List::bonus}));
        EXPECT_EQ(m.listIndex, c.listIndex) << c.preferred;
        EXPECT_EQ(m.index, c.index) << c.preferred;
    }
    // A list without cars is left out; the cars keep the list's order.
    const QRCarSelectModel noCareer({car("B", List::bonus), car("A", List::stock), car("D", List::bonus)}, "D");
    EXPECT_EQ(noCareer.lists, (std::vector<List>{List::stock, List::bonus}));
    EXPECT_EQ(ids(noCareer), (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(noCareer.current()->id, "D");
}

TEST(QRCarSelectModel, NoCarsShowsNothingAndNothingMoves) {
    // There is nothing to wrap around here, so both moves must refuse and leave the indices at 0.
    QRCarSelectModel m({}, "M3GTRCAREERSTART");
    EXPECT_TRUE(m.lists.empty());
    EXPECT_TRUE(m.cars().empty());
    EXPECT_EQ(m.current(), nullptr);
    EXPECT_FALSE(m.step(1));
    EXPECT_FALSE(m.switchList(1));
    EXPECT_EQ(m.index, 0);
    EXPECT_EQ(m.listIndex, 0);
}

TEST(QRCarSelectModel, LeftRightWrapInTheListUpDownWrapAcrossListsOnTheirFirstCar) {
    // The stock list is A, C, E, so one step back from A lands on E.
    QRCarSelectModel m(sampleList(), "A");
    EXPECT_TRUE(m.step(-1));
    EXPECT_EQ(m.current()->id, "E");
    EXPECT_TRUE(m.step(1));
    EXPECT_EQ(m.current()->id, "A");
    // Leaves the stock list on C, so that coming back to A below shows the position is not
    // remembered.
    m.step(1);
    // Up on the first list goes to the last list and its first car.
    EXPECT_TRUE(m.switchList(-1));
    EXPECT_EQ(m.listIndex, 2);
    EXPECT_EQ(m.current()->id, "B");
    EXPECT_TRUE(m.switchList(1));
    EXPECT_EQ(m.listIndex, 0);
    EXPECT_EQ(m.current()->id, "A");

    QRCarSelectModel one({car("A", List::stock), car("C", List::stock)}, "C");
    EXPECT_FALSE(one.switchList(1)) << "one list: up and down do nothing";
    // The refused switch must not reset the index, which the preferred car C had set to 1.
    EXPECT_EQ(one.index, 1);
    // An index beyond a shorter list shows its last car.
    one.index = 7;
    EXPECT_EQ(one.current()->id, "C");
}

TEST(QRCarSelectModel, PreferredIdAndOwnerPerPlayer) {
    // Lists of different lengths show the order of fallback, with players counted from 0: player 1
    // has a chosen car, player 2 only a stored one, player 3 neither and so gets the career start
    // car.
    const std::vector<std::string> chosen{"A", "B"}, stored{"X", "Y", "Z"};
    EXPECT_EQ(QRCarSelectModel::preferredId(1, chosen, stored), "B");
    EXPECT_EQ(QRCarSelectModel::preferredId(2, chosen, stored), "Z");
    EXPECT_EQ(QRCarSelectModel::preferredId(3, chosen, stored), "M3GTRCAREERSTART");
    EXPECT_EQ(QRCarSelectModel::preferredId(0, {}, {}), "M3GTRCAREERSTART");

    struct Case {
        int players;
        size_t joined;
        int player;
        std::optional<size_t> owner;
    };
    // An owner needs more than one player and a joined pad at the player's own index: the third of
    // 3 players with 2 pads has none, and a lone player has none even with 2 pads.
    for (const Case& c : {Case{1, 2, 0, std::nullopt}, Case{2, 2, 0, 0}, Case{2, 2, 1, 1}, Case{3, 2, 2, std::nullopt},
                         Case{4, 4, 3, 3}, Case{2, 0, 0, std::nullopt}})
        EXPECT_EQ(QRCarSelectModel::owner(c.players, c.joined, c.player), c.owner)
            << c.players << " jugadores, " << c.joined << " mandos, jugador " << c.player;
}

TEST(QRCarSelectModel, LockTextsFromTemplatesAsPlainText) {
    QRCar rival = car("RIVAL", List::bonus);
    rival.unlockBin = 7;
    QRCar bonus = car("SL65", List::bonus);
    bonus.bonusText = 0xBD8BAC91;
    bonus.unlockBin = 3;  // the bonus text wins
    const QRCar neither = car("A", List::stock);

    // The rival's name is looked up under its rank padded to two digits, 07 for 7. The template
    // repeats %s and %d and adds other percent signs on purpose.
    const std::map<uint32_t, std::string> table{
        {feHash("BLACKLIST_RIVAL_07_AKA"), "LA SOMBRA"},
        {0x4EF2A115, "Beat %s (#%d) - %s again, %d%% %n %x"},
        {0xBD8BAC91, "Win 68 challenges"}};
    const QRCarSelectModel::Strings strings = [&](uint32_t hash) -> std::optional<std::string> {
        const auto found = table.find(hash);
        return found != table.end() ? std::optional(found->second) : std::nullopt;
    };
    const QRCarSelectModel::Strings none = [](uint32_t) { return std::nullopt; };

    // Each %s becomes the name and each %d the rank, while %%, %n and %x stay as written. The text
    // is thus filled by replacement; a printf would turn %% into one sign and look for more
    // arguments.
    EXPECT_EQ(QRCarSelectModel::lockText(rival, strings), "Beat LA SOMBRA (#7) - LA SOMBRA again, 7%% %n %x");
    EXPECT_EQ(QRCarSelectModel::lockText(rival, none),
              "Desbloquea este coche derrotando a Rival 7, nº 7 de la Zuredurov.");
    EXPECT_EQ(QRCarSelectModel::lockText(bonus, strings), "Win 68 challenges");
    // An empty text and no text differ: this car has a bonus text whose string is not found, while
    // the stock car below has no lock to explain.
    EXPECT_EQ(QRCarSelectModel::lockText(bonus, none), "");
    EXPECT_EQ(QRCarSelectModel::lockText(neither, strings), std::nullopt);

    // Ranks of two digits and more; a rival name carrying "%s" is not expanded again.
    rival.unlockBin = 12;
    // Finds the name but not the template, so the built-in sentence is used and must carry the
    // name's percent signs unchanged.
    const QRCarSelectModel::Strings odd = [](uint32_t hash) -> std::optional<std::string> {
        if (hash == feHash("BLACKLIST_RIVAL_12_AKA")) return "%s%s";
        return std::nullopt;
    };
    EXPECT_EQ(QRCarSelectModel::lockText(rival, odd),
              "Desbloquea este coche derrotando a %s%s, nº 12 de la Zuredurov.");
}

// An object with the sample packages' 21 value slots at a position and size.
FEObj object(glm::vec3 pos, glm::vec3 size) {
    FEObj o;
    // Slots 7 to 9 hold the position, 14 to 16 the size and 19 the texture repeat; 21 slots leave
    // room for all of them.
    o.data.assign(21, 0);
    o.data[7] = pos.x, o.data[8] = pos.y, o.data[9] = pos.z;
    o.data[14] = size.x, o.data[15] = size.y, o.data[16] = size.z;
    return o;
}

TEST(QRCarSelectModel, StatBarsGrowFromTheTracksLeftEnd) {
    struct Case {
        float value, width;
    };
    // The width is 160 times the value, held between 3.2 and 160: 0.5 gives 80, while 0 and -1
    // still leave a sliver of 3.2. NaN and infinity give the full width.
    for (const Case& c : {Case{0, 3.2f}, Case{-1, 3.2f}, Case{0.5f, 80}, Case{1, 160}, Case{4, 160},
                         Case{NAN, 160}, Case{INFINITY, 160}}) {
        EXPECT_FLOAT_EQ(QRCarSelectModel::barWidth(c.value), c.width) << c.value;
        // A track 200 wide (mirrored) centred at x 40: its left end is at −60.
        const FEObj base = object({40, 12, 1}, {-200, 8, 1});
        FEObj fill = object({0, 0, 2}, {10, 6, 1}), preview = object({0, 0, 3}, {10, 4, 1});
        FEObj handle = object({0, 0, 4}, {8, 8, 1});
        QRCarSelectModel::layBar(base, &fill, &preview, &handle, c.value);
        for (const FEObj* bar : {&fill, &preview}) {
            EXPECT_FLOAT_EQ(bar->data[14], c.width) << c.value;
            // Positions are centres, so the centre moves by half the width to keep the left end at
            // -60: a bar 80 wide is centred at -20.
            EXPECT_FLOAT_EQ(bar->data[7], -60 + c.width / 2) << c.value;
            EXPECT_EQ(bar->data[8], 12);
            EXPECT_FLOAT_EQ(bar->data[19], c.width / 32) << "the texture repeats every 32 units";
            // The slots the layout sets for width, x and texture repeat must also be entered as
            // locked.
            EXPECT_TRUE(bar->locked.count(19) && bar->locked.count(14) && bar->locked.count(7));
        }
        // Thickness and depth are each piece's own; only x, y, width and texture repeat come from
        // the layout.
        EXPECT_EQ(fill.data[15], 6);
        EXPECT_EQ(fill.data[9], 2);
        EXPECT_EQ(preview.data[15], 4);
        EXPECT_EQ(preview.data[9], 3);
        // The handle sits on the bar's right end, a whole width from the left: at 0.5 that is x
        // 20.
        EXPECT_FLOAT_EQ(handle.data[7], -60 + c.width);
        EXPECT_EQ(handle.data[8], 12);
        EXPECT_EQ(handle.data[9], 4);
        EXPECT_EQ(handle.data[14], 8) << "the handle keeps its size";
    }
}

TEST(QRCarSelectModel, StatBarPiecesThatAreMissingOrShortAreLeftAlone) {
    FEObj shortBase;
    // Sixteen slots end at index 15, one short of the size's last, so the track counts as having
    // no size.
    shortBase.data.assign(16, 5);
    FEObj fill = object({1, 2, 3}, {4, 5, 6});
    const FEObj before = fill;
    // The preview and handle may be null.
    QRCarSelectModel::layBar(shortBase, &fill, nullptr, nullptr, 1);
    EXPECT_EQ(fill.data, before.data) << "a track without its size draws no bar";

    const FEObj base = object({0, 0, 0}, {100, 8, 1});
    FEObj shortFill;
    // Twelve slots hold a position but no width at 14, so this piece must stay untouched as a
    // whole.
    shortFill.data.assign(12, 0);
    FEObj noTexRect = object({0, 0, 0}, {1, 1, 1});
    // Seventeen slots hold position and size but not the texture repeat at 19, so the bar is still
    // laid out and only the repeat and its lock are left off.
    noTexRect.data.resize(17);
    QRCarSelectModel::layBar(base, &shortFill, &noTexRect, nullptr, 1);
    EXPECT_EQ(shortFill.data, std::vector<float>(12, 0));
    EXPECT_EQ(noTexRect.data[14], 160);
    EXPECT_FALSE(noTexRect.locked.count(19));
}

}  // namespace qr_car_select_model_test
}  // namespace sorvanne
