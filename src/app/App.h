#pragma once

#include "app/Options.h"
#include "input/KeyLatch.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class Engine;
class FEUI;
class InstallerController;

namespace platform::gpu {
class Device;
}
namespace platform::window {
class GameView;
class Window;
struct WindowEvent;
}  // namespace platform::window

// The windowed game: finds the GPU and the data folder (or runs the first-run installer), opens
// the game window, builds the engine, feeds it keys and mouse motion and draws one frame per
// display refresh with a dynamic resolution scale, then one in each window of the split screen's
// other displays. Main thread only.
class AppDelegate {
public:
    // GPU times written by command-buffer completion handlers, which may run after the delegate
    // has gone; they hold it weakly.
    struct GPUStats {
        std::mutex statsLock;
        double gpuMs = 0;                // the latest completed frame
        std::vector<double> gpuSamples;  // since the last statistics line
    };

    explicit AppDelegate(Options options);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Launches, then runs frames until the application terminates; the process's exit status.
    int run();

    void applicationDidFinishLaunching();
    void startGame(const std::shared_ptr<platform::gpu::Device>& device, const std::filesystem::path& root);
    // The movie service on the engine: the movie named by --movie, or the start-up movies at the splash.
    void startMovies(const std::filesystem::path& root, const FEUI* ui);
    // The key and mouse monitor, between frames.
    void handle(const platform::window::WindowEvent& event);
    void draw();
    void drawableSizeWillChange(int width, int height);
    void updateScale();
    void logStats(double now);
    void terminate() { terminating = true; }
    // The mouse is given back to the cursor.
    void applicationWillTerminate();

    // The resolution scale after a frame whose GPU time was gpuMs: a fixed scale stands as given;
    // otherwise 4 % down above 13.5 ms, 1 % up below 9.45 ms, kept within 0.5…1.
    static float nextScale(float scale, double gpuMs, std::optional<float> fixed);
    // Whether the game holds the mouse, which the window system backs with a pointer grab: as the
    // player asked (Tab, a click) while the window has the focus and the world moves; the pause
    // menu, a modal screen, a garage or another window give it back until play resumes.
    static bool holdsMouse(bool wanted, bool hasFocus, bool worldHeld);

    Options options;
    std::unique_ptr<platform::window::Window> window;
    std::unique_ptr<platform::window::GameView> view;
    std::shared_ptr<Engine> engine;
    double last;          // media-clock time of the previous draw
    float scale = 1;
    bool mouseCaptured = false;  // as the player asked
    bool mouseHeld = false;      // as the window system was last told
    bool focused = true;
    KeyLatch keyLatch;  // a tap inside one frame is still seen by that frame's readers
    std::shared_ptr<GPUStats> gpuStats = std::make_shared<GPUStats>();
    std::vector<double> cpuSamples;    // ms, since the last statistics line
    std::vector<double> frameSamples;  // ms, since the last statistics line
    double lastLog;
    double start;  // for --quit-after
    std::unique_ptr<InstallerController> installer;
    bool terminating = false;

private:
    void setMouseCaptured(bool captured);
    void updateMouseHold();
};

}  // namespace sorvanne
