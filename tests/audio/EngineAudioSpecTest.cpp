/*
 * Checks how the engine, shift and turbo sound records are read from JSON and how the values are
 * then used. The three readers share one contract: a usable number is taken as it stands, anything
 * else keeps the default, and a rejected value adds one line to an optional list of messages. The
 * later tests feed curves into graphs, and step the turbo frame by frame to follow its charge, its
 * spool volume and the blowoff it queues. The turbo keeps state between steps, so the number and
 * order of the calls matter there.
 */
#include "audio/sfx/EngineAudioSpec.h"
#include "audio/sfx/SoundRecordRead.h"
#include "audio/sfx/TurboAudio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

using Json = nlohmann::json;

TEST(EngineAudioSpec, EveryKeyHasItsDefaultAndBadValuesKeepIt) {
    // A record that is not even an object must still give a complete spec, with each field at its
    // default and no file names.
    const EngineAudioSpec none("E", Json(5));
    EXPECT_EQ(none.name, "E");
    EXPECT_FALSE(none.accel);
    EXPECT_FALSE(none.decel);
    EXPECT_FALSE(none.sweet);
    const float defaults[] = {none.minRPM,         none.maxRPM,        none.decelMinRPM,    none.decelMaxRPM,
                              none.decelFadeIn,    none.decelFadeOut,  none.varnoMixS,      none.varnoMixL,
                              none.decelVarnoMixS, none.decelVarnoMixL, none.aclNegS,       none.ovraMixS,
                              none.ovraMixL,       none.decelOvraMixS, none.decelOvraMixL,  none.ovraVol,
                              none.decelOvraVol,   none.accelVol,      none.decelVol,       none.masterVol,
                              none.accelThreshold, none.decelThreshold, none.lowPassCutoff, none.sputterVol,
                              none.shiftSweetVol};
    // Paired with defaults by position, and the loop runs over this array's length. A new field
    // has to be added to both arrays at the same place.
    const float expected[] = {1000, 8000, 0, 0, 0.02f, 0.25f, 0.05f, 1.0f, 0.18f, 0.75f, 0.15f, 0.9f, 0.25f,
                              0.8f, 0.6f, 16000, 12000, 24000, 18000, 32767, 150, 150, 24000, 13500, 15000};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_FLOAT_EQ(defaults[i], expected[i]) << i;
    EXPECT_EQ(none.rpmMap, (std::array<float, 4>{0, 0.2f, 0.6f, 1}));

    // Each key is judged alone, so the bad MinRPM does not stop MaxRPM from being read. A file
    // name given as a number counts as absent, and a list of banks gives its first entry.
    const EngineAudioSpec typed("E", Json::parse(R"({"MinRPM": "900", "Filename_VarnoAccel": 3, "MaxRPM": 7000,
        "Filename_VarnoDecel": "V/D.VRN", "SweetBank": ["S.ABK", "T.ABK"]})"));
    EXPECT_FLOAT_EQ(typed.minRPM, 1000) << "a text is no number";
    EXPECT_FLOAT_EQ(typed.maxRPM, 7000);
    EXPECT_FALSE(typed.accel);
    EXPECT_EQ(typed.decel, "V/D.VRN");
    EXPECT_EQ(typed.sweet, "S.ABK");
}

