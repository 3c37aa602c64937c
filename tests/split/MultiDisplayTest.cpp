/*
 * Checks how MultiDisplay opens, paces, scales and closes the extra windows of a split screen,
 * with fake display systems in place of real monitors. One fake encodes into a real command buffer
 * and reports a GPU time the test picks; the other never touches the GPU and runs on a simulated
 * clock. Each fake is handed over to MultiDisplay, so a test keeps a plain pointer or reference to
 * it to set inputs and read counts. Data flows from the fake's screen list to the opened windows,
 * then through each refresh into the host's callbacks, with the GPU time coming back to set the
 * next scale.
 */
#include "split/MultiDisplay.h"

#include "core/Warn.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace multi_display_test {

using platform::window::DisplayInfo;

// Screens and windows without a window system. A refresh encodes into a real command buffer and
// a small target, commits at once, and reports the given GPU time.
struct Screens : DisplaySystem {
    struct Surface : DisplaySurface {
        Screens& screens;
        explicit Surface(Screens& s) : screens(s) {}
        bool refresh(const Encode& encode, std::function<void(double)> done) override {
            const auto cb = screens.queue->commandBuffer();
            // Without a command buffer nothing is encoded, the commit count stays put and done is
            // not called.
            if (!cb) return false;
            encode(*cb, screens.target);
            cb->commit();
            ++screens.commits;
            // Runs before refresh returns and after encode, so a reported time can only affect the
            // next frame's scale. That keeps the scale sequence the same on every machine.
            done(screens.gpuMs);
            return true;
        }
    };
    std::vector<DisplayInfo> list;
    bool up = true;
    std::shared_ptr<platform::gpu::CommandQueue> queue;
    std::shared_ptr<platform::gpu::Texture> target;
    double gpuMs = 0;
    int commits = 0;
    // Screen indices in the order they were opened. Index 0 is the main screen, which must not
    // appear here.
    std::vector<int> opened;

    bool running() override { return up; }
    std::vector<DisplayInfo> screens() override { return list; }
    std::unique_ptr<DisplaySurface> open(int screen, const MultiDisplayHost&) override {
        opened.push_back(screen);
        return std::make_unique<Surface>(*this);
    }
};

// Each screen gets its own width and rate so a mixed-up index shows in the report: index 1 becomes
// "Monitor 2", 1921 wide at 61 Hz.
std::vector<DisplayInfo> screens(int n) {
    std::vector<DisplayInfo> out;
    for (int i = 0; i < n; ++i) out.push_back({"Monitor " + std::to_string(i + 1), 1920 + i, 1080, 60 + i});
    return out;
}

struct Rig {
    // Not owned: multi takes the system over. It must stay declared before multi, because members
    // initialise in declaration order and s.get() would give null once s has been moved from.
    Screens* screens;
    MultiDisplay multi;
    bool active = true;
    std::vector<std::string> lines;
    // Declared after lines, so it is destroyed first and cannot write into a dead vector. Its
    // lambda holds this, as do those from host(), so a Rig must stay where it was built.
    ReportCapture capture{[this](const std::string& line) { lines.push_back(line); }};

    explicit Rig(int count, bool up = true) : Rig(std::make_unique<Screens>(), count, up) {}
    Rig(std::unique_ptr<Screens> s, int count, bool up) : screens(s.get()), multi(std::move(s)) {
        // The qualified name is needed because the member called screens hides the free function.
        screens->list = multi_display_test::screens(count);
        screens->up = up;
    }
    struct Drawn {
        int display;
        float scale;
    };
    std::vector<Drawn> drawn;

    MultiDisplayHost host() {
        MultiDisplayHost h;
        h.splitActive = [this] { return active; };
        h.renderDisplay = [this](int display, platform::gpu::CommandBuffer&,
                                 const std::shared_ptr<platform::gpu::Texture>&, float scale) {
            drawn.push_back({display, scale});
        };
        return h;
    }
};

TEST(MultiDisplay, OpensOneWindowPerScreenAfterTheMainOneUpToTheExtraAsked) {
    struct Case {
        int screens, extra;
        bool up;
        std::vector<int> opened;
        std::vector<std::string> lines;
    };
    // Asking for more than there is gets what is left after the main screen: 3 screens and 3 extra
    // open indices 1 and 2 only. A system that is not running counts as 0 screens.
    const Case cases[] = {
        {1, 2, true, {}, {}},
        {3, 1, true, {1}, {"Pantalla 2: Monitor 2 · 1921×1080 a 61 Hz"}},
        {3, 3, true, {1, 2},
         {"Pantalla 2: Monitor 2 · 1921×1080 a 61 Hz", "Pantalla 3: Monitor 3 · 1922×1080 a 62 Hz"}},
        {3, 0, true, {}, {}},
        {3, 2, false, {}, {}},  // a windowless run
    };
    for (const Case& c : cases) {
        Rig rig(c.screens, c.up);
        EXPECT_EQ(rig.multi.screenCount(), c.up ? c.screens : 0) << "what a split race may spread over";
        rig.multi.open(c.extra, rig.host());
        EXPECT_EQ(rig.screens->opened, c.opened) << c.screens << " pantallas, " << c.extra << " más";
        EXPECT_EQ(rig.lines, c.lines) << c.screens << " pantallas, " << c.extra << " más";
        // Stops the test on a wrong count, since the loop below indexes outputs by the expected
        // size.
        ASSERT_EQ(rig.multi.outputs().size(), c.opened.size());
        for (size_t k = 0; k < c.opened.size(); ++k) {
            EXPECT_EQ(rig.multi.outputs()[k].display, int(k) + 1);
            EXPECT_EQ(rig.multi.outputs()[k].scale, 1.0f);
        }
    }
}

