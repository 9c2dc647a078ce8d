// Memory DCs holding DIB sections, and loose DIBs, for the GDI tests: the same
// helpers serve the system's GDI and the POSIX layer.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace test_support {

inline BITMAPINFO Header(int width, int height, int bitsPerPixel, DWORD compression = BI_RGB) {
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
    info.bmiHeader.biCompression = compression;
    return info;
}

// A DIB section selected into its own memory DC; both go when it does.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* bits = nullptr;
    int width = 0, height = 0, bpp = 0, stride = 0;
    bool topDown = true;

    Surface(int w, int h, int bitsPerPixel, bool rowsFromTop = true)
        : width(w), height(h), bpp(bitsPerPixel), topDown(rowsFromTop) {
        stride = (w * bitsPerPixel / 8 + 3) / 4 * 4;
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info = Header(w, rowsFromTop ? -h : h, bitsPerPixel);
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<uint8_t*>(memory);
        old = SelectObject(dc, bitmap);
    }
    ~Surface() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Pixel (x, y) of the picture, y from its top, whatever the row order.
    uint8_t* At(int x, int y) {
        int row = topDown ? y : height - 1 - y;
        return bits + row * stride + x * (bpp / 8);
    }
    void Set(int x, int y, std::vector<uint8_t> bytes) { std::memcpy(At(x, y), bytes.data(), bytes.size()); }
    std::vector<uint8_t> Get(int x, int y) { return std::vector<uint8_t>(At(x, y), At(x, y) + bpp / 8); }
};

// A 2 x 3 picture in 24 bits (stride 8, two padding bytes per row) held in a
// plain buffer; memory row r holds pixels with blue bytes 10r + 1, 10r + 2.
struct LooseDib {
    BITMAPINFO info;
    std::vector<uint8_t> bytes;
    LooseDib(bool topDown) : info(Header(2, topDown ? -3 : 3, 24)), bytes(8 * 3, 0xEE) {
        for (int r = 0; r < 3; ++r) {
            for (int x = 0; x < 2; ++x) {
                uint8_t* p = &bytes[r * 8 + x * 3];
                p[0] = static_cast<uint8_t>(10 * r + x + 1);
                p[1] = 0;
                p[2] = 0;
            }
        }
    }
};

}  // namespace test_support
