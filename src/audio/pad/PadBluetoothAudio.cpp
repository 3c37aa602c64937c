/*
 * Streams queued mono samples to a Bluetooth pad's speaker: play() appends to a queue and starts
 * the clock if no run is under way, and each tick takes one block, resamples and encodes it, wraps
 * it in a sealed report and writes it to the pad. A run keeps one pad from its set-up report until
 * the queue has stayed dry or something fails. mutex_ guards the run's state and pendingLock_ the
 * queue; where both are held, mutex_ is taken first. After fail() nothing plays until refresh()
 * finds a pad again.
 */
#include "audio/pad/PadBluetoothAudio.h"

#include "audio/pad/Resample.h"
#include "platform/hid/PadSpeakerHid.h"
#include "platform/opus/OpusEncoder.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <optional>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <pthread.h>
#include <thread>

namespace sorvanne {
namespace {

// One byte of the reflected CRC-32, lowest bit first, hence the bit-reversed polynomial
// 0xEDB88320. The start value and the final inversion belong to the caller.
void feed(uint32_t& value, uint8_t byte) {
    value ^= byte;
    for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) ? 0xEDB88320u : 0u);
}

// The CRC over every byte but the last four, stored little-endian in those four.
void seal(std::vector<uint8_t>& report) {
    // Needs at least four bytes, and must run after the last field is written, or the CRC no
    // longer matches. A CRC of 0x12345678 is stored as 78 56 34 12.
    const size_t body = report.size() - 4;
    const uint32_t crc = PadBluetoothAudio::Reports::crc32(std::span<const uint8_t>(report.data(), body));
    for (int i = 0; i < 4; ++i) report[body + i] = uint8_t(crc >> (8 * i));
}

// A longer payload is cut at `room`, a shorter one leaves the report's zeros behind it. The caller
// must pick `at` and `room` to end before the CRC, as 144 + 200 does in 398 bytes.
void copyCut(std::vector<uint8_t>& report, size_t at, std::span<const uint8_t> payload, size_t room) {
    std::copy_n(payload.begin(), std::min(payload.size(), room), report.begin() + at);
}

constexpr int kVendor = 1356;
// Ids that isDualShock4() does not match are driven as a DualSense, so a DualShock 4 id added here
// must be added there too.
const std::vector<int> kProducts = {3302, 3570, 1476, 2508};
// Compared with >, so the 41st idle tick in a row ends the run: about 0.44 s at the DualSense
// period, 0.33 s at the DualShock 4 one.
constexpr int kIdleStop = 40;

bool isDualShock4(int product) { return product == 1476 || product == 2508; }

class HidLink : public PadBluetoothAudio::Link {
public:
    explicit HidLink(std::unique_ptr<platform::HidOutput> output) : output_(std::move(output)) {}
    int send(const std::vector<uint8_t>& report) override { return output_->write(report); }

private:
    std::unique_ptr<platform::HidOutput> output_;
};

// Ticks at absolute monotonic deadlines, so a late tick does not push the later ones back.
class ReportClock : public PadBluetoothAudio::Clock {
public:
    ~ReportClock() override { stop(); }

    void start(double period, std::function<bool()> tick) override {
        if (thread_.joinable()) thread_.join();  // a run that ended by itself
        // No thread runs at this point, so the flag needs no lock.
        stopping_ = false;
        thread_ = std::thread([this, period, tick = std::move(tick)] {
            // Linux takes at most 15 characters here, which this name fills exactly; a longer one
            // would be refused.
            pthread_setname_np(pthread_self(), "sorvanne.pad-bt");
            using Steady = std::chrono::steady_clock;
            const Steady::time_point begin = Steady::now();
            for (int64_t n = 0;;) {
                // Tick 0 is due at once. Each deadline is computed from `begin`, so rounding does
                // not add up over a long run.
                const auto deadline =
                    begin + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(period * double(n)));
                {
                    // The lock covers only the wait, so stop() can raise the flag while a tick
                    // runs and the next wait returns at once.
                    std::unique_lock lock(mutex_);
                    if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) return;
                }
                if (!tick()) return;
                n = PadBluetoothAudio::nextTick(n, std::chrono::duration<double>(Steady::now() - begin).count(), period);
            }
        });
    }

    // Waits for a running tick to finish, so it must not be called from inside a tick, nor while
    // holding a lock the tick needs, such as the service's mutex_.
    void stop() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

