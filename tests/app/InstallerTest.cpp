/*
 * Runs an InstallerController against a fake window and a main loop that the tests turn by hand,
 * with a test converter started as a child process. The controller's factory hands each test a
 * pointer to its window, whose fields record what the user would see. Converter output reaches the
 * window only when a test runs the posted work, and the final hand-over only when it fires the
 * timers, so each state in between can be checked. The mode of the converter travels in
 * SORVANNE_TEST_CONVERT, which has to be set before a run starts. The last test checks how the
 * environment's language variables choose between Spanish and English.
 */
#include "app/Installer.h"
#include "core/DataLocator.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;
using platform::ui::InstallerWindow;
using test::TempFolder;

const fs::path kDiscs = fs::path(SORVANNE_SAMPLE_DIR) / "discs";

// The window as the user would see it.
struct FakeWindow final : InstallerWindow {
    Labels labels;
    // Kept so that a test can press a button itself, as the quit test does.
    Actions actions;
    bool presented = false, hidden = false;
    std::string status, detail;
    // The controller's first-run text takes index 0 in both lists. In a normal run details then
    // holds the "converting" text at 1 and the converter's first line at 2.
    std::vector<std::string> statuses, details;  // every text shown, in order
    // Empty until the first setProgress, which tells a bar that was left alone from one set to 0.
    std::optional<double> progress;
    // Both start opposite to what the first-run screen needs, so the test of that screen fails if
    // the controller forgets to set either.
    bool progressShown = true, chooseShown = false;
    std::string chooserTitle;
    // Stored rather than called, so the test decides when the user picks a file and with which
    // environment.
    std::function<void(fs::path)> chosen;
    std::vector<std::string> question;  // title, text, accept, cancel
    bool answer = false;

    void present() override { presented = true; }
    void hide() override { hidden = true; }
    // The inner assignment updates the latest text and its result is what gets appended, so the
    // two can't drift apart.
    void setStatus(const std::string& text) override { statuses.push_back(status = text); }
    void setDetail(const std::string& text) override { details.push_back(detail = text); }
    void setProgress(double fraction) override { progress = fraction; }
    void setProgressShown(bool shown) override { progressShown = shown; }
    void setChooseShown(bool shown) override { chooseShown = shown; }
    void chooseFile(const std::string& title, std::function<void(fs::path)> done) override {
        chooserTitle = title;
        chosen = std::move(done);
    }
    bool confirm(const std::string& title, const std::string& text, const std::string& accept,
                 const std::string& cancel) override {
        question = {title, text, accept, cancel};
        return answer;
    }
};

// The main loop, run by the test on its own thread.
class TestLoop {
public:
    // The callbacks capture this, so the loop has to outlive any controller built on it. Posting
    // takes the lock because work arrives from another thread while the test waits. Timers and
    // quit take none and must be called on the test's own thread.
    InstallerController::Loop loop() {
        return {[this](std::function<void()> work) {
                    std::lock_guard lock(mutex_);
                    posted_.push_back(std::move(work));
                    ready_.notify_all();
                },
                [this](double seconds, std::function<void()> work) { timers_.push_back({seconds, std::move(work)}); },
                [this] { quitCalled = true; }};
    }

    // Runs posted work until the condition holds; false when nothing arrives for a minute.
    bool runUntil(const std::function<bool()>& condition) {
        // The condition is checked before each item, so the loop stops right after the item that
        // fulfils it and leaves later ones queued. If it already holds, nothing runs.
        while (!condition()) {
            std::unique_lock lock(mutex_);
            if (!ready_.wait_for(lock, std::chrono::minutes(1), [this] { return !posted_.empty(); })) return false;
            // The item is taken out and the lock released before it runs: work that posts again
            // would otherwise deadlock on the mutex, which isn't recursive.
            auto work = std::move(posted_.front());
            posted_.pop_front();
            lock.unlock();
            work();
        }
        return true;
    }

    // Waits until this many items are queued, without running them.
    bool waitForPosted(size_t count) {
        // Counts what is in the queue now, not what was ever posted. Gives false if the count
        // isn't reached within a minute.
        std::unique_lock lock(mutex_);
        return ready_.wait_for(lock, std::chrono::minutes(1), [&] { return posted_.size() >= count; });
    }

