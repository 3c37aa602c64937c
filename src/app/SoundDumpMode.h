#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

struct SFXSample;

// The windowless sound modes, offered the raw command line before option parsing.
namespace SFXTests {

using Arguments = std::vector<std::string>;

// The exit status of the sound mode the arguments ask for; none when they ask for none.
std::optional<int> handle(const Arguments& arguments);

// --sound-dump: decodes every sound and engine bank of the data folder's sound/ with timings,
// lists each car's engine set-up and, where the outside decoder is installed, compares the
// codecs with it. 0, or 1 without a data folder or a readable sound index.
int dump(const Arguments& arguments);

// The data folder of the sound modes (--data, else the usual search); none after listing on
// standard error where it looked.
std::optional<std::filesystem::path> root(const Arguments& arguments);

// How the outside decoder's WAV file of one sound compares with ours.
struct WavComparison {
    int64_t decoderSamples = 0;          // 16-bit samples after the 44-byte header
    std::optional<int> largestDifference;  // none when the counts differ
};
// None when the file cannot be read or holds no more than its header.
std::optional<WavComparison> compareWav(const std::filesystem::path& wav, const SFXSample& sample);

}  // namespace SFXTests
}  // namespace sorvanne
