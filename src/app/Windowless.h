#pragma once

// What every windowless mode does first: find the GPU and the data folder, saying so when missing.

#include <filesystem>
#include <memory>
#include <optional>

namespace sorvanne {

namespace platform::gpu {
class Device;
}

struct Options;

// The default device; none after writing "sin GPU Vulkan" to standard error.
std::shared_ptr<platform::gpu::Device> windowlessDevice();

// The data folder of the options; none after writing "No encuentro datos. Buscado en:" and the
// searched places to standard error.
std::optional<std::filesystem::path> windowlessDataFolder(const Options& options);

// The same message, for a data folder whose world.json does not load.
void reportNoData(const Options& options);

}  // namespace sorvanne
