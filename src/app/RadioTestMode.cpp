/*
 * Checks the radio's speech data in two passes and turns the outcome into an exit status. The
 * first decodes a repeatable choice of clips, compares their lengths with the index and, where
 * vgmstream and the speech file are at hand, their samples with that decoder's. The second asks
 * the library for a line for each test event, decodes its clips, passes them through the radio's
 * signal processing and writes a WAV. One generator serves both passes, so the clip draws come
 * before whatever the lines and transmissions take from it. Missing data or an output folder that
 * is not there ends the run before any clip is decoded.
 */
#include "app/RadioTestMode.h"

#include "app/AudioTests.h"
#include "app/WindowlessRun.h"
#include "audio/radio/PoliceRadio.h"
#include "audio/radio/RadioDSP.h"
#include "audio/radio/RadioLibrary.h"
#include "core/FileRead.h"
#include "core/FileWrite.h"
#include "platform/Dispatch.h"
#include "platform/MappedFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <type_traits>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;

constexpr int kDrawnClips = 37;
// Added to the 37 drawn clips, these make 40. The last needs an index of at least 2400 clips; a
// shorter one is counted as an error.
constexpr int kFixedClips[] = {0, 100, 2399};
// Bytes before the first sample in a plain PCM WAV file.
constexpr int64_t kWavHeader = 44;

// What is asked of RadioLibrary::line for one event; the parameters may be empty.
struct TestEvent {
    const char* name;
    RadioParams params;
};
const TestEvent kEvents[] = {
    {"InitPursuit", {{2, 0}}},  {"CallForBU", {{2, 0}, {3, 3}}}, {"HeatJump", {{2, 1}}},  {"CallForRB", {{2, 0}, {3, 1}}},
    {"RBApproach", {{2, 1}}},   {"LostVisual", {{2, 0}}},        {"RegainVisual", {{2, 1}}}, {"LostSuspect", {{2, 0}}},
    {"Arrest", {{2, 1}}},       {"DispArrestReply", {}},         {"Disp911Report", {{3, 0}}}, {"PursuitUpdateRep", {}},
};

// Numbers and strings share this template: {12, 7} with "+" gives "12+7". The compile-time branch
// matters, since to_string does not accept a string and += would append a number as a character.
template <class List>
std::string joined(const List& parts, const std::string& separator) {
    std::string out;
    bool first = true;
    for (const auto& part : parts) {
        if (!first) out += separator;
        first = false;
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(part)>>) out += std::to_string(part);
        else out += part;
    }
    return out;
}

// Running totals over the clips compared, counted in frames; largest is in steps of a 16-bit
// sample.
struct Comparison {
    int64_t compared = 0, different = 0;
    int largest = 0;
};

