/*
 * Builds the music of a data folder from music.json and decodes its samples on request. load
 * parses the file, hands each entry of projects to make, then reads songs, ambience and mix
 * levels, checking songs against the first project. What a project cannot do without ends it with
 * a reason, while a bad optional value is dropped or replaced by a default, so one slip does not
 * silence the rest. decode later takes a sample number through the project's table to an offset in
 * the mapped bank, where MusicDecoder reads the stream.
 */
#include "audio/music/MusicLibrary.h"

#include "core/DataPath.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonRead.h"
#include "core/References.h"
#include "core/Warn.h"
#include "platform/MappedFile.h"

#include <mutex>
#include <set>


namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::kLoose;
using JsonRead::Place;
using JsonRead::Reader;

// Ids are compared by their low 24 bits, so 0x01000005 and 5 name the same event. The mask also
// makes a negative id non-negative and lets the result fit an int.
constexpr int kEventIdMask = 0xFFFFFF;
// Minimum lengths: a longer array is accepted, and a node's ninth element, when present, holds its
// branches.
constexpr size_t kNodeFields = 8, kSampleFields = 6;

// A value that is no integer reads as 0 without a warning, unlike the list readers below, which
// can tell it from a real 0.
int64_t musicInt(const Json& value) { return JsonRead::as::whole(value, kLoose).value_or(0); }
int musicEventId(const Json& value) { return int(JsonRead::as::whole(value, kLoose).value_or(0) & kEventIdMask); }

// The integers of a list, or none when it is not a list of integers.
std::optional<std::vector<int64_t>> musicIntegers(const Json& value) { return JsonRead::each(JsonRead::as::whole)(value, kLoose); }

// Elements 0 to 5 fill the fields in order, element 6 is not read, and element 7 becomes the event
// id. The length check must come first, since the elements are then indexed without further tests.
MusicNode readMusicNode(const Json& value, const Place& place) {
    if (!value.is_array()) place.fail(JsonRead::Says::list);
    if (value.size() < kNodeFields) place.fail(" debe tener al menos 8 elementos");
    MusicNode node{musicInt(value[0]), musicInt(value[1]), musicInt(value[2]), musicInt(value[3]),
                   musicInt(value[4]), musicInt(value[5]), musicEventId(value[7]), {}};
    // Branches that are not three integers cannot be followed.
    if (value.size() > kNodeFields && value[kNodeFields].is_array())
        for (const Json& branch : value[kNodeFields])
            if (const auto b = musicIntegers(branch); b && b->size() >= 3) node.branches.push_back({(*b)[0], (*b)[1], (*b)[2]});
    return node;
}

// A value of music.json that will not do: told with the file and its place, and passed over.
void musicTold(const std::filesystem::path& file, const std::string& place, std::string_view says) {
    warn(file.string() + ": " + place + std::string(says) + "; se pasa por alto");
}

// Only a value that is not an object fails the project. A missing or mistyped field keeps a
// default, and an actions value that is not a list is told and leaves the event with no actions.
MusicEventDef readMusicEvent(const std::filesystem::path& file, const Json& value, const Place& place) {
    if (!value.is_object()) place.fail(JsonRead::Says::object);
    MusicEventDef event;
    if (const Json* index = JsonRead::optional(value, "index")) event.index = musicInt(*index);
    if (const Json* id = JsonRead::optional(value, "id")) event.id = musicEventId(*id);
    if (const Json* name = JsonRead::optional(value, "name")) event.name = JsonRead::as::text(*name, kLoose).value_or("");
    if (const Json* actions = JsonRead::optional(value, "actions"); actions && !actions->is_array())
        musicTold(file, place.member("actions").text(), JsonRead::Says::list);
    else if (actions)
        for (size_t i = 0; i < actions->size(); ++i) {
            // An action that is not all integers cannot run: it stays in place, empty, and is skipped.
            std::optional<std::vector<int64_t>> action = musicIntegers((*actions)[i]);
            if (!action) musicTold(file, place.member("actions").element(i).text(), " debe ser una lista de números enteros");
            event.actions.push_back(std::move(action).value_or(std::vector<int64_t>{}));
        }
    return event;
}

