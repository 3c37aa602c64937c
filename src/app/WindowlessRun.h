#pragma once

// What every windowless mode stands on: the GPU, the data folder and its game data, and for the
// modes that draw, an engine on an off-screen target stepped in fixed frames. Each step that fails
// says why on standard error, in the same words whatever the mode.

#include "core/DataLocator.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanne {

namespace platform::gpu {
class Device;
class Texture;
}  // namespace platform::gpu

class Engine;
class GameData;
class TextureCache;
struct Options;

// The words a windowless mode gives its failures: a missing folder and unreadable game data are
// both told as `noData` and the places searched (the second after its own reason), unless
// `gameData` is given: unreadable game data is then told as it and the error alone; an engine that
// cannot be made as `engine` and the error. Without `reasons` the errors are left out: unreadable
// game data is told as a missing folder, an engine as `engine` alone.
struct WindowlessWords {
    std::string_view noData = "No encuentro datos. Buscado en:";
    std::string_view gameData = {};
    std::string_view engine = "motor: ";
    bool reasons = true;
};

class WindowlessRun {
public:
    static constexpr double kStep = 1.0 / 60.0;

    enum class Needs {
        folder,  // the data folder alone: no GPU, no game data
        data,    // device, data folder, game data and a texture cache
        engine,  // also an engine drawing into a target of the options' size
    };

    using Words = WindowlessWords;

    // None after saying what is missing: the GPU, the data folder, a readable world.json, the
    // engine or the target (each as far as `needs` goes).
    static std::unique_ptr<WindowlessRun> start(const Options& options, Needs needs, Words words = {});
    ~WindowlessRun();

    // One frame of `dt` seconds, committed and waited for; the GPU time in ms. Its CPU time, up to
    // the commit, goes to cpuMs. The clock moves by one step whatever dt is, unless it stands.
    enum class Clock { moves, stands };
    double frame(float dt, Clock clockMoves = Clock::moves);

    static constexpr const char* kLoadTimedOut = "aviso: tiempo de carga agotado";

    // Frames of `dt`, 5 ms apart, until every far level, every chosen near level and half a simulated
    // second are in. False after the warning `timedOut` when `timeout` seconds pass first. They draw into
    // the target like every frame, so a capture taken straight after shows the loaded scene.
    bool waitForTiles(float dt, double timeout = 120, const char* timedOut = kLoadTimedOut);

    // waitForTiles, then the "Carga" line.
    bool waitForLoad(float dt, double timeout = 120);

    // The target as a PNG; see writePNG.
    bool capture(const std::string& path) const;

    // The --screenshot path without its extension, for modes that name several captures after it.
    static std::optional<std::string> captureBase(const Options& options);

    // The data search for a --data (and --disc) the user gave; each given folder that is passed
    // over is told on standard error, as the game tells it, before another is used.
    static DataLocator::Found findData(const std::optional<std::string>& data, const std::optional<std::string>& disc);

    // A count of frames (or seconds × rate) as an int: nothing for NaN or ≤ 0, at most kMostFrames.
    static int frameCount(double frames);
    // The longest run, about 19 hours at 60 frames a second: runs keep each frame's timings for
    // their percentiles, and a count past int would never end (and overflow the capture frames).
    static constexpr int kMostFrames = 1 << 22;

    std::shared_ptr<platform::gpu::Device> device;
    std::filesystem::path root;
    std::shared_ptr<GameData> data;
    std::shared_ptr<TextureCache> textures;  // the engine's own when there is one
    std::unique_ptr<Engine> engine;
    std::shared_ptr<platform::gpu::Texture> target;
    float scale = 1;
    double clock = 0;  // simulated seconds
    double cpuMs = 0;  // the last frame's

private:
    WindowlessRun() = default;
};

// Saves a BGRA 8-bit texture as an RGB PNG and prints "Captura: " and the path; on failure prints
// "no se pudo escribir " and the path to standard error and answers false.
bool writePNG(const std::shared_ptr<platform::gpu::Texture>& texture, platform::gpu::Device& device,
              const std::string& path);

}  // namespace sorvanne
