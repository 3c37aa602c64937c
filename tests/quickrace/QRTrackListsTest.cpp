// What the track select screen shows of an event: kinds, areas, texts and the route map's frame.
#include "career/CareerSave.h"
#include "quickrace/QRTrackLists.h"

#include <gtest/gtest.h>
#include <map>

namespace sorvanne {
namespace qr_track_lists_test {

using Kind = RaceEvent::Kind;

// A string table with the given entries by name, or by number for names that start with "0x".
QRStrings table(std::map<std::string, std::string> entries) {
    std::map<uint32_t, std::string> byHash;
    // Names beginning with "0x" are read as hexadecimal numbers and the others are hashed, so a
    // test can name a string whose key is only known as a number.
    for (const auto& [name, text] : entries)
        byHash[name.rfind("0x", 0) == 0 ? uint32_t(std::stoul(name, nullptr, 16)) : feHash(name)] = text;
    // The map is captured by value because the returned function outlives this call.
    return [byHash](uint32_t hash) -> std::optional<std::string> {
        const auto found = byHash.find(hash);
        return found == byHash.end() ? std::nullopt : std::optional(found->second);
    };
}

TEST(QRTrackLists, AModeWithoutAKindIsACircuit) {
    EXPECT_EQ(QRTrackLists::kind("drag"), Kind::drag);
    EXPECT_EQ(QRTrackLists::kind("tollbooth"), Kind::tollbooth);
    // Mode names must match in case too: "Drag" is as unknown as "rally", and both the kind and
    // the key fall back to circuit.
    for (const char* mode : {"", "Drag", "rally"}) {
        EXPECT_EQ(QRTrackLists::kind(mode), Kind::circuit) << mode;
        EXPECT_EQ(QRTrackLists::modeKey(mode), "circuit") << mode;
    }
}

TEST(QRTrackLists, AreasWrapBetweenThreeAndZero) {
    // A stored area is brought into 0 … 3 before the step, then wrapped. −5 with −1 counts as 0 −
    // 1 and gives 3; wrapping −6 directly would give 2.
    const struct {
        int region, step, next;
    } cases[] = {{3, +1, 0}, {0, -1, 3}, {0, +1, 1}, {2, +1, 3}, {3, -1, 2},
                 // stored values outside the four areas count as their nearest
                 {7, +1, 0}, {-5, -1, 3}, {-5, +1, 1}};
    for (const auto& c : cases) EXPECT_EQ(QRTrackLists::nextArea(c.region, c.step), c.next) << c.region << " " << c.step;
}

TEST(QRTrackLists, LengthInMilesInEnglishElseKilometres) {
    const QRStrings none;
    // 5000 m / 1609.344 = 3.107, shown with one decimal as 3.1.
    EXPECT_EQ(QRTrackLists::lengthText(5000, "english", none), "3.1 mi");
    EXPECT_EQ(QRTrackLists::lengthText(5000, "spanish", none), "5.0 km");
    EXPECT_EQ(QRTrackLists::lengthText(5000, "french", none), "5.0 km") << "only English counts in miles";
    const QRStrings units = table({{"0x867DCFD9", "millas"}, {"0x8569A26A", "kilómetros"}});
    // The table replaces only the unit's name, not the conversion: 1220 m is 0.758 miles, rounded
    // to 0.8, and 1.22 km, rounded to 1.2.
    EXPECT_EQ(QRTrackLists::lengthText(1220, "english", units), "0.8 millas");
    EXPECT_EQ(QRTrackLists::lengthText(1220, "spanish", units), "1.2 kilómetros");
}

TEST(QRTrackLists, BestTimeOfTheSaveElseNoTime) {
    CareerSave save;
    // 83.456 s is 1 min 23.456 s, and the hundredths are cut, not rounded: .45 and not .46. The
    // leading space pads the minutes, so the text is as wide as "--:--.--".
    save.bestTimes["CIRCUITO"] = 83.456;
    EXPECT_EQ(QRTrackLists::bestTimeText(&save, "CIRCUITO", {}), " 1:23.45");
    EXPECT_EQ(QRTrackLists::bestTimeText(&save, "OTRO", {}), "--:--.--");
    EXPECT_EQ(QRTrackLists::bestTimeText(nullptr, "CIRCUITO", {}), "--:--.--");
    EXPECT_EQ(QRTrackLists::bestTimeText(nullptr, "CIRCUITO", table({{"0x472AA00A", "sin tiempo"}})), "sin tiempo");
}

TEST(QRTrackLists, LockTextsFillTheirTemplateAsText) {
    // Each %d takes the bin and each %s the rival's name, however often they occur; other markers,
    // %% included, stay untouched. Inserted text isn't searched again, so a rival called "%d%s"
    // appears literally. The name's key has the bin in two digits, as in 03, and without an entry
    // the rival is called by number.
    const struct {
        std::map<std::string, std::string> strings;
        int bin;
        std::string text;
    } cases[] = {
        {{}, 14, "Desbloquea esta pista^al derrotar a Rival 14,^miembro 14 de la Zuredurov."},
        {{{"BLACKLIST_RIVAL_07_AKA", "LA SOMBRA"}}, 7,
         "Desbloquea esta pista^al derrotar a LA SOMBRA,^miembro 7 de la Zuredurov."},
        {{{"0xBD563BE5", "%d: %s, %s (%d%%)"}, {"BLACKLIST_RIVAL_03_AKA", "R3"}}, 3, "3: R3, R3 (3%%)"},
        // printf markers the template does not fill stay as they are; a rival's own markers too
        {{{"0xBD563BE5", "%n%x %s %"}, {"BLACKLIST_RIVAL_02_AKA", "%d%s"}}, 2, "%n%x %d%s %"},
    };
    for (const auto& c : cases) EXPECT_EQ(QRTrackLists::lockText(c.bin, table(c.strings)), c.text) << c.bin;
}

TEST(QRTrackLists, NamesFromTheStringTableElseTheEventId) {
    RaceEvent reverse;
    // The id becomes a key in capitals with dots as underscores, TRACKNAME_15_1_1_R. If that has
    // no entry the key without _R is tried, and last the bare event id is shown.
    reverse.eventId = "15.1.1.r";
    const struct {
        std::map<std::string, std::string> strings;
        std::string name;
    } cases[] = {{{{"TRACKNAME_15_1_1_R", "Plaza inversa"}, {"TRACKNAME_15_1_1", "Plaza"}}, "Plaza inversa"},
                 {{{"TRACKNAME_15_1_1", "Plaza"}}, "Plaza"},
                 {{}, "15.1.1.r"}};
    for (const auto& c : cases) EXPECT_EQ(QRTrackLists::trackName(reverse, table(c.strings)), c.name);
}

TEST(QRTrackLists, MapTextureOfAReverseIdGetsTheReverseKey) {
    // Either the id or the event id can mark the reverse, and when both do the key still gets a
    // single _R. The id's ending counts in lower case only: "CIRCUITO_R" keeps the forward map.
    const struct {
        std::string id, eventId, texture;
    } cases[] = {{"CIRCUITO", "15.1.1", "TRACK_MAP_15_1_1"},
                 {"CIRCUITO_r", "15.1.1", "TRACK_MAP_15_1_1_R"},
                 {"CIRCUITO_r", "15.1.1.r", "TRACK_MAP_15_1_1_R"},
                 {"CIRCUITO_R", "15.1.1", "TRACK_MAP_15_1_1"}};
    for (const auto& c : cases) {
        RaceEvent e;
        e.id = c.id;
        e.eventId = c.eventId;
        EXPECT_EQ(QRTrackLists::mapTexture(e), c.texture) << c.id;
    }
}

// The corner is a plain vector so that tests can also pass one with too few numbers.
FEAssets::MinimapIndex calibrated(std::vector<float> upperLeft, float width) {
    FEAssets::MinimapIndex index;
    index.calibration = FEAssets::MinimapIndex::Calib{std::move(upperLeft), width, 0};
    return index;
}

void expectNear(glm::vec4 a, glm::vec4 b, const std::string& what) {
    // The bounds come from float divisions, so they are compared with a small tolerance and not
    // for equality.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-5f) << what << " " << k;
}

RaceMarker at(std::vector<float> pos) {
    RaceMarker m;
    m.pos = std::move(pos);
    return m;
}

TEST(QRTrackLists, RouteSquareFramesEveryPointOfTheRoute) {
    // Map 1000 m wide from (100, 1000): checkpoints, start, finish and traps span 0.1 × 0.3 of it.
    RaceEvent e;
    // Across, u = (x − 100) / 1000; down, v = 1 − (y − 1000) / 1000, so a greater y lies higher on
    // the map. The two checkpoints give u 0.2 and 0.3 and the smallest v, 0.5.
    e.checkpoints = {at({300, 1500, 0}), at({400, 1300, 0})};
    e.start = at({350, 1400, 0});
    // The finish alone sets the greatest v, 0.8: without it the route would end at the trap's 0.75
    // and the frame would come out smaller.
    e.finish = at({350, 1200, 0});
    e.speedtraps.resize(1);
    e.speedtraps[0].pos = {320, 1250, 0};
    // The longer span sets the side in both directions to keep the frame square. It isn't held
    // within the map: the left edge here is 0.25 − 0.275 = −0.025.
    const FEAssets::MinimapIndex index = calibrated({100, 1000}, 1000);
    // u 0.2 … 0.3, v 0.5 … 0.8: side 0.3 + 2 × 0.125 = 0.55 round the centre (0.25, 0.65).
    expectNear(QRTrackLists::routeBounds(e, &index), {0.25f - 0.275f, 0.65f - 0.275f, 0.25f + 0.275f, 0.65f + 0.275f},
               "route");

    const FEAssets::MinimapIndex noCalibration, shortCorner = calibrated({100}, 1000), flat = calibrated({100, 1000}, 0);
    // The cast gives the braced list one pointer type; a bare nullptr beside the addresses would
    // not compile. Each of these must give the whole map, and for the zero width that also avoids
    // dividing by it.
    for (const FEAssets::MinimapIndex* bad : {(const FEAssets::MinimapIndex*)nullptr, &noCalibration, &shortCorner, &flat})
        expectNear(QRTrackLists::routeBounds(e, bad), {0, 0, 1, 1}, "no calibration");
    RaceEvent pointless;
    // A position with one number has no y, so the point is left out, and a route without points
    // shows the whole map.
    pointless.checkpoints = {at({300})};
    expectNear(QRTrackLists::routeBounds(pointless, &index), {0, 0, 1, 1}, "no usable point");
}

TEST(QRTrackLists, MapGlideFollowsASmoothstepToItsGoalInOneSecond) {
    QRMapGlide glide;
    const glm::vec4 from(0, 0, 1, 1), to(0.1f, 0.2f, 0.4f, 0.7f);
    glide.aim(from, to, true);
    EXPECT_EQ(glide.current(), from);
    // Fifteen steps of 1/60 s make a quarter of a second.
    for (int i = 0; i < 15; ++i) glide.advance(1.0f / 60);
    // t = 0.25: s = 0.25² × (3 − 0.5) = 0.15625
    expectNear(glide.current(), from + 0.15625f * (to - from), "a quarter in");
    for (int i = 0; i < 15; ++i) glide.advance(1.0f / 60);
    expectNear(glide.current(), from + 0.5f * (to - from), "half way");
    // advance() returns true for each step that still moves the frame, including the one that
    // arrives, and false from then on.
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(glide.advance(1.0f / 60));
    // Sixty float steps need not add up to exactly 1, so the end has to be the goal itself and not
    // a blend close to it.
    EXPECT_EQ(glide.current(), to) << "exactly there after sixty steps of 1/60 s";
    EXPECT_FALSE(glide.advance(1.0f / 60));

    glide.aim(from, to, false);
    EXPECT_EQ(glide.current(), to) << "without animation it stands at its goal";
    EXPECT_FALSE(glide.advance(0.1f));
}

}  // namespace qr_track_lists_test
}  // namespace sorvanne
