#pragma once

// The one way a JSON file the game reads is opened and decoded: whatever goes wrong on the way
// ends here in one line naming the file, the place and what is wrong, and the caller is told
// whether to go on with what it read, without the file, or with its defaults.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne::DataFile {

enum class Found : uint8_t {
    read,     // read whole; what was clamped or left out is in the lines
    absent,   // there is no such file: nothing is told here
    damaged,  // there is one and it could not be used: its one line says why
};

// Where the lines go: to warn as they come, or only into Outcome::lines for a caller that shows
// them its own way.
enum class Tell : uint8_t { warn, keep };

struct Outcome {
    Found found = Found::absent;
    std::vector<std::string> lines;  // each names the file
    bool read() const { return found == Found::read; }
};

using Read = std::function<void(const nlohmann::json&)>;

// The file at `path`, named `name` in lines, parsed and given to `read`. A reader error of any
// kind (sorvanne::Error, the parser's, running out of memory) is caught here, never passed on.
// A key given twice in one object is told (the later one counts), as is every value a reader
// clamps or replaces through JsonRead::tell while it runs.
Outcome json(const std::filesystem::path& path, const std::string& name, const Read& read, Tell tell = Tell::warn);
// The same for text already read.
Outcome text(std::string_view text, const std::string& name, const Read& read, Tell tell = Tell::warn);

// The tree of `text` for a decoder that throws Error over what it cannot use (as JsonRead::parse);
// a key given twice is told, through the file being read on this thread or warn, and the later
// one counts.
nlohmann::json parse(std::string_view text, const std::string& name);
// The same telling alone, for a decoder that streams JSON text that parses.
void tellKeysTwice(std::string_view text, const std::string& name);

// A line about the file being read on this thread, named by it; false when none is.
bool tellLine(const std::string& line);

}  // namespace sorvanne::DataFile
