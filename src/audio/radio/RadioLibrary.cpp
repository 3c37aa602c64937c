/*
 * Turns an event name into clip numbers and clip numbers into samples. load() reads radio.json,
 * maps COPSPEECH.BIG and groups the banks by phrase and the events by name. line() selects a
 * wording whose conditions fit the params, and assemble() picks one bank and one variant for each
 * of its pieces. samples() later decodes a clip from the mapped file. After load() this code only
 * reads the index, so cacheLock_ covers just the cache of decoded clips, which may be asked for
 * from several threads.
 */
#include "audio/radio/RadioLibrary.h"

#include "audio/radio/RadioDSP.h"
#include "audio/radio/Sibilon.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonRead.h"
#include "core/Warn.h"
#include "platform/MappedFile.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>
#include <string>

namespace sorvanne {
namespace {

using JsonRead::Reader;
namespace as = JsonRead::as;

// Each entry of cond is itself a list, a key followed by a bit mask. Its length is not checked
// here, so passes() and assemble() both cope with short ones.
RadioLibrary::Piece readPiece(const Reader& r) {
    return {r.integer("phrase"), r.boolean("speaker"), r.list("cond", JsonRead::each(as::whole))};
}

RadioLibrary::Event readEvent(const Reader& r) {
    RadioLibrary::Event e;
    e.id = r.integer("id");
    e.name = r.string("name");
    e.priority = r.integer("priority");
    e.params = r.integer("params");
    e.alts = r.list("alts", JsonRead::each(JsonRead::conversion(readPiece)));
    return e;
}

// A bank covers the clips from first to first + count - 1. `values`, when present, holds one row
// per variant, with a column for each condition of the piece.
RadioLibrary::Bank readBank(const Reader& r) {
    RadioLibrary::Bank b;
    b.phrase = r.integer("phrase");
    b.key = r.integer("key");
    b.first = r.integer("first");
    b.count = r.integer("count");
    b.dims = r.integer("dims");
    b.values = r.optional("values", JsonRead::each(JsonRead::each(as::whole)));
    return b;
}

RadioLibrary::Index readIndex(const JsonRead::Json& json, const std::string& file) {
    const Reader r = Reader::file(json, file);
    RadioLibrary::Index index;
    index.lang = r.string("lang");
    index.sampleRate = r.get("sampleRate", as::whole);
    index.clips = r.list("clips", JsonRead::each(as::whole));
    index.banks = r.list("banks", readBank);
    index.events = r.list("events", readEvent);
    return index;
}

// A condition passes when the line has no value for its key, or a value whose bit is set in the
// mask (the sign bit standing for every value from 64 on).
bool passes(const std::vector<int64_t>& condition, const RadioParams& params) {
    // An empty condition, or a key no int can hold, can match no param and so restricts nothing.
    if (condition.empty() || condition[0] < INT_MIN || condition[0] > INT_MAX) return true;
    const auto found = params.find(int(condition[0]));
    if (found == params.end()) return true;
    const int v = found->second;
    const int64_t mask = condition.size() > 1 ? condition[1] : 0;
    if (v < 0) return false;
    if (v >= 64) return mask < 0;
    // Mask 6 is binary 110: values 1 and 2 pass, 0 and 3 do not. A missing mask counts as 0 and
    // refuses any value the line gives.
    return (uint64_t(mask) >> v & 1) != 0;
}

}  // namespace

// Returns null when the JSON, the index or the speech file cannot be read, with the reason in
// `why` if the caller passed one. A bad sample rate or bank is only warned about, and the library
// still loads.
std::shared_ptr<RadioLibrary> RadioLibrary::load(const std::filesystem::path& root, std::string* why) {
    const std::filesystem::path folder = root / "radio", json = folder / "radio.json", bigPath = folder / "COPSPEECH.BIG";
    std::shared_ptr<RadioLibrary> library(new RadioLibrary);
    JsonRead::Json tree;
    try {
        const std::vector<uint8_t> bytes = readFileOrThrow(json);
        tree = JsonRead::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), json.string());
    } catch (const Error& e) {
        if (why) *why = e.what();
        return nullptr;
    }
    try {
        library->index_ = readIndex(tree, "el archivo");
    } catch (const Error& e) {
        // The reader's message names just the place inside the index, so the path is put in front.
        if (why) *why = json.string() + ": " + e.what();
        return nullptr;
    }
    // No clip plays at 0 Hz or below: they are taken at the rate the radio plays, unresampled.
    if (library->index_.sampleRate <= 0) {
        // Told once a file: the radio test and the radio each open the library.
        static std::mutex lock;
        static std::set<std::string> told;
        const std::string line = json.string() + ": sampleRate " + std::to_string(library->index_.sampleRate) +
                                 " no es una frecuencia; los clips se toman a " + std::to_string(RadioDSP::kRate) + " Hz";
        bool first;
        {
            // The lock covers the shared set alone; the warning is issued after it is released.
            const std::lock_guard guard(lock);
            first = told.insert(line).second;
        }
        if (first) warn(line);
        // The rate is positive from here on, and PoliceRadio::say() divides by it.
        library->index_.sampleRate = RadioDSP::kRate;
    }
    library->big_ = platform::MappedFile::open(bigPath);
    if (!library->big_) {
        if (why) *why = "no se pudo abrir " + bigPath.string();
        return nullptr;
    }
    // Every bank is its phrase's, whatever it holds: what cannot sound is told once here, and its
    // lines stay silent where it falls.
    const int64_t clipCount = int64_t(library->index_.clips.size());
    for (size_t b = 0; b < library->index_.banks.size(); ++b) {
        const Bank& bank = library->index_.banks[b];
        const std::string place = json.string() + ": banks[" + std::to_string(b) + "]: ";
        if (bank.count < 0)
            warn(place + "count " + std::to_string(bank.count) + " no puede ser negativo; una frase que lo elija no se dice");
        else if (bank.first < 0 || int64_t(bank.first) + bank.count > clipCount)
            warn(place + "sus clips " + std::to_string(bank.first) + "…" + std::to_string(int64_t(bank.first) + bank.count - 1) +
                 " no están en la tabla de " + std::to_string(clipCount) + " clips; suenan en silencio");
        // Banks keep their file order within a phrase. assemble() maps a voice to a position in
        // this list, so another order would change who speaks.
        library->banksByPhrase_[bank.phrase].push_back(int(b));
    }
    // When two events share a name, the later one in the file replaces the earlier.
    for (const Event& event : library->index_.events) library->eventsByName_.insert_or_assign(event.name, event);
    return library;
}

