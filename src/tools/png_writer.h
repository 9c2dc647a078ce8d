// PNG pictures through libpng: the snapshot out, a map picture in. A build
// made where libpng is missing (the Windows cross-builds) has the pixel
// conversions only, and the coders say so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace png_files {

// Whether this build can write and read PNG at all.
bool Available();

// PNG's first eight bytes, to tell a PNG picture even where it cannot be read.
bool HasSignature(const std::string& bytes);

// 8-bit RGB rows from the top, three bytes per pixel, as PNG bytes.
bool EncodeRgb(int width, int height, const std::vector<uint8_t>& rgb, std::string* png, std::string* error);

// Any PNG decoded to 8-bit RGB rows from the top (alpha dropped, grey and
// palette expanded, 16-bit channels cut to their high byte). With a required
// size, a picture of another one is refused from its header, before anything
// is allocated for its pixels: false with *width and *height set and *error
// saying so.
bool DecodeRgb(const std::string& png, int* width, int* height, std::vector<uint8_t>* rgb, std::string* error,
               int requiredWidth = 0, int requiredHeight = 0);

// Frame-buffer pixels (5 bits each of red, green, blue, red highest) to 8-bit
// RGB, each channel widened as (c << 3) | (c >> 2).
std::vector<uint8_t> Widen555(const uint16_t* pixels, int count);

// 8-bit RGB to the frame buffer's format, keeping each channel's top 5 bits.
std::vector<uint16_t> Narrow555(const std::vector<uint8_t>& rgb);

}  // namespace png_files
