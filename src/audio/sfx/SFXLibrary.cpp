/*
 * Reads the sound index into tables of banks, engine bank names and named records, then builds
 * sounds and engine banks from the bank files on demand. load() fills the tables before a caller
 * sees the library, so the look-ups read them without the lock. sample() goes from a table entry
 * through file() and decode() to averaged float samples. sample() and varno() hold the lock
 * because they fill the caches. A good result is kept and so is a refused sound, while a bank that
 * will not open is tried again on the next call.
 */
#include "audio/sfx/SFXLibrary.h"

#include "audio/sfx/EngineAudioSpec.h"
#include "audio/sfx/MarothXA.h"
#include "audio/sfx/SFXCodec.h"
#include "audio/sfx/SoundRecordRead.h"
#include "audio/sfx/TurboAudio.h"
#include "core/ByteCursor.h"
#include "core/DataPath.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/FolderCache.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/Warn.h"
#include "platform/MappedFile.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::kLoose;

// Kept as int64_t so that the comparisons below run in 64 bits, where -kI32Max - 1 is the lowest
// 32-bit value and does not overflow.
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

std::optional<int64_t> whole(const Json& value) { return JsonRead::as::whole(value, kLoose); }

// A whole number within 32 bits, as a rate and a count must be to make a sound's samples.
std::optional<int> int32(const Json& value) {
    const std::optional<int64_t> v = whole(value);
    // Out of range is refused, not clamped: 2147483648 gives none, since a rate or count cut to
    // fit would describe a different sound.
    if (!v || *v < -kI32Max - 1 || *v > kI32Max) return std::nullopt;
    return int(*v);
}

// A loop position of any size, held to 32 bits: the loop ends at the sound's last sample and a
// voice keeps its start within the sound, so past 32 bits both play as at the bound.
std::optional<int> loopPosition(const Json& value) {
    const std::optional<int64_t> v = whole(value);
    if (!v) return std::nullopt;
    // For example 3000000000 becomes 2147483647, which decode() then lowers to the sound's last
    // sample when it is the loop's end.
    return int(std::clamp<int64_t>(*v, -kI32Max - 1, kI32Max));
}

// Takes one array of the index, which readBank() has already checked to be an array. The first
// rule that fails sets `why`, and the entry stays unusable. Elements 0 and 4 are not read.
SFXLibrary::Entry readEntry(const Json& value) {
    SFXLibrary::Entry entry;
    // The text is put straight after "sounds[n]" by sample(), so it starts with a space or with
    // the "[k]" of the element at fault. `usable` is still false here, as Entry starts out.
    const auto refuse = [&](std::string why) {
        entry.why = std::move(why);
        return entry;
    };
    // Comes before any indexing: operator[] on a const JSON array does not check its bounds.
    if (value.size() < 8) return refuse(" tiene " + std::to_string(value.size()) + " valores y necesita 8");
    const std::optional<std::string> codec = JsonRead::as::text(value[1], kLoose);
    const std::optional<int> rate = int32(value[2]), count = int32(value[3]);
    const std::optional<int> loopStart = loopPosition(value[6]), loopEnd = loopPosition(value[7]);
    const std::optional<std::vector<int64_t>> offsets = JsonRead::each(JsonRead::as::whole)(value[5], kLoose);
    if (!codec) return refuse("[1]" + std::string(JsonRead::Says::text));
    if (!rate) return refuse("[2]" + std::string(JsonRead::Says::i32));
    if (!count) return refuse("[3]" + std::string(JsonRead::Says::i32));
    if (!offsets) return refuse("[5] debe ser una lista de números enteros");
    if (!loopStart) return refuse("[6]" + std::string(JsonRead::Says::whole));
    if (!loopEnd) return refuse("[7]" + std::string(JsonRead::Says::whole));
    // A rate of 0 or less would never advance a voice and divides the sound's duration; a negative
    // count is no sound.
    if (*rate <= 0) return refuse("[2]: " + std::to_string(*rate) + " Hz no es una frecuencia");
    if (*count < 0) return refuse("[3]: " + std::to_string(*count) + " muestras no es una cuenta");
    // Filled by position, so this list must follow the order of Entry's fields. Any codec text but
    // "xa2" leaves the flag false, and decode() then reads the sound as VAG.
    entry = {true, *codec == "xa2", *rate, *count, *offsets, *loopStart, *loopEnd, {}};
    return entry;
}

