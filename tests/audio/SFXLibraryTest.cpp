/*
 * Builds small sound folders on disk, loads them through SFXLibrary and checks the decoded
 * samples, the lookups in the index and the exact messages on stderr. sound.json says which banks,
 * cars and stitches exist, and the bank files hold the coded bytes; a sample is decoded on first
 * request and then served from a cache. Failures come back as null with one message per fault, so
 * many tests ask twice inside one stderr capture and expect a single line. A changed index takes
 * effect only after write() and a new load().
 */
#include "audio/sfx/SFXLibrary.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// VAG blocks with filter 0 and shift 12: each code is its own sample value.
std::string vagBlocks(int blocks, uint8_t codes) {
    // Each block is 16 bytes: a header, a zero flag byte and 14 bytes of two codes each, so 28
    // samples. Codes are signed nibbles: 0x77 gives 28 samples of 7, and 0xDD gives −3, since 13 −
    // 16 = −3.
    std::string b;
    for (int i = 0; i < blocks; ++i) {
        b += std::string{char(0x0C), 0};
        b += std::string(14, char(codes));
    }
    return b;
}

// A sound folder: one VAG bank of sounds at known places, an index around it.
struct SoundFolder {
    TempFolder t;
    // Initialised from t, so t must stay declared before it.
    fs::path root = t.path();
    // A bank entry has eight values, among them its number, codec, rate in Hz, sample count, the
    // list of byte offsets where each channel starts, and the loop's start and end, with −1 for no
    // end. THREE.ABK is well formed; each entry of FAULTS.ABK strains one rule. The other sections
    // mix usable values with ones of the wrong type, to show that a bad one does not take its
    // neighbours with it.
    nlohmann::json index = nlohmann::json::parse(R"({
        "banks": {
            "A/THREE.ABK": {"sounds": [
                [0, "vag", 22050, 56, 0, [0], 0, -1],
                [1, "vag", 22050, 4000, 0, [0, 2288], 100, 9999],
                [2, "vag", 11025, 28, 0, [2288], 5, -1]]},
            "A/FAULTS.ABK": {"sounds": [
                [0, "vag", 22050, 56, 0, [0], 0],
                [1, "vag", 22050, -1, 0, [0], 0, -1],
                [2, "vag", 0, 56, 0, [0], 0, -1],
                [3, "vag", 22050, 2000000, 0, [0], 0, -1],
                [4, "vag", 22050, 56, 0, [32], 0, -1],
                [5, "xa2", "22050", 28, 0, [0], 0, -1],
                [6, "vag", 22050, 28, 0, [0, "x"], 0, -1],
                [7, "vag", 22050, 28, 0, [0, 0, 0, 0, 0, 0, 0, 0, 0], 0, -1],
                [8, "vag", 22050, 28, 0, [0, 9223372036854775800], 0, -1],
                [9, "xa2", 22050, 28, 0, [0, 9223372036854775800], 0, -1],
                [10, "vag", 22050, 56, 0, [0, 40], 0, -1]]},
            "../OUTSIDE.ABK": {"sounds": [[0, "vag", 22050, 28, 0, [0], 0, -1]]},
            "NOT_A_BANK.ABK": {"sounds": [[0, "vag", 22050, 28, 0, [0], 0, -1], 5]}
        },
        "varnos": {"V/BANK.VRN": {}, "V/ALSO.VRN": 3},
        "cars": {"bmwm3gtr": {"engine": "E", "class": "CAR"}, "Mixed": {"engine": "M"}, "bad": 4},
        "global": {"misc": [null, "Y/FX_HELICOPTER_MB.ABK", "X/TRAFFIC_MB.ABK", "X/FX_HELICOPTER_2.ABK"],
                   "wind": ["W/WIND.ABK", 7], "bad": "W/WIND.ABK"},
        "stitches": [{"name": "CRASH1", "refs": [[1, 2, 3, 4, 5, 6, 7]]}, 3,
                     {"name": 9, "refs": [[1, "x"]], "volume": 100}],
        "engines": 5
    })");

    SoundFolder() {
        // 4004 samples of 7, then as many of −3 from byte 2288.
        t.write("sound/A/THREE.ABK", vagBlocks(143, 0x77) + vagBlocks(143, 0xDD));
        // 3 blocks of 16 bytes: the 48 that the messages about this bank quote.
        t.write("sound/A/FAULTS.ABK", vagBlocks(2, 0x77) + vagBlocks(1, 0x11));
        // Lies beside the sound folder, where "../OUTSIDE.ABK" leads, so refusing it cannot be put
        // down to a missing file.
        t.write("OUTSIDE.ABK", vagBlocks(1, 0x77));
        write();
    }
    void write() const { t.write("sound/sound.json", index.dump()); }
    // Every call gives a new library with an empty cache that reads the index as it stands on
    // disk.
    std::shared_ptr<SFXLibrary> load() const { return SFXLibrary::load(root); }
};

