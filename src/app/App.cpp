/*
 * Runs the program from launch to exit: it finds the game data or has it converted, builds window,
 * view and engine in that order, then alternates between window events and frames until something
 * asks to terminate. A null engine after launch means that no game was started. Input reaches the
 * engine through its key set and mouse delta, which events fill and the next frame uses. GPU times
 * come back through completion handlers into a locked record, which steers the render scale and
 * the periodic statistics.
 */
#include "app/App.h"

#include "app/AppIcon.h"

#include "engine/Engine.h"
#include "app/Fatal.h"
#include "app/Installer.h"
#include "app/ViewOptions.h"
#include "career/Career.h"
#include "core/CommandLine.h"
#include "core/DataLocator.h"
#include "core/Error.h"
#include "core/GameData.h"
#include "core/OptionTable.h"
#include "core/Warn.h"
#include "core/Percentile.h"
#include "frontend/FEAssets.h"
#include "frontend/FEUI.h"
#include "movies/Movies.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Drawable.h"
#include "platform/gpu/Texture.h"
#include "platform/ui/MainLoop.h"
#include "platform/window/GameView.h"
#include "platform/window/KeyCodes.h"
#include "platform/window/MessageBox.h"
#include "platform/window/Window.h"
#include "render/TileStreamer.h"
#include "split/MultiDisplay.h"

#include <algorithm>
#include <cstdio>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;
namespace window = platform::window;
using window::WindowEvent;

constexpr uint16_t kKeyC = 8, kKeyTab = 48, kKeyEscape = 53;

// The integer part of the 32-bit product scale · side, held within int (2147483520 is the largest
// float below 2^31) so a fixed scale of 1e30 prints defined figures.
int scaledInt(float scale, int side) {
    // NaN has to be caught first, since clamp would let it through to a conversion with no defined
    // result.
    const float product = scale * float(side);
    return product != product ? 0 : int(std::clamp(product, -2147483648.0f, 2147483520.0f));
}

}  // namespace

// lastLog and start copy last, so last must be declared before them in the class: members are
// initialised in declaration order.
AppDelegate::AppDelegate(Options options)
    : options(std::move(options)), last(platform::mediaTime()), lastLog(last), start(last) {}

AppDelegate::~AppDelegate() = default;

int AppDelegate::run() {
    // Set before launching, so that a fatal error during start-up can already show its message
    // box.
    setFatalAlert([](const std::string& message) { window::showMessageBox("Sorvanne", message); });
    applicationDidFinishLaunching();
    // The user may have left the installer before any game started.
    if (!engine) return 0;
    while (!terminating) {
        for (const WindowEvent& event : window::pollEvents()) handle(event);
        // Skips the frame once an event has asked to quit.
        if (terminating) break;
        draw();
    }
    applicationWillTerminate();
    return 0;
}

// Chooses between three ways on: play the data found, run the converter when data is missing or
// stale, or play stale data when there is no converter. It returns without an engine if the user
// leaves the converter's window unfinished.
void AppDelegate::applicationDidFinishLaunching() {
    // A window system that is up lists the extensions its surfaces need; without one the device
    // is still made, and the window fails later with its own message.
    window::startVideo();
    auto device = platform::gpu::Device::makeDefault(
        {.instanceExtensions = window::vulkanInstanceExtensions(), .cacheFolder = platform::userCacheFolder()});
    if (!device) fatal("Este equipo no tiene GPU compatible con Vulkan.");

    const auto found = DataLocator::locate(options.data, options.disc);
    if (auto passedOver = DataLocator::passedOverWarning(found)) warn(*passedOver);
    // Holds a value only when an install was found and judged out of date; the installer receives
    // it too.
    const auto stale = found.root ? DataLocator::staleInstall(*found.root) : std::nullopt;
    if (found.root)
        if (auto unjudged = DataLocator::installMarkerWarning(*found.root)) warn(*unjudged);
    if (found.root && !stale) {
        startGame(device, *found.root);
        return;
    }
    const fs::path converter = platform::executableFolder() / "sorvanne-convert";
    std::error_code error;
    // The error_code overload reports an unreadable path as false instead of throwing.
    if (fs::is_regular_file(converter, error)) {
        std::optional<fs::path> converted;
        try {
            // The callback writes to the local variable converted. That works because ui::run
            // below stays in this function until the installer is done.
            installer = std::make_unique<InstallerController>(converter, platform::userDataFolder(), stale,
                                                              [this, &converted](const fs::path& root) {
                                                                  installer.reset();
                                                                  converted = root;
                                                                  platform::ui::quit();
                                                              });
        } catch (const Error& e) {
            fatal(e.what());
        }
        installer->show();
        // Blocks until quit is called, either by the callback above or when the user gives up;
        // only the first leaves a path in converted.
        platform::ui::run();
        installer.reset();
        if (converted) startGame(device, *converted);
        return;
    }
    // The dereference below relies on fatal not returning.
    if (!found.root) fatal(DataLocator::notFoundMessage(found));
    // A stale install without a converter still plays.
    startGame(device, *found.root);
}

