/*
 * Decodes a whole speech clip to mono floats. decodeMono reads the tagged header, gathers the
 * usable data blocks and runs one Decoder per channel over all of them, adding each channel's
 * share to the same output. Each frame takes its parameters from a bit stream read lowest bit
 * first, builds an excitation from pulses plus an earlier stretch of excitation, and filters it in
 * place into samples. Filter memory, gains and past excitation carry over between blocks, so these
 * must be decoded in order. Reads outside the data give zeros.
 */
#include "audio/radio/Sibilon.h"

#include "audio/sfx/StreamBlocks.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace sorvanne::Sibilon {
namespace {

constexpr float kMagnitudes[31] = {
    0.996775985f, 0.990327001f, 0.98387903f,  0.977430999f, 0.970982015f, 0.964533985f, 0.958085001f, 0.95163703f,
    0.930754006f, 0.904959977f, 0.87916702f,  0.853372991f, 0.827579021f, 0.801786005f, 0.775991976f, 0.750198007f,
    0.724404991f, 0.698611021f, 0.670634985f, 0.619047999f, 0.567460001f, 0.515873015f, 0.464286f,    0.412698001f,
    0.361110985f, 0.309524f,    0.257937014f, 0.206349f,    0.154762f,    0.103174999f, 0.0515870005f};

// Even the densest coding spends more than this on a frame (the reflection indices alone take 8
// bytes, each subframe at least 4 more): a count beyond what the bytes could carry is damage.
constexpr int64_t kMinFrameBytes = 16;

// The most samples this many bytes can stand for, one frame generous: 100 bytes give 100 / 16 + 1
// = 7 frames, 3024 samples.
int64_t carried(int64_t bytes) { return (std::max<int64_t>(bytes, 0) / kMinFrameBytes + 1) * kFrame; }

uint32_t le32(std::span<const uint8_t> data, int64_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        const int64_t i = at + k;
        v = v << 8 | (i >= 0 && i < int64_t(data.size()) ? data[size_t(i)] : 0u);
    }
    return v;
}

}  // namespace

float toUnit(float x) {
    if (std::isnan(x)) return 0;
    const float r = std::round(x);
    // 16 bits reach one step less far upwards than downwards: 40000 becomes 32767/32768, −40000
    // becomes −1.
    if (r >= 32767) return 32767.0f / 32768.0f;
    return std::max(r, -32768.0f) / 32768.0f;
}

// Entries 1–31 rise from −0.997 to −0.052 and 33–63 from 0.052 to 0.997; entries 0 and 32 stay 0
// from the initialiser.
const std::array<float, 64>& rc() {
    static const std::array<float, 64> table = [] {
        std::array<float, 64> t{};
        for (int i = 0; i < 31; ++i) {
            t[size_t(1 + i)] = -kMagnitudes[i];
            t[size_t(63 - i)] = kMagnitudes[i];
        }
        return t;
    }();
    return table;
}

// Pulses of magnitude 2 and more, large ones included, lead to model 1; smaller ones and zero runs
// lead to model 0.
const std::array<Command, 29>& commands() {
    static const std::array<Command, 29> table = {{{1, 8, 0},  {1, 7, 0},  {0, 8, 0},  {0, 7, 0},  {0, 2, 0},  {0, 2, -1},
                                                   {0, 2, 1},  {0, 3, -1}, {0, 3, 1},  {1, 4, -2}, {1, 4, 2},  {1, 3, -2},
                                                   {1, 3, 2},  {1, 5, -3}, {1, 5, 3},  {1, 4, -3}, {1, 4, 3},  {1, 6, -4},
                                                   {1, 6, 4},  {1, 5, -4}, {1, 5, 4},  {1, 7, -5}, {1, 7, 5},  {1, 6, -5},
                                                   {1, 6, 5},  {1, 8, -6}, {1, 8, 6},  {1, 7, -6}, {1, 7, 6}}};
    return table;
}

