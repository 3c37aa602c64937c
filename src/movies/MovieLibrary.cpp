/*
 * Reads the movie index movies.json and serves what a player needs from it: the container bytes
 * inside a disc image, subtitles in the chosen language, a volume, and the movies around each
 * race. load builds the library in a fixed order, since finding the disc image depends on the root
 * and disc name set just before. Movies are keyed by upper-cased name, and the chosen language is
 * upper-cased too. A missing disc image does not stop loading; its reason is kept and thrown when
 * a movie is opened. Race movies are read from gameplay.json at the first question about them.
 */
#include "movies/MovieLibrary.h"

#include "core/CommandLine.h"
#include "core/DataPath.h"
#include "core/FileRead.h"
#include "core/JsonRead.h"
#include "core/References.h"
#include "core/Warn.h"
#include "movies/MovieError.h"
#include "platform/MappedFile.h"
#include "platform/Paths.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace fs = std::filesystem;

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::Place;
using JsonRead::Reader;
namespace as = JsonRead::as;

// Changes ASCII letters only, whatever the locale; other bytes, such as those of accented UTF-8
// letters, stay as they are. Keys and lookups both pass through here, which is what makes movie
// names match in any case.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// The view borrows the bytes, so the vector must outlive whatever reads through it.
std::string_view textOf(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A JSON object of the file, or none when it is missing or is not one.
std::optional<Json> objectFile(const fs::path& path) {
    const auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    std::optional<Json> tree = JsonRead::treeIfValid(textOf(*bytes));
    if (!tree || !tree->is_object()) return std::nullopt;
    return tree;
}

// Language keys are kept as written, while lookups use the upper-cased language, so only keys
// written in upper case are found.
std::optional<std::map<std::string, std::string>> textByLanguage(const Json& value, const Place& place) {
    if (!value.is_object()) return place.mismatch(JsonRead::Says::object);
    std::map<std::string, std::string> out;
    for (const auto& item : value.items()) out[item.key()] = *as::text(item.value(), place.member(item.key()));
    return out;
}

// An absent text or textB becomes an empty map, so subtitleCues treats it like a cue without the
// chosen language.
MovieCue readCue(const Reader& r) {
    return {r.get("start", as::real), r.get("end", as::real), r.optional("label", as::text),
            r.optional("text", textByLanguage).value_or(std::map<std::string, std::string>{}),
            r.optional("textB", textByLanguage).value_or(std::map<std::string, std::string>{})};
}

MovieSubtitles readSubtitles(const Reader& r) { return {r.get("tutorial", as::boolean), r.list("cues", readCue)}; }

MovieAudioInfo readAudio(const Reader& r) {
    return {r.get("path", as::text), r.get("isoOffset", as::whole), r.get("size", as::whole),
            r.optional("identicalToEnglish", as::boolean)};
}

MovieInfo::Video readVideo(const Reader& r) {
    return {r.get("width", as::whole), r.get("height", as::whole), r.get("fps", as::real), r.get("frames", as::whole),
            r.get("duration", as::real)};
}

MovieInfo readMovie(const Reader& r) {
    MovieInfo info;
    info.name = r.get("name", as::text);
    info.kind = r.get("kind", as::text);
    r.members("audioByLanguage", [&](const std::string& language, const Reader& audio) {
        info.audioByLanguage[language] = readAudio(audio);
    });
    info.subtitles = r.optional("subtitles", readSubtitles);
    info.video = r.get("video", readVideo);
    return info;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// "^" and line ends break lines; each line is trimmed of spaces and tabs, empty ones dropped.
std::string cueText(const std::string& joined) {
    // "Uno ^^ dos" gives "Uno" and "dos" on two lines: the empty line between the carets is
    // dropped, as is the one inside a "\r\n" pair.
    std::string out, line;
    auto endLine = [&] {
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos) {
            if (!out.empty()) out += '\n';
            out += line.substr(first, line.find_last_not_of(" \t") - first + 1);
        }
        line.clear();
    };
    for (const char c : joined) {
        if (c == '^' || c == '\n' || c == '\r') endLine();
        else line += c;
    }
    // The last line has no break after it, so it must be closed here or its text would be lost.
    endLine();
    return out;
}

// The "."-separated parts of a race key that read as integers.
std::vector<int64_t> numericParts(const std::string& key) {
    std::vector<int64_t> parts;
    size_t start = 0;
    // The bound includes key.size() so that an empty part after a final "." is visited too; the
    // step past the end then stops the loop.
    while (start <= key.size()) {
        const size_t end = std::min(key.find('.', start), key.size());
        int64_t value = 0;
        const char* first = key.data() + start;
        const char* last = key.data() + end;
        const auto [ptr, ec] = std::from_chars(first, last, value);
        // A part counts only if it is read to its last character and fits int64_t: "19.8.2" gives
        // 19, 8, 2, while "19.8b.2" gives 19, 2.
        if (first != last && ec == std::errc() && ptr == last) parts.push_back(value);
        start = end + 1;
    }
    return parts;
}

}  // namespace

