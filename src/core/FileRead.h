#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace sorvanne {

// The whole file; none when it cannot be opened or read.
std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path);

// The whole file; throws Error ("no se pudo abrir …" / "no se pudo leer …") when it cannot.
std::vector<uint8_t> readFileOrThrow(const std::filesystem::path& path);

}  // namespace sorvanne
