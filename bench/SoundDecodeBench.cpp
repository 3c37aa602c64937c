/*
 * Times audio decoding on sample files read before the timed loops, so disk access is not
 * measured. The two block codecs share one helper that takes the decoder as a function pointer and
 * reuses one output buffer, while the engine bank is parsed afresh on every iteration. A sample
 * that comes back empty, or a bank that does not parse, ends its benchmark with an error.
 */
#include "audio/sfx/SFXCodec.h"
#include "audio/sfx/VarnoData.h"
#include "core/FileRead.h"

#include <benchmark/benchmark.h>

namespace {

const std::filesystem::path kSound = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680/sound";

std::vector<uint8_t> soundFile(const char* name) { return sorvanne::readFile(kSound / name).value_or(std::vector<uint8_t>{}); }

// A whole sample bank decoded as one run of blocks: every block of it is of the bank's codec.
void decodeBank(benchmark::State& state, const char* name, int64_t blockBytes,
                void (*decode)(std::span<const uint8_t>, int64_t, std::span<int16_t>)) {
    const std::vector<uint8_t> bank = soundFile(name);
    if (bank.empty()) {
        state.SkipWithError("falta el banco de muestra");
        return;
    }
    // A block yields 28 samples: 1,600 bytes in blocks of 16 make 100 blocks and 2,800 samples.
    // The division drops a partial last block.
    std::vector<int16_t> out(bank.size() / size_t(blockBytes) * 28);
    for (auto _ : state) {
        decode(bank, 0, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_DecodeVAG(benchmark::State& state) { decodeBank(state, "IG_GLOBAL/SIREN_MB.ABK", 16, sorvanne::SFXCodec::vag); }
BENCHMARK(BM_DecodeVAG);

void BM_DecodeMarothXAv2(benchmark::State& state) {
    decodeBank(state, "TURBO/TURBO_MED_0_MB.ABK", 15, sorvanne::SFXCodec::marothXaV2);
}
BENCHMARK(BM_DecodeMarothXAv2);

// An engine bank parsed: its tables checked and every sample decoded.
void BM_ParseVrno2(benchmark::State& state) {
    const std::vector<uint8_t> file = soundFile("VARNO/V8_ACCEL.VRN");
    const auto bank = sorvanne::VarnoData::parse(file);
    if (!bank) {
        state.SkipWithError("falta el banco de motor de muestra");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(sorvanne::VarnoData::parse(file));
    state.SetItemsProcessed(int64_t(state.iterations()) * bank->sampleCount);
}
BENCHMARK(BM_ParseVrno2);

}  // namespace
