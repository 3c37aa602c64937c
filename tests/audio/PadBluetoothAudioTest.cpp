#include "audio/pad/PadBluetoothAudio.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace sorvanne {
namespace {

using Kind = PadBluetoothAudio::Kind;

struct FakeLink : PadBluetoothAudio::Link {
    std::vector<std::vector<uint8_t>> sent;
    std::vector<int> results;  // answers in turn; 0 once they run out
    int send(const std::vector<uint8_t>& report) override {
        sent.push_back(report);
        if (results.empty()) return 0;
        const int r = results.front();
        results.erase(results.begin());
        return r;
    }
};

// Runs ticks only when the test says so.
struct FakeClock : PadBluetoothAudio::Clock {
    double period = 0;
    std::function<bool()> tick;
    int starts = 0;
    void start(double p, std::function<bool()> t) override {
        period = p;
        tick = std::move(t);
        ++starts;
    }
    void stop() override { tick = nullptr; }
    // Ticks until the clock stops or `limit` ticks have run; how many ran.
    int run(int limit) {
        int n = 0;
        while (tick && n < limit) {
            ++n;
            if (!tick()) tick = nullptr;
        }
        return n;
    }
};

struct Rig {
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    FakeClock* clock = nullptr;
    std::vector<PadBluetoothAudio::Pad> connected;
    std::string errors;
    std::unique_ptr<PadBluetoothAudio> audio;

    explicit Rig(std::optional<Kind> kind) {
        if (kind) connected.push_back({link, *kind, "Wireless Controller"});
        auto c = std::make_unique<FakeClock>();
        clock = c.get();
        audio = std::make_unique<PadBluetoothAudio>(
            PadBluetoothAudio::Host{.open = [] { return true; },
                                    .changes = [] { return 0u; },
                                    .find = [this] { return connected; },
                                    .error = [this](const std::string& line) { errors += line; }},
            std::move(c));
        audio->start();
    }
};

std::vector<float> ramp(int n) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = 0.5f * float(i % 100) / 100.0f;
    return x;
}

TEST(PadBluetoothAudio, PlayWithoutAPadOrAfterAFailureSendsNothing) {
    Rig none(std::nullopt);
    none.audio->play(ramp(1000));
    EXPECT_EQ(none.clock->starts, 0);

    Rig failing(Kind::dualShock4);
    failing.link->results = {-1, -1, -1, -1, -1};
    failing.audio->play(ramp(384));
    failing.clock->run(100);
    ASSERT_TRUE(failing.audio->failed());
    const size_t sent = failing.link->sent.size();
    failing.audio->play(ramp(384));
    EXPECT_EQ(failing.clock->starts, 1);
    EXPECT_EQ(failing.link->sent.size(), sent);
    // A pad found again re-arms the service.
    failing.audio->refresh();
    EXPECT_FALSE(failing.audio->failed());
}

TEST(PadBluetoothAudio, ARunIsSetUpPreRollSamplesAndFortyIdleReports) {
    struct Case {
        Kind kind;
        int preroll, block, setupId, audioId;
        double period;
    };
    const Case cases[] = {{Kind::dualSense, 24, 512, 0x31, 0x36, 512.0 / 48000.0},
                          {Kind::dualShock4, 8, 384, 0x11, 0x14, 0.008}};
    for (const Case& c : cases) {
        Rig rig(c.kind);
        rig.audio->volume = 0.5f;
        rig.audio->play(ramp(c.block * 2 + 10));  // three blocks, the last one short
        EXPECT_DOUBLE_EQ(rig.clock->period, c.period);
        const int ticks = rig.clock->run(1000);
        EXPECT_EQ(ticks, c.preroll + 3 + 40) << c.setupId;
        const auto& sent = rig.link->sent;
        ASSERT_EQ(int(sent.size()), 1 + ticks);
        EXPECT_EQ(sent[0][0], c.setupId);
        EXPECT_EQ(sent[0][c.kind == Kind::dualShock4 ? 24 : 8], 50);
        for (size_t i = 1; i < sent.size(); ++i) ASSERT_EQ(sent[i][0], c.audioId) << i;
        // The timer stopped; the next play starts a new run with its own set-up report.
        rig.audio->play(ramp(10));
        EXPECT_EQ(rig.clock->starts, 2);
        EXPECT_EQ(rig.link->sent.back()[0], c.setupId);
    }
}

