#include "core/GLBLoad.h"

#include "core/FileRead.h"
#include "core/Warn.h"
#include "platform/MappedFile.h"

#include <mutex>
#include <set>

namespace sorvanne::GLB {
namespace {

// What a file that loads could not use, told the first time the file is loaded: tiles are loaded
// again each time they come into range.
GLBFile told(GLBFile file, const std::filesystem::path& path, const GLBFailure& onFailure) {
    if (file.unplaced.empty()) return file;
    static std::mutex lock;
    static std::set<std::string> toldOf;
    {
        std::lock_guard guard(lock);
        if (!toldOf.insert(path.string()).second) return file;
    }
    warn((onFailure.who.empty() ? "" : onFailure.who + ": ") + path.string() + ": " + file.unplaced);
    return file;
}

}  // namespace

std::optional<GLBFile> load(const std::filesystem::path& path, const GLBFailure& onFailure) {
    // Mapped, not copied: parsing touches only the pages it reads (a tile's far level, a near
    // level). A file that cannot be mapped is read, which also says why it cannot be.
    const std::shared_ptr<const platform::MappedFile> mapped = platform::MappedFile::open(path);
    if (onFailure.kind == GLBFailure::Kind::raise) {
        const std::vector<uint8_t> read = mapped ? std::vector<uint8_t>() : readFileOrThrow(path);
        try {
            return told(parse(mapped ? mapped->bytes() : std::span<const uint8_t>(read), path.parent_path()), path,
                        onFailure);
        } catch (const Error& e) {
            // The parser knows only the folder.
            throw Error(path.string() + ": " + e.what());
        }
    }
    // A hostile file may also ask for more memory than there is: that costs the model, not the program.
    std::string why;
    try {
        if (mapped) return told(parse(mapped->bytes(), path.parent_path()), path, onFailure);
        if (const auto bytes = readFile(path)) return told(parse(*bytes, path.parent_path()), path, onFailure);
    } catch (const std::bad_alloc&) {
        why = ": no cabe en memoria";
    } catch (const std::exception& e) {
        why = std::string(": ") + e.what();
    }
    if (onFailure.kind == GLBFailure::Kind::warn) warn(onFailure.who + ": no se pudo leer " + path.string() + why);
    return std::nullopt;
}

}  // namespace sorvanne::GLB
