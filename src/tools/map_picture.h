// The map picture that --map names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A 256 x 256 map picture, QVR1 or PNG (told apart by their first bytes), as
// 16-bit pixels in the frame buffer's format, element V * 256 + U with row V
// counted from the top of the picture.
bool LoadMapPicture(const std::string& path, std::vector<uint16_t>* map, std::string* error);

// A picture file's bytes: a regular file of at most `limit` bytes, read to no
// more than that, so a device, a FIFO or a huge file is refused before it is
// read. `tooLarge` ends the message for a larger one ("P holds N bytes, ...").
bool ReadPictureFile(const std::string& path, uint64_t limit, const std::string& tooLarge, std::string* bytes,
                     std::string* error);