MovieLibrary::Places MovieLibrary::Places::current(std::vector<std::string> arguments) {
    return {std::move(arguments), platform::environment("SORVANNE_ISO"), platform::homeFolder()};
}

MoviesFile MoviesFile::decode(std::string_view text) {
    const Json json = JsonRead::parse(text, "movies.json");
    // Only the reader's errors get the file name added here; parse stands outside the try because
    // it is given the name itself. load relies on that prefix to build the full path in its
    // message.
    try {
        const Reader top = Reader::file(json, "el archivo");
        return {top.optional("disc", as::text), top.list("movies", readMovie)};
    } catch (const Error& e) {
        throw Error(std::string("movies.json: ") + e.what());
    }
}

// Null has two meanings: without a movies.json, why is left untouched, while a file that cannot be
// read or decoded fills it in when the caller passed one.
std::unique_ptr<MovieLibrary> MovieLibrary::load(const fs::path& root, const std::optional<std::string>& language,
                                                 const Places& places, std::string* why) {
    const fs::path path = root / "movies.json";
    std::error_code error;
    if (!fs::exists(path, error)) return nullptr;
    const auto bytes = readFile(path);
    if (!bytes) {
        if (why) *why = "no se pudo leer " + path.string() + ": no es un archivo normal o ocupa más de 1 GiB";
        return nullptr;
    }
    std::unique_ptr<MovieLibrary> library(new MovieLibrary);
    MoviesFile file;
    try {
        file = MoviesFile::decode(textOf(*bytes));
    } catch (const Error& e) {
        // Every message of decode starts with the file's name.
        if (why) *why = (root / e.what()).string();
        return nullptr;
    }
    // A movie listed twice (in any case) plays as last listed; the repeat is told.
    std::vector<std::string> names;
    // The names stay parallel to file.movies, so an index means the same entry in both. Repeats
    // must be reported before the loop below moves the entries out.
    for (const MovieInfo& info : file.movies) names.push_back(upper(info.name));
    for (const References::Repeat r : References::repeats(names))
        warn(References::repeatLine(path.string() + ": movies[" + std::to_string(r.entry) + "]", file.movies[r.entry].name,
                                    "movies[" + std::to_string(r.first) + "]", "vale el último"));
    for (size_t i = 0; i < names.size(); ++i) library->movies[names[i]] = std::move(file.movies[i]);
    library->root = root;
    // The disc becomes a file name: anything but one plain name is not used.
    library->disc = file.disc && isPlainFileName(*file.disc) ? *file.disc : root.filename().string();
    library->language = upper(language.value_or(uiLanguage(root, places.arguments)));
    // Comes last because the search reads root and disc, which both have to be set by now.
    library->locateISO(places);
    return library;
}

// The command line wins, then the first entry of the front end's language list, then "english". A
// list holding anything but strings is ignored as a whole.
std::string MovieLibrary::uiLanguage(const fs::path& root, const std::vector<std::string>& arguments) {
    // A language no movie has is still taken: open falls back to each movie's ENGLISH version.
    if (auto lang = CommandLine::valueAfter(arguments, "--lang")) return *lang;
    if (const auto index = objectFile(root / "frontend" / "index.json")) {
        const auto languages = index->find("languages");
        if (languages != index->end() && languages->is_array() && !languages->empty() &&
            std::all_of(languages->begin(), languages->end(), [](const Json& l) { return l.is_string(); }))
            return languages->front().get<std::string>();
    }
    return "english";
}

