// GDI as plain memory: memory device contexts, DIB sections, the stock objects,
// and the copies between them and into a window's client pixels.
#include "common/pixel555.h"
#include "internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace {

// Every memory DC and DIB section that is alive. A handle that is not here
// (never made, or deleted already) is refused instead of being read.
std::unordered_set<HDC__*> g_memoryDCs;
// Deleted memory DCs are kept for the next CreateCompatibleDC rather than freed,
// so that a stale handle still points at a DC that reads as not alive.
std::unordered_map<HDC__*, std::unique_ptr<HDC__>> g_spareDCs;
std::unordered_set<HGDIOBJ__*> g_dibSections;
// The brush each DC holds; a DC absent here holds the white brush.
std::unordered_map<HDC__*, HGDIOBJ__*> g_brushes;

const int kStockBrushes = 6;  // WHITE_BRUSH .. NULL_BRUSH

HGDIOBJ__* StockBrush(int index) {
    static HGDIOBJ__ brushes[kStockBrushes];
    static bool ready = false;
    if (!ready) {
        for (HGDIOBJ__& brush : brushes) {
            brush.kind = HGDIOBJ__::StockBrush;
            brush.stock = true;
        }
        ready = true;
    }
    return &brushes[index];
}

// The 1 x 1 bitmap every new memory DC holds. It has no pixel memory: copies
// from or to it do nothing.
HGDIOBJ__* StockBitmap() {
    static HGDIOBJ__ bitmap;
    static bool ready = false;
    if (!ready) {
        bitmap.kind = HGDIOBJ__::StockBitmap;
        bitmap.width = 1;
        bitmap.height = 1;
        bitmap.bitsPerPixel = 1;
        bitmap.stock = true;
        ready = true;
    }
    return &bitmap;
}

bool IsStock(const HGDIOBJ__* object) {
    if (object == StockBitmap()) return true;
    for (int i = 0; i < kStockBrushes; ++i) {
        if (object == StockBrush(i)) return true;
    }
    return false;
}

bool IsLiveObject(HGDIOBJ__* object) { return object != nullptr && (IsStock(object) || g_dibSections.count(object) != 0); }

// A memory DC must be one of ours; a window DC belongs to the window layer and
// is trusted as it comes.
bool IsLiveDC(HDC__* dc) {
    if (dc == nullptr) return false;
    if (g_memoryDCs.count(dc) != 0) return true;
    if (g_spareDCs.count(dc) != 0) return false;
    return dc->kind == HDC__::Window;
}

// ---------------------------------------------------------------- planes
// One picture to copy from or into, seen with rows from the top.
struct Plane {
    enum Format { Rgb555, Bgr24, Bgrx32, Client } format = Rgb555;
    uint8_t* bytes = nullptr;       // DIB memory
    uint32_t* client = nullptr;     // window client pixels (0x00RRGGBB)
    int width = 0;
    int height = 0;
    int stride = 0;                 // bytes per row (DIB)
    bool topDown = true;
    HWND__* window = nullptr;       // set for a window: show what changed

    uint8_t* Row(int y) const {
        int row = topDown ? y : height - 1 - y;
        return bytes + static_cast<ptrdiff_t>(row) * stride;
    }
};

int BytesPerPixel(Plane::Format format) {
    switch (format) {
        case Plane::Rgb555: return 2;
        case Plane::Bgr24: return 3;
        case Plane::Bgrx32: return 4;
        case Plane::Client: break;
    }
    return 0;
}

