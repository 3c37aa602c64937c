#include "core/FileRead.h"

#include "core/Error.h"

#include <fstream>
#include <iterator>

namespace sorvanne {

std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

std::vector<uint8_t> readFileOrThrow(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Error("no se pudo abrir " + path.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw Error("no se pudo leer " + path.string());
    return bytes;
}

}  // namespace sorvanne
