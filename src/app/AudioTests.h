#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne::AudioTests {

// The output folder of the audio test modes: ".build/<name>/" under the working directory,
// created with its parents (a failure to create it is left to the writes that follow).
std::filesystem::path outDir(const std::string& name);

// The outside decoders the tests compare with. They are looked up only where a package or the
// user installs them, never on PATH: the program runs what it finds.
std::optional<std::filesystem::path> vgmstream();
std::optional<std::filesystem::path> ffmpeg();

// Runs an outside tool with its output discarded, to its end or until `limit`; a failure to
// start is left to the missing file the caller reads next.
void runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                std::chrono::seconds limit = std::chrono::seconds(60));

// A 16-bit PCM WAV of interleaved `samples` (−1…1, times `scale`, rounded and clamped), written
// as writeOutput does: false, told, when the file cannot be written.
bool writeWav(const std::vector<float>& samples, int channels, int rate, double scale,
              const std::filesystem::path& to);

// The audio test the raw command line asks for: the first present of --audio-devices,
// --radio-test, --pad-audio-test and --lightbar-test; none without one.
std::optional<std::string_view> chosen(const std::vector<std::string>& arguments);

// The exit status of the chosen audio test, run before the other modes; none without one.
std::optional<int> handle(const std::vector<std::string>& arguments);

}  // namespace sorvanne::AudioTests
