#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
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
// picture data; throws MovieError of domain "MPC" (1: not a container, 2: a chunk outside it).
// The audio header's values are kept as they stand; what cannot be played is the player's call.
class MPCFile {
public:
    static constexpr int kFrameSamples = 28;
    // The whole track is decoded into memory at once. Counts are held to a frame of each channel
    // per byte, but a large file's damaged counts could still ask for more: the decoded track is
    // held to this many bytes, as much as the largest data file.
    static constexpr int64_t kMaxTrackBytes = int64_t(1) << 30;

    explicit MPCFile(std::vector<uint8_t> data);

    // The whole audio track as 16-bit samples, one list per channel, all of one length; empty
    // without audio blocks. Each block lasts as long as its count says, up to a frame per byte of
    // the block: where its data is short or points away, silence keeps the later blocks in their
    // place. Channels past what the container's bytes could carry are left out. Pure: any thread,
    // any number of times.
    std::vector<std::vector<int16_t>> decodeAudio() const;
    // The first audio block with frames whose offset table, or a channel's first frame, lies
    // outside the block where the header's channel count places them (a count the data does not
    // have, or a damaged offset), described with its place; none when every one lies inside.
    // decodeAudio reads such a track all the same.
    std::optional<std::string> audioProblem() const;

    // The audio tag list between two positions: bytes up to the first 0xFD are skipped, then
    // [tag][length][big-endian value] records until 0xFF or the end.
    static std::map<int, uint64_t> marothTags(std::span<const uint8_t> bytes, size_t start, size_t end);

    std::vector<uint8_t> data;
    std::vector<MPCPicture> pictures;                  // in file (decode) order
    std::vector<std::pair<int64_t, int64_t>> audioBlocks;  // (payload offset, size) of each "SCDl"
    int width = 0, height = 0;                         // from the first sequence header
    int aspectCode = 0;
    double fps = 25.0;
    int64_t sampleRate = 48000;
    int64_t channels = 2;
    int64_t audioCodec = -1;
    int64_t audioSamples = 0;
    // (payload offset, size) of the chunk that held the first sequence header; none without one.
    std::optional<std::pair<int64_t, int64_t>> sequenceHeader;

private:
    void parse();
    void scanPicture(int64_t payload, int64_t size);
    void readAudioHeader(int64_t payload, int64_t size);
    void numberPictures();
};

}  // namespace sorvanne
