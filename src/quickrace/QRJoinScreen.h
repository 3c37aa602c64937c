#pragma once

// The join screen before a split-screen quick race: every device joins or leaves by itself, the
// first to join is player 1, whose buttons alone drive the menus once the join is confirmed. Each
// joined pad shows its player's number and colour. Per device; main thread only.

#include "quickrace/QRScreen.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sorvanne {

enum class PlayerDeviceKind;

class QRJoinScreen : public QRScreen {
public:
    static constexpr const char* kPackage = "PressStart";
    static constexpr int kMaxPlayers = 4;
    // Objects: the prompt, the player list, and two shown once more than one has joined.
    static constexpr uint32_t kPrompt = 0xB244CF71, kList = 0x545570C6;
    static constexpr uint32_t kSeveral[] = {0xE795717D, 0xB94139F4};
    // Strings: the prompt's template ("%d" is the next player's number) and the hint before anyone joined.
    static constexpr uint32_t kPromptText = 0xCF538E1C, kHintText = 0x61E75E95;
    static constexpr const char* kPromptFallback = "Jugador %d presiona START.";
    static constexpr const char* kHintFallback = "El primero en elegir será designado como Jugador 1.";

    // None without the flow's front end or the package. Every pad joined before is let go.
    static std::shared_ptr<QRJoinScreen> make(QuickRaceFlow& flow);
    QRJoinScreen(QuickRaceFlow& flow, std::shared_ptr<FEScreen> fe);

    bool perDevice() const override { return true; }
    void handle(const std::vector<DeviceButtons>& devices) override;

    // The prompt and the player list for the joined devices.
    void refresh();
    // Each joined pad's player light and colour by its place.
    void recolor();
    void join(const std::shared_ptr<PlayerDevice>& device);
    // Back to the track select or the track options, nobody joined.
    void goBack();
    // Two or more joined: player 1's pad drives the menus, then the car select of player 1.
    void confirm();

    // `text` with every "%d" replaced by `number` as plain text, trimmed of spaces at both ends;
    // the template comes from data, so nothing else in it is interpreted.
    static std::string prompt(std::string text, int number);
    // The kind's name in the log line: "Teclado", "Xbox", "MFi", …
    static const char* kindLabel(PlayerDeviceKind kind);

private:
    std::string listText() const;
};

}  // namespace sorvanne