// The outside decoder's output of one clip against ours: the mean of its channels per frame.
void compareClip(const fs::path& program, std::span<const uint8_t> big, const std::vector<int64_t>& entry,
                 const std::vector<float>& ours, const fs::path& folder, Comparison& c) {
    // The same two names serve clip after clip. The old WAV goes first, so a decoder that fails
    // leaves nothing to read instead of the previous clip's sound.
    const fs::path asf = folder / "c.asf", wav = folder / "c.wav";
    std::error_code error;
    fs::remove(wav, error);
    // entry[0] is the clip's byte offset in the speech file and entry[1] its length. An offset
    // outside the file skips the decoder, and the read below then finds no WAV.
    if (entry[0] >= 0 && entry[1] >= 0 && entry[0] < int64_t(big.size())) {
        // A length running past the end is cut: offset 900 and length 200 in a file of 1000 bytes
        // write 100.
        const int64_t length = std::min(entry[1], int64_t(big.size()) - entry[0]);
        std::ofstream(asf, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(big.data() + entry[0]), std::streamsize(length));
        AudioTests::runProgram(program, {"-o", wav.string(), asf.string()});
    }
    const std::optional<std::vector<uint8_t>> bytes = readFile(wav);
    if (bytes && int64_t(bytes->size()) > kWavHeader) {
        // Byte 22 holds the low byte of the WAV's channel count; the floor of 1 keeps the division
        // below from dividing by zero.
        const int channels = std::max<int>((*bytes)[22], 1);
        const int64_t values = (int64_t(bytes->size()) - kWavHeader) / 2;
        // Only the frames both sides have are compared. A wrong length is caught by the caller's
        // check against the index.
        const int64_t frames = std::min(values / channels, int64_t(ours.size()));
        for (int64_t i = 0; i < frames; ++i) {
            double sum = 0;
            for (int k = 0; k < channels; ++k) {
                const uint8_t* p = bytes->data() + kWavHeader + 2 * (i * channels + k);
                // Samples are little-endian and signed: bytes 00 80 make 0x8000, which reads as
                // -32768.
                sum += int16_t(uint16_t(p[0] | p[1] << 8));
            }
            // Ours is scaled to 16-bit steps before the subtraction. With 0.5 here, 16384, and
            // channels of 16380 and 16386, mean 16383, the difference is 1.
            const int d = int(std::lround(std::fabs(double(ours[size_t(i)]) * 32768.0 - sum / channels)));
            ++c.compared;
            if (d > 0) ++c.different;
            c.largest = std::max(c.largest, d);
        }
    }
    fs::remove(asf, error);
    fs::remove(wav, error);
}

}  // namespace