// Indexed by model and the next 8 bits of the stream. A shorter code fills every entry that shares
// its low bits: 0x21 in model 0 has the low bits 01 and gives command 6, a pulse of 1 that uses up
// 2 bits.
const std::array<std::array<uint8_t, 256>, 2>& codebook() {
    static const std::array<std::array<uint8_t, 256>, 2> table = [] {
        struct Model {
            uint8_t low[7], even7, odd7, high[7], last[16];
        };
        const Model models[2] = {
            {{4, 6, 5, 9, 4, 6, 5}, 13, 14, {4, 6, 5, 10, 4, 6, 5}, {17, 21, 18, 25, 17, 22, 18, 0, 17, 21, 18, 26, 17, 22, 18, 2}},
            {{4, 11, 7, 15, 4, 12, 8}, 19, 20, {4, 11, 7, 16, 4, 12, 8}, {23, 27, 24, 1, 23, 28, 24, 3, 23, 27, 24, 1, 23, 28, 24, 3}}};
        std::array<std::array<uint8_t, 256>, 2> t{};
        for (int m = 0; m < 2; ++m)
            for (int row = 0; row < 16; ++row)
                for (int col = 0; col < 16; ++col) {
                    const Model& s = models[m];
                    uint8_t cmd = col < 7 ? s.low[col] : col == 7 ? (row % 2 ? s.odd7 : s.even7)
                                                   : col < 15 ? s.high[col - 8] : s.last[row];
                    t[size_t(m)][size_t(row * 16 + col)] = cmd;
                }
        return t;
    }();
    return table;
}

std::optional<Header> parseHeader(std::span<const uint8_t> data) {
    if (data.size() <= 15 || !StreamBlocks::isTag(data, 0, StreamBlocks::kHeader) || data[8] != 'P' || data[9] != 'T')
        return std::nullopt;
    Header h;
    h.headerSize = le32(data, 4);
    h.platform = data[10];
    const int64_t end = std::min<int64_t>(h.headerSize, int64_t(data.size()));
    // Too short a tag area leaves the defaults, whose codec of −1 makes decodeMono refuse the
    // clip.
    if (end - 12 < 13) return h;
    const StreamBlocks::Tags tags = StreamBlocks::scanTags(data, 12, end);
    // Values saturate well above any count or rate.
    const auto value = [&](uint8_t tag) { return std::min<uint64_t>(*tags.get(tag), uint64_t(1) << 40); };
    const auto small = [&](uint8_t tag, int fallback) {
        return tags.get(tag) ? int(std::min<uint64_t>(value(tag), INT_MAX)) : fallback;
    };
    h.version = small(0x80, h.version);
    h.channels = small(0x82, h.channels);
    if (tags.get(0x84)) h.rate = small(0x84, 0) > 0 ? small(0x84, 0) : 22050;
    if (tags.get(0x85)) h.samples = int64_t(value(0x85));
    h.codec = small(0xA0, h.codec);
    return h;
}

int Decoder::byteAt(int64_t at) const { return at >= 0 && at < int64_t(data.size()) ? data[size_t(at)] : 0; }

void Decoder::load() {
    bits |= uint32_t(byteAt(pos)) << nbits;
    ++pos;
    nbits += 8;
}

// Takes n bits, at most 8, and tops up by one byte, so between reads the buffer holds 8 to 15
// bits: from 8, reading 6 leaves 2 and the refill makes 10. excitation() relies on this to peek 8
// bits.
int Decoder::read(int n) {
    const int v = int(bits & ((1u << n) - 1));
    bits >>= n;
    nbits -= n;
    if (nbits <= 7) load();
    return v;
}

// Goes past the bit buffer: use it only while that is empty, or the byte loaded ahead is skipped.
int Decoder::readByte() {
    if (pos < 0 || pos >= int64_t(data.size())) return 0;
    return data[size_t(pos++)];
}

int Decoder::readI16() {
    const int hi = readByte();
    return int(int16_t(uint16_t(hi << 8 | readByte())));
}

void Decoder::excitation(bool multipulse, int base, int stride) {
    if (!multipulse) {
        for (int position = 0; position < kSubframe; position += stride) {
            float v = 0;
            if (bits & 1) v = read(2) == 3 ? 2.0f : -2.0f;
            else read(1);
            exc[size_t(base + position)] = v;
        }
        return;
    }
    const auto& book = codebook();
    const auto& cmds = commands();
    int model = 0;
    for (int position = 0; position < kSubframe;) {
        const int cmd = book[size_t(model)][bits & 0xFF];
        model = cmds[size_t(cmd)].nextModel;
        read(cmds[size_t(cmd)].length);
        if (cmd >= 4) {
            exc[size_t(base + position)] = cmds[size_t(cmd)].value;
            position += stride;
        } else if (cmd >= 2) {
            // Runs last 7 to 70 positions and are cut at the subframe's end: at position 100 with
            // stride 2, 4 fit.
            int run = read(6) + 7;
            if (position + run * stride > kSubframe) run = (kSubframe - position) / stride;
            for (int k = 0; k < run; ++k, position += stride) exc[size_t(base + position)] = 0;
        } else {
            // Bytes past the end read as 0, so the run of 1 bits ends with the data.
            int v = 7;
            while (read(1) == 1) ++v;
            exc[size_t(base + position)] = float(read(1) ? v : -v);
            position += stride;
        }
    }
}

