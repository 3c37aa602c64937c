#include "movies/Movies.h"

#include "core/Warn.h"

namespace sorvanne {

MovieLibrary* Movies::prepare(const std::filesystem::path& root, const std::optional<std::string>& language,
                              const MovieLibrary::Places& places) {
    if (triedRoot_ == root) return library.get();
    triedRoot_ = root;
    library = MovieLibrary::load(root, language, places);
    if (!library) return nullptr;
    const std::string image = library->isoAvailable() ? "ISO " + library->isoURL->filename().string()
                                                      : "sin ISO: " + library->isoProblem.value_or("");
    const std::string line = "Películas: " + std::to_string(library->movies.size()) + " en movies.json · idioma " +
                             library->language + " · " + image;
    if (log) log(line);
    else report(line);
    return library.get();
}

}  // namespace sorvanne
