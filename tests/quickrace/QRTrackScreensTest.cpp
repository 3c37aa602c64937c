// The track select and track options screens on the sample front end and races, through a
// front end without a GPU: the walk's keys, what each screen shows, and what accept keeps.
#include "core/SettingsFile.h"
#include "frontend/FEAssets.h"
#include "frontend/FERenderer.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "quickrace/QRTrackOptions.h"
#include "quickrace/QRTrackSelect.h"
#include "quickrace/QuickRaceFlow.h"
#include "race/RaceSystem.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace qr_track_screens_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Takes the button as a pointer to member, so one helper serves all of them; the remaining buttons
// keep their defaults.
MenuButtons press(bool MenuButtons::*button) {
    MenuButtons b;
    b.*button = true;
    return b;
}

// A flow on the sample front end and races, the settings at their defaults, the user folder a
// temporary one.
class QRTrackScreens : public ::testing::Test {
protected:
    explicit QRTrackScreens(std::shared_ptr<const RaceDatabase> db = nullptr) {
        // Both variables point into the temporary folder, so what accept saves lands there and not
        // in the real user folder.
        env.set("XDG_DATA_HOME", (folder / "data").string()).set("HOME", folder.path().string());
        ui = FEUI::make({}, FEAssets::make(test::kMapData, nullptr, nullptr), nullptr);
        // A derived fixture can hand in its own races; without them the sample's file is read.
        races = std::make_shared<RaceSystem>(RaceSystem::Host{},
                                             db ? db : std::make_shared<RaceDatabase>(fs::path(test::kMapData) / "races.json"));
        flow.ui = ui;
        flow.host.races = [this] { return races.get(); };
        // Set outright, so each test starts from the defaults whatever the flow begins with.
        flow.settings = QRSettings{};
    }

    // The text an object shows: its override, else its label's string.
    std::string shown(const QRScreen& screen, uint32_t name) const {
        const FEObj* o = screen.obj(name);
        if (!o) return "<none>";
        if (o->text) return *o->text;
        return o->label ? ui->assets->string(*o->label).value_or("<label>") : "<none>";
    }

    // The folder and the environment are declared first and so destroyed last, after the flow, the
    // races and the front end that may still use them.
    test::TempFolder folder;
    test::ScopedEnv env;
    std::shared_ptr<FEUI> ui;
    std::shared_ptr<RaceSystem> races;
    QuickRaceFlow flow;
};

