// The installer's real window under a virtual display (xvfb-run), driven by
// sorvanne-installer-driver with the test converter beside it.
#include "core/DataLocator.h"
#include "platform/Paths.h"
#include "platform/process/ChildProcess.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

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

TEST(InstallerWindow, AskingTheProgramToEndAlsoEndsTheConverter) {
    const auto xvfb = xvfbRun();
    if (!xvfb) GTEST_SKIP() << "xvfb-run is not installed";
    TempFolder t;
    test::ScopedEnv env;
    for (const auto& [name, value] : kWindowEnv) env.set(name, value);
    env.set("SORVANNE_TEST_CONVERT", "hang");

    std::mutex mutex;
    std::condition_variable ended;
    std::optional<int> status;
    platform::ChildProcess window(
        *xvfb, {"-a", SORVANNE_INSTALLER_DRIVER, kImage.string(), (t / "Sorvanne").string()}, [](std::string) {},
        [&](int s) {
            std::lock_guard lock(mutex);
            status = s;
            ended.notify_all();
        });

    // The converter writes its process id once it runs; its parent is the driver.
    const fs::path pidFile = t / "Sorvanne/SLUS-24680/converter.pid";
    pid_t converter = 0;
    for (int wait = 0; wait < 3000 && converter == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream(pidFile) >> converter;
    }
    ASSERT_GT(converter, 0) << "the converter never started";
    std::ifstream stat("/proc/" + std::to_string(converter) + "/stat");
    std::string pid, name, state;
    pid_t driver = 0;
    stat >> pid >> name >> state >> driver;
    ASSERT_GT(driver, 1);

    kill(driver, SIGTERM);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::minutes(1), [&] { return status.has_value(); }));
    EXPECT_EQ(status, 1) << "the driver ends without a data folder";
    const bool gone = kill(converter, 0) == -1 && errno == ESRCH;
    EXPECT_TRUE(gone) << "converter " << converter << " outlived the program";
    if (!gone) kill(converter, SIGKILL);
}

}  // namespace
}  // namespace sorvanne
