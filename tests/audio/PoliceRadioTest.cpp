/*
 * Checks the police radio from the request for a line to the sound that leaves it, along with its
 * settings, signal processing and resampler. say() looks up the event's clips, decides by priority
 * and time whether the line may go, and moves busyUntil; waitIdle() has to come before a look at
 * the route or the line's log. The radio's clock is a variable that the tests move by hand. The
 * last test sends lines through a Bluetooth pad made of a fake link and clock.
 */
#include "audio/RadioTesting.h"
#include "audio/pad/PadBluetoothAudio.h"
#include "audio/pad/Resample.h"
#include "audio/radio/PoliceRadio.h"
#include "audio/radio/RadioDSP.h"
#include "core/Warn.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace sorvanne::test {
namespace {

using nlohmann::json;

// "One": a clip of 22050 samples (clip 0); "Two": two clips of 1000 (1 and 2).
struct PoliceRadioTest : testing::Test {
    // Members are destroyed in reverse order: radio goes first, while the folder, the time and the
    // capture it uses still exist.
    TempFolder t;
    double now = 100;
    std::vector<std::string> lines;
    ReportCapture capture{[this](const std::string& line) { lines.push_back(line); }};
    std::unique_ptr<PoliceRadio> radio;

    PoliceRadioTest() {
        json index = {{"banks", json::array({radioBank(1, 0), radioBank(2, 1), radioBank(3, 2)})},
                      {"events", json::array({radioEvent("One", json::array({json::array({radioPiece(1, true)})})),
                                              radioEvent("Two", json::array({json::array(
                                                                    {radioPiece(2, true), radioPiece(3, true)})}))})}};
        writeRadioFolder(t, index, 3, 1000);
        // Read back from disk because the index built above has no clip entries. Raising the first
        // count to 22050 makes "One" last 1 s at 22050 Hz; the speech data is not rewritten.
        index = json::parse(std::ifstream(t / "radio/radio.json"));
        index["clips"][0][2] = 22050;
        t.write("radio/radio.json", index.dump());
        radio = make(true);
    }
    std::unique_ptr<PoliceRadio> make(bool silent, PoliceRadio::Settings settings = {}, bool log = true) {
        auto r = std::make_unique<PoliceRadio>(settings, log, 1);
        r->clock = [this] { return now; };
        r->silent = silent;
        r->attach(t.path());
        return r;
    }
};

TEST_F(PoliceRadioTest, PriorityDecidesWithinTheBusyWindow) {
    // 1 s of clip plus 0.35 and 0.6 s gives the 1.95 s window.
    EXPECT_TRUE(radio->say("One", 2, {}, 2, false));
    EXPECT_DOUBLE_EQ(radio->busyUntil, 100 + 1.95);
    EXPECT_FALSE(radio->say("One", 2, {}, 2, false));  // same frame, same priority
    EXPECT_DOUBLE_EQ(radio->busyUntil, 100 + 1.95);
    radio->busyUntil = 104;  // a 4 s line
    now = 101;
    // A higher priority breaks in, and its window counts from now: busyUntil falls from 104 to
    // 102.95 instead of being extended. The unknown event after it changes nothing, not even with
    // priority 9.
    EXPECT_TRUE(radio->say("One", 2, {}, 3, false));
    EXPECT_EQ(radio->currentPriority, 3);
    EXPECT_DOUBLE_EQ(radio->busyUntil, 101 + 1.95);
    EXPECT_FALSE(radio->say("Nobody", 2, {}, 9, false));
    EXPECT_DOUBLE_EQ(radio->busyUntil, 101 + 1.95);
}

TEST_F(PoliceRadioTest, AReplyQueuedAfterTheLineStartsBeforeItsWindowCloses) {
    radio->busyUntil = now + 3;
    radio->currentPriority = 9;
    // Being queued, priority 0 is accepted behind 9. The reply starts 0.3 s before the window
    // closes: 3 - 0.3 = 2.7, then 0.35 + 1 s of clip and 0.6, so the new window ends 4.65 s from
    // now.
    EXPECT_TRUE(radio->say("One", 0, {}, 0, true));
    EXPECT_DOUBLE_EQ(radio->busyUntil, now + 2.7 + 1.35 + 0.6);
}

TEST_F(PoliceRadioTest, SilentLinesMoveTheWindowAndAreLoggedButNotPlayed) {
    ASSERT_EQ(lines, std::vector<std::string>{"Radio de la policía: 3 clips (english), 2 eventos"});
    radio->attach(t.path());  // the same folder: nothing again
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(radio->say("Two", 4, {}, 1, false));
    radio->waitIdle();
    EXPECT_EQ(lines.back(), "radio: Two (voz 4) → clips 1,2 · 0.4 s");
    // A silent radio must still advance the window, or later lines would be judged as if the
    // channel were free: 2000 / 22050 is 0.09 s, so about 1.04 s in all.
    EXPECT_DOUBLE_EQ(radio->busyUntil, now + 2000.0 / 22050 + 0.35 + 0.6);
    EXPECT_FALSE(radio->outputOpen());
    EXPECT_EQ(radio->route(), "ninguna");
}

TEST_F(PoliceRadioTest, WithoutDataOrSwitchedOffTheRadioSaysNothing) {
    PoliceRadio::Settings off;
    off.enabled = false;
    EXPECT_FALSE(make(true, off)->say("One", 0, {}, 5, false));
    TempFolder empty;
    PoliceRadio mute({}, true, 1);
    mute.attach(empty.path());
    EXPECT_FALSE(mute.library);
    EXPECT_EQ(lines.back(), "Radio de la policía: no hay " + empty.path().string() + "/radio (vuelve a convertir el disco)");
    EXPECT_FALSE(mute.say("One", 0, {}, 5, false));
    EXPECT_EQ(mute.busyUntil, 0);

    TempFolder broken;
    broken.write("radio/radio.json", "[]");
    PoliceRadio told({}, true, 1);
    told.attach(broken.path());
    EXPECT_FALSE(told.library);
    // rfind() from position 0 matches nothing but a prefix, which leaves the wording of the fault
    // open.
    EXPECT_EQ(lines.back().rfind("Radio de la policía: " + (broken / "radio/radio.json").string() + ": ", 0), 0u)
        << "a file that is there is named with its fault: " << lines.back();
}

// A clip entry without a count lasts nothing; a bank whose clips lie past the index keeps its
// phrase, and its clips last nothing and sound as silence.
TEST_F(PoliceRadioTest, ClipEntriesWithoutACountAndClipsOutsideTheIndexLastNothing) {
    json index = json::parse(std::ifstream(t / "radio/radio.json"));
    index["clips"][1] = json::array({0, 10});
    TempFolder other;
    std::filesystem::create_directories(other / "radio");
    // attach() does nothing for the folder it already has, so each variant of the index gets a
    // folder of its own with the speech file beside it.
    std::filesystem::copy_file(t / "radio/COPSPEECH.BIG", other / "radio/COPSPEECH.BIG");
    other.write("radio/radio.json", index.dump());
    radio->attach(other.path());
    EXPECT_TRUE(radio->library->samples(1).empty());

    // The third bank serves the second half of "Two"; clip 1, the first half, already has no
    // count. Both last 0 s, which leaves 0.95 s of window.
    index["banks"][2]["first"] = 99;
    TempFolder outside;
    std::filesystem::create_directories(outside / "radio");
    std::filesystem::copy_file(t / "radio/COPSPEECH.BIG", outside / "radio/COPSPEECH.BIG");
    outside.write("radio/radio.json", index.dump());
    radio->attach(outside.path());
    EXPECT_TRUE(radio->say("Two", 1, {}, 1, false));
    EXPECT_DOUBLE_EQ(radio->busyUntil, 100 + 0.35 + 0.6) << "only the key-up and the squelch";
    EXPECT_TRUE(radio->library->samples(99).empty());
}

TEST_F(PoliceRadioTest, ALinePlaysOnTheDefaultOutput) {
    // Set before the radio opens its output, since SDL picks its driver when audio starts; the
    // dummy one needs no sound hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PoliceRadio::Settings mac;
    mac.output = "mac";
    auto local = make(false, mac);
    EXPECT_TRUE(local->say("Two", 1, {}, 1, false));
    local->waitIdle();
    EXPECT_TRUE(local->outputOpen());
    EXPECT_EQ(local->route(), "altavoces del equipo");
    EXPECT_EQ(lines.back(), "radio: salida → altavoces del equipo");
}

TEST_F(PoliceRadioTest, AnOutputThatWillNotOpenIsToldAtEachRebuild) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL's dummy driver has a single device: held here, the radio cannot have it.
    std::string error;
    const auto held = platform::AudioOutput::open(std::make_shared<platform::AudioGraph>(), error);
    ASSERT_TRUE(held) << error;
    PoliceRadio::Settings mac;
    mac.output = "mac";
    auto local = make(false, mac);
    testing::internal::CaptureStderr();
    for (int line = 0; line < 3; ++line) {
        // 100 s is far beyond the 1.04 s window, so equal priority is accepted and each line tries
        // the output again. say() still returns true: an output that fails does not refuse the
        // line.
        now += 100;
        EXPECT_TRUE(local->say("Two", 1, {}, 1, false));
        local->waitIdle();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(local->outputOpen());
    EXPECT_EQ(said, "Radio: SDL no arranca: Audio device already open\n"
                    "Radio: SDL no arranca: Audio device already open\n"
                    "Radio: SDL no arranca: Audio device already open\n");
}

TEST(PoliceRadioSettings, StoredValuesAndTheCommandLine) {
    struct Case {
        const char* what;
        std::optional<json> stored;
        std::vector<std::string> arguments;
        bool enabled;
        std::string output;
        float volume;
        bool ambient;
    };
    const json full = {{"enabled", true}, {"output", "mac"}, {"volume", 0.5}, {"ambient", false}};
    json noAmbient = full;
    noAmbient.erase("ambient");
    json wrongType = full;
    wrongType["volume"] = "alto";
    // One missing or mistyped key drops the stored record as a whole. On the command line "off"
    // clears enabled but leaves the output name, "pad" replaces the name, and a flag without a
    // value is ignored.
    const Case cases[] = {
        {"none", std::nullopt, {}, true, "auto", 0.8f, true},
        {"full", full, {}, true, "mac", 0.5f, false},
        {"no ambient: defaults whole", noAmbient, {}, true, "auto", 0.8f, true},
        {"wrong type", wrongType, {}, true, "auto", 0.8f, true},
        {"not an object", json(3), {}, true, "auto", 0.8f, true},
        {"off", full, {"sorvanne", "--radio-out", "off"}, false, "mac", 0.5f, false},
        {"pad", full, {"sorvanne", "--radio-out", "pad"}, true, "pad", 0.5f, false},
        {"trailing", full, {"sorvanne", "--radio-out"}, true, "mac", 0.5f, false},
    };
    for (const Case& c : cases) {
        const PoliceRadio::Settings s = PoliceRadio::readSettings(c.stored, c.arguments);
        EXPECT_EQ(s.enabled, c.enabled) << c.what;
        EXPECT_EQ(s.output, c.output) << c.what;
        EXPECT_EQ(s.volume, c.volume) << c.what;
        EXPECT_EQ(s.ambient, c.ambient) << c.what;
    }
    ScopedEnv env;
    // Cleared first, or a value from the surrounding shell would turn the log on. The flag and the
    // variable each suffice alone.
    env.set("SORVANNE_RADIO_LOG", std::nullopt);
    EXPECT_FALSE(PoliceRadio::logRequested({"sorvanne"}));
    EXPECT_TRUE(PoliceRadio::logRequested({"sorvanne", "--radio-log"}));
    env.set("SORVANNE_RADIO_LOG", "");
    EXPECT_TRUE(PoliceRadio::logRequested({"sorvanne"}));
}

// Through settings.json: one value of another type, or beyond a float, costs the whole record its
// values, told once with the key; an output name of any length is kept.
TEST(PoliceRadioSettings, AStoredValueOfAnotherTypeGivesTheWholeRecordItsDefaults) {
    TempFolder home;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", (home / "data").string());
    // 1e39 is a valid double but beyond the largest float, about 3.4e38. The last case shows the
    // accepted side: the integer 0 serves as a volume, and 100000 characters as a name.
    const struct {
        json stored;
        bool defaulted;
    } cases[] = {
        {{{"enabled", false}, {"output", "mac"}, {"volume", 1e39}, {"ambient", false}}, true},
        {{{"enabled", false}, {"output", "mac"}, {"volume", -1e39}, {"ambient", false}}, true},
        {{{"enabled", false}, {"output", 7}, {"volume", 0.5}, {"ambient", false}}, true},
        {{{"enabled", false}, {"output", std::string(100000, 'x')}, {"volume", 0}, {"ambient", false}}, false},
    };
    for (const auto& c : cases) {
        home.write("data/Sorvanne/settings.json", json{{"policeRadio", c.stored}}.dump());
        testing::internal::CaptureStderr();
        const PoliceRadio::Settings s = PoliceRadio::readSettings(PoliceRadio::storedSettings(), {});
        const std::string told = testing::internal::GetCapturedStderr();
        // The stored enabled and ambient are false and their defaults true, so both must equal
        // `defaulted`.
        EXPECT_EQ(s.enabled, c.defaulted);
        EXPECT_EQ(s.ambient, c.defaulted);
        EXPECT_EQ(s.output, c.defaulted ? "auto" : c.stored["output"].get<std::string>());
        EXPECT_EQ(s.volume, c.defaulted ? 0.8f : 0.0f);
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), c.defaulted ? 1 : 0) << told;
        if (c.defaulted) {
            EXPECT_NE(told.find("«policeRadio» toma todos sus valores por defecto"), std::string::npos) << told;
        }
    }
}

