/*
 * Dispatches the audio test modes named on the command line and holds helpers for locating tools,
 * running them and writing WAV files. Control enters at handle, which asks chosen for one option
 * and then either prints the device list here or passes on to the radio, pad or light bar test.
 * The helpers keep no state between calls, and they mostly report trouble through an empty result,
 * false or a file that never appears rather than by throwing.
 */
#include "app/AudioTests.h"

#include "core/FileWrite.h"

#include "app/LightBarTestMode.h"
#include "app/Options.h"
#include "app/PadAudioTestMode.h"
#include "app/RadioTestMode.h"
#include "audio/pad/PadBluetoothAudio.h"
#include "audio/radio/AudioDevices.h"
#include "core/CommandLine.h"
#include "core/FileWrite.h"
#include "platform/process/ChildProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <future>
#include <system_error>
#include <unistd.h>

namespace sorvanne::AudioTests {

std::filesystem::path outDir(const std::string& name) {
    std::error_code error;
    // If the working directory cannot be read, current_path gives an empty path and the result is
    // the relative ".build/<name>".
    std::filesystem::path folder = std::filesystem::current_path(error) / ".build" / name;
    std::filesystem::create_directories(folder, error);
    return folder;
}

namespace {

std::optional<std::filesystem::path> firstExecutable(std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
        std::error_code error;
        // The regular-file check matters because access with X_OK also succeeds on a directory
        // that can be searched.
        if (std::filesystem::is_regular_file(path, error) && access(path, X_OK) == 0) return std::filesystem::path(path);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> vgmstream() {
    return firstExecutable({"/usr/local/bin/vgmstream-cli", "/usr/bin/vgmstream-cli"});
}

std::optional<std::filesystem::path> ffmpeg() { return firstExecutable({"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"}); }

void runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                std::chrono::seconds limit) {
    // Declared outside the try block so that it outlives the child, whose exit callback holds it
    // by reference.
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    try {
        platform::ChildProcess child(program, arguments, [](std::string) {}, [&](int) { ended.set_value(); });
        // The result is dropped, so a timeout and a normal exit look the same to the caller.
        done.wait_for(limit);
    } catch (const std::system_error&) {
    }
}

bool writeWav(const std::vector<float>& samples, int channels, int rate, double scale,
              const std::filesystem::path& to) {
    std::vector<uint8_t> out;
    out.reserve(44 + 2 * samples.size());
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    };
    auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto tag = [&](const char* t) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(t[k]));
    };
    const uint32_t bytes = uint32_t(2 * samples.size()), block = uint32_t(2 * channels);
    // The RIFF size leaves out its own tag and length field, hence 36 of the 44 header bytes.
    // Stereo at 48000 Hz gives a block of 4 bytes and a byte rate of 192000.
    tag("RIFF"), u32(36 + bytes), tag("WAVE"), tag("fmt "), u32(16), u16(1), u16(uint16_t(channels)),
        u32(uint32_t(rate)), u32(uint32_t(rate) * block), u16(uint16_t(block)), u16(16), tag("data"), u32(bytes);
    for (const float x : samples)
        u16(uint16_t(int16_t(std::clamp(std::round(double(x) * scale), -32768.0, 32767.0))));
    return writeOutput(to, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

namespace {

// --audio-devices: the outputs, a wired pad's speaker and the Bluetooth pads the speaker service sees.
void devices() {
    std::printf("Salidas de audio (SDL):\n");
    for (const AudioOutputDevice& d : AudioDevices::outputs())
        std::printf("  %s %s · %s · %d canales · uid %s\n", d.isController() ? "★" : " ", d.name.c_str(),
                    d.transport.c_str(), d.channels, d.uid.c_str());
    if (const auto speaker = AudioDevices::controllerSpeaker())
        std::printf("Altavoz del mando por USB: %s\n", speaker->name.c_str());
    else
        std::printf("Ningún mando por USB como salida de audio (DualSense / DualShock 4 enchufado por cable aparecería "
                    "aquí).\n");
    PadBluetoothAudio::shared().start();
    std::string pads;
    // Each entry adds at least its brackets, so an empty string afterwards means that no pad was
    // listed.
    for (const PadBluetoothAudio::Pad& pad : PadBluetoothAudio::shared().pads())
        pads += (pads.empty() ? "" : ", ") + pad.name + " (" + PadBluetoothAudio::kindName(pad.kind) + ")";
    if (pads.empty()) std::printf("Ningún DualSense / DualShock 4 por Bluetooth visible por hidraw.\n");
    else std::printf("Por Bluetooth (audio por informes HID): %s\n", pads.c_str());
}

}  // namespace

std::optional<std::string_view> chosen(const std::vector<std::string>& arguments) {
    // The order of this list decides, not that of the arguments: "--radio-test --audio-devices"
    // runs --audio-devices. The returned view points at a literal, so it stays valid after the
    // arguments are gone.
    for (const std::string_view option : {"--audio-devices", "--radio-test", "--pad-audio-test", "--lightbar-test"})
        if (CommandLine::present(arguments, option)) return option;
    return std::nullopt;
}

std::optional<int> handle(const std::vector<std::string>& arguments) {
    const std::optional<std::string_view> test = chosen(arguments);
    if (!test) return std::nullopt;
    if (*test == "--audio-devices") {
        devices();
        return 0;
    }
    if (*test == "--radio-test") return runRadioTest(Options::parse(arguments));
    if (*test == "--pad-audio-test") return runPadAudioTest();
    // Reached by elimination, so an option added to chosen needs its own branch above or it would
    // run this test.
    runLightBarTest(arguments);
    return 0;
}

}  // namespace sorvanne::AudioTests
