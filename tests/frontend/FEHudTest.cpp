// The in-race HUD on the sample front end's HUD packages: formats, feature bits, gauges, race
// panels and the message line, driven frame by frame without a GPU.
#include "frontend/FEAssets.h"
#include "frontend/FEHud.h"
#include "frontend/FERuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

namespace sorvanne::test {
namespace fehud {

namespace fs = std::filesystem;
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

constexpr uint32_t kCountdownGroup = 0xA7B3AA16;  // "321_GO_GROUP"

// A sample HUD of the chosen kind with shortcuts to drive and read it. If the assets fail to load,
// hud stays null, so each test asserts it before using the other helpers, which dereference it.
struct Hud {
    explicit Hud(FEHud::Kind kind = FEHud::Kind::standard) {
        assets = FEAssets::make(kSampleCity, nullptr, nullptr);
        if (assets) hud = FEHud::make(*assets, kind);
    }
    FEObj* obj(const std::string& name) const { return hud->pkg->find(feHash(name)); }
    FEObj* obj(uint32_t hash) const { return hud->pkg->find(hash); }
    static uint32_t script(const FEObj* o) { return o && o->script ? o->script->id : 0; }
    static std::string text(const FEObj* o) { return o && o->text ? *o->text : "<none>"; }
    // Reads the object's own flag only; a hidden parent does not show up here.
    static bool shown(const FEObj* o) { return o && !(o->flags & FEFlag::hidden); }
    void frame(const HudInput& in = {}, int64_t ms = 16, bool visible = true) { hud->update(ms, in, visible); }
    // Starts a race of three laps from a fresh state. Calling it again with the same kind keeps
    // the HUD's counters, and another kind resets them.
    void race(RaceKind kind, std::vector<RaceHUDRacer> racers = {}) {
        RaceHUDSetup setup;
        setup.kind = kind;
        setup.laps = 3;
        setup.racers = std::move(racers);
        hud->setRace(FEHud::RaceState(setup));
    }
    // Changes the running race through a copy handed back to setRace, as the game would report a
    // new state. A race must already be set, because its state is dereferenced. The kind normally
    // stays the same, so the panels carry on where they were.
    template <class F>
    void edit(F&& change) {
        FEHud::RaceState state = *hud->race();
        change(state);
        hud->setRace(state);
    }

