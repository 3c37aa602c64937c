/*
 * Builds small radio folders on disk, loads them with RadioLibrary and checks how an event name, a
 * voice and parameters become a list of clip numbers, and how those numbers become samples. The
 * path runs from event to wording, from each piece's phrase to a bank, and from the bank to one of
 * its clips. The fixture tests share one well-formed index; the others write their own to see what
 * is tolerated, what is reported on stderr and what stops the load. Choices are random, so they
 * are tested as the set of outcomes over many seeds.
 */
#include "audio/RadioTesting.h"
#include "audio/radio/RadioLibrary.h"

#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <thread>

namespace sorvanne::test {
namespace {

using nlohmann::json;

// Phrase 10: four voices (clips 0–3); phrases 20–22: one clip each (10–12); phrase 30: a bank of
// three variants by parameter 2 (clips 20–22); phrase 40: a bank without variants.
json fixtureIndex() {
    // The clip numbers differ from bank to bank, so a result tells by itself which phrase, voice
    // and variant was chosen. Phrase 99, used by the events below, has no bank on purpose.
    json banks = json::array();
    for (int v = 0; v < 4; ++v) banks.push_back(radioBank(10, v));
    for (int p = 0; p < 3; ++p) banks.push_back(radioBank(20 + p, 10 + p));
    json variants = radioBank(30, 20, 3);
    variants["dims"] = 1;
    // One row for each variant, holding the value it wants for parameter 2: clip 20 wants 0, while
    // clips 21 and 22 both want 1 and so remain a random choice between them.
    variants["values"] = json::array({json::array({0}), json::array({1}), json::array({1})});
    banks.push_back(variants);
    banks.push_back(radioBank(40, 30, 0));
    json events = json::array({
        radioEvent("Voice", json::array({json::array({radioPiece(10, true)})})),
        radioEvent("Cond", json::array({json::array({radioPiece(20, true, json::array({json::array({2, 2})}))}),
                                        json::array({radioPiece(21, true, json::array({json::array({2, 1})}))}),
                                        json::array({radioPiece(22, true, json::array({json::array({2, -1})}))})})),
        radioEvent("Variant", json::array({json::array({radioPiece(30, true, json::array({json::array({2, -1})}))})})),
        radioEvent("Gap", json::array({json::array({radioPiece(20, true), radioPiece(99, true)}),
                                       json::array({radioPiece(40, true)}), json::array(),
                                       json::array({radioPiece(21, false), radioPiece(22, false)})})),
        radioEvent("Nothing", json::array({json::array({radioPiece(99, true)})})),
    });
    return {{"banks", banks}, {"events", events}};
}

// The folder gets 70 clips, more than the 64 the cache holds, so that the cache tests can push
// clips out. The banks need only the numbers up to 30.
struct RadioLibraryTest : testing::Test {
    TempFolder t;
    std::shared_ptr<RadioLibrary> library;
    RadioLibraryTest() {
        writeRadioFolder(t, fixtureIndex(), 70);
        library = RadioLibrary::load(t.path());
    }
    // Every line the event gives over many generators.
    std::set<std::vector<int>> lines(const std::string& name, const RadioParams& params, int voice = 0) {
        std::set<std::vector<int>> seen;
        // Fixed seeds make the result repeatable, and 64 of them are plenty to meet each of the
        // two or three outcomes a test expects. A seed that gives no line adds nothing, so an
        // empty set means that none of them could speak.
        for (uint64_t seed = 0; seed < 64; ++seed) {
            SplitMix rng(seed);
            if (auto clips = library->line(name, voice, params, rng)) seen.insert(*clips);
        }
        return seen;
    }
};

// The phrase table holds positions in the bank list, not clip numbers; for phrase 10 the two
// happen to be equal. The voice count of 4 comes from that phrase, which has the most banks.
TEST_F(RadioLibraryTest, IndexTablesAndVoices) {
    ASSERT_TRUE(library);
    EXPECT_EQ(library->lang(), "english");
    EXPECT_EQ(library->index().clips.size(), 70u);
    EXPECT_EQ(library->banksByPhrase().at(10), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(library->eventsByName().size(), 5u);
    EXPECT_EQ(library->voices(), 4);
    EXPECT_EQ(library->clipSamples(5), 100);
}

// A condition is a parameter key and a bit mask, and a value passes when its bit is set. For value
// 1 the bit is 2: mask 2 has it, so clip 10 stays; mask 1 lacks it, so clip 11 goes; mask -1 has
// all bits set, so clip 12 stays. If no wording is left, the conditions are dropped rather than
// the line.
TEST_F(RadioLibraryTest, ConditionsChooseTheWordings) {
    struct Case {
        RadioParams params;
        std::set<std::vector<int>> lines;
    };
    const Case cases[] = {
        {{{2, 1}}, {{10}, {12}}},        // [2, 2] passes 1
        {{{2, 0}}, {{11}, {12}}},        // [2, 2] fails 0
        {{}, {{10}, {11}, {12}}},        // no key 2: every condition passes
        {{{2, 70}}, {{12}}},             // 64 and above: only a negative mask
        {{{2, -1}}, {{10}, {11}, {12}}}, // every wording fails: all of them are candidates
        {{{3, 5}}, {{10}, {11}, {12}}},  // other keys do not matter
    };
    for (const Case& c : cases) EXPECT_EQ(lines("Cond", c.params), c.lines) << c.params.size();
}

// A voice beyond the phrase's banks wraps round: with four banks, voice 5 takes position 5 % 4 = 1
// and says clip 1. Each set has a single member because nothing is left to chance once the voice
// is known.
TEST_F(RadioLibraryTest, TheSpeakersVoicePicksTheBank) {
    EXPECT_EQ(lines("Voice", {}, 5), (std::set<std::vector<int>>{{1}}));
    EXPECT_EQ(lines("Voice", {}, 3), (std::set<std::vector<int>>{{3}}));
}

// Narrowing never leaves a line unsaid: value 7 matches no row and a missing parameter gives
// nothing to compare, and in both cases the whole bank stays open. Value 1 keeps the second and
// third variants, clips 20 + 1 and 20 + 2.
TEST_F(RadioLibraryTest, VariantValuesNarrowTheChoice) {
    EXPECT_EQ(lines("Variant", {{2, 1}}), (std::set<std::vector<int>>{{21}, {22}}));
    EXPECT_EQ(lines("Variant", {{2, 0}}), (std::set<std::vector<int>>{{20}}));
    EXPECT_EQ(lines("Variant", {{2, 7}}), (std::set<std::vector<int>>{{20}, {21}, {22}}));
    EXPECT_EQ(lines("Variant", {}), (std::set<std::vector<int>>{{20}, {21}, {22}}));
}

// One piece that cannot be said rules out its whole wording: the first has a good phrase 20, but
// clip 10 must not be heard without the rest. All 64 seeds must end at the last wording, whichever
// one they try first.
TEST_F(RadioLibraryTest, WordingsThatCannotBeSaidGiveWayToTheNext) {
    // A phrase without banks, a bank without variants and a wording without pieces are passed
    // over; the two-piece wording is said in random voices of single banks.
    EXPECT_EQ(lines("Gap", {}), (std::set<std::vector<int>>{{11, 12}}));
    EXPECT_TRUE(lines("Nothing", {}).empty());
}

// The generator's state still equals its seed, so the name is looked up before any number is
// drawn. A misspelt event therefore does not shift the random choices that follow it.
TEST_F(RadioLibraryTest, AnUnknownEventLeavesTheGeneratorAlone) {
    SplitMix rng(42);
    EXPECT_FALSE(library->line("NoSuchEvent", 0, {}, rng));
    EXPECT_EQ(rng.state, 42u);
}

// Clips leave in the order they were decoded. Clips 0 to 63 fill the 64 places, and clip 64 then
// pushes out clip 0, although it was asked for just before.
TEST_F(RadioLibraryTest, TheCacheKeepsTheLast64ClipsDecoded) {
    const std::vector<float> first = library->samples(0);
    ASSERT_EQ(first.size(), 100u);
    EXPECT_FLOAT_EQ(first[0], 1200.0f / 32768.0f);
    for (int clip = 1; clip <= 64; ++clip) {
        // This has to come before the new clip is read. Asked for after clip 64, clip 0 would be
        // decoded anew and push out clip 1, and the checks below would fail.
        library->samples(0);  // a hit does not refresh its place
        EXPECT_EQ(library->samples(clip).size(), 100u);
    }
    EXPECT_FALSE(library->cached(0));
    EXPECT_TRUE(library->cached(1));
    EXPECT_TRUE(library->cached(64));
    // The numbers just outside the table on either side: they give no samples and must not take a
    // place in the cache.
    for (const int clip : {-1, 70}) {
        EXPECT_TRUE(library->samples(clip).empty());
        EXPECT_FALSE(library->cached(clip));
    }
}

// Eight threads ask for the same clip while it may not be cached yet, so several can be decoding
// it at once. A second entry for it would use up a place and show below as clip 5 being pushed out
// too soon.
TEST_F(RadioLibraryTest, AClipDecodedOnSeveralThreadsAtOnceEntersTheCacheOnce) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { library->samples(5); });
    for (std::thread& thread : threads) thread.join();
    // The sum is exact: clip 5, the 60 clips from 10 to 69 and the 3 from 6 to 8 make 64, a full
    // cache with nothing pushed out. One more clip would remove clip 5 even with correct code.
    for (int clip = 10; clip < 70; ++clip) library->samples(clip);
    for (int clip = 6; clip < 9; ++clip) library->samples(clip);
    // 64 distinct clips entered: clip 5 is still the oldest of them.
    EXPECT_TRUE(library->cached(5));
}

TEST(RadioLibrary, ShortOrOutlyingClipEntriesAreEmptyClips) {
    TempFolder t;
    const Bytes clip = pcmSpeechClip({std::vector<int16_t>(50, 7)});
    json index = fixtureIndex();
    // Four entries in turn: one without a sample count, a good one, one that starts far past the
    // end of the file, and one whose length runs past it. The shift is done in 64 bits because 1
    // << 40 does not fit an int.
    index["clips"] = json::array({json::array({0, clip.size()}), json::array({0, clip.size(), 50}),
                                  json::array({int64_t(1) << 40, 10, 50}), json::array({0, int64_t(1) << 40, 50})});
    // The index brings its own clip table, so the count of 0 is not used; the 50 is, as it sets
    // the samples in the file to the number the entries name.
    writeRadioFolder(t, index, 0, 50);
    const auto library = RadioLibrary::load(t.path());
    ASSERT_TRUE(library);
    EXPECT_TRUE(library->samples(0).empty());
    EXPECT_EQ(library->clipSamples(0), 0);
    EXPECT_EQ(library->samples(1).size(), 50u);
    EXPECT_TRUE(library->samples(2).empty());
    EXPECT_EQ(library->samples(3).size(), 50u);  // cut by the file's end
}

TEST(RadioLibrary, BanksWhoseClipsAreNotInTheTableStayInTheirPhraseAndAreSaid) {
    TempFolder t;
    json negativeDims = radioBank(6, 0);
    negativeDims["dims"] = -2;
    // With three clips in the table, 0 to 2 are valid. A bank's last clip is first + count - 1, so
    // the third bank reaches 2 + 2 - 1 = 3, one too far. The bank with negative dims is loaded
    // without a message.
    json index = {{"banks", json::array({radioBank(1, 0), radioBank(2, 5), radioBank(3, 2, 2), radioBank(4, -1),
                                         radioBank(5, 0, -3), negativeDims, radioBank(2, 1)})},
                  {"events", json::array({radioEvent("Far", json::array({json::array({radioPiece(2, true)})})),
                                          radioEvent("None", json::array({json::array({radioPiece(5, true)})}))})}};
    writeRadioFolder(t, index, 3);
    testing::internal::CaptureStderr();
    const auto library = RadioLibrary::load(t.path());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(library);
    const std::string file = (t / "radio/radio.json").string();
    // The whole text is compared, so it also fixes the order of the messages, their zero-based
    // bank positions and the absence of any others.
    EXPECT_EQ(err, file + ": banks[1]: sus clips 5…5 no están en la tabla de 3 clips; suenan en silencio\n" + file +
                       ": banks[2]: sus clips 2…3 no están en la tabla de 3 clips; suenan en silencio\n" + file +
                       ": banks[3]: sus clips -1…-1 no están en la tabla de 3 clips; suenan en silencio\n" + file +
                       ": banks[4]: count -3 no puede ser negativo; una frase que lo elija no se dice\n");
    EXPECT_EQ(library->banksByPhrase().size(), 6u);
    EXPECT_EQ(library->banksByPhrase().at(2), (std::vector<int>{1, 6})) << "in file order, the outlying bank first";
    EXPECT_EQ(library->voices(), 2);
    // The speaker's voice picks by position: voice 0 the outlying bank, whose clip is silence.
    SplitMix rng(1);
    // Keeping the outlying bank is what leaves the voices in place: if it were dropped, voice 1
    // would wrap round to the only bank left and both voices would say clip 1.
    const std::optional<std::vector<int>> outlying = library->line("Far", 0, {}, rng), inside = library->line("Far", 1, {}, rng);
    ASSERT_TRUE(outlying && inside);
    EXPECT_EQ(*outlying, std::vector<int>{5});
    EXPECT_TRUE(library->samples(5).empty());
    EXPECT_EQ(*inside, std::vector<int>{1});
    EXPECT_FALSE(library->line("None", 0, {}, rng)) << "a bank without variants says nothing";
}

// Any whole rate is the clips' rate as written; one no clip can play at (0 Hz or below) is told
// and the clips are taken at the radio's own 48000 Hz, unresampled.
TEST(AllowanceRadio, TheSampleRateIsAnyWholeNumber) {
    const struct {
        // 64-bit on both sides, since two of the rates do not fit in 32 bits: 4294967296 is 2 to
        // the 32nd and would turn into 0 if it were cut.
        int64_t written, used;
        bool told;
    } cases[] = {
        {1, 1, false}, {999, 999, false}, {192001, 192001, false}, {4294967296, 4294967296, false},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), false},
        {0, 48000, true}, {-5, 48000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        TempFolder t;
        writeRadioFolder(t, json{{"sampleRate", c.written}}, 1);
        testing::internal::CaptureStderr();
        const auto library = RadioLibrary::load(t.path());
        const std::string told = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(library);
        EXPECT_EQ(library->index().sampleRate, c.used);
        EXPECT_EQ(told.find("radio.json: sampleRate " + std::to_string(c.written)) != std::string::npos, c.told) << told;
        // Counting line ends catches other messages as well: an accepted rate must load without a
        // word, and a refused one is reported once, not again for each clip.
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), c.told ? 1 : 0) << told;
    }
}

