#include "quickrace/QuickRaceData.h"

#include "core/SettingsFile.h"

namespace sorvanne::QuickRaceData {

QRSettings loadSettings() { return SettingsFile::record("quickRace", &QRSettings::decode); }

}  // namespace sorvanne::QuickRaceData
