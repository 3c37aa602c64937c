/*
 * Lists SDL's audio outputs and pairs them with the sound cards in /proc/asound/cards to give them
 * a uid and a transport code. outputDevices gathers both lists and hands them to describeOutputs,
 * which looks for the card by name and lets cardTransport classify the device. A device without a
 * card keeps an empty uid and is classified by its name alone.
 */
#include "platform/audio/OutputDevices.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace sorvanne::platform {
namespace {

std::string lowercased(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can have outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

std::string bus(int card) {
    std::error_code error;
    const auto target =
        std::filesystem::read_symlink("/sys/class/sound/card" + std::to_string(card) + "/device/subsystem", error);
    // The bus is the last component of the link's target, so a target ending in "bus/usb" gives
    // "usb"; a link that cannot be read gives an empty bus.
    return error ? std::string() : target.filename().string();
}

// /proc/asound/cards: " 0 [PCH            ]: HDA-Intel - HDA Intel PCH", then a long name line.
std::vector<SoundCard> cards() {
    std::vector<SoundCard> out;
    std::ifstream in("/proc/asound/cards");
    std::string line;
    while (std::getline(in, line)) {
        const size_t open = line.find('['), close = line.find("]:"), dash = line.find(" - ");
        // This drops the long name line, which lacks these marks. A dash before the bracket would
        // make the driver's length below wrap around.
        if (open == std::string::npos || close == std::string::npos || dash == std::string::npos || dash < close) continue;
        int number = 0;
        try {
            number = std::stoi(line.substr(0, open));
        } catch (const std::exception&) {
            continue;
        }
        // The sample line gives id "PCH", driver "HDA-Intel" and name "HDA Intel PCH"; the hyphen
        // in the driver has no spaces around it, so it does not count as the dash.
        out.push_back({trimmed(line.substr(open + 1, close - open - 1)),
                       trimmed(line.substr(close + 2, dash - close - 2)), trimmed(line.substr(dash + 3)), bus(number)});
    }
    return out;
}

// The first card whose name occurs in the device's name wins, ignoring case. Empty card names are
// skipped because they would match every device.
std::optional<SoundCard> cardOf(const std::string& deviceName, const std::vector<SoundCard>& all) {
    const std::string name = lowercased(deviceName);
    for (const SoundCard& card : all)
        if (!card.name.empty() && name.find(lowercased(card.name)) != std::string::npos) return card;
    return std::nullopt;
}

}  // namespace

// The order decides: an HDMI output on a PCI card is 'hdmi', not 'bltn', because the names are
// tested before the bus.
uint32_t cardTransport(const std::string& deviceName, const std::string& driver, const std::string& bus) {
    const std::string name = lowercased(deviceName), d = lowercased(driver);
    if (name.find("bluez") != std::string::npos || name.find("bluetooth") != std::string::npos) return fourCharCode("blue");
    if (d == "dummy" || d == "loopback" || d == "aloop") return fourCharCode("virt");
    if (name.find("hdmi") != std::string::npos) return fourCharCode("hdmi");
    if (name.find("displayport") != std::string::npos) return fourCharCode("dprt");
    if (bus == "usb") return fourCharCode("usb ");
    if (bus == "pci" || bus == "platform") return fourCharCode("bltn");
    return 0;
}

std::vector<OutputDeviceInfo> describeOutputs(const std::vector<ListedOutput>& listed,
                                              const std::vector<SoundCard>& cards) {
    std::vector<OutputDeviceInfo> out;
    for (const ListedOutput& listing : listed) {
        OutputDeviceInfo device{listing.index, listing.name, {}, 0, listing.channels};
        if (const std::optional<SoundCard> card = cardOf(device.name, cards)) {
            // A card carries several devices (analog, each HDMI port): the card's id and the
            // device's name together tell them apart.
            device.uid = card->id + ":" + device.name;
            device.transport = cardTransport(device.name, card->driver, card->bus);
        } else {
            device.transport = cardTransport(device.name, {}, {});
        }
        out.push_back(device);
    }
    return out;
}

std::vector<OutputDeviceInfo> outputDevices() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {};
    std::vector<ListedOutput> listed;
    // SDL gives -1 when it cannot tell the count, and the loop then does not run.
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        SDL_AudioSpec spec{};
        // SDL's list of outputs holds only devices with output. Some drivers (ALSA) learn the
        // channel count only when the device is opened and give 0 until then.
        if (!name || SDL_GetAudioDeviceSpec(i, 0, &spec) != 0) continue;
        listed.push_back({uint32_t(i), name, int(spec.channels)});
    }
    // SDL counts initialisations of a subsystem, so this only undoes the one above and leaves an
    // output opened elsewhere running.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return describeOutputs(listed, cards());
}

}  // namespace sorvanne::platform
