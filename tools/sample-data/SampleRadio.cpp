#include "SampleRadio.h"

#include "SampleFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace sample {
// Named, not anonymous: the generator is one unity file.
namespace radio {

using Bytes = std::vector<uint8_t>;
constexpr int kFrame = 432, kRate = 22050;

// The multipulse code as the speech reader has it: per command its next model, code length and
// pulse; per model the command of each 8-bit look-ahead.
struct Command {
    int next, length, value;
};
constexpr Command kCommands[29] = {{1, 8, 0},  {1, 7, 0},  {0, 8, 0},  {0, 7, 0},  {0, 2, 0},  {0, 2, -1}, {0, 2, 1},
                                   {0, 3, -1}, {0, 3, 1},  {1, 4, -2}, {1, 4, 2},  {1, 3, -2}, {1, 3, 2},  {1, 5, -3},
                                   {1, 5, 3},  {1, 4, -3}, {1, 4, 3},  {1, 6, -4}, {1, 6, 4},  {1, 5, -4}, {1, 5, 4},
                                   {1, 7, -5}, {1, 7, 5},  {1, 6, -5}, {1, 6, 5},  {1, 8, -6}, {1, 8, 6},  {1, 7, -6},
                                   {1, 7, 6}};

std::array<std::array<int, 256>, 2> codebook() {
    const int low[2][7] = {{4, 6, 5, 9, 4, 6, 5}, {4, 11, 7, 15, 4, 12, 8}};
    const int high[2][7] = {{4, 6, 5, 10, 4, 6, 5}, {4, 11, 7, 16, 4, 12, 8}};
    const int seventh[2][2] = {{13, 14}, {19, 20}};
    const int last[2][16] = {{17, 21, 18, 25, 17, 22, 18, 0, 17, 21, 18, 26, 17, 22, 18, 2},
                             {23, 27, 24, 1, 23, 28, 24, 3, 23, 27, 24, 1, 23, 28, 24, 3}};
    std::array<std::array<int, 256>, 2> t{};
    for (int m = 0; m < 2; ++m)
        for (int x = 0; x < 256; ++x) {
            const int row = x >> 4, col = x & 15;
            t[m][x] = col < 7 ? low[m][col] : col == 7 ? seventh[m][row % 2] : col < 15 ? high[m][col - 8] : last[m][row];
        }
    return t;
}

// Bits least significant first, as the reader takes them.
struct BitWriter {
    Bytes bytes;
    int used = 0;  // bits in the last byte
    void put(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << used);
            used = (used + 1) % 8;
        }
    }
    void align() { used = 0; }
};

// A deterministic noise source.
struct Noise {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};

// The code of each command in each model: the low bits of a look-ahead that selects it.
struct Codes {
    std::array<std::array<int, 29>, 2> code{};
    std::array<std::array<bool, 29>, 2> has{};
    Codes() {
        const auto book = codebook();
        for (int m = 0; m < 2; ++m)
            for (int x = 0; x < 256; ++x) {
                const int cmd = book[m][x];
                if (has[m][cmd]) continue;
                const int len = kCommands[cmd].length, code = x & ((1 << len) - 1);
                // Every look-ahead with these low bits must select the same command.
                for (int rest = 0; rest < 256 >> len; ++rest)
                    if (book[m][code | rest << len] != cmd) throw std::runtime_error("código de voz ambiguo");
                has[m][cmd] = true;
                this->code[m][cmd] = code;
            }
    }
};

// One channel's frames in the speech code; the first carries the codec parameters.
class Encoder {
public:
    Encoder(bool reduced, uint64_t seed) : reduced_(reduced), noise_{seed} {}

