#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace sorvanne {

// No data file comes near this; anything bigger is refused rather than read into memory.
inline constexpr int64_t kMaxFileBytes = int64_t(1) << 30;

// The whole file; none when it cannot be opened or read, is not a regular file (a folder, a FIFO,
// a device) or is bigger than kMaxFileBytes.
std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path);

// The whole file; throws Error naming the file ("no se pudo abrir …", "no se pudo leer …: no es un
// archivo normal", "… ocupa más de 1 GiB", "no se pudo leer …") when it cannot.
std::vector<uint8_t> readFileOrThrow(const std::filesystem::path& path);

}  // namespace sorvanne
