/*
 * Opens the GPU device and finds the data folder, each answering an empty result after a message
 * on standard error. Nothing is kept between calls, so the caller must test both results.
 */
#include "app/Windowless.h"

#include "app/Options.h"
#include "core/DataLocator.h"
#include "platform/Paths.h"
#include "platform/gpu/Device.h"

#include <cstdio>
#include <string>

namespace sorvanne {
namespace {
// Builds the whole message first, one place a line, and writes it in one call.
void printNoData(const std::vector<std::string>& searched) {
    std::string text = "No encuentro datos. Buscado en:\n";
    for (const std::string& place : searched) text += place + "\n";
    std::fputs(text.c_str(), stderr);
}
}  // namespace

std::shared_ptr<platform::gpu::Device> windowlessDevice() {
    // SORVANNE_VALIDATION (any value): the Vulkan validation layer checks every call, when installed.
    auto device = platform::gpu::Device::makeDefault({.validation = platform::environment("SORVANNE_VALIDATION").has_value(),
                                                      .cacheFolder = platform::userCacheFolder()});
    if (!device) std::fputs("sin GPU Vulkan\n", stderr);
    return device;
}

std::optional<std::filesystem::path> windowlessDataFolder(const Options& options) {
    const DataLocator::Found found = DataLocator::locate(options.data, options.disc);
    if (!found.root) printNoData(found.searched);
    return found.root;
}

// Searches again just to have the list of places; whether a root is found makes no difference
// here.
void reportNoData(const Options& options) { printNoData(DataLocator::locate(options.data, options.disc).searched); }

}  // namespace sorvanne
