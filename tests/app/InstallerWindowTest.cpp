// The installer's real window on a virtual display (xvfb-run or a private Xvfb), driven by
// sorvanne-installer-driver with the test converter beside it.
#include "core/DataLocator.h"
#include "platform/Paths.h"
#include "platform/process/ChildProcess.h"
#include "platform/window/VirtualDisplay.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const fs::path kImage = fs::path(SORVANNE_SAMPLE_DIR) / "discs/ntsc-u.iso";

std::optional<fs::path> xvfbRun() {
    const std::string path = platform::environment("PATH").value_or("/usr/bin:/bin");
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find(':', start), path.size());
        const fs::path candidate = fs::path(path.substr(start, end - start)) / "xvfb-run";
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// The window process's surroundings: no accessibility bus, no leak report from the toolkit.
const std::map<std::string, std::optional<std::string>> kWindowEnv{{"NO_AT_BRIDGE", "1"},
                                                                   {"ASAN_OPTIONS", "detect_leaks=0"}};

TEST(InstallerWindow, StaleInstallationIsConvertedAgainAndHandedOver) {
    const auto xvfb = xvfbRun();
    if (!xvfb) GTEST_SKIP() << "xvfb-run is not installed";
    TempFolder t;
    test::RunSettings settings{kWindowEnv, std::nullopt};
    settings.env["SORVANNE_TEST_CONVERT"] = "ok";
    const auto run = test::runProgram(
        {xvfb->string(), "-a", SORVANNE_INSTALLER_DRIVER, kImage.string(), (t / "Sorvanne").string()}, settings);
    const fs::path dest = t / "Sorvanne/SLUS-24680";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "listo: " + dest.string() + "\n");
    EXPECT_TRUE(DataLocator::isDataFolder(dest));
    EXPECT_FALSE(DataLocator::staleInstall(dest));
}

// The driver on a private X display of its own, and what it tells as its window changes.
class DriverRun {
public:
    // `image`: the disc image, or "/" for the file chooser; `convert`: the test converter's mode.
    DriverRun(const test::VirtualDisplay& display, const TempFolder& user, const fs::path& image, const char* convert) {
        test::ScopedEnv env;
        for (const auto& [name, value] : kWindowEnv) env.set(name, value);
        env.set("DISPLAY", display.name())
            .set("SORVANNE_TEST_CONVERT", convert)
            .set("LANGUAGE", "es")
            .set("HOME", user.path().string())
            .set("XDG_DATA_HOME", (user / "data").string())
            .set("XDG_CONFIG_HOME", (user / "config").string())
            .set("GSETTINGS_BACKEND", "memory");
        process_ = std::make_unique<platform::ChildProcess>(
            SORVANNE_INSTALLER_DRIVER, std::vector<std::string>{image.string(), (user / "Sorvanne").string()},
            [this](std::string line) {
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(line));
                changed_.notify_all();
            },
            [this](int status) {
                std::lock_guard lock(mutex_);
                status_ = status;
                changed_.notify_all();
            });
    }

    pid_t pid() const { return process_->pid(); }

    // Whether the driver told `line` within a minute.
    bool waitFor(const std::string& line) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
        });
    }

    // The exit status, or none while it still runs after `limit`.
    std::optional<int> waitForEnd(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return status_.has_value(); });
        return status_;
    }

    std::string output() {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const std::string& line : lines_) text += line + "\n";
        return text;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::optional<int> status_;
    std::unique_ptr<platform::ChildProcess> process_;  // last: ended before what its handlers touch
};