TEST(SFXLibrary, SoundsDecodeToTheirChannelsAverage) {
    SoundFolder f;
    const auto lib = f.load();
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->soundCount("A/THREE.ABK"), 3);
    // One entry that is not a list, the 5, costs the bank all its sounds.
    EXPECT_EQ(lib->soundCount("NOT_A_BANK.ABK"), 0);
    EXPECT_FALSE(lib->sample("A/THREE.ABK", 3));
    EXPECT_FALSE(lib->sample("A/THREE.ABK", -1));
    EXPECT_FALSE(lib->sample("NO/SUCH.ABK", 0));

    const auto mono = lib->sample("A/THREE.ABK", 0);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->rate, 22050);
    // Exact comparison works because 7 / 32768 has an exact float value.
    EXPECT_EQ(mono->data, std::vector<float>(56, 7.0f / 32768));
    EXPECT_FALSE(mono->loop);

    // Stereo: (left + right) / 2 / 32768; the loop end past the count stops at the last sample.
    const auto stereo = lib->sample("A/THREE.ABK", 1);
    ASSERT_TRUE(stereo);
    ASSERT_EQ(stereo->data.size(), 4000u);
    for (const float v : stereo->data) ASSERT_FLOAT_EQ(v, (7.0f - 3.0f) / 2 / 32768);
    // The end of 9999 is held to the last index of 4000 samples, 3999.
    EXPECT_EQ(stereo->loop, std::pair(100, 3999));

    // A loop start without a loop end is no loop.
    const auto third = lib->sample("A/THREE.ABK", 2);
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->loop);
    EXPECT_EQ(third->data, std::vector<float>(28, -3.0f / 32768));

    // Served from the cache once decoded: the bank file is not needed again.
    fs::remove(f.root / "sound/A/THREE.ABK");
    // Equality of pointers: the same decoded object comes back, not an equal copy. The new library
    // in the next line has nothing cached, needs the file and fails.
    EXPECT_EQ(lib->sample("A/THREE.ABK", 1), stereo);
    EXPECT_FALSE(f.load()->sample("A/THREE.ABK", 1));
}

TEST(SFXLibrary, EntriesThatCannotBeSoundsFail) {
    SoundFolder f;
    const auto lib = f.load();
    ASSERT_TRUE(lib);
    // These are refused outright because no length, rate or channel list can be made of them.
    // Entries that merely run past the bank are not in this list: they play what there is.
    const std::pair<int, const char*> failing[] = {{0, "seven values"}, {1, "negative count"}, {2, "rate 0"},
                                                   {5, "rate as text"}, {6, "offset as text"}};
    for (const auto& [index, what] : failing) EXPECT_FALSE(lib->sample("A/FAULTS.ABK", index)) << what;
    // More samples than the whole bank could hold: what the bank holds plays, then silence, and
    // the cut is told once with the bank and where it runs out.
    testing::internal::CaptureStderr();
    const auto longer = lib->sample("A/FAULTS.ABK", 3);
    EXPECT_EQ(lib->sample("A/FAULTS.ABK", 3), longer);
    // 2000000 samples need 71429 blocks of 28, and 71429 × 16 = 1142864 bytes. The message appears
    // once for the two calls above.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sonido: " + (f.root / "sound/A/FAULTS.ABK").string() +
                  ": byte 48: el sonido 3 pide 1142864 bytes desde el byte 0 y el banco tiene 48; lo que falta suena "
                  "en silencio\n");
    ASSERT_TRUE(longer);
    ASSERT_EQ(longer->data.size(), 2000000u);
    // Samples 0–55 come from the two blocks of 7, 56–83 from the block of 1, and everything from
    // 84 on is the silence that fills the count.
    EXPECT_FLOAT_EQ(longer->data[55], 7.0f / 32768);
    EXPECT_FLOAT_EQ(longer->data[56], 1.0f / 32768);
    EXPECT_EQ(longer->data[84], 0.0f);
    EXPECT_EQ(longer->data.back(), 0.0f);
    // A bank named out of the sound folder is not read, though the file is there.
    EXPECT_EQ(lib->soundCount("../OUTSIDE.ABK"), 1);
    EXPECT_FALSE(lib->sample("../OUTSIDE.ABK", 0));
    EXPECT_FALSE(lib->varno("../OUTSIDE.ABK"));
    EXPECT_FALSE(lib->varno("/etc/passwd"));
    // A folder or a pipe where a bank should be is no bank, and reading it never waits.
    f.index["banks"]["A/PIPE.ABK"] = f.index["banks"]["A/THREE.ABK"];
    f.index["banks"]["A/FOLDER.ABK"] = f.index["banks"]["A/THREE.ABK"];
    f.write();
    // A plain open for reading on a pipe that nobody writes to would block, and the test would
    // hang here instead of failing.
    ASSERT_EQ(mkfifo((f.root / "sound/A/PIPE.ABK").c_str(), 0600), 0);
    fs::create_directories(f.root / "sound/A/FOLDER.ABK");
    const auto again = f.load();
    EXPECT_FALSE(again->sample("A/PIPE.ABK", 0));
    EXPECT_FALSE(again->sample("A/FOLDER.ABK", 0));
    EXPECT_FALSE(again->varno("A/PIPE.ABK"));
}