int64_t PadBluetoothAudio::nextTick(int64_t sent, double elapsed, double period) {
    if (!(period > 0) || !std::isfinite(elapsed)) return sent + 1;
    // The first deadline at least half a period away: the reports a stall made late are dropped
    // rather than sent back to back, and the pad's own clock keeps its rate.
    const double due = std::ceil((elapsed + period / 2) / period);
    // With a period of 0.008, report 3 sent at 0.0245 s gives ceil(3.56) = 4, the plain next one;
    // sent at 0.050 s it gives ceil(6.75) = 7, so 4 to 6 are skipped. The cap keeps the conversion
    // to int64_t in range.
    return due > double(sent + 1) ? int64_t(std::min(due, 9.0e15)) : sent + 1;
}

const char* PadBluetoothAudio::kindName(Kind kind) {
    return kind == Kind::dualShock4 ? "DualShock 4" : "DualSense";
}

PadBluetoothAudio& PadBluetoothAudio::shared() {
    static PadBluetoothAudio service(
        Host{
            .open = platform::hidStart,
            .changes = platform::hidChangeCount,
            .find =
                [] {
                    std::vector<Pad> pads;
                    for (const platform::HidPadInfo& info : platform::bluetoothHidPads(kVendor, kProducts))
                        pads.push_back({std::make_shared<HidLink>(platform::HidOutput::open(info.path)),
                                        isDualShock4(info.product) ? Kind::dualShock4 : Kind::dualSense,
                                        info.name.empty() ? "mando" : info.name});
                    return pads;
                },
        },
        std::make_unique<ReportClock>());
    return service;
}

PadBluetoothAudio::PadBluetoothAudio(Host host, std::unique_ptr<Clock> clock)
    : host_(std::move(host)), clock_(std::move(clock)) {}

// Called without mutex_, because a tick in progress needs that lock to finish.
PadBluetoothAudio::~PadBluetoothAudio() { clock_->stop(); }

void PadBluetoothAudio::start() {
    {
        const std::lock_guard lock(mutex_);
        if (opened_) return;
        // Set before the attempt, so a failed open is not tried again by a later start().
        opened_ = true;
        if (!host_.open()) return;
        // Read before the search, so a pad that arrives between the two still shows up as a change
        // next time.
        seenChanges_ = host_.changes();
    }
    refresh();
}

void PadBluetoothAudio::refresh() {
    const std::lock_guard lock(mutex_);
    // A run under way goes on with its own copy of the pad, whose shared_ptr keeps the old link
    // alive.
    pads_ = opened_ ? host_.find() : std::vector<Pad>{};
    if (!pads_.empty()) {
        failed_ = false;
        failures_ = 0;
    }
}

void PadBluetoothAudio::refreshIfChanged() {
    {
        const std::lock_guard lock(mutex_);
        if (!opened_) return;
        const uint32_t now = host_.changes();
        if (now == seenChanges_) return;
        seenChanges_ = now;
    }
    // refresh() takes mutex_ itself and the mutex is not recursive, so the block above has to
    // release it first.
    refresh();
}

std::vector<PadBluetoothAudio::Pad> PadBluetoothAudio::pads() const {
    const std::lock_guard lock(mutex_);
    return pads_;
}

bool PadBluetoothAudio::failed() const {
    const std::lock_guard lock(mutex_);
    return failed_;
}

void PadBluetoothAudio::play(const std::vector<float>& samples) {
    const std::lock_guard lock(mutex_);
    if (failed_ || pads_.empty()) return;
    {
        const std::lock_guard queued(pendingLock_);
        pending_.insert(pending_.end(), samples.begin(), samples.end());
    }
    startTimer();
}

void PadBluetoothAudio::startTimer() {
    if (timer_ || pads_.empty()) return;
    const Pad pad = pads_[0];  // the target of this whole run, whatever the list does later
    const bool ds4 = pad.kind == Kind::dualShock4;
    std::vector<uint8_t> setup;
    // The set-up report goes out only here: a volume changed during a run scales the samples but
    // does not reach the pad's own level until the next run.
    if (ds4) setup = Reports::ds4AudioSetup(volume);
    else {
        if (!opus_) opus_ = platform::OpusEncoder::create();
        if (!opus_) return fail("el sistema no tiene codificador Opus");
        setup = Reports::dualSenseSpeakerSetup(seq_, volume);
        // Kept to 0…15 because the reports store it in the upper four bits of a byte.
        seq_ = (seq_ + 1) % 16;
    }
    if (!send(pad, setup)) return;
    idleTicks_ = 0;
    // Ticks of silence sent before the queue is touched: 8 × 8 ms = 64 ms, or 24 × 10.67 ms = 256
    // ms.
    preroll_ = ds4 ? 8 : 24;
    timer_ = true;
    clock_->start(ds4 ? dualShock4Period : dualSensePeriod, [this, pad] { return tick(pad); });
}