// Moves the filter to the new coefficients in four steps of a quarter each: 12 samples for each of
// the first three, 33 × 12 = 396 for the last, 432 in all.
void Decoder::synthesise(const std::array<float, 12>& delta) {
    int q = 324;
    for (int step = 0; step < 4; ++step) {
        for (int k = 0; k < 12; ++k) rcs[size_t(k)] += delta[size_t(k)];
        // Reflection coefficients to the prediction filter.
        float t2[12], t1[12], lpc[12];
        for (int k = 10; k >= 0; --k) t2[k + 1] = rcs[size_t(k)];
        t2[0] = 1;
        // Runs an impulse through the lattice: t1 collects the response, and subtracting what the
        // earlier taps explain leaves the direct-form tap. With rcs 0.5, 0, 0 and so on, the
        // response starts −0.5, 0.25 and lpc starts −0.5, 0.
        for (int i = 0; i < 12; ++i) {
            float x = -t2[11] * rcs[11];
            for (int k = 10; k >= 0; --k) {
                x -= t2[k] * rcs[size_t(k)];
                t2[k + 1] = x * rcs[size_t(k)] + t2[k];
            }
            t1[i] = x;
            t2[0] = x;
            for (int k = 0; k < i; ++k) x -= t1[i - 1 - k] * lpc[k];
            lpc[i] = x;
        }
        const int blocks = step < 3 ? 1 : 33;
        for (int b = 0; b < blocks; ++b)
            for (int j = 0; j < 12; ++j, ++q) {
                float x = sub[size_t(q)];
                // hist is filled backwards, which saves shifting it: outputs of this group of 12
                // sit at its top, the newest lowest, while the older ones still needed are at its
                // start.
                for (int k = 0; k < j; ++k) x += lpc[k] * hist[size_t(k - j + 12)];
                for (int k = j; k < 12; ++k) x += lpc[k] * hist[size_t(k - j)];
                hist[size_t(11 - j)] = x;
                sub[size_t(q)] = x;
            }
    }
}

void Decoder::decodeFrame(std::span<float> into) {
    bool patch = false;
    if (pcmBlocks && pos >= 0 && pos < int64_t(data.size())) patch = readByte() == 0xEE;
    if (nbits == 0) load();
    // These settings come once per channel, in its first frame. A base code of 3 gives 32 and a
    // ratio code of 10 gives 1.05, so the gains run 32, 33.6, 35.28 and on.
    if (!headerDone) {
        reduced = read(1) == 1;
        threshold = 32 - read(4);
        gains[0] = float(8 * read(4) + 8);
        const float ratio = 1.04f + 0.001f * float(read(6));
        for (size_t k = 0; k < 63; ++k) gains[k + 1] = gains[k] * ratio;
        headerDone = true;
    }
    int index[12];
    for (int k = 0; k < 4; ++k) index[k] = read(6);
    // The later coefficients use only the middle of the table, entries 16–47, which limits them to
    // magnitudes of about 0.75.
    for (int k = 4; k < 12; ++k) index[k] = read(5) + 16;
    const bool multipulse = index[0] < threshold;
    std::array<float, 12> delta;
    for (size_t k = 0; k < 12; ++k) delta[k] = (rc()[size_t(index[k])] - rcs[k]) * 0.25f;

    for (int j = 0; j < 4; ++j) {
        const int lag = read(8);
        const float pitch = float(read(4)) / 15.0f;
        float gain = gains[size_t(read(6))];
        if (!reduced) {
            excitation(multipulse, 5, 1);
        } else {
            const int a = read(1);
            const bool zeroFill = read(1) == 1;
            excitation(multipulse, 5 + a, 2);
            if (zeroFill) {
                for (int i = 0; i < 54; ++i) exc[size_t(6 - a + 2 * i)] = 0;
            } else {
                // The interpolation reaches five samples to either side, so the guards must be 0.
                // Inside the subframe it reads coded positions only, as they lie an odd distance
                // away.
                std::fill(exc.begin(), exc.begin() + 5, 0.0f);
                std::fill(exc.begin() + 113, exc.end(), 0.0f);
                for (int i = 0; i < 54; ++i) {
                    const size_t c = size_t(6 - a + 2 * i);
                    exc[c] = 0.01803268f * (exc[c - 5] + exc[c + 5]) - 0.11459156f * (exc[c - 3] + exc[c + 3]) +
                             0.59738594f * (exc[c - 1] + exc[c + 1]);
                }
                gain *= 0.5f;
            }
        }
        for (int i = 0; i < kSubframe; ++i) {
            const int at = 324 + kSubframe * j + i;
            // The repeated excitation comes from 108 + lag samples back, always before this
            // subframe; a lag too long for the history sticks at its first sample.
            sub[size_t(at)] = gain * exc[size_t(5 + i)] + pitch * sub[size_t(std::max(216 + kSubframe * j + i - lag, 0))];
        }
    }
    // Past excitation must be saved before synthesise(), which overwrites the frame with its
    // output.
    std::copy(sub.begin() + 432, sub.end(), sub.begin());
    synthesise(delta);

    if (pcmBlocks) {
        // With 8 to 15 bits left, the last byte loaded is wholly unread: step back to it and drop
        // the rest of the byte before.
        --pos;
        bits = 0;
        nbits = 0;
        if (patch) {
            // Raw samples replace part of the output only; hist keeps the synthesised ones for the
            // next frame. A range outside the frame is ignored.
            const int offset = readI16(), count = readI16();
            if (offset >= 0 && offset <= kFrame && count >= 1 && count <= kFrame - offset)
                for (int k = 0; k < count; ++k) sub[size_t(324 + offset + k)] = float(readI16());
        }
    }
    std::copy(sub.begin() + 324, sub.end(), into.begin());
}

