// The settings file "vexa.ini" and the lookup of a setting by its key.
#pragma once

#include <vector>

#include "platform.h"

namespace vexa {

// Reads at most 16 items of dataDir + "vexa.ini" into settingsLines[0..15].
void loadSettings(Platform& platform, const Bytes& dataDir, std::vector<Bytes>& settingsLines);

// The value of the setting whose item, among items 1 to 10, begins with
// lowerKey or upperKey (compared over lowerKey's length).
Bytes findSetting(const std::vector<Bytes>& settingsLines, const Bytes& lowerKey, const Bytes& upperKey);

}  // namespace vexa