    void frame(BitWriter& w) {
        if (first_) {
            w.put(reduced_ ? 1 : 0, 1);
            w.put(0, 4);   // threshold 32: reflection index 0 below 32 picks the multipulse model
            w.put(3, 4);   // first gain 32
            w.put(20, 6);  // gain ratio 1.06
            first_ = false;
        }
        const bool multipulse = count_++ % 2 == 0;
        w.put(multipulse ? 30 : 34, 6);
        for (int k = 1; k < 4; ++k) w.put(uint32_t(30 + noise_.below(5)), 6);
        for (int k = 4; k < 12; ++k) w.put(uint32_t(14 + noise_.below(5)), 5);  // 30…34 after the +16
        for (int j = 0; j < 4; ++j) {
            w.put(uint32_t(60 + noise_.below(60)), 8);  // pitch lag
            w.put(uint32_t(noise_.below(7)), 4);          // pitch gain ≤ 0.4
            w.put(uint32_t(20 + noise_.below(12)), 6);    // fixed gain
            const int stride = reduced_ ? 2 : 1;
            if (reduced_) {
                w.put(uint32_t(noise_.below(2)), 1);  // phase
                w.put(uint32_t(j % 2), 1);            // zero-fill on odd subframes
            }
            if (multipulse) pulses(w, stride);
            else twoLevel(w, stride);
        }
    }

private:
    void twoLevel(BitWriter& w, int stride) {
        for (int position = 0; position < 108; position += stride) {
            const int r = noise_.below(4);
            if (r == 0) w.put(1, 2);       // −2
            else if (r == 1) w.put(3, 2);  // +2
            else w.put(0, 1);
        }
    }

    void command(BitWriter& w, int cmd) {
        if (!codes_.has[model_][cmd]) throw std::runtime_error("orden de voz imposible");
        w.put(uint32_t(codes_.code[model_][cmd]), kCommands[cmd].length);
        model_ = kCommands[cmd].next;
    }

    // A pulse v in the current model: a small one through its own command, a large one (|v| ≥ 7)
    // through the escape and its unary length.
    void pulse(BitWriter& w, int v) {
        if (std::abs(v) >= 7) {
            command(w, model_ == 0 ? 0 : 1);
            for (int k = 7; k < std::abs(v); ++k) w.put(1, 1);
            w.put(0, 1);
            w.put(v > 0 ? 1 : 0, 1);
            return;
        }
        for (int cmd = 4; cmd < 29; ++cmd)
            if (kCommands[cmd].value == v && codes_.has[model_][cmd]) return command(w, cmd);
        throw std::runtime_error("pulso de voz imposible");
    }

    void pulses(BitWriter& w, int stride) {
        model_ = 0;
        for (int position = 0; position < 108;) {
            const int r = noise_.below(10);
            if (r < 3) {
                // A zero run, cut by the reader at the subframe's end.
                command(w, model_ == 0 ? 2 : 3);
                const int c = noise_.below(20);
                w.put(uint32_t(c), 6);
                position += std::min(c + 7, (108 - position) / stride) * stride;
            } else {
                const int v = r == 3 ? (noise_.below(2) ? 9 : -8) : noise_.below(13) - 6;
                pulse(w, v);
                position += stride;
            }
        }
    }

    bool reduced_;
    Noise noise_;
    Codes codes_;
    bool first_ = true;
    int count_ = 0;
    int model_ = 0;
};

void le32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}
void be16(Bytes& b, int v) {
    b.push_back(uint8_t(uint16_t(v) >> 8));
    b.push_back(uint8_t(v));
}
void tag(Bytes& b, uint8_t t, uint32_t value, int n) {
    b.push_back(t);
    b.push_back(uint8_t(n));
    for (int k = n - 1; k >= 0; --k) b.push_back(uint8_t(value >> (8 * k)));
}

Bytes header(int version, int channels, int samples) {
    Bytes b = {'S', 'C', 'H', 'l', 0, 0, 0, 0, 'P', 'T', 6, 0};
    tag(b, 0x80, uint32_t(version), 1);
    tag(b, 0x82, uint32_t(channels), 1);
    tag(b, 0x84, kRate, 3);
    tag(b, 0x85, uint32_t(samples), 4);
    tag(b, 0xA0, 22, 1);
    b.push_back(0xFF);
    while (b.size() % 4) b.push_back(0);
    b[4] = uint8_t(b.size());
    return b;
}

