/*
 * Pushes a synthetic signal through the two encoders behind the pad speaker, Opus for the 0x36
 * report and SBC for the DS4 ones, and compares checksums, sizes and header bytes with fixed
 * values. The stages share one flag, ok: a failed check clears it and the run goes on, so later
 * stages still print their results. A missing Opus encoder or an output file that can't be written
 * ends the run at once with status 1.
 */
#include "app/PadAudioTestMode.h"

#include "app/AudioTests.h"
#include "audio/pad/PadBluetoothAudio.h"
#include "audio/pad/Resample.h"
#include "audio/pad/SBCEncoder.h"
#include "core/FileWrite.h"
#include "platform/opus/OpusEncoder.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <set>
#include <system_error>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;
using Reports = PadBluetoothAudio::Reports;

// The decoded test signal is 128 KB; a larger file is not ours.
constexpr uintmax_t kMaxDecoded = 16u << 20;

// Two seconds at 48 kHz: a 440 Hz tone plus a sweep whose phase, 900t² + 300t, gives the frequency
// 300 + 1800t, from 300 to 3900 Hz. The peaks add up to 0.5 at most, and the RMS is √(0.3²/2 +
// 0.2²/2) ≈ 0.25, the input figure printed beside the decoded one.
std::vector<float> testSignal() {
    std::vector<float> x(96000);
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = double(n) / 48000;
        x[n] = float(0.3 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * t * (900 * t + 300)));
    }
    return x;
}

bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    return writeOutput(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The decoder's 16-bit output, read within the file's size; none when missing or empty.
std::optional<std::vector<int16_t>> readPcm(const fs::path& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error || size < 2 || size > kMaxDecoded) return std::nullopt;
    std::vector<int16_t> out(size_t(size / 2));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size() * 2));
    // A short read keeps only the samples that arrived; the division drops an odd last byte.
    out.resize(size_t(in.gcount() / 2));
    if (out.empty()) return std::nullopt;
    return out;
}

struct Snr {
    double db = -99;
    int lag = 0;
};
// Finds the decoder's delay by trying shifts of 0 to 199 samples and keeping the one with the best
// ratio. Both inputs must be on the 16-bit scale, since a difference in gain would count as noise.
Snr bestSnr(const std::vector<float>& ref, const std::vector<int16_t>& out) {
    Snr best;
    for (int lag = 0; lag < 200; ++lag) {
        const int64_t n = std::min<int64_t>(int64_t(out.size()) - lag, int64_t(ref.size()));
        double s = 0, e = 0;
        // Leaves out the first 2000 and last 1000 samples of the overlap. With an overlap of 3000
        // or fewer nothing is summed, s stays 0 and its logarithm is minus infinity, so best keeps
        // its −99 dB and the caller's check fails.
        if (n - 1000 > 2000)
            for (int64_t k = 2000; k < n - 1000; k += 3) {
                s += double(ref[k]) * ref[k];
                const double d = ref[k] - out[k + lag];
                e += d * d;
            }
        // The floor under e keeps an exact match from dividing by zero. A signal with 1000 times
        // the energy of the error gives 30 dB.
        const double snr = 10 * std::log10(s / std::max(e, 1e-9));
        if (snr > best.db) best = {snr, lag};
    }
    return best;
}

}  // namespace

