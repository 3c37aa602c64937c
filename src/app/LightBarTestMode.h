#pragma once

namespace sorvanne {

// --lightbar-test: prints the light bar's current mode and the colours it gives over 1.5 s in each
// pursuit state, without a pad. Reads the light bar only; it is left in state none at heat 1.
void runLightBarTest();

}  // namespace sorvanne