// Refreshes on the shared GPU device, without a window.
class MultiDisplayRefresh : public test::GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        // The base set-up can leave device null; queue and target then stay null too.
        if (!device) return;
        rig.screens->queue = device->makeCommandQueue(3, "pantallas");
        rig.screens->target = device->makeTexture(
            {platform::gpu::PixelFormat::bgra8Unorm, 16, 16, 1, platform::gpu::TextureUsage::renderTarget});
    }
    // Built with the fixture, before SetUp has a device, which is why the queue and target are
    // filled in later through rig.screens. Three screens allow two extra windows.
    Rig rig{3};
};

TEST_F(MultiDisplayRefresh, OpeningAgainReplacesTheWindowsAndClosingDropsThem) {
    rig.multi.open(2, rig.host());
    rig.multi.open(1, rig.host());
    EXPECT_EQ(rig.multi.outputs().size(), 1u);
    EXPECT_EQ(rig.multi.refresh(), 1);
    rig.multi.close();
    EXPECT_TRUE(rig.multi.outputs().empty());
    EXPECT_EQ(rig.multi.refresh(), 0);
    // The single commit is the one from before close(), so the refresh after it reached no window.
    EXPECT_EQ(rig.screens->commits, 1);
}

TEST_F(MultiDisplayRefresh, ARefreshWithoutAnActiveSplitScreenCommitsNothing) {
    rig.active = false;
    rig.multi.open(1, rig.host());
    ASSERT_EQ(rig.multi.outputs().size(), 1u);
    EXPECT_EQ(rig.multi.refresh(), 0);
    EXPECT_EQ(rig.screens->commits, 0);
    EXPECT_TRUE(rig.drawn.empty());
    rig.active = true;
    EXPECT_EQ(rig.multi.refresh(), 1);
    EXPECT_EQ(rig.screens->commits, 1);
    ASSERT_EQ(rig.drawn.size(), 1u);
    EXPECT_EQ(rig.drawn[0].display, 1);
}

TEST_F(MultiDisplayRefresh, EachWindowScalesDownFromItsOwnGPUTimeToHalfAndStays) {
    rig.multi.open(2, rig.host());
    rig.screens->gpuMs = 20;
    for (int i = 0; i < 30; ++i) EXPECT_EQ(rig.multi.refresh(), 2);
    for (const auto& output : rig.multi.outputs()) EXPECT_FLOAT_EQ(output.scale, 0.5f) << output.display;
    // The first frame knew no GPU time yet; every later one was 20 ms.
    ASSERT_EQ(rig.drawn.size(), 60u);
    EXPECT_FLOAT_EQ(rig.drawn[0].scale, 1.0f);
    EXPECT_EQ(rig.drawn[1].display, 2);
    EXPECT_FLOAT_EQ(rig.drawn[2].scale, 0.96f);
    for (int i = 0; i < 10; ++i) rig.multi.refresh();
    for (const auto& output : rig.multi.outputs()) EXPECT_FLOAT_EQ(output.scale, 0.5f) << output.display;
    EXPECT_FLOAT_EQ(rig.drawn.back().scale, 0.5f);
}

// Screens that take an image back once per refresh on a clock of their own, which every pause
// moves on by a tenth of a millisecond.
struct PacedScreens : DisplaySystem {
    struct Surface : DisplaySurface {
        PacedScreens& screens;
        double period, nextFree = 0;
        int* drawn;
        Surface(PacedScreens& s, double hz, int* count) : screens(s), period(1 / hz), drawn(count) {}
        bool refresh(const Encode&, std::function<void(double)> done) override {
            if (screens.clock < nextFree) return false;
            // Steps from the previous deadline and not from the clock, so lateness does not add
            // up. At 240 Hz the period is about 4.17 ms; counting from the clock would stretch it
            // to 4.2 ms, the next whole pause.
            nextFree += period;
            ++*drawn;
            done(5);
            return true;
        }
    };
    std::vector<double> hz;
    // Draw counts by screen index. Surfaces keep pointers to these elements, so the vector must
    // not grow, and a screen index must stay below 4.
    std::vector<int> drawn = std::vector<int>(4);
    double clock = 0;
    int pauses = 0;

