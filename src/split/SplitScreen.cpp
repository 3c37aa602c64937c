/*
 * Runs a split-screen game from begin() to end(): it seats the entries on displays, lends the
 * engine input, HUDs, sound listeners and an overlay, and withdraws them at the end. In between,
 * step() runs from a frame hook and sees to connections first, then cars and rumble, then HUDs; a
 * lost device holds up the rest until its player has one again. Player 0's car is handed to the
 * engine, so loops over the other players start at 1. For drawing, views() and encodeScreen()
 * serve the display in `currentDisplay`.
 */
#include "split/SplitScreen.h"

#include "audio/sfx/SFXWorld.h"
#include "core/Collision.h"
#include "core/Error.h"
#include "core/MathUtil.h"
#include "core/Warn.h"
#include "frontend/FEAssets.h"
#include "frontend/FERenderer.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "frontend/HudInput.h"
#include "input/Controllers.h"
#include "input/MenuInput.h"
#include "input/PlayerDevices.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PixelFormat.h"
#include "platform/gpu/Texture.h"
#include "race/RaceSession.h"
#include "race/RaceSystem.h"
#include "split/NullRaceHUD.h"
#include "split/SplitHUD.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <set>

namespace sorvanne {
namespace {

// Not owning. begin() sets it; end() and the destructor clear it only if it still points at their
// object, so an older split screen's end leaves a newer one's entry alone.
const SplitScreen* gCurrentSplit = nullptr;

std::shared_ptr<Controllers::Pad> gamePad(const PlayerDevice& device) {
    const auto* pad = std::get_if<std::shared_ptr<Controllers::Pad>>(&device.source);
    return pad ? *pad : nullptr;
}

std::shared_ptr<HIDPads::Pad> hidPad(const PlayerDevice& device) {
    const auto* pad = std::get_if<std::shared_ptr<HIDPads::Pad>>(&device.source);
    return pad ? *pad : nullptr;
}

std::optional<PadIdentity> padOf(const PlayerDevice& device) {
    if (const auto pad = gamePad(device)) return pad->identity;
    if (const auto pad = hidPad(device)) return pad->identity;
    return std::nullopt;
}

glm::vec2 headingOf(const Car& car) {
    const glm::vec2 d(std::cos(car.yaw), std::sin(car.yaw));
    // The vector already has length 1 for a finite yaw; the test turns a NaN into (1, 0).
    return glm::length(d) > 0.01f ? glm::normalize(d) : glm::vec2(1, 0);
}

}  // namespace

SplitScreen::SplitScreen(Host host_, const std::vector<MPEntry>& entries, int requested)
    : host(std::move(host_)), displays(std::max(1, std::min(int(entries.size()), requested))) {
    size_t next = 0;
    const std::vector<int> counts = SplitLayout::distribute(int(entries.size()), displays);
    for (int d = 0; d < int(counts.size()); ++d)
        for (const SplitSlot& slot : SplitLayout::slots(counts[d])) {
            // slots(0) still returns one slot, so a display without players has to be caught by
            // its count.
            if (next >= entries.size() || counts[d] == 0) break;
            const MPEntry& entry = entries[next];
            auto player = std::make_unique<MPPlayer>();
            player->index = int(next);
            player->device = entry.device;
            player->car = entry.car;
            player->name = entry.name;
            player->color = colors[next % 4];
            player->display = d;
            player->slot = slot;
            players.push_back(std::move(player));
            ++next;
        }
}

SplitScreen::~SplitScreen() {
    if (gCurrentSplit == this) gCurrentSplit = nullptr;
}

const SplitScreen* SplitScreen::current() { return gCurrentSplit; }

// The object must be held by a shared_ptr, as it hands out shared and weak references to itself. A
// call while active, or without players, does nothing.
void SplitScreen::begin() {
    if (active || players.empty()) return;
    active = true;
    gCurrentSplit = this;
    if (host.bind) host.bind(shared_from_this());
    if (host.drive) host.drive(players[0]->car);
    // The callbacks hold a weak reference, so they neither keep this object alive nor touch it
    // once it is gone.
    const std::weak_ptr<SplitScreen> weak = weak_from_this();
    if (host.playerInputOverride)
        *host.playerInputOverride = [weak] {
            const auto self = weak.lock();
            return self ? self->input(0) : GameInput::Frame{};
        };
    FEUI* ui = host.ui ? host.ui() : nullptr;
    for (const auto& p : players) {
        if (p->car) p->car->camera().splitScreen = p->slot.hud != FEHud::Kind::standard;
        // The number is clamped to 0…3, so a fifth player gets the fourth's. Devices that are not
        // game pads are left alone here.
        if (p->device && gamePad(*p->device)) p->device->setPlayer(std::clamp(p->index, 0, 3), p->color);
        if (ui) p->hud = std::make_shared<SplitHUD>(*ui->assets, p->slot.hud, p->slot.minimap);
    }
    // A provisional 16:10 gives the cameras an aspect until views() draws display 0 and passes the
    // real size.
    updateAspects(16, 10);
    if (ui) ui->hudVisible = false;
    if (RaceSystem* races = host.races ? host.races() : nullptr) {
        // One HUD per player, in player order: a player without a front end gets a NullRaceHUD, so
        // the list has no gaps and later HUDs keep their index.
        std::vector<std::shared_ptr<RaceHUD>> huds;
        for (const auto& p : players)
            huds.push_back(p->hud ? std::shared_ptr<RaceHUD>(p->hud) : std::make_shared<NullRaceHUD>());
        races->playerHUDs = std::move(huds);
    }
    allowPads();
    if (host.overlays) {
        static const OverlayList::Slot kNone;
        overlay_ = host.overlays->addBefore(shared_from_this(), host.uiOverlay ? *host.uiOverlay : kNone);
    }
    // The hook stays after end(), when step() returns at once, so a second begin() must not add
    // another: the cars would be stepped twice a frame.
    if (!hookInstalled && host.frameHooks) {
        hookInstalled = true;
        hook_ = host.frameHooks->add([weak](float dt) {
            if (const auto self = weak.lock()) self->step(dt);
        });
    }
    Controllers& pads = Controllers::shared();
    const auto check = [weak] {
        if (const auto self = weak.lock()) self->checkConnections();
    };
    pads.onPadsChanged = check;
    pads.hid.onPadsChanged = check;
    if (SFXWorld* sound = host.sound ? host.sound() : nullptr) {
        sound->localCarsProvider = [weak] {
            std::vector<std::shared_ptr<Car>> cars;
            if (const auto self = weak.lock())
                for (const auto& p : self->players) cars.push_back(p->car);
            return cars;
        };
        sound->listenersProvider = [weak] {
            std::vector<SFXListener> listeners;
            if (const auto self = weak.lock())
                for (const auto& p : self->players) {
                    ChaseCamera& camera = p->car->camera();
                    // The tiny offset keeps normalize() from dividing by zero when target and eye
                    // coincide.
                    const glm::vec3 forward = glm::normalize(camera.target - camera.eye + glm::vec3(0.000001f));
                    listeners.push_back(SFXListener{camera.eye, forward, p->car->velocity()});
                }
            return listeners;
        };
    }
    // Players placed on displays that have no screen race unseen.
    if (displays > 1) MultiDisplay::shared().open(displays - 1, host.displays);
    report(describe());
}

void SplitScreen::end() {
    if (!active) return;
    // Unbinding may drop the engine's hold on this object.
    const auto self = shared_from_this();
    // Cleared before the rest, so that a call to end() out of one of the steps below returns at
    // once.
    active = false;
    if (host.bind) host.bind(nullptr);
    if (host.playerInputOverride) *host.playerInputOverride = nullptr;
    if (host.cameraAspect) host.cameraAspect->reset();
    FEUI* ui = host.ui ? host.ui() : nullptr;
    if (ui) ui->hudVisible = true;
    overlay_.reset();
    if (RaceSystem* races = host.races ? host.races() : nullptr) races->playerHUDs.reset();
    MenuOwners::allowed.reset();
    Controllers& pads = Controllers::shared();
    pads.onPadsChanged = nullptr;
    pads.hid.onPadsChanged = nullptr;
    if (SFXWorld* sound = host.sound ? host.sound() : nullptr) {
        sound->localCarsProvider = nullptr;
        sound->listenersProvider = nullptr;
    }
    // Takes down a dialog that is still open, which would otherwise outlast the split screen.
    hideUnplugged();
    MultiDisplay::shared().close();
    for (const auto& p : players) {
        if (p->car) p->car->camera().splitScreen = false;
        if (p->device && gamePad(*p->device)) p->device->setPlayer(std::nullopt, std::nullopt);
    }
    neutralFeedback();
    if (gCurrentSplit == this) gCurrentSplit = nullptr;
}

std::vector<std::pair<std::shared_ptr<Car>, std::string>> SplitScreen::otherHumans() const {
    std::vector<std::pair<std::shared_ptr<Car>, std::string>> out;
    for (size_t i = 1; i < players.size(); ++i) out.emplace_back(players[i]->car, players[i]->name);
    return out;
}

// A player who is disconnected, on autopilot or without a device gets an empty frame, as does an
// index out of range, so callers need no test of their own.
GameInput::Frame SplitScreen::input(int index) {
    if (index < 0 || index >= int(players.size())) return {};
    MPPlayer& p = *players[index];
    if (p.disconnected || p.autopilot || !p.device || !host.keys) return {};
    return p.device->readDrive(*host.keys);
}

// Replaces the whole set with the pads the players hold; the keyboard adds none. It has to run
// again when a player's device changes, as in pollReconnect(). end() lifts the limit.
void SplitScreen::allowPads() {
    std::set<PadIdentity> pads;
    for (const auto& p : players)
        if (p->device)
            if (const auto pad = padOf(*p->device)) pads.insert(*pad);
    MenuOwners::allowed = std::move(pads);
}

// Sent when the unplug dialog comes up and at the end: padFeedback() no longer runs then, so
// nothing else would replace the last strengths sent.
void SplitScreen::neutralFeedback() {
    PadFeedback neutral;
    neutral.grounded = true;
    for (const auto& p : players) {
        if (!p->device) continue;
        if (const auto pad = gamePad(*p->device)) Controllers::shared().feedback(neutral, *pad);
        if (const auto pad = hidPad(*p->device); pad && pad->kind == HIDPads::Kind::ds3) HIDPads::setDS3(*pad, 0, 0);
    }
}

void SplitScreen::padFeedback() {
    for (const auto& p : players) {
        if (p->disconnected || !p->device || !p->car) continue;
        const auto gc = gamePad(*p->device);
        const auto hid = hidPad(*p->device);
        if (!gc && !(hid && hid->kind == HIDPads::Kind::ds3)) continue;
        const PadFeedback f = p->car->padFeedback();
        if (gc) {
            Controllers::shared().feedback(f, *gc);
        } else {
            // A DS3 takes two strengths, worked out here and capped at 1: impact 6 with the
            // limiter on gives 0.4 + 0.2 = 0.6, slip 4 with `nos` set 0.2 + 0.3 = 0.5.
            const float strong = std::min(f.impact / 15 + (f.limiter ? 0.2f : 0.0f), 1.0f);
            const float weak = std::min(f.slip * 0.05f + (f.nos ? 0.3f : 0.0f), 1.0f);
            HIDPads::setDS3(*hid, strong, weak);
        }
    }
}

void SplitScreen::step(float dt) {
    if (!active) return;
    if (FEUI* ui = host.ui ? host.ui() : nullptr; ui && (ui->state == FEUI::State::splash || ui->state == FEUI::State::menu)) {
        // Back in the menus: the race and the split screen end together.
        const auto self = shared_from_this();
        // The race is abandoned while the race system still has the players' HUDs; end() takes
        // them away.
        if (RaceSystem* races = host.races ? host.races() : nullptr; races && races->session)
            races->session->abandon();
        end();
        return;
    }
    // Comes before the test of `unplugged`, so a pad lost since the last frame already stops this
    // one.
    checkConnections();
    if (unplugged) {
        pollReconnect();
        return;
    }
    // With no time passed, cars and rumble are left alone, but the HUDs are still updated, with 0
    // ms.
    if (dt > 0) {
        // Player 0 is left out because the engine drives that car, reading input(0) through the
        // override set in begin().
        for (size_t i = 1; i < players.size(); ++i) stepPlayer(*players[i], dt);
        padFeedback();
    }
    updateHUDs(dt);
}

void SplitScreen::stepPlayer(MPPlayer& p, float dt) {
    if (!p.car) return;
    GameInput::Frame frame = input(p.index);
    RaceSystem* races = host.races ? host.races() : nullptr;
    RaceSession* session = races ? races->session.get() : nullptr;
    if (session)
        for (RaceRacer& racer : session->racers)
            if (racer.car == p.car && racer.humanIndex) {
                // The session gets the input before it is copied into `carInput`, so that what
                // filter() changes reaches the car.
                session->filter(racer, frame.driver, frame.reset, dt);
                break;
            }
    Car::Input carInput;
    carInput.driver = frame.driver;
    if (host.ground) p.car->update(dt, carInput, *host.ground);
    // During a session a reset is left to filter(), which was handed the request.
    if (frame.reset && !session) p.car->reset();
    ChaseCamera& camera = p.car->camera();
    const int views = int(camera.views.size());
    if (frame.nextCamera && views > 0) {
        camera.index = (camera.index + 1) % views;
        camera.initialized = false;
    }
    if (frame.prevCamera && views > 0) {
        // Adding `views` before the remainder keeps the index from going negative: from 0 of 4, (0
        // - 1 + 4) % 4 = 3.
        camera.index = (camera.index - 1 + views) % views;
        camera.initialized = false;
    }
    camera.update(dt, *p.car, frame.driver.lookBack, SplitLayout::aspect(p.slot.rect, targetSize.x, targetSize.y));
}

void SplitScreen::updateHUDs(float dt) {
    // Rounded to whole milliseconds, so 1/60 s counts as 17.
    const int64_t ms = dt > 0 ? std::llround(double(dt) * 1000.0) : 0;
    FEUI* ui = host.ui ? host.ui() : nullptr;
    const bool english = ui && ui->assets->language() == "english";
    const bool visible = ui && ui->state == FEUI::State::game;
    for (const auto& p : players) {
        if (!p->hud || !p->car) continue;
        HudInput input = HudInput::from(*p->car, english);
        if (p->index == 0 && host.heat)
            if (const auto heat = host.heat()) input.heat = *heat;
        if (p->slot.minimap) {
            // The other player is marked when exactly two share the display: one has no other, and
            // from three on slots() gives no minimap.
            std::vector<const MPPlayer*> here;
            for (const auto& o : players)
                if (o->display == p->display) here.push_back(o.get());
            if (here.size() == 2)
                if (FEHud* hud = p->hud->current()) {
                    const Car& other = *(here[0] == p.get() ? here[1] : here[0])->car;
                    hud->otherPlayer = FEHud::OtherPlayer{glm::vec2(other.position), headingOf(other)};
                }
        }
        p->hud->update(ms, input, visible, SplitLayout::visibleHalfWidth(p->slot, targetSize.x, targetSize.y));
    }
}

// Marks newly lost devices, then opens one dialog, for the lowest numbered player who is out.
// While it is open, further losses are just marked and pollReconnect() moves on to them. A player
// already marked is not reported again.
void SplitScreen::checkConnections() {
    if (!active) return;
    for (const auto& p : players) {
        if (p->disconnected || p->autopilot || !p->device || p->device->connected()) continue;
        p->disconnected = true;
        report("Pantalla partida: el mando del jugador " + std::to_string(p->index + 1) + " se ha desconectado");
    }
    if (unplugged) return;
    for (const auto& p : players)
        if (p->disconnected) {
            showUnplugged(*p);
            return;
        }
}

void SplitScreen::testUnplug(int index) {
    if (index < 0 || index >= int(players.size())) return;
    players[index]->disconnected = true;
    showUnplugged(*players[index]);
}

std::string SplitScreen::unplugText(std::string text, int number) {
    const std::string n = std::to_string(number);
    // Replaces each mark and goes on searching behind the inserted digits: with 2, "%d / %d"
    // becomes "2 / 2".
    for (size_t at = text.find("%d"); at != std::string::npos; at = text.find("%d", at + n.size()))
        text.replace(at, 2, n);
    return text;
}

void SplitScreen::showUnplugged(MPPlayer& player) {
    neutralFeedback();
    FEUI* ui = host.ui ? host.ui() : nullptr;
    std::shared_ptr<FEScreen> screen = ui ? ui->push("ControllerUnplugged") : nullptr;
    // Without a UI or the screen there is no dialog to wait for. `unplugged` stays empty, so
    // step() lets the race go on with no input from this player, and checkConnections() tries the
    // dialog again on the next frame.
    if (!screen) {
        unplugged.reset();
        return;
    }
    const std::string text = unplugText(ui->assets->string(kUnplugText).value_or(kUnplugFallback), player.index + 1);
    if (FEObj* body = screen->pkg->find(kUnplugTextObject)) body->text = text;
    ui->state = FEUI::State::modal;
    // Callbacks left from an earlier dialog must not act on this one, which is taken down by
    // hideUnplugged().
    ui->modalAccept = nullptr;
    ui->modalBack = nullptr;
    ui->modalUpDown = nullptr;
    unplugged = Unplugged{screen, player.index};
}

void SplitScreen::hideUnplugged() {
    if (!unplugged) return;
    // Copied first, because the reset drops the reference needed to find the screen in the list.
    const std::shared_ptr<FEScreen> screen = unplugged->screen;
    unplugged.reset();
    FEUI* ui = host.ui ? host.ui() : nullptr;
    if (!ui) return;
    std::erase(ui->screens, screen);
    // Other screens may still be open; the game resumes only when none is left.
    if (ui->state == FEUI::State::modal && ui->screens.empty()) ui->state = FEUI::State::game;
}

// Gives the waiting player the first free device whose accept or start button is pressed. Devices
// of players still in the game cannot be taken. The lost device itself can come back, as
// disconnected players are skipped when the set is built.
void SplitScreen::pollReconnect() {
    if (!unplugged || unplugged->player >= int(players.size())) return;
    std::set<PadIdentity> inUse;
    bool keyboardInUse = false;
    for (const auto& p : players) {
        if (p->disconnected || !p->device) continue;
        if (const auto pad = padOf(*p->device)) inUse.insert(*pad);
        if (p->device->kind == PlayerDeviceKind::keyboard) keyboardInUse = true;
    }
    std::shared_ptr<PlayerDevice> found;
    for (const auto& device : PlayerDeviceList::shared().all()) {
        MenuButtons b;
        if (const auto gc = gamePad(*device)) {
            if (inUse.count(gc->identity)) continue;
            b = Controllers::shared().menuButtons(*gc, "mp.reconnect.");
        } else if (const auto hid = hidPad(*device)) {
            if (inUse.count(hid->identity)) continue;
            b = HIDPads::menuButtons(*hid, "mp.reconnect.");
        } else {
            // The keyboard serves one player, so it is offered only while nobody connected plays
            // on it.
            if (keyboardInUse || !host.keys) continue;
            b = device->menuKeyboard.poll(*host.keys);
        }
        if (b.accept || b.start) {
            found = device;
            break;
        }
    }
    if (!found) return;
    MPPlayer& player = *players[unplugged->player];
    player.device = found;
    player.disconnected = false;
    found->setPlayer(player.index, player.color);
    allowPads();
    report("Pantalla partida: jugador " + std::to_string(player.index + 1) + " vuelve con " + found->label(true));
    // Closed before the next one opens: showUnplugged() overwrites `unplugged`, after which the
    // old screen could no longer be found to remove it.
    hideUnplugged();
    for (const auto& p : players)
        if (p->disconnected) {
            showUnplugged(*p);
            return;
        }
}

// Keeps the size that the chase cameras and HUD widths are worked out from, and gives the engine's
// camera the aspect of player 0's slot: the upper half of 1920 × 1080 is 1920 / 540 = 3.56.
void SplitScreen::updateAspects(int width, int height) {
    targetSize = {float(width), float(height)};
    if (!players.empty() && host.cameraAspect)
        *host.cameraAspect = SplitLayout::aspect(players[0]->slot.rect, targetSize.x, targetSize.y);
}

std::vector<SplitPose> SplitScreen::poses() const {
    std::vector<SplitPose> out;
    for (const auto& p : players) {
        SplitPose pose;
        pose.display = p->display;
        pose.slot = p->slot;
        // A player without a car keeps the default camera and position, so there is still one pose
        // per player, in player order.
        if (p->car) {
            ChaseCamera& camera = p->car->camera();
            pose.camera = SplitCamera{camera.eye, camera.target, camera.up, camera.fovY};
            pose.carPosition = p->car->position;
            pose.carYaw = p->car->yaw;
        }
        out.push_back(pose);
    }
    return out;
}

glm::vec3 SplitScreen::overviewEye() const { return SplitLayout::overviewEye(poses()); }

std::vector<glm::vec3> SplitScreen::streamingPoints() const {
    // `displays` is the count the constructor gave distribute(), so the same placement is found
    // again.
    return SplitLayout::streamingPoints(poses(), displays);
}

// Starts from the engine's scene and replaces the camera's part of it, so the views of one target
// share the rest.
SceneFrame SplitScreen::frame(const SplitCamera& camera, float aspect) const {
    SceneFrame f = host.scene ? host.scene() : SceneFrame{};
    f.view = lookAt(camera.eye, camera.target, camera.up);
    f.proj = SplitLayout::projection(camera.fovY, aspect);
    f.camPos = camera.eye;
    if (host.time) f.time = float(*host.time);
    // The other players' cars go after the engine's own extra cars.
    for (size_t i = 1; i < players.size(); ++i) {
        const Car& car = *players[i]->car;
        const auto parts = car.partMatrices();
        f.extraCars.push_back(SceneCar{car.mesh, std::vector<glm::mat4>(parts.begin(), parts.end()), car.shadowMatrix()});
    }
    return f;
}

std::vector<RenderView> SplitScreen::views(const platform::gpu::Texture& target) {
    const int w = target.width(), h = target.height();
    // An extra window has its own size and scale; taking those in here would change the aspect of
    // the engine's camera.
    if (currentDisplay == 0) updateAspects(w, h);
    std::vector<RenderView> out;
    for (const SplitView& v : SplitLayout::views(poses(), currentDisplay, float(w), float(h)))
        out.push_back(RenderView{frame(v.camera, v.aspect), v.rect});
    return out;
}

// Hands one batch per player of this display to a renderer kept for that display and made on first
// use. Without a device nothing is drawn.
void SplitScreen::encodeScreen(platform::gpu::CommandBuffer& cb, const std::shared_ptr<platform::gpu::Texture>& target) {
    if (!active || !target) return;
    auto found = feRenderers.find(currentDisplay);
    if (found == feRenderers.end()) {
        if (!host.device) return;
        try {
            found = feRenderers.emplace(currentDisplay, std::make_unique<FERenderer>(host.device, platform::gpu::PixelFormat::bgra8Unorm))
                        .first;
        } catch (const Error&) {
            return;  // tried again on the next frame
        }
    }
    const float w = float(target->width()), h = float(target->height());
    std::vector<FEBatch> batches;
    for (const auto& p : players) {
        if (p->display != currentDisplay || !p->hud) continue;
        const SplitHudFit fit = SplitLayout::hudFit(p->slot, w, h);
        batches.push_back(FEBatch{p->hud->packages(), fit.layout, fit.scissor});
    }
    if (!batches.empty()) found->second->encode(cb, target, batches);
}

std::string SplitScreen::describe() const {
    std::string line = "Pantalla partida: " + std::to_string(players.size()) + " jugadores en " +
                       std::to_string(displays) + " pantalla(s)";
    for (const auto& p : players)
        line += " · J" + std::to_string(p->index + 1) + " " + (p->device ? p->device->label(true) : "") + " (" +
                p->name + ")";
    return line;
}

}  // namespace sorvanne
