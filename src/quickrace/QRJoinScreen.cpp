/*
 * Gathers the devices for a split-screen race in flow.joined, where a device's place is its player
 * number. Each call to handle first drops disconnected devices, then acts on at most one join,
 * departure, confirmation or way back. Changes to the list are followed by recolor and refresh, so
 * lights, prompt and list text match the new places. Confirming fixes the number of players,
 * limits the menus to player 1's pad and opens the first car select.
 */
#include "quickrace/QRJoinScreen.h"

#include "core/Warn.h"
#include "frontend/FERuntime.h"
#include "input/PlayerDevices.h"
#include "quickrace/QRTrackOptions.h"
#include "quickrace/QRTrackSelect.h"
#include "quickrace/QuickRaceFlow.h"
#include "race/RaceData.h"
#include "split/SplitScreen.h"

#include <algorithm>
#include <optional>
#include <variant>

namespace sorvanne {
namespace {

// The pad behind a device; none for the keyboard.
std::optional<PadIdentity> padOf(const PlayerDevice& device) {
    // Both pad types carry an identity; a source that holds neither falls through to none.
    if (const auto pad = std::get_if<std::shared_ptr<Controllers::Pad>>(&device.source)) return (*pad)->identity;
    if (const auto pad = std::get_if<std::shared_ptr<HIDPads::Pad>>(&device.source)) return (*pad)->identity;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<QRJoinScreen> QRJoinScreen::make(QuickRaceFlow& flow) {
    return QRScreen::make<QRJoinScreen>(flow, kPackage);
}

QRJoinScreen::QRJoinScreen(QuickRaceFlow& flow_, std::shared_ptr<FEScreen> fe_) : QRScreen(flow_, std::move(fe_)) {
    // The pads are let go before the list is emptied, here as in goBack.
    flow.releasePads();
    flow.joined.clear();
    // Having no set at all lifts the limit confirm puts in place. An empty set would mean
    // something else: no pad may drive the menus.
    MenuOwners::allowed.reset();
    refresh();
}

std::string QRJoinScreen::prompt(std::string text, int number) {
    const std::string n = std::to_string(number);
    // The search goes on behind the inserted digits. "Jugador %d presiona START. " with 2 becomes
    // "Jugador 2 presiona START.", the last space being trimmed below.
    for (size_t at = text.find("%d"); at != std::string::npos; at = text.find("%d", at + n.size())) text.replace(at, 2, n);
    const size_t first = text.find_first_not_of(' ');
    // Text of spaces alone has no first character to cut from, and substr would throw on npos.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

const char* QRJoinScreen::kindLabel(PlayerDeviceKind kind) {
    switch (kind) {
        case PlayerDeviceKind::keyboard: return "Teclado";
        case PlayerDeviceKind::xbox: return "Xbox";
        case PlayerDeviceKind::dualSense: return "DualSense";
        case PlayerDeviceKind::dualShock4: return "DualShock 4";
        case PlayerDeviceKind::mfi: return "MFi";
        case PlayerDeviceKind::dualShock3: return "DualShock 3";
        case PlayerDeviceKind::ps2Adapter: return "Adaptador PS2";
        case PlayerDeviceKind::genericHID: return "Mando HID";
    }
    return "Teclado";
}

// One entry per joined device, then a closing line that depends on the count: the hint for none, a
// wait for one, the way to start for two or more.
std::string QRJoinScreen::listText() const {
    const bool spanish = es();
    const int count = int(flow.joined.size());
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (spanish ? "Jugador " : "Player ") + std::to_string(i + 1) + ": " +
                flow.joined[size_t(i)]->label(spanish) + (i == 0 ? (spanish ? " (mando principal)" : " (master)") : "") +
                "^";
    if (count == 0)
        list += str(kHintText, kHintFallback);
    else if (count == 1)
        list += spanish ? "Falta al menos otro jugador." : "Waiting for at least one more player.";
    else
        list += spanish ? "Jugador 1: START para empezar con " + std::to_string(count) + " jugadores."
                        : "Player 1: START to race with " + std::to_string(count) + " players.";
    return list;
}

void QRJoinScreen::refresh() {
    const int count = int(flow.joined.size());
    // A full list has no next player to ask for, so a fixed text replaces the prompt. With two
    // joined, the prompt asks for player 3.
    if (count >= kMaxPlayers)
        text(kPrompt, es() ? "4 jugadores listos" : "4 players ready");
    else
        text(kPrompt, prompt(str(kPromptText, kPromptFallback), count + 1));
    const std::string list = listText();
    for (FEObj* o : pkg().findAll(kList)) o->text = list;
    for (const uint32_t name : kSeveral) show(name, count > 1);
}

// Goes over the whole list because a departure moves each later device up one place: when player 1
// of three leaves, the former 2 and 3 become 1 and 2.
void QRJoinScreen::recolor() {
    // Only game-controller pads take a player light and colour; the others ignore it.
    for (size_t i = 0; i < flow.joined.size(); ++i)
        flow.joined[i]->setPlayer(std::min(int(i), kMaxPlayers - 1), SplitScreen::colors[i % 4]);
}

// Checks neither for duplicates nor for room; handle has done both before calling.
void QRJoinScreen::join(const std::shared_ptr<PlayerDevice>& device) {
    flow.joined.push_back(device);
    recolor();
    report("Pantalla partida: jugador " + std::to_string(flow.joined.size()) + " = " + kindLabel(device->kind) + " (" +
           device->name + ")");
    refresh();
    // Reaching the target starts without a press from player 1. It comes last because confirm
    // leaves this screen.
    if (flow.targetPlayers && int(flow.joined.size()) >= *flow.targetPlayers) confirm();
}

void QRJoinScreen::goBack() {
    flow.releasePads();
    flow.joined.clear();
    // A stored mode that names no kind counts as circuit, which leads back to the track options.
    const RaceEvent::Kind kind = RaceEvent::kindNamed(flow.settings.mode).value_or(RaceEvent::Kind::circuit);
    // The kinds without an options screen in split screen came straight from the track select.
    const bool noOptions =
        kind == RaceEvent::Kind::sprint || kind == RaceEvent::Kind::drag || kind == RaceEvent::Kind::speedtrap;
    flow.leaveThen([noOptions](QuickRaceFlow& f) {
        if (noOptions)
            f.present(QRTrackSelect::make(f));
        else
            f.present(QRTrackOptions::make(f));
    });
}

void QRJoinScreen::confirm() {
    // Also holds back the automatic start from join when the target is below two.
    if (flow.joined.size() < 2) return;
    flow.players = int(flow.joined.size());
    // From now on only player 1's pad drives the menus; none does when player 1 is the keyboard.
    MenuOwners::allowed.emplace();
    if (const auto pad = padOf(*flow.joined.front())) MenuOwners::allowed->insert(*pad);
    // Drops the cars of players who no longer race: with four choices and two players, the first
    // two stay and open their screens again.
    if (flow.chosen.size() > size_t(flow.players)) flow.chosen.resize(size_t(flow.players));
    flow.leaveThen([](QuickRaceFlow& f) { f.showCarSelect(0); });
}

// Returns after the first press that acts, since joining or leaving changes the list the remaining
// presses would be matched against.
void QRJoinScreen::handle(const std::vector<DeviceButtons>& devices) {
    const size_t before = flow.joined.size();
    std::erase_if(flow.joined, [](const auto& device) { return !device->connected(); });
    if (flow.joined.size() != before) {
        recolor();
        refresh();
    }
    for (const DeviceButtons& pressed : devices) {
        const auto& device = pressed.first;
        const auto& b = pressed.second;
        if (!device) continue;
        // Devices are matched through sameDevice, not by pointer.
        const auto at = std::find_if(flow.joined.begin(), flow.joined.end(),
                                     [&](const auto& joined) { return QuickRaceFlow::sameDevice(*joined, *device); });
        if (at != flow.joined.end()) {
            const size_t j = size_t(at - flow.joined.begin());
            if (b.back) {
                // Back from the only joined player leaves the screen; with others joined it takes
                // just that device out.
                if (j == 0 && flow.joined.size() == 1) {
                    goBack();
                } else {
                    // The device leaves; when it was player 1 the next one takes its place.
                    (*at)->setPlayer(std::nullopt, std::nullopt);
                    // The player light is cleared before this, because erasing makes `at` invalid.
                    flow.joined.erase(at);
                    recolor();
                    refresh();
                }
                return;
            }
            // The keyboard's start keys are Escape and P, for leaving and pausing: only accept confirms there.
            const bool go = b.accept || (b.start && device->kind != PlayerDeviceKind::keyboard);
            // Place 0 alone may confirm; a start press from another joined device does nothing.
            if (j == 0 && go && flow.joined.size() >= 2) {
                confirm();
                return;
            }
        } else if ((b.start || b.accept) && flow.joined.size() < size_t(kMaxPlayers)) {
            join(device);
            return;
        } else if (b.back && flow.joined.empty()) {
            // A device that has not joined can go back only while nobody has, so it cannot end the
            // screen for those who have.
            goBack();
            return;
        }
    }
}

}  // namespace sorvanne
