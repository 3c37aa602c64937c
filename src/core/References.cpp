/*
 * Matches ids named by data files against the ids defined for their kind. define and name each
 * store their half per data folder and run check against the other half stored so far, so
 * whichever comes second yields the warnings. Both halves live in one map behind one mutex; lines
 * are collected while it is held and passed to warn after its release. Names of files skip the
 * stored ids and are looked up on disk.
 */
#include "core/References.h"

#include "core/Warn.h"

#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace sorvanne::References {
namespace {

struct Kind {
    std::string where;
    std::unordered_set<std::string> ids;
};

struct Folder {
    std::map<std::string, Kind> kinds;
    std::map<std::string, std::vector<Name>> names;  // by the file that names them
    // Whole lines already told; replacing kinds or names does not clear it, so reading a file
    // again repeats no line.
    std::set<std::string> told;
};

std::mutex lock;
std::map<std::filesystem::path, Folder>& folders() {
    static std::map<std::filesystem::path, Folder> all;
    return all;
}

// The line for `n` when its id has no record, else none; each line is told once a folder.
void check(const std::filesystem::path& root, Folder& folder, const Name& n, std::vector<std::string>& out) {
    std::string line;
    if (n.kind == kFile) {
        std::error_code error;
        // A path that cannot be examined sets error and gives false instead of throwing, so it
        // counts as missing.
        if (std::filesystem::is_regular_file(root / n.id, error)) return;
        line = unknownLine(n, "la carpeta de datos (" + (root / n.id).string() + ")");
    } else {
        const auto kind = folder.kinds.find(n.kind);
        // A kind not defined yet is passed over; define checks the stored names again when it
        // comes.
        if (kind == folder.kinds.end() || kind->second.ids.count(n.id)) return;
        line = unknownLine(n, kind->second.where);
    }
    if (folder.told.insert(line).second) out.push_back(std::move(line));
}

}  // namespace

std::string unknownLine(const Name& name, const std::string& where) {
    const std::string what = name.kind == kFile ? "el archivo" : name.kind;
    return name.place + " nombra " + what + " «" + name.id + "», que no está en " + where +
           (name.then.empty() ? "" : "; " + name.then);
}

std::vector<Repeat> repeats(const std::vector<std::string>& ids) {
    std::vector<Repeat> out;
    std::unordered_map<std::string_view, size_t> first;
    // The earliest index stays in the map: a, b, a, a gives {2, 0} and {3, 0}.
    for (size_t i = 0; i < ids.size(); ++i)
        if (const auto [at, fresh] = first.try_emplace(ids[i], i); !fresh) out.push_back({i, at->second});
    return out;
}

std::string repeatLine(const std::string& place, const std::string& id, const std::string& first, const std::string& then) {
    return place + " repite el id «" + id + "» de " + first + "; " + then;
}

void unknown(const std::filesystem::path& root, const Name& name, const std::string& where) {
    std::string line = unknownLine(name, where);
    {
        const std::lock_guard guard(lock);
        if (!folders()[root].told.insert(line).second) return;
    }
    warn(line);
}

void define(const std::filesystem::path& root, const std::string& kind, const std::string& where,
            const std::vector<std::string>& ids) {
    std::vector<std::string> lines;
    {
        const std::lock_guard guard(lock);
        Folder& folder = folders()[root];
        folder.kinds[kind] = {where, {ids.begin(), ids.end()}};
        for (const auto& [source, names] : folder.names)
            for (const Name& n : names)
                if (n.kind == kind) check(root, folder, n, lines);
    }
    for (const std::string& line : lines) warn(line);
}

void name(const std::filesystem::path& root, const std::string& source, std::vector<Name> names) {
    std::vector<std::string> lines;
    {
        const std::lock_guard guard(lock);
        Folder& folder = folders()[root];
        for (const Name& n : names) check(root, folder, n, lines);
        // Stored last, since the loop above still reads names; define goes through this list
        // later.
        folder.names[source] = std::move(names);
    }
    for (const std::string& line : lines) warn(line);
}

}  // namespace sorvanne::References
