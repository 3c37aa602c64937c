#include "core/GLBLoad.h"

#include "core/FileRead.h"
#include "core/Warn.h"

namespace sorvanne::GLB {

std::optional<GLBFile> load(const std::filesystem::path& path, const GLBFailure& onFailure) {
    if (onFailure.kind == GLBFailure::Kind::raise) {
        const std::vector<uint8_t> bytes = readFileOrThrow(path);
        try {
            return parse(bytes, path.parent_path());
        } catch (const Error& e) {
            // The parser knows only the folder.
            throw Error(path.string() + ": " + e.what());
        }
    }
    // A hostile file may also ask for more memory than there is: that costs the model, not the program.
    std::string why;
    try {
        if (const auto bytes = readFile(path)) return parse(*bytes, path.parent_path());
    } catch (const std::bad_alloc&) {
        why = ": no cabe en memoria";
    } catch (const std::exception& e) {
        why = std::string(": ") + e.what();
    }
    if (onFailure.kind == GLBFailure::Kind::warn) warn(onFailure.who + ": no se pudo leer " + path.string() + why);
    return std::nullopt;
}

}  // namespace sorvanne::GLB