TEST(SFXLibrary, AnEntryThatIsNoSoundIsToldOnceWithItsPlace) {
    SoundFolder f;
    const auto lib = f.load();
    // Index of the entry and the tail of its message. The bracketed number in the tail is the
    // position of the faulty value within the entry: 2 is the rate, 3 the count, 5 the channel
    // offsets.
    const std::pair<int, std::string> cases[] = {
        {0, " tiene 7 valores y necesita 8"},
        {1, "[3]: -1 muestras no es una cuenta"},
        {2, "[2]: 0 Hz no es una frecuencia"},
        {5, "[2] debe ser un número entero de 32 bits"},
        {6, "[5] debe ser una lista de números enteros"},
    };
    for (const auto& [index, says] : cases) {
        // Each case has its own capture around two identical requests, and the text is compared
        // whole, so a repeated line fails the test as surely as a wrong one.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(lib->sample("A/FAULTS.ABK", index));
        EXPECT_FALSE(lib->sample("A/FAULTS.ABK", index));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sonido: " + (f.root / "sound/sound.json").string() +
                                                               ": banks.A/FAULTS.ABK.sounds[" + std::to_string(index) +
                                                               "]" + says + "; el sonido no suena\n");
    }
}

TEST(SFXLibrary, ABankThatDoesNotOpenIsToldOnceWithItsSounds) {
    SoundFolder f;
    f.index["banks"]["A/PIPE.ABK"] = f.index["banks"]["A/THREE.ABK"];
    f.index["banks"]["A/FOLDER.ABK"] = f.index["banks"]["A/THREE.ABK"];
    // Listed in the index but never written to disk, unlike the pipe and the folder, which exist
    // but are not regular files.
    f.index["banks"]["A/NONE.ABK"] = f.index["banks"]["A/THREE.ABK"];
    f.write();
    ASSERT_EQ(mkfifo((f.root / "sound/A/PIPE.ABK").c_str(), 0600), 0);
    fs::create_directories(f.root / "sound/A/FOLDER.ABK");
    const auto lib = f.load();
    const struct {
        const char* bank;
        std::string says;
    } cases[] = {
        {"A/PIPE.ABK", ": no se pudo abrir; sus 3 sonidos no suenan"},
        {"A/FOLDER.ABK", ": no se pudo abrir; sus 3 sonidos no suenan"},
        {"A/NONE.ABK", ": no se pudo abrir; sus 3 sonidos no suenan"},
        {"../OUTSIDE.ABK", ": queda fuera de la carpeta de sonido; sus 1 sonidos no suenan"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        // Two different sounds are asked of the same bank and one line is expected: this fault
        // belongs to the bank, not to the sound. The number of sounds lost comes from the index.
        EXPECT_FALSE(lib->sample(c.bank, 0)) << c.bank;
        EXPECT_FALSE(lib->sample(c.bank, 2)) << c.bank;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sonido: banco " + (f.root / "sound" / c.bank).string() + c.says + "\n");
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(lib->sample("A/THREE.ABK", 0)) << "the other banks play";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// FAULTS.ABK holds two blocks of 7 and one of 1: each channel decodes up to the bank's end and
// the rest of the sound is silence, told once; the sounds of the bank that lie whole are untouched.
TEST(SFXLibrary, ASoundCutByTheBanksEndPlaysWhatIsThereThenSilence) {
    SoundFolder f;
    const auto lib = f.load();
    ASSERT_TRUE(lib);
    // Builds the expected samples from runs of (length, value), with values in 16-bit units: {{28,
    // 1}, {28, 0}} is one block of ones and then a block of silence.
    const auto of = [](std::initializer_list<std::pair<int, float>> runs) {
        std::vector<float> out;
        for (const auto& [n, v] : runs) out.insert(out.end(), size_t(n), v / 32768);
        return out;
    };
    // A channel that lies outside the bank still counts in the average: entry 8 has one channel of
    // 7 and one of silence, (7 + 0) / 2 = 3.5. Entry 10's second channel starts at byte 40, where
    // 8 bytes remain, less than one block, so it is silent too. Entry 4 needs two blocks, 32
    // bytes, and has one. The offset 9223372036854775800 is 7 below the top of the signed 64-bit
    // range, so adding a block's 16 bytes to it would overflow.
    const struct {
        int index;
        const char* what;
        std::optional<std::vector<float>> data;  // none for the xa2 channel, whose values are the codec's
        std::string told;                        // after the bank's path
    } cases[] = {
        {4, "the last block, then past the end", of({{28, 1}, {28, 0}}),
         ": byte 48: el sonido 4 pide 32 bytes desde el byte 32 y el banco tiene 48"},
        {7, "nine channels", of({{28, 7}}), ""},
        {8, "a channel far past the bank", of({{28, 3.5f}}),
         ": byte 9223372036854775800: el sonido 8 el canal empieza fuera del banco, que tiene 48 bytes"},
        {9, "a channel far past the bank, xa2", std::nullopt,
         ": byte 9223372036854775800: el sonido 9 el canal empieza fuera del banco, que tiene 48 bytes"},
        {10, "a channel with room for none of its count", of({{56, 3.5f}}),
         ": byte 40: el sonido 10 pide 32 bytes desde el byte 40 y el banco tiene 48"},
    };
    const std::string bank = (f.root / "sound/A/FAULTS.ABK").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        const auto sound = lib->sample("A/FAULTS.ABK", c.index);
        // The cut sound is cached like a whole one: the same object returns, and the message is
        // not printed again.
        EXPECT_EQ(lib->sample("A/FAULTS.ABK", c.index), sound);
        const std::string told = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(sound);
        if (c.data) {
            ASSERT_EQ(sound->data.size(), c.data->size());
            for (size_t k = 0; k < c.data->size(); ++k) ASSERT_FLOAT_EQ(sound->data[k], (*c.data)[k]) << k;
        } else {
            EXPECT_EQ(sound->data.size(), 28u);
        }
        EXPECT_EQ(told, c.told.empty() ? "" : "Sonido: " + bank + c.told + "; lo que falta suena en silencio\n");
    }
    const auto whole = lib->sample("A/THREE.ABK", 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->data, of({{56, 7}}));
}

// Loop positions past 32 bits, any number of channels, and a count past all the bank could hold
// make sounds; only a count whose samples memory could not hold is refused.
TEST(AllowanceSound, BankEntriesOfAnySizeMemoryCanHoldAreSounds) {
    SoundFolder f;
    // The bank holds 286 blocks, 8008 samples, so entry 2 fits exactly and entry 3 asks for one
    // sample too many. Entry 4 asks for 2^26 + 1 samples, one above the limit on a sound in
    // memory. The first entry's loop end is 2^40, which does not fit in 32 bits.
    f.index["banks"]["A/THREE.ABK"]["sounds"] = nlohmann::json::parse(R"([
        [0, "vag", 22050, 56, 0, [0], 5, 1099511627776],
        [1, "vag", 22050, 28, 0, [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2288], 0, -1],
        [2, "vag", 22050, 8008, 0, [0], 0, -1],
        [3, "vag", 22050, 8009, 0, [0], 0, -1],
        [4, "vag", 22050, 67108865, 0, [0], 0, -1]])");
    f.write();
    const auto lib = f.load();
    ASSERT_TRUE(lib);
    const auto looped = lib->sample("A/THREE.ABK", 0);
    ASSERT_TRUE(looped);
    // The loop end is brought down to the last of 56 samples; cutting 2^40 to its low 32 bits
    // would have given 0.
    EXPECT_EQ(looped->loop, std::pair(5, 55));
    const auto twelve = lib->sample("A/THREE.ABK", 1);
    ASSERT_TRUE(twelve);
    // Eleven channels of 7 and one of −3 average to 74 / 12, about 6.17, before scaling.
    for (const float v : twelve->data) ASSERT_FLOAT_EQ(v, (11 * 7.0f - 3.0f) / 12 / 32768);
    const auto all = lib->sample("A/THREE.ABK", 2);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->data.size(), 8008u);
    EXPECT_FLOAT_EQ(all->data.front(), 7.0f / 32768);
    EXPECT_FLOAT_EQ(all->data.back(), -3.0f / 32768);
    testing::internal::CaptureStderr();
    const auto past = lib->sample("A/THREE.ABK", 3);
    EXPECT_FALSE(lib->sample("A/THREE.ABK", 4));
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(past);
    ASSERT_EQ(past->data.size(), 8009u);
    // Sample 8007 is the last one in the bank, and 8008 is the single silent one after it.
    EXPECT_FLOAT_EQ(past->data[8007], -3.0f / 32768);
    EXPECT_EQ(past->data.back(), 0.0f);
    // Searched for rather than compared whole, because the capture also spans the request for
    // entry 3, which runs past the bank's end.
    EXPECT_NE(told.find(": byte 0: el sonido 4 pide 67108865 muestras y un sonido no puede pasar de 67108864 en memoria; "
                        "no suena\n"),
              std::string::npos)
        << told;
}

