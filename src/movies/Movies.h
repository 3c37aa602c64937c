#pragma once

#include "movies/MovieLibrary.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sorvanne {

// The movie service: owns the movie library of the current data folder.
class Movies {
public:
    // The library of `root`, built on the first call for that folder and logged with its count,
    // language and disc image; a folder without a usable movies.json is tried once and gives none.
    MovieLibrary* prepare(const std::filesystem::path& root, const std::optional<std::string>& language,
                          const MovieLibrary::Places& places);

    std::unique_ptr<MovieLibrary> library;
    std::function<void(const std::string&)> log;  // status lines; report() when unset

private:
    std::optional<std::filesystem::path> triedRoot_;
};

}  // namespace sorvanne
