#include "audio/sfx/MarothXA.h"
#include "audio/sfx/SFXCodec.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanne {
namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// A Maroth-XA raw frame: its two history fields, then 28 samples all `value`.
Bytes xaRawFrame(int16_t h1, int16_t h2, int16_t value) {
    Bytes f{0xEE, uint8_t(uint16_t(h1) >> 8), uint8_t(h1), uint8_t(uint16_t(h2) >> 8), uint8_t(h2)};
    for (int k = 0; k < 28; ++k) f.insert(f.end(), {uint8_t(uint16_t(value) >> 8), uint8_t(value)});
    return f;
}

// A coded frame (15 bytes) or a VAG block (16 bytes, with its flag byte) whose codes are all `codes`.
Bytes xaFrame(uint8_t header, uint8_t codes) {
    Bytes f(15, codes);
    f[0] = header;
    return f;
}
Bytes vagBlock(uint8_t header, uint8_t codes, uint8_t flags = 0) {
    Bytes b(16, codes);
    b[0] = header;
    b[1] = flags;
    return b;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(SFXCodec, BlocksDecodeByTheIntegerRules) {
    struct Case {
        std::string what;
        bool xa2;
        Bytes data;
        int64_t count;
        std::vector<std::pair<size_t, int16_t>> expected;  // (index, value)
    };
    const Case cases[] = {
        // Filter 0, shift 20: (7·2^28 >> 20) >> 8 = 7; two samples beyond the one frame stay 0.
        {"xa one frame, 30 asked", true, xaFrame(0x0C, 0x77), 30, {{0, 7}, {27, 7}, {28, 0}, {29, 0}}},
        // The coded frame predicts from the raw frame's fields (1000, 500), not its samples (−2000).
        {"xa raw then coded", true, joined({xaRawFrame(1000, 500, -2000), xaFrame(0x1C, 0x00)}), 56,
         {{0, -2000}, {27, -2000}, {28, 240 * 1000 >> 8}, {29, 240 * 937 >> 8}}},
        // Bits 6–7 are not the filter: 0xF0 is filter 3 (392/256) with shift 8.
        {"xa 0xF0", true, joined({xaRawFrame(1000, 0, 0), xaFrame(0xF0, 0x00)}), 29, {{28, 392 * 1000 >> 8}}},
        // 28672, then 55552 clamped, then a prediction from the clamped 32767: 240·32767 >> 8.
        {"xa clamped history", true, xaFrame(0x10, 0x77), 3, {{0, 28672}, {1, 32767}, {2, 32767}}},
        {"xa clamped history, then nothing", true, Bytes{0x10, 0x77, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3,
         {{2, 30719}}},
        {"xa frame cut short", true, Bytes(14, 0x0C), 5, {{0, 0}}},
        // Filter index 5 takes the pair of 4 (122, −60): (7·122 − 7·60) >> 6 = 6, then (6·122 − 7·60) >> 6 = 4.
        {"vag 0x5C", false, joined({vagBlock(0x0C, 0x77), vagBlock(0x5C, 0x00)}), 30, {{27, 7}, {28, 6}, {29, 4}}},
        // The end mark of the first block does not end the sound.
        {"vag end flag", false, joined({vagBlock(0x0C, 0x77, 0x01), vagBlock(0x0C, 0x11)}), 56, {{28, 1}, {55, 1}}},
        // Low nibble first: codes 7 then −1.
        {"vag nibble order", false, vagBlock(0x0C, 0xF7), 2, {{0, 7}, {1, -1}}},
        // 28672, 55552 clamped, then 0 + (32767·60 >> 6) from the clamped history.
        {"vag clamped history", false, Bytes{0x10, 0, 0x77, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3,
         {{0, 28672}, {1, 32767}, {2, 30719}}},
        {"vag block cut short", false, Bytes(15, 0x0C), 4, {{0, 0}, {3, 0}}},
    };
    for (const Case& c : cases) {
        const Samples out = c.xa2 ? SFXCodec::marothXaV2(c.data, 0, c.count) : SFXCodec::vag(c.data, 0, c.count);
        ASSERT_EQ(out.size(), size_t(c.count)) << c.what;
        for (const auto& [index, value] : c.expected) EXPECT_EQ(out[index], value) << c.what << " #" << index;
    }
    EXPECT_TRUE(SFXCodec::vag(vagBlock(0x0C, 0x77), 0, -4).empty());
    EXPECT_EQ(SFXCodec::vag(vagBlock(0x0C, 0x77), 16, 3), Samples(3, 0));
    EXPECT_EQ(SFXCodec::marothXaV2(xaFrame(0x0C, 0x77), 15, 3), Samples(3, 0));
    // Offsets whose block end passes the top of the signed range read nothing.
    for (const int64_t far : {INT64_MAX, INT64_MAX - 7, INT64_MAX - 15, int64_t(1) << 62}) {
        EXPECT_EQ(SFXCodec::vag(vagBlock(0x0C, 0x77), far, 3), Samples(3, 0)) << far;
        EXPECT_EQ(SFXCodec::marothXaV2(xaFrame(0x0C, 0x77), far, 3), Samples(3, 0)) << far;
    }
}

TEST(SFXCodec, TheFrameDecoderCarriesItsHistoryFromRunToRun) {
    // The music's data blocks hand one channel's history on: two runs decode as one.
    const Bytes data = joined({xaRawFrame(1000, 500, 3), xaFrame(0x1C, 0x00), xaFrame(0x1C, 0x00)});
    Samples whole(84), parts(84);
    MarothXA::History one, two;
    EXPECT_EQ(MarothXA::decode(data, 0, whole, one), 84u);
    EXPECT_EQ(MarothXA::decode(data, 0, std::span(parts).first(56), two), 56u);
    EXPECT_EQ(MarothXA::decode(data, 61 + 15, std::span(parts).subspan(56), two), 28u);
    EXPECT_EQ(whole, parts);
    // Codes after the end of the output are not decoded: the history holds the last sample written.
    MarothXA::History cut;
    Samples ten(33);
    EXPECT_EQ(MarothXA::decode(data, 0, ten, cut), 33u);
    EXPECT_EQ(cut.h1, ten[32]);
    EXPECT_EQ(cut.h2, ten[31]);
}

}  // namespace
}  // namespace sorvanne