int runRadioTest(const Options& options) {
    const DataLocator::Found found = WindowlessRun::findData(options.data, std::nullopt);
    std::string why;
    const std::shared_ptr<RadioLibrary> library = found.root ? RadioLibrary::load(*found.root, &why) : nullptr;
    if (!library) {
        // Copied because the radio folder is added to the places listed when a data root was
        // found.
        std::vector<std::string> searched = found.searched;
        if (found.root) searched.push_back((*found.root / "radio").string());
        std::error_code error;
        // Radio data that is there but unusable is named with its fault first.
        if (found.root && fs::exists(*found.root / "radio", error)) std::fprintf(stderr, "%s: sin radio\n", why.c_str());
        std::fprintf(stderr, "No hay radio/ en los datos. Buscado en:\n%s\nConvierte con: sorvanne-convert radio "
                             "<imagen del disco> <carpeta de datos>\n",
                     joined(searched, "\n").c_str());
        return 1;
    }
    const fs::path root = *found.root;
    const fs::path folder = AudioTests::outDir("radio-test");
    std::error_code unmade;
    if (!fs::is_directory(folder, unmade)) {
        // Told before the clips are decoded: nothing of this run could be kept.
        fs::create_directories(folder, unmade);
        std::fprintf(stderr, "Radio: no se pudo crear la carpeta %s: %s\n", folder.c_str(),
                     systemReason(unmade ? unmade.value() : ENOTDIR).c_str());
        return 1;
    }
    const RadioLibrary::Index& index = library->index();
    std::printf("Radio: %zu clips (%s), %zu bancos, %zu eventos, %d voces · %s\n", index.clips.size(),
                library->lang().c_str(), index.banks.size(), index.events.size(), library->voices(), root.c_str());

    // Without the decoder big stays null and the comparison keeps its zeros, which the exit status
    // accepts.
    const std::optional<fs::path> program = AudioTests::vgmstream();
    std::shared_ptr<const platform::MappedFile> big;
    if (program) big = platform::MappedFile::open(root / "radio" / "COPSPEECH.BIG");

    // The fixed seed repeats the choice of clips from run to run. The generator is handed on to
    // the event lines and transmissions, so an extra draw here would shift what they receive.
    SplitMix rng(7);
    std::vector<int> chosen;
    for (int k = 0; k < kDrawnClips; ++k) {
        const uint64_t r = rng.next();
        // The remainder keeps the draw inside the index: 5003 with 2400 clips gives 203. An empty
        // index gives 0 instead of a division by zero. A clip may be drawn twice.
        chosen.push_back(index.clips.empty() ? 0 : int(r % index.clips.size()));
    }
    chosen.insert(chosen.end(), std::begin(kFixedClips), std::end(kFixedClips));
    int wrong = 0;
    Comparison comparison;
    const double start = platform::mediaTime();
    for (const int c : chosen) {
        const std::vector<float> samples = library->samples(c);
        // An index shorter than the clips checked, or an entry without its count, cannot agree.
        if (size_t(c) >= index.clips.size()) {
            ++wrong;
            std::printf("  clip %d: no está en el índice (%zu clips)\n", c, index.clips.size());
            continue;
        }
        const std::vector<int64_t>& entry = index.clips[size_t(c)];
        if (entry.size() < 3) {
            ++wrong;
            std::printf("  clip %d: %zu muestras, el índice no da su longitud\n", c, samples.size());
            continue;
        }
        // A wrong length is counted, but the samples are still compared over the part both sides
        // have.
        if (int64_t(samples.size()) != entry[2]) {
            ++wrong;
            std::printf("  clip %d: %zu muestras, el índice dice %lld\n", c, samples.size(), (long long)entry[2]);
        }
        // big is opened only when the decoder was found, so program holds a value here.
        if (big) compareClip(*program, big->bytes(), entry, samples, folder, comparison);
    }
    std::printf("  %zu clips decodificados en %.2f s · longitudes erróneas: %d\n", chosen.size(),
                platform::mediaTime() - start, wrong);
    // The percentage divides by at least 1, so a run with no frame compared prints 0.00.
    if (program)
        std::printf("  contra vgmstream: %lld muestras, distintas %lld (%.2f %%), diferencia máx. %d (estéreo: media de "
                    "canales)\n",
                    (long long)comparison.compared, (long long)comparison.different,
                    double(comparison.different) * 100 / double(std::max<int64_t>(comparison.compared, 1)),
                    comparison.largest);
    else std::printf("  (sin vgmstream-cli: no se compara)\n");
    std::fflush(stdout);

    PoliceRadio& radio = PoliceRadio::shared(options.arguments);
    // Set before attach, so the shared radio is already silent when it receives its data.
    radio.silent = true;
    radio.attach(root);

    std::vector<std::string> missing;
    bool unwritten = false;
    for (const TestEvent& event : kEvents) {
        // An event without a line is remembered and skipped; one such event is enough for exit
        // status 1.
        const std::optional<std::vector<int>> clips = library->line(event.name, 2, event.params, rng);
        if (!clips) {
            missing.push_back(event.name);
            continue;
        }
        std::vector<std::vector<float>> decoded;
        for (const int clip : *clips) decoded.push_back(library->samples(clip));
        // The clips go in at the index's sample rate; the result is written and timed at
        // RadioDSP::kRate.
        const std::vector<float> signal = RadioDSP::transmission(decoded, index.sampleRate, rng);
        float peak = 0;
        for (const float x : signal) peak = std::max(peak, std::fabs(x));
        // After the first file that cannot be written the rest are not tried: one line says it.
        if (!unwritten && !AudioTests::writeWav(signal, 1, RadioDSP::kRate, 32768, folder / (std::string(event.name) + ".wav")))
            unwritten = true;
        std::printf("  %-18s %zu trozo(s) %s · %.2f s · pico %.2f\n", event.name, clips->size(),
                    joined(*clips, "+").c_str(), double(signal.size()) / RadioDSP::kRate, double(peak));
    }
    if (!missing.empty()) std::printf("  sin línea: %s\n", joined(missing, ", ").c_str());
    if (!unwritten) std::printf("WAV → %s\n", folder.c_str());
    std::fflush(stdout);
    // A difference of one 16-bit step from the outside decoder is accepted as rounding; two or
    // more fail the run.
    return wrong == 0 && missing.empty() && !unwritten && comparison.largest < 2 ? 0 : 1;
}

}  // namespace sorvanne