// Brings the game up in dependency order: the engine needs the view's pixel format, the view needs
// the window, and sound and front end need the engine. The window is shown last, once everything
// behind it exists.
void AppDelegate::startGame(const std::shared_ptr<platform::gpu::Device>& device, const fs::path& root) {
    std::shared_ptr<GameData> data;
    try {
        data = std::make_shared<GameData>(root);
    } catch (const Error& e) {
        fatal("No se pudo leer " + root.string() + "/world.json: " + e.what());
    }
    std::printf("Sorvanne · datos: %s · %d casillas · GPU: %s\n", root.c_str(), int(data->world.tiles.size()),
                device->name().c_str());
    // Flushed at once, so the line appears before the slow part of loading even when the output
    // goes to a file.
    std::fflush(stdout);

    const auto icon = AppIcon::apply(root);
    window = window::Window::open("Sorvanne");
    if (!window)
        fatal("No se pudo abrir la ventana del juego. Sin pantalla, el programa funciona sin ventana con "
              "--screenshot <png> o --bench.");
    if (icon) window->setIcon(*icon);
    view = window::GameView::make(*window, *device);
    if (!view) fatal("Este equipo no tiene GPU compatible con Vulkan.");

    try {
        engine = std::make_shared<Engine>(device, data, view->colorPixelFormat(), options.arguments);
    } catch (const Error& e) {
        fatal(std::string("Error al crear el motor: ") + e.what());
    }
    applyViewOptions(*engine, options, false);
    engine->attachSound();
    engine->attachMusic();
    // The front end opens on the splash, or goes straight to play with --drive, a quick race or the career;
    // without one --drive starts in the car.
    const auto quickRace = CommandLine::valueAfter(options.arguments, "--race");
    const bool career = CommandLine::present(options.arguments, "--career");
    // Stays null with noUI, and every later use allows for that.
    const auto ui = options.noUI ? nullptr : engine->enableUI(view->colorPixelFormat());
    // The front end takes charge of the mode when there is one. Without it, only the drive option
    // puts the player in the car.
    if (ui && (options.drive || quickRace || career))
        ui->startGame();
    else if (ui)
        ui->showSplash();
    else if (options.drive)
        engine->toggleMode();
    // Comes after the choice above because the intro plays only if the front end is on its splash.
    startMovies(root, ui.get());
    // The career continues (or begins) once the sound is up.
    if (career) {
        Career::shared().start();
        if (ui) ui->careerCar();
    }
    if (quickRace) engine->startQuickRace(*quickRace);

    window->show();
    setMouseCaptured(true);
    std::printf(
        "Controles: ratón mira · WASD mover · E/Espacio subir · Q/Ctrl bajar · Mayús rápido · C coche/libre · "
        "Tab soltar ratón · Esc pausa (Ctrl+Q salir)\n"
        "Coche: W/S gas y freno · A/D girar · Espacio freno de mano · N o Mayús nitro · X mirar atrás · V cámara · "
        "E/Q cambio · R recolocar · mandos: ver doc 15\n");
    std::fflush(stdout);
}

