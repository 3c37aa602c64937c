#pragma once

#include "input/DriverInput.h"
#include "frontend/MapIcons.h"
#include "input/GameInput.h"
#include "core/PlugList.h"
#include "input/KeySet.h"
#include "render/Renderer.h"

#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class CommandBuffer;
class CommandQueue;
class Device;
class Texture;
enum class PixelFormat;
}  // namespace platform::gpu

class AICrashHook;
class AIRenderer;
class AITestDriver;
class AIWorld;
class Car;
class CollisionWorld;
class CrashWorld;
class EffectsSystem;
class FEUI;
class GameData;
class GarageMenus;
namespace CarTuning {
struct Host;
}
class GarageSystem;
class GPUMesh;
struct HudInput;
class Movies;
class MusicSystem;
class PoliceRadio;
class PursuitFX;
class RaceSystem;
class ScreenFade;
class SFXWorld;
class SplitScreen;
struct SplitScreenHost;
struct MultiplayerHost;
struct QuickRaceHost;
class TextureCache;
class TileStreamer;

// The hub of a running game or windowless run: owns the world-level objects and runs every
// subsystem once per frame, in a fixed order. Frame thread only.
//
// Plugging a subsystem in:
// - Its set-up and its step live in its hook-up file here (EngineAI.cpp, EngineCrash.cpp,
//   EngineRace.cpp, …); `frame` calls the step by name, in the frame's order. Hook-up files only
//   wire: rules and clamps stay in the subsystem, where a test reaches them without a GPU.
// - A lower subsystem that must be drawn or stepped from above declares a small interface
//   (`RenderOverlay`, `AICrashHook`, `RaceHUD`) that the higher one implements; nobody casts it
//   back to its implementation.
// - One notification upward (a pursuit changed, a crash happened) is one `std::function` the
//   lower subsystem declares and the hook-up file sets.
// - Services it needs from the engine (ground, cars, fade, HUD) come as one host struct it
//   declares, filled in its hook-up file.
// - Extra meshes, extra cars, driver filters, frame overrides, frame hooks and the renderer's
//   overlays are `PlugList`s: each owner adds its entry and keeps the slot that changes or removes
//   it alone.
// - The frame reads no process global: a process-wide service is bound to one engine by an
//   explicit attach and detach, and the engine keeps what it attached.
class Engine {
public:
    enum class Mode { fly, drive };

    // The keys the engine reads, by their virtual key codes.
    enum class Key : uint16_t {
        a = 0, s = 1, d = 2, q = 12, w = 13, e = 14, r = 15, c = 8, g = 5, space = 49, shift = 56,
        rightShift = 60, control = 59, escape = 53, left = 123, right = 124, down = 125, up = 126, f = 3,
        digit1 = 18, digit2 = 19, digit3 = 20
    };

    // Throws Error when the queue or the renderer cannot be made. `arguments` is the command line
    // the subsystems read their own options from.
    Engine(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<GameData> data,
           platform::gpu::PixelFormat outputFormat, std::vector<std::string> arguments = {});
    ~Engine();

