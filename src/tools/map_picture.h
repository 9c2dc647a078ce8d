// The map picture that --map names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A 256 x 256 map picture, QVR1 or PNG (told apart by their first bytes), as
// 16-bit pixels in the frame buffer's format, element V * 256 + U with row V
// counted from the top of the picture.
bool LoadMapPicture(const std::string& path, std::vector<uint16_t>* map, std::string* error);
