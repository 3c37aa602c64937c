#pragma once

// Movie containers for the sample disc image and the movie benchmark: MPEG-2 pictures encoded
// in-process (one thread, fixed settings, so the bytes repeat) and 4-bit ADPCM audio.

#include <cstdint>
#include <vector>

namespace sample {

using Bytes = std::vector<uint8_t>;

// `count` pictures of a moving pattern at 25 fps with B pictures, one packet per picture in
// coded order (each with the sequence and GOP headers that precede it). `seed` varies the pattern.
std::vector<Bytes> encodeMPEG2(int width, int height, int count, int seed);

// A stereo or mono sine track, whole 28-sample frames long.
std::vector<std::vector<int16_t>> toneTrack(int channels, int rate, double seconds, double hertz);

struct ContainerAudio {
    std::vector<std::vector<int16_t>> channels;  // equal lengths, whole frames
    int rate = 48000;
    bool header = true;  // an "SCHl" chunk after the first picture
    int codec = 3;
    int rawEvery = 0;    // every Nth frame stored raw (0: none)
};

// "MPCh" chunks of the pictures with the audio spread over "SCDl" blocks after them.
Bytes container(const std::vector<Bytes>& pictures, const ContainerAudio* audio);

}  // namespace sample