// Gives one clip number per piece, or nothing as soon as one piece has no usable bank, so a
// sentence is not spoken with a hole in it. Draws already made from rng are not taken back.
std::optional<std::vector<int>> RadioLibrary::assemble(const std::vector<Piece>& wording, int voice,
                                                       const RadioParams& params, SplitMix& rng) const {
    std::vector<int> clips;
    for (const Piece& piece : wording) {
        const auto found = banksByPhrase_.find(piece.phrase);
        if (found == banksByPhrase_.end() || found->second.empty()) return std::nullopt;
        const std::vector<int>& banks = found->second;
        const uint64_t n = banks.size();
        // A speaker piece takes its bank from the voice, so one unit sounds the same throughout:
        // voice 6 with 4 banks takes bank 2. The cast to unsigned keeps a negative voice in range.
        // Other pieces draw at random.
        const uint64_t pick = piece.speaker ? uint64_t(uint32_t(voice)) % n : rng.next() % n;
        const Bank& bank = index_.banks[size_t(banks[size_t(pick)])];
        // A bank without variants says nothing: like a phrase without banks.
        if (bank.count <= 0) return std::nullopt;
        // Only the columns a condition names and the line gives a value for narrow the choice.
        const size_t columns = size_t(std::max(0, std::min(int(piece.cond.size()), bank.dims)));
        // Pairs of column and required value: condition j speaks for column j of the rows. Only
        // its key is used here, as the mask was already weighed by passes().
        std::vector<std::pair<size_t, int>> wanted;
        for (size_t j = 0; j < columns; ++j) {
            const std::vector<int64_t>& c = piece.cond[j];
            if (c.empty() || c[0] < INT_MIN || c[0] > INT_MAX) continue;
            if (const auto v = params.find(int(c[0])); v != params.end()) wanted.emplace_back(j, v->second);
        }
        std::vector<int> kept;
        if (bank.values && !wanted.empty()) {
            // Rows past the bank's count belong to no variant, and variants without a row cannot
            // match.
            const size_t listed = std::min(size_t(bank.count), bank.values->size());
            for (size_t c = 0; c < listed; ++c) {
                // With condition key 2 in column 0 and param 2 = 1, the rows [0], [1], [1] keep
                // variants 1 and 2. If first is 100, the clip is 101 or 102.
                const std::vector<int64_t>& row = (*bank.values)[c];
                if (std::all_of(wanted.begin(), wanted.end(),
                                [&](const auto& w) { return w.first < row.size() && row[w.first] == w.second; }))
                    kept.push_back(int(c));
            }
        }
        // With nothing kept every variant stays; they are counted, not listed.
        const int64_t choice = kept.empty() ? int64_t(rng.next() % uint64_t(bank.count)) : kept[rng.next() % kept.size()];
        // Added in 64 bits, since first + choice can pass the range of int. A number that does not
        // fit becomes -1, which clipSamples() counts as 0 samples and samples() returns as empty.
        const int64_t clip = int64_t(bank.first) + choice;
        clips.push_back(clip >= 0 && clip <= INT_MAX ? int(clip) : -1);
    }
    // A wording without pieces counts as a failure, so a returned list holds at least one clip.
    if (clips.empty()) return std::nullopt;
    return clips;
}