// Stricter than the node reader: one element that is not an integer fails the sample, and with it
// the project, instead of reading as 0.
MusicSampleRef readMusicSample(const Json& value, const Place& place) {
    const std::optional<std::vector<int64_t>> v = JsonRead::each(JsonRead::as::whole)(value, kLoose);
    if (!v) place.fail(" debe ser una lista de números enteros");
    if (v->size() < kSampleFields) place.fail(" debe tener al menos 6 números");
    // The order is that of the fields of MusicSampleRef, so the struct and this line must change
    // together.
    return {(*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]};
}

// The elements of the required list `key`, each through `read`.
template <class Read>
auto requiredList(const Reader& r, std::string_view key, Read read) {
    const Json& list = r.at(key);
    const Place place = r.place(key);
    if (!list.is_array()) place.fail(JsonRead::Says::list);
    // The element type is whatever read returns; decltype does not run the call, so an empty list
    // is fine here.
    std::vector<decltype(read(list, place))> out;
    out.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) out.push_back(read(list[i], place.element(i)));
    return out;
}

// Why a project has no bank to decode its samples from, naming the file.
std::string bankProblem(const MusicProject& project) {
    std::error_code error;
    // symlink_status does not follow links, so a link with no target counts as there and is told
    // as a bank that would not open. The error_code overload keeps a failed lookup from throwing.
    const bool there = std::filesystem::exists(std::filesystem::symlink_status(project.musURL, error));
    return (there ? "no se pudo abrir el banco " : "no existe el banco ") + project.musURL.string() + " del proyecto " +
           project.name;
}

std::shared_ptr<MusicProject> noProject(std::string* why, const std::string& message) {
    // Callers may pass no why, and then the reason is dropped.
    if (why) *why = message;
    return nullptr;
}

}  // namespace

MusicProject::~MusicProject() = default;

std::shared_ptr<MusicProject> MusicProject::make(const Json& json, const std::filesystem::path& dir, std::string* why) {
    const std::filesystem::path file = dir / "music.json";
    // The constructor is private, which make_shared could not reach, so the project is allocated
    // here.
    std::shared_ptr<MusicProject> project(new MusicProject);
    MusicProject& p = *project;
    try {
        // The required keys are read inside the try, where an Error drops the whole project and
        // its message becomes the reason. The optional ones come after it and are passed over one
        // by one.
        const Reader r(json, "proyecto");
        p.name = r.string("name");
        const std::string mus = r.string("mus");
        p.nodes = requiredList(r, "nodes", readMusicNode);
        p.events = requiredList(r, "events", [&](const Json& v, const Place& at) { return readMusicEvent(file, v, at); });
        p.samples = requiredList(r, "samples", readMusicSample);
        // Names come from the data: one that leaves the music folder is no bank of ours.
        p.musURL = dir / mus;
        // musURL is set whatever the name, so that bankProblem can say which file was meant. A
        // refused name leaves bank_ null and the project is still built; load decides whether that
        // matters.
        if (isSafeRelativePath(mus)) p.bank_ = platform::MappedFile::open(p.musURL);
    } catch (const Error& e) {
        return noProject(why, e.what());
    }
    if (const Json* vars = JsonRead::optional(json, "vars"); vars && vars->is_array())
        for (const Json& v : *vars) {
            // A malformed entry still adds a pair, with an empty name or a 0, so later variables
            // keep their positions.
            const Json* name = v.is_object() ? JsonRead::optional(v, "name") : nullptr;
            const Json* value = v.is_object() ? JsonRead::optional(v, "value") : nullptr;
            p.vars.emplace_back(name ? JsonRead::as::text(*name, kLoose).value_or("") : "", value ? musicInt(*value) : 0);
        }
    if (const Json* routers = JsonRead::optional(json, "routers"); routers && !routers->is_array())
        musicTold(file, "proyecto.routers", JsonRead::Says::list);
    else if (routers)
        for (const Json& router : *routers) {
            // Added before the type check, because nodes name routers by number from 1: if the
            // first one is not a list it stays as an empty router, and number 2 is still found at
            // position 1.
            std::vector<std::pair<int64_t, int64_t>>& pairs = p.routers.emplace_back();
            if (!router.is_array()) continue;
            for (const Json& pair : router)
                if (const auto v = musicIntegers(pair); v && v->size() >= 2) pairs.emplace_back((*v)[0], (*v)[1]);
        }
    if (const Json* parts = JsonRead::optional(json, "parts"); parts && !parts->is_object())
        musicTold(file, "proyecto.parts", JsonRead::Says::object);
    else if (parts)
        for (const auto& item : parts->items()) {
            // Only the type is checked here; a node number outside the project's nodes is stored
            // as given.
            const auto node = JsonRead::as::whole(item.value(), kLoose);
            if (node) p.parts[item.key()] = *node;
            else musicTold(file, "proyecto.parts." + item.key(), JsonRead::Says::whole);
        }
    // With a duplicate id the last event wins. The value stored is the index the event states for
    // itself, not its place in the list, which is why event() checks its range.
    for (const MusicEventDef& e : p.events) p.byId[e.id] = e.index;
    return project;
}