TEST(EngineAudioSpec, MapsThresholdsAndSweetBanksAreReadAsTheGameReadsThem) {
    struct Case {
        const char* record;
        std::array<float, 4> map;
        float threshold;
        bool sweet;
    };
    // The map takes the second number of each group of four, at positions 1, 5, 9 and 13. It is
    // taken whole or not at all: 15 numbers, or a text in one used position, bring back all four
    // defaults. Thresholds of 0 and -5 are raised to 1. An empty bank list, or one that starts
    // with a number, leaves no bank.
    const Case cases[] = {
        {R"({"PhysicsRPM_Map": [0,0.1,0,0, 0,0.3,0,0, 0,0.5,0,0, 0,0.9,0,0]})", {0.1f, 0.3f, 0.5f, 0.9f}, 150, false},
        {R"({"PhysicsRPM_Map": [0,0.1,0,0, 0,0.3,0,0, 0,0.5,0,0, 0,0.9,0]})", {0, 0.2f, 0.6f, 1}, 150, false},
        {R"({"PhysicsRPM_Map": [0,0.1,0,0, 0,"x",0,0, 0,0.5,0,0, 0,0.9,0,0]})", {0, 0.2f, 0.6f, 1}, 150, false},
        {R"({"AccelDeltaRPMThreshold": 0, "DecelDeltaRPMThreshold": -5, "SweetBank": []})", {0, 0.2f, 0.6f, 1}, 1, false},
        {R"({"AccelDeltaRPMThreshold": 80, "DecelDeltaRPMThreshold": 80, "SweetBank": [7]})", {0, 0.2f, 0.6f, 1}, 80, false},
    };
    for (const Case& c : cases) {
        const EngineAudioSpec s("E", Json::parse(c.record));
        EXPECT_EQ(s.rpmMap, c.map) << c.record;
        EXPECT_FLOAT_EQ(s.accelThreshold, c.threshold) << c.record;
        EXPECT_FLOAT_EQ(s.decelThreshold, c.threshold) << c.record;
        EXPECT_EQ(s.sweet.has_value(), c.sweet) << c.record;
    }
}

TEST(ShiftSpec, StagesTakeTheirCurvesAndAnEngageWithoutOneFallsStraight) {
    // Without any record the engage stage has a default curve of its own. That differs from a
    // record that has the stage but no curve for it, which gets kFall, as the second half shows.
    const ShiftSpec none(nullptr);
    EXPECT_TRUE(none.upDisengage.empty());
    EXPECT_FLOAT_EQ(none.upEngage.time, 150);
    EXPECT_EQ(none.upEngage.curve, (ShiftSpec::Curve{0, 1, 0.38f, 1.84f, 0.65f, 0.26f, 1, 0}));
    EXPECT_FLOAT_EQ(none.downReattach, 0.85f);

    // The curve list runs parallel to the stage list and may be shorter: stage 0 has a curve,
    // stage 1 falls back to kFall and to rpm 1000 and time 200. Each group of four numbers gives
    // one curve point from its first two, so the nines must not show up in the result.
    const Json record = Json::parse(R"({
        "BankName": "IG_GLOBAL/CAR_TRANNY_MB.ABK",
        "Up_DisengageFall": [{"rpm": 700, "time": 120}, {}],
        "Up_DisengageFall_Curve": [[0,0,9,9, 0.2,-0.4,9,9, 0.5,-0.8,9,9, 1,-1,9,9]],
        "Up_Engage": {"rpm": 400},
        "Down_Vol_Shift": 20000})");
    const ShiftSpec s(&record);
    EXPECT_EQ(s.bank, "IG_GLOBAL/CAR_TRANNY_MB.ABK");
    // Stops here on a wrong count, because the checks below index both stages.
    ASSERT_EQ(s.upDisengage.size(), 2u);
    EXPECT_FLOAT_EQ(s.upDisengage[0].rpm, 700);
    EXPECT_FLOAT_EQ(s.upDisengage[0].time, 120);
    EXPECT_EQ(s.upDisengage[0].curve, (ShiftSpec::Curve{0, 0, 0.2f, -0.4f, 0.5f, -0.8f, 1, -1}));
    EXPECT_FLOAT_EQ(s.upDisengage[1].rpm, 1000);
    EXPECT_FLOAT_EQ(s.upDisengage[1].time, 200);
    EXPECT_EQ(s.upDisengage[1].curve, ShiftSpec::kFall);
    EXPECT_FLOAT_EQ(s.upEngage.rpm, 400);
    EXPECT_FLOAT_EQ(s.upEngage.time, 150);
    EXPECT_EQ(s.upEngage.curve, ShiftSpec::kFall) << "an engage stage without its curve falls straight";
    EXPECT_FLOAT_EQ(s.downVol, 20000);
    EXPECT_FLOAT_EQ(s.upVol, 28000);
}

