#pragma once

#include <string>
#include <vector>

namespace sorvanne {

// The line that tells the player a user file of theirs holds keys this build does not read, and
// that saving keeps them: "FILE tiene claves que este programa no conoce («a», «b»); se conservan
// tal cual al guardar". Empty when there are none.
std::string unknownKeysLine(const std::string& file, const std::vector<std::string>& keys);

}  // namespace sorvanne
