#pragma once

// The windows of a split screen's extra displays: one borderless window over every screen after
// the main one, each drawing its display's views through the engine at its own resolution scale,
// which follows its own GPU time. The main window stays display 0 and is the shell's. Main thread
// only, except for the GPU times that completion handlers store.

#include "platform/window/Displays.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class CommandBuffer;
class CommandQueue;
class Device;
class Texture;
}  // namespace platform::gpu

// What the extra windows use of the engine; the split screen's hook-up fills it in. The engine
// ends its split screen, which closes the windows, before it goes.
struct MultiDisplayHost {
    std::shared_ptr<platform::gpu::Device> device;
    std::shared_ptr<platform::gpu::CommandQueue> queue;
    std::function<bool()> splitActive;
    // Display `display`'s views and HUDs into the target, without the menus.
    std::function<void(int display, platform::gpu::CommandBuffer&, const std::shared_ptr<platform::gpu::Texture>&,
                       float scale)>
        renderDisplay;
};

// One extra window: the window layer's in the program, a stand-in in tests.
class DisplaySurface {
public:
    using Encode = std::function<void(platform::gpu::CommandBuffer&, const std::shared_ptr<platform::gpu::Texture>&)>;
    virtual ~DisplaySurface() = default;
    // One refresh: `encode` fills a command buffer for the window's next image, which is then
    // presented and committed without waiting; `done` later gets its GPU time, on the completion
    // thread. False at once, with nothing committed, when the screen has not yet taken back an
    // image since the last refresh, or there was no command buffer.
    virtual bool refresh(const Encode& encode, std::function<void(double gpuMs)> done) = 0;
};

// The screens and windows on them.
class DisplaySystem {
public:
    virtual ~DisplaySystem() = default;
    // The windowed game has the window system up; windowless runs open nothing.
    virtual bool running() = 0;
    // In the system's order, the main screen first.
    virtual std::vector<platform::window::DisplayInfo> screens() = 0;
    // A borderless window covering screen `screen` (an index into screens()); none when it cannot be made.
    virtual std::unique_ptr<DisplaySurface> open(int screen, const MultiDisplayHost& host) = 0;
    // A moment's wait while no window is ready for an image, far shorter than any screen's refresh.
    virtual void pause();
    // Seconds on a monotonic clock.
    virtual double now();
};

class MultiDisplay {
public:
    // The GPU time of one window's last finished frame, shared with its completion handlers.
    struct GPUTime {
        std::mutex lock;
        double ms = 0;
    };
    struct Output {
        int display = 1;  // the split screen's display it shows, from 1
        float scale = 1;
        std::shared_ptr<GPUTime> gpu = std::make_shared<GPUTime>();
        std::unique_ptr<DisplaySurface> surface;
    };

    // The program's, on the window system's screens.
    static MultiDisplay& shared();
    explicit MultiDisplay(std::unique_ptr<DisplaySystem> system);
    ~MultiDisplay();
    MultiDisplay(const MultiDisplay&) = delete;
    MultiDisplay& operator=(const MultiDisplay&) = delete;

    // Replaces the windows with one per screen other than the main one, up to `extra`, in the
    // system's order, and prints "Pantalla K: …" for each. Nothing when the window system is not
    // up or `extra` is not positive.
    void open(int extra, MultiDisplayHost host);
    // The screens a split race may use: those of the window system, none while it is not up.
    int screenCount() const;
    void close();
    // Draws every window whose screen is ready for a new image; never waits. The frames committed.
    int refresh();
    // While the main window waits for its next image (`mainReady` tries for it without waiting and
    // says whether it has it), draws each window as soon as its own screen takes an image back, so
    // each is drawn at its own screen's refresh, faster or slower than the main one's. Gives up
    // after `patience` seconds (a hidden main window never has an image); false then.
    bool refreshUntil(const std::function<bool()>& mainReady, double patience);
    // One refresh of one window; false when nothing was committed (no active split screen, no
    // image free yet or no command buffer).
    bool draw(Output& output);

    // The resolution scale after a frame of `gpuMs`: 4 % down above 13.5 ms, 1 % up below 9.45 ms,
    // kept within 0.5…1.
    static float nextScale(float scale, double gpuMs);

    const std::vector<Output>& outputs() const { return outputs_; }

private:
    std::unique_ptr<DisplaySystem> system_;
    std::optional<MultiDisplayHost> host_;
    std::vector<Output> outputs_;
};

}  // namespace sorvanne
