#pragma once

// The texts of the story's phone messages, from the front end's string tables, and which of its
// two languages the player reads.

#include <cstdint>
#include <memory>
#include <string>

namespace sorvanne {

class FEAssets;

namespace StoryText {

// The front end's texts; set by whoever starts a script that may send messages, held weakly.
inline std::weak_ptr<const FEAssets> assets;

// Spanish unless the texts are set and in English.
bool es();
// Message n: its sender and body joined by ": ", each carets turned into spaces; "Mensaje nuevo"
// (or "New message") when there is neither.
std::string sms(int64_t n);

}  // namespace StoryText
}  // namespace sorvanne
