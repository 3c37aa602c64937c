/*
 * Shows the split-screen game on the screens beyond the main one. open makes one output per extra
 * screen; each refresh then offers every output a new image, drawn by the host's renderDisplay
 * into that window's drawable. The time the GPU took comes back later through a completion handler
 * and sets the render scale of a following image. Windows and clock sit behind DisplaySystem and
 * DisplaySurface, so the logic in MultiDisplay does not touch the window platform directly.
 */
#include "split/MultiDisplay.h"

#include "core/Warn.h"
#include "platform/Dispatch.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Drawable.h"
#include "platform/window/GameView.h"
#include "platform/window/Window.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sorvanne {
namespace {

namespace window = platform::window;

class WindowSurface : public DisplaySurface {
public:
    WindowSurface(std::unique_ptr<window::Window> window, std::unique_ptr<window::GameView> view,
                  std::shared_ptr<platform::gpu::CommandQueue> queue)
        : window_(std::move(window)), view_(std::move(view)), queue_(std::move(queue)) {}

    // False means no drawable or command buffer was to be had: nothing was encoded and `done` will
    // not be called. `done` runs when the GPU finishes, which can be after this returns, so it
    // must own whatever it uses. It gets milliseconds: 0.012 s arrives as 12.
    bool refresh(const Encode& encode, std::function<void(double)> done) override {
        // Never waits for the screen: it takes one image per refresh, and the main window, on its
        // own screen, must not be held up by a slower one.
        const auto drawable = view_->readyDrawable();
        const auto commandBuffer = drawable ? queue_->commandBuffer() : nullptr;
        if (!commandBuffer) return false;
        encode(*commandBuffer, drawable->texture());
        commandBuffer->addCompletedHandler([done = std::move(done)](platform::gpu::CommandBuffer& finished) {
            done((finished.gpuEndTime() - finished.gpuStartTime()) * 1000);
        });
        commandBuffer->present(drawable);
        commandBuffer->commit();
        return true;
    }

private:
    std::unique_ptr<window::Window> window_;
    std::unique_ptr<window::GameView> view_;  // declared after the window, so it goes first
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
};

class WindowSystem : public DisplaySystem {
public:
    bool running() override { return window::videoRunning(); }
    std::vector<window::DisplayInfo> screens() override { return window::displays(); }
    std::unique_ptr<DisplaySurface> open(int screen, const MultiDisplayHost& host) override {
        if (!host.device || !host.queue) return nullptr;
        auto win = window::Window::open("Sorvanne", screen);
        if (!win) return nullptr;
        auto view = window::GameView::make(*win, *host.device);
        if (!view) return nullptr;
        // Shown only once its view exists; on the earlier returns the window is destroyed without
        // this call.
        win->showBeside();
        return std::make_unique<WindowSurface>(std::move(win), std::move(view), host.queue);
    }
};

}  // namespace

void DisplaySystem::pause() { std::this_thread::sleep_for(std::chrono::microseconds(500)); }

double DisplaySystem::now() { return platform::mediaTime(); }

MultiDisplay& MultiDisplay::shared() {
    static MultiDisplay multiDisplay(std::make_unique<WindowSystem>());
    return multiDisplay;
}

MultiDisplay::MultiDisplay(std::unique_ptr<DisplaySystem> system) : system_(std::move(system)) {}

MultiDisplay::~MultiDisplay() = default;

int MultiDisplay::screenCount() const { return system_->running() ? int(system_->screens().size()) : 0; }

void MultiDisplay::open(int extra, MultiDisplayHost host) {
    // Returns before close, so asking for no extra screens leaves the open ones as they are.
    if (extra <= 0 || !system_->running()) return;
    close();
    host_ = std::move(host);
    const std::vector<platform::window::DisplayInfo> screens = system_->screens();
    // The first screen is the main one and is left out: 3 screens with 5 extra wanted give 2. With
    // no screens the count is -1 and the loop does not run.
    const int count = std::min(int(screens.size()) - 1, extra);
    for (int k = 0; k < count; ++k) {
        const platform::window::DisplayInfo& screen = screens[size_t(k) + 1];
        const int number = k + 2;  // as users count screens, the main one being 1
        Output output;
        // The number follows the screen, not the position in outputs_, so a window that fails to
        // open leaves a gap and the later ones keep their numbers.
        output.display = k + 1;
        output.surface = system_->open(k + 1, *host_);
        if (!output.surface) {
            warn("Pantalla " + std::to_string(number) + ": no se pudo abrir la ventana");
            continue;
        }
        outputs_.push_back(std::move(output));
        report("Pantalla " + std::to_string(number) + ": " + screen.name + " · " + std::to_string(screen.width) +
               "×" + std::to_string(screen.height) + " a " + std::to_string(screen.refreshRate) + " Hz");
    }
}

void MultiDisplay::close() {
    outputs_.clear();
    host_.reset();
}

int MultiDisplay::refresh() {
    int committed = 0;
    for (Output& output : outputs_) committed += draw(output) ? 1 : 0;
    return committed;
}

bool MultiDisplay::refreshUntil(const std::function<bool()>& mainReady, double patience) {
    const double start = system_->now();
    for (;;) {
        // Comes before both tests, so the outputs are offered an image at least once, even with a
        // patience of 0.
        refresh();
        if (mainReady()) return true;
        if (system_->now() - start >= patience) return false;
        system_->pause();
    }
}

bool MultiDisplay::draw(Output& output) {
    if (!host_ || !host_->splitActive || !host_->splitActive() || !host_->renderDisplay) return false;
    return output.surface->refresh(
        [&](platform::gpu::CommandBuffer& cb, const std::shared_ptr<platform::gpu::Texture>& target) {
            double gpuMs;
            {
                // Held only to copy the number, so the completion handler never waits for the
                // rendering.
                std::lock_guard lock(output.gpu->lock);
                gpuMs = output.gpu->ms;
            }
            output.scale = nextScale(output.scale, gpuMs);
            host_->renderDisplay(output.display, cb, target, output.scale);
        },
        [gpu = output.gpu](double ms) {
            // Captures the shared timing record and not the output, since close may destroy the
            // output while its image is still on the GPU.
            std::lock_guard lock(gpu->lock);
            gpu->ms = ms;
        });
}

// Shrinks by 4% when too slow and grows by only 1% when there is room; between 9.45 and 13.5 ms
// the scale holds, which keeps it from swinging. From 1.0, a 15 ms image gives 0.96 and an 8 ms
// one after it 0.9696. At 0.5 a slow image gives 0.48, clamped back to 0.5.
float MultiDisplay::nextScale(float scale, double gpuMs) {
    if (gpuMs > 13.5)
        scale *= 0.96f;
    else if (gpuMs < 9.45)
        scale *= 1.01f;
    return std::clamp(scale, 0.5f, 1.0f);
}

}  // namespace sorvanne