int RowStride(int width, int bitsPerPixel) {
    return static_cast<int>(((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32) * 4);
}

bool FormatOf(int bitsPerPixel, Plane::Format* format) {
    switch (bitsPerPixel) {
        case 16: *format = Plane::Rgb555; return true;
        case 24: *format = Plane::Bgr24; return true;
        case 32: *format = Plane::Bgrx32; return true;
        default: return false;
    }
}

bool PlaneOfBitmap(const HGDIOBJ__* bitmap, Plane* plane) {
    if (bitmap == nullptr || bitmap->kind != HGDIOBJ__::DibSection || bitmap->pixels == nullptr) return false;
    if (!FormatOf(bitmap->bitsPerPixel, &plane->format)) return false;
    plane->bytes = bitmap->pixels;
    plane->width = bitmap->width;
    plane->height = bitmap->height;
    plane->stride = bitmap->stride;
    plane->topDown = bitmap->topDown;
    return true;
}

// The picture behind a device context: the selected DIB section, or the
// window's client pixels.
bool PlaneOfDC(HDC__* dc, Plane* plane) {
    if (!IsLiveDC(dc)) return false;
    if (dc->kind == HDC__::Window) {
        if (dc->window == nullptr) return false;
        posix::ClientPixels* pixels = posix::WindowClientPixels(dc->window);
        if (pixels == nullptr || pixels->width <= 0 || pixels->height <= 0) return false;
        if (pixels->pixels.size() < static_cast<size_t>(pixels->width) * static_cast<size_t>(pixels->height)) return false;
        plane->format = Plane::Client;
        plane->client = pixels->pixels.data();
        plane->width = pixels->width;
        plane->height = pixels->height;
        plane->window = dc->window;
        return true;
    }
    return PlaneOfBitmap(dc->bitmap, plane);
}

// Pixels travel as 0x00RRGGBB. Five bits widen with their top bits repeated
// and eight narrow to their top five, so a 16-bit picture survives the round
// trip.

void ReadRow(const Plane& plane, int x, int y, int count, uint32_t* out) {
    if (plane.format == Plane::Client) {
        const uint32_t* in = plane.client + static_cast<ptrdiff_t>(y) * plane.width + x;
        for (int i = 0; i < count; ++i) out[i] = in[i] & 0x00FFFFFFu;
        return;
    }
    const uint8_t* row = plane.Row(y);
    switch (plane.format) {
        case Plane::Rgb555:
            for (int i = 0; i < count; ++i) {
                const uint8_t* p = row + (x + i) * 2;
                uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
                out[i] = (Widen5(Red555(v)) << 16) | (Widen5(Green555(v)) << 8) | Widen5(Blue555(v));
            }
            break;
        case Plane::Bgr24:
            for (int i = 0; i < count; ++i) {
                const uint8_t* p = row + (x + i) * 3;
                out[i] = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
            }
            break;
        case Plane::Bgrx32:
            for (int i = 0; i < count; ++i) {
                const uint8_t* p = row + (x + i) * 4;
                out[i] = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
            }
            break;
        case Plane::Client:
            break;
    }
}

// Unused bits (the top bit of a 16-bit pixel, the fourth byte of a 32-bit
// one, the top byte of a client pixel) are written as 0. An inverting write
// turns every bit of the pixel as stored, those bits included, as GDI does.
void WriteRow(const Plane& plane, int x, int y, int count, const uint32_t* in, bool invert) {
    if (plane.format == Plane::Client) {
        uint32_t* out = plane.client + static_cast<ptrdiff_t>(y) * plane.width + x;
        for (int i = 0; i < count; ++i) out[i] = (invert ? ~in[i] : in[i]) & 0x00FFFFFFu;
        return;
    }
    const uint32_t flip = invert ? 0xFFFFFFFFu : 0u;
    uint8_t* row = plane.Row(y);
    switch (plane.format) {
        case Plane::Rgb555:
            for (int i = 0; i < count; ++i) {
                uint32_t c = in[i];
                uint32_t v = Pack555((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
                v ^= flip;
                uint8_t* p = row + (x + i) * 2;
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
            }
            break;
        case Plane::Bgr24:
            for (int i = 0; i < count; ++i) {
                uint8_t* p = row + (x + i) * 3;
                uint32_t c = in[i] ^ flip;
                p[0] = static_cast<uint8_t>(c);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c >> 16);
            }
            break;
        case Plane::Bgrx32:
            for (int i = 0; i < count; ++i) {
                uint8_t* p = row + (x + i) * 4;
                uint32_t c = (in[i] & 0x00FFFFFFu) ^ flip;
                p[0] = static_cast<uint8_t>(c);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c >> 16);
                p[3] = static_cast<uint8_t>(c >> 24);
            }
            break;
        case Plane::Client:
            break;
    }
}

// Cuts a copy of width x height from (xSrc, ySrc) to (x, y) down to what lies
// inside both pictures. False when nothing is left.
bool Clip(int destWidth, int destHeight, int srcWidth, int srcHeight, int* x, int* y, int* width, int* height,
          int* xSrc, int* ySrc) {
    int64_t dx = *x, dy = *y, sx = *xSrc, sy = *ySrc, w = *width, h = *height;
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx + w > destWidth) w = destWidth - dx;
    if (dy + h > destHeight) h = destHeight - dy;
    if (sx + w > srcWidth) w = srcWidth - sx;
    if (sy + h > srcHeight) h = srcHeight - sy;
    if (w <= 0 || h <= 0) return false;
    *x = static_cast<int>(dx);
    *y = static_cast<int>(dy);
    *xSrc = static_cast<int>(sx);
    *ySrc = static_cast<int>(sy);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

void Show(const Plane& dest, int x, int y, int width, int height) {
    if (dest.window != nullptr) posix::WindowShowRect(dest.window, x, y, width, height);
}

// Source rows are read whole before the destination row is written, so a copy
// within one picture works for rows that do not overlap vertically. Between
// DIBs of one format the pixels go as they are stored, unused bits and all;
// between formats they are converted first and inverted after.
void Copy(const Plane& dest, int x, int y, int width, int height, const Plane& src, int xSrc, int ySrc, bool invert) {
    if (!Clip(dest.width, dest.height, src.width, src.height, &x, &y, &width, &height, &xSrc, &ySrc)) return;
    uint32_t* row = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(width) * sizeof(uint32_t)));
    if (row == nullptr) return;
    bool sameRows = dest.bytes == src.bytes && dest.client == src.client && y > ySrc;
    bool raw = dest.format == src.format && dest.format != Plane::Client;
    size_t rawBytes = raw ? static_cast<size_t>(width) * BytesPerPixel(dest.format) : 0;
    uint8_t* bytes = raw ? static_cast<uint8_t*>(std::malloc(rawBytes)) : nullptr;
    if (raw && bytes == nullptr) {
        std::free(row);
        return;
    }
    for (int i = 0; i < height; ++i) {
        int r = sameRows ? height - 1 - i : i;  // overlapping copy downwards: start at the bottom
        if (raw) {
            std::memcpy(bytes, src.Row(ySrc + r) + static_cast<size_t>(xSrc) * BytesPerPixel(src.format), rawBytes);
            if (invert) {
                for (size_t k = 0; k < rawBytes; ++k) bytes[k] = static_cast<uint8_t>(~bytes[k]);
            }
            std::memcpy(dest.Row(y + r) + static_cast<size_t>(x) * BytesPerPixel(dest.format), bytes, rawBytes);
            continue;
        }
        ReadRow(src, xSrc, ySrc + r, width, row);
        WriteRow(dest, x, y + r, width, row, invert);
    }
    std::free(bytes);
    std::free(row);
    Show(dest, x, y, width, height);
}

