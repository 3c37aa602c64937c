#pragma once

// Local multiplayer on one engine: one to four players, each with a device, a car, a colour, a
// place on a display and a race HUD. begin() plugs the split screen into the engine and the
// services around it, end() takes every piece out again; in between its frame hook steps every
// player but the first (the engine steps that one) and handles pads that go away. Frame thread
// only.

#include "core/PlugList.h"
#include "input/GameInput.h"
#include "input/KeySet.h"
#include "render/Renderer.h"
#include "split/MultiDisplay.h"
#include "split/SplitLayout.h"

#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Device;
}

class Car;
class FERenderer;
class FEScreen;
class FEUI;
class PhysicsGround;
class PlayerDevice;
class RaceHUD;
class RaceSystem;
class SFXWorld;
class SplitHUD;

// One human player handed to a race.
struct MPEntry {
    std::shared_ptr<PlayerDevice> device;
    std::shared_ptr<Car> car;
    std::string name;
};

struct MPPlayer {
    int index = 0;  // shown to users as index + 1
    std::shared_ptr<PlayerDevice> device;  // replaced on reconnection
    std::shared_ptr<Car> car;
    std::string name;
    glm::vec3 color{1};
    int display = 0;  // 0 the main window
    SplitSlot slot;
    std::shared_ptr<SplitHUD> hud;  // none without a front end
    bool disconnected = false;      // the pad went and no other has been taken yet
    bool autopilot = false;         // the race drives this car: no device input
};

class SplitScreen;

// What the split screen uses of its engine; the engine's hook-up fills it in.
struct SplitScreenHost {
    std::shared_ptr<platform::gpu::Device> device;  // the HUDs' renderers; none: no HUD is drawn
    const KeySet* keys = nullptr;
    PhysicsGround* ground = nullptr;
    const double* time = nullptr;  // the scene clock
    std::function<FEUI*()> ui;           // none without a front end
    std::function<RaceSystem*()> races;  // none without races
    std::function<SFXWorld*()> sound;    // the sound world while attached, else none
    // Player 1's pursuit heat for its HUD; none without an AI world or a front end.
    std::function<std::optional<float>()> heat;
    // The world of a view without its camera, car or overrides: tiles, extra meshes, the
    // engine's extra cars, lighting.
    std::function<SceneFrame()> scene;
    // Binds this split screen to the engine (none unbinds) and makes `car` the driven car.
    std::function<void(std::shared_ptr<SplitScreen>)> bind;
    std::function<void(std::shared_ptr<Car>)> drive;
    std::function<GameInput::Frame()>* playerInputOverride = nullptr;
    std::optional<float>* cameraAspect = nullptr;
    PlugList<std::function<void(float)>>* frameHooks = nullptr;
    PlugList<std::shared_ptr<RenderOverlay>>* overlays = nullptr;
    // The front end's entry, which stays drawn after the split screen's.
    const PlugList<std::shared_ptr<RenderOverlay>>::Slot* uiOverlay = nullptr;
    // For the windows of the displays after the first.
    MultiDisplayHost displays;
};

class SplitScreen : public RenderOverlay, public std::enable_shared_from_this<SplitScreen> {
public:
    using OverlayList = PlugList<std::shared_ptr<RenderOverlay>>;
    using Host = SplitScreenHost;

    // Player colours by index mod 4: blue, red, green, pink.
    static constexpr glm::vec3 colors[4] = {{0.05f, 0.35f, 1.0f}, {1.0f, 0.1f, 0.08f}, {0.1f, 0.85f, 0.2f},
                                            {1.0f, 0.35f, 0.75f}};
    // The unplug screen's body: its string, else this text; "%d" is the player's number.
    static constexpr uint32_t kUnplugText = 0x54EEFEC2;
    static constexpr uint32_t kUnplugTextObject = 0xB244CF71;
    static constexpr const char* kUnplugFallback =
        "Se ha extraído el mando. Vuelve a insertar^el mando en el puerto de mando %d,^y pulsa START para continuar.";

    // The players laid out display by display, slot by slot, in entry order; at most four a
    // display. Nothing is installed anywhere.
    SplitScreen(Host host, const std::vector<MPEntry>& entries, int displays);
    ~SplitScreen() override;
    SplitScreen(const SplitScreen&) = delete;
    SplitScreen& operator=(const SplitScreen&) = delete;

    // The split screen that is active in this process, if any.
    static const SplitScreen* current();

    // Both idempotent.
    void begin();
    void end();

    // Every player but the first, with its name.
    std::vector<std::pair<std::shared_ptr<Car>, std::string>> otherHumans() const;
    // Player `index`'s controls of this frame: zero for a missing, disconnected or autopiloted one.
    GameInput::Frame input(int index);
    // The frame hook's step; dt is 0 while the front end holds the game.
    void step(float dt);
    void updateHUDs(float dt);
    // Marks any player whose pad went away, and shows the unplug screen for the first of them.
    void checkConnections();
    void testUnplug(int index);
    void showUnplugged(MPPlayer& player);
    void hideUnplugged();
    // While the unplug screen is up: the first free device that presses accept or start.
    void pollReconnect();

    // Views and streaming.
    void updateAspects(int width, int height);
    std::vector<RenderView> views(const platform::gpu::Texture& target);
    SceneFrame frame(const SplitCamera& camera, float aspect) const;
    glm::vec3 overviewEye() const;
    std::vector<glm::vec3> streamingPoints() const;
    std::vector<SplitPose> poses() const;

    // RenderOverlay: the HUDs of the players on the display being drawn.
    void encodeScreen(platform::gpu::CommandBuffer& cb, const std::shared_ptr<platform::gpu::Texture>& target) override;

    // The "Pantalla partida: N jugadores en D pantalla(s) · J1 …" line.
    std::string describe() const;
    // The unplug text for player number `number` (from 1), "%d" replaced as text.
    static std::string unplugText(std::string text, int number);

    Host host;
    std::vector<std::unique_ptr<MPPlayer>> players;
    bool active = false;
    int displays = 1;
    int currentDisplay = 0;
    std::map<int, std::unique_ptr<FERenderer>> feRenderers;
    struct Unplugged {
        std::shared_ptr<FEScreen> screen;
        int player = 0;
    };
    std::optional<Unplugged> unplugged;
    bool hookInstalled = false;
    glm::vec2 targetSize{16, 10};

private:
    void neutralFeedback();
    void padFeedback();
    void allowPads();
    void stepPlayer(MPPlayer& player, float dt);

    OverlayList::Slot overlay_;
    PlugList<std::function<void(float)>>::Slot hook_;
};

}  // namespace sorvanne
