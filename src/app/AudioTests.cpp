#include "app/AudioTests.h"

#include "app/PadAudioTestMode.h"
#include "core/CommandLine.h"

namespace sorvanne::AudioTests {

std::filesystem::path outDir(const std::string& name) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error) / ".build" / name;
    std::filesystem::create_directories(folder, error);
    return folder;
}

std::optional<int> handle(const std::vector<std::string>& arguments) {
    if (CommandLine::present(arguments, "--radio-test")) return std::nullopt;
    if (CommandLine::present(arguments, "--pad-audio-test")) return runPadAudioTest();
    return std::nullopt;
}

}  // namespace sorvanne::AudioTests