// The volume is a linear gain with no range: every float is kept as written, and nothing is told.
TEST(AllowanceRadio, TheStoredVolumeIsAnyFloat) {
    TempFolder home;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", (home / "data").string());
    // max() and lowest() are the outermost values that must pass. Widening a float to the JSON
    // double loses nothing, so the comparison below can be exact.
    for (const float volume : {1.5f, -1.0f, 0.0f, 100.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()}) {
        SCOPED_TRACE(volume);
        home.write("data/Sorvanne/settings.json",
                   json{{"policeRadio", {{"enabled", true}, {"output", "mac"}, {"volume", volume}, {"ambient", true}}}}.dump());
        testing::internal::CaptureStderr();
        const PoliceRadio::Settings s = PoliceRadio::readSettings(PoliceRadio::storedSettings(), {});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(s.volume, volume);
        EXPECT_EQ(s.output, "mac");
    }
}

// A clip resampled in place is the clip Resample::linear makes; a rate so low that the speech
// would fill the memory is cut at kMaxSpeech, and the signal stays finite.
TEST(AllowanceRadio, LowAndHighRatesResampleAndALongSignalIsCut) {
    std::vector<float> clip(700);
    for (size_t i = 0; i < clip.size(); ++i) clip[i] = float(0.4 * std::sin(double(i) * 0.05));
    for (const int64_t rate : {int64_t(999), int64_t(22050), int64_t(192001), int64_t(4294967296)}) {
        SCOPED_TRACE(rate);
        // 700 samples become 33634 at 999 Hz and 1524 at 22050 Hz; at 4294967296 Hz the quotient
        // rounds to 0 and the minimum of 1 applies.
        const int count = int(std::max(std::round(double(clip.size()) * 48000 / double(rate)), 1.0));
        // Equal seeds give both signals the same noise, so a difference can come only from the
        // resampling.
        SplitMix a(4), b(4);
        EXPECT_EQ(RadioDSP::transmission({clip}, rate, a), RadioDSP::transmission({Resample::linear(clip, count)}, 48000, b));
    }
    SplitMix rng(4);
    // At 1 Hz the 700 samples would grow to 33.6 million. The cut applies to the speech, and the
    // fixed 12960 samples still come on top.
    const std::vector<float> cut = RadioDSP::transmission({clip}, 1, rng);
    ASSERT_EQ(cut.size(), RadioDSP::kMaxSpeech + 12960);
    EXPECT_TRUE(std::all_of(cut.begin(), cut.end(), [](float x) { return std::isfinite(x); }));
}