bool running(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// SIGTERM or Ctrl+C ends the program from every window it shows, a modal question included; a
// converter still running goes with it, and nothing is handed over.
TEST(InstallerWindow, ARequestToEndEndsEveryWindow) {
    const auto display = test::VirtualDisplay::start(1280, 720);
    if (!display) GTEST_SKIP() << "Xvfb is not installed";
    const struct {
        const char* window;
        const char* image;    // in the sample discs; "/" opens the file chooser
        const char* convert;  // the test converter's mode
        const char* shown;    // the driver's line once the window is up
        int signal;
        const char* converted;  // the destination a converter wrote into; none: no folder at all
    } cases[] = {
        {"the untested disc's question", "untested.iso", "ok", "pregunta: Disco no probado: SLPM-12345", SIGTERM, nullptr},
        {"the untested disc's question, Ctrl+C", "untested.iso", "ok", "pregunta: Disco no probado: SLPM-12345", SIGINT,
         nullptr},
        {"the conversion", "ntsc-u.iso", "hang", "estado: Leyendo la ISO", SIGTERM, "SLUS-24680"},
        {"the conversion, Ctrl+C", "ntsc-u.iso", "hang", "estado: Leyendo la ISO", SIGINT, "SLUS-24680"},
        {"the failure screen", "ntsc-u.iso", "fail", "estado: La conversión ha fallado.", SIGTERM, "SLUS-24680"},
        {"the file chooser", "/", "ok", "elegir: Elige tu ISO de ZDR: Talverin (PS2)", SIGINT, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        TempFolder t;
        const fs::path image = std::string(c.image) == "/" ? fs::path("/") : kImage.parent_path() / c.image;
        DriverRun run(*display, t, image, c.convert);
        if (!run.waitFor(c.shown)) {
            ADD_FAILURE() << "the window never showed\n" << run.output();
            continue;
        }
        // The converter writes its process id before its first step.
        pid_t converter = 0;
        if (c.converted) std::ifstream(t / "Sorvanne" / c.converted / "converter.pid") >> converter;

        kill(run.pid(), c.signal);
        // Well before the driver's own minute runs out: a window that waits for an answer is still there.
        const std::optional<int> status = run.waitForEnd(std::chrono::seconds(30));
        EXPECT_EQ(status, 1) << "ends, and hands no folder over\n" << run.output();
        if (std::string(c.convert) == "hang") {
            ASSERT_GT(converter, 0);
            EXPECT_FALSE(running(converter)) << "converter " << converter << " outlived the program";
        }
        if (c.converted) {
            const fs::path dest = t / "Sorvanne" / c.converted;
            EXPECT_TRUE(fs::exists(dest / "install.log")) << "the converter's log stays for the next run";
        } else {
            EXPECT_FALSE(fs::exists(t / "Sorvanne")) << "no folder before a disc is accepted";
        }
    }
}

// A status and a detail longer than the stack, a path with nowhere to break, wrap inside the
// stack's 900 points: nothing lies further right than that from the stack's left edge.
TEST(InstallerWindow, LongLinesWrapWithinTheStack) {
    constexpr int kWidth = 2400, kMargin = kWidth * 8 / 100, kStack = 900;
    const auto display = test::VirtualDisplay::start(kWidth, 900);
    if (!display) GTEST_SKIP() << "Xvfb is not installed";
    TempFolder t;
    const fs::path image = t / ("discos_" + std::string(150, 'x')) / "ntsc-u.iso";
    fs::create_directories(image.parent_path());
    fs::copy_file(kImage, image);
    DriverRun run(*display, t, image, "hang-path");
    ASSERT_TRUE(run.waitFor("estado: Leyendo " + image.string())) << run.output();

    // The rightmost column holding a pixel that passes `drawn`.
    auto reach = [](const platform::Image& screen, auto drawn) {
        int right = -1;
        for (int y = 0; y < screen.height; ++y)
            for (int x = right + 1; x < screen.width; ++x)
                if (drawn(&screen.rgba[(size_t(y) * screen.width + x) * 4])) right = x;
        return right;
    };
    auto white = [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    // Anything brighter than the window's near-black background.
    auto ink = [](const uint8_t* p) { return p[0] > 60 || p[1] > 60 || p[2] > 60; };
    // The status, drawn after the converter's first line in the detail, is the only white text
    // that reaches past the bar.
    std::optional<platform::Image> screen;
    for (int attempt = 0; attempt < 300; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen = display->screen();
        if (screen && reach(*screen, white) > kMargin + 640) break;
    }
    ASSERT_TRUE(screen && reach(*screen, white) > kMargin + 640) << "the long status was never drawn";
    EXPECT_LT(reach(*screen, ink), kMargin + kStack);
}

}  // namespace
}  // namespace sorvanne
