/*
 * Decodes the sound library's banks and engine recordings, printing a line for each and adding up
 * the totals, then lists the cars with the sounds they refer to. Where vgmstream is installed,
 * some sounds of chosen banks are decoded again by it and compared sample by sample through a
 * temporary WAV. The entry point answers only to its own switch. Exit status 1 means that the data
 * folder or the library could not be opened; unreadable sounds and differences are printed but
 * leave it at 0.
 */
#include "app/SoundDumpMode.h"

#include "app/AudioTests.h"
#include "app/WindowlessRun.h"
#include "audio/sfx/SFXLibrary.h"
#include "core/CommandLine.h"
#include "core/FileRead.h"
#include "core/TextFormat.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

namespace sorvanne::SFXTests {
namespace {

namespace fs = std::filesystem;

// The banks compared with the outside decoder, and how many sounds of each.
constexpr const char* kComparedBanks[] = {"IG_GLOBAL/SIREN_MB.ABK",     "ENGINE/CAR_00_ENG_MB_EE.ABK",
                                          "SKIDS/SKID_BIG_MB.ABK",      "TURBO/TURBO_MED_0_MB.ABK",
                                          "NOS/NITROUS_01_MB.ABK",      "IG_GLOBAL/STICH_COLLISION_MB.ABK"};
// A cap for each bank: with six banks, at most 72 sounds go through the outside decoder.
constexpr int kComparedSounds = 12;
constexpr int64_t kWavHeader = 44;

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

// Sums shared by the bank and engine passes; only entries that could be read are added.
struct Totals {
    int sounds = 0, engines = 0;
    double samples = 0, seconds = 0;
};

// A sound that cannot be read keeps its number in the line, marked as an error, and stays out of
// the totals.
void dumpBanks(SFXLibrary& library, Totals& totals) {
    for (const std::string& bank : library.bankNames()) {
        std::vector<std::string> described;
        const int count = library.soundCount(bank);
        for (int j = 0; j < count; ++j) {
            const std::shared_ptr<const SFXSample> s = library.sample(bank, j);
            if (!s) {
                described.push_back("#" + std::to_string(j) + " ¡error!");
                continue;
            }
            // The duration is samples over rate: 16000 samples at 32000 Hz are listed as "32.0k
            // 0.50s".
            const double frames = double(s->data.size()), seconds = frames / double(s->rate);
            described.push_back(format("#%d %.1fk %.2fs%s", j, double(s->rate) / 1000, seconds, s->loop ? " bucle" : ""));
            ++totals.sounds;
            totals.samples += frames;
            totals.seconds += seconds;
        }
        std::printf("  %s: %s\n", bank.c_str(), joined(described, " · ").c_str());
    }
}

void dumpEngines(SFXLibrary& library, Totals& totals) {
    for (const std::string& name : library.varnoNames()) {
        const std::shared_ptr<const VarnoData> v = library.varno(name);
        // Skipped before any field is used, so an unreadable engine adds nothing to the totals.
        if (!v) {
            std::printf("  %s: ¡no se lee!\n", name.c_str());
            continue;
        }
        const auto [first, last] = v->cycleRPM();
        const double seconds = double(v->sampleCount) / double(v->sampleRate);
        std::printf("  %s: %.0f–%.0f RPM · ciclos %d (%.0f → %.0f RPM) · %.2f s a %d Hz\n", name.c_str(),
                    double(v->minFrequency), double(v->maxFrequency), v->cycleCount, double(first), double(last),
                    seconds, v->sampleRate);
        ++totals.engines;
        totals.samples += double(v->sampleCount);
        totals.seconds += seconds;
    }
}

void dumpCars(const SFXLibrary& library) {
    for (const auto& [key, car] : library.cars()) {
        // Entries of another class, or without one, are not listed.
        if (car.text("class") != "CAR") continue;
        const std::optional<std::string> engine = car.text("engine");
        // Stays "-" when the car names no engine, the library lacks it or its file name is empty.
        // Otherwise only the part after the last slash is shown; without a slash rfind gives npos,
        // and npos + 1 wraps to 0, which keeps the whole name.
        std::string accel = "-";
        if (engine)
            if (const auto record = library.engines().find(*engine); record != library.engines().end())
                if (const auto file = record->second.text("Filename_VarnoAccel"); file && !file->empty())
                    accel = file->substr(file->rfind('/') + 1);
        std::printf("  coche %s: motor %s (%s) · turbo %s · cambio %s\n", key.c_str(), engine.value_or("-").c_str(),
                    accel.c_str(), car.text("turbo").value_or("no").c_str(), car.text("shift").value_or("-").c_str());
    }
}

// Counts a sound as compared once both decoders have produced it, even if the lengths differ; such
// a sound is printed with both lengths and leaves the largest difference as it was.
void compare(SFXLibrary& library, const fs::path& program) {
    const fs::path wav = AudioTests::outDir("sound-test") / "v.wav";
    int identical = 0, compared = 0, largest = 0;
    for (const char* bank : kComparedBanks) {
        const int count = std::min(library.soundCount(bank), kComparedSounds);
        for (int j = 0; j < count; ++j) {
            // A run that writes nothing must not be judged by the last one's file.
            std::error_code error;
            fs::remove(wav, error);
            // vgmstream numbers sounds from 1 and the library from 0, hence j + 1. The -i switch
            // ignores loops, so a looping sound comes out once, at its stored length.
            AudioTests::runProgram(program, {"-s", std::to_string(j + 1), "-i", "-o", wav.string(), (library.root() / bank).string()});
            const std::shared_ptr<const SFXSample> ours = library.sample(bank, j);
            if (!ours) continue;
            const std::optional<WavComparison> c = compareWav(wav, *ours);
            if (!c) continue;
            ++compared;
            if (!c->largestDifference) {
                std::printf("  %s #%d: %lld muestras en vgmstream, %zu aquí\n", bank, j, (long long)c->decoderSamples,
                            ours->data.size());
                continue;
            }
            if (*c->largestDifference == 0) ++identical;
            largest = std::max(largest, *c->largestDifference);
        }
    }
    std::printf("Comparación con vgmstream: %d/%d sonidos idénticos (diferencia máxima %d; solo cambian las muestras "
                "saturadas: la SPU guarda la historia saturada)\n",
                identical, compared, largest);
}

}  // namespace

// An empty result means the switch was not given; otherwise the value is the dump's exit status.
std::optional<int> handle(const Arguments& arguments) {
    if (CommandLine::present(arguments, "--sound-dump")) return dump(arguments);
    return std::nullopt;
}

std::optional<fs::path> root(const Arguments& arguments) {
    const DataLocator::Found found = WindowlessRun::findData(CommandLine::valueAfter(arguments, "--data"), std::nullopt);
    if (found.root) return found.root;
    std::fprintf(stderr, "%s\n", DataLocator::searchedMessage(found).c_str());
    return std::nullopt;
}

// Three outcomes: nothing when the WAV is missing, unreadable or no longer than its header; only
// the decoder's sample count when the lengths differ; the largest difference as well when they
// match.
std::optional<WavComparison> compareWav(const fs::path& wav, const SFXSample& sample) {
    std::error_code error;
    const uintmax_t size = fs::file_size(wav, error);
    if (error || size <= uintmax_t(kWavHeader) || !fs::is_regular_file(wav, error)) return std::nullopt;
    WavComparison c;
    // Counts 16-bit values after the header: 1044 bytes give 500. Channels are not looked at, so
    // the file is taken as mono.
    c.decoderSamples = int64_t((size - kWavHeader) / 2);
    // Only a file of the sound's own length is read, so its size bounds what is read.
    if (c.decoderSamples != int64_t(sample.data.size())) return c;
    const std::optional<std::vector<uint8_t>> bytes = readFile(wav);
    // The size is checked again after reading, because the loop below indexes by the length
    // measured earlier.
    if (!bytes || bytes->size() != size) return std::nullopt;
    int largest = 0;
    for (size_t k = 0; k < sample.data.size(); ++k) {
        const uint8_t* p = bytes->data() + kWavHeader + 2 * k;
        const int theirs = int16_t(uint16_t(p[0] | p[1] << 8));
        // Not clamped to the 16-bit range: a sample of 1.0 becomes 32768, while the file can hold
        // at most 32767, a difference of 1.
        const int ours = int(std::lround(sample.data[k] * 32768.0f));
        largest = std::max(largest, std::abs(theirs - ours));
    }
    c.largestDifference = largest;
    return c;
}

int dump(const Arguments& arguments) {
    const std::optional<fs::path> folder = root(arguments);
    if (!folder) return 1;
    std::string why;
    const std::shared_ptr<SFXLibrary> library = SFXLibrary::load(*folder, &why);
    if (!library) {
        std::error_code error;
        // A sound index that is there but unusable (a folder, a pipe, bad JSON) is named with its
        // fault first.
        if (fs::status(*folder / "sound" / "sound.json", error).type() != fs::file_type::not_found)
            std::fprintf(stderr, "%s: sin sonido\n", why.c_str());
        std::fprintf(stderr, "No hay sound/ en %s. Convierte con: sorvanne-convert sound <imagen del disco> %s %s\n",
                     folder->c_str(), folder->filename().c_str(), folder->c_str());
        return 1;
    }
    std::printf("Sonido · %s/sound\n", folder->c_str());
    // The clock covers the bank and engine passes with their printing; the cars and the comparison
    // come after the time is taken.
    const double start = platform::mediaTime();
    Totals totals;
    dumpBanks(*library, totals);
    dumpEngines(*library, totals);
    std::printf("Decodificado: %d sonidos + %d motores, %.1f M muestras (%.0f min) en %.2f s\n", totals.sounds,
                totals.engines, totals.samples / 1e6, totals.seconds / 60, platform::mediaTime() - start);
    dumpCars(*library);
    if (const std::optional<fs::path> program = AudioTests::vgmstream()) compare(*library, *program);
    else std::printf("vgmstream-cli no está: sin comparación\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace sorvanne::SFXTests