TEST(RadioDSP, SignalLengthsFollowTheClips) {
    struct Case {
        std::vector<size_t> clips;
        int rate;
        size_t length;
    };
    // 12960 samples, 0.27 s at 48000 Hz, are added whatever the speech, even with no clip. Between
    // two clips lie 1920 samples, 40 ms. The first case grows from 22050 to 48000 samples by
    // resampling.
    const Case cases[] = {
        {{22050}, 22050, 48000 + 12960},
        {{1000, 1000}, 48000, 1000 + 1920 + 1000 + 12960},
        {{0, 1000}, 48000, 1920 + 1000 + 12960},  // an empty clip still has its gap
        {{}, 22050, 12960},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<float>> clips;
        for (const size_t n : c.clips) clips.emplace_back(n, 0.1f);
        SplitMix rng(3);
        EXPECT_EQ(RadioDSP::transmission(clips, c.rate, rng).size(), c.length);
    }
}

TEST(RadioDSP, AFixedSeedGivesAFixedSignalAndAdvancesTheGenerator) {
    const std::vector<std::vector<float>> clips = {std::vector<float>(500, 0.3f)};
    SplitMix a(9), b(9);
    const auto one = RadioDSP::transmission(clips, 48000, a), two = RadioDSP::transmission(clips, 48000, b);
    EXPECT_EQ(one, two);
    EXPECT_EQ(a.state, b.state);
    // SplitMix adds this constant to its state at each draw, so the signal uses one draw per
    // output sample: 500 + 12960. An extra draw would shift whatever the generator yields
    // afterwards.
    EXPECT_EQ(a.state, SplitMix(9).state + (500 + 12960) * 0x9E3779B97F4A7C15ull);
    for (const float x : one) ASSERT_LE(std::fabs(x), 0.85f);
}