// The entries of a bank, each usable or not: the sound dump lists the unusable ones.
std::optional<std::vector<SFXLibrary::Entry>> readBank(const Json& bank) {
    const Json* sounds = bank.is_object() ? JsonRead::optional(bank, "sounds") : nullptr;
    // A bank without a proper list is dropped whole, as is one with an element that is not an
    // array; load() tells both with one message.
    if (!sounds || !sounds->is_array()) return std::nullopt;
    std::vector<SFXLibrary::Entry> entries;
    entries.reserve(sounds->size());
    for (const Json& sound : *sounds) {
        if (!sound.is_array()) return std::nullopt;
        // Unusable entries are pushed too, so an entry's place in the vector stays its index in
        // the file, which is what callers pass to sample().
        entries.push_back(readEntry(sound));
    }
    return entries;
}

// The members of the object `section` that are objects; one of another type is told and left out.
SFXLibrary::Records records(const Json& index, std::string_view section, std::vector<std::string>& lines) {
    SFXLibrary::Records out;
    const Json* all = JsonRead::optional(index, section);
    // A section that is absent or is not an object gives an empty table and adds no line.
    if (!all || !all->is_object()) return out;
    // Each record gets its own copy of the value, because `index` is a local of load() and is gone
    // once loading ends.
    for (const auto& item : all->items())
        if (item.value().is_object()) out.emplace(item.key(), SFXRecord(std::make_shared<const Json>(item.value())));
        else lines.push_back(std::string(section) + "." + item.key() + JsonRead::Says::object + ": se omite");
    return out;
}

