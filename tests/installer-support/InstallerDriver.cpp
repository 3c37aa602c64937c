// Runs the installer window as the game does for a stale installation: the converter beside this
// program, the image and the user folder from the command line. With "/" for the image (a stale
// folder whose image is unknown) it opens the file chooser as the user would. Prints
// "listo: <data folder>" and exits 0 when the installer hands over a folder; exits 1 when it does
// not within a minute or the program is asked to end. On standard error, for a test to follow:
// "pregunta: <title>", "elegir: <title>" and "estado: <status>" as the window shows them.
#include "app/Installer.h"
#include "platform/Paths.h"
#include "platform/ui/MainLoop.h"

#include <cstdio>
#include <optional>

namespace {

namespace fs = std::filesystem;
using sorvanne::platform::ui::InstallerWindow;

void tell(const std::string& event) {
    std::fprintf(stderr, "%s\n", event.c_str());
    std::fflush(stderr);
}

// The real window, telling what it shows.
class TellingWindow final : public InstallerWindow {
public:
    explicit TellingWindow(std::unique_ptr<InstallerWindow> window) : window_(std::move(window)) {}
    void present() override { window_->present(); }
    void hide() override { window_->hide(); }
    void setStatus(const std::string& text) override {
        window_->setStatus(text);
        tell("estado: " + text);
    }
    void setDetail(const std::string& text) override { window_->setDetail(text); }
    void setProgress(double fraction) override { window_->setProgress(fraction); }
    void setProgressShown(bool shown) override { window_->setProgressShown(shown); }
    void setChooseShown(bool shown) override { window_->setChooseShown(shown); }
    void chooseFile(const std::string& title, std::function<void(fs::path)> chosen) override {
        window_->chooseFile(title, std::move(chosen));
        tell("elegir: " + title);
    }
    bool confirm(const std::string& title, const std::string& text, const std::string& accept,
                 const std::string& cancel) override {
        tell("pregunta: " + title);
        return window_->confirm(title, text, accept, cancel);
    }

private:
    std::unique_ptr<InstallerWindow> window_;
};

}  // namespace

int main(int argc, char** argv) {
    namespace ui = sorvanne::platform::ui;
    if (argc != 3) {
        std::fprintf(stderr, "uso: sorvanne-installer-driver ISO|/ CARPETA_DE_USUARIO\n");
        return 2;
    }
    if (!ui::open()) {
        std::fprintf(stderr, "sin pantalla\n");
        return 3;
    }
    std::optional<fs::path> root;
    sorvanne::InstallerController installer(
        [](const InstallerWindow::Labels& labels, InstallerWindow::Actions actions) {
            return std::make_unique<TellingWindow>(InstallerWindow::create(labels, std::move(actions)));
        },
        {ui::post, ui::after, ui::quit}, sorvanne::Lang::es(), sorvanne::platform::executableFolder() / "sorvanne-convert",
        argv[2], fs::path(argv[1]), [&](const fs::path& r) {
            root = r;
            ui::quit();
        });
    installer.show();
    // As a click would, from inside the running loop.
    if (fs::path(argv[1]) == "/") ui::post([&] { installer.chooseISO(); });
    ui::after(60, ui::quit);
    ui::run();
    if (!root) return 1;
    std::printf("listo: %s\n", root->c_str());
    return 0;
}
