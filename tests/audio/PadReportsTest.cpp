/*
 * Checks, byte by byte, the reports that carry set-up and sound to two kinds of pad over
 * Bluetooth. Reports builds them from plain arguments, so no pad or link is needed. Positions
 * count from the report id at byte 0, and the last four bytes hold the checksum of what precedes
 * them.
 */
#include "audio/pad/PadBluetoothAudio.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string_view>

namespace sorvanne {
namespace {

using Reports = PadBluetoothAudio::Reports;

// Reads the checksum low byte first. The casts come before the shifts because a byte of 0x80 or
// more shifted by 24 as an int would run into the sign bit. The report must have at least four
// bytes.
uint32_t storedCrc(const std::vector<uint8_t>& r) {
    const size_t n = r.size();
    return uint32_t(r[n - 4]) | uint32_t(r[n - 3]) << 8 | uint32_t(r[n - 2]) << 16 | uint32_t(r[n - 1]) << 24;
}

TEST(PadReports, Crc32CheckValues) {
    const std::string_view digits = "123456789";
    // Plain CRC-32 gives 0xCBF43926 for these digits, so a stock routine cannot replace this
    // function as it is.
    EXPECT_EQ(Reports::crc32({reinterpret_cast<const uint8_t*>(digits.data()), digits.size()}), 0x63DA9F12u);
    std::vector<uint8_t> ramp(74);
    std::iota(ramp.begin(), ramp.end(), uint8_t(0));
    EXPECT_EQ(Reports::crc32(ramp), 0x37778AD7u);
}

TEST(PadReports, EveryReportHasItsLengthAndACrcThatRecomputes) {
    const std::vector<uint8_t> big(500, 0xAB);
    // 500 bytes are more than either audio report can take and {} leaves it without a payload: the
    // length holds in both cases.
    const std::vector<std::vector<uint8_t>> reports = {
        Reports::dualSenseSpeakerSetup(5, 0.5f),      Reports::dualSenseAudio(3, 7, big, false),
        Reports::dualSenseAudio(15, 255, {}, true), Reports::ds4AudioSetup(0.8f),
        Reports::ds4Audio(258, big),                  Reports::ds4Audio(65535, {}),
    };
    const size_t lengths[] = {78, 398, 398, 78, 270, 270};
    for (size_t i = 0; i < reports.size(); ++i) {
        const auto& r = reports[i];
        ASSERT_EQ(r.size(), lengths[i]) << i;
        EXPECT_EQ(storedCrc(r), Reports::crc32({r.data(), r.size() - 4})) << i;
    }
}

TEST(PadReports, DualSenseAudioLayout) {
    // Counting from 1 keeps the payload free of zeros: byte 144 + k holds k + 1, so 343 holds 200
    // and a missing cut would leave 201 in 344.
    std::vector<uint8_t> opus(250);
    std::iota(opus.begin(), opus.end(), uint8_t(1));
    const auto r = Reports::dualSenseAudio(3, 7, opus, false);
    EXPECT_EQ(r[0], 0x36);
    EXPECT_EQ(r[1], 0x30);
    EXPECT_EQ(r[10], 0x07);
    const std::pair<int, int> fixed[] = {{2, 0x91}, {3, 0x07}, {4, 0xFE}, {5, 0x40}, {9, 0x40}, {11, 0x90}, {12, 0x3F},
                                         {13, 0xFD}, {22, 0x10}, {50, 0x0A}, {59, 0xFF}, {76, 0x92}, {77, 0x40},
                                         {142, 0x93}, {143, 0xC8}};
    for (const auto& [at, value] : fixed) EXPECT_EQ(r[at], value) << at;
    // The packet is cut at 200 bytes; what follows stays zero up to the CRC.
    EXPECT_EQ(r[144], 1);
    EXPECT_EQ(r[343], 200);
    for (int i = 344; i < 394; ++i) ASSERT_EQ(r[i], 0) << i;
    EXPECT_EQ(Reports::dualSenseAudio(0, 0, {}, true)[142], 0x96);
    // A short packet leaves zeros after it.
    const std::vector<uint8_t> shortPacket = {9, 9};
    const auto s = Reports::dualSenseAudio(0, 0, shortPacket, false);
    EXPECT_EQ(s[145], 9);
    EXPECT_EQ(s[146], 0);
}

TEST(PadReports, SetUpReportsAndVolume) {
    const auto ds = Reports::dualSenseSpeakerSetup(0, 0.8f);
    EXPECT_EQ(ds[0], 0x31);
    EXPECT_EQ(ds[3], 0xA0);
    EXPECT_EQ(ds[4], 0x80);
    EXPECT_EQ(ds[8], 80);
    EXPECT_EQ(ds[10], 0x30);
    EXPECT_EQ(ds[40], 0x02);
    EXPECT_EQ(Reports::dualSenseSpeakerSetup(9, 0.8f)[1], 0x90);
    const auto ds4 = Reports::ds4AudioSetup(1.5f);
    const std::pair<int, int> fixed[] = {{0, 0x11}, {1, 0xC0}, {2, 0x20}, {3, 0xF0}, {21, 0x43}, {22, 0x43}, {24, 100}, {25, 0x85}};
    for (const auto& [at, value] : fixed) EXPECT_EQ(ds4[at], value) << at;
    // The volume is clamped to 0–1 and the hundredths are cut, not rounded: 0.999 gives 99.
    const std::pair<float, int> volumes[] = {{0.8f, 80}, {1.5f, 100}, {1.0f, 100}, {-0.2f, 0}, {0.0f, 0}, {0.999f, 99}};
    for (const auto& [volume, byte] : volumes) EXPECT_EQ(Reports::volumeByte(volume), byte) << volume;
}

TEST(PadReports, DualShock4AudioLayout) {
    std::vector<uint8_t> sbc(300, 0x5A);
    // 258 is 0x0102, stored low byte first. The 300 bytes given are cut so that the last one kept
    // lands at 229.
    const auto r = Reports::ds4Audio(258, sbc);
    EXPECT_EQ(r[0], 0x14);
    EXPECT_EQ(r[1], 0x40);
    EXPECT_EQ(r[2], 0xA0);
    EXPECT_EQ(r[3], 0x02);
    EXPECT_EQ(r[4], 0x01);
    EXPECT_EQ(r[5], 0x02);
    EXPECT_EQ(r[229], 0x5A);
    EXPECT_EQ(r[230], 0);
    const auto top = Reports::ds4Audio(65535, {});
    EXPECT_EQ(top[3], 0xFF);
    EXPECT_EQ(top[4], 0xFF);
}

}  // namespace
}  // namespace sorvanne
