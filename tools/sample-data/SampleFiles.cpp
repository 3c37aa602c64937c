/*
 * Writes the sample files: writeJson formats a value for writeText, which hands its bytes to
 * writeBytes. That last step creates missing parent folders, replaces an existing file and throws
 * when the stream reports failure.
 */
#include "SampleFiles.h"

#include <fstream>
#include <stdexcept>

namespace sample {

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

void writeText(const fs::path& path, const std::string& text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void writeJson(const fs::path& path, const Json& value) { writeText(path, value.dump(2) + "\n"); }

}  // namespace sample
