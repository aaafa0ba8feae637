// What the screen shows, as pictures and text: the three dumps, and the
// picture the window puts on the desktop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

class ScreenView;

// The screen as 640 x 400 RGB triples: the plane in its palette colours, the
// text screen's characters over it. The pointer is not drawn.
std::vector<uint8_t> renderScreen(const ScreenView& screen);
// The same into `rgb`, whose room is reused.
void renderScreen(const ScreenView& screen, std::vector<uint8_t>& rgb);

// Each gives false and says why in `error` when the file cannot be written.
bool writeShot(const ScreenView& screen, const std::string& path, std::string& error);
bool writePlane(const ScreenView& screen, const std::string& path, std::string& error);
bool writeText(const ScreenView& screen, const std::string& path, std::string& error);

// Writes RGB triples as a PNG.
bool writeRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error);

}  // namespace vexa