// The pointer leads into events, so it holds only while the project lives and that vector is not
// changed.
const MusicEventDef* MusicProject::event(int64_t id) const {
    const auto found = byId.find(int(id & kEventIdMask));
    // The index comes from the data: with two events, one that states index 2 is found by id but
    // yields null here.
    if (found == byId.end() || found->second < 0 || uint64_t(found->second) >= events.size()) return nullptr;
    return &events[size_t(found->second)];
}

std::optional<MusicPCM> MusicProject::decode(int64_t sample) const {
    if (sample < 0 || uint64_t(sample) >= samples.size() || !bank_) return std::nullopt;
    const std::span<const uint8_t> bytes = bank_->bytes();
    // The offset is passed on unchecked, as decodeStream refuses a negative one or one with too
    // few bytes after it, and says so in why.
    const int64_t offset = samples[size_t(sample)].offset;
    std::string why;
    std::optional<MusicPCM> pcm = MusicDecoder::decodeStream(bytes, offset, &why);
    // Told at every attempt: a wave that fails on the calling thread is asked for again.
    if (!pcm) {
        warn("Música: " + musURL.string() + ": " + why + "; la muestra " + std::to_string(sample) + " no suena");
        return pcm;
    }
    // A stream whose rate tag says 0 Hz or less names no rate; the project lists each sample's own,
    // which stands in, and without one the decoder's default does.
    if (pcm->rate <= 0) {
        const int64_t listed = samples[size_t(sample)].rate;
        // With a header rate of 0, a listed 44100 gives 44100, and a listed 0 gives the default
        // 32000.
        const int64_t rate = listed > 0 ? listed : MusicDecoder::kDefaultRate;
        // Both statics are shared by every project and every thread that decodes, so the set is
        // touched only under the lock. The key joins bank and sample, and insert reports true just
        // the first time, which limits the warning to once per wave in a run.
        static std::mutex lock;
        static std::set<std::string> toldOf;
        const std::string key = musURL.string() + "#" + std::to_string(sample);
        std::unique_lock guard(lock);
        if (toldOf.insert(key).second)
            warn("Música: " + musURL.string() + ": byte " + std::to_string(offset) + ": la frecuencia de la muestra " +
                 std::to_string(sample) + " es " + std::to_string(pcm->rate) + " Hz; suena a " + std::to_string(rate) +
                 (listed > 0 ? " Hz, la de su proyecto" : " Hz"));
        pcm->rate = rate;
    }
    return pcm;
}