std::optional<Mono> decodeMono(std::span<const uint8_t> data) {
    const std::optional<Header> h = parseHeader(data);
    if (!h || (h->codec != 4 && h->codec != 22) || h->channels < 1) return std::nullopt;
    const int channels = h->channels;
    const int64_t size = int64_t(data.size());
    Mono out{h->rate, {}};
    // Starts as silence: a count above what the blocks deliver leaves a silent tail, a smaller one
    // grows below.
    out.samples.assign(size_t(std::min({h->samples, carried(size), kMaxSamples})), 0.0f);

    struct DataBlock {
        int64_t offset, size, count;
    };
    std::vector<DataBlock> blocks;
    for (const StreamBlocks::Block& b : StreamBlocks::walk(data, h->headerSize, StreamBlocks::Unknown::skip)) {
        if (b.size < 16 || b.tag != StreamBlocks::kData) continue;
        // Every channel takes the block's count from its own share of the block's bytes, so with
        // more channels than the bytes can give a frame each no channel takes any.
        const int64_t bytes = std::min(b.size, size - b.offset) / channels;
        // An 800-byte block shared by two channels gives each 400 bytes, so at most 25 frames or
        // 10800 samples.
        const int64_t count = std::min<int64_t>(le32(data, b.offset + 8), bytes / kMinFrameBytes * kFrame);
        if (count > 0) blocks.push_back({b.offset, b.size, count});
    }

    // The channels are independent and each adds its share to every sample in channel order, so
    // they are decoded one after another through one decoder, whatever their number.
    std::vector<float> frame(kFrame);
    for (int c = 0; c < channels && !blocks.empty(); ++c) {
        Decoder d(h->version > 2);
        int64_t at = 0;
        for (const DataBlock& b : blocks) {
            // A channel reads its block and nothing after it, as zeros: then however the blocks
            // point at the bytes, each is read a bounded number of times.
            d.data = data.first(size_t(std::min(b.offset + b.size, size)));
            // A channel's offset counts from the end of the offset table, and one more byte is
            // skipped: a block at 1000 with two channels and offset 64 gives 1000 + 12 + 8 + 64 +
            // 1 = 1085.
            d.pos = b.offset + 12 + 4 * int64_t(channels) + le32(data, b.offset + 12 + 4 * int64_t(c)) + 1;
            d.nbits = 0;
            d.bits = 0;
            for (int64_t taken = 0; taken < b.count && at < kMaxSamples;) {
                d.decodeFrame(frame);
                const int64_t n = std::min<int64_t>(b.count - taken, kFrame);
                for (int64_t i = 0; i < n && at < kMaxSamples; ++i, ++at) {
                    if (at >= int64_t(out.samples.size())) out.samples.push_back(0);
                    out.samples[size_t(at)] += toUnit(frame[size_t(i)]) / float(channels);
                }
                taken += n;
            }
        }
    }
    return out;
}

}  // namespace sorvanne::Sibilon