// Black clears every bit of each pixel, white sets every one.
void Fill(const Plane& dest, int x, int y, int width, int height, bool white) {
    int xs = 0, ys = 0;
    if (!Clip(dest.width, dest.height, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), &x, &y,
              &width, &height, &xs, &ys))
        return;
    uint32_t* row = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(width) * sizeof(uint32_t)));
    if (row == nullptr) return;
    for (int k = 0; k < width; ++k) row[k] = 0;
    for (int i = 0; i < height; ++i) WriteRow(dest, x, y + i, width, row, white);
    std::free(row);
    Show(dest, x, y, width, height);
}

void FreeDib(HGDIOBJ__* bitmap) {
    g_dibSections.erase(bitmap);
    std::free(bitmap->pixels);
    delete bitmap;
}

}  // namespace

namespace posix {

void ResetGdi() {
    // Left-over DCs become spares, so handles a test still holds read as dead.
    for (HDC__* dc : g_memoryDCs) {
        dc->bitmap = nullptr;
        g_spareDCs.emplace(dc, std::unique_ptr<HDC__>(dc));
    }
    g_memoryDCs.clear();
    for (HGDIOBJ__* bitmap : g_dibSections) {
        std::free(bitmap->pixels);
        delete bitmap;
    }
    g_dibSections.clear();
    g_brushes.clear();
}

}  // namespace posix

// ---------------------------------------------------------------- objects
HDC WINAPI CreateCompatibleDC(HDC dc) {
    (void)dc;  // every memory DC is alike here
    HDC__* memory;
    if (!g_spareDCs.empty()) {
        memory = g_spareDCs.begin()->second.release();
        g_spareDCs.erase(g_spareDCs.begin());
    } else {
        memory = new HDC__;
    }
    memory->kind = HDC__::Memory;
    memory->bitmap = StockBitmap();
    g_memoryDCs.insert(memory);
    return memory;
}

BOOL WINAPI DeleteDC(HDC dc) {
    // A window's DC goes back through ReleaseDC.
    if (dc == nullptr || g_memoryDCs.count(dc) == 0) return FALSE;
    if (dc->bitmap != nullptr && !dc->bitmap->stock) dc->bitmap->selectedInto = nullptr;
    g_memoryDCs.erase(dc);
    g_brushes.erase(dc);
    dc->bitmap = nullptr;
    g_spareDCs.emplace(dc, std::unique_ptr<HDC__>(dc));
    return TRUE;
}

HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset) {
    (void)dc;
    (void)offset;
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biCompression != BI_RGB)
        return nullptr;
    Plane::Format format;
    if (!FormatOf(header.biBitCount, &format)) return nullptr;
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == std::numeric_limits<LONG>::min())
        return nullptr;
    int width = header.biWidth;
    int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    int64_t stride = RowStride(width, header.biBitCount);
    int64_t size = stride * height;
    if (stride > std::numeric_limits<int>::max() || size > std::numeric_limits<int32_t>::max()) return nullptr;
    uint8_t* pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    if (pixels == nullptr) return nullptr;

    HGDIOBJ__* bitmap = new HGDIOBJ__;
    bitmap->kind = HGDIOBJ__::DibSection;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = header.biBitCount;
    bitmap->topDown = header.biHeight < 0;
    bitmap->stride = static_cast<int>(stride);
    bitmap->pixels = pixels;
    g_dibSections.insert(bitmap);
    if (bits != nullptr) *bits = pixels;
    return bitmap;
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
    if (!IsLiveDC(dc) || !IsLiveObject(object)) return nullptr;
    if (object->kind == HGDIOBJ__::StockBrush) {
        auto found = g_brushes.find(dc);
        HGDIOBJ__* previous = found != g_brushes.end() ? found->second : StockBrush(WHITE_BRUSH);
        g_brushes[dc] = object;
        return previous;
    }
    // Bitmaps go into memory DCs only, and into one at a time.
    if (dc->kind != HDC__::Memory) return nullptr;
    if (object == dc->bitmap) return object;
    if (!object->stock && object->selectedInto != nullptr) return nullptr;
    HGDIOBJ__* previous = dc->bitmap;
    if (previous != nullptr && !previous->stock) previous->selectedInto = nullptr;
    if (!object->stock) object->selectedInto = dc;
    dc->bitmap = object;
    return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    if (!IsLiveObject(object)) return FALSE;
    if (object->stock) return TRUE;  // stock objects stay
    if (object->selectedInto != nullptr) return FALSE;
    FreeDib(object);
    return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int index) {
    if (index < 0 || index >= kStockBrushes) return nullptr;
    return StockBrush(index);
}

// ---------------------------------------------------------------- copies
BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    if (rop != BLACKNESS && rop != WHITENESS) return FALSE;
    Plane dest;
    if (!PlaneOfDC(dc, &dest)) return IsLiveDC(dc) ? TRUE : FALSE;  // the stock bitmap takes nothing
    if (width < 0 || height < 0) return FALSE;
    Fill(dest, x, y, width, height, rop == WHITENESS);
    return TRUE;
}

BOOL WINAPI BitBlt(HDC destDC, int x, int y, int width, int height, HDC srcDC, int xSrc, int ySrc, DWORD rop) {
    if (width < 0 || height < 0) return FALSE;
    if (rop == BLACKNESS || rop == WHITENESS) return PatBlt(destDC, x, y, width, height, rop);
    if (rop != SRCCOPY && rop != NOTSRCCOPY) return FALSE;
    if (!IsLiveDC(destDC) || !IsLiveDC(srcDC)) return FALSE;
    Plane dest, src;
    if (!PlaneOfDC(destDC, &dest) || !PlaneOfDC(srcDC, &src)) return TRUE;  // the stock bitmap: nothing to copy
    Copy(dest, x, y, width, height, src, xSrc, ySrc, rop == NOTSRCCOPY);
    return TRUE;
}

int WINAPI StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                         int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                         DWORD rop) {
    // One-to-one copies only: no stretching, no mirroring.
    if (destWidth != srcWidth || destHeight != srcHeight || srcWidth <= 0 || srcHeight <= 0) return 0;
    if (rop != SRCCOPY && rop != NOTSRCCOPY) return 0;
    if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biCompression != BI_RGB) return 0;
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == std::numeric_limits<LONG>::min()) return 0;
    Plane src;
    if (!FormatOf(header.biBitCount, &src.format)) return 0;
    if (RowStride(header.biWidth, header.biBitCount) > std::numeric_limits<int>::max()) return 0;
    src.bytes = static_cast<uint8_t*>(const_cast<void*>(bits));
    src.width = header.biWidth;
    src.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    src.stride = RowStride(header.biWidth, header.biBitCount);
    src.topDown = header.biHeight < 0;

    // A success gives the picture's height, whatever part of it was copied.
    Plane dest;
    if (!IsLiveDC(dc)) return 0;
    if (!PlaneOfDC(dc, &dest)) return src.height;  // the stock bitmap takes nothing
    // ySrc counts from the picture's bottom row, so the rectangle's top row,
    // counted from the picture's top, is height - ySrc - srcHeight. A top-down
    // picture read from ySrc 0 is the one exception: it is read from its top.
    int64_t top = src.topDown && ySrc == 0 ? 0 : static_cast<int64_t>(src.height) - ySrc - srcHeight;
    if (top < std::numeric_limits<int>::min() || top > std::numeric_limits<int>::max()) return src.height;
    Copy(dest, xDest, yDest, srcWidth, srcHeight, src, xSrc, static_cast<int>(top), rop == NOTSRCCOPY);
    return src.height;
}
