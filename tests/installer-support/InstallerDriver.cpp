// Runs the installer window as the game does for a stale installation whose disc image is known:
// the converter beside this program, the image and the user folder from the command line. Prints
// "listo: <data folder>" and exits 0 when the installer hands over a folder; exits 1 when it does
// not within a minute or the user quits.
#include "app/Installer.h"
#include "platform/Paths.h"
#include "platform/ui/MainLoop.h"

#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
    namespace ui = sorvanne::platform::ui;
    if (argc != 3) {
        std::fprintf(stderr, "uso: sorvanne-installer-driver ISO CARPETA_DE_USUARIO\n");
        return 2;
    }
    if (!ui::open()) {
        std::fprintf(stderr, "sin pantalla\n");
        return 3;
    }
    std::optional<std::filesystem::path> root;
    sorvanne::InstallerController installer(sorvanne::platform::executableFolder() / "sorvanne-convert", argv[2],
                                            std::filesystem::path(argv[1]), [&](const std::filesystem::path& r) {
                                                root = r;
                                                ui::quit();
                                            });
    installer.show();
    ui::after(60, ui::quit);
    ui::run();
    if (!root) return 1;
    std::printf("listo: %s\n", root->c_str());
    return 0;
}