// The band of a radio: tones at one level come through at 1 kHz, far weaker at 100 Hz and 8 kHz.
TEST(RadioDSP, TheTransmissionKeepsTheVoiceBand) {
    auto level = [](double hz) {
        std::vector<float> tone(48000);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.3 * std::sin(2 * std::numbers::pi * hz * double(i) / 48000));
        SplitMix rng(1);
        const auto out = RadioDSP::transmission({tone}, 48000, rng);
        double sum = 0;
        // The middle of the speech: past the filters' settling, away from the bursts.
        for (size_t i = 4320 + 12000; i < 4320 + 36000; ++i) sum += double(out[i]) * out[i];
        // Mean power in decibels, so 10 lower is a tenth of the power. The half second of 24000
        // samples holds whole cycles of the three tones, which keeps their phase out of the
        // result.
        return 10 * std::log10(sum / 24000);
    };
    const double mid = level(1000);
    EXPECT_LT(level(100), mid - 10);
    EXPECT_LT(level(8000), mid - 10);
}

TEST(Resample, LinearKeepsTheEndsAndInterpolates) {
    struct Case {
        std::vector<float> x;
        int n;
        std::vector<float> out;
    };
    // The ends map to the ends with a step of (size - 1) / (n - 1): five samples to three gives 2,
    // hence 0, 4, 8. For n = 1 that quotient does not exist and the first sample is returned; an
    // empty input yields zeros.
    const Case cases[] = {
        {{}, 3, {0, 0, 0}},
        {{5}, 2, {5, 5}},
        {{1, 2}, 0, {}},
        {{1, 2, 3}, 3, {1, 2, 3}},
        {{0, 1}, 5, {0, 0.25f, 0.5f, 0.75f, 1}},
        {{0, 2, 4, 6, 8}, 3, {0, 4, 8}},
        {{3, 7}, 1, {3}},
    };
    for (const Case& c : cases) EXPECT_EQ(Resample::linear(c.x, c.n), c.out) << c.x.size() << "→" << c.n;
    // 441 * 48000 / 22050 = 960. The minimum of one sample does not hold for an empty input, which
    // stays empty.
    EXPECT_EQ(Resample::rate(std::vector<float>(441, 1), 22050, 48000).size(), 960u);
    EXPECT_EQ(Resample::rate(std::vector<float>(3, 1), 48000, 1).size(), 1u);  // at least one
    EXPECT_EQ(Resample::rate({1, 2}, 32000, 32000), (std::vector<float>{1, 2}));
    EXPECT_TRUE(Resample::rate({}, 1, 2).empty());
}

}  // namespace
}  // namespace sorvanne::test

