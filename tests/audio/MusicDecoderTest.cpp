#include "audio/music/MusicDecoder.h"
#include "audio/sfx/StreamBlocks.h"
#include "sample-data/SampleMusicStream.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace sorvanne {
namespace {

namespace ms = sample::music;
using ms::Bytes;
using MusicSamples = std::vector<int16_t>;

Bytes streamOf(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A raw frame: history fields h1, h2, then 28 samples.
Bytes rawMusicFrame(int16_t h1, int16_t h2, const MusicSamples& samples) {
    Bytes f = {0xEE};
    ms::putBigEndian(f, uint16_t(h1), 2);
    ms::putBigEndian(f, uint16_t(h2), 2);
    for (size_t k = 0; k < 28; ++k) ms::putBigEndian(f, uint16_t(k < samples.size() ? samples[k] : 0), 2);
    return f;
}

// A coded frame of one header byte and 28 codes (−8…7), the first of each pair in the high nibble.
Bytes codedMusicFrame(uint8_t head, const std::vector<int>& codes) {
    Bytes f = {head};
    for (size_t k = 0; k < 28; k += 2) {
        const int hi = k < codes.size() ? codes[k] : 0, lo = k + 1 < codes.size() ? codes[k + 1] : 0;
        f.push_back(uint8_t((hi & 15) << 4 | (lo & 15)));
    }
    return f;
}

MusicSamples rampSamples(int from, int count, int step) {
    MusicSamples s;
    for (int i = 0; i < count; ++i) s.push_back(int16_t(from + i * step));
    return s;
}

std::optional<MusicPCM> decodeMusic(const Bytes& stream, int64_t offset = 0) { return MusicDecoder::decodeStream(stream, offset); }

TEST(StreamBlocks, TagListSkipsMarkersStopsAtTheEndTakesTheLaterValueAndSaturates) {
    const Bytes list = {0xFC, 0x84, 2, 0x56, 0x22, 0xFD, 0xFE, 0x82, 0, 0x84, 3, 0x00, 0x7D, 0x00,
                        // nine bytes that fit, nine that do not
                        0x90, 9, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0x91, 9, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                        0xFF, 0x85, 1, 9};
    const StreamBlocks::Tags tags = StreamBlocks::scanTags(list, 0, int64_t(list.size()));
    EXPECT_EQ(tags.get(0x84), 32000u);
    EXPECT_EQ(tags.get(0x82), 0u);
    EXPECT_EQ(tags.get(0x90), 5u);
    EXPECT_EQ(tags.get(0x91), std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(tags.get(0x85));
    // A value cut by the end keeps the bytes before it; a scan from past the end finds nothing.
    const Bytes cut = {0x85, 4, 0x01, 0x02};
    EXPECT_EQ(StreamBlocks::scanTags(cut, 0, 100).get(0x85), 0x0102u);
    EXPECT_FALSE(StreamBlocks::scanTags(cut, 9, 100).get(0x85));
}

TEST(StreamBlocks, TheWalkEndsAtTheEndBlockAndStopsAtOrSkipsOthers) {
    const Bytes stream = streamOf({ms::dataBlock(0, {}), ms::block("XXXX", {1, 2}), ms::block("SCCl", {}),
                                 ms::block("SCEl", {}), ms::block("SCDl", {})});
    auto tags = [](const std::vector<StreamBlocks::Block>& blocks) {
        std::string out;
        for (const auto& b : blocks) out += std::string(b.tag.begin(), b.tag.end()) + " ";
        return out;
    };
    EXPECT_EQ(tags(StreamBlocks::walk(stream, 0, StreamBlocks::Unknown::stop)), "SCDl ");
    EXPECT_EQ(tags(StreamBlocks::walk(stream, 0, StreamBlocks::Unknown::skip)), "SCDl XXXX SCCl ");
    // A size below 8 ends it, as do fewer than 8 bytes.
    Bytes tiny = ms::block("SCDl", {0, 0, 0, 0});
    tiny[4] = 7;
    EXPECT_TRUE(StreamBlocks::walk(tiny, 0, StreamBlocks::Unknown::skip).empty());
    EXPECT_TRUE(StreamBlocks::walk(Bytes(7, 'S'), 0, StreamBlocks::Unknown::skip).empty());
}

TEST(MusicDecoder, RateAndChannelsComeFromTheHeaderWithTheirDefaults) {
    const MusicSamples a = rampSamples(-1000, 28, 50), b = rampSamples(3000, 28, -30);
    struct Case {
        const char* name;
        std::vector<ms::Tag> tags;
        std::vector<Bytes> channels;
        int rate;
        bool mono;
    };
    const Case cases[] = {
        {"sin etiquetas", {}, {rawMusicFrame(0, 0, a)}, 32000, true},
        {"22050 Hz", {{0x84, 22050}}, {rawMusicFrame(0, 0, a)}, 22050, true},
        {"estéreo", {{0x82, 2}, {0x84, 44100}}, {rawMusicFrame(0, 0, a), rawMusicFrame(0, 0, b)}, 44100, false},
        // A third channel is decoded into nothing that is returned.
        {"tres canales", {{0x82, 3}}, {rawMusicFrame(0, 0, a), rawMusicFrame(0, 0, b), rawMusicFrame(0, 0, a)}, 32000, false},
        // Taken as given: a channel plays nothing of a wave at 0 Hz.
        {"frecuencia 0", {{0x84, 0}}, {rawMusicFrame(0, 0, a)}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pcm = decodeMusic(streamOf({ms::header(c.tags), ms::dataBlock(28, c.channels), ms::block("SCEl", {})}));
        ASSERT_TRUE(pcm);
        EXPECT_EQ(pcm->rate, c.rate);
        EXPECT_EQ(*pcm->left, a);
        EXPECT_EQ(*pcm->right, c.mono ? a : b);
        EXPECT_EQ(pcm->left == pcm->right, c.mono);
    }
}

TEST(MusicDecoder, DeclaredCountOnlyShortensAndBlocksEndAtTheEndBlockOrAnUnknownOne) {
    const MusicSamples a = rampSamples(100, 28, 7), b = rampSamples(-500, 28, 11);
    const Bytes one = ms::dataBlock(28, {rawMusicFrame(0, 0, a)}), two = ms::dataBlock(28, {rawMusicFrame(0, 0, b)});
    MusicSamples both = a;
    both.insert(both.end(), b.begin(), b.end());
    struct Case {
        const char* name;
        Bytes stream;
        MusicSamples left;
    };
    const Case cases[] = {
        {"0x85 corta", streamOf({ms::header({{0x85, 40}}), one, two, ms::block("SCEl", {})}), MusicSamples(both.begin(), both.begin() + 40)},
        {"0x85 no alarga", streamOf({ms::header({{0x85, 90}}), one, two, ms::block("SCEl", {})}), both},
        {"SCCl en medio", streamOf({ms::header({}), one, ms::block("SCCl", {0, 0, 0, 56}), two, ms::block("SCEl", {})}), both},
        {"tras SCEl nada", streamOf({ms::header({}), one, ms::block("SCEl", {}), two}), a},
        {"bloque desconocido", streamOf({ms::header({}), one, ms::block("SCXl", {}), two, ms::block("SCEl", {})}), a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pcm = decodeMusic(c.stream);
        ASSERT_TRUE(pcm);
        EXPECT_EQ(*pcm->left, c.left);
    }
}

TEST(MusicDecoder, HistoryComesFromRawFieldsAndTheLastDecodedSampleAcrossBlocks) {
    // Filter 1 with the largest shift predicts 240/256 of h1: a raw frame whose history fields say
    // 1024 but whose samples end at 30000 leads to 960, not 28125.
    {
        const auto pcm = decodeMusic(streamOf({ms::header({}),
                                        ms::dataBlock(56, {streamOf({rawMusicFrame(1024, 0, MusicSamples(28, 30000)), codedMusicFrame(0x1C, {})})}),
                                        ms::block("SCEl", {})}));
        ASSERT_TRUE(pcm);
        ASSERT_EQ(pcm->length(), 56);
        EXPECT_EQ((*pcm->left)[28], 960);
    }
    // A block of 30: two frames, of whose second only two codes decode (12288 last); the next
    // block predicts from that sample, not from the frame's unused codes of 7 (28672).
    {
        std::vector<int> second(28, 7);
        second[0] = 2;
        second[1] = 3;
        const auto pcm = decodeMusic(streamOf({ms::header({{0x85, 58}}),
                                        ms::dataBlock(30, {streamOf({codedMusicFrame(0x00, std::vector<int>(28, 1)), codedMusicFrame(0x00, second)})}),
                                        ms::dataBlock(28, {codedMusicFrame(0x1C, {})}), ms::block("SCEl", {})}));
        ASSERT_TRUE(pcm);
        ASSERT_EQ(pcm->length(), 58);
        EXPECT_EQ((*pcm->left)[27], 4096);
        EXPECT_EQ((*pcm->left)[28], 8192);
        EXPECT_EQ((*pcm->left)[29], 12288);
        EXPECT_EQ((*pcm->left)[30], 240 * 12288 / 256);
    }
}

TEST(MusicDecoder, FilterZeroScalesCodesByTheShiftAndLargeSumsClamp) {
    const std::vector<int> codes = {-8, -1, 0, 1, 7};
    struct Case {
        const char* name;
        Bytes frames;
        MusicSamples first;
    };
    const Case cases[] = {
        {"desplazamiento 0", codedMusicFrame(0x00, codes), {-32768, -4096, 0, 4096, 28672}},
        {"desplazamiento 12", codedMusicFrame(0x0C, codes), {-8, -1, 0, 1, 7}},
        // Bits 6–7 are not read: 0xC0 is filter 0 as well.
        {"bits altos", codedMusicFrame(0xCC, codes), {-8, -1, 0, 1, 7}},
        {"satura arriba", streamOf({rawMusicFrame(32767, -32768, {}), codedMusicFrame(0x2C, {})}), {32767}},
        {"satura abajo", streamOf({rawMusicFrame(-32768, 32767, {}), codedMusicFrame(0x2C, {})}), {-32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t count = c.frames[0] == 0xEE ? 56 : 28;
        const auto pcm = decodeMusic(streamOf({ms::header({}), ms::dataBlock(uint32_t(count), {c.frames}), ms::block("SCEl", {})}));
        ASSERT_TRUE(pcm);
        const int64_t from = c.frames[0] == 0xEE ? 28 : 0;
        ASSERT_GE(pcm->length(), from + int64_t(c.first.size()));
        EXPECT_EQ(MusicSamples(pcm->left->begin() + from, pcm->left->begin() + from + long(c.first.size())), c.first);
    }
}

TEST(MusicDecoder, HostileStreamsDecodeWithinTheirBytesOrNotAtAll) {
    const MusicSamples a = rampSamples(0, 28, 1);
    // Nothing to decode: too short, another tag, an offset outside the data.
    EXPECT_FALSE(decodeMusic(Bytes(15, 0)));
    EXPECT_FALSE(decodeMusic(streamOf({ms::block("SCDl", Bytes(12, 0))})));
    EXPECT_FALSE(decodeMusic(ms::header({}), 1));
    EXPECT_FALSE(decodeMusic(ms::header({}), -1));

    // A count of four billion over 61 bytes: no more samples than the bytes could hold.
    const auto huge = decodeMusic(streamOf({ms::header({}), ms::dataBlock(0xFFFFFFFF, {rawMusicFrame(0, 0, a)})}));
    ASSERT_TRUE(huge);
    EXPECT_LE(huge->length(), (8 + 4 + 4 + 61) / 15 * 28);
    EXPECT_EQ(MusicSamples(huge->left->begin(), huge->left->begin() + 28), a);
    // Many blocks each claiming it all share the one bound.
    Bytes many = ms::header({});
    for (int i = 0; i < 200; ++i) {
        const Bytes b = ms::dataBlock(0xFFFFFFFF, {});
        many.insert(many.end(), b.begin(), b.end());
    }
    const auto shared = decodeMusic(many);
    ASSERT_TRUE(shared);
    EXPECT_LE(shared->length(), int64_t(many.size()) / 15 * 28);

    // A header running past the data leaves no room for blocks; a block whose count is cut ends
    // the walk; a channel offset past the end leaves silence.
    Bytes longHeader = ms::header({{0x84, 22050}});
    longHeader[4] = 0xFF;
    longHeader[5] = 0xFF;
    const auto empty = decodeMusic(longHeader);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0);
    EXPECT_EQ(empty->rate, 22050);
    const auto cutCount = decodeMusic(streamOf({ms::header({}), ms::dataBlock(28, {rawMusicFrame(0, 0, a)}),
                                                Bytes{'S', 'C', 'D', 'l', 40, 0, 0, 0, 0, 0}}));
    ASSERT_TRUE(cutCount);
    EXPECT_EQ(*cutCount->left, a);
    Bytes farOffset = ms::dataBlock(28, {rawMusicFrame(0, 0, a)});
    farOffset[12] = 0x7F;
    const auto silent = decodeMusic(streamOf({ms::header({}), farOffset}));
    ASSERT_TRUE(silent);
    EXPECT_EQ(*silent->left, MusicSamples(28, 0));
}

// A bank cut short inside a stream's last block: the blocks before it decode whole, the last keeps
// the frames that are there, and what no frame fills is silence.
TEST(MusicDecoder, ABlockCutByTheEndOfTheDataKeepsWhatIsThere) {
    const MusicSamples a = rampSamples(-500, 28, 9), b = rampSamples(700, 28, -11), c = rampSamples(40, 28, 3);
    const Bytes whole = streamOf({ms::header({}), ms::dataBlock(28, {rawMusicFrame(0, 0, a)}),
                                  ms::dataBlock(56, {streamOf({rawMusicFrame(0, 0, b), rawMusicFrame(0, 0, c)})})});
    const MusicSamples silence(28, 0);
    auto joined = [](const MusicSamples& x, const MusicSamples& y) {
        MusicSamples out = x;
        out.insert(out.end(), y.begin(), y.end());
        return out;
    };
    const struct {
        const char* name;
        size_t cut;  // bytes taken off the end
        MusicSamples last;
    } cases[] = {
        {"whole", 0, joined(b, c)},
        {"the last frame lost", 1, joined(b, silence)},
        {"only its count left", 2 * 61 + 4, joined(silence, silence)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto pcm = decodeMusic(Bytes(whole.begin(), whole.end() - long(k.cut)));
        ASSERT_TRUE(pcm);
        EXPECT_EQ(*pcm->left, joined(a, k.last));
    }
}

// Every rate and channel count a header can give is taken as it stands.
TEST(AllowanceMusic, StreamRatesAndChannelCountsAreTakenAsGiven) {
    const MusicSamples a = rampSamples(-100, 28, 7), b = rampSamples(300, 28, -5);
    const struct {
        std::vector<ms::Tag> tags;
        int64_t rate;
        std::vector<Bytes> channels;
        bool stereo;
    } cases[] = {
        {{{0x84, 1}}, 1, {rawMusicFrame(0, 0, a)}, false},
        {{{0x84, 7999}}, 7999, {rawMusicFrame(0, 0, a)}, false},
        {{{0x84, 48001}}, 48001, {rawMusicFrame(0, 0, a)}, false},
        {{{0x84, 192000}}, 192000, {rawMusicFrame(0, 0, a)}, false},
        {{{0x84, 4294967296}}, 4294967296, {rawMusicFrame(0, 0, a)}, false},
        {{{0x84, 0xFFFFFFFFFFFFFFFF}}, std::numeric_limits<int64_t>::max(), {rawMusicFrame(0, 0, a)}, false},
        {{{0x82, 9}}, 32000, std::vector<Bytes>{rawMusicFrame(0, 0, a), rawMusicFrame(0, 0, b)}, true},
        {{{0x82, 255}}, 32000, std::vector<Bytes>{rawMusicFrame(0, 0, a), rawMusicFrame(0, 0, b)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<Bytes> channels = c.channels;
        // One offset per declared channel: the ones past the second point at the first's frame.
        const uint64_t declared = c.tags[0].tag == 0x82 ? c.tags[0].value : 1;
        while (channels.size() < declared) channels.push_back({});
        const auto pcm = decodeMusic(streamOf({ms::header(c.tags), ms::dataBlock(28, channels), ms::block("SCEl", {})}));
        ASSERT_TRUE(pcm);
        EXPECT_EQ(pcm->rate, c.rate);
        EXPECT_EQ(*pcm->left, a);
        EXPECT_EQ(*pcm->right, c.stereo ? b : a);
    }
    // A count of channels whose offset table would run past the data: every channel is silence.
    const auto beyond = decodeMusic(streamOf({ms::header({{0x82, 4294967296}}), ms::dataBlock(28, {rawMusicFrame(0, 0, a)})}));
    ASSERT_TRUE(beyond);
    EXPECT_EQ(*beyond->left, MusicSamples(28, 0));
    EXPECT_EQ(*beyond->right, MusicSamples(28, 0));
}

TEST(MusicDecoder, WrittenStreamsDecodeBackAtTheirOffsetInABank) {
    // A stereo stream of raw frames then coded ones, blocks of 56, an SCCl, behind another stream.
    MusicSamples left(200), right(200);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = int16_t(1500 * std::sin(double(i) * 0.07));
        right[i] = int16_t(900 * std::sin(double(i) * 0.11));
    }
    const Bytes before = ms::stream({rampSamples(0, 50, 3)}, {});
    const Bytes stream = ms::stream({left, right}, {.rate = 22050, .blockSamples = 56, .rawFrames = 2, .countBlock = true});
    const Bytes bank = streamOf({before, stream});
    const auto pcm = decodeMusic(bank, int64_t(before.size()));
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->rate, 22050);
    ASSERT_EQ(pcm->length(), 200);
    EXPECT_EQ(MusicSamples(pcm->left->begin(), pcm->left->begin() + 56), MusicSamples(left.begin(), left.begin() + 56));
    for (size_t i = 56; i < 200; ++i) {
        EXPECT_NEAR((*pcm->left)[i], left[i], 16) << i;
        EXPECT_NEAR((*pcm->right)[i], right[i], 16) << i;
    }
}

}  // namespace
}  // namespace sorvanne
