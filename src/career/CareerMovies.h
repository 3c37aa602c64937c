#pragma once

// What the career and its story scenes use of the movie service, which sits above them; the
// engine's movie hook-up fills it. As made, no movie plays and every continuation runs at once.

#include <functional>
#include <string>
#include <vector>

namespace sorvanne {

struct CareerMovies {
    using Then = std::function<void()>;

    // Story and tutorial movies are played (the windowed game only).
    std::function<bool()> storyMovies = [] { return false; };
    // Queues a movie, or a list of them whose last carries `then`; `then` runs at once when
    // nothing can be played.
    std::function<void(const std::string&, Then)> play = [](const std::string&, Then then) {
        if (then) then();
    };
    std::function<void(const std::vector<std::string>&, Then)> playSequence = [](const std::vector<std::string>&,
                                                                                 Then then) {
        if (then) then();
    };
    // Adds the name to the save's movies seen and saves when the career persists.
    std::function<void(const std::string&)> markSeen = [](const std::string&) {};
    // The rival movie of a bin 1…15, once per career.
    std::function<void(int)> careerContinue = [](int) {};
};

}  // namespace sorvanne