    // Runs the timers that are due, in order; returns their delays.
    std::vector<double> fireTimers() {
        std::vector<double> delays;
        // The list is taken away first, so a timer started by one of these items waits for the
        // next call and can't invalidate the loop below. Delays are reported but not waited for.
        auto due = std::move(timers_);
        timers_.clear();
        for (auto& [seconds, work] : due) {
            delays.push_back(seconds);
            work();
        }
        return delays;
    }

    bool quitCalled = false;

private:
    // Guards posted_ alone.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> posted_;
    std::vector<std::pair<double, std::function<void()>>> timers_;
};

// The tests keep their controllers as locals, so these are destroyed before the loop and the
// folder they refer to.
class InstallerTest : public ::testing::Test {
protected:
    // The data root is a subfolder that doesn't exist yet, which lets a test check that a refused
    // disc creates nothing.
    std::unique_ptr<InstallerController> make(bool es = true, std::optional<fs::path> autoISO = std::nullopt,
                                              fs::path converter = SORVANNE_TEST_CONVERTER) {
        return std::make_unique<InstallerController>(
            [this](const InstallerWindow::Labels& labels, InstallerWindow::Actions actions) {
                auto w = std::make_unique<FakeWindow>();
                w->labels = labels;
                w->actions = std::move(actions);
                // The raw pointer is saved before ownership passes to the controller. It follows
                // the newest controller and dangles once that one is gone.
                window = w.get();
                return w;
            },
            loop.loop(), es, converter, t / "Sorvanne", autoISO, [this](const fs::path& root) { done.push_back(root); });
    }

    // Starts a run of the test converter in the given mode and waits for its end.
    void convert(InstallerController& installer, const std::string& mode, const fs::path& iso) {
        test::ScopedEnv env;
        env.set("SORVANNE_TEST_CONVERT", mode);
        installer.start(iso);
        // A failure brings the choose button back and a success fills the bar, so either marks the
        // end. This also works for a second run on the same window, because starting hides the
        // button before the wait begins.
        ASSERT_TRUE(loop.runUntil([&] { return window->chooseShown || window->progress == 1.0; }));
    }

    TempFolder t;
    TestLoop loop;
    FakeWindow* window = nullptr;
    std::vector<fs::path> done;
};

TEST_F(InstallerTest, ProgressLinesMoveTheBarAndNameTheStep) {
    // The bar shows the steps already finished, (n - 1) / total, held between 0.02 and 1. Step
    // 3/12 gives 2/12, step 1/12 would give 0 and is raised to 0.02, and step 9/4 would give 2 and
    // is cut to 1. A line that isn't a step goes to the detail text instead.
    struct Case {
        std::string line;
        std::optional<double> progress;
        std::string status, detail;
    };
    const std::string longLine(300, 'x');
    // In UTF-8 each of these letters takes two bytes, so the 220-character limit falls at byte
    // 440. Cutting at byte 220 would keep just 110 letters.
    std::string longAccents;
    for (int i = 0; i < 300; ++i) longAccents += "é";
    const Case cases[] = {
        {"PASO 1/12 · x", 0.02, "x", ""},
        {"PASO 12/12 · x", 11.0 / 12, "x", ""},
        {"PASO 3/12 · Copiando las texturas  del mundo", 2.0 / 12, "Copiando las texturas  del mundo", ""},
        {"PASO 2/4 · ", 0.25, "", ""},
        {"PASO 9/4 · x", 1.0, "x", ""},
        {"PASO 3/0 · x", std::nullopt, "x", ""},  // no total: the bar stays
        {"PASO 99999999999999999999/12 · x", std::nullopt, "x", ""},
        {"PASO 3/12", std::nullopt, "", "PASO 3/12"},
        {"paso 3/12 · x", std::nullopt, "", "paso 3/12 · x"},
        {"  PASO 3/12 · x", std::nullopt, "", "  PASO 3/12 · x"},
        {" \t \t", std::nullopt, "", ""},
        {longLine, std::nullopt, "", longLine.substr(0, 220)},
        {longAccents, std::nullopt, "", longAccents.substr(0, 440)},  // characters, not bytes
    };
    for (const Case& c : cases) {
        auto installer = make();
        // Clears the first-run texts, so an empty expectation means the line put nothing there.
        window->status = window->detail = "";
        installer->handle(c.line);
        EXPECT_EQ(window->progress, c.progress) << c.line;
        EXPECT_EQ(window->status, c.status) << c.line;
        EXPECT_EQ(window->detail, c.detail) << c.line;
    }
}

