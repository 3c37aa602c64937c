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

struct Card {
    int number = 0;
    std::string id, driver, name;
};

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

// /proc/asound/cards: " 0 [PCH            ]: HDA-Intel - HDA Intel PCH", then a long name line.
std::vector<Card> cards() {
    std::vector<Card> out;
    std::ifstream in("/proc/asound/cards");
    std::string line;
    while (std::getline(in, line)) {
        const size_t open = line.find('['), close = line.find("]:"), dash = line.find(" - ");
        if (open == std::string::npos || close == std::string::npos || dash == std::string::npos || dash < close) continue;
        Card card;
        try {
            card.number = std::stoi(line.substr(0, open));
        } catch (const std::exception&) {
            continue;
        }
        card.id = trimmed(line.substr(open + 1, close - open - 1));
        card.driver = trimmed(line.substr(close + 2, dash - close - 2));
        card.name = trimmed(line.substr(dash + 3));
        out.push_back(card);
    }
    return out;
}

std::string bus(int card) {
    std::error_code error;
    const auto target =
        std::filesystem::read_symlink("/sys/class/sound/card" + std::to_string(card) + "/device/subsystem", error);
    return error ? std::string() : target.filename().string();
}

std::optional<Card> cardOf(const std::string& deviceName, const std::vector<Card>& all) {
    const std::string name = lowercased(deviceName);
    for (const Card& card : all)
        if (!card.name.empty() && name.find(lowercased(card.name)) != std::string::npos) return card;
    return std::nullopt;
}

}  // namespace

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

std::vector<OutputDeviceInfo> outputDevices() {
    std::vector<OutputDeviceInfo> out;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return out;
    const std::vector<Card> known = cards();
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        SDL_AudioSpec spec{};
        if (!name || SDL_GetAudioDeviceSpec(i, 0, &spec) != 0 || spec.channels == 0) continue;
        OutputDeviceInfo device{uint32_t(i), name, {}, 0, int(spec.channels)};
        if (const std::optional<Card> card = cardOf(device.name, known)) {
            device.uid = card->id;
            device.transport = cardTransport(device.name, card->driver, bus(card->number));
        } else {
            device.transport = cardTransport(device.name, {}, {});
        }
        out.push_back(device);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return out;
}

}  // namespace sorvanne::platform