    // Encodes one frame into `cb` for `target`; the caller commits and presents.
    void frame(platform::gpu::CommandBuffer& cb, const std::shared_ptr<platform::gpu::Texture>& target, float dt,
               float scale, double now);
    // The player's controls: the car's step and its chase camera, or the free camera.
    void updatePlayer(float dt);
    SceneFrame makeFrame();
    void toggleMode();
    // Creates the player car when there is none: the configured preset's car, placed at the
    // safehouse respawn point (else at the free camera).
    void loadCar();
    // Created and appended to the overlays on first use.
    ScreenFade& screenFade();
    // The race system bound to this engine (EngineRace.cpp); it prints the races' count line.
    void attachRaces();
    void detachRaces();
    // One step of the running race, or of the free-roam offers.
    void updateRaces(float dt);
    // The career bound to this engine's races (EngineCareer.cpp): its free-roam tick and the
    // outcomes of career races come through the race system. Nothing without races.
    void attachCareer();
    void detachCareer();
    // The prologue bound to this engine with the career (EnginePrologue.cpp): its frame hook, the
    // race scripts' arrest, the garage service's car lots.
    void attachPrologue();
    void detachPrologue();
    // The AI world with its pursuit callbacks and the overlay that draws its cars (EngineAI.cpp);
    // applies the AI options on every call, builds the world once, and prints the "IA:" line.
    // Without AI data, or when the overlay cannot be made, the engine runs without AI.
    void setupAI();
    // One AI step for the frame just built: the player records, the world's step, and the slowing
    // that contacts put on the player's car.
    void updateAI(float dt, const SceneFrame& frame);
    // Takes the AI cars' overlay out of the renderer and drops the world.
    void releaseAI();
    // Crash physics of a new AI world (EngineCrash.cpp): the cops' crash handling and, when the
    // world has a crash world with moving props, the props' overlay first among the overlays (a
    // failure to make it is said once on standard error; the props are then simulated unseen).
    void setupCrash(AIWorld& world);
    // The AI world's crash physics; none without an AI world or with crash physics off.
    CrashWorld* crashWorld() const { return crash_; }
    // The front end (EngineUI.cpp), made on the first call and drawn last among the overlays;
    // none after saying so when its data or its pipelines are missing (a later call tries again).
    std::shared_ptr<FEUI> enableUI(platform::gpu::PixelFormat outputFormat);
    // The front end's step, before the engine's own.
    void updateUI(float dt);
    // The player's car back on the road: at the safehouse respawn point, else lifted where it is.
    void ui_restart();
    // This frame's HUD values: the player's car or the test driver's, the pursuit, the AI counts
    // and the minimap's world icons.
    HudInput ui_hudInput() const;
    // The career's side of the minimap's world icons, set by the career's hook-up; unset, no career
    // runs and the minimap shows no world icons.
    std::function<std::optional<MapIcons::Career>()> ui_mapCareer;
    // The free camera on its orbit around the home point, looking at it.
    void ui_frontendCamera(float angle);
    // The front end holds the world still (pause, modal screens, garage).
    bool uiHolds() const;
    // No front end, or one in play: the player's own camera controls apply.
    bool uiPlays() const;
    // The effects overlay (EngineFX.cpp), after the AI's, drawing the AI cars' lights unless hidden: none with
    // SORVANNE_FX=0, without effects.json, or when its GPU side cannot be built ("efectos: sin shaders").
    void setupFX();
    // Hands the effects the frame's physics cars, the player's and the racers', and their lights.
    void updateFX();
    // Takes the effects out of the drawing and puts them back (the effects test measures without them).
    void showFX(bool shown);
    void releaseFX();
    // The sound world on this engine (EngineSound.cpp): the windowed game's start-up calls it once
    // the engine exists; without sound data it says so and the game runs silent. Idempotent.
    void attachSound();
    // The music director on this engine (EngineMusic.cpp), after the sound world: the windowed
    // game's start-up calls it; without music data it says so and the game plays without music.
    // Idempotent; another engine attached later takes the director over.
    void attachMusic();
    // The movie service on this engine (EngineMovies.cpp): from then on a playing movie owns the
    // whole frame. The sound world, when attached before, is muted on every movie frame.
    void attachMovies(Movies& movies);
    // The garage service on this engine (EngineGarage.cpp): its overlay first among the overlays,
    // the world's cut-out, the effects' garage context and the front end's stage. The existing
    // service when it is this engine's; none after "garaje: sin shaders". With a front end, the car
    // parked in a world garage opens that garage's menus.
    GarageSystem* attachGarage();
    void detachGarage();
    // What the garage's tunes use to build this engine's cars and swap the player's.
    CarTuning::Host garage_tuning();
    // A movie's frame into `target`: true when it owned the frame.
    bool updateMovies(platform::gpu::CommandBuffer& cb, const std::shared_ptr<platform::gpu::Texture>& target,
                      float dt);
    // The split screen's hook-up (EngineSplit.cpp): what a split screen on this engine uses of it.
    // While one is active the frame streams around every player and draws its views.
    SplitScreenHost splitHost();
    // What a multiplayer race started on this engine uses of it.
    MultiplayerHost multiplayerHost();
    bool splitActive() const;
    // Display `display`'s views and HUDs of the active split screen into `target`, without the
    // front end's menus; nothing while none is active.
    void renderDisplay(int display, platform::gpu::CommandBuffer& cb,
                       const std::shared_ptr<platform::gpu::Texture>& target, float scale);
    // The split screen's players' cars, for the effects; none while it is inactive.
    std::vector<std::shared_ptr<Car>> splitScreenCars() const;
    // Ends the split screen while this engine is still whole.
    void endSplit();
    // The quick race's hook-up (EngineQuickRace.cpp): what the quick-race flow uses of this engine,
    // and the flow opened on this engine's front end from its main menu.
    QuickRaceHost quickRaceHost();
    void openQuickRace();
    // The command line's quick race: "--players" 2 or more with a front end go to the join screen,
    // anything else is the one-player race.
    void startQuickRace(const std::string& eventID);
    // Runs `task` at the start of the first frame whose clock is `delay` seconds or more past the
    // current frame's; the window and every windowless loop drain the list alike.
    void defer(double delay, std::function<void()> task);

    // The first safehouse zone's respawn point and heading (radians), when it has three coordinates.
    static std::optional<std::pair<glm::vec3, float>> safehouseRespawn(const GameData& data);