TEST_F(InstallerTest, WindowStartsWithTheFirstRunTextsInTheUsersLanguage) {
    struct Case {
        bool es;
        InstallerWindow::Labels labels;
        std::string status, detail;
    };
    const std::string root = (t / "Sorvanne").string();
    const Case cases[] = {
        {true,
         {"SORVANNE", "OSTRELLE: TALVERIN · NATIVO EN LINUX", "ELEGIR MI ISO DE PS2", "Salir"},
         "Necesito tu copia del juego para construir la versión nativa.",
         "Discos compatibles: PAL SLES-57912 y NTSC-U SLUS-24680. La ISO no se copia ni se modifica.\n"
         "Los datos convertidos se guardan en " + root + "."},
        {false,
         {"SORVANNE", "OSTRELLE: TALVERIN · NATIVE ON LINUX", "CHOOSE MY PS2 ISO", "Quit"},
         "I need your copy of the game to build the native version.",
         "Supported discs: PAL SLES-57912 and NTSC-U SLUS-24680. The ISO is not copied or modified.\n"
         "Converted data is saved in " + root + "."},
    };
    for (const Case& c : cases) {
        auto installer = make(c.es);
        EXPECT_EQ(window->labels.title, c.labels.title);
        EXPECT_EQ(window->labels.subtitle, c.labels.subtitle);
        EXPECT_EQ(window->labels.choose, c.labels.choose);
        EXPECT_EQ(window->labels.quit, c.labels.quit);
        EXPECT_EQ(window->status, c.status);
        EXPECT_EQ(window->detail, c.detail);
        EXPECT_TRUE(window->chooseShown);
        EXPECT_FALSE(window->progressShown);
        installer->show();
        EXPECT_TRUE(window->presented);
        EXPECT_EQ(window->status, c.status);
        // Without a known image, showing the window must not schedule a conversion.
        EXPECT_TRUE(loop.fireTimers().empty());
    }
}

TEST_F(InstallerTest, StaleInstallationAsksAgainOrConvertsTheKnownImageByItself) {
    // A directory can't be read as a disc, so the user is told about the stale data but nothing
    // starts by itself.
    auto unknown = make(true, fs::path("/"));
    unknown->show();
    EXPECT_EQ(window->status, "Esta versión necesita volver a convertir tu ISO.");
    EXPECT_TRUE(loop.fireTimers().empty());

    auto known = make(false, kDiscs / "pal.iso");
    known->show();
    EXPECT_EQ(window->status, "Updating data to this version…");
    // The conversion starts from this timer, so the update notice is on screen first.
    EXPECT_EQ(loop.fireTimers(), std::vector<double>{0.3});
    EXPECT_EQ(window->status, "Disc detected: PAL · SLES-57912");
    ASSERT_TRUE(loop.runUntil([&] { return window->status == "Done. Starting Sorvanne…"; }));
}

TEST_F(InstallerTest, SuccessfulConversionHandsOverTheNewDataFolder) {
    auto installer = make();
    installer->chooseISO();
    EXPECT_EQ(window->chooserTitle, "Elige tu ISO de ZDR: Talverin (PS2)");
    {
        // The variable matters while the child is being started, so the block can close before the
        // loop runs.
        test::ScopedEnv env;
        env.set("SORVANNE_TEST_CONVERT", "ok");
        window->chosen(kDiscs / "ntsc-u.iso");
    }
    const fs::path dest = t / "Sorvanne/SLUS-24680";
    EXPECT_EQ(window->status, "Disco detectado: NTSC-U · SLUS-24680 (Orvel Edition)");
    EXPECT_EQ(window->detail, "Convirtiendo… unos minutos. No cierres la app.");
    EXPECT_FALSE(window->chooseShown);
    EXPECT_TRUE(window->progressShown);
    EXPECT_EQ(window->progress, 0.02);

    ASSERT_TRUE(loop.runUntil([&] { return window->status == "Listo. Arrancando Sorvanne…"; }));
    // Comparing the whole history also catches texts that are repeated, out of order or
    // overwritten at once.
    EXPECT_EQ(window->statuses, (std::vector<std::string>{
                                    "Necesito tu copia del juego para construir la versión nativa.",
                                    "Disco detectado: NTSC-U · SLUS-24680 (Orvel Edition)", "Leyendo la ISO",
                                    "Copiando los datos del mundo", "Terminando", "Listo. Arrancando Sorvanne…"}));
    // The converter's first line shows the arguments it was given.
    EXPECT_EQ(window->details.at(2), "Convirtiendo " + (kDiscs / "ntsc-u.iso").string() + " (SLUS-24680) en " +
                                         dest.string());
    EXPECT_EQ(window->progress, 1.0);
    EXPECT_FALSE(window->chooseShown);
    EXPECT_TRUE(done.empty()) << "handed over only after the pause";
    EXPECT_FALSE(window->hidden);

    // Hiding the window and handing over the folder both happen in this timer, not when the
    // converter ends.
    EXPECT_EQ(loop.fireTimers(), std::vector<double>{0.6});
    EXPECT_TRUE(window->hidden);
    EXPECT_EQ(done, std::vector<fs::path>{dest});
    EXPECT_TRUE(DataLocator::isDataFolder(dest));
    EXPECT_FALSE(DataLocator::staleInstall(dest));
}

