#include "assets/qvr_image.h"

#include "app/app_window.h"
#include "assets/data_archive.h"
#include "assets/qvr_header.h"

#include <cstdint>
#include <cstring>

QvrImage::QvrImage(AppWindow* owner)
    : buffer(nullptr), owner(owner), data(nullptr), bits(nullptr), width(0), height(0), info() {}

QvrImage::~QvrImage() {
    if (buffer != nullptr) delete buffer;
}

int QvrImage::Load(const char* path) {
    if (buffer != nullptr) {
        delete buffer;
        buffer = nullptr;
    }
    bits = nullptr;

    // A window that could not make its archive (or has released it) reads
    // nothing: that is a file not opened.
    DataArchive* archive = owner->archive;
    int size = archive != nullptr ? archive->LoadFile(path, &buffer) : 0;
    if (size == 0) return Fail("file not open! QVRLoad", path);

    data = static_cast<unsigned char*>(buffer->Memory());
    QvrHeader header;
    if (!QvrHeader::Read(data, static_cast<size_t>(size), &header) || !header.PixelsFit(static_cast<size_t>(size)))
        return Fail("Dont QVR1 File!", path);

    width = header.width;
    height = header.height;
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 16;
    info.biCompression = BI_RGB;
    // Cannot overflow: the pixels fit in the file.
    info.biSizeImage = static_cast<DWORD>(width * height * 2);
    info.biXPelsPerMeter = 0;
    info.biYPelsPerMeter = 0;
    info.biClrUsed = 0;
    info.biClrImportant = 0;
    bits = data + header.offset;
    return 1;
}

int QvrImage::Fail(const char* message, const char* path) {
    // The text is cut at 255 characters. Cutting the path first keeps the
    // formatted text inside its buffer even where wsprintfA does not know the
    // buffer's size.
    char shortPath[256];
    size_t room = 255 - strlen(message) - 1;
    size_t length = strlen(path);
    if (length > room) length = room;
    memcpy(shortPath, path, length);
    shortPath[length] = '\0';

    char text[256];
    wsprintfA(text, "%s\n%s", message, shortPath);
    MessageBoxA(owner->hwnd, text, owner->title, MB_ICONERROR);
    return 0;
}

void* QvrImage::Bits() { return bits; }

int QvrImage::Draw(HDC dc, int x, int y) {
    if (bits == nullptr) return 0;
    // A top-down picture has a negative height; as a rectangle size that would
    // put the picture above y instead of below it.
    int rows = height < 0 ? -height : height;
    StretchDIBits(dc, x, y, width, rows, 0, 0, width, rows, bits, reinterpret_cast<const BITMAPINFO*>(&info),
                  DIB_RGB_COLORS, SRCCOPY);
    return 1;
}

int QvrImage::DrawPart(HDC dc, int xDest, int yDest, int width, int height, int xSrc, int ySrc) {
    if (bits == nullptr) return 0;
    StretchDIBits(dc, xDest, yDest, width, height, xSrc, ySrc, width, height, bits,
                  reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    return 1;
}