TEST_F(QRTrackScreens, TrackSelectWalksTheEventsAndAreas) {
    const auto screen = QRTrackSelect::make(flow);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(ui->screens, std::vector{screen->fe}) << "the package is the only screen";
    ASSERT_EQ(screen->tracks.size(), 2u);
    EXPECT_EQ(shown(*screen, FEUI::kTitleA), "CIRCUITO RÁPIDO");
    EXPECT_EQ(shown(*screen, 0xB5154999), "1.2 km");
    EXPECT_EQ(shown(*screen, 0xB515499C), "--:--.--");
    EXPECT_EQ(shown(*screen, 0x6F25A248) + "/" + shown(*screen, 0xB2037BDC), "1/2");
    EXPECT_EQ(shown(*screen, 0x78008599), "TODAS LAS ZONAS");
    EXPECT_EQ(shown(*screen, 0x28462C64), "CARRERA POR VUELTAS");
    ASSERT_NE(screen->map, nullptr);
    EXPECT_EQ(screen->map->handle, feHash("TRACK_MAP_15_1_1"));
    // Copied before any key is pressed. Element 17 of the map's data is the frame's left edge, and
    // here it already equals the goal, so opening the screen doesn't glide.
    const glm::vec4 first = screen->glide.to;
    EXPECT_EQ(screen->map->data[17], first[0]) << "the first event's frame at once";

    screen->handle(press(&MenuButtons::right));
    EXPECT_EQ(shown(*screen, FEUI::kTitleA), "CIRCUITO DE LA PLAZA");
    EXPECT_EQ(shown(*screen, 0x6F25A248), "2");
    EXPECT_EQ(screen->glide.t, 0) << "the map glides to the new route";
    // The texture changes with the key press, while the frame only moves on in update().
    EXPECT_EQ(screen->map->handle, feHash("TRACK_MAP_1_2_1"));
    screen->update(0.5f);
    EXPECT_EQ(screen->glide.t, 0.5f);
    // The second half second completes the glide, and the left edge is then exactly the goal's.
    screen->update(0.5f);
    EXPECT_EQ(screen->map->data[17], screen->glide.to[0]);

    // Down to the college area: the plaza is not there, the college circuit is chosen.
    screen->handle(press(&MenuButtons::down));
    // Down adds one to the area: from 3, every area, it wraps to 0. The event on show isn't in the
    // new list, so the choice falls to its first entry.
    EXPECT_EQ(flow.settings.region, 0);
    ASSERT_EQ(screen->tracks.size(), 1u);
    EXPECT_EQ(screen->index, 0);
    EXPECT_EQ(shown(*screen, 0x78008599), "UNIVERSIDAD");
    // Up from college goes round to every area, keeping the event.
    screen->handle(press(&MenuButtons::up));
    EXPECT_EQ(flow.settings.region, 3);
    // The event is looked for again in the longer list by its id, so changing area doesn't lose a
    // choice the new area also has.
    EXPECT_EQ(screen->tracks[size_t(screen->index)].event.id, "CIRCUITO_RAPIDO");

    screen->handle(press(&MenuButtons::accept));
    // If accept had stored nothing, operator[] would add an empty entry and the comparison would
    // fail.
    EXPECT_EQ(flow.settings.eventByMode["circuit"], "CIRCUITO_RAPIDO");
    EXPECT_TRUE(screen->fe->leaving);
}

// Each figure reads after its own label, and the laps-or-time label stands beside no figure, so it
// never reads as the name of the best time.
TEST_F(QRTrackScreens, EachFigureOfTheTrackSelectStandsAfterItsOwnLabel) {
    const auto screen = QRTrackSelect::make(flow);
    ASSERT_NE(screen, nullptr);
    const FEPackageRT& pkg = screen->pkg();
    // The nearest text left of an object on its line, as the player reads it.
    auto labelBefore = [&](uint32_t figure) -> std::string {
        const FEObj* value = screen->obj(figure);
        if (!value) return "<none>";
        // Positions are compared as absolute ones, because an object's own position may be
        // relative to the group it sits in.
        const glm::vec2 at = QRTrackOptions::absolute(*value);
        const FEObj* best = nullptr;
        float bestGap = 1e9f;
        for (const auto& o : pkg.all) {
            // Only visible texts can serve as a label, and the figure itself is left out. The flag
            // looked at is the object's own; a hidden parent isn't considered.
            if (o->def->type != FEObjType::text || o.get() == value || (o->flags & FEFlag::hidden)) continue;
            const glm::vec2 p = QRTrackOptions::absolute(*o);
            // On the same line means less than 10 units apart in height. Among the texts strictly
            // to the left, the one with the smallest gap wins.
            if (std::abs(p.y - at.y) < 10 && p.x < at.x && at.x - p.x < bestGap) best = o.get(), bestGap = at.x - p.x;
        }
        if (!best) return "<none>";
        if (best->text) return *best->text;
        return best->label ? ui->assets->string(*best->label).value_or("<label>") : "<none>";
    };
    EXPECT_EQ(labelBefore(0xB5154999), "DISTANCIA");
    EXPECT_EQ(labelBefore(0xB515499C), "MEJOR TIEMPO");
    // The distance asked for below is the 10 units that labelBefore counts as one line, so this
    // label can never be picked as the label of either figure.
    const float lapsY = QRTrackOptions::absolute(*screen->obj(0x28462C64)).y;
    for (const uint32_t figure : {0xB5154999u, 0xB515499Cu})
        EXPECT_GE(std::abs(QRTrackOptions::absolute(*screen->obj(figure)).y - lapsY), 10) << std::hex << figure;
}