bool PadBluetoothAudio::tick(const Pad& pad) {
    const bool ds4 = pad.kind == Kind::dualShock4;
    // Starts as silence, so the preroll, an empty queue and the end of a short block all need no
    // extra filling.
    std::vector<float> block(ds4 ? 384 : 512, 0.0f);
    const std::lock_guard lock(mutex_);
    if (!timer_) return false;
    if (preroll_ > 0) --preroll_;
    else {
        const std::lock_guard queued(pendingLock_);
        if (!pending_.empty()) {
            const size_t k = std::min(block.size(), pending_.size());
            std::copy_n(pending_.begin(), k, block.begin());
            pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(k));
            // A tick that takes the last samples already counts as idle; only samples left over
            // reset the count.
            idleTicks_ = pending_.empty() ? idleTicks_ + 1 : 0;
        } else {
            ++idleTicks_;
        }
    }
    const float gain = volume;
    std::vector<uint8_t> report;
    if (ds4) {
        // 384 samples at 48000 Hz are 8 ms, which is 256 at the encoder's 32000 Hz: two frames of
        // 16 blocks × 8 samples.
        std::vector<float> x = Resample::linear(block, 256);
        // The radio's volume is any float: the gained sample is held to the float range, so the
        // encoder's filters never meet an infinity (a silent sample times one would be NaN).
        constexpr float kLowest = std::numeric_limits<float>::lowest(), kHighest = std::numeric_limits<float>::max();
        for (float& v : x) v = std::clamp(v * gain * 32767.0f, kLowest, kHighest);
        const std::vector<float> first(x.begin(), x.begin() + 128), second(x.begin() + 128, x.end());
        // The encoder is in dual mode, so the mono block goes in twice. The halves must be encoded
        // in order, since the filter history runs from one into the next.
        std::vector<uint8_t> frames = sbc_.encode({first, first});
        const std::vector<uint8_t> next = sbc_.encode({second, second});
        frames.insert(frames.end(), next.begin(), next.end());
        report = Reports::ds4Audio(ds4Frame_, frames);
        // Counts SBC frames, not reports, and each report carries two. It wraps to 0 after 65534.
        ds4Frame_ = uint16_t(ds4Frame_ + 2);
    } else {
        std::vector<float> x = Resample::linear(block, 480);
        for (float& v : x) v *= gain;
        const std::optional<std::vector<uint8_t>> packet = opus_ ? opus_->encode(x) : std::nullopt;
        if (!packet) {
            fail("Opus no dio una trama");
            return false;
        }
        report = Reports::dualSenseAudio(seq_, counter_, *packet, false);
        seq_ = (seq_ + 1) % 16;
        counter_ = uint8_t(counter_ + 1);
    }
    if (!send(pad, report)) return false;
    // Checked after the send, so the last idle tick still delivers its report. With timer_
    // cleared, the next play() starts a new run with a fresh set-up.
    if (idleTicks_ > kIdleStop) {
        timer_ = false;
        return false;
    }
    return true;
}

// Tolerates short trouble: four failed writes in a row still return true and just lose their
// reports, the fifth calls fail(). One success resets the count. The report must not be empty, as
// its first byte is printed.
bool PadBluetoothAudio::send(const Pad& pad, const std::vector<uint8_t>& report) {
    const int result = pad.device->send(report);
    if (result == 0) {
        failures_ = 0;
        return true;
    }
    if (++failures_ < 5) return true;
    char text[160];
    std::snprintf(text, sizeof text, "SDL_hid_write 0x%02X (%d B) devolvió 0x%08X%s", report[0], int(report.size()),
                  unsigned(result),
                  result == platform::HidOutput::notPermitted
                      ? " (sin permiso de escritura en /dev/hidraw: falta una regla udev)"
                      : "");
    fail(text);
    return false;
}

// Does not stop the clock itself, since it may be running on the clock's thread, which cannot join
// itself; the caller's false result ends the run. The error handler is called with mutex_ held, so
// it must not call back into the service.
void PadBluetoothAudio::fail(const std::string& message) {
    failed_ = true;
    timer_ = false;
    {
        const std::lock_guard queued(pendingLock_);
        pending_.clear();
    }
    const std::string line =
        "Radio por el altavoz del mando (Bluetooth) desactivada: " + message + ". Sigue por los altavoces del equipo.\n";
    if (host_.error) host_.error(line);
    else std::fputs(line.c_str(), stderr);
}

