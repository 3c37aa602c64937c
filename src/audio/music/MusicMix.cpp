/*
 * Reads the music levels out of mixmaps.json once, at construction, and leaves the defaults
 * standing wherever the file gives nothing usable. The constructor walks down from the root to the
 * list of states, takes the channel levels from one state and the speech duck from another. The
 * helpers accept a null parent and hand null on, so a missing link anywhere needs no check of its
 * own until a list is looped over. A part of the wrong type is warned about with its place, while
 * an absent one passes silently.
 */
#include "audio/music/MusicMix.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonRead.h"
#include "core/Warn.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::kLoose;

// A member of an object, or none when either is of another type.
const Json* mixMember(const Json* object, const char* key) {
    return object && object->is_object() ? JsonRead::optional(*object, key) : nullptr;
}

std::optional<std::string> mixText(const Json* value) {
    return value ? JsonRead::as::text(*value, kLoose) : std::nullopt;
}

// The member `key` of `object` at `place`, which must be of `kind`: one of another type is told
// once with its file and place and read as none, so the music keeps its own level for it.
const Json* mixPart(const std::string& file, const Json* object, const std::string& place, const char* key,
                    Json::value_t kind) {
    // Null here means the key is absent or the parent is null or no object, and that stays silent;
    // the warning is for a value that exists with another type.
    const Json* value = mixMember(object, key);
    if (!value || value->type() == kind) return value;
    // The wording knows two kinds, list and object, so a caller passing another kind would get the
    // object text.
    warn(file + ": " + place + key + (kind == Json::value_t::array ? " debe ser una lista" : " debe ser un objeto") +
         "; la música usa sus propios niveles para ello");
    return nullptr;
}

// values[1] of an entry, the word its bit fields are packed in.
std::optional<int64_t> packedWord(const std::string& file, const Json& entry, const std::string& place) {
    const Json* values = mixPart(file, &entry, place, "values", Json::value_t::array);
    // The size is checked before index 1 is touched; a list of fewer than two values counts as
    // having no word.
    if (!values || values->size() < 2) return std::nullopt;
    const std::optional<int64_t> word = JsonRead::as::whole((*values)[1], kLoose);
    if (!word) warn(file + ": " + place + "values[1] debe ser un número entero; la música usa sus propios niveles para ello");
    return word;
}

// The uint16_t step drops every bit above the half wanted, and int16_t then gives it its sign: in
// 0xFBB400C8 the high half 0xFBB4 is 64436, read as -1100, and the low half 0x00C8 is 200.
int16_t highHalf(int64_t word) { return int16_t(uint16_t(uint64_t(word) >> 16)); }
int16_t lowHalf(int64_t word) { return int16_t(uint16_t(uint64_t(word))); }

// The state of that name in the list, with its index.
const Json* mixState(const Json& states, const char* name, size_t& index) {
    // The first match wins, and an entry without a readable name matches nothing. With no match
    // `index` ends as states.size(), which is good for message text but not for indexing.
    for (index = 0; index < states.size(); ++index)
        if (mixText(mixMember(&states[index], "name")) == name) return &states[index];
    return nullptr;
}

// Builds the prefix used in warnings, such as "maps.MAPOUTPUT.states[2].", ending in a dot so that
// a key can follow directly.
std::string indexed(const std::string& place, const char* key, size_t i) {
    return place + key + "[" + std::to_string(i) + "].";
}

}  // namespace

MusicMix::MusicMix(const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / "mixmaps.json";
    const std::optional<std::vector<uint8_t>> bytes = readFile(path);
    if (!bytes) {
        std::error_code error;
        // The error_code overload keeps exists() from throwing. A missing file is a normal case
        // and stays silent; one that exists but can't be read is told.
        if (std::filesystem::exists(path, error)) warn("no se pudo leer " + path.string() + ": la música usa sus propios niveles");
        return;
    }
    std::optional<Json> tree;
    try {
        tree = JsonRead::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path.string());
    } catch (const Error& e) {
        // The file is there but unusable: said once, and the music keeps its own levels.
        warn(e.what());
        return;
    }
    if (!tree->is_object()) {
        warn(path.string() + " no es un objeto JSON: la música usa sus propios niveles");
        return;
    }
    const std::string file = path.string();
    using Kind = Json::value_t;
    const Json* maps = mixPart(file, &*tree, "", "maps", Kind::object);
    const Json* states = mixPart(file, mixPart(file, maps, "maps.", "MAPOUTPUT", Kind::object), "maps.MAPOUTPUT.",
                                 "states", Kind::array);
    if (!states) return;
    size_t at = 0;
    const Json* music = mixState(*states, "MUSIC", at);
    const std::string musicPlace = indexed("maps.MAPOUTPUT.", "states", at);
    const Json* channels = mixPart(file, music, musicPlace, "masterChannels", Kind::array);
    // Leaving here also skips the "MAIN" state, so without a channel list the speech duck keeps
    // its default too.
    if (!channels) return;
    for (size_t i = 0; i < channels->size(); ++i) {
        const Json& channel = (*channels)[i];
        const std::string place = indexed(musicPlace, "masterChannels", i);
        const std::optional<std::string> name = mixText(mixMember(&channel, "name"));
        const Json* inputs = mixPart(file, &channel, place, "inputNames", Kind::array);
        const std::optional<int64_t> word = packedWord(file, channel, place);
        // A channel needs all three parts, even the ambience ones, whose input is not compared
        // below. Skipping it leaves its level as it was.
        if (!name || !inputs || !word) continue;
        const std::optional<std::string> input = inputs->empty() ? std::nullopt : mixText(&inputs->front());
        const int level = highHalf(*word);
        // If two channels match the same case, the later one in the list wins.
        if (*name == "FE" && input == "Licensed") licensedFE = level;
        else if (*name == "In Game" && input == "Licensed") licensedIG = level;
        else if (*name == "FE" && input == "Composed") composedFE = level;
        else if (*name == "In Game" && input == "Composed") composedIG = level;
        else if (*name == "Ambience") ambienceFE = level;
        else if (*name == "IG Ambience") ambienceIG = level;
    }
    const Json* main = mixState(*states, "MAIN", at);
    const std::string mainPlace = indexed("maps.MAPOUTPUT.", "states", at);
    if (const Json* controls = mixPart(file, main, mainPlace, "eventCtls", Kind::array))
        for (size_t i = 0; i < controls->size(); ++i)
            if (mixText(mixMember(&(*controls)[i], "name")) == "Speech Ducker") {
                const std::string place = indexed(mainPlace, "eventCtls", i);
                if (const std::optional<int64_t> word = packedWord(file, (*controls)[i], place)) speechDuck = lowHalf(*word);
                // The first "Speech Ducker" settles it: if its word can't be read, the default
                // duck stays and no further entry is tried.
                break;
            }
    // Reached once the channel list was found, even if it is empty or none of its channels
    // matched.
    fromFile = true;
}

}  // namespace sorvanne