TEST_F(QRTrackScreens, AnAreaWithoutEventsShowsTheEmptyState) {
    flow.settings.mode = "drag";
    flow.settings.region = 1;  // the drag race is in the city
    // The stored event exists but in another area, so it must not be shown or accepted here.
    flow.settings.eventByMode["drag"] = "DRAG_ESTE";
    const auto screen = QRTrackSelect::make(flow);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->tracks.empty());
    EXPECT_EQ(shown(*screen, FEUI::kTitleA), "");
    EXPECT_EQ(shown(*screen, 0xB5154999), "--");
    EXPECT_EQ(shown(*screen, 0x6F25A248) + "/" + shown(*screen, 0xB2037BDC), "0/0");
    screen->handle(press(&MenuButtons::accept));
    // With an empty list there is no index to move and no event to store, so both keys must do
    // nothing.
    screen->handle(press(&MenuButtons::right));
    EXPECT_FALSE(screen->fe->leaving) << "nothing to choose";
    screen->handle(press(&MenuButtons::down));
    EXPECT_EQ(flow.settings.region, 2);
    EXPECT_EQ(screen->tracks.size(), 1u) << "the city has it";
}

// The sample races with the plaza circuit kept for its rival's bin.
std::shared_ptr<const RaceDatabase> lockedPlaza() {
    // The sample is changed in memory as JSON and decoded again, so its file stays as it is and
    // the lock goes through the same reading as real data.
    Json races = Json::parse(std::ifstream(fs::path(test::kMapData) / "races.json"));
    for (Json& e : races["events"])
        if (e["id"] == "CIRCUITO_PLAZA") e["availableQuickRace"] = false;
    return std::make_shared<RaceDatabase>(RaceDatabase::decode(races.dump()));
}

class QRTrackScreensLocked : public QRTrackScreens {
protected:
    // The changed races go to the base constructor, since that is where the race system is built
    // from them.
    QRTrackScreensLocked() : QRTrackScreens(lockedPlaza()) {}
};

TEST_F(QRTrackScreensLocked, ALockedEventSaysHowItIsWonAndIgnoresAccept) {
    flow.settings.eventByMode["circuit"] = "CIRCUITO_PLAZA";
    const auto screen = QRTrackSelect::make(flow);
    ASSERT_NE(screen, nullptr);
    // The stored id is found in the list even though the event is locked, so the screen opens on
    // it and not on the first free one.
    ASSERT_EQ(screen->index, 1) << "the stored event";
    ASSERT_TRUE(screen->tracks[1].locked);
    EXPECT_EQ(shown(*screen, 0x68215623), "Desbloquea esta pista^al derrotar a Rival 14,^miembro 14 de la Zuredurov.");
    // Two groups take turns: the locked one has its hidden flag cleared, and the other, checked
    // next, must have it set.
    EXPECT_EQ(screen->obj(0x6B67D70B)->flags & FEFlag::hidden, 0u) << "the locked group shows";
    EXPECT_NE(screen->obj(0xE08434FC)->flags & FEFlag::hidden, 0u);
    // Accept must not leave on a locked event, or the race would go on with a track that isn't won
    // yet.
    screen->handle(press(&MenuButtons::accept));
    EXPECT_FALSE(screen->fe->leaving);
    screen->handle(press(&MenuButtons::back));
    EXPECT_TRUE(screen->fe->leaving) << "back always leaves";
}