// Unlike a clip entry that is merely too short, which loads as an empty clip, an entry of the
// wrong type refuses the whole library. The reason must name both the file and the field, so each
// case gives a piece of text to look for.
TEST(RadioLibrary, UnusableDataMakesNoLibraryAndSaysWhy) {
    struct Case {
        const char* what;
        std::string json;
        std::string says;
    };
    const Case cases[] = {
        {"not JSON", "{", "no es JSON"},
        {"no events", R"({"lang": "x", "sampleRate": 22050, "clips": [], "banks": []})", "events"},
        {"rate not whole", R"({"lang": "x", "sampleRate": 22050.5, "clips": [], "banks": [], "events": []})", "sampleRate"},
        {"clip text", R"({"lang": "x", "sampleRate": 22050, "clips": [["a"]], "banks": [], "events": []})", "clips"},
    };
    for (const Case& c : cases) {
        TempFolder t;
        writeRadioFolder(t, json::object(), 1);
        // Written over a folder that is otherwise complete, so the speech file is in place and the
        // refusal can come only from this text.
        t.write("radio/radio.json", c.json);
        std::string why;
        EXPECT_FALSE(RadioLibrary::load(t.path(), &why)) << c.what;
        EXPECT_NE(why.find("radio.json"), std::string::npos) << c.what << ": " << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
    }
    TempFolder t;
    writeRadioFolder(t, json::object(), 1);
    // The reverse case: the index is good and the speech file is gone, so the reason must name
    // that file. The last check below leaves out the reason, which is optional, and uses a folder
    // that does not exist.
    std::filesystem::remove(t / "radio/COPSPEECH.BIG");
    std::string why;
    EXPECT_FALSE(RadioLibrary::load(t.path(), &why));
    EXPECT_NE(why.find("COPSPEECH.BIG"), std::string::npos) << why;
    EXPECT_FALSE(RadioLibrary::load(t / "nowhere"));
}

}  // namespace
}  // namespace sorvanne::test
