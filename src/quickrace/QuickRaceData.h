#pragma once

#include "quickrace/QRSettings.h"

namespace sorvanne::QuickRaceData {

// The stored choices, or the defaults when settings.json lacks any of them.
QRSettings loadSettings();

}  // namespace sorvanne::QuickRaceData
