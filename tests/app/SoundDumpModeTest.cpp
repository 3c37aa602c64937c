#include "app/SoundDumpMode.h"
#include "audio/sfx/SFXLibrary.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

// A 16-bit WAV as the outside decoder writes it: a 44-byte header, then little-endian samples.
std::string decoderWav(std::initializer_list<int16_t> samples) {
    std::string bytes(44, 'h');
    for (const int16_t s : samples) bytes += std::string{char(uint16_t(s) & 0xFF), char(uint16_t(s) >> 8)};
    return bytes;
}

TEST(SoundDumpWav, TheDecodersFileIsComparedSampleBySampleOnlyWhenTheLengthsAgree) {
    test::TempFolder t;
    SFXSample ours;
    ours.data = {0, 1000.0f / 32768, -0.5f, 0.99997f};
    ours.rate = 22050;

    EXPECT_FALSE(SFXTests::compareWav(t / "v.wav", ours));
    EXPECT_FALSE(SFXTests::compareWav(t.write("v.wav", decoderWav({})), ours));
    EXPECT_FALSE(SFXTests::compareWav(t.path(), ours));

    const auto same = SFXTests::compareWav(t.write("v.wav", decoderWav({0, 1000, -16384, 32767})), ours);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->decoderSamples, 4);
    EXPECT_EQ(same->largestDifference, 0);

    const auto off = SFXTests::compareWav(t.write("v.wav", decoderWav({0, 997, -16384, 32767})), ours);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->largestDifference, 3);

    // Another length is reported by its count, and the file's samples are not read.
    const auto longer = SFXTests::compareWav(t.write("v.wav", decoderWav({0, 1, 2, 3, 4, 5})), ours);
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->decoderSamples, 6);
    EXPECT_FALSE(longer->largestDifference);
}

}  // namespace
}  // namespace sorvanne