    std::shared_ptr<platform::gpu::Device> device;
    std::shared_ptr<platform::gpu::CommandQueue> queue;
    std::shared_ptr<GameData> data;
    std::shared_ptr<TextureCache> textures;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<TileStreamer> streamer;
    std::unique_ptr<CollisionWorld> collision;
    std::shared_ptr<Car> car;
    std::unique_ptr<AIWorld> ai;  // declared after what it uses, so it is destroyed first
    std::shared_ptr<AIRenderer> aiRenderer;  // one of the renderer's overlays; taken out before the world goes
    std::shared_ptr<RaceSystem> races;       // none when the data folder has no usable races
    std::shared_ptr<FEUI> ui;                // the front end; none until enableUI makes one
    std::shared_ptr<GarageMenus> garageMenus;  // the front end's garage menus, made with the garage service
    std::shared_ptr<EffectsSystem> effects;  // none when off; drawn through fxOverlay_
    std::shared_ptr<SplitScreen> splitScreen;  // set by the split screen while it is active
    std::vector<std::string> arguments;
    // The driver of a running traffic or helicopter test, set by that test: the AI's player.
    const AITestDriver* testDriver = nullptr;
    // A windowless run: the police radio stays silent and starts no pad speaker service.
    bool headless = false;

    Mode mode = Mode::fly;
    glm::vec3 camPos{1700, 2300, 260};
    float yaw = 0.6f;     // radians, from +X toward +Y
    float pitch = -0.35f;  // radians, up positive
    glm::vec3 chasePos{0};
    glm::vec3 chaseTarget{0};
    std::optional<std::pair<glm::vec3, glm::vec3>> carCam;  // eye and target in the car's frame

    // Plug-in points: each owner adds its entries and removes them through its own slot.
    PlugList<std::vector<std::shared_ptr<GPUMesh>>> extraMeshes;
    PlugList<std::vector<SceneCar>> extraCars;  // cars drawn besides the player's
    PlugList<DriverFilter> driverFilters;       // applied to the player's controls in order
    PlugList<std::function<void(SceneFrame&)>> frameOverrides;
    // Called at the end of every frame with its dt, which is 0 while the front end holds the game.
    PlugList<std::function<void(float)>> frameHooks;
    std::function<GameInput::Frame()> playerInputOverride;
    std::optional<float> cameraAspect;

    // Kept by the shell's event monitor between frames.
    KeySet keys;
    glm::vec2 mouseDelta{0};

    double time = 0;
    float aspect = 1.7777778f;

private:
    bool down(Key key) const { return keys.count(static_cast<uint16_t>(key)) > 0; }
    void updateFly(float dt);
    void updateDrive(float dt);
    // A point given in the car's frame (X forward, Y left, Z up) in the world.
    glm::vec3 carPoint(const glm::vec3& local) const;
    void runDeferred(double now);
    // The screen fade one step toward its target.
    void updateFade(float dt);
    // The tiles around the eye, then the scene frame the subsystems and the renderer use.
    SceneFrame updateScene(double now);
    // The frame's views: the single one, or the split screen's of display 0.
    std::vector<RenderView> updateViews(double now, const platform::gpu::Texture& target);
    std::vector<RenderView> splitViews(double now, const platform::gpu::Texture& target);
    // A view's world without its camera or the scene overrides.
    SceneFrame sceneContent() const;
    void respawnAfterBust();
    // The crash world of the AI world being built, on the game data's crash data; `built` is set
    // to it, for the engine to keep once the world is its own.
    std::unique_ptr<AICrashHook> makeCrash(AIWorld& world, CrashWorld*& built);
    // The cars crash physics takes in this frame: the player's, unless a test drives, the other
    // split-screen players' and the opponents of a running race.
    void updateCrash();
    // Takes the props' overlay out of the renderer.
    void releaseCrash();
    // The sound world's frame: its listeners, the sounding cars and the AI's voices.
    void updateSound(SFXWorld& world, float dt);
    void detachSound();
    void detachQuickRace();
    // The music director's step on the snapshot of this frame, on its own wall clock.
    void updateMusic(MusicSystem& music, const PoliceRadio& radio);
    void detachMusic();

    platform::gpu::PixelFormat outputFormat_;
    CrashWorld* crash_ = nullptr;  // the AI world's crash world, none without one
    PlugList<std::shared_ptr<RenderOverlay>>::Slot aiOverlay_, propsOverlay_, fadeOverlay_, uiOverlay_;
    std::shared_ptr<ScreenFade> screenFade_;
    PlugList<std::shared_ptr<RenderOverlay>>::Slot fxOverlay_;
    PlugList<std::function<void(float)>>::Slot soundHook_;
    SFXWorld* soundWorld_ = nullptr;  // the sound world once attached
    std::shared_ptr<Car> multiplayerCar_;  // the engine's own car while a multiplayer race drives another
    PlugList<std::function<void(float)>>::Slot musicHook_;
    PursuitFX* pursuitFX_ = nullptr;  // the radio and light bar's director, bound with the AI world
    double frameNow_ = 0;  // the clock of the frame running or last run
    Movies* movies_ = nullptr;
    std::function<void()> movieSilence_;
    std::vector<std::pair<double, std::function<void()>>> deferred_;  // due time, task
};

}  // namespace sorvanne