    bool running() override { return true; }
    std::vector<DisplayInfo> screens() override {
        std::vector<DisplayInfo> list;
        for (const double rate : hz) list.push_back({"Pantalla", 640, 480, int(rate)});
        return list;
    }
    std::unique_ptr<DisplaySurface> open(int screen, const MultiDisplayHost&) override {
        return std::make_unique<Surface>(*this, hz[size_t(screen)], &drawn[size_t(screen)]);
    }
    // The only thing that moves the clock: a wait that polls without pausing would never end.
    void pause() override {
        clock += 1e-4;
        ++pauses;
    }
    double now() override { return clock; }
};

// Over one simulated second of main frames, each extra window is drawn once per refresh of its
// own screen, whether that screen is faster or slower than the main one.
TEST(MultiDisplay, EachWindowIsDrawnAtItsOwnScreensRefreshWhileTheMainOneWaits) {
    const struct {
        double main, extra1, extra2;
    } cases[] = {{60, 144, 30}, {144, 60, 240}, {30, 75, 120}};
    for (const auto& c : cases) {
        auto owned = std::make_unique<PacedScreens>();
        PacedScreens& screens = *owned;
        screens.hz = {c.main, c.extra1, c.extra2};
        MultiDisplay multi(std::move(owned));
        ReportCapture quiet{[](const std::string&) {}};
        MultiDisplayHost host;
        host.splitActive = [] { return true; };
        host.renderDisplay = [](int, platform::gpu::CommandBuffer&, const std::shared_ptr<platform::gpu::Texture>&,
                                float) {};
        multi.open(2, host);
        ASSERT_EQ(multi.outputs().size(), 2u);
        double mainNext = 0;
        int mainFrames = 0;
        // Saying yes uses up the main screen's refresh by moving mainNext on, so each true stands
        // for one main frame.
        const auto mainReady = [&] {
            if (screens.clock < mainNext) return false;
            mainNext += 1 / c.main;
            return true;
        };
        // The margin absorbs rounding from adding 1e-4 ten thousand times, which could otherwise
        // let in another frame.
        while (screens.clock < 1 - 1e-9) {
            // The patience of 0.1 s exceeds the longest main period, about 33 ms at 30 Hz, so a
            // wait should always end with the main window ready.
            ASSERT_TRUE(multi.refreshUntil(mainReady, 0.1));
            ++mainFrames;
        }
        SCOPED_TRACE(std::to_string(c.main) + " Hz main");
        EXPECT_NEAR(mainFrames, c.main, 1);
        EXPECT_NEAR(screens.drawn[1], c.extra1, 1);
        EXPECT_NEAR(screens.drawn[2], c.extra2, 1);
    }
}

TEST(MultiDisplay, TheWaitForTheMainWindowEndsAfterItsPatience) {
    auto owned = std::make_unique<PacedScreens>();
    PacedScreens& screens = *owned;
    screens.hz = {60, 60};
    MultiDisplay multi(std::move(owned));
    EXPECT_FALSE(multi.refreshUntil([] { return false; }, 0.05));
    // 0.05 s is 500 pauses of simulated time; the tolerance allows ten more or fewer.
    EXPECT_NEAR(screens.clock, 0.05, 1e-3);
    EXPECT_TRUE(multi.refreshUntil([] { return true; }, 0.05));
    const int pauses = screens.pauses;
    // With no patience at all a ready main window must still win, so readiness has to be tested
    // before the time limit.
    EXPECT_TRUE(multi.refreshUntil([] { return true; }, 0));
    EXPECT_EQ(screens.pauses, pauses) << "a main window with its image waits for nothing";
}

TEST(MultiDisplay, TheScaleRuleMatchesTheMainWindows) {
    struct Case {
        float scale;
        double gpuMs;
        float expected;
    };
    // At 20 ms the scale drops from 1 to 0.96 but not below 0.5; at 5 ms it climbs from 0.5 to
    // only 0.505, and not above 1. Times of 9.45 and 13.5 ms leave 0.8 alone, a band that keeps
    // the scale from swinging back and forth.
    for (const Case& c : {Case{1, 20, 0.96f}, Case{0.5f, 20, 0.5f}, Case{0.5f, 5, 0.505f}, Case{1, 5, 1},
                          Case{0.8f, 13.5, 0.8f}, Case{0.8f, 9.45, 0.8f}, Case{1, 0, 1}})
        EXPECT_FLOAT_EQ(MultiDisplay::nextScale(c.scale, c.gpuMs), c.expected) << c.scale << " @ " << c.gpuMs;
}

}  // namespace multi_display_test
}  // namespace sorvanne