// Candidates are tried from the most explicit to the least: argument, environment, install marker,
// then the default place. The first that exists ends the search even if it cannot be opened, so a
// bad explicit choice is reported rather than silently replaced by another image.
void MovieLibrary::locateISO(const Places& places) {
    std::vector<fs::path> candidates;
    if (auto given = CommandLine::valueAfter(places.arguments, "--iso")) {
        // Only "~" and a leading "~/" are expanded; any other form is taken as a path as it
        // stands.
        if (*given == "~") candidates.push_back(places.home);
        else if (given->rfind("~/", 0) == 0) candidates.push_back(places.home / given->substr(2));
        else candidates.push_back(*given);
    }
    if (places.envISO) candidates.push_back(*places.envISO);
    if (const auto marker = objectFile(root / "install.ok")) {
        const auto iso = marker->find("iso");
        if (iso != marker->end() && iso->is_string()) candidates.push_back(iso->get<std::string>());
    }
    // For a root of /a/b/c this is /a/original/ plus the disc name and ".iso". The path is
    // normalized as text, without following symbolic links.
    candidates.push_back((root / ".." / ".." / "original" / (disc + ".iso")).lexically_normal());

    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        // An empty candidate gets a default status, which does not count as existing, so it is
        // skipped.
        const fs::file_status status = candidate.empty() ? fs::file_status() : fs::status(candidate, ec);
        if (!fs::exists(status)) continue;
        isoURL = candidate;
        iso_ = platform::MappedFile::open(candidate);
        if (!iso_)
            isoProblem = candidate.string() + (fs::is_directory(status) ? " es una carpeta, no una imagen de disco"
                                               : fs::is_regular_file(status) ? " no se pudo abrir"
                                                                             : " no es un archivo normal");
        return;
    }
    std::string tried;
    for (const fs::path& candidate : candidates) tried += (tried.empty() ? "" : " · ") + candidate.string();
    isoProblem = "no encuentro la ISO (" + tried + ")";
}

// The pointer leads into the movies map and holds only while that entry stays there.
const MovieInfo* MovieLibrary::info(std::string_view name) const {
    const auto it = movies.find(upper(std::string(name)));
    return it == movies.end() ? nullptr : &it->second;
}

// ENGLISH is returned even when the movie has no such version; opener then finds no audio entry
// and its result throws code 2.
std::string MovieLibrary::audioLanguage(const MovieInfo& info) const {
    return info.audioByLanguage.count(language) ? language : "ENGLISH";
}

std::shared_ptr<const MPCFile> MovieLibrary::open(const MovieInfo& info) const { return opener(info)(); }

// The returned function holds copies of what it needs instead of referring to this library or to
// info. Nothing is checked until it is called: code 1 means no disc image, 2 no version to play, 3
// a place or size that cannot be used.
MovieLibrary::Opener MovieLibrary::opener(const MovieInfo& info) const {
    const auto version = info.audioByLanguage.find(audioLanguage(info));
    std::optional<MovieAudioInfo> audio;
    if (version != info.audioByLanguage.end()) audio = version->second;
    return [iso = iso_, problem = isoProblem, name = info.name, audio]() -> std::shared_ptr<const MPCFile> {
        if (!iso) throw MovieError("Movies", 1, problem.value_or("sin ISO"));
        if (!audio) throw MovieError("Movies", 2, name + ": sin archivo");
        const std::span<const uint8_t> image = iso->bytes();
        const int64_t imageSize = int64_t(image.size());
        const std::string outside = audio->path + " fuera de la ISO (¿otra ISO?)";
        // A negative place is the index's fault, not the image's: said after the common words.
        if (audio->isoOffset < 0 || audio->size < 0)
            throw MovieError("Movies", 3,
                             outside + ": movies.json da " +
                                 (audio->isoOffset < 0 ? "isoOffset " + std::to_string(audio->isoOffset)
                                                       : "size " + std::to_string(audio->size)) +
                                 ", que no puede ser negativo");
        // Both checked on their own, so no sum can wrap.
        if (audio->size > imageSize || audio->isoOffset > imageSize - audio->size)
            throw MovieError("Movies", 3, outside);
        // The container is copied whole: no movie comes near the limit of any data file.
        if (audio->size > kMaxFileBytes) throw MovieError("Movies", 3, audio->path + " ocupa más de 1 GiB");
        // Past the checks the range lies inside the image: with 1000 bytes and a size of 300,
        // offsets up to 700 get here. The MPCFile constructor can still throw its own "MPC" error.
        const auto first = image.begin() + audio->isoOffset;
        return std::make_shared<const MPCFile>(std::vector<uint8_t>(first, first + audio->size));
    };
}