// Plays a movie named on the command line, or else the intro sequence. With neither the library is
// not prepared here, only configured and attached.
void AppDelegate::startMovies(const fs::path& root, const FEUI* ui) {
    Movies& movies = Movies::shared();
    movies.configure(options.arguments);
    engine->attachMovies(movies);
    movies.gameMoments = true;
    const std::optional<std::string> language =
        ui && ui->assets ? std::optional<std::string>(ui->assets->language()) : std::nullopt;
    const auto places = MovieLibrary::Places::current(options.arguments);
    if (const auto name = CommandLine::valueAfter(options.arguments, "--movie")) {
        movies.prepare(root, language, places);
        // A name the library lacks is reported along with the sorted list of those it has.
        if (movies.library && !movies.library->info(*name)) {
            std::vector<std::string> names;
            for (const auto& [key, info] : movies.library->movies) names.push_back(info.name);
            std::sort(names.begin(), names.end());
            CommandLine::notAmong("--movie", *name, names, "no se reproduce ninguna");
        }
        // A named movie takes precedence over the intro and ignores the intro setting.
        movies.play(*name);
    } else if (ui && ui->state == FEUI::State::splash) {
        movies.prepare(root, language, places);
        if (movies.settings.intro) movies.playSequence({"MAROTHLOGO", "PSA", "ATTRACT_MOVIE"});
    }
}

void AppDelegate::handle(const WindowEvent& event) {
    using Type = WindowEvent::Type;
    namespace keys = window::KeyCodes;
    switch (event.type) {
        case Type::quit: terminate(); break;
        case Type::resized: {
            // The size is asked of the view, as the drawable can differ in pixels from the window.
            const auto [width, height] = view->drawableSize();
            drawableSizeWillChange(width, height);
            break;
        }
        case Type::focusGained:
        case Type::focusLost:
            // Losing focus gives the mouse back without clearing mouseCaptured, so regaining it
            // captures again with no click.
            focused = event.type == Type::focusGained;
            updateMouseHold();
            break;
        case Type::leftMouseDown:
            if (!mouseCaptured) setMouseCaptured(true);
            break;
        case Type::keyDown:
            // Without a front end there is no pause menu: Escape quits.
            if ((event.control && event.character == 'q') || (event.code == kKeyEscape && !engine->ui)) {
                terminate();
                break;
            }
            // Auto-repeat is ignored here; otherwise holding C or Tab would flip the mode or the
            // mouse over and over.
            if (!event.repeat) {
                if (event.code == kKeyC && engine->uiPlays()) engine->toggleMode();
                if (event.code == kKeyTab) setMouseCaptured(!mouseCaptured);
            }
            // Presses and releases go through the latch rather than straight into the key set;
            // draw calls its read once the frame has used the keys.
            keyLatch.press(engine->keys, event.code);
            break;
        case Type::keyUp: keyLatch.release(engine->keys, event.code); break;
        case Type::modifiersChanged:
            if (event.shift) {
                engine->keys.insert(keys::kShift);
            } else {
                // The event tells only whether shift is down, not which one, so a release clears
                // both codes.
                engine->keys.erase(keys::kShift);
                engine->keys.erase(keys::kRightShift);
            }
            if (event.control)
                engine->keys.insert(keys::kControl);
            else
                engine->keys.erase(keys::kControl);
            break;
        case Type::mouseMoved:
            // Added up, because several moves can arrive between two frames.
            if (mouseCaptured) engine->mouseDelta += glm::vec2(event.dx, event.dy);
            break;
    }
}

// Draws one frame, or gives up early when there is no drawable or command buffer. An abandoned
// frame leaves no samples and skips the quitAfter check.
void AppDelegate::draw() {
    const double now = platform::mediaTime();
    const double previous = last;
    // Updated even when the frame is abandoned, so the next step does not include the time before
    // this call.
    last = now;
    const double cpuStart = platform::mediaTime();

    // A split screen's other displays are drawn at their own screens' refresh while this one waits.
    std::shared_ptr<platform::gpu::Drawable> drawable;
    // Waits up to 0.1 s while the other displays refresh. If the drawable is still not ready, the
    // line below asks for it in the ordinary way.
    if (MultiDisplay& others = MultiDisplay::shared(); !others.outputs().empty())
        others.refreshUntil([&] { return bool(drawable = view->readyDrawable()); }, 0.1);
    if (!drawable) drawable = view->currentDrawable();
    const auto commandBuffer = drawable ? engine->queue->commandBuffer() : nullptr;
    if (!commandBuffer) return;
    const auto& target = drawable->texture();
    engine->aspect = float(target->width()) / float(target->height() <= 1 ? 1 : target->height());
    // Must precede the frame, which renders at the scale set here.
    updateScale();
    // After a two-second stall the game advances by 0.1 s only. The frame statistics record this
    // capped value.
    const float dt = float(std::min(now - previous, 0.1));
    engine->frame(*commandBuffer, target, dt, scale, now);
    keyLatch.read(engine->keys);
    updateMouseHold();  // the frame may have opened or closed the pause menu
    // The handler may run after this object is gone, so it holds only a weak reference and does
    // nothing once the record has been freed. It must be added before commit.
    commandBuffer->addCompletedHandler([stats = std::weak_ptr(gpuStats)](platform::gpu::CommandBuffer& done) {
        const auto held = stats.lock();
        if (!held) return;
        std::lock_guard lock(held->statsLock);
        held->gpuMs = (done.gpuEndTime() - done.gpuStartTime()) * 1000;
        held->gpuSamples.push_back(held->gpuMs);
    });
    commandBuffer->present(drawable);
    commandBuffer->commit();

    cpuSamples.push_back((platform::mediaTime() - cpuStart) * 1000);
    frameSamples.push_back(double(dt) * 1000);
    logStats(now);
    // Counted from the construction of the delegate, so loading time is included.
    if (options.quitAfter && *options.quitAfter < now - start) terminate();
}

