// A PNG file of 8-bit samples: libpng's in the native build, a plain writer
// of its own in the browser's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

// `data` holds RGB triples, or, with `palette` (16 RGB triples), colour
// indexes. False, with `error` saying why, when the file cannot be written.
bool writePngFile(const std::string& path, int width, int height, const uint8_t* palette,
                  const std::vector<uint8_t>& data, std::string& error);

}  // namespace vexa