uint32_t PadBluetoothAudio::Reports::crc32(std::span<const uint8_t> bytes) {
    uint32_t value = 0xFFFFFFFFu;
    // Counted first but not stored in the report.
    feed(value, 0xA2);
    for (const uint8_t b : bytes) feed(value, b);
    return ~value;
}

const std::vector<uint8_t>& PadBluetoothAudio::Reports::stateSnapshot() {
    static const std::vector<uint8_t> snapshot = [] {
        std::vector<uint8_t> s(63, 0);
        const uint8_t head[] = {0xFD, 0xE3, 0x00, 0x00, 0x7F, 0x64, 0x00, 0x09, 0x00, 0x10};
        const uint8_t tail[] = {0x0A, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF};
        std::copy(std::begin(head), std::end(head), s.begin());
        // Lands at offsets 37 to 46; the bytes between the two runs and after the second stay 0.
        std::copy(std::begin(tail), std::end(tail), s.begin() + 37);
        return s;
    }();
    return snapshot;
}

// Truncates rather than rounds: 0.559 gives 55.
uint8_t PadBluetoothAudio::Reports::volumeByte(float volume) {
    if (volume >= 1) return 100;
    const float v = (volume >= 0 ? volume : 0.0f) * 100.0f;  // NaN lands here and gives 0
    return v >= 0 && v < 100 ? uint8_t(v) : 0;
}

std::vector<uint8_t> PadBluetoothAudio::Reports::dualSenseSpeakerSetup(uint8_t seq, float volume) {
    std::vector<uint8_t> r(78, 0);
    r[0] = 0x31;
    // A sequence of 5 becomes 0x50.
    r[1] = uint8_t(seq << 4);
    r[2] = 0x10;
    r[3] = 0xA0;
    r[4] = 0x80;
    r[8] = volumeByte(volume);
    r[10] = 0x30;
    r[40] = 0x02;
    seal(r);
    return r;
}

std::vector<uint8_t> PadBluetoothAudio::Reports::dualSenseAudio(uint8_t seq, uint8_t counter, std::span<const uint8_t> opus, bool headset) {
    std::vector<uint8_t> r(398, 0);
    r[0] = 0x36;
    r[1] = uint8_t(seq << 4);
    r[2] = 0x91;
    r[3] = 0x07;
    r[4] = 0xFE;
    std::fill(r.begin() + 5, r.begin() + 10, uint8_t(0x40));
    r[10] = counter;
    r[11] = 0x90;
    r[12] = 0x3F;
    // The 63 bytes fill offsets 13 to 75, right up to the next field at 76.
    std::copy(stateSnapshot().begin(), stateSnapshot().end(), r.begin() + 13);
    r[76] = 0x92;
    r[77] = 0x40;
    r[142] = headset ? 0x96 : 0x93;
    r[143] = 0xC8;
    // The packet's room ends at 343, well before the CRC at 394. The byte above stays 0xC8 (200)
    // even when the packet is shorter.
    copyCut(r, 144, opus, 200);
    seal(r);
    return r;
}

std::vector<uint8_t> PadBluetoothAudio::Reports::ds4AudioSetup(float volume) {
    std::vector<uint8_t> r(78, 0);
    r[0] = 0x11;
    r[1] = 0xC0;
    r[2] = 0x20;
    r[3] = 0xF0;
    r[21] = 0x43;
    r[22] = 0x43;
    r[24] = volumeByte(volume);
    r[25] = 0x85;
    seal(r);
    return r;
}

std::vector<uint8_t> PadBluetoothAudio::Reports::ds4Audio(uint16_t frame, std::span<const uint8_t> sbc) {
    std::vector<uint8_t> r(270, 0);
    r[0] = 0x14;
    r[1] = 0x40;
    r[2] = 0xA0;
    // Low byte first: frame 0x0102 is stored as 02 01.
    r[3] = uint8_t(frame);
    r[4] = uint8_t(frame >> 8);
    r[5] = 0x02;
    // Two frames from the default encoder settings are 2 × 112 = 224 bytes, exactly this room.
    copyCut(r, 6, sbc, 224);
    seal(r);
    return r;
}

}  // namespace sorvanne