    // Must stay above hud: members are destroyed in reverse order, so the HUD goes before the
    // assets it was made from.
    std::unique_ptr<FEAssets> assets;
    std::unique_ptr<FEHud> hud;
};

// In order of position: the player is second and the third racer is knocked out. The gaps are in
// metres and the board prints them as given, so 60 becomes "+60 m"; the player's own 15 is shown
// as dashes.
std::vector<RaceHUDRacer> fourRacers() {
    return {{"Dravik", false, false, 60, 1, 0}, {"Jugador", true, false, 15, 2, 0},
            {"Hask", false, true, -30, 3, 0},  {"Venro", false, false, -75, 4, 0}};
}

TEST(FEHudFormats, TimesMoneyAndGearLetters) {
    // Hundredths are cut off, not rounded, so 59.999 never reads as a full minute. From an hour up
    // they are dropped: 3725 = 3600 + 2 × 60 + 5 gives 1:02:05. Negative and NaN times read as
    // zero, and huge ones stop at 9999 hours.
    const std::pair<double, const char*> times[] = {{0.456, "0.45"},     {5.07, " 5.07"},  {65.5, " 1:05.50"},
                                                    {3725, " 1:02:05"},  {-3, "0.00"},     {59.999, "59.99"},
                                                    {3600, " 1:00:00"},  {NAN, "0.00"},    {1e300, "9999:00:00"}};
    for (const auto& [seconds, text] : times) EXPECT_EQ(FEHud::timeString(seconds), text) << seconds;
    // INT64_MIN is here because its magnitude does not fit in an int64_t: formatting it by
    // negating the amount first would overflow.
    const std::pair<int64_t, const char*> amounts[] = {
        {1234567, "1,234,567"}, {-950, "-950"}, {0, "0"}, {-1234567, "-1,234,567"}, {1000, "1,000"},
        {INT64_MIN, "-9,223,372,036,854,775,808"}};
    for (const auto& [amount, text] : amounts) EXPECT_EQ(FEHud::money(amount), text) << amount;
    // The gear number is an index: 0 is reverse, 1 is neutral, and a forward gear reads one less
    // than its index. Anything outside 0 to 9 falls back to "N".
    const char* letters[] = {"R", "N", "1", "2", "3", "4", "5", "6", "7", "8"};
    for (int g = 0; g < 10; ++g) EXPECT_EQ(FEHud::gearLetter(g), letters[g]);
    EXPECT_EQ(FEHud::gearLetter(10), "N");
    EXPECT_EQ(FEHud::gearLetter(-1), "N");
}

// Slot 7 is the centre x and slot 14 the width, so changing the width alone would move both edges.
// Keeping the left edge at 80 with width 10 puts the centre at 80 + 5 = 85; keeping the right
// edge, now 90, with width 30 puts it at 90 − 15 = 75.
TEST(FEHudHelpers, WidthsKeepAnEdgeAndRectanglesLockTheirSlots) {
    FEObj bar;
    bar.data.assign(21, 0);
    bar.data[7] = 100, bar.data[14] = 40;  // edges at 80 and 120
    FEHud::setSizeXKeepLeft(&bar, 10);
    EXPECT_FLOAT_EQ(bar.data[14], 10);
    EXPECT_FLOAT_EQ(bar.data[7], 85);
    FEHud::setSizeXKeepRight(&bar, 30);
    EXPECT_FLOAT_EQ(bar.data[7], 75) << "the right edge stays at 90";
    // A null object must be accepted and ignored.
    FEHud::setSizeXKeepLeft(nullptr, 10);

    FEHud::setMultiBR(&bar, {0.5f, 0.25f});
    EXPECT_FLOAT_EQ(bar.data[19], 0.5f);
    EXPECT_FLOAT_EQ(bar.data[20], 0.25f);
    EXPECT_TRUE(bar.locked.count(19) && bar.locked.count(20));
    // With 21 slots the data ends at index 20, just short of the first mask slot.
    FEHud::setMaskUV(bar, {1, 1}, {2, 2});
    EXPECT_FALSE(bar.locked.count(21)) << "no mask slots: nothing written";
    FEObj masked;
    masked.data.assign(29, 0);
    FEHud::setMaskUV(masked, {0.1f, 0.2f}, {0.3f, 0.4f});
    EXPECT_FLOAT_EQ(masked.data[22], 0.2f);
    EXPECT_FLOAT_EQ(masked.data[28], 0.4f);
    // Comparing the whole set also shows that slots 23 to 26, between the two corners, stay
    // unlocked.
    EXPECT_EQ(masked.locked, (std::set<int>{21, 22, 27, 28}));
}

// The leading digit carries all the hundreds, so 1230 reads "12", "3", "0". Speeds are cut to
// whole km/h: 99.9 stays 99 and keeps the hundreds hidden. Hidden digits still hold a "0", and the
// units are shown even at rest. For 1e30 the hundreds read 10 to the power of 10, a bound of 1e12
// km/h.
TEST(FEHudSpeedometer, ShowsOnlyTheDigitsTheSpeedNeeds) {
    Hud h;
    ASSERT_TRUE(h.hud);
    const struct {
        float kmh;
        const char *hundreds, *tens, *units;
        bool hundredsShown, tensShown;
    } cases[] = {{0, "0", "0", "0", false, false},
                 {99.9f, "0", "9", "9", false, true},
                 {105, "1", "0", "5", true, true},
                 {1230, "12", "3", "0", true, true},
                 {1e30f, "10000000000", "0", "0", true, true},  // bounded where a whole number would overflow
                 {NAN, "0", "0", "0", false, false}};
    for (const auto& c : cases) {
        HudInput in;
        // The input is in metres per second, the case in km/h.
        in.speed = c.kmh / 3.6f;
        h.frame(in);
        EXPECT_EQ(Hud::text(h.obj("SPEED_DIGIT_3")), c.hundreds) << c.kmh;
        EXPECT_EQ(Hud::text(h.obj("SPEED_DIGIT_2")), c.tens) << c.kmh;
        EXPECT_EQ(Hud::text(h.obj("SPEED_DIGIT_1")), c.units) << c.kmh;
        EXPECT_EQ(Hud::shown(h.obj("SPEED_DIGIT_3")), c.hundredsShown) << c.kmh;
        EXPECT_EQ(Hud::shown(h.obj("SPEED_DIGIT_2")), c.tensShown) << c.kmh;
        EXPECT_TRUE(Hud::shown(h.obj("SPEED_DIGIT_1"))) << c.kmh;
    }
}

// Outside a race the pursuit panels are on; a race swaps them for the race information, except a
// pursuit race, which keeps them. A tollbooth race adds one more bit. The drag HUD gets no minimap
// even when the setup asks for one, and its drag bit needs a race. When the HUD is not visible
// there are no features at all.
TEST(FEHudFeatures, BitsByKindAndRace) {
    constexpr uint64_t base = 0x331E81400ull | 0x8040802ull | 0x10ull;
    constexpr uint64_t minimap = 0x14000, drag = 0x40, raceInfo = 0x4000008ull | 0x20, pursuit = 0x400100000ull,
                       toll = 0x2000000;
    const struct {
        FEHud::Kind kind;
        std::optional<RaceKind> race;
        bool showMinimap;
        uint64_t bits;
    } cases[] = {
        {FEHud::Kind::standard, std::nullopt, true, base | minimap | pursuit},
        {FEHud::Kind::standard, RaceKind::circuit, true, base | minimap | raceInfo},
        {FEHud::Kind::standard, RaceKind::circuit, false, base | raceInfo},
        {FEHud::Kind::standard, RaceKind::pursuit, true, base | minimap | pursuit},
        {FEHud::Kind::standard, RaceKind::tollbooth, true, base | minimap | raceInfo | toll},
        {FEHud::Kind::drag, RaceKind::drag, true, base | drag | raceInfo},
        {FEHud::Kind::drag, std::nullopt, true, base | pursuit},
    };
    for (const auto& c : cases) {
        Hud h(c.kind);
        ASSERT_TRUE(h.hud);
        if (c.race) {
            RaceHUDSetup setup;
            setup.kind = *c.race;
            setup.showMinimap = c.showMinimap;
            h.hud->setRace(FEHud::RaceState(setup));
        }
        EXPECT_EQ(h.hud->determineFeatures(true), c.bits) << int(c.kind) << " " << (c.race ? int(*c.race) : -1);
        EXPECT_EQ(h.hud->determineFeatures(false), 0u);
    }
}

TEST(FEHudFeatures, ElementsFollowTheirBitsAndStartHidden) {
    Hud h;
    ASSERT_TRUE(h.hud);
    EXPECT_EQ(h.hud->features, 0u);
    // Checked before the first frame: nothing may show until an update has worked out the
    // features.
    for (const auto& e : h.hud->elements)
        for (const FEObj* o : e.objects) EXPECT_FALSE(Hud::shown(o)) << e.name;
    h.frame();
    EXPECT_TRUE(Hud::shown(h.obj("SPEED_BACKING"))) << "the speedometer in free roam";
    EXPECT_FALSE(Hud::shown(h.obj("CurrentLapTime"))) << "no race information without a race";
    h.race(RaceKind::circuit);
    h.frame();
    EXPECT_TRUE(Hud::shown(h.obj("CurrentLapTime")));
    // Queued just before a hidden frame, to show that hiding the HUD neither holds messages back
    // for later nor stops the package's clock.
    h.hud->pendingMessages.push_back({RaceHUDMessage::Checkpoint{}});
    const int64_t age = h.hud->pkg->age;
    h.frame({}, 16, false);
    EXPECT_FALSE(Hud::shown(h.obj("SPEED_BACKING")));
    EXPECT_FALSE(h.hud->pkg->visible);
    EXPECT_TRUE(h.hud->pendingMessages.empty()) << "hidden, it still takes its messages";
    EXPECT_EQ(h.hud->pkg->age, age + 16) << "and its package still runs";
}

// The script on the group tells the steps apart. The value 3 comes twice, as the state repeats a
// number over many frames, and the second time the script must carry on instead of starting again.
// For 0 the object takes a label instead of a text, and −1 hides the group.
TEST(FEHudCountdown, PlaysEachNumberOnceThenGoThenHides) {
    Hud h;
    ASSERT_TRUE(h.hud);
    h.race(RaceKind::sprint);
    const struct {
        int value;
        uint32_t script;
        const char* text;
    } steps[] = {{3, 0x03C3C2F7, "3"}, {3, 0x03C3C2F7, "3"}, {2, 0xE479, "2"}, {1, 0xCE01, "1"},
                 {0, 0x535, "<none>"}, {-1, FEHud::kHide, "<none>"}};
    int64_t lastTime = -1;
    for (const auto& s : steps) {
        h.edit([&](FEHud::RaceState& r) { r.countdown = s.value; });
        h.frame();
        const FEObj* group = h.obj(kCountdownGroup);
        EXPECT_EQ(Hud::script(group), s.script) << s.value;
        if (s.value > 0) {
            EXPECT_EQ(Hud::text(h.obj("321_GO")), s.text) << s.value;
        }
        if (s.value == 0) {
            EXPECT_EQ(h.obj("321_GO")->label, 0x61223AB5u);
        }
        // lastTime is −1 on the first pass, so this compares only the second 3 with the first.
        if (s.value == 3 && lastTime >= 0) {
            EXPECT_GT(group->time, lastTime) << "a repeat does not restart";
        }
        lastTime = group->time;
    }
}

// Frames last 1000 ms. The first flag is taken back after 1 s, and the five further seconds show
// that its wait was cancelled. The second flag starts again from zero and shows on its second
// frame, so the frame that delivers the flag counts towards the 2 s.
TEST(FEHudWrongWay, ShowsTwoSecondsAfterTheFlagAndNeverWhenItFlipsBackSooner) {
    Hud h;
    ASSERT_TRUE(h.hud);
    h.race(RaceKind::circuit);
    const FEObj* image = h.obj("WRONGWAYIMAGE");
    h.hud->pendingMessages.push_back({RaceHUDMessage::WrongWay{true}});
    h.frame({}, 1000);
    h.hud->pendingMessages.push_back({RaceHUDMessage::WrongWay{false}});
    for (int i = 0; i < 5; ++i) h.frame({}, 1000);
    EXPECT_NE(Hud::script(image), 0x908E787Eu) << "flipped back within 2 s";
    h.hud->pendingMessages.push_back({RaceHUDMessage::WrongWay{true}});
    h.frame({}, 1000);
    EXPECT_NE(Hud::script(image), 0x908E787Eu);
    h.frame({}, 1000);
    EXPECT_EQ(Hud::script(image), 0x908E787Eu);
    EXPECT_EQ(h.hud->gmPriority, 0) << "the wrong-way message shows nothing on the message line";
}

// The board opens with names and turns to gaps after 90 frames and a transition. At 16 ms a frame,
// 250 ms take 16 frames, so the turn is due around frame 106, between the two limits below.
TEST(FEHudLeaderboard, AlternatesNamesAndGapsAndHidesWithFewerThanTwoRacers) {
    Hud h;
    ASSERT_TRUE(h.hud);
    h.race(RaceKind::circuit, fourRacers());
    h.frame();
    EXPECT_EQ(Hud::text(h.obj("LBData_1")), "Dravik");
    EXPECT_EQ(Hud::text(h.obj("LBData_2")), "Jugador");
    EXPECT_EQ(Hud::text(h.obj("LeaderText_4")), "4");
    EXPECT_EQ(Hud::script(h.obj("LBBacking_2")), FEHud::kHighlight);
    EXPECT_EQ(Hud::script(h.obj("LBBacking_1")), FEHud::kInit);
    // The limit of 200 ends the loop if the board never turns, and the checks below then fail.
    int frames = 1;
    while (!h.hud->lbShowTimes && frames < 200) h.frame(), ++frames;
    EXPECT_GE(frames, 90);
    EXPECT_LT(frames, 120) << "90 frames and the 250 ms transition";
    h.frame();
    EXPECT_EQ(Hud::text(h.obj("LBData_1")), "+60 m");
    EXPECT_EQ(Hud::text(h.obj("LBData_2")), "-----");
    EXPECT_EQ(Hud::text(h.obj("LBData_3")), "ELIMINADO") << "a knocked-out racer";
    EXPECT_EQ(Hud::text(h.obj("LBData_4")), "-75 m");

    // With one racer left, all four rows go, including that racer's own.
    h.edit([](FEHud::RaceState& r) { r.racers.resize(1); });
    h.frame();
    for (int t = 1; t <= 4; ++t) EXPECT_FALSE(Hud::shown(h.obj("LBData_" + std::to_string(t)))) << t;
}

// lbFrames counts down from 90, one a frame. Forty frames keep it inside the first phase, so the
// next value must be exactly one less if nothing was reset. After a reset the first frame already
// takes one, which leaves 89.
TEST(FEHudRace, ASameKindRaceKeepsItsCountersAndAnotherKindResetsThem) {
    Hud h;
    ASSERT_TRUE(h.hud);
    h.race(RaceKind::circuit, fourRacers());
    for (int i = 0; i < 40; ++i) h.frame();
    const int counted = h.hud->lbFrames;
    EXPECT_LT(counted, 90);
    h.race(RaceKind::circuit, fourRacers());
    h.frame();
    EXPECT_EQ(h.hud->lbFrames, counted - 1) << "same kind: no reset";
    h.race(RaceKind::sprint, fourRacers());
    h.frame();
    EXPECT_EQ(h.hud->lbFrames, 89) << "another kind starts the board again";
}

// Walks up the ranking on one message line: busted, then race, then pursuit breaker, then a
// priority of 5. At each step the higher one replaces the lower, and the lower is tried again to
// show that it is dropped.
TEST(FEHudMessages, PrioritiesOfBustedRaceAndBreakerMessages) {
    Hud h;
    ASSERT_TRUE(h.hud);
    const FEObj* line = h.obj(0x32A7A521);
    const FEObj* text = h.obj("MESSAGE_TEXT");
    HudInput in;
    h.frame(in);  // the first frame only records the counts
    // Only a rise against the recorded count raises the message, not the count itself.
    in.bustedCount = 1;
    h.frame(in);
    EXPECT_EQ(h.hud->gmPriority, FEHud::kBustedPriority);
    EXPECT_EQ(Hud::script(line), FEHud::kBustedScript);
    EXPECT_EQ(Hud::text(text), "DETENIDO");

    h.hud->pendingMessages.push_back({RaceHUDMessage::Tollbooth{12.5}});
    h.frame(in);
    EXPECT_EQ(h.hud->gmPriority, FEHud::kRacePriority) << "a race message replaces the busted one";
    EXPECT_EQ(Hud::text(text), "PEAJE\n+12.50");
    EXPECT_EQ(h.obj(0x6DD754EC)->handle, feHash("TIMER_ICON"));

    in.bustedCount = 2;
    h.frame(in);
    EXPECT_EQ(Hud::text(text), "PEAJE\n+12.50") << "busted never replaces a race message";

    h.hud->pursuitBreaker("BREAKER");
    EXPECT_EQ(h.hud->gmPriority, FEHud::kBreakerPriority) << "the breaker replaces priority 3";
    EXPECT_EQ(Hud::text(text), "BREAKER");
    h.hud->pendingMessages.push_back({RaceHUDMessage::Checkpoint{}});
    h.frame(in);
    EXPECT_EQ(Hud::text(text), "BREAKER") << "a race message yields to the breaker";

    // Set by hand to stand for a message that outranks the breaker; the text on the line is still
    // the breaker's.
    h.hud->gmPriority = 5;
    h.hud->pursuitBreaker("OTRO");
    EXPECT_EQ(Hud::text(text), "BREAKER") << "the breaker yields to priority 5";
    // Put back so that the line can be followed to the end of the breaker's own script.
    h.hud->gmPriority = FEHud::kBreakerPriority;

    // The line frees itself when its script has run (5 s in the sample).
    for (int i = 0; i < 400 && h.hud->gmPriority != 0; ++i) h.frame(in, 20);
    // The loop allows 400 × 20 ms = 8 s, more than the script needs.
    EXPECT_EQ(h.hud->gmPriority, 0);
    EXPECT_EQ(Hud::script(line), FEHud::kHide);
}

// The low two bits of a script's flags are its play mode, and only mode 1 loops. A looping script
// never ends, so its message keeps the line.
TEST(FEHudMessages, TheLineFreesItselfAfterAnyScriptThatDoesNotLoop) {
    const struct {
        uint32_t mode;
        bool frees;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, true}};
    for (const auto& c : cases) {
        Hud h;
        ASSERT_TRUE(h.hud);
        h.hud->pendingMessages.push_back({RaceHUDMessage::Checkpoint{}});
        h.frame();
        ASSERT_EQ(h.hud->gmPriority, FEHud::kRacePriority);
        FEObj* line = h.hud->gmGroup;
        ASSERT_TRUE(line && line->script);
        // Works on a copy, so the package's own script keeps its mode.
        FEJScript played = *line->script;
        played.flags = (played.flags & ~3u) | c.mode;
        line->script = &played;
        // Already past the end, and the frame below adds 0 ms, so only the play mode decides
        // whether the line is freed.
        line->time = played.length + 1;
        h.frame({}, 0);
        EXPECT_EQ(h.hud->gmPriority == 0, c.frees) << "play mode " << c.mode;
    }
}

// Speeds arrive in metres per second: 25 × 3.6 = 90 km/h, and a huge one stops at 1e15. A custom
// text passes through unchanged, characters outside ASCII included, while a text id is looked up
// and gives an empty text when unknown.
TEST(FEHudMessages, RaceMessageTexts) {
    Hud h;
    ASSERT_TRUE(h.hud);
    const struct {
        RaceHUDMessage message;
        std::string text;
    } cases[] = {
        {{RaceHUDMessage::KnockedOut{"Hask"}}, "Hask\nELIMINADO"},
        {{RaceHUDMessage::Speedtrap{25}}, "90 KM/H"},
        {{RaceHUDMessage::Speedtrap{1e30f}}, FEHud::money(int64_t(1e15)) + " KM/H"},
        {{RaceHUDMessage::Custom{"1.1.1 · Sprint — Intro / ✕"}}, "1.1.1 · Sprint — Intro / ✕"},
        {{RaceHUDMessage::Checkpoint{}}, "PUNTO DE CONTROL"},
        {{RaceHUDMessage::FinalLap{}}, "ÚLTIMA VUELTA"},
        {{RaceHUDMessage::Text{0xB24AAE58}}, "MENÚ PRINCIPAL"},
        {{RaceHUDMessage::Text{0x12345678}}, ""},
    };
    // All the cases share one HUD, so each message must also replace the one before it, which has
    // the same priority and is still on the line.
    for (const auto& c : cases) {
        h.hud->pendingMessages.push_back(c.message);
        h.frame();
        EXPECT_EQ(Hud::text(h.obj("MESSAGE_TEXT")), c.text);
    }
}

// A half width of 320 is 4:3, and narrower screens do not shift inwards. The shift is not the
// plain difference, as 426.67 − 320 is about 107 and not 120, and it has a ceiling: 1000 still
// gives 120.
TEST(FEHudWidescreen, ShiftsOnlyPastTheFourByThreeWidth) {
    Hud h;
    ASSERT_TRUE(h.hud);
    const std::pair<float, float> cases[] = {{300, 0}, {320, 0}, {426.66667f, 120}, {1000, 120}};
    for (const auto& [half, offset] : cases) {
        h.hud->setWidescreen(half);
        EXPECT_NEAR(h.hud->wsOffset, offset, 0.01f) << half;
    }
}

TEST(FEHudGauges, NitrousIconFollowsChangesAndTheTachometerScale) {
    Hud h;
    ASSERT_TRUE(h.hud);
    // Built for 8000 rpm with the red line at 7000: the scale is the first one past the top.
    EXPECT_EQ(h.hud->maxRpmTexture, 9000);
    EXPECT_EQ(h.obj(0x309878BC)->handle, feHash("9000_LINES_00"));
    const FEObj* icon = h.obj(0x27DDF583);
    // The order matters, because the icon reacts to the change since the frame before: a fall to
    // 0.8 activates it, a rise to 0.9 pulses it, and full or empty puts it back to its initial
    // script.
    const std::pair<float, uint32_t> steps[] = {
        {1, FEHud::kInit}, {0.8f, FEHud::kActivate}, {0.9f, FEHud::kPulse}, {0, FEHud::kInit}};
    for (const auto& [nos, script] : steps) {
        HudInput in;
        in.nos = nos;
        h.frame(in);
        EXPECT_EQ(Hud::script(icon), script) << nos;
    }
    // Gear index 5 reads "4", and 6900 rpm lies above 7000 − 150 = 6850, where the shift light
    // turns green.
    HudInput in;
    in.gear = 5;
    in.rpm = 6900;
    h.frame(in);
    EXPECT_EQ(Hud::text(h.obj("3rdPersonGear")), "4");
    EXPECT_EQ(Hud::script(h.obj("Shift_light")), FEHud::kGreen) << "within 150 rpm of the red line";
}

TEST(FEHudDrag, EveryDragKindBindsItsShiftMessage) {
    for (const FEHud::Kind kind : {FEHud::Kind::drag, FEHud::Kind::dragSplit1, FEHud::Kind::dragSplit2}) {
        Hud h(kind);
        ASSERT_TRUE(h.hud);
        const FEHud& hud = *h.hud;
        const struct {
            FEObj* bound;
            const char* name;
        } bindings[] = {
            {hud.shiftMsgGroup, "SHIFT_GROUP"},
            {hud.shiftMsg, "ShiftMessage"},
            {hud.shiftMsgShadow, "ShiftMessage_Shadow"},
        };
        for (const auto& b : bindings) {
            // Without this check a name missing from the package would give null on both sides
            // below, and the comparison would pass.
            ASSERT_NE(h.obj(b.name), nullptr) << b.name;
            EXPECT_EQ(b.bound, h.obj(b.name)) << b.name << " " << int(kind);
        }
    }
}

TEST(FEHudDrag, ShiftQualityPulsesTheShiftLightAndHeatLightsTheEngineIcon) {
    Hud h(FEHud::Kind::drag);
    ASSERT_TRUE(h.hud);
    // The same object as on the standard HUD, but the drag HUD gives it another texture for the
    // 9000 scale.
    EXPECT_EQ(h.obj(0x309878BC)->handle, feHash("DRAG_RPM9000_LINES"));
    h.race(RaceKind::drag);
    const struct {
        int quality;
        float temp;
        uint32_t light, icon;
    } cases[] = {{2, 0.3f, feHash("PulseGreen"), FEHud::kActivate},
                 {3, 0.6f, feHash("PulseRed"), feHash("OVERHEAT_PULSE")},
                 {0, 0.05f, 0, FEHud::kInit}};
    for (const auto& c : cases) {
        h.edit([&](FEHud::RaceState& r) {
            r.shiftQuality = c.quality;
            r.engineTemp = c.temp;
        });
        h.frame();
        const FEObj* light = h.obj("Shift_light");
        if (c.light) {
            EXPECT_EQ(Hud::script(light), c.light) << c.quality;
        }
        EXPECT_EQ(Hud::shown(light), c.light != 0) << c.quality;
        EXPECT_EQ(Hud::script(h.obj("ENGINE_HEAT_ICON_GROUP")), c.icon) << c.temp;
    }
}

}  // namespace fehud
}  // namespace sorvanne::test