std::optional<SFXStitch> readStitch(const Json& value, const std::string& at, std::vector<std::string>& lines) {
    if (!value.is_object()) {
        lines.push_back(at + JsonRead::Says::object + ": se omite");
        return std::nullopt;
    }
    SFXStitch stitch;
    // A name or refs of the wrong type just ends up absent; a bad volume is told, because its
    // default is used in its place.
    if (const Json* name = JsonRead::optional(value, "name")) stitch.name = JsonRead::as::text(*name, kLoose);
    if (const Json* refs = JsonRead::optional(value, "refs"))
        stitch.refs = JsonRead::each(JsonRead::each(JsonRead::as::whole))(*refs, kLoose);
    if (const Json* volume = JsonRead::optional(value, "volume")) {
        // On failure stitch.volume is not touched and keeps the 32767 of its declaration.
        if (const std::optional<int64_t> v = whole(*volume)) stitch.volume = *v;
        else lines.push_back(at + ".volume" + JsonRead::Says::whole + ": se usa 32767");
    }
    return stitch;
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Where a channel of `count` samples from `offset` runs out of the bank and what it asks; none
// when it lies whole in the bank. The frame walk ends at the bank's end, whatever the count.
std::optional<std::pair<int64_t, std::string>> channelCut(bool xa2, std::span<const uint8_t> data, int64_t offset,
                                                          int64_t count) {
    const int64_t size = int64_t(data.size());
    // From here on size - offset is at least 1, which the sums below rely on.
    if (offset < 0 || offset >= size)
        return std::pair(offset, "el canal empieza fuera del banco, que tiene " + std::to_string(size) + " bytes");
    // Both codecs are counted at 28 samples a frame, rounded up: 28 samples need 1 frame, 29 need
    // 2 and none need 0.
    const int64_t frames = (count + 27) / 28;
    if (!xa2) {
        // VAG blocks have a fixed size, so one comparison is enough: 100 samples are 4 blocks, or
        // 64 bytes.
        if (frames * SFXCodec::kVagBlockBytes <= size - offset) return std::nullopt;
        // The place told is the end of the last whole block. With offset 20 in a bank of 90 bytes,
        // 70 bytes remain, 4 blocks fit and the cut is at byte 84.
        return std::pair(offset + (size - offset) / SFXCodec::kVagBlockBytes * SFXCodec::kVagBlockBytes,
                         "pide " + std::to_string(frames * SFXCodec::kVagBlockBytes) + " bytes desde el byte " +
                             std::to_string(offset) + " y el banco tiene " + std::to_string(size));
    }
    // The first byte of an XA frame decides its length, so the frames have to be walked one by one
    // to know where the channel ends.
    int64_t at = offset;
    for (int64_t k = 0; k < frames; ++k) {
        // `at` can equal size after a frame that ends exactly at the bank's end. The test keeps
        // that byte from being read, and the check below then reports 0 bytes left.
        const int64_t frame = at < size && data[size_t(at)] == MarothXA::kRawFrameTag ? int64_t(MarothXA::kRawFrameBytes)
                                                                                       : int64_t(MarothXA::kCodedFrameBytes);
        if (size - at < frame)
            return std::pair(at, "la trama " + std::to_string(k) + " de " + std::to_string(frames) + " pide " +
                                     std::to_string(frame) + " bytes y quedan " + std::to_string(size - at));
        // Reached only when the frame fits, so `at` never passes size.
        at += frame;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SFXRecord::text(std::string_view key) const {
    // The look-up is done on objects only. A missing member and one that is not a text give the
    // same answer, none.
    if (!value_->is_object()) return std::nullopt;
    const Json* member = JsonRead::optional(*value_, key);
    return member ? JsonRead::as::text(*member, kLoose) : std::nullopt;
}

// Fails only when the index cannot be read or parsed or is not an object. Faults further in cost
// just the part they are in and, where told, are gathered in `lines`.
std::shared_ptr<SFXLibrary> SFXLibrary::load(const std::filesystem::path& root, std::string* why) {
    const std::filesystem::path path = root / "sound" / "sound.json";
    Json index;
    try {
        const std::vector<uint8_t> bytes = readFileOrThrow(path);
        // The view points into `bytes`, which lives only inside this block; the parsed value owns
        // its data and outlives it.
        index = JsonRead::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path.string());
    } catch (const Error& e) {
        if (why) *why = e.what();
        return nullptr;
    }
    if (!index.is_object()) {
        if (why) *why = path.string() + " no es un objeto JSON";
        return nullptr;
    }
    std::vector<std::string> lines;
    // Uses new because the constructor is private, out of reach of std::make_shared.
    std::shared_ptr<SFXLibrary> library(new SFXLibrary);
    SFXLibrary& l = *library;
    // Bank names are relative to this folder, not to the data folder that was passed in.
    l.root_ = root / "sound";
    if (const Json* banks = JsonRead::optional(index, "banks"); banks && banks->is_object()) {
        for (const auto& item : banks->items()) {
            // readBank() gives none for two reasons; the type of the value tells which message
            // fits.
            if (auto entries = readBank(item.value())) l.banks_.emplace(item.key(), std::move(*entries));
            else if (!item.value().is_object()) lines.push_back("banks." + item.key() + JsonRead::Says::object + ": se omite");
            else lines.push_back("banks." + item.key() + ".sounds debe ser una lista de entradas: se omite el banco");
        }
    }
    if (const Json* varnos = JsonRead::optional(index, "varnos"); varnos && varnos->is_object()) {
        for (const auto& item : varnos->items())
            if (item.value().is_object()) l.varnoNames_.push_back(item.key());
            else lines.push_back("varnos." + item.key() + JsonRead::Says::object + ": se omite");
        std::sort(l.varnoNames_.begin(), l.varnoNames_.end());
    }
    l.engines_ = records(index, "engines", lines);
    l.turbos_ = records(index, "turbos", lines);
    l.shifts_ = records(index, "shifts", lines);
    l.acceltrans_ = records(index, "acceltrans", lines);
    l.cars_ = records(index, "cars", lines);
    l.surfaces_ = records(index, "surfaces", lines);
    if (const Json* global = JsonRead::optional(index, "global"); global && global->is_object())
        for (const auto& item : global->items()) {
            if (!item.value().is_array()) {
                lines.push_back("global." + item.key() + JsonRead::Says::list + ": se omite");
                continue;
            }
            // Made even for an empty list. Elements that are not texts are pushed as none, so the
            // positions globalBank() takes match those in the file.
            std::vector<std::optional<std::string>>& list = l.global_[item.key()];
            for (const Json& name : item.value()) list.push_back(JsonRead::as::text(name, kLoose));
        }
    if (const Json* stitches = JsonRead::optional(index, "stitches"); stitches && stitches->is_array())
        for (size_t i = 0; i < stitches->size(); ++i)
            l.stitches_.push_back(readStitch((*stitches)[i], "stitches[" + std::to_string(i) + "]", lines));
    // The records are read again for each car; here they are read once to tell what will not do.
    for (const auto& [name, record] : l.engines_) EngineAudioSpec(name, record.json(), &lines);
    // The objects built here are temporaries, dropped at once; just the lines they add are kept.
    for (const auto& [name, record] : l.shifts_) ShiftSpec(&record.json(), "shifts." + name, &lines);
    for (const auto& [name, record] : l.turbos_) {
        TurboAudio(&record.json(), "turbos." + name, &lines);
        SoundRecordRead(&record.json(), "turbos." + name, &lines).text("BankName");  // the car sound's
    }
    // The horn is read as each traffic car honks; here once to tell one that will not do.
    for (const auto& [name, record] : l.cars_)
        if (const Json* horn = JsonRead::optional(record.json(), "horn"); horn && !JsonRead::as::integer(*horn, kLoose))
            lines.push_back("cars." + name + ".horn" + JsonRead::Says::whole + ": suena el claxon corriente");
    // Warned together at the end, so each line gets the same prefix with the index's path.
    for (const std::string& line : lines) warn("Sonido: " + path.string() + ": " + line);
    return library;
}

std::shared_ptr<SFXLibrary> SFXLibrary::shared(const std::filesystem::path& root) {
    static FolderCache<std::shared_ptr<SFXLibrary>> libraries;
    // No `why` is passed, so a caller that needs the reason for a failure calls load() itself.
    return libraries.get(root, [&] { return load(root); });
}

SFXLibrary::~SFXLibrary() = default;

// Does not lock: sample() and varno() already hold lock_, and a std::mutex must not be locked
// twice by one thread. A failed open is not stored, so the next call tries the file again.
std::shared_ptr<const platform::MappedFile> SFXLibrary::file(const std::string& name) {
    if (const auto found = files_.find(name); found != files_.end()) return found->second;
    // Names come from the data: one that leaves the sound folder is no file of ours.
    if (!isSafeRelativePath(name)) return nullptr;
    // Joining an absolute name would discard root_ altogether, so the check above has to come
    // first.
    std::shared_ptr<const platform::MappedFile> mapped = platform::MappedFile::open(root_ / name);
    if (mapped) files_.emplace(name, mapped);
    return mapped;
}

// Touches no cache; sample() stores the result, a null one included. The count cannot be negative
// here, as readEntry() refuses such entries, so the casts to size_t hold.
std::shared_ptr<const SFXSample> SFXLibrary::decode(const Entry& entry, const platform::MappedFile& bank,
                                                    const std::string& name, int index) const {
    const std::span<const uint8_t> bytes = bank.bytes();
    const int64_t size = int64_t(bytes.size());
    const auto tell = [&](int64_t at, const std::string& why, std::string_view then) {
        warn("Sonido: " + ByteCursor::place((root_ / name).string(), at, "el sonido " + std::to_string(index) + " " + why) +
             std::string(then));
    };
    // Checked before anything is allocated or walked. At the limit of 67108864 samples the floats
    // take 256 MiB and the 16-bit channel buffer another 128 MiB.
    if (entry.count > kMaxSoundSamples) {
        tell(entry.offsets.empty() ? 0 : entry.offsets.front(),
             "pide " + std::to_string(entry.count) + " muestras y un sonido no puede pasar de " +
                 std::to_string(kMaxSoundSamples) + " en memoria",
             "; no suena");
        return nullptr;
    }
    // A cut bank is no error: each channel decodes up to the bank's end and the rest is silence.
    for (const int64_t offset : entry.offsets)
        if (const auto cut = channelCut(entry.xa2, bytes, offset, entry.count)) {
            // Told for the first channel that is cut and no other, so a sound gives one warning
            // however many channels run out.
            tell(cut->first, cut->second, "; lo que falta suena en silencio");
            break;
        }

    auto sample = std::make_shared<SFXSample>();
    sample->data.assign(size_t(entry.count), 0.0f);
    sample->rate = entry.rate;
    // A negative end, the default of Entry, means no loop. In a sound of 1000 samples an end of
    // 5000 becomes 999, as the end is inclusive.
    if (entry.loopEnd >= 0) sample->loop = std::pair(entry.loopStart, std::min(entry.loopEnd, entry.count - 1));
    // Without channels the sound is `count` zeros. Returning here also keeps the scale below from
    // dividing by zero.
    if (entry.offsets.empty()) return sample;
    // Divides by the number of channels listed, those outside the bank included, so a missing one
    // lowers the level as real silence would. With two channels, 16384 in both gives 0.25 + 0.25 =
    // 0.5, and the sum cannot leave the range −1 to 1.
    const float scale = 1.0f / (float(entry.offsets.size()) * 32768.0f);
    // Each place in the bank is decoded once, however many channels name it; one outside the bank
    // adds only silence.
    std::map<int64_t, int> channels;
    // Offsets 0, 0 and 4096 become 0 twice and 4096 once; the repeat is made up for by the weight
    // below, not by a second decode.
    for (const int64_t offset : entry.offsets)
        if (offset >= 0 && offset < size) ++channels[offset];
    // One buffer serves all the channels: the codecs write the whole of it, with zeros where data
    // runs out, so nothing of the previous channel remains.
    std::vector<int16_t> channel(size_t(entry.count));
    for (const auto& [offset, times] : channels) {
        if (entry.xa2) SFXCodec::marothXaV2(bytes, offset, channel);
        else SFXCodec::vag(bytes, offset, channel);
        const float weight = scale * float(times);
        for (size_t k = 0; k < channel.size(); ++k) sample->data[k] += float(channel[k]) * weight;
    }
    return sample;
}

std::shared_ptr<const SFXSample> SFXLibrary::sample(const std::string& bank, int index) {
    // The digits after the last '#' are the index, so two different sounds cannot share a key,
    // even if a bank name has a '#' in it.
    const std::string key = bank + "#" + std::to_string(index);
    const std::lock_guard guard(lock_);
    // The iterator is tested and not the pointer, because a stored null is an answer too: the
    // sound was refused before.
    if (const auto found = samples_.find(key); found != samples_.end()) return found->second;
    const auto entries = banks_.find(bank);
    // An unknown bank or index is not remembered, so such requests do not grow the cache.
    if (entries == banks_.end() || index < 0 || size_t(index) >= entries->second.size()) return nullptr;
    const Entry& entry = entries->second[size_t(index)];
    if (!entry.usable) {
        // Remembered, so it is told once.
        warn("Sonido: " + (root_ / "sound.json").string() + ": banks." + bank + ".sounds[" + std::to_string(index) + "]" +
             entry.why + "; el sonido no suena");
        samples_.emplace(key, nullptr);
        return nullptr;
    }
    const std::shared_ptr<const platform::MappedFile> bytes = file(bank);
    if (!bytes) {
        // Tried again on the next call, as an engine bank is; said once, since sounds are asked often.
        if (toldBanks_.insert(bank).second)
            warn("Sonido: banco " + (root_ / bank).string() +
                 (isSafeRelativePath(bank) ? ": no se pudo abrir" : ": queda fuera de la carpeta de sonido") + "; sus " +
                 std::to_string(entries->second.size()) + " sonidos no suenan");
        return nullptr;
    }
    // A refused sound is remembered too, so it is told once.
    std::shared_ptr<const SFXSample> decoded = decode(entry, *bytes, bank, index);
    samples_.emplace(key, decoded);
    return decoded;
}

std::shared_ptr<const VarnoData> SFXLibrary::varno(const std::string& name) {
    const std::lock_guard guard(lock_);
    if (const auto found = varnoCache_.find(name); found != varnoCache_.end()) return found->second;
    const std::shared_ptr<const platform::MappedFile> bytes = file(name);
    // Stands for a file that did not open; when it did open, parse() is given the text to replace
    // with its own reason.
    std::string why = "no se pudo abrir";
    std::shared_ptr<const VarnoData> bank = bytes ? VarnoData::parse(bytes->bytes(), &why) : nullptr;
    if (bank) {
        // Only a bank that parsed is stored, so a null from here is not final as one from sample()
        // can be.
        varnoCache_.emplace(name, bank);
        return bank;
    }
    // A bank that does not read leaves its engine silent until a later call finds it whole; said
    // once, since the sound world asks again each frame.
    if (toldVarnos_.insert(name).second)
        warn("Sonido: banco de motor " + (root_ / name).string() + ": " + why + "; el motor queda mudo");
    return nullptr;
}

// Counts unusable entries as well, so an index below this number is valid for sample() but may
// still give null.
int SFXLibrary::soundCount(const std::string& bank) const {
    const auto found = banks_.find(bank);
    return found == banks_.end() ? 0 : int(found->second.size());
}

std::optional<std::string> SFXLibrary::globalBank(const std::string& key, int index) const {
    const auto found = global_.find(key);
    if (found == global_.end() || index < 0 || size_t(index) >= found->second.size()) return std::nullopt;
    return found->second[size_t(index)];
}

std::optional<std::string> SFXLibrary::miscBank(std::string_view text) const {
    const auto misc = global_.find("misc");
    if (misc == global_.end()) return std::nullopt;
    // Goes in the order of the list and minds letter case; an empty `text` matches the first
    // element that is a text.
    for (const std::optional<std::string>& name : misc->second)
        if (name && name->find(text) != std::string::npos) return name;
    return std::nullopt;
}

const SFXRecord* SFXLibrary::carSounds(std::string_view car) const {
    // The keys of cars_ are compared as the index writes them, so a direct match needs a
    // lower-case key. The alias is followed one step, and its target is looked up unchanged. The
    // pointer returned stays valid as long as the library, since cars_ does not change after
    // loading.
    const std::string key = lowercased(car);
    if (const auto found = cars_.find(key); found != cars_.end()) return &found->second;
    const auto& alias = GameData::attribAlias();
    if (const auto other = alias.find(key); other != alias.end())
        if (const auto found = cars_.find(other->second); found != cars_.end()) return &found->second;
    return nullptr;
}

std::vector<std::string> SFXLibrary::bankNames() const {
    std::vector<std::string> names;
    // std::map walks its keys in ascending order, which gives the promised order without a sort.
    for (const auto& [name, entries] : banks_) names.push_back(name);
    return names;
}

}  // namespace sorvanne