TEST(SFXLibrary, TheIndexIsReadLoosely) {
    SoundFolder f;
    const auto lib = f.load();
    ASSERT_TRUE(lib);
    // V/ALSO.VRN is left out because its value is not an object.
    EXPECT_EQ(lib->varnoNames(), std::vector<std::string>{"V/BANK.VRN"});
    // Two banks match this name. The Y entry comes first in the list and wins, though X sorts
    // before it, and the null ahead of both is passed over.
    EXPECT_EQ(lib->miscBank("FX_HELICOPTER"), "Y/FX_HELICOPTER_MB.ABK");  // list order, not name order
    EXPECT_EQ(lib->miscBank("TRAFFIC"), "X/TRAFFIC_MB.ABK");
    EXPECT_EQ(lib->miscBank("SIREN"), std::nullopt);
    EXPECT_EQ(lib->globalBank("wind", 0), "W/WIND.ABK");
    // Three ways to have no bank: the entry is a number, the position is past the end of the list,
    // and the group is not a list at all.
    EXPECT_EQ(lib->globalBank("wind", 1), std::nullopt);
    EXPECT_EQ(lib->globalBank("wind", 2), std::nullopt);
    EXPECT_EQ(lib->globalBank("bad", 0), std::nullopt);
    EXPECT_TRUE(lib->engines().empty());

    // Any case; "bmwm3" has no record of its own and takes its alias's.
    ASSERT_TRUE(lib->carSounds("BMWM3"));
    EXPECT_EQ(lib->carSounds("bmwM3")->text("engine"), "E");
    // Both names lead to the very same record, compared by pointer.
    EXPECT_EQ(lib->carSounds("BmWm3GtR"), lib->carSounds("bmwm3"));
    // The name asked for is lowered before the search, so a key with a capital, "Mixed", cannot be
    // found.
    EXPECT_FALSE(lib->carSounds("mixed"));  // keys are lower case in the index
    EXPECT_FALSE(lib->carSounds("bad"));
    // A record of its own takes precedence over the alias.
    f.index["cars"]["bmwm3"] = {{"engine", "OWN"}};
    f.write();
    EXPECT_EQ(f.load()->carSounds("BMWM3")->text("engine"), "OWN");

    // Stitches keep their places; what is of the wrong type is absent.
    const auto& stitches = lib->stitches();
    // The unusable entry keeps its place as a null, so the positions of the others do not shift.
    ASSERT_EQ(stitches.size(), 3u);
    EXPECT_EQ(stitches[0]->name, "CRASH1");
    EXPECT_EQ(stitches[0]->refs, (std::vector<std::vector<int64_t>>{{1, 2, 3, 4, 5, 6, 7}}));
    // The volume used when an entry gives none.
    EXPECT_EQ(stitches[0]->volume, 32767);
    EXPECT_FALSE(stitches[1]);
    EXPECT_FALSE(stitches[2]->name);
    // One value that is not a number drops the whole list of refs, not just its row.
    EXPECT_FALSE(stitches[2]->refs);
    EXPECT_EQ(stitches[2]->volume, 100);

    // No index, or one that is not an object, is no library, and says why.
    std::string why;
    f.t.write("sound/sound.json", "[1]");
    EXPECT_FALSE(SFXLibrary::load(f.root, &why));
    EXPECT_EQ(why, (f.root / "sound/sound.json").string() + " no es un objeto JSON");
    fs::remove(f.root / "sound/sound.json");
    EXPECT_FALSE(SFXLibrary::load(f.root, &why));
    // Only the file's name is looked for here, not the whole text of the message.
    EXPECT_NE(why.find("sound.json"), std::string::npos) << why;
}