void AppDelegate::drawableSizeWillChange(int width, int height) {
    engine->aspect = float(width) / float(height <= 1 ? 1 : height);
}

float AppDelegate::nextScale(float scale, double gpuMs, std::optional<float> fixed) {
    if (fixed) return *fixed;
    if (gpuMs > 13.5)
        scale *= 0.96f;
    else if (gpuMs < 9.45)
        scale *= 1.01f;
    return std::min(std::max(scale, 0.5f), 1.0f);
}

void AppDelegate::updateScale() {
    double gpuMs;
    {
        // Held just long enough to copy the number that the completion handler writes. The time
        // belongs to an earlier frame, so the scale reacts with a delay.
        std::lock_guard lock(gpuStats->statsLock);
        gpuMs = gpuStats->gpuMs;
    }
    scale = nextScale(scale, gpuMs, options.scale);
}

void AppDelegate::logStats(double now) {
    // Also sets the window for the averages: the fps figure halves the frame count, so 120 frames
    // print as 60.
    if (!(now - lastLog > 2)) return;
    lastLog = now;
    std::vector<double> gpu;
    {
        std::lock_guard lock(gpuStats->statsLock);
        // Swapping empties the shared list under the lock, and the percentiles are then computed
        // without holding up the handler. Each report covers only the samples since the last.
        gpu.swap(gpuStats->gpuSamples);
    }
    std::vector<double> frame, cpu;
    frame.swap(frameSamples);
    cpu.swap(cpuSamples);
    const auto [width, height] = view->drawableSize();
    const auto& stats = engine->streamer->stats();
    std::printf(
        "fps %.1f · fotograma med %.2f ms p95 %.2f · GPU med %.2f ms p95 %.2f · CPU %.2f ms · escala %.2f (%d×%d de "
        "%d×%d) · %d llamadas · %.2f M tri · casillas %d/%d cerca, %d cargando\n",
        double(frame.size()) * 0.5, pct(frame, 0.5), pct(frame, 0.95), pct(gpu, 0.5), pct(gpu, 0.95), pct(cpu, 0.5),
        double(scale), scaledInt(scale, width), scaledInt(scale, height), width, height,
        int(engine->renderer->lastDrawCalls), double(engine->renderer->lastTriangles) / 1'000'000,
        int(stats.nearReady), int(stats.near), int(stats.loading));
    std::fflush(stdout);
}

void AppDelegate::applicationWillTerminate() { setMouseCaptured(false); }

// The mouse is held only if the player wants it, the window has focus and no menu holds the world.
bool AppDelegate::holdsMouse(bool wanted, bool hasFocus, bool worldHeld) { return wanted && hasFocus && !worldHeld; }

// Records the wish only; whether the mouse is really taken depends on focus and menus too. Closing
// the pause menu can therefore take it back without a click.
void AppDelegate::setMouseCaptured(bool captured) {
    mouseCaptured = captured;
    updateMouseHold();
}

void AppDelegate::updateMouseHold() {
    const bool hold = holdsMouse(mouseCaptured, focused, engine && engine->uiHolds());
    // draw calls this every frame, so the window system is told only when the outcome changes.
    if (hold == mouseHeld) return;
    mouseHeld = hold;
    window::setMouseCaptured(hold);
}

}  // namespace sorvanne
