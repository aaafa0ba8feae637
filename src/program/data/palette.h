// The palette file "vexa.PAL": the 16 colours everything is drawn in.
#pragma once

#include "platform.h"

namespace vexa {

// The 12-bit code of one palette item of entry n (0 to 15), as the loader
// hands it on; it may lie above 4095 (up to INT32_MAX) for bad fields.
int paletteCode(const Bytes& item, int entry);

// Reads 16 items of dataDir + "vexa.PAL" and sets palette entries 0 to 15.
void loadPalette(Platform& platform, const Bytes& dataDir);

}  // namespace vexa
