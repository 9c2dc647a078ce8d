// The fixed part of a QVR1 picture file: the tag "QVR1", then little-endian
// 32-bit words: at byte 8 where the pixels start, at 12 the width, at 16 the
// height (positive: rows stored from the bottom). 24 bytes in all. The pixels
// are 16-bit, each row padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct QvrHeader {
    static const size_t kSize = 24;

    uint32_t offset;
    int32_t width;
    int32_t height;

    // Whether the data starts with the tag.
    static bool Tagged(const unsigned char* data, size_t size) {
        return size >= 4 && std::memcmp(data, "QVR1", 4) == 0;
    }

    // False when the data is shorter than a header or does not start with the tag.
    static bool Read(const unsigned char* data, size_t size, QvrHeader* header) {
        if (size < kSize || !Tagged(data, size)) {
            return false;
        }
        header->offset = ReadWord(data + 8);
        header->width = static_cast<int32_t>(ReadWord(data + 12));
        header->height = static_cast<int32_t>(ReadWord(data + 16));
        return true;
    }

    // Whether the pixel rows lie inside a file of size bytes. A picture
    // without pixels, or with a negative width, is no picture.
    bool PixelsFit(size_t size) const {
        if (width <= 0 || height == 0 || offset > size) {
            return false;
        }
        uint64_t stride = RowBytes();
        uint64_t rows = height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height)) : static_cast<uint64_t>(height);
        return stride * rows <= static_cast<uint64_t>(size - offset);
    }

    // Bytes from one row to the next; meaningful for a width above 0.
    uint64_t RowBytes() const { return (static_cast<uint64_t>(width) * 2 + 3) & ~static_cast<uint64_t>(3); }

    static uint32_t ReadWord(const unsigned char* p) {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
    }
};
