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

// values[1] of an entry, the word its bit fields are packed in.
std::optional<int64_t> packedWord(const Json& entry) {
    const Json* values = mixMember(&entry, "values");
    if (!values || !values->is_array() || values->size() < 2) return std::nullopt;
    return JsonRead::as::whole((*values)[1], kLoose);
}

int16_t highHalf(int64_t word) { return int16_t(uint16_t(uint64_t(word) >> 16)); }
int16_t lowHalf(int64_t word) { return int16_t(uint16_t(uint64_t(word))); }

// The state of that name in the list.
const Json* mixState(const Json& states, const char* name) {
    for (const Json& s : states)
        if (mixText(mixMember(&s, "name")) == name) return &s;
    return nullptr;
}

}  // namespace

MusicMix::MusicMix(const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / "mixmaps.json";
    const std::optional<std::vector<uint8_t>> bytes = readFile(path);
    if (!bytes) {
        std::error_code error;
        if (std::filesystem::exists(path, error)) warn("no se pudo leer " + path.string() + ": la música usa sus propios niveles");
        return;
    }
    std::optional<Json> file;
    try {
        file = JsonRead::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path.string());
    } catch (const Error& e) {
        // The file is there but unusable: said once, and the music keeps its own levels.
        warn(e.what());
        return;
    }
    if (!file->is_object()) {
        warn(path.string() + " no es un objeto JSON: la música usa sus propios niveles");
        return;
    }
    const Json* states = mixMember(mixMember(mixMember(&*file, "maps"), "MAPOUTPUT"), "states");
    if (!states || !states->is_array()) return;
    const Json* music = mixState(*states, "MUSIC");
    const Json* channels = mixMember(music, "masterChannels");
    if (!channels || !channels->is_array()) return;
    for (const Json& channel : *channels) {
        const std::optional<std::string> name = mixText(mixMember(&channel, "name"));
        const Json* inputs = mixMember(&channel, "inputNames");
        const std::optional<int64_t> word = packedWord(channel);
        if (!name || !inputs || !inputs->is_array() || !word) continue;
        const std::optional<std::string> input = inputs->empty() ? std::nullopt : mixText(&inputs->front());
        const int level = highHalf(*word);
        if (*name == "FE" && input == "Licensed") licensedFE = level;
        else if (*name == "In Game" && input == "Licensed") licensedIG = level;
        else if (*name == "FE" && input == "Composed") composedFE = level;
        else if (*name == "In Game" && input == "Composed") composedIG = level;
        else if (*name == "Ambience") ambienceFE = level;
        else if (*name == "IG Ambience") ambienceIG = level;
    }
    if (const Json* controls = mixMember(mixState(*states, "MAIN"), "eventCtls"); controls && controls->is_array())
        for (const Json& control : *controls)
            if (mixText(mixMember(&control, "name")) == "Speech Ducker") {
                if (const std::optional<int64_t> word = packedWord(control)) speechDuck = lowHalf(*word);
                break;
            }
    fromFile = true;
}

}  // namespace sorvanne
