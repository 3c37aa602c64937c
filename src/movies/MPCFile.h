#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace sorvanne {

// One "MPCh" chunk: a coded picture, located in the container's bytes.
struct MPCPicture {
    int64_t offset = 0;  // of the chunk's payload in the container
    int64_t size = 0;    // payload bytes
    int type = 0;        // picture_coding_type: 1 I, 2 P, 3 B; 0 without a picture header
    int temporalRef = 0;
    bool gopStart = false;  // a group-of-pictures header precedes the picture in this payload
    int pts = 0;            // presentation index over the whole stream
};

// A movie container: MPEG-2 pictures in "MPCh" chunks interleaved with the audio stream's
// "SCHl" header and "SCDl" blocks of 4-bit ADPCM. Parsed at construction, without copying
// picture data; throws MovieError of domain "MPC" (1: not a container, 2: a chunk outside it,
// 3: an audio rate the platform cannot play).
class MPCFile {
public:
    // More channels than any movie has; a header asking for more is capped here so that a crafted
    // one cannot make the decoder allocate without bound.
    static constexpr int kMaxChannels = 8;
    static constexpr int kFrameSamples = 28;
    // The audio rates the platform's output plays. A header outside them is refused: at 1 Hz the
    // track would last for days, near 2^31 Hz a sixtieth of a second is gigabytes.
    static constexpr int kMinRate = 8000, kMaxRate = 192000;

    explicit MPCFile(std::vector<uint8_t> data);

    // The whole audio track as 16-bit samples, one list per channel, all of one length; empty
    // without audio blocks. Damaged blocks leave silence. Pure: any thread, any number of times.
    std::vector<std::vector<int16_t>> decodeAudio() const;

    // The audio tag list between two positions: bytes up to the first 0xFD are skipped, then
    // [tag][length][big-endian value] records until 0xFF or the end.
    static std::map<int, uint64_t> marothTags(std::span<const uint8_t> bytes, size_t start, size_t end);

    std::vector<uint8_t> data;
    std::vector<MPCPicture> pictures;                  // in file (decode) order
    std::vector<std::pair<int64_t, int64_t>> audioBlocks;  // (payload offset, size) of each "SCDl"
    int width = 0, height = 0;                         // from the first sequence header
    int aspectCode = 0;
    double fps = 25.0;
    int sampleRate = 48000;
    int channels = 2;
    int64_t audioCodec = -1;
    int64_t audioSamples = 0;

private:
    void parse();
    void scanPicture(int64_t payload, int64_t size);
    void readAudioHeader(int64_t payload, int64_t size);
    void numberPictures();
};

}  // namespace sorvanne