TEST_F(QRTrackScreens, TrackOptionsLaysOutItsRowsAndSavesOnAccept) {
    // The reverse row needs a chosen event with a twin, so without this line there would be six
    // rows and the numbers below would be off by one.
    flow.settings.eventByMode["circuit"] = "CIRCUITO_RAPIDO";
    const auto screen = QRTrackOptions::make(flow);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->rows.size(), 7u) << "reverse, laps, traffic, opponents, skill, catch-up, police";
    EXPECT_EQ(shown(*screen, 0x51FC2235), "OPCIONES DE CIRCUITO");
    // The sample's row area is one 26-unit row centred at y −97.
    EXPECT_EQ(screen->rowH, 26);
    // The top edge is half a row above the centre: −97 − 13 = −110. The first row's centre comes
    // back to −97 and the seventh lies at −110 + 26 × 6 + 13 = 59.
    EXPECT_EQ(screen->startY, -110);
    for (int i = 1; i <= 9; ++i) {
        FEObj* data = screen->obj(feHash("OPTION_DATA_" + std::to_string(i)));
        ASSERT_NE(data, nullptr);
        const bool used = i <= 7;
        // The package has nine slots, and those beyond the last row must be hidden or they would
        // show the sample's leftover texts.
        EXPECT_EQ((data->flags & FEFlag::hidden) == 0, used) << i;
        if (used) {
            EXPECT_EQ(QRTrackOptions::absolute(*data).y, -110 + 26 * (i - 1) + 13) << i;
        }
    }
    EXPECT_EQ(shown(*screen, feHash("OPTION_NAME_2")), "VUELTAS");
    EXPECT_EQ(shown(*screen, feHash("OPTION_NAME_7")), "Policía");
    EXPECT_EQ(shown(*screen, feHash("OPTION_DATA_1")), "Adelante");
    // The cursor starts on the first row, so that row alone is highlighted from the outset.
    EXPECT_EQ(screen->obj(feHash("OPTION_DATA_1"))->script->id, feHash("HIGHLIGHT"));
    EXPECT_EQ(screen->obj(feHash("OPTION_DATA_2"))->script->id, feHash("UNHIGHLIGHT"));

    screen->handle(press(&MenuButtons::up));
    EXPECT_EQ(screen->cur, 6) << "up on the first row goes to the last";
    // `cur` counts from 0 and the scripts from 1, so index 6 plays POS7.
    EXPECT_EQ(screen->obj(0x06745352)->script->id, feHash("POS7"));
    screen->handle(press(&MenuButtons::down));
    // The first down wraps from the last row to the first and the second reaches laps, where right
    // raises the count to 3.
    screen->handle(press(&MenuButtons::down));
    screen->handle(press(&MenuButtons::right));
    EXPECT_EQ(flow.settings.laps, 3);
    EXPECT_EQ(shown(*screen, feHash("OPTION_DATA_2")), "3");

    screen->handle(press(&MenuButtons::accept));
    // Read back from the file and not from the flow, which shows that accept saved the change and
    // the chosen event together.
    const std::optional<Json> stored = SettingsFile::read("quickRace");
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["laps"], 3);
    EXPECT_EQ((*stored)["eventByMode"]["circuit"], "CIRCUITO_RAPIDO");
    EXPECT_TRUE(screen->fe->leaving);
}

TEST_F(QRTrackScreens, StoredValuesOutOfRangeNeverIndexTheTables) {
    // Out of range at both ends: a negative number and one past the last entry, either of which
    // would read outside a table of names if used as an index directly.
    flow.settings.traffic = -5;
    flow.settings.skill = 99;
    flow.settings.opponents = -5;
    flow.settings.laps = 0;
    const auto screen = QRTrackOptions::make(flow);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(flow.settings.traffic, -5) << "kept as stored";
    EXPECT_EQ(flow.settings.skill, 99);
    EXPECT_EQ(flow.settings.laps, 0);
    EXPECT_EQ(flow.settings.opponents, 1) << "one player races at least one";
    ASSERT_EQ(screen->rows.size(), 6u) << "no event: no reverse row, three opponents at most";
    // This local hides the fixture's shown() for the rest of the test.
    std::vector<std::string> shown;
    for (const QROptionRow& row : screen->rows) shown.push_back(row.value());
    // Laps have no table of names and show the stored 0 as it is. Traffic −5 shows the first level
    // and skill 99 the last, while opponents show the 1 that the build put in place of −5.
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "Ninguno", "1", "Difícil", "Sí", "No"}));
}

}  // namespace qr_track_screens_test
}  // namespace sorvanne