void block(Bytes& stream, const char* name, uint32_t count, const std::vector<Bytes>& channels) {
    Bytes b = {uint8_t(name[0]), uint8_t(name[1]), uint8_t(name[2]), uint8_t(name[3]), 0, 0, 0, 0};
    if (!channels.empty()) {
        le32(b, count);
        uint32_t offset = 0;
        for (const Bytes& c : channels) {
            le32(b, offset);
            offset += uint32_t(c.size());
        }
        for (const Bytes& c : channels) b.insert(b.end(), c.begin(), c.end());
    }
    while (b.size() % 4) b.push_back(0);
    const uint32_t size = uint32_t(b.size());
    for (int k = 0; k < 4; ++k) b[size_t(4 + k)] = uint8_t(size >> (8 * k));
    stream.insert(stream.end(), b.begin(), b.end());
}

// A voice-like buzz: a gliding pulse train through two resonances, in syllables.
std::vector<int16_t> voice(int samples, double pitch, uint64_t seed) {
    std::vector<int16_t> out(static_cast<size_t>(samples));
    Noise n{seed};
    double phase = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    auto resonator = [](double f, double r, double x, double& a, double& b) {
        const double c = 2 * r * std::cos(2 * std::numbers::pi * f / kRate);
        const double y = x + c * a - r * r * b;
        b = a;
        a = y;
        return y;
    };
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / kRate;
        phase += (pitch + 20 * std::sin(2 * std::numbers::pi * 0.7 * t)) / kRate;
        double x = 0;
        if (phase >= 1) phase -= 1, x = 1;
        x += (double(n.below(2001)) - 1000) / 40000;
        const double v = resonator(700, 0.97, x, y1, y2) * 0.6 + resonator(1200, 0.96, x, z1, z2) * 0.4;
        const double syllable = 0.55 - 0.45 * std::cos(2 * std::numbers::pi * 4 * t);
        out[size_t(i)] = int16_t(std::clamp(std::lround(v * syllable * 1500), -32768l, 32767l));
    }
    return out;
}

// A clip whose every frame carries its output whole as a PCM patch: known samples.
Bytes pcmClip(int samples, double pitch, uint64_t seed) {
    const std::vector<int16_t> pcm = voice(samples, pitch, seed);
    Bytes stream = header(3, 1, samples);
    Encoder encoder(false, seed);
    Bytes data = {0};  // the reader skips each channel's first byte
    for (int at = 0; at < samples; at += kFrame) {
        data.push_back(0xEE);
        BitWriter w;
        encoder.frame(w);
        data.insert(data.end(), w.bytes.begin(), w.bytes.end());
        be16(data, 0);
        be16(data, kFrame);
        for (int k = 0; k < kFrame; ++k) be16(data, at + k < samples ? pcm[size_t(at + k)] : 0);
    }
    block(stream, "SCDl", uint32_t(samples), {data});
    block(stream, "SCEl", 0, {});
    return stream;
}

// A clip in the speech code proper, split over two data blocks, the first of `first` samples.
Bytes lpcClip(int channels, bool reduced, int first, int second, uint64_t seed) {
    Bytes stream = header(0, channels, first + second);
    std::vector<Encoder> encoders;
    for (int c = 0; c < channels; ++c) encoders.emplace_back(reduced, seed + uint64_t(c));
    for (const int count : {first, second}) {
        std::vector<Bytes> data;
        for (Encoder& e : encoders) {
            BitWriter w;
            w.put(0, 8);  // the skipped first byte
            for (int at = 0; at < count; at += kFrame) e.frame(w);
            w.put(0, 16);  // the reader looks a byte ahead
            data.push_back(w.bytes);
        }
        block(stream, "SCDl", uint32_t(count), data);
    }
    block(stream, "SCEl", 0, {});
    return stream;
}

struct Stream {
    Bytes bytes;
    int samples;
};

// Events with their wordings: each piece a phrase of its own, spoken by the caller or another voice.
struct EventSpec {
    const char* name;
    int pieces;  // 1 or 2 per wording
};
constexpr EventSpec kEvents[] = {
    {"InitPursuit", 1},         {"RegainVisual", 1},     {"LostVisual", 2},       {"Arrest", 2},
    {"DispArrestReply", 1},     {"LostSuspect", 1},      {"HeatJump", 2},         {"CallForBU", 2},
    {"BUArrives", 1},           {"CallForRB", 2},        {"RBApproach", 1},       {"RBAverted", 1},
    {"PursuitUpdateRep", 2},    {"SuspectBehaviour", 1}, {"IntentToRam", 1},      {"DispPursuitUpdate", 2},
    {"SuspectOutrun", 1},       {"SuspectPossiblyGone", 1}, {"QuadrentForming", 1}, {"DispBreakAway", 1},
    {"Disp911Report", 2},       {"Unit911Reply", 1},
};
constexpr int kVoices = 4, kVariants = 3, kClips = 2400;

}  // namespace radio

