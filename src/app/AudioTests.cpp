#include "app/AudioTests.h"

#include "app/PadAudioTestMode.h"
#include "audio/pad/PadBluetoothAudio.h"
#include "audio/radio/AudioDevices.h"
#include "core/CommandLine.h"

#include <cstdio>

namespace sorvanne::AudioTests {

std::filesystem::path outDir(const std::string& name) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error) / ".build" / name;
    std::filesystem::create_directories(folder, error);
    return folder;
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
    for (const PadBluetoothAudio::Pad& pad : PadBluetoothAudio::shared().pads())
        pads += (pads.empty() ? "" : ", ") + pad.name + " (" + PadBluetoothAudio::kindName(pad.kind) + ")";
    if (pads.empty()) std::printf("Ningún DualSense / DualShock 4 por Bluetooth visible por hidraw.\n");
    else std::printf("Por Bluetooth (audio por informes HID): %s\n", pads.c_str());
}

}  // namespace

std::optional<int> handle(const std::vector<std::string>& arguments) {
    if (CommandLine::present(arguments, "--audio-devices")) {
        devices();
        return 0;
    }
    if (CommandLine::present(arguments, "--radio-test")) return std::nullopt;
    if (CommandLine::present(arguments, "--pad-audio-test")) return runPadAudioTest();
    return std::nullopt;
}

}  // namespace sorvanne::AudioTests