// Ordinary movies get no subtitles in English, while tutorials get them in every language that has
// text. There is no fallback to English: a cue without text in the chosen language is left out.
std::vector<SubtitleCue> MovieLibrary::subtitleCues(const MovieInfo& info) const {
    if (!info.subtitles) return {};
    const bool tutorial = info.subtitles->tutorial;
    if (!tutorial && language == "ENGLISH") return {};
    std::vector<SubtitleCue> cues;
    for (const MovieCue& cue : info.subtitles->cues) {
        std::string joined;
        auto add = [&](const std::map<std::string, std::string>& texts) {
            const auto it = texts.find(language);
            if (it == texts.end() || blank(it->second)) return;
            joined += (joined.empty() ? "" : "\n") + it->second;
        };
        add(cue.text);
        // The second text counts for tutorials only and goes on a new line under the first, or
        // stands alone when the first is missing or blank.
        if (tutorial) add(cue.textB);
        if (joined.empty()) continue;
        cues.push_back({cue.start, cue.end, cueText(joined)});
    }
    return cues;
}

void MovieLibrary::loadRaceMovies() {
    if (raceMoviesLoaded_) return;
    raceMoviesLoaded_ = true;  // a failed read is not retried
    const auto gameplay = objectFile(root / "gameplay.json");
    if (!gameplay) return;
    const auto collections = gameplay->find("collections");
    if (collections == gameplay->end() || !collections->is_array()) return;
    for (const Json& collection : *collections) {
        const auto values = Reader(collection, "gameplay.json", JsonRead::Typing::loose).find("values");
        if (!values || !values->is_object()) continue;
        const Reader r(*values, "gameplay.json", JsonRead::Typing::loose);
        const auto intro = r.optional("IntroMovie", as::text), outro = r.optional("OutroMovie", as::text);
        // The same movies are stored under each of the three keys present, so a race can be asked
        // for by any of them. When collections share a key, the later one replaces the earlier.
        for (const char* keyName : {"EventID", "CollectionName", "Name"}) {
            const auto key = r.optional(keyName, as::text);
            if (!key) continue;
            // A movie the library does not list is not stored, so race lookups leave it empty
            // instead of naming something info could not find.
            if (intro && info(*intro)) intro_[*key] = upper(*intro);
            if (outro && info(*outro)) outro_[*key] = upper(*outro);
        }
    }
}

// The key must match exactly, case included, unlike movie names.
MovieLibrary::RaceMovies MovieLibrary::raceMovies(const std::string& key) {
    loadRaceMovies();
    RaceMovies movies;
    if (auto it = intro_.find(key); it != intro_.end()) movies.intro = it->second;
    if (auto it = outro_.find(key); it != outro_.end()) movies.outro = it->second;
    return movies;
}

// Only keys with a "." become rows, and a key present in both tables gives one row.
std::vector<MovieLibrary::RaceRow> MovieLibrary::raceTable() {
    loadRaceMovies();
    std::vector<std::string> keys;
    for (const auto* table : {&intro_, &outro_})
        for (const auto& [key, name] : *table)
            if (key.find('.') != std::string::npos && std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
    // Alphabetical order comes first and the stable sort keeps it among keys with equal numbers.
    // By numbers "1.2.1" precedes "1.10.1", which plain text order would reverse.
    std::sort(keys.begin(), keys.end());
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::string& a, const std::string& b) { return numericParts(a) < numericParts(b); });
    std::vector<RaceRow> rows;
    for (const std::string& key : keys) {
        const RaceMovies m = raceMovies(key);
        rows.push_back({key, m.intro, m.outro});
    }
    return rows;
}

// Levels are divided by 127: an unlisted movie gets 80, about 0.63, and "ATTRACT_MOVIE" 65, about
// 0.51. The table is built once, on the first call.
float MovieLibrary::volume(const MovieInfo& info) {
    static const std::map<std::string, int> table = [] {
        std::map<std::string, int> t{{"ATTRACT_MOVIE", 65}, {"MAROTHLOGO", 60}, {"PSA", 50}};
        for (const char* name : {"DRAG_TUTORIAL", "INTRO_MOVIE", "SPRINT_TUTORIAL", "TOLLBOOTH_TUTORIAL",
                                 "BOUNTY_TUTORIAL", "PURSUIT_TUTORIAL", "SPEEDTRAP_TUTORIAL"})
            t[name] = 55;
        for (int bin = 1; bin <= 15; ++bin) {
            // "BLACKLIST_15" takes 12 characters and a terminator, so 16 bytes are enough. Numbers
            // are padded to two digits, so only names written like "BLACKLIST_01" match.
            char name[16];
            std::snprintf(name, sizeof name, "BLACKLIST_%02d", bin);
            t[name] = 45;
        }
        return t;
    }();
    const auto it = table.find(upper(info.name));
    return float(it == table.end() ? 80 : it->second) / 127.0f;
}

}  // namespace sorvanne
