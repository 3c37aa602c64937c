#pragma once

#include "audio/pad/SBCEncoder.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace sorvanne::platform {
class OpusEncoder;
}

namespace sorvanne {

// Plays mono audio on the speaker of a DualSense or DualShock 4 connected over Bluetooth.
// The stream is cut into blocks on a strict clock, each block compressed (Opus for the DualSense,
// SBC for the DualShock 4) and sent as one HID output report.
class PadBluetoothAudio {
public:
    // The Bluetooth HID output reports that set up the pad's speaker and feed it audio. Every
    // report starts with its ID and ends with a CRC-32 over 0xA2 and the rest.
    struct Reports;

    enum class Kind { dualSense, dualShock4 };
    // "DualSense" or "DualShock 4", as user-facing lines print it.
    static const char* kindName(Kind kind);

    // One pad's way in: 0 when the report went out, else an error code.
    struct Link {
        virtual ~Link() = default;
        virtual int send(const std::vector<uint8_t>& report) = 0;
    };
    struct Pad {
        std::shared_ptr<Link> device;
        Kind kind = Kind::dualSense;
        std::string name;
    };

    // What the service asks of the HID layer; tests give their own.
    struct Host {
        std::function<bool()> open;                 // false: no pads can ever be seen
        std::function<uint32_t()> changes;          // grows when a device comes or goes
        std::function<std::vector<Pad>()> find;     // the Bluetooth speaker pads now connected
        std::function<void(const std::string&)> error = nullptr;  // standard error when unset
    };
    // Calls tick at a fixed period, from a thread of its own, until tick says false or stop().
    struct Clock {
        virtual ~Clock() = default;
        virtual void start(double period, std::function<bool()> tick) = 0;
        virtual void stop() = 0;
    };

    // The process's service, on SDL's hid devices and a thread sleeping to monotonic deadlines.
    static PadBluetoothAudio& shared();
    PadBluetoothAudio(Host host, std::unique_ptr<Clock> clock);
    ~PadBluetoothAudio();
    PadBluetoothAudio(const PadBluetoothAudio&) = delete;
    PadBluetoothAudio& operator=(const PadBluetoothAudio&) = delete;

    // Opens the HID layer and looks for pads; later calls do nothing.
    void start();
    // Rebuilds the pad list; a non-empty list clears a failure.
    void refresh();
    // refresh() when devices came or went since the last look.
    void refreshIfChanged();
    // Mono 48000 Hz samples, dropped without a pad or after a failure; returns at once.
    void play(const std::vector<float>& samples);

    std::vector<Pad> pads() const;
    bool failed() const;
    // Speaker level 0…1: scales the samples and goes into the set-up report.
    std::atomic<float> volume{0.8f};

    // The deadline (a count of periods from the start) of the report after report `sent`, which
    // went out `elapsed` seconds after the start: the next, or when that is already too near or
    // past, the first at least half a period away.
    static int64_t nextTick(int64_t sent, double elapsed, double period);

    static constexpr double dualSensePeriod = 512.0 / 48000.0;
    static constexpr double dualShock4Period = 0.008;

private:
    void startTimer();            // under mutex_
    bool tick(const Pad& pad);    // on the clock's thread; false stops the clock
    bool send(const Pad& pad, const std::vector<uint8_t>& report);  // under mutex_; false after fail
    void fail(const std::string& message);  // under mutex_

    Host host_;
    mutable std::mutex mutex_;  // everything below but `pending_`
    std::vector<Pad> pads_;
    bool failed_ = false;
    bool opened_ = false;
    bool timer_ = false;
    uint32_t seenChanges_ = 0;
    std::mutex pendingLock_;
    std::deque<float> pending_;  // taken from the front a block at a time
    uint8_t seq_ = 0;
    uint8_t counter_ = 0;
    uint16_t ds4Frame_ = 0;
    int idleTicks_ = 0;
    int preroll_ = 0;
    int failures_ = 0;
    std::unique_ptr<platform::OpusEncoder> opus_;
    SBCEncoder sbc_;
    // Last, so it stops first: no tick outlives the state it touches.
    std::unique_ptr<Clock> clock_;
};

struct PadBluetoothAudio::Reports {
    // The CRC-32 (ISO-HDLC) of the byte 0xA2 followed by `bytes`, bit by bit.
    static uint32_t crc32(std::span<const uint8_t> bytes);

    // The 63 bytes of pad state carried by every DualSense audio report.
    static const std::vector<uint8_t>& stateSnapshot();

    // 0…100 from a 0…1 volume; below 0 gives 0, 1 and above give 100.
    static uint8_t volumeByte(float volume);

    // Report 0x31 (78 bytes): DualSense speaker set-up. `seq` is 0…15.
    static std::vector<uint8_t> dualSenseSpeakerSetup(uint8_t seq, float volume);
    // Report 0x36 (398 bytes): one Opus packet, cut to 200 bytes.
    static std::vector<uint8_t> dualSenseAudio(uint8_t seq, uint8_t counter, std::span<const uint8_t> opus, bool headset);
    // Report 0x11 (78 bytes): DualShock 4 audio set-up.
    static std::vector<uint8_t> ds4AudioSetup(float volume);
    // Report 0x14 (270 bytes): SBC frames, cut to 224 bytes.
    static std::vector<uint8_t> ds4Audio(uint16_t frame, std::span<const uint8_t> sbc);
};

}  // namespace sorvanne
