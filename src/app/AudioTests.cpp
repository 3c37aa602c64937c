#include "app/AudioTests.h"

namespace sorvanne::AudioTests {

std::filesystem::path outDir(const std::string& name) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error) / ".build" / name;
    std::filesystem::create_directories(folder, error);
    return folder;
}

}  // namespace sorvanne::AudioTests
