#pragma once

#include <string>
#include <vector>

namespace sorvanne {

// --lightbar-test: prints the light bar's current mode and the colours it gives over 1.5 s in each
// pursuit state, without a pad. Reads the light bar only; it is left in state none at heat 1.
// The mode runs before the options are parsed, so it takes --lightbar from the raw `arguments`.
void runLightBarTest(const std::vector<std::string>& arguments);

}  // namespace sorvanne
