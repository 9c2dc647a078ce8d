// The frame buffer's 16-bit pixels: 5 bits each of red, green and blue, red
// highest; the top bit is unused.
#pragma once

#include <cstdint>

constexpr uint16_t kPixel555Bits = 0x7FFF;

// A colour of 8-bit channels, each cut to its top 5 bits. Only the low 16 bits
// of the shifted channels are kept, so a channel outside 0 to 255 wraps the
// way it always has.
constexpr uint16_t Pack555(int32_t red, int32_t green, int32_t blue) {
    return static_cast<uint16_t>((static_cast<uint32_t>(red >> 3) << 10) | (static_cast<uint32_t>(green >> 3) << 5) |
                                 static_cast<uint32_t>(blue >> 3));
}

// One channel's 5 bits, 0 to 31.
constexpr uint32_t Red555(uint32_t pixel) { return (pixel >> 10) & 31u; }
constexpr uint32_t Green555(uint32_t pixel) { return (pixel >> 5) & 31u; }
constexpr uint32_t Blue555(uint32_t pixel) { return pixel & 31u; }

// A 5-bit channel back to 8 bits, its top bits repeated below so that 31 is 255.
constexpr uint32_t Widen5(uint32_t channel) { return (channel << 3) | (channel >> 2); }
