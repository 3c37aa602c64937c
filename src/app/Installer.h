#pragma once

#include "platform/ui/InstallerWindow.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

namespace platform {
class ChildProcess;
}
struct InstallerTexts;

// The language of the installer's texts.
namespace Lang {

// True when the first preferred language starts with "es"; no preference at all counts as Spanish.
bool spanishFirst(const std::vector<std::string>& preferred);

// The user's preferred languages, most preferred first: the entries of LANGUAGE, then the locale of
// LC_ALL, LC_MESSAGES or LANG (the first one set), leaving out "C" and "POSIX".
std::vector<std::string> preferred();

// Computed once, on first use.
bool es();

}  // namespace Lang

// The first-run window: asks for the user's disc image, runs the converter on it and hands the
// new data folder to `done`. Main thread only.
class InstallerController {
public:
    using Done = std::function<void(const std::filesystem::path& root)>;

    // Where the controller's work runs: the toolkit's main loop, or a test's own queue.
    struct Loop {
        std::function<void(std::function<void()>)> post;                  // any thread, kept in order
        std::function<void(double seconds, std::function<void()>)> after;  // main thread
        std::function<void()> quit;                                        // ends the application's loop
    };

    using WindowFactory = std::function<std::unique_ptr<platform::ui::InstallerWindow>(
        const platform::ui::InstallerWindow::Labels&, platform::ui::InstallerWindow::Actions)>;

    // `converter`: the executable to run; `destRoot`: the folder that receives <serial>/;
    // `autoISO`: none on a first run, "/" for a stale data folder whose disc image is unknown,
    // otherwise the stale folder's disc image, converted again without asking. `done` runs on the
    // main loop with the new data folder once the window is hidden; it may release the controller.
    // This one opens the GTK window on platform::ui's main loop, in the language of Lang::es();
    // throws sorvanne::Error when there is no display.
    InstallerController(std::filesystem::path converter, std::filesystem::path destRoot,
                        std::optional<std::filesystem::path> autoISO, Done done);
    // The same with a window, a loop and a language of the caller's choosing.
    InstallerController(const WindowFactory& makeWindow, Loop loop, bool es,
                        std::filesystem::path converter, std::filesystem::path destRoot,
                        std::optional<std::filesystem::path> autoISO, Done done);
    // A converter still running is ended with the controller.
    ~InstallerController();

    InstallerController(const InstallerController&) = delete;
    InstallerController& operator=(const InstallerController&) = delete;

    void show();
    void chooseISO();
    void start(const std::filesystem::path& iso);
    void handle(const std::string& line);
    // The quit button: ends the converter, then the application's loop.
    void quit();

private:
    void finish(int status, const std::filesystem::path& destination);
    // Posted work holds the controller weakly: it does nothing once the controller is gone.
    std::function<void()> guarded(std::function<void()> work) const;

    const InstallerTexts& texts_;
    Loop loop_;
    std::filesystem::path converter_;
    std::filesystem::path destRoot_;
    std::optional<std::filesystem::path> autoISO_;
    Done done_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    int run_ = 0;  // numbers the converter runs: work still queued from a replaced run is dropped
    std::unique_ptr<platform::ui::InstallerWindow> window_;
    std::unique_ptr<platform::ChildProcess> process_;  // last: ended before anything it posts to
};

}  // namespace sorvanne