std::shared_ptr<MusicLibrary> MusicLibrary::load(const std::filesystem::path& root, std::string* why) {
    const std::filesystem::path dir = root / "music", path = dir / "music.json";
    auto fail = [&](const std::string& message) -> std::shared_ptr<MusicLibrary> {
        if (why) *why = message;
        return nullptr;
    };
    Json index;
    try {
        const std::vector<uint8_t> bytes = readFileOrThrow(path);
        index = JsonRead::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path.string());
    } catch (const Error& e) {
        return fail(e.what());
    }
    if (!index.is_object()) return fail(path.string() + " no es un objeto JSON");
    const Json* projects = JsonRead::optional(index, "projects");
    if (!projects || !projects->is_array()) return fail(path.string() + ": falta la lista «projects»");

    auto library = std::make_shared<MusicLibrary>();
    MusicLibrary& l = *library;
    l.root = root;
    for (size_t i = 0; i < projects->size(); ++i) {
        // Fresh for each entry, so a reason cannot carry over to the next one. An entry that fails
        // leaves no gap: positions in l.projects count only the projects that were built, while
        // the warning gives the position in the file.
        std::string reason;
        if (auto project = MusicProject::make((*projects)[i], dir, &reason)) l.projects.push_back(std::move(project));
        else warn(path.string() + ": se omite projects[" + std::to_string(i) + "]: " + reason);
    }
    // One project is needed for the songs and at least one more for interactive() to return
    // anything.
    if (l.projects.size() < 2)
        return fail(path.string() + ": hacen falta al menos dos proyectos (hay " + std::to_string(l.projects.size()) + ")");
    const MusicProject& first = *l.projects.front();
    // Only the first project's bank is essential. For the others decode returns nothing, so a
    // warning is enough. Past this point load no longer returns a failure of its own.
    if (!first.hasBank()) return fail(path.string() + ": " + bankProblem(first));
    for (size_t i = 1; i < l.projects.size(); ++i)
        if (!l.projects[i]->hasBank())
            warn(path.string() + ": " + bankProblem(*l.projects[i]) + "; sus muestras no suenan");

    const Json* songs = JsonRead::optional(index, "songs");
    if (songs && !songs->is_array()) musicTold(path, "songs", JsonRead::Says::list);
    else if (songs)
        for (size_t i = 0; i < songs->size(); ++i) {
            const Json& s = (*songs)[i];
            const std::string place = "songs[" + std::to_string(i) + "]";
            if (!s.is_object()) {
                musicTold(path, place, JsonRead::Says::object);
                continue;
            }
            const Reader r(s, place, JsonRead::Typing::loose);
            // A field of another type is told and the song keeps that field's default.
            const auto field = [&](const char* key, auto read, auto fallback) {
                const Json* v = r.find(key);
                if (!v) return fallback;
                // The result is converted to the fallback's type because all returns of the lambda
                // must agree. That is why the calls below pass int64_t(0) and std::string values
                // instead of bare literals.
                if (const auto got = read(*v, kLoose)) return decltype(fallback)(*got);
                musicTold(path, place + "." + key, " no es del tipo que se espera");
                return fallback;
            };
            MusicSong song;
            song.index = field("index", JsonRead::as::whole, int64_t(0));
            song.artist = field("artist", JsonRead::as::text, std::string());
            song.title = field("title", JsonRead::as::text, std::string());
            song.album = field("album", JsonRead::as::text, std::string());
            song.defPlay = field("defPlay", JsonRead::as::text, std::string("AL"));
            // A missing pathEvent becomes 0 and is looked up like any other id, so it is told as
            // unknown unless the first project has an event with id 0.
            song.pathEvent = int(field("pathEvent", JsonRead::as::whole, int64_t(0)) & kEventIdMask);
            // The song stays listed; the director never picks one that cannot start.
            if (!first.event(song.pathEvent))
                References::unknown(root,
                                    {"el evento", std::to_string(song.pathEvent), path.string() + ": " + place + ".pathEvent",
                                     "la canción no suena"},
                                    path.string() + " (events del proyecto «" + first.name + "», por «id» e «index»)");
            l.songs.push_back(std::move(song));
        }
    if (const Json* ambience = JsonRead::optional(index, "ambience"); ambience && ambience->is_array())
        for (const Json& a : *ambience) {
            const Json* zone = a.is_object() ? JsonRead::optional(a, "zone") : nullptr;
            const Json* id = a.is_object() ? JsonRead::optional(a, "id") : nullptr;
            // An entry counts only when both values are integers; a missing one leaves its
            // optional empty and is told like a mistyped one.
            std::optional<int64_t> z, e;
            if (zone) z = JsonRead::as::whole(*zone, kLoose);
            if (id) e = JsonRead::as::whole(*id, kLoose);
            // A zone listed twice keeps its last event. The id is masked as in the projects, so
            // the two can be matched.
            if (z && e) l.ambienceEvents.insert_or_assign(*z, int(*e & kEventIdMask));
            else musicTold(path, "ambience[].zone e id", " deben ser números enteros");
        }
    l.mix = MusicMix(dir);
    return library;
}

}  // namespace sorvanne
