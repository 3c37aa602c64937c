/*
 * Parses JSON text, hands the tree to a reader callback and turns what goes wrong into the lines
 * of an Outcome. json() loads a file and text() takes text at hand; both end in decode(), which
 * points the thread-local `current` at its own Reading while the parser and the reader run.
 * Through that pointer tellLine(), parse() and tellKeysTwice(), called from inside a reader, add
 * their lines to the right outcome.
 */
#include "core/DataFile.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonParse.h"
#include "core/Warn.h"

#include <algorithm>
#include <new>

namespace sorvanne::DataFile {
namespace {

// The file being read on this thread; a reader that reads another file inside nests one.
struct Reading {
    // The references point at decode()'s argument and its Outcome, so a Reading must not outlive
    // that call.
    const std::string& name;
    Tell tell;
    std::vector<std::string>& lines;
};
thread_local Reading* current = nullptr;

void add(Reading& r, std::string line) {
    if (r.tell == Tell::warn) warn(line);
    r.lines.push_back(std::move(line));
}

// What went wrong, as one line naming the file once.
std::string named(const std::string& name, const std::string& what) {
    // A message that already holds the name is kept as it is, so the name is not put in front a
    // second time.
    return what.find(name) != std::string::npos ? what : name + ": " + what;
}

// Keys given twice in one object, found in text that parses, for decoders that stream it rather
// than build the tree that notes them.
JsonRead::Repeated keysTwice(std::string_view text) {
    JsonRead::Repeated repeated;
    struct Frame {
        bool object;
        // Size of `keys` when this frame opened; what lies from there on belongs to this frame.
        size_t keysFrom;
        std::string_view key;
        size_t index = 0;
        // True where the next string is a key: at the start of an object and after each of its
        // commas.
        bool expectKey = true;
    };
    std::vector<Frame> frames;
    std::vector<std::string_view> keys;
    // The path to a repeated key. The loop leaves out the innermost frame, since `last` is the key
    // inside it: {"a":[{"b":1,"b":2}]} gives "a", then "[0]", then ".b", so "a[0].b".
    const auto place = [&](std::string_view last) {
        std::string out;
        for (size_t i = 0; i + 1 < frames.size(); ++i) {
            if (frames[i].object) out += (out.empty() ? "" : ".") + std::string(frames[i].key);
            else out += "[" + std::to_string(frames[i].index) + "]";
        }
        return out + (out.empty() ? "" : ".") + std::string(last);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const size_t from = i + 1;
            // Strings are stepped over whole, so that braces and commas inside them do not count;
            // a backslash skips the next character, so \" does not end the string.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            if (!frames.empty() && frames.back().object && frames.back().expectKey) {
                frames.back().key = text.substr(from, i - from);
                frames.back().expectKey = false;
                keys.push_back(frames.back().key);
            }
        } else if (c == '{' || c == '[') {
            frames.push_back({c == '{', keys.size(), {}});
        } else if (c == ',' && !frames.empty()) {
            if (frames.back().object) frames.back().expectKey = true;
            else ++frames.back().index;
        } else if ((c == '}' || c == ']') && !frames.empty()) {
            if (frames.back().object) {
                std::vector<std::string_view> own(keys.begin() + ptrdiff_t(frames.back().keysFrom), keys.end());
                std::sort(own.begin(), own.end());
                // Sorting made equal keys neighbours, so each neighbouring pair is one repeat: a
                // key given three times counts twice. Repeats past kPlacesKept are counted without
                // a place.
                for (auto twice = std::adjacent_find(own.begin(), own.end()); twice != own.end();
                     twice = std::adjacent_find(twice + 1, own.end()))
                    if (++repeated.count <= JsonRead::Repeated::kPlacesKept) repeated.places.push_back(place(*twice));
            }
            // Drops the closed object's keys so that the enclosing object's own are last again;
            // for an array there is nothing to drop.
            keys.resize(frames.back().keysFrom);
            frames.pop_back();
        }
    }
    return repeated;
}

// The one line for a file's repeated keys: into the file being read on this thread, else warn.
void tellRepeated(const JsonRead::Repeated& repeated, const std::string& name) {
    if (!repeated.count) return;
    if (current) add(*current, repeated.line(name));
    else warn(repeated.line(name));
}

Outcome decode(std::string_view text, const std::string& name, const Read& read, Tell tell) {
    Outcome out;
    Reading reading{name, tell, out.lines};
    Reading* const outer = current;
    // Set before parsing, so that repeated keys also land in out.lines.
    current = &reading;
    try {
        JsonRead::Repeated repeated;
        const nlohmann::json tree = JsonRead::parse(text, name, &repeated);
        tellRepeated(repeated, name);
        read(tree);
        // Reached when the reader returned normally; if it throws midway the outcome is damaged,
        // though whatever it had already stored stays stored.
        out.found = Found::read;
    } catch (const Error& e) {
        add(reading, named(name, e.what()));
        out.found = Found::damaged;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its handler has to stay ahead of the
        // general one.
        add(reading, name + ": no cabe en memoria");
        out.found = Found::damaged;
    } catch (const std::exception& e) {
        add(reading, name + ": no se pudo leer (" + e.what() + ")");
        out.found = Found::damaged;
    } catch (...) {
        add(reading, name + ": no se pudo leer");
        out.found = Found::damaged;
    }
    // Success and the handlers above meet here, giving a nested read's caller its own Reading
    // back.
    current = outer;
    return out;
}

}  // namespace

Outcome json(const std::filesystem::path& path, const std::string& name, const Read& read, Tell tell) {
    std::error_code error;
    // The link itself is examined, not its target, so a dangling link is not taken for an absent
    // file and goes on to the read.
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found) return {};
    std::vector<uint8_t> bytes;
    try {
        bytes = readFileOrThrow(path);
    } catch (const Error& e) {
        // The message names the file by its whole path.
        Outcome out{Found::damaged, {e.what()}};
        // No Reading exists yet at this point, so the line is passed to warn directly.
        if (tell == Tell::warn) warn(out.lines.front());
        return out;
    }
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name, read, tell);
}

Outcome text(std::string_view text, const std::string& name, const Read& read, Tell tell) {
    return decode(text, name, read, tell);
}

// Errors from the parser go through to the caller, and inside a reader decode() then catches them.
nlohmann::json parse(std::string_view text, const std::string& name) {
    JsonRead::Repeated repeated;
    nlohmann::json tree = JsonRead::parse(text, name, &repeated);
    tellRepeated(repeated, name);
    return tree;
}

void tellKeysTwice(std::string_view text, const std::string& name) { tellRepeated(keysTwice(text), name); }

bool tellLine(const std::string& line) {
    // With no file being read the line is dropped, and the caller learns so from the false.
    if (!current) return false;
    add(*current, named(current->name, line));
    return true;
}

}  // namespace sorvanne::DataFile