TEST(SFXLibrary, EachValueThatWillNotDoIsToldOnceWithTheFileAtLoading) {
    SoundFolder f;
    // 1e39 is a valid JSON number but lies beyond the range of a float, about 3.4e38, so it counts
    // as not finite and the default is used.
    f.index["engines"] = {{"E", {{"MaxRPM", 1e39}}}};
    f.index["turbos"] = {{"T", {{"ChargeTime", 1e39}, {"Vol_Spool", "x"}}}};
    f.index["cars"]["horned"] = {{"horn", "NaN"}};
    // A usable horn, here to show that good values are not reported.
    f.index["cars"]["honks"] = {{"horn", 11}};
    f.write();
    testing::internal::CaptureStderr();
    const auto lib = f.load();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(lib);
    const std::string file = "Sonido: " + (f.root / "sound/sound.json").string() + ": ";
    for (const char* line : {"stitches[1] debe ser un objeto: se omite",
                             "engines.E.MaxRPM debe ser un número finito: se usa 8000",
                             "turbos.T.ChargeTime debe ser un número finito: se usa 20",
                             "turbos.T.Vol_Spool debe ser un número: se usa 10000",
                             // What is left out of the index whole: a bank, a record, a list.
                             "banks.NOT_A_BANK.ABK.sounds debe ser una lista de entradas: se omite el banco",
                             "varnos.V/ALSO.VRN debe ser un objeto: se omite", "cars.bad debe ser un objeto: se omite",
                             "global.bad debe ser una lista: se omite",
                             "cars.horned.horn debe ser un número entero: suena el claxon corriente"}) {
        const std::string told = file + line + "\n";
        EXPECT_NE(err.find(told), std::string::npos) << told << err;
        // First and last occurrence at the same place means the line was printed exactly once.
        EXPECT_EQ(err.find(told), err.rfind(told)) << told;
    }
    // Bank entries are the sound dump's to list; usable stitches and horns are not told.
    EXPECT_EQ(err.find("banks."), err.find("banks.NOT_A_BANK.ABK.sounds")) << err;
    // The only mention of banks is the one left out whole: faults in single entries, such as those
    // of FAULTS.ABK, are not told at loading but when the sound is asked for.
    EXPECT_EQ(err.find("banks."), err.rfind("banks.")) << err;
    EXPECT_EQ(err.find("honks"), std::string::npos) << err;
    EXPECT_EQ(err.find("stitches[0]"), std::string::npos) << err;
}