TEST_F(InstallerTest, FailedConversionPointsAtTheLogAndAllowsAnotherRun) {
    struct Case {
        std::string mode;  // of the test converter
        bool es;
        std::string status, detailStart;
    };
    // Success takes both an exit status of 0 and the install.ok marker; each case lacks one of
    // them.
    const Case cases[] = {
        {"fail", true, "La conversión ha fallado.", "Revisa el registro en "},   // status 1, data written
        {"unfinished", false, "Conversion failed.", "See the log at "},          // status 0, no install.ok
    };
    for (const Case& c : cases) {
        auto installer = make(c.es);
        convert(*installer, c.mode, kDiscs / "ntsc-u.iso");
        EXPECT_EQ(window->status, c.status) << c.mode;
        EXPECT_EQ(window->detail, c.detailStart + (t / "Sorvanne/SLUS-24680/install.log").string()) << c.mode;
        EXPECT_TRUE(window->chooseShown) << c.mode;
        // 2/3 is what a step 3/3 line gives, so the failure neither resets nor fills the bar.
        EXPECT_EQ(window->progress, 2.0 / 3) << c.mode << ": the bar keeps its last value";
        EXPECT_TRUE(loop.fireTimers().empty());
        EXPECT_TRUE(done.empty());

        convert(*installer, "ok", kDiscs / "ntsc-u.iso");
        loop.fireTimers();
        EXPECT_EQ(done.size(), 1u) << c.mode << ": a new run into the same folder";
        // The list belongs to the fixture, so the next case has to start from an empty one.
        done.clear();
    }
}

TEST_F(InstallerTest, FilesThatAreNotKnownDiscsChangeNothingUnlessTheUserInsists) {
    auto installer = make();
    installer->start(kDiscs / "short.bin");
    EXPECT_EQ(window->status, "Ese archivo no parece una ISO de PS2.");
    EXPECT_TRUE(window->chooseShown);
    EXPECT_FALSE(window->progressShown);

    window->answer = false;
    installer->start(kDiscs / "untested.iso");
    EXPECT_EQ(window->question, (std::vector<std::string>{
                                    "Disco no probado: SLPM-12345",
                                    "Solo se han probado SLES-57912 (PAL) y SLUS-24680 (NTSC-U). Puede funcionar o no.",
                                    "Probar igualmente", "Cancelar"}));
    // Still the message from short.bin: declining the question leaves the window as it was.
    EXPECT_EQ(window->status, "Ese archivo no parece una ISO de PS2.");
    EXPECT_FALSE(fs::exists(t / "Sorvanne")) << "no folder for a refused or unreadable disc";

    window->answer = true;
    convert(*installer, "ok", kDiscs / "untested.iso");
    // Searched in the history because the converter's steps have replaced this status by now.
    EXPECT_NE(std::find(window->statuses.begin(), window->statuses.end(), "Disco detectado: SLPM-12345"),
              window->statuses.end());
    loop.fireTimers();
    EXPECT_EQ(done, std::vector<fs::path>{t / "Sorvanne/SLPM-12345"});
}

TEST_F(InstallerTest, ConverterThatCannotStartLeavesTheWindowUsable) {
    auto installer = make(false, std::nullopt, t / "missing/sorvanne-convert");
    installer->start(kDiscs / "ntsc-u.iso");
    // The reason comes from the standard error code, so the expected text follows the system's own
    // wording.
    EXPECT_EQ(window->status, "Could not start the converter: " +
                                  std::make_error_code(std::errc::no_such_file_or_directory).message());
    // The button returns for another try, while the bar and detail keep what the start had set.
    EXPECT_TRUE(window->chooseShown);
    EXPECT_TRUE(window->progressShown);
    EXPECT_EQ(window->progress, 0.02);
    EXPECT_EQ(window->detail, "Converting… a few minutes. Don't close the app.");
}