namespace sorvanne::test {
namespace {

struct CountingLink : PadBluetoothAudio::Link {
    int sent = 0;
    int answer = 0;
    int send(const std::vector<uint8_t>&) override {
        ++sent;
        return answer;
    }
};

// Keeps the tick for the test to call, so no audio report leaves until the test asks for it.
struct ManualClock : PadBluetoothAudio::Clock {
    std::function<bool()> tick;
    void start(double, std::function<bool()> t) override { tick = std::move(t); }
    void stop() override { tick = nullptr; }
};

TEST_F(PoliceRadioTest, LinesGoToABluetoothPadUntilItFails) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto link = std::make_shared<CountingLink>();
    auto clock = std::make_unique<ManualClock>();
    // Taken before the move: the pad owns the clock from then on, and the pointer is good as long
    // as the pad lives.
    ManualClock* ticks = clock.get();
    std::string errors;
    PadBluetoothAudio pad({.open = [] { return true; },
                           .changes = [] { return 0u; },
                           .find = [&] { return std::vector<PadBluetoothAudio::Pad>{{link, PadBluetoothAudio::Kind::dualShock4, "mando"}}; },
                           .error = [&](const std::string& line) { errors += line; }},
                          std::move(clock));
    auto r = std::make_unique<PoliceRadio>(PoliceRadio::Settings{.volume = 0.6f}, true, 1);
    r->clock = [this] { return now; };
    // A plain pointer: pad is declared before r and so outlives it.
    r->padSpeaker = &pad;
    r->attach(t.path());
    EXPECT_FLOAT_EQ(pad.volume, 0.6f);
    ASSERT_TRUE(r->say("Two", 1, {}, 1, false));
    r->waitIdle();
    EXPECT_EQ(r->route(), "mando por Bluetooth (DualShock 4)");
    EXPECT_FALSE(r->outputOpen());
    EXPECT_EQ(link->sent, 1);  // the set-up report; the clock has not ticked yet
    ASSERT_TRUE(ticks->tick);

    link->answer = -1;
    // Five failures in a row switch the pad off, and the set-up report before them had succeeded,
    // so five ticks are needed. A tick that returns false ends the run.
    for (int i = 0; i < 5 && ticks->tick; ++i)
        if (!ticks->tick()) ticks->tick = nullptr;
    EXPECT_TRUE(pad.failed());
    EXPECT_NE(errors.find("desactivada"), std::string::npos);
    now += 100;
    // The pad has failed, so the same request now goes to the computer's output, which had stayed
    // closed while the pad worked.
    ASSERT_TRUE(r->say("Two", 1, {}, 1, false));
    r->waitIdle();
    EXPECT_EQ(r->route(), "altavoces del equipo");
    EXPECT_TRUE(r->outputOpen());
}

}  // namespace
}  // namespace sorvanne::test
