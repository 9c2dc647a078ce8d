// A 16-bit picture read whole from a QVR1 file and drawn with StretchDIBits.
// Kept for the framework's full interface; neither program calls it.
#pragma once

#include "platform/platform.h"

class AppWindow;
class GlobalBuffer;

class QvrImage {
public:
    explicit QvrImage(AppWindow* owner);
    ~QvrImage();
    QvrImage(const QvrImage&) = delete;
    QvrImage& operator=(const QvrImage&) = delete;

    // 1 when the file was read and holds a QVR1 picture; else an error box
    // owned by the owner's window, and 0.
    int Load(const char* path);
    // The pixel data; meaningful only while the image has a picture.
    void* Bits();
    // 1 after drawing; 0 without a picture.
    int Draw(HDC dc, int x, int y);
    int DrawPart(HDC dc, int xDest, int yDest, int width, int height, int xSrc, int ySrc);

private:
    int Fail(const char* message, const char* path);

    GlobalBuffer* buffer;
    AppWindow* owner;
    unsigned char* data;
    void* bits;  // null while there is no picture
    int width;
    int height;
    BITMAPINFOHEADER info;
};