TEST_F(InstallerTest, QuittingEndsTheConverter) {
    auto installer = make();
    {
        test::ScopedEnv env;
        env.set("SORVANNE_TEST_CONVERT", "hang");
        installer->start(kDiscs / "ntsc-u.iso");
    }
    // Waiting for the first step gives the converter time to write its pid file, which is read
    // next.
    ASSERT_TRUE(loop.runUntil([&] { return window->status == "Leyendo la ISO"; }));
    pid_t pid = 0;
    std::ifstream(t / "Sorvanne/SLUS-24680/converter.pid") >> pid;
    // A missing or unreadable file leaves 0, and kill() with 0 would address the test's own
    // process group.
    ASSERT_GT(pid, 0);

    window->actions.quit();
    EXPECT_TRUE(loop.quitCalled);
    // Signal 0 only asks whether the process exists. A child that has ended but hasn't been waited
    // for still counts, so ESRCH shows that quit() both ended and reaped it.
    EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << "converter " << pid << " outlived the quit";
}

TEST_F(InstallerTest, NewRunIgnoresWhatAnEarlierRunLeftQueued) {
    auto installer = make();
    test::ScopedEnv env;
    env.set("SORVANNE_TEST_CONVERT", "ok");
    installer->start(kDiscs / "pal.iso");
    // The first run's items stay queued on purpose, so they come out ahead of anything from the
    // second run.
    ASSERT_TRUE(loop.waitForPosted(5)) << "four lines and the end";

    env.set("SORVANNE_TEST_CONVERT", "hang");
    installer->start(kDiscs / "ntsc-u.iso");
    ASSERT_TRUE(loop.runUntil([&] { return window->status == "Leyendo la ISO"; }));
    // Had the first run's lines counted, its later steps or its end could have moved the bar or
    // scheduled a hand-over.
    EXPECT_EQ(window->progress, 0.02);
    EXPECT_FALSE(window->chooseShown) << "the second run goes on";
    EXPECT_TRUE(loop.fireTimers().empty());
    EXPECT_TRUE(fs::exists(t / "Sorvanne/SLUS-24680/converter.pid"));
}

TEST_F(InstallerTest, WorkPostedForAGoneControllerDoesNothing) {
    auto installer = make();
    {
        test::ScopedEnv env;
        env.set("SORVANNE_TEST_CONVERT", "ok");
        installer->start(kDiscs / "ntsc-u.iso");
    }
    ASSERT_TRUE(loop.runUntil([&] { return window->status == "Listo. Arrancando Sorvanne…"; }));
    // Destroyed with the hand-over timer still pending. The timer must notice this and do nothing,
    // and window must not be used from here on.
    installer.reset();
    loop.fireTimers();
    EXPECT_TRUE(done.empty());
}

TEST(Lang, FirstPreferredLanguageDecides) {
    struct Case {
        std::optional<std::string> language, lcAll, lang;
        bool es;
    };
    // LANGUAGE goes before LC_ALL, and LC_ALL before LANG. Only the first entry counts: "en_GB:es"
    // gives English although Spanish follows and LANG is Spanish. Any other language, such as
    // French, also gives English, while no preference gives Spanish.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "es_ES.UTF-8", true},
        {std::nullopt, std::nullopt, "es_MX", true},
        {std::nullopt, std::nullopt, "en_GB.UTF-8", false},
        {std::nullopt, std::nullopt, "fr_FR.UTF-8", false},
        {"en_GB:es", std::nullopt, "es_ES.UTF-8", false},
        {"es:en", std::nullopt, "en_US.UTF-8", true},
        {std::nullopt, "fr_FR.UTF-8", "es_ES.UTF-8", false},
        {std::nullopt, std::nullopt, "C.UTF-8", true},  // no preference
        {std::nullopt, std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        test::ScopedEnv env;
        // Each variable is set or cleared explicitly, LC_MESSAGES included, so the locale of the
        // machine running the test can't decide a case.
        env.set("LANGUAGE", c.language).set("LC_ALL", c.lcAll).set("LC_MESSAGES", std::nullopt).set("LANG", c.lang);
        EXPECT_EQ(Lang::spanishFirst(Lang::preferred()), c.es)
            << c.language.value_or("-") << " " << c.lcAll.value_or("-") << " " << c.lang.value_or("-");
    }
}

}  // namespace
}  // namespace sorvanne
