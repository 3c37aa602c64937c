#pragma once

// Ids that one data file names and another defines, looked up once both files are read, in
// whichever order they are: an id with no record is told once, with the place that names it and
// the file where it should be. What the game does with it stays with the reader that follows it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvanne::References {

// One id named by a record.
struct Name {
    std::string kind;   // what the id is, as define gets it ("prueba", "grupo de barreras")
    std::string id;
    std::string place;  // "races.json: bins[2].worldRaces[0]"
    std::string then;   // what the game does without it ("se pasa por alto")
};

// Names whose kind is a path relative to the data folder: the file must be there.
inline constexpr const char* kFile = "archivo";

// The ids of `kind` that `where` defines ("races.json: events"), replacing what it defined before.
void define(const std::filesystem::path& root, const std::string& kind, const std::string& where,
            const std::vector<std::string>& ids);

// Every id that `source` names, replacing what it named before; each one whose kind is defined is
// looked up now, the others when their kind is.
void name(const std::filesystem::path& root, const std::string& source, std::vector<Name> names);

// An id its reader looked up itself (by rules of its own, as any case) and did not find: told once
// a data folder.
void unknown(const std::filesystem::path& root, const Name& name, const std::string& where);

// The line for an id that is not there.
std::string unknownLine(const Name& name, const std::string& where);

// Repeated records: for each entry of `ids` whose id an earlier entry has, its index and the
// earlier one's, in order.
struct Repeat {
    size_t entry, first;
};
std::vector<Repeat> repeats(const std::vector<std::string>& ids);
// "<place> repite el id «<id>» de <first>; <then>".
std::string repeatLine(const std::string& place, const std::string& id, const std::string& first, const std::string& then);

}  // namespace sorvanne::References