// Tries the fitting wordings in random order until one can be assembled. Nothing is returned for
// an unknown name or when each wording tried fails.
std::optional<std::vector<int>> RadioLibrary::line(const std::string& name, int voice, const RadioParams& params,
                                                   SplitMix& rng) const {
    const auto found = eventsByName_.find(name);
    if (found == eventsByName_.end()) return std::nullopt;
    const Event& event = found->second;
    std::vector<const std::vector<Piece>*> candidates;
    for (const auto& wording : event.alts)
        if (std::all_of(wording.begin(), wording.end(), [&](const Piece& piece) {
                return std::all_of(piece.cond.begin(), piece.cond.end(),
                                   [&](const std::vector<int64_t>& c) { return passes(c, params); });
            }))
            candidates.push_back(&wording);
    // When no wording fits the params, all of them become candidates: the conditions are a
    // preference and do not silence the event.
    if (candidates.empty())
        for (const auto& wording : event.alts) candidates.push_back(&wording);
    // Shuffling the list, instead of drawing one wording, leaves the others as fallbacks if the
    // first lacks a bank.
    rng.shuffle(candidates);
    for (const std::vector<Piece>* wording : candidates)
        if (auto clips = assemble(*wording, voice, params, rng)) return clips;
    return std::nullopt;
}

// Reads the length from the table without decoding, so say() can time a line before its clips are
// loaded. The clamp keeps a negative or huge entry out of that sum.
int64_t RadioLibrary::clipSamples(int clip) const {
    if (clip < 0 || size_t(clip) >= index_.clips.size()) return 0;
    const std::vector<int64_t>& entry = index_.clips[size_t(clip)];
    if (entry.size() < 3) return 0;
    return std::clamp<int64_t>(entry[2], 0, Sibilon::kMaxSamples);
}

// Looks in the cache, decodes with the lock released so that other callers are not held up, then
// looks again before storing. Numbers outside the table return empty and are not cached.
std::vector<float> RadioLibrary::samples(int clip) {
    {
        const std::lock_guard guard(cacheLock_);
        if (const auto found = cache_.find(clip); found != cache_.end()) return found->second;
    }
    if (clip < 0 || size_t(clip) >= index_.clips.size()) return {};
    std::vector<float> decoded;
    const std::vector<int64_t>& entry = index_.clips[size_t(clip)];
    const std::span<const uint8_t> big = big_->bytes();
    // An entry without offset, length and count, or whose bytes lie outside the file, is an empty
    // clip; one running past the end decodes from the bytes there are.
    if (entry.size() >= 3 && entry[0] >= 0 && entry[1] >= 0 && entry[0] < int64_t(big.size())) {
        // With 1000 bytes in the file, offset 900 and length 200, this leaves 100. Subtracting the
        // offset, not adding the length, avoids overflow.
        const int64_t length = std::min(entry[1], int64_t(big.size()) - entry[0]);
        if (auto mono = Sibilon::decodeMono(big.subspan(size_t(entry[0]), size_t(length))))
            decoded = std::move(mono->samples);
    }
    const std::lock_guard guard(cacheLock_);
    // Decoded twice at once, a clip still enters the cache once.
    if (const auto found = cache_.find(clip); found != cache_.end()) return found->second;
    // An empty result is stored too, so a clip that does not decode is not attempted again while
    // it is cached.
    cache_.emplace(clip, decoded);
    cacheOrder_.push_back(clip);
    // The clip stored longest ago goes first; a cache hit does not renew its place. The second
    // lookup keeps each number in the order list once, so map and list stay in step.
    if (cacheOrder_.size() > kCacheClips) {
        cache_.erase(cacheOrder_.front());
        cacheOrder_.pop_front();
    }
    return decoded;
}

bool RadioLibrary::cached(int clip) const {
    const std::lock_guard guard(cacheLock_);
    return cache_.count(clip) != 0;
}

// The largest number of banks held by any one phrase, and 1 when there are none.
int RadioLibrary::voices() const {
    size_t most = 0;
    for (const auto& [phrase, banks] : banksByPhrase_) most = std::max(most, banks.size());
    return most == 0 ? 1 : int(most);
}

}  // namespace sorvanne
