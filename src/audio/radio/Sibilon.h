#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The speech codec of the police-radio clips: linear prediction with 12 reflection coefficients,
// a long-term pitch predictor and two excitation models, in frames of 432 samples (four
// subframes of 108), carried in the data blocks of the block-structured audio stream.
namespace sorvanne::Sibilon {

inline constexpr int kFrame = 432;
inline constexpr int kSubframe = 108;
// A clip is a few seconds of speech: more samples than this are no clip of ours, whatever its
// header says.
inline constexpr int64_t kMaxSamples = int64_t(1) << 22;

struct Header {
    int rate = 22050;
    int channels = 1;
    int64_t samples = 0;  // per channel
    int codec = -1;
    int version = 0;
    uint8_t platform = 0;
    int64_t headerSize = 0;
};

// One command of the multipulse code: the model that reads the next command, the code's length in
// bits and the pulse it writes (0 for a zero run or a large pulse, by command number).
struct Command {
    uint8_t nextModel;
    uint8_t length;
    int8_t value;
};

const std::array<float, 64>& rc();
const std::array<Command, 29>& commands();
const std::array<std::array<uint8_t, 256>, 2>& codebook();

// The header block at the start of `data`; none unless it holds more than 15 bytes, starts with
// "SCHl" and has "PT" at bytes 8–9.
std::optional<Header> parseHeader(std::span<const uint8_t> data);

// A decoded value as a clip keeps it, in −1…1: rounded half away from zero to 16 bits.
float toUnit(float x);

struct Mono {
    int rate = 0;
    std::vector<float> samples;  // −1…1, the channels averaged
};
// One whole clip; none when the header does not parse, names another codec or no channels.
std::optional<Mono> decodeMono(std::span<const uint8_t> data);

// The state of one channel, kept from frame to frame and from data block to data block.
class Decoder {
public:
    explicit Decoder(bool pcmBlocks) : pcmBlocks(pcmBlocks) {}

    // Decodes the next frame from `data` at `pos` into the first kFrame elements of `into`, which
    // must hold at least that many. Set data, pos and nbits = 0 before a data block's first frame.
    void decodeFrame(std::span<float> into);

    std::span<const uint8_t> data;
    int64_t pos = 0;
    uint32_t bits = 0;  // the next bit to read is bit 0; bits above nbits are 0
    int nbits = 0;
    bool headerDone = false;
    bool reduced = false;
    int threshold = 0;
    std::array<float, 64> gains{};
    std::array<float, 12> rcs{};
    std::array<float, 12> hist{};
    std::array<float, 756> sub{};  // 324 of past excitation, then the frame
    std::array<float, 118> exc{};  // one subframe at 5…112, five guard samples each side
    bool pcmBlocks;

private:
    int read(int n);
    void load();
    int byteAt(int64_t at) const;
    int readByte();
    int readI16();
    void excitation(bool multipulse, int base, int stride);
    void synthesise(const std::array<float, 12>& delta);
};

}  // namespace sorvanne::Sibilon
