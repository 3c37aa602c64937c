#include "movies/MPCFile.h"
#include "movies/MovieError.h"
#include "movies/MovieBytes.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

// The error a container throws: code and text; none when it parses.
std::optional<std::pair<int, std::string>> containerError(const MovieBytes& bytes) {
    try {
        MPCFile mpc(bytes);
    } catch (const MovieError& e) {
        EXPECT_EQ(e.domain, "MPC");
        return std::make_pair(e.code, std::string(e.what()));
    }
    return std::nullopt;
}

TEST(MPCFile, RefusesWhatIsNotAContainerAndChunksOutsideIt) {
    const MovieBytes picture = mpcChunk("MPCh", pictureHeader(0, 1));  // 20 bytes
    const MovieBytes oneTooLong = mpcChunk("SCDl", MovieBytes(4, 0));
    MovieBytes tooLong = picture + oneTooLong;
    tooLong.pop_back();
    const MovieBytes strangeTag = MovieBytes{'M', 0xC3, 'x', 'y', 7, 0, 0, 0};
    struct Case {
        const char* what;
        MovieBytes bytes;
        std::optional<std::pair<int, std::string>> error;
    };
    const Case cases[] = {
        {"empty", {}, std::pair(1, "no es un MPC (falta MPCh)")},
        {"seven bytes", MovieBytes{'M', 'P', 'C', 'h', 8, 0, 0}, std::pair(1, "no es un MPC (falta MPCh)")},
        {"valid chunks after another first", mpcChunk("SCHl", {0xFD, 0xFF}) + picture,
         std::pair(1, "no es un MPC (falta MPCh)")},
        {"last chunk one byte past the end", tooLong, std::pair(2, "bloque SCDl @20 de 12 B fuera del archivo")},
        {"size below the header", picture + MovieBytes{'S', 'C', 'D', 'l', 7, 0, 0, 0},
         std::pair(2, "bloque SCDl @20 de 7 B fuera del archivo")},
        {"tag that is not text", picture + strangeTag, std::pair(2, "bloque ???? @20 de 7 B fuera del archivo")},
        {"tag of control bytes", picture + MovieBytes{'S', 1, '\t', 0x7F, 7, 0, 0, 0},
         std::pair(2, "bloque S\x01\t\x7F @20 de 7 B fuera del archivo")},
        {"size past 2^31", picture + MovieBytes{'M', 'P', 'C', 'h', 0, 0, 0, 0x80},
         std::pair(2, "bloque MPCh @20 de 2147483648 B fuera del archivo")},
        {"trailing bytes and unknown chunks", picture + mpcChunk("JUNK", {1, 2, 3}) + MovieBytes{1, 2, 3, 4, 5, 6, 7},
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(containerError(c.bytes), c.error) << c.what;
}

TEST(MPCFile, ListsPicturesAndAudioBlocksWhereTheyLie) {
    const MPCFile mpc(mpcChunk("MPCh", pictureHeader(0, 1)) + mpcChunk("SCDl", MovieBytes(6, 0)) +
                      mpcChunk("MPCh", {1, 2, 3}) + mpcChunk("MPCh", gopHeader() + pictureHeader(5, 3)));
    ASSERT_EQ(mpc.pictures.size(), 3u);
    EXPECT_EQ(mpc.pictures[0].offset, 8);
    EXPECT_EQ(mpc.pictures[0].size, 12);
    EXPECT_EQ(mpc.pictures[1].type, 0);  // too short to scan
    EXPECT_EQ(mpc.pictures[2].type, 3);
    EXPECT_EQ(mpc.pictures[2].temporalRef, 5);
    EXPECT_TRUE(mpc.pictures[2].gopStart);
    ASSERT_EQ(mpc.audioBlocks.size(), 1u);
    EXPECT_EQ(mpc.audioBlocks[0], std::make_pair(int64_t(28), int64_t(6)));
}

TEST(MPCFile, TakesSizeAndRateFromTheFirstSequenceHeaderOnly) {
    const MPCFile mpc(mpcChunk("MPCh", pictureHeader(0, 1)) + mpcChunk("SCDl", MovieBytes(6, 0)) +
                      mpcChunk("MPCh", sequenceHeader(720, 480, 2, 4) + pictureHeader(0, 1)) +
                      mpcChunk("MPCh", sequenceHeader(352, 288, 3, 3) + pictureHeader(1, 2)));
    EXPECT_EQ(mpc.width, 720);
    EXPECT_EQ(mpc.height, 480);
    EXPECT_EQ(mpc.aspectCode, 2);
    EXPECT_DOUBLE_EQ(mpc.fps, 30000.0 / 1001.0);
    // The whole payload of the chunk that held it: after a 20-byte picture and a 14-byte audio chunk.
    EXPECT_EQ(mpc.sequenceHeader, std::make_pair(int64_t(42), int64_t(22)));
    EXPECT_EQ(MPCFile(mpcChunk("MPCh", pictureHeader(0, 1))).sequenceHeader, std::nullopt);

    const double rates[16] = {25, 24000.0 / 1001.0, 24, 25, 30000.0 / 1001.0, 30, 50, 60000.0 / 1001.0, 60,
                              25, 25, 25, 25, 25, 25, 25};
    for (int code = 0; code < 16; ++code)
        EXPECT_DOUBLE_EQ(MPCFile(mpcChunk("MPCh", sequenceHeader(64, 32, 1, code))).fps, rates[code]) << code;

    // A header whose last byte lies past the payload is not read.
    MovieBytes cut = sequenceHeader(64, 32, 1, 3);
    cut.resize(7);
    EXPECT_EQ(MPCFile(mpcChunk("MPCh", cut)).width, 0);
    EXPECT_EQ(MPCFile(mpcChunk("MPCh", cut)).sequenceHeader, std::nullopt);
}

TEST(MPCFile, NumbersPicturesInDisplayOrderFromGOPsOrElseIPictures) {
    struct Picture {
        bool gop;
        int type, temporalRef;
    };
    struct Case {
        const char* what;
        std::vector<Picture> pictures;
        std::vector<int> pts;
    };
    const Case cases[] = {
        {"I pictures start the groups",
         {{false, 1, 2}, {false, 3, 0}, {false, 3, 1}, {false, 2, 5}, {false, 3, 3}, {false, 3, 4}, {false, 1, 2},
          {false, 3, 0}, {false, 3, 1}},
         {2, 0, 1, 5, 3, 4, 8, 6, 7}},
        {"with GOP headers, an I picture without one continues its group",
         {{true, 1, 0}, {false, 2, 2}, {false, 3, 1}, {false, 1, 4}, {false, 3, 3}, {true, 1, 1}, {false, 3, 0}},
         {0, 2, 1, 4, 3, 6, 5}},
    };
    for (const Case& c : cases) {
        MovieBytes bytes;
        for (const Picture& p : c.pictures)
            bytes = bytes + mpcChunk("MPCh", (p.gop ? gopHeader() : MovieBytes{}) + pictureHeader(p.temporalRef, p.type));
        const MPCFile mpc(bytes);
        std::vector<int> pts;
        for (const MPCPicture& p : mpc.pictures) pts.push_back(p.pts);
        EXPECT_EQ(pts, c.pts) << c.what;
    }
}

TEST(MPCFile, ReadsTheTagList) {
    const MovieBytes bytes = {1, 0x84, 2, 0xFD, 0xFC, 0x80, 1, 3, 0xFE, 0x84, 2, 0xAC, 0x44, 0xFD, 0x85, 0, 0x80, 1, 7,
                              0x82, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF, 0x86, 1, 1};
    const std::map<int, uint64_t> tags = MPCFile::marothTags(bytes, 0, bytes.size());
    // 0x84 before the first 0xFD is not read; 0xFC, 0xFD and 0xFE are skipped alone; the second
    // 0x80 wins; nine bytes keep their low 64 bits; nothing after 0xFF.
    const std::map<int, uint64_t> expected = {{0x80, 7}, {0x84, 44100}, {0x85, 0}, {0x82, 0x0203040506070809}};
    EXPECT_EQ(tags, expected);
    // A value cut by the end keeps the bytes before it.
    EXPECT_EQ(MPCFile::marothTags(bytes, 0, 12), (std::map<int, uint64_t>{{0x80, 3}, {0x84, 0xAC}}));
    // From position 4 on, the list starts after the second 0xFD.
    EXPECT_EQ(MPCFile::marothTags(bytes, 4, bytes.size()),
              (std::map<int, uint64_t>{{0x80, 7}, {0x85, 0}, {0x82, 0x0203040506070809}}));
    EXPECT_TRUE(MPCFile::marothTags(MovieBytes{1, 2, 3}, 0, 3).empty());
}

TEST(MPCFile, TakesAudioParametersFromTheHeaderOrItsDefaults) {
    struct Case {
        const char* what;
        MovieBytes header;  // none: no "SCHl" chunk
        int64_t rate, channels;
        int64_t codec;
    };
    const Case cases[] = {
        {"no header", {}, 48000, 2, -1},
        {"empty tag list", {0xFD, 0xFF}, 22050, 1, -1},
        {"codec 3 without a rate", audioTags({{0x80, 3}, {0x82, 2}}), 48000, 2, 3},
        {"codec 2 without a rate", audioTags({{0x80, 2}}), 22050, 1, 2},
        {"a given rate", audioTags({{0x84, 32000}, {0x82, 1}}), 32000, 1, -1},
    };
    for (const Case& c : cases) {
        MovieBytes bytes = mpcChunk("MPCh", pictureHeader(0, 1));
        if (!c.header.empty()) bytes = bytes + mpcChunk("SCHl", c.header);
        const MPCFile mpc(bytes);
        EXPECT_EQ(mpc.sampleRate, c.rate) << c.what;
        EXPECT_EQ(mpc.channels, c.channels) << c.what;
        EXPECT_EQ(mpc.audioCodec, c.codec) << c.what;
    }
}

// The audio header's values as they stand, whatever the platform makes of them; a value past the
// 64-bit field is held at its largest. The pictures are there either way.
TEST(AllowanceMovies, AudioHeaderValuesAreReadAsTheyStand) {
    const MovieBytes allOnes{0xFD, 0x84, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x82, 1, 9, 0xFF};
    struct Case {
        const char* what;
        MovieBytes header;
        int64_t rate, channels;
    };
    const Case cases[] = {
        {"a rate of 0", audioTags({{0x80, 3}, {0x84, 0}}), 0, 1},
        {"1 Hz", audioTags({{0x84, 1}}), 1, 1},
        {"just below 8000 Hz", audioTags({{0x84, 7999}}), 7999, 1},
        {"just above 192000 Hz", audioTags({{0x84, 192001}}), 192001, 1},
        {"the largest 32-bit rate", audioTags({{0x84, 4294967295u}, {0x82, 2}}), 4294967295, 2},
        {"a rate of eight bytes, nine channels", allOnes, INT64_MAX, 9},
        {"four thousand million channels", audioTags({{0x82, 4000000000u}}), 22050, 4000000000},
    };
    for (const Case& c : cases) {
        const MPCFile mpc(mpcChunk("MPCh", pictureHeader(0, 1)) + mpcChunk("SCHl", c.header));
        EXPECT_EQ(mpc.sampleRate, c.rate) << c.what;
        EXPECT_EQ(mpc.channels, c.channels) << c.what;
        EXPECT_EQ(mpc.pictures.size(), 1u) << c.what;
    }
}

std::vector<std::vector<int16_t>> decoded(const std::vector<MovieBytes>& blocks, uint32_t channels = 1) {
    MovieBytes bytes = mpcChunk("MPCh", pictureHeader(0, 1)) + mpcChunk("SCHl", audioTags({{0x82, channels}}));
    for (const MovieBytes& block : blocks) bytes = bytes + mpcChunk("SCDl", block);
    return MPCFile(bytes).decodeAudio();
}

TEST(MPCFile, DecodesCodedFramesAtTheEndsOfTheirRange) {
    std::vector<int> residuals(28, 0);
    residuals[0] = -8;
    residuals[1] = 7;
    const auto audio = decoded({audioBlock(28, {codedFrame(0, 0, residuals)})});
    ASSERT_EQ(audio.size(), 1u);
    ASSERT_EQ(audio[0].size(), 28u);
    EXPECT_EQ(audio[0][0], -32768);
    EXPECT_EQ(audio[0][1], 28672);
    EXPECT_EQ(audio[0][2], 0);
    EXPECT_TRUE(decoded({}).empty());
}

TEST(MPCFile, CarriesTheHistoryAcrossBlocksAndTakesItFromRawFrames) {
    std::vector<int> lastSeven(28, 0);
    lastSeven[27] = 7;  // leaves s1 = 28672, s2 = 0
    // Selector 1 predicts 240/256 of the previous sample.
    const auto carried = decoded({audioBlock(28, {codedFrame(0, 0, lastSeven)}), audioBlock(28, {codedFrame(1, 12, {})})});
    ASSERT_EQ(carried[0].size(), 56u);
    EXPECT_EQ(carried[0][28], 240 * 28672 / 256);

    // After a raw frame the prediction starts from its stored history, not its last sample.
    const auto raw = decoded({audioBlock(56, {rawFrame(1000, 0, 5) + codedFrame(1, 12, {})})});
    ASSERT_EQ(raw[0].size(), 56u);
    EXPECT_EQ(raw[0][27], 5);
    EXPECT_EQ(raw[0][28], 240 * 1000 / 256);

    // Two channels keep their own history.
    const auto stereo = decoded({audioBlock(28, {codedFrame(0, 0, lastSeven), codedFrame(0, 0, {})}),
                                 audioBlock(28, {codedFrame(1, 12, {}), codedFrame(1, 12, {})})},
                                2);
    ASSERT_EQ(stereo.size(), 2u);
    EXPECT_EQ(stereo[0][28], 26880);
    EXPECT_EQ(stereo[1][28], 0);
}

// A block lasts as long as its count says, in silence where its data is short or missing: the
// blocks after it keep their place against the picture.
TEST(MPCFile, CountsWholeFramesAndKeepsEachBlocksLength) {
    const MovieBytes frame = codedFrame(0, 0, {7});  // its first sample is 28672
    const std::vector<MovieBytes> eight(8, frame);
    std::vector<MovieBytes> silentThenFrame(8, codedFrame(0, 0, {}));
    silentThenFrame.push_back(frame);
    struct Case {
        const char* what;
        std::vector<MovieBytes> blocks;
        uint32_t channels;
        size_t samples;
        size_t channel, at;  // where a frame's first sample lands
    };
    const Case cases[] = {
        {"55 samples are one frame", {audioBlock(55, {frame})}, 1, 28, 0, 0},
        {"ten frames counted and one there, then a block", {audioBlock(280, {frame}), audioBlock(28, {frame})}, 1,
         308, 0, 280},
        {"nine channels", {audioBlock(28, silentThenFrame)}, 9, 28, 8, 0},
        {"a last offset table past the container's end", {audioBlock(28, eight), be32(28) + be32(0)}, 8, 56, 7, 0},
        {"no room for the count", {audioBlock(28, {frame}), MovieBytes{0, 0}}, 1, 28, 0, 0},
    };
    for (const Case& c : cases) {
        const auto audio = decoded(c.blocks, c.channels);
        ASSERT_EQ(audio.size(), size_t(c.channels)) << c.what;
        for (const auto& channel : audio) EXPECT_EQ(channel.size(), c.samples) << c.what;
        EXPECT_EQ(audio[c.channel][c.at], 28672) << c.what;
    }
}

// A channel count the blocks do not have, or an offset that points away, is described with the
// block; the track still decodes, with the channels its bytes could carry.
TEST(MPCFile, AudioBlocksThatCannotHoldTheirChannelsAreDescribed) {
    const MovieBytes frame = codedFrame(0, 0, {7});
    const struct {
        const char* what;
        uint32_t channels;
        std::vector<MovieBytes> blocks;
        std::optional<std::string> says;
    } cases[] = {
        {"two channels in place", 2, {audioBlock(28, {frame, frame})}, std::nullopt},
        {"a block without frames", 255, {be32(0)}, std::nullopt},
        {"255 channels in a block of two", 255, {audioBlock(28, {frame, frame})},
         "el bloque SCDl @40 de 50 B no tiene sitio para las posiciones de 255 canales (SCHl)"},
        {"an offset that points away", 1, {be32(28) + be32(0x7FFFFFF0) + frame},
         "el bloque SCDl @40 de 31 B: el canal 0 de 1 empieza en el byte " + std::to_string(int64_t(56) + 0x7FFFFFF0) +
             ", fuera del bloque y del archivo"},
    };
    for (const auto& c : cases) {
        MovieBytes bytes = mpcChunk("MPCh", pictureHeader(0, 1)) + mpcChunk("SCHl", audioTags({{0x82, c.channels}}));
        for (const MovieBytes& block : c.blocks) bytes = bytes + mpcChunk("SCDl", block);
        const MPCFile mpc(bytes);
        EXPECT_EQ(mpc.audioProblem(), c.says) << c.what;
        // No case has more than one frame: its bytes carry a channel each.
        EXPECT_EQ(mpc.decodeAudio().size(), std::min<size_t>(c.channels, bytes.size())) << c.what;
    }
}

TEST(MPCFile, LeavesSilenceWhereChannelDataRunsOutOrPointsAway) {
    // A channel offset far past the container; then, in the last chunk, a frame that starts ten
    // bytes into its data and is cut by the container's end after five data bytes.
    const MovieBytes away = be32(28) + be32(0x7FFFFFF0) + MovieBytes(15, 0x11);
    const MovieBytes cut = be32(28) + be32(10) + MovieBytes(10, 0) + MovieBytes{0x00, 0x77, 0x77, 0x77, 0x77, 0x77};
    const auto audio = decoded({away, cut});
    ASSERT_EQ(audio[0].size(), 56u);
    EXPECT_EQ(audio[0][0], 0);
    EXPECT_EQ(audio[0][28], 28672);
    EXPECT_EQ(audio[0][37], 28672);
    EXPECT_EQ(audio[0][38], 0);
}

TEST(MPCFile, CountsPastWhatTheBytesCouldHoldCostNoMoreThanTheBytes) {
    // Each frame of each channel takes at least a byte: a count past that is silence a tiny file
    // would otherwise fill the memory with.
    const struct {
        const char* what;
        uint32_t channels;
        MovieBytes block;
        size_t samples;  // per channel
    } cases[] = {
        {"four billion samples in eight bytes", 1, be32(0xFFFFFFE4) + be32(0), 8 * 28},
        {"four billion channels", 0xFFFFFFFF, audioBlock(28, {codedFrame(0, 0, {})}), 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MovieBytes bytes = mpcChunk("MPCh", pictureHeader(0, 1)) + mpcChunk("SCHl", audioTags({{0x82, c.channels}})) +
                           mpcChunk("SCDl", c.block);
        const auto audio = MPCFile(bytes).decodeAudio();
        ASSERT_FALSE(audio.empty());
        EXPECT_LE(audio.size() * audio[0].size(), bytes.size() * 28);
        EXPECT_EQ(audio[0].size(), c.samples);
    }
}

}  // namespace
}  // namespace sorvanne::test