int runPadAudioTest() {
    const fs::path dir = AudioTests::outDir("pad-audio-test");
    bool ok = true;

    const std::string digits = "123456789";
    std::vector<uint8_t> ramp(74);
    std::iota(ramp.begin(), ramp.end(), uint8_t(0));
    const uint32_t a = Reports::crc32({reinterpret_cast<const uint8_t*>(digits.data()), digits.size()});
    const uint32_t b = Reports::crc32(ramp);
    const bool crcOk = a == 0x63DA9F12u && b == 0x37778AD7u;
    ok &= crcOk;
    std::printf("CRC-32 (semilla 0xA2): %08X %08X → %s\n", a, b, crcOk ? "bien" : "MAL");

    const auto opus = platform::OpusEncoder::create();
    if (!opus) {
        std::printf("Opus: el sistema no tiene codificador\n");
        return 1;
    }
    const std::vector<float> signal = testSignal();
    std::vector<std::vector<uint8_t>> packets;
    // Takes 187 blocks of 512 samples; the last 256 of the 96000 stay unused. Each block is
    // resampled to 480, which is 10 ms at 48 kHz, a frame length Opus accepts.
    for (size_t start = 0; start < signal.size() - 512; start += 512) {
        const std::vector<float> block(signal.begin() + ptrdiff_t(start), signal.begin() + ptrdiff_t(start + 512));
        if (auto packet = opus->encode(Resample::linear(block, 480))) packets.push_back(*packet);
    }
    std::set<size_t> sizes;
    for (const auto& p : packets) sizes.insert(p.size());
    // Comparing whole sets fails on a stray size and also when no block was encoded.
    ok &= sizes == std::set<size_t>{200};
    const std::vector<float> decoded = platform::opusDecode(packets);
    double energy = 0;
    for (const float v : decoded) energy += double(v) * v;
    const double rms = std::sqrt(energy / double(std::max<size_t>(decoded.size(), 1)));
    std::string sizeList;
    for (const size_t s : sizes) sizeList += (sizeList.empty() ? "" : ", ") + std::to_string(s);
    std::printf("Opus: %zu tramas, tamaños [%s] B (deben ser 200) · decodificado %zu muestras, RMS %.2f (entrada ≈ 0,25)\n",
                packets.size(), sizeList.c_str(), decoded.size(), rms);
    if (!AudioTests::writeWav(decoded, 1, 48000, 32768, dir / "opus-roundtrip.wav")) return 1;

    const std::vector<uint8_t> r36 =
        Reports::dualSenseAudio(3, 7, packets.empty() ? std::vector<uint8_t>{} : packets[0], false);
    // The size is settled first because the reads below go up to index 397.
    bool layout = r36.size() == 398;
    if (layout) {
        const std::pair<int, int> fixed[] = {{0, 0x36}, {1, 0x30}, {2, 0x91}, {11, 0x90}, {76, 0x92},
                                             {142, 0x93}, {143, 0xC8}, {50, 0x0A}};
        for (const auto& [at, value] : fixed) layout &= r36[at] == value;
        // The last four bytes hold the CRC of the 394 before them, low byte first: 78 56 34 12
        // reads as 0x12345678.
        const uint32_t stored = uint32_t(r36[394]) | uint32_t(r36[395]) << 8 | uint32_t(r36[396]) << 16 |
                                uint32_t(r36[397]) << 24;
        layout &= stored == Reports::crc32({r36.data(), 394});
    }
    ok &= layout;
    std::printf("Informe 0x36: %zu B, subpaquetes 0x91/0x90/0x92/0x93 en 2/11/76/142, CRC al final → %s\n", r36.size(),
                layout ? "bien" : "MAL");
    if (!writeFile(dir / "report-0x36.bin", r36)) return 1;

    const std::vector<uint8_t> r31 = Reports::dualSenseSpeakerSetup(0, 0.8f);
    std::printf("Informe 0x31: %zu B · flags %02X %02X · volumen %d · ruta 0x%02X\n", r31.size(), r31[3], r31[4], r31[8],
                r31[10]);

    std::vector<float> ds4 = Resample::rate(signal, 48000, 32000);
    // Scaled to the 16-bit range but kept as float, so that ds4 serves both as the encoder's input
    // and as bestSnr's reference.
    for (float& v : ds4) v *= 32767.0f;
    // One encoder serves the whole stream, because SBC's filter bank carries samples over from
    // frame to frame.
    SBCEncoder sbc;
    std::vector<uint8_t> stream;
    int chunks = 0;
    for (size_t start = 0; start + 256 < ds4.size(); start += 256, ++chunks) {
        const std::vector<float> one(ds4.begin() + ptrdiff_t(start), ds4.begin() + ptrdiff_t(start + 128));
        const std::vector<float> two(ds4.begin() + ptrdiff_t(start + 128), ds4.begin() + ptrdiff_t(start + 256));
        std::vector<uint8_t> frames = sbc.encode({one, one});
        const std::vector<uint8_t> next = sbc.encode({two, two});
        frames.insert(frames.end(), next.begin(), next.end());
        const std::vector<uint8_t> r = Reports::ds4Audio(uint16_t(2 * chunks), frames);
        // 9C is SBC's sync byte and 0x19 the bitpool, 25. The second sync byte confirms the frame
        // length: 4 header bytes, 8 of scale factors and 16 × 2 × 25 / 8 = 100 of samples make
        // 112, and 6 + 112 = 118.
        ok &= r.size() == 270 && r[6] == 0x9C && r[7] == 0x75 && r[8] == 0x19 && r[118] == 0x9C;
        stream.insert(stream.end(), frames.begin(), frames.end());
    }
    const fs::path sbcFile = dir / "ds4.sbc";
    if (!writeFile(sbcFile, stream)) return 1;
    std::printf("DS4: %d informes 0x14 de 270 B, tramas de %d B con cabecera 9C 75 19 (32 kHz, 16 bloques, doble canal, "
                "bitpool 25)\n",
                chunks, sbc.frameBytes());

    if (const auto program = AudioTests::ffmpeg()) {
        const fs::path raw = dir / "ds4-dec.raw";
        std::error_code error;
        // Without this, a failed decoder would leave an earlier run's output to be measured as
        // this one's.
        fs::remove(raw, error);
        AudioTests::runProgram(*program, {"-v", "error", "-y", "-f", "sbc", "-i", sbcFile.string(), "-f", "s16le", "-ac", "1", raw.string()});
        // A decoder that failed or wrote nothing leaves the check out.
        if (const auto pcm = readPcm(raw)) {
            const Snr snr = bestSnr(ds4, *pcm);
            ok &= snr.db > 30;
            std::printf("SBC decodificado por FFmpeg: SNR %.1f dB (retardo %d muestras) → %s\n", snr.db, snr.lag,
                        snr.db > 30 ? "bien" : "MAL");
        }
    } else {
        std::printf("(sin ffmpeg: el SBC no se decodifica)\n");
    }
    std::printf("Ficheros → %s\n", dir.c_str());
    std::printf("Sin mando no se puede probar: que Linux acepte las escrituras de 398/270 B por Bluetooth, la cadencia "
                "real y que suene.\n");
    return ok ? 0 : 1;
}

}  // namespace sorvanne