TEST(PadBluetoothAudio, SilentPreRollThenSoundInDualShock4Frames) {
    Rig rig(Kind::dualShock4);
    rig.audio->play(std::vector<float>(384, 0.5f));
    rig.clock->run(1000);
    const auto& sent = rig.link->sent;
    // Frames 0, 2, 4… in bytes 3–4; silence gives zero scale factors, sound does not.
    for (size_t i = 1; i < sent.size(); ++i) ASSERT_EQ(sent[i][3] | sent[i][4] << 8, int(2 * (i - 1))) << i;
    auto silentScales = [](const std::vector<uint8_t>& r) {
        for (int i = 10; i < 18; ++i)
            if (r[i]) return false;
        return true;
    };
    EXPECT_TRUE(silentScales(sent[8]));   // last pre-roll report
    EXPECT_FALSE(silentScales(sent[9]));  // the samples
}

TEST(PadBluetoothAudio, CountersWrap) {
    Rig ds(Kind::dualSense);
    ds.audio->play(std::vector<float>(512 * 300, 0.1f));
    ds.clock->run(300);
    const auto& sent = ds.link->sent;
    // The set-up report takes seq 0; audio reports run on from 1 and wrap 15 → 0.
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(sent[i][1], (i % 16) << 4) << i;
    for (size_t i = 1; i < sent.size(); ++i) ASSERT_EQ(sent[i][10], (i - 1) % 256) << i;
    EXPECT_EQ(sent[256][10], 255);
    EXPECT_EQ(sent[257][10], 0);

    Rig ds4(Kind::dualShock4);
    ds4.audio->play(std::vector<float>(384 * 33000, 0.1f));
    ds4.clock->run(32770);
    const auto& frames = ds4.link->sent;
    EXPECT_EQ(frames[32768][3] | frames[32768][4] << 8, 65534);
    EXPECT_EQ(frames[32769][3] | frames[32769][4] << 8, 0);
}

TEST(PadBluetoothAudio, FiveFailedSendsInARowFailTheService) {
    Rig rig(Kind::dualShock4);
    rig.link->results = {0, -1, -1, -1, -1, 0, -1, -1, -1, -1, 13};
    rig.audio->play(ramp(384 * 20));
    const int ticks = rig.clock->run(1000);
    EXPECT_EQ(ticks, 10);  // set-up, four failures, a success, four failures, the fifth
    EXPECT_TRUE(rig.audio->failed());
    EXPECT_EQ(rig.errors,
              "Radio por el altavoz del mando (Bluetooth) desactivada: SDL_hid_write 0x14 (270 B) devolvió "
              "0x0000000D (sin permiso de escritura en /dev/hidraw: falta una regla udev). Sigue por los altavoces "
              "del equipo.\n");
}

}  // namespace
}  // namespace sorvanne

namespace sorvanne {
namespace {

// The report thread's timeline on a clock that stalls once for 52 ms: reports keep at least half
// a period apart, the ones the stall made late are dropped, and the rate holds.
TEST(PadBluetoothAudio, AStallDropsLateReportsInsteadOfSendingThemInABurst) {
    for (const double period : {PadBluetoothAudio::dualShock4Period, PadBluetoothAudio::dualSensePeriod}) {
        std::vector<double> sentAt;
        double now = 0;
        for (int64_t n = 0; now < 1.0;) {
            now = std::max(now, double(n) * period);  // the wait for the deadline
            sentAt.push_back(now);
            now += 0.00004;  // the send itself
            if (sentAt.size() == 40) now += 0.052;
            n = PadBluetoothAudio::nextTick(n, now, period);
        }
        for (size_t k = 1; k < sentAt.size(); ++k)
            ASSERT_GE(sentAt[k] - sentAt[k - 1], period / 2) << period << " report " << k;
        // The stall costs its own length of reports, no more; none comes early.
        const double ideal = 1.0 / period;
        EXPECT_LE(double(sentAt.size()), ideal + 1) << period;
        EXPECT_GE(double(sentAt.size()), ideal - 0.052 / period - 2) << period;
        for (size_t k = 0; k < sentAt.size(); ++k)
            EXPECT_NEAR(std::fmod(sentAt[k] + period / 4, period), period / 4, 1e-9) << "on a deadline: " << k;
    }
    // Late by less than half a period: the next deadline as planned.
    EXPECT_EQ(PadBluetoothAudio::nextTick(5, 5.4 * 0.008, 0.008), 6);
    EXPECT_EQ(PadBluetoothAudio::nextTick(5, 5.6 * 0.008, 0.008), 7);
}

}  // namespace
}  // namespace sorvanne
