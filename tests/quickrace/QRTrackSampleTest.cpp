// The sample data folder against the track screens: the walk's circuits, their names and maps,
// and the objects the two packages must have.
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "quickrace/QRTrackLists.h"
#include "quickrace/QuickRaceData.h"
#include "support/SampleRun.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace qr_track_sample_test {

using test::kMapData;

std::vector<std::string> ids(const std::vector<QRTrack>& tracks) {
    std::vector<std::string> out;
    // The suffix makes the lists below check two things at once: which events are offered and that
    // none of them is locked.
    for (const QRTrack& t : tracks) out.push_back(t.event.id + (t.locked ? " locked" : ""));
    return out;
}

// Area 3 stands for every area, and one step on from it wraps to 0, the college, where just one of
// the two circuits remains.
TEST(QRTrackSample, RightThenDownToTheNextAreaLandsOnAFreeCircuit) {
    const RaceDatabase db(std::filesystem::path(kMapData) / "races.json");
    using L = std::vector<std::string>;
    // Every area, then college: the second circuit is not there, so the first college one is chosen.
    EXPECT_EQ(ids(QuickRaceData::tracks(db, RaceEvent::Kind::circuit, 3, nullptr)), (L{"CIRCUITO_RAPIDO", "CIRCUITO_PLAZA"}));
    EXPECT_EQ(ids(QuickRaceData::tracks(db, RaceEvent::Kind::circuit, QRTrackLists::nextArea(3, +1), nullptr)),
              (L{"CIRCUITO_RAPIDO"}));
    EXPECT_EQ(ids(QuickRaceData::tracks(db, RaceEvent::Kind::sprint, 1, nullptr)), (L{"SPRINT_AVENIDA"}));

    auto assets = FEAssets::make(kMapData, nullptr, nullptr);
    ASSERT_NE(assets, nullptr);
    // The lambda refers to `assets`, so it may only be called while that pointer is alive.
    const QRStrings strings = [&](uint32_t hash) { return assets->string(hash); };
    const RaceEvent& quick = *db.event("CIRCUITO_RAPIDO");
    EXPECT_EQ(QRTrackLists::trackName(quick, strings), "CIRCUITO RÁPIDO");
    // The reverse event has no name entry of its own in the sample, so the lookup goes on to the
    // forward name.
    EXPECT_EQ(QRTrackLists::trackName(*db.event("CIRCUITO_RAPIDO_R"), strings), "CIRCUITO RÁPIDO") << "the forward name";
    for (const RaceEvent* e : {&quick, db.event("CIRCUITO_RAPIDO_R"), db.event("CIRCUITO_PLAZA")})
        EXPECT_TRUE(assets->hasTexture(feHash(QRTrackLists::mapTexture(*e)))) << e->id;
    // The route round the square x, y = 100 … 400 on the 1400 m map, framed round its centre.
    const glm::vec4 frame = QRTrackLists::routeBounds(quick, assets->minimaps());
    // The route is 300 m across, 300 / 1400 = 0.214 of the map, and the margin of 0.125 on both
    // sides brings the side to 0.464.
    EXPECT_NEAR(frame[2] - frame[0], 300.0f / 1400 + 0.25f, 1e-4f);
    EXPECT_NEAR(frame[3] - frame[1], 300.0f / 1400 + 0.25f, 1e-4f);
    EXPECT_NEAR((frame[0] + frame[2]) / 2, 250.0f / 1400, 1e-4f);
    // Texture rows count downwards while y grows upwards, so the centre at 250 m lies at 1 − 0.179
    // = 0.821.
    EXPECT_NEAR((frame[1] + frame[3]) / 2, 1 - 250.0f / 1400, 1e-4f);
}

TEST(QRTrackSample, PackagesHaveTheObjectsTheScreensAddress) {
    auto assets = FEAssets::make(kMapData, nullptr, nullptr);
    ASSERT_NE(assets, nullptr);
    const auto select = FEPackageRT::make("Track_Select", *assets);
    ASSERT_NE(select, nullptr);
    // These are EXPECTs and not ASSERTs, so one run names each object the package lacks.
    for (const uint32_t hash : {feHash("TITLE_GROUP"), 0x7C430E80u, 0x78008599u, 0x4510987Fu, 0x6F25A248u, 0xB2037BDCu,
                                0xB5154998u, 0x08007B4Cu, 0x5E7B09C9u, 0x0DFB7A2Eu, 0xB5154999u, 0xB515499Cu,
                                0x6B67D70Bu, 0xE08434FCu, 0x68215623u, 0xBBF970CDu, 0x28462C64u})
        EXPECT_NE(select->find(hash), nullptr) << std::hex << hash;
    const FEObj* map = select->find(feHash("TRACK_MAP"));
    ASSERT_NE(map, nullptr);
    // This has to stop the test, because the next line reads elements 17 to 20 and would run past
    // the end of a shorter array.
    ASSERT_GT(map->data.size(), 20u) << "the map's texture rectangle";
    // The rectangle is left, top, right, bottom, and starts as the whole texture, the same frame
    // routeBounds gives when it can't place a route.
    EXPECT_EQ(std::vector<float>(map->data.begin() + 17, map->data.begin() + 21), (std::vector<float>{0, 0, 1, 1}));

    const auto options = FEPackageRT::make("Track_Options", *assets);
    ASSERT_NE(options, nullptr);
    for (const uint32_t hash : {0x51FC2235u, 0xD9A22505u, 0x28B8FD2Fu, 0x7C430E80u, 0xC128B184u})
        EXPECT_NE(options->find(hash), nullptr) << std::hex << hash;
    const FEObj* area = options->find(0xA753C46C);
    ASSERT_NE(area, nullptr);
    EXPECT_GE(area->data.size(), 17u);
    const FEObj* cursor = options->find(0x06745352);
    ASSERT_NE(cursor, nullptr);
    // The package has nine row slots numbered from 1, more than the seven rows the fullest options
    // list needs. The cursor needs a script for each position, and each of a slot's four objects
    // needs both highlight scripts, since a row changes between them as the cursor moves.
    for (int i = 1; i <= 9; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_NE(cursor->findScript(feHash("POS" + n)), nullptr) << i;
        for (const std::string prefix : {"OPTION_NAME_", "OPTION_DATA_", "LEFT_ARROW_", "RIGHT_ARROW_"}) {
            const FEObj* o = options->find(feHash(prefix + n));
            // A missing object ends the test here, before its scripts are looked up through a null
            // pointer.
            ASSERT_NE(o, nullptr) << prefix << n;
            EXPECT_NE(o->findScript(feHash("HIGHLIGHT")), nullptr) << prefix << n;
            EXPECT_NE(o->findScript(feHash("UNHIGHLIGHT")), nullptr) << prefix << n;
        }
    }
}

}  // namespace qr_track_sample_test
}  // namespace sorvanne
