#pragma once

#include <memory>
#include <string>

namespace sorvanne {

namespace platform::gpu {
class Device;
class Texture;
}  // namespace platform::gpu

struct Options;

// The windowless run (--screenshot, --bench): loads the city, then benchmarks a flight or draws a
// fixed view, with an optional scripted drive first. Returns the exit status.
int runHeadless(const Options& options);

// Saves a BGRA 8-bit texture as an RGB PNG and prints "Captura: " and the path; on failure prints
// "no se pudo escribir " and the path to standard error and answers false.
bool writePNG(const std::shared_ptr<platform::gpu::Texture>& texture, platform::gpu::Device& device,
              const std::string& path);

}  // namespace sorvanne