TEST(SFXLibrary, AnEngineBankThatDoesNotReadIsToldOnce) {
    SoundFolder f;
    f.t.write("sound/V/BANK.VRN", "no es un banco");
    const auto lib = f.load();
    ASSERT_TRUE(lib);
    // One file that opens but does not begin as an engine bank, and one that does not exist. The
    // second is not in the index either, and the message still speaks of opening it, so varno()
    // goes by the file and not by the index.
    const struct {
        const char* name;
        std::string reason;
    } cases[] = {
        {"V/BANK.VRN", "byte 0: no es un banco de motor Vrno2"},
        {"V/NONE.VRN", "no se pudo abrir"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(lib->varno(c.name)) << c.name;
        EXPECT_FALSE(lib->varno(c.name)) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sonido: banco de motor " + (f.root / "sound" / c.name).string() +
                                                               ": " + c.reason + "; el motor queda mudo\n");
    }
}

// A small whole engine bank: 300 silent samples over three RPM steps and six cycles.
std::string wholeEngineBankBytes() {
    std::string out{'V', 'r', 'n', 'o', '2', 0, 0, 0};
    // Appends the four raw bytes of a value in the machine's own byte order, so each argument must
    // be a 4-byte type; the loop below names int32_t for that reason.
    auto put = [&](auto v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    put(1000.0f);
    put(2000.0f);
    for (int32_t v : {2, 6, 300, 32000, 0, 101, 300, 0, 40, 75, 105, 130, 150, 170}) put(v);
    // resize() fills with zero bytes, which serve as the silent sample data.
    out.resize(out.size() + 19 * 10);
    return out;
}

TEST(SFXLibrary, AnEngineBankThatDoesNotReadIsTriedAgain) {
    SoundFolder f;
    const auto lib = f.load();
    ASSERT_TRUE(lib);
    testing::internal::CaptureStderr();
    // Unlike a decoded sound, a failed bank is not remembered as failed: the same library object
    // finds the file as soon as it is there.
    EXPECT_FALSE(lib->varno("V/BANK.VRN")) << "no file yet";
    f.t.write("sound/V/BANK.VRN", wholeEngineBankBytes());
    EXPECT_TRUE(lib->varno("V/BANK.VRN")) << "the file that came since";

    // Only the first byte is wrong, so overwriting that byte later makes the bank whole. The
    // stream that does it is opened for both reading and writing, because writing alone would
    // empty the file, and it is a temporary, so its byte is flushed to disk before the next
    // request.
    std::string damaged = wholeEngineBankBytes();
    damaged[0] = 'X';
    f.t.write("sound/V/ALSO.VRN", damaged);
    EXPECT_FALSE(lib->varno("V/ALSO.VRN"));
    EXPECT_FALSE(lib->varno("V/ALSO.VRN"));
    // Mended in place: the mapped bytes are parsed again.
    std::fstream(f.root / "sound/V/ALSO.VRN", std::ios::in | std::ios::out | std::ios::binary).write("V", 1);
    const auto mended = lib->varno("V/ALSO.VRN");
    ASSERT_TRUE(mended);
    EXPECT_EQ(lib->varno("V/ALSO.VRN"), mended) << "a bank that reads is kept";
    const std::string err = testing::internal::GetCapturedStderr();
    // Each bank is told once, though V/ALSO.VRN failed twice: trying again does not mean telling
    // again.
    EXPECT_EQ(err, "Sonido: banco de motor " + (f.root / "sound/V/BANK.VRN").string() +
                       ": no se pudo abrir; el motor queda mudo\n"
                       "Sonido: banco de motor " + (f.root / "sound/V/ALSO.VRN").string() +
                       ": byte 0: no es un banco de motor Vrno2; el motor queda mudo\n");
}

TEST(SFXLibrary, TheSampleEngineBanksLoadOnceAndOneLibraryServesAFolder) {
    const fs::path data = fs::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";
    // shared() gives the same library for the same folder, so its cache of banks is common to
    // whoever asks, whereas load() builds a new one each time.
    const auto lib = SFXLibrary::shared(data);
    ASSERT_TRUE(lib);
    EXPECT_EQ(SFXLibrary::shared(data), lib);
    const auto bank = lib->varno("VARNO/V8_ACCEL.VRN");
    ASSERT_TRUE(bank);
    EXPECT_EQ(lib->varno("VARNO/V8_ACCEL.VRN"), bank);
    EXPECT_EQ(bank->sampleRate, 32000);
    EXPECT_EQ(bank->cycleCount, 120);
    EXPECT_FALSE(lib->varno("VARNO/NONE.VRN"));
    EXPECT_EQ(lib->soundCount("IG_GLOBAL/FX_HELICOPTER_MB.ABK"), 12);
    // A longer part of the file name finds the bank just as "TRAFFIC" does in the small index
    // above.
    EXPECT_EQ(lib->miscBank("TRAFFIC_MB"), "IG_GLOBAL/TRAFFIC_MB.ABK");
}

}  // namespace
}  // namespace sorvanne