void writeRadio(const fs::path& dataFolder, const fs::path& out) {
    using namespace radio;
    // Two voices of 22050 samples for the pursuit's first call, then shorter PCM clips and the
    // coded ones: both excitation models, reduced band, two channels.
    std::vector<Stream> streams = {
        {pcmClip(22050, 120, 11), 22050},
        {pcmClip(22050, 95, 12), 22050},
        {pcmClip(9000, 140, 13), 9000},
        {pcmClip(13000, 105, 14), 13000},
        {lpcClip(1, false, 4320, 2000, 21), 6320},
        {lpcClip(1, true, 3456, 1500, 22), 4956},
        {lpcClip(2, false, 2592, 1000, 23), 3592},
        {lpcClip(2, true, 1728, 1300, 24), 3028},
    };
    Bytes big;
    std::vector<std::pair<size_t, size_t>> placed;
    fs::create_directories(out / "speech");
    for (const Stream& s : streams) {
        writeBytes(out / "speech" / ("clip" + std::to_string(placed.size()) + ".asf"), s.bytes);
        placed.emplace_back(big.size(), s.bytes.size());
        big.insert(big.end(), s.bytes.begin(), s.bytes.end());
    }
    auto entry = [&](size_t stream) {
        return Json::array({placed[stream].first, placed[stream].second, streams[stream].samples});
    };

    Json banks = Json::array(), events = Json::array(), clips = Json::array();
    int phrase = 0;
    for (size_t e = 0; e < std::size(kEvents); ++e) {
        const EventSpec& spec = kEvents[e];
        const bool first = e == 0;
        Json alts = Json::array();
        // Two wordings: one for parameter 2 low (bits 0 and 1), one for it high (bits 1 to 8).
        for (const int mask : {3, 0x1FE}) {
            Json wording = Json::array();
            for (int p = 0; p < spec.pieces; ++p, ++phrase) {
                Json cond = Json::array({Json::array({2, p == 0 ? mask : -1})});
                if (p == 1) cond.push_back(Json::array({3, -1}));
                wording.push_back({{"phrase", phrase}, {"speaker", p == 0}, {"cond", cond}});
                for (int v = 0; v < kVoices; ++v) {
                    Json bank = {{"phrase", phrase}, {"key", 1000 + phrase}, {"first", int(clips.size())},
                                 {"count", kVariants}, {"dims", 1}};
                    // Variants by parameter 2: one for 0, two for 1; the second piece's by key 3.
                    bank["values"] = Json::array({Json::array({0}), Json::array({1}), Json::array({1})});
                    banks.push_back(bank);
                    for (int k = 0; k < kVariants; ++k) {
                        // The first call is said in whole seconds; the rest share every clip.
                        const size_t stream = first ? size_t((v + k) % 2) : size_t(2 + (phrase + v + k) % 6);
                        clips.push_back(entry(stream));
                    }
                }
            }
            if (first) wording.back()["cond"] = Json::array({Json::array({2, mask == 3 ? 1 : 2})});
            alts.push_back(wording);
        }
        events.push_back({{"id", int(e)}, {"name", spec.name}, {"priority", 2}, {"params", 2}, {"alts", alts}});
    }
    // The unused clips carry a fourth number, as a converter's entries may: only the first three are read.
    while (clips.size() < kClips) {
        Json clip = entry(clips.size() % streams.size());
        clip.push_back(int(clips.size()));
        clips.push_back(std::move(clip));
    }

    const Json index = {{"lang", "english"}, {"sampleRate", kRate}, {"clips", clips}, {"banks", banks}, {"events", events}};
    fs::create_directories(dataFolder / "radio");
    writeText(dataFolder / "radio" / "radio.json", index.dump() + "\n");
    writeBytes(dataFolder / "radio" / "COPSPEECH.BIG", big);
}

}  // namespace sample
