#include "movies/MPCFile.h"

#include "movies/MovieError.h"

#include <algorithm>
#include <optional>
#include <string>

namespace sorvanne {
namespace {

constexpr int64_t kChunkHeader = 8;
constexpr int64_t kRawFrameBytes = 61;

// Predictor coefficients: selector s gives (entry s, entry s + 4).
constexpr int32_t kMarothTable[20] = {0, 240, 460, 392, 0, 0, -208, -220, 0, 1, 3, 4, 7, 8, 10, 11, 0, -1, -3, -4};

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
int16_t be16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

double frameRate(int code) {
    switch (code) {
        case 1: return 24000.0 / 1001.0;
        case 2: return 24;
        case 3: return 25;
        case 4: return 30000.0 / 1001.0;
        case 5: return 30;
        case 6: return 50;
        case 7: return 60000.0 / 1001.0;
        case 8: return 60;
        default: return 25;
    }
}

// Any ASCII byte, control bytes too, stands as itself.
std::string tagText(const uint8_t* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] > 0x7F) return "????";
    return std::string(reinterpret_cast<const char*>(p), 4);
}

bool isTag(const uint8_t* p, const char* tag) { return std::equal(p, p + 4, tag); }

}  // namespace

MPCFile::MPCFile(std::vector<uint8_t> bytes) : data(std::move(bytes)) { parse(); }

void MPCFile::parse() {
    const int64_t end = int64_t(data.size());
    if (end < kChunkHeader || !isTag(data.data(), "MPCh")) throw MovieError("MPC", 1, "no es un MPC (falta MPCh)");
    for (int64_t f = 0; end - f >= kChunkHeader;) {
        const uint8_t* chunk = data.data() + f;
        const int64_t size = le32(chunk + 4);
        if (size < kChunkHeader || size > end - f)
            throw MovieError("MPC", 2,
                             "bloque " + tagText(chunk) + " @" + std::to_string(f) + " de " + std::to_string(size) +
                                 " B fuera del archivo");
        if (isTag(chunk, "MPCh")) scanPicture(f + kChunkHeader, size - kChunkHeader);
        else if (isTag(chunk, "SCHl")) readAudioHeader(f + kChunkHeader, size - kChunkHeader);
        else if (isTag(chunk, "SCDl")) audioBlocks.emplace_back(f + kChunkHeader, size - kChunkHeader);
        f += size;
    }
    numberPictures();
}

void MPCFile::scanPicture(int64_t payload, int64_t size) {
    MPCPicture picture{.offset = payload, .size = size};
    const uint8_t* p = data.data() + payload;
    for (int64_t i = 0; size - i >= 7;) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) {
            ++i;
            continue;
        }
        const uint8_t code = p[i + 3];
        // A sequence header is read only when all its bytes lie inside the payload.
        if (code == 0xB3 && width == 0 && size - i >= 8) {
            width = p[i + 4] * 16 + (p[i + 5] >> 4);
            height = (p[i + 5] & 0x0F) * 256 + p[i + 6];
            aspectCode = p[i + 7] >> 4;
            fps = frameRate(p[i + 7] & 0x0F);
            sequenceHeader = {payload, size};
        } else if (code == 0xB8) {
            picture.gopStart = true;
        } else if (code == 0x00) {
            picture.temporalRef = p[i + 4] * 4 + (p[i + 5] >> 6);
            picture.type = (p[i + 5] >> 3) & 7;
            break;
        }
        i += 4;
    }
    pictures.push_back(picture);
}

void MPCFile::readAudioHeader(int64_t payload, int64_t size) {
    const std::map<int, uint64_t> tags = marothTags(data, size_t(payload), size_t(payload + size));
    // A value past the signed 64 bits of these fields is held at their largest.
    auto tag = [&](int t, int64_t absent) {
        const auto it = tags.find(t);
        return it == tags.end() ? absent : int64_t(std::min<uint64_t>(it->second, uint64_t(INT64_MAX)));
    };
    audioCodec = tag(0x80, -1);
    channels = tag(0x82, 1);
    sampleRate = tag(0x84, audioCodec == 3 ? 48000 : 22050);
    audioSamples = tag(0x85, 0);
}

void MPCFile::numberPictures() {
    const bool anyGop = std::any_of(pictures.begin(), pictures.end(), [](const MPCPicture& p) { return p.gopStart; });
    int base = 0;
    for (size_t j = 0; j < pictures.size(); ++j) {
        MPCPicture& picture = pictures[j];
        if (anyGop ? picture.gopStart : picture.type == 1) base = int(j);
        picture.pts = base + picture.temporalRef;
    }
}

std::map<int, uint64_t> MPCFile::marothTags(std::span<const uint8_t> bytes, size_t start, size_t end) {
    std::map<int, uint64_t> tags;
    end = std::min(end, bytes.size());
    size_t c = start;
    while (c < end && bytes[c] != 0xFD) ++c;
    if (c >= end) return tags;
    for (++c; c + 1 < end;) {
        const uint8_t t = bytes[c];
        if (t >= 0xFC && t <= 0xFE) {
            ++c;
            continue;
        }
        if (t == 0xFF) break;
        const size_t length = bytes[c + 1];
        uint64_t value = 0;
        for (size_t i = c + 2; i < c + 2 + length && i < end; ++i) value = value << 8 | bytes[i];
        tags[t] = value;
        c += 2 + length;
    }
    return tags;
}