// What each record reader keeps of one value: the key's value, read from a record through the
// reader that owns it.
using ReadOne = std::function<float(const Json&, std::vector<std::string>*)>;

// Wraps the engine reader so that a table row only names the field it wants. pick is captured by
// copy because the returned function outlives this call. The engine reader gets the bare name V8
// and its messages still begin with "engines.V8", while the shift and turbo readers are handed
// their full path.
ReadOne engineValue(std::function<float(const EngineAudioSpec&)> pick) {
    return [pick](const Json& r, std::vector<std::string>* lines) { return pick(EngineAudioSpec("V8", r, lines)); };
}
// The reader is a temporary that lives until pick has returned, so pick has to return the number
// itself and not a reference into the spec.
ReadOne shiftValue(std::function<float(const ShiftSpec&)> pick) {
    return [pick](const Json& r, std::vector<std::string>* lines) { return pick(ShiftSpec(&r, "shifts.S", lines)); };
}
ReadOne turboValue(std::function<float(const TurboAudio&)> pick) {
    return [pick](const Json& r, std::vector<std::string>* lines) { return pick(TurboAudio(&r, "turbos.T", lines)); };
}

TEST(EngineAudioSpec, AValueThatWillNotDoKeepsItsDefaultAndIsToldOnce) {
    struct Case {
        const char* record;
        ReadOne read;
        float kept;
        const char* line;
    };
    // 1e39 is a valid JSON number but larger than a float can hold, about 3.4e38, so it is told as
    // not finite. In the map row the value 1e308 spoils only the first used element, yet rpmMap[1]
    // is 0.2 and not the record's 0.3, because the whole list is dropped. A stage's message also
    // carries its index.
    const Case cases[] = {
        {R"({"MaxRPM": 1e39})", engineValue([](auto& s) { return s.maxRPM; }), 8000,
         "engines.V8.MaxRPM debe ser un número finito: se usa 8000"},
        {R"({"Master_Vol": "alto"})", engineValue([](auto& s) { return s.masterVol; }), 32767,
         "engines.V8.Master_Vol debe ser un número: se usa 32767"},
        {R"({"PhysicsRPM_Map": [0,1e308,0,0, 0,0.3,0,0, 0,0.5,0,0, 0,0.9,0,0]})", engineValue([](auto& s) { return s.rpmMap[1]; }),
         0.2f, "engines.V8.PhysicsRPM_Map debe ser una lista de al menos 16 números: se usa el valor por omisión"},
        {R"({"ChargeTime": 1e39})", turboValue([](auto& t) { return t.chargeTime; }), 20,
         "turbos.T.ChargeTime debe ser un número finito: se usa 20"},
        {R"({"Up_DisengageFall": [{"time": "x"}]})", shiftValue([](auto& s) { return s.upDisengage.at(0).time; }), 200,
         "shifts.S.Up_DisengageFall[0].time debe ser un número: se usa 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        std::vector<std::string> lines;
        EXPECT_FLOAT_EQ(c.read(Json::parse(c.record), &lines), c.kept);
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        // The message list is optional, and passing null must not change what is read.
        EXPECT_FLOAT_EQ(c.read(Json::parse(c.record), nullptr), c.kept) << "read the same untold";
    }
}

// Every number a float holds is an attribute as it stands: levels past full scale, fades and mixes
// outside 0…1, negative RPM and times, unused map and curve elements of any size. Only the record's
// own floors apply (thresholds and the charge time at least 1).
TEST(AllowanceSound, EngineShiftAndTurboValuesAreReadAsTheyStand) {
    // Serves both as a map and as a curve. The map uses positions 1, 5, 9 and 13, that is -250, 2,
    // 5 and 7; the curve uses the first two of each group, so curve[3] is 2. The huge -1e30 and
    // 3e38 stand in positions neither one uses.
    const char* const curve = "[0,-250,1000,-1000, 1,2,-1e30,3e38, 4,5,0,0, 6,7,0,0]";
    const std::string curved = std::string(R"({"Up_Engage": {}, "Up_Engage_Curve": )") + curve + "}";
    struct Case {
        std::string record;
        ReadOne read;
        float read_as;
    };
    // Two rows meet a floor: a deceleration threshold of 0.25 and a charge time of 0 both become
    // 1. The row that reads stage 18 shows that a long stage list is not cut short before that
    // point.
    const Case cases[] = {
        {R"({"MinRPM": -1})", engineValue([](auto& s) { return s.minRPM; }), -1},
        {R"({"MaxRPM": 3.4e38})", engineValue([](auto& s) { return s.maxRPM; }), 3.4e38f},
        {R"({"Master_Vol": 65534})", engineValue([](auto& s) { return s.masterVol; }), 65534},
        {R"({"VARNOAccelVol": -32768})", engineValue([](auto& s) { return s.accelVol; }), -32768},
        {R"({"VARNO_DECEL_FADE_IN": -0.5})", engineValue([](auto& s) { return s.decelFadeIn; }), -0.5f},
        {R"({"VARNO_DECEL_FADE_OUT": 4})", engineValue([](auto& s) { return s.decelFadeOut; }), 4},
        {R"({"OVRAMix_S_RPM": 1.5})", engineValue([](auto& s) { return s.ovraMixS; }), 1.5f},
        {R"({"DECEL_VARNOMix_L_RPM": -2})", engineValue([](auto& s) { return s.decelVarnoMixL; }), -2},
        {R"({"VARNO_LowPassCutoff": 96000})", engineValue([](auto& s) { return s.lowPassCutoff; }), 96000},
        {R"({"AccelDeltaRPMThreshold": 1e6})", engineValue([](auto& s) { return s.accelThreshold; }), 1e6f},
        {R"({"DecelDeltaRPMThreshold": 0.25})", engineValue([](auto& s) { return s.decelThreshold; }), 1},
        {R"({"Vol_Sputters": 1e9})", engineValue([](auto& s) { return s.sputterVol; }), 1e9f},
        {std::string(R"({"PhysicsRPM_Map": )") + curve + "}", engineValue([](auto& s) { return s.rpmMap[0]; }), -250},
        {std::string(R"({"PhysicsRPM_Map": )") + curve + "}", engineValue([](auto& s) { return s.rpmMap[2]; }), 5},
        {curved, shiftValue([](auto& s) { return s.upEngage.curve[0]; }), 0},
        {curved, shiftValue([](auto& s) { return s.upEngage.curve[1]; }), -250},
        {curved, shiftValue([](auto& s) { return s.upEngage.curve[3]; }), 2},
        {R"({"Up_DisengageFall": [{"rpm": -50000, "time": 1e6}]})", shiftValue([](auto& s) { return s.upDisengage.at(0).rpm; }), -50000},
        {R"({"Up_DisengageFall": [{"rpm": -50000, "time": 1e6}]})", shiftValue([](auto& s) { return s.upDisengage.at(0).time; }), 1e6f},
        {R"({"Up_DisengageFall": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {"rpm": 9}]})",
         shiftValue([](auto& s) { return s.upDisengage.at(18).rpm; }), 9},
        {R"({"Up_Engaging_Attack_Vol": 2})", shiftValue([](auto& s) { return s.upAttackVol; }), 2},
        {R"({"Up_Shift_Sound_Delay": 60})", shiftValue([](auto& s) { return s.upDelay; }), 60},
        {R"({"Down_Shift_Sound_Delay": -1})", shiftValue([](auto& s) { return s.downDelay; }), -1},
        {R"({"Down_Reattach_Scale": 50})", shiftValue([](auto& s) { return s.downReattach; }), 50},
        {R"({"Down_Disengage_Fall_T": -100})", shiftValue([](auto& s) { return s.downFallT; }), -100},
        {R"({"ChargeTime": 0})", turboValue([](auto& t) { return t.chargeTime; }), 1},
        {R"({"ChargeTime": 5e5})", turboValue([](auto& t) { return t.chargeTime; }), 5e5f},
        {R"({"Leak_Rate": -1})", turboValue([](auto& t) { return t.leakRate; }), -1},
        {R"({"Vol_Blowoff2": 65534})", turboValue([](auto& t) { return t.volBlow2; }), 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        std::vector<std::string> lines;
        EXPECT_FLOAT_EQ(c.read(Json::parse(c.record), &lines), c.read_as);
        // Raising a value to its floor is silent too, so the floored rows also expect no message.
        EXPECT_EQ(lines, std::vector<std::string>{});
    }
}

// Every value of every engine, shift and turbo record of the sample, each in turn made hostile:
// the record still reads, and the value is told in one line naming its key, or read as it is.
TEST(EngineAudioSpec, EveryHostileValueOfTheSampleRecordsIsReadOrToldOnce) {
    const Json index = Json::parse(std::ifstream(std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680/sound/sound.json"));
    // Mixes numbers too large for a float with ordinary numbers, texts and empty containers, so
    // that each key meets both the wrong type and the wrong size.
    const Json hostile[] = {1e39, -1e39, 1e308, -1, 0, "NaN", "", Json::array(), Json::object()};
    // The spec objects are built only for the messages they add to lines and are dropped at once.
    const auto read = [](const std::string& section, const std::string& name, const Json& record,
                         std::vector<std::string>& lines) {
        if (section == "engines") EngineAudioSpec(name, record, &lines);
        else if (section == "shifts") ShiftSpec(&record, "shifts." + name, &lines);
        else {
            TurboAudio(&record, "turbos." + name, &lines);
            SoundRecordRead(&record, "turbos." + name, &lines).text("BankName");  // as the library tells it
        }
    };
    // The JSON library keeps signed, unsigned and floating numbers as different types. Folding
    // them into one keeps -1 in place of 0.5 from counting as a change of type.
    const auto kind = [](const Json& v) { return v.is_number() ? Json::value_t::number_float : v.type(); };
    int values = 0;
    // index is const, so looking up a section does not create it; the sample file must hold all
    // three.
    for (const std::string section : {"engines", "shifts", "turbos"})
        for (const auto& [name, record] : index[section].items())
            for (const auto& [key, original] : record.items())
                for (const Json& value : hostile) {
                    SCOPED_TRACE(section + "." + name + "." + key + " = " + value.dump());
                    // A fresh copy each time keeps the other keys at their sample values, so a
                    // message can only come from the key under test.
                    Json changed = record;
                    changed[key] = value;
                    std::vector<std::string> lines;
                    ASSERT_NO_THROW(read(section, name, changed, lines));
                    ASSERT_LE(lines.size(), 1u);
                    // A value of another type than the sample's is never taken without a word.
                    if (kind(value) != kind(original)) {
                        // The reverse is not demanded: a value of the same type may be read
                        // silently, as -1 is for many keys, or be told, as 1e39 is when it does
                        // not fit.
                        EXPECT_EQ(lines.size(), 1u);
                    }
                    if (!lines.empty()) {
                        // Searching backwards from position 0 can only match at the start, so this
                        // tests for a prefix. Messages about an element inside the value, with an
                        // index after the key, pass as well.
                        EXPECT_EQ(lines[0].rfind(section + "." + name + "." + key, 0), 0u) << lines[0];
                    }
                    ++values;
                }
    // Guards against passing without testing anything. With nine hostile values per key, at least
    // 12 keys are needed to get past 100.
    EXPECT_GT(values, 100);
}

TEST(ShiftSpec, AGraphHasSevenPointsScaledByTimeAndRPM) {
    // The curve's four points control a cubic Bézier curve; its x is scaled by the time 200 and
    // its y by the rpm 1000.
    const SFXGraph g = ShiftSpec::graph(ShiftSpec::kFall, 200, 1000);
    ASSERT_EQ(g.pts.size(), 7u);
    // The default curve is nearly a straight fall: its ends are exact.
    EXPECT_FLOAT_EQ(g.pts.front().x, 0);
    EXPECT_FLOAT_EQ(g.pts.front().y, 0);
    EXPECT_FLOAT_EQ(g.pts.back().x, 200);
    EXPECT_FLOAT_EQ(g.pts.back().y, -1000);
    // t = 1/2: (0.125·0 + 0.375·0.33 + 0.375·0.66 + 0.125·1) scaled.
    EXPECT_NEAR(g.pts[3].x, 0.49625f * 200, 1e-3);
    // The middle sample lands at x 99.25 and y -496.25. Reading the graph at that x has to return
    // the same y, and reading outside 0 to 200 holds the nearer end value.
    EXPECT_NEAR(g.pts[3].y, -0.49625f * 1000, 1e-2);
    EXPECT_NEAR(g.value(g.pts[3].x), g.pts[3].y, 1e-2);
    EXPECT_FLOAT_EQ(g.value(-5), 0);
    EXPECT_FLOAT_EQ(g.value(500), -1000);
}

TEST(SFXGraph, InterpolatesBetweenPointsAndStepsToTheLaterOne) {
    const SFXGraph empty;
    EXPECT_FLOAT_EQ(empty.value(3), 0);
    const SFXGraph g{{{0, 10}, {10, 20}, {10, 40}, {20, 0}}};
    // At 5 the value is halfway between 10 and 20. Two points share x 10, which makes a jump, and
    // there the later one wins with 40; at 15 the value is halfway from 40 down to 0. Before the
    // first point and after the last, the end values hold.
    const std::pair<float, float> cases[] = {{-1, 10}, {5, 15}, {10, 40}, {15, 20}, {25, 0}};
    for (const auto& [x, y] : cases) EXPECT_FLOAT_EQ(g.value(x), y) << x;
}

TEST(TurboAudio, TheCeilingGrowsWithRPMAndTheChargeBuildsUnderLoad) {
    const Json record = Json::parse(R"({"ChargeTime": 0.5})");
    EXPECT_FLOAT_EQ(TurboAudio(&record).chargeTime, 1);

    struct Case {
        float rpm, ceiling;
    };
    // Up to 1000 rpm the ceiling is 8 and from 1100 it is 20, with a straight line between: 1050
    // gives 8 + 12 · 0.5 = 14. The 200 steps are enough for the charge to settle at each ceiling.
    for (const Case c : {Case{1000, 8}, Case{900, 8}, Case{1050, 14}, Case{1100, 20}, Case{5000, 20}}) {
        TurboAudio t;
        for (int i = 0; i < 200; ++i) t.step(50, c.rpm, 1.0f / 60);
        EXPECT_FLOAT_EQ(t.charge, c.ceiling) << c.rpm;
    }

    TurboAudio t;
    // At torque 25 one step adds 0.25, so 79 steps give 19.75, just short of the ceiling of 20.
    // The next step reaches it and sets reachedPeak.
    for (int i = 0; i < 79; ++i) t.step(25, 5000, 1.0f / 60);
    EXPECT_NEAR(t.charge, 19.75f, 1e-3);
    EXPECT_FALSE(t.reachedPeak);
    t.step(25, 5000, 1.0f / 60);
    EXPECT_NEAR(t.charge, 20, 1e-3);
    EXPECT_TRUE(t.reachedPeak);
    EXPECT_EQ(t.state, TurboAudio::State::spooling);
    EXPECT_NEAR(t.spoolGain, 1.0f * 10000 / 32767, 1e-5);
    // One step more than 60, so that the second at the peak has surely passed despite rounding in
    // the sum of 1/60 steps. The gain then drops from about 0.305 to 0.183.
    for (int i = 0; i < 61; ++i) t.step(25, 5000, 1.0f / 60);
    EXPECT_NEAR(t.spoolGain, 0.6f * 10000 / 32767, 1e-5) << "quieter after a second at the peak";
}

TEST(TurboAudio, LiftingOffQueuesABlowoffOnlyWhenItIsHeard) {
    TurboAudio t;
    // 50 steps of 0.25 build a charge of 12.5, which is 0.625 of the ceiling of 20.
    for (int i = 0; i < 50; ++i) t.step(25, 5000, 1.0f / 60);
    EXPECT_NEAR(t.spoolPercent, 0.625f, 1e-5);
    t.step(10, 5000, 1.0f / 60);
    EXPECT_EQ(t.state, TurboAudio::State::blowoff);
    ASSERT_TRUE(t.pendingBlowoff);
    EXPECT_EQ(t.pendingBlowoff->id, 1);
    // The boost built before lifting off, not what this step's leak leaves.
    EXPECT_NEAR(t.pendingBlowoff->vol, 0.625f * 26000 / 32767, 1e-5);
    // The blowoff empties the charge in a single step, and the state returns to none on the next
    // one even though the torque is still low.
    EXPECT_FLOAT_EQ(t.charge, 0);
    t.step(10, 5000, 1.0f / 60);
    EXPECT_EQ(t.state, TurboAudio::State::none);

    TurboAudio quiet;
    // Lowers only the volume of the first blowoff sound, giving about 0.002 of full scale. The
    // charge is emptied all the same, so only the sound is left out.
    quiet.volBlow1 = 100;
    for (int i = 0; i < 50; ++i) quiet.step(25, 5000, 1.0f / 60);
    quiet.step(0, 5000, 1.0f / 60);
    EXPECT_FALSE(quiet.pendingBlowoff) << "0.625 · 100 / 32767 is not heard";
    EXPECT_FLOAT_EQ(quiet.charge, 0);

    TurboAudio full;
    // 80 steps reach the peak, and a release from there picks one of two other sounds. Either is
    // accepted, so the test does not depend on which one is picked.
    for (int i = 0; i < 80; ++i) full.step(25, 5000, 1.0f / 60);
    full.step(0, 5000, 1.0f / 60);
    ASSERT_TRUE(full.pendingBlowoff);
    EXPECT_TRUE(full.pendingBlowoff->id == 2 || full.pendingBlowoff->id == 3);
}

TEST(TurboAudio, ATorqueOfExactly20NeitherSpoolsNorBlowsOffAndLeaks) {
    TurboAudio t;
    // With nothing stored, the leak must not push the charge below 0.
    t.step(20, 5000, 1.0f / 60);
    EXPECT_EQ(t.state, TurboAudio::State::none);
    EXPECT_FLOAT_EQ(t.charge, 0);
    for (int i = 0; i < 10; ++i) t.step(25, 5000, 1.0f / 60);
    EXPECT_NEAR(t.charge, 2.5f, 1e-5);
    // Ten steps stored 2.5; this one adds nothing and leaks 0.5. The state stays spooling, since
    // exactly 20 is not yet lifting off, and no blowoff is queued.
    t.step(20, 5000, 1.0f / 60);
    EXPECT_EQ(t.state, TurboAudio::State::spooling);
    EXPECT_NEAR(t.charge, 2.0f, 1e-5);
    EXPECT_FALSE(t.pendingBlowoff);
}

}  // namespace
}  // namespace sorvanne