std::optional<std::string> MPCFile::audioProblem() const {
    const int64_t n = std::max<int64_t>(channels, 1), end = int64_t(data.size());
    for (const auto& [c, size] : audioBlocks) {
        if (size < 4 || be32(&data[c]) < uint32_t(kFrameSamples)) continue;  // no frame to place
        const std::string block = "el bloque SCDl @" + std::to_string(c - kChunkHeader) + " de " +
                                  std::to_string(size + kChunkHeader) + " B";
        if ((size - 4) / 4 < n)
            return block + " no tiene sitio para las posiciones de " + std::to_string(n) + " canales (SCHl)";
        for (int64_t i = 0; i < n; ++i) {
            const int64_t q = c + 4 + 4 * n + int64_t(be32(&data[c + 4 + 4 * i]));
            if (q >= c + size)
                return block + ": el canal " + std::to_string(i) + " de " + std::to_string(n) + " empieza en el byte " +
                       std::to_string(q) + ", fuera del bloque" + (q >= end ? " y del archivo" : "");
        }
    }
    return std::nullopt;
}

std::vector<std::vector<int16_t>> MPCFile::decodeAudio() const {
    if (audioBlocks.empty()) return {};
    const int64_t end = int64_t(data.size());
    // The u32 at `at`, or none where it would pass the end of the container.
    auto u32At = [&](int64_t at) { return end - at >= 4 ? std::optional(be32(&data[at])) : std::nullopt; };

    std::vector<int64_t> frames;
    int64_t total = 0;
    for (const auto& block : audioBlocks) {
        // Each frame of a channel takes at least a byte of its block: a larger count is not true,
        // and would only hold silence where the memory runs out.
        frames.push_back(std::min<int64_t>(u32At(block.first).value_or(0) / kFrameSamples, block.second));
        total += frames.back() * kFrameSamples;
    }

    // Likewise each frame of each channel: a channel count whose frames the container's bytes
    // could not carry is a damaged header, cut so the track keeps its length. Within
    // kMaxTrackBytes: no more channels than could each hold one frame, and the track ends where
    // the bytes left for each channel do (past its end the player gives silence).
    constexpr int64_t kChannelBytes = sizeof(std::vector<int16_t>);
    const int64_t carried = std::max<int64_t>(1, end * kFrameSamples / std::max<int64_t>(total, kFrameSamples));
    const int64_t n = std::min({std::max<int64_t>(channels, 1), carried, kMaxTrackBytes / (kChannelBytes + 2 * kFrameSamples)});
    const int64_t length =
        std::min(total, (kMaxTrackBytes / n - kChannelBytes) / (2 * kFrameSamples) * kFrameSamples);

    std::vector<std::vector<int16_t>> out(size_t(n), std::vector<int16_t>(size_t(length), 0));
    std::vector<int32_t> s1(size_t(n), 0), s2(size_t(n), 0);
    int64_t w = 0;
    for (size_t b = 0; b < audioBlocks.size() && w < length; ++b) {
        const int64_t c = audioBlocks[b].first;
        const int64_t blockFrames = std::min(frames[b], (length - w) / kFrameSamples);
        for (int64_t i = 0; i < n && blockFrames > 0; ++i) {
            const std::optional<uint32_t> offset = u32At(c + 4 + 4 * i);
            if (!offset) break;  // this channel's offset and all after it lie past the end
            int64_t q = c + 4 + 4 * n + *offset;
            int16_t* samples = out[size_t(i)].data() + w;
            for (int64_t k = 0; k < blockFrames && q < end; ++k, samples += kFrameSamples) {
                if (data[q] == 0xEE) {
                    if (end - q < kRawFrameBytes) break;
                    s1[i] = be16(&data[q + 1]);
                    s2[i] = be16(&data[q + 3]);
                    for (int j = 0; j < kFrameSamples; ++j) samples[j] = be16(&data[q + 5 + 2 * j]);
                    q += kRawFrameBytes;
                    continue;
                }
                const int h = data[q++];
                const int32_t c1 = kMarothTable[h >> 4], c2 = kMarothTable[(h >> 4) + 4];
                const int d = h & 0x0F;
                for (int j = 0; j < kFrameSamples; ++j) {
                    if (j % 2 == 0 && q >= end) break;
                    const int nibble = j % 2 == 0 ? data[q] >> 4 : data[q++] & 0x0F;
                    const int32_t r = nibble >= 8 ? nibble - 16 : nibble;
                    // |v| stays below 2^25: the coefficients are small and the history is 16-bit.
                    const int32_t v = c1 * s1[i] + c2 * s2[i] + r * (int32_t(1) << (20 - d));
                    const int32_t sample = std::clamp(v >> 8, -32768, 32767);
                    samples[j] = int16_t(sample);
                    s2[i] = s1[i];
                    s1[i] = sample;
                }
            }
        }
        w += frames[b] * kFrameSamples;
    }
    return out;
}

}  // namespace sorvanne
