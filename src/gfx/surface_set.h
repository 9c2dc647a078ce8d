// Ten off-screen DIB sections with memory device contexts, the window's own
// device context, the copy to the window and the 320 x 240 display switch.
#pragma once

#include "platform/platform.h"

class SurfaceSet {
public:
    static const int kSlots = 10;

    SurfaceSet();

    int AttachWindow(HWND window);
    int CreateSurface(int width, int height, int slot, int bitsPerPixel);
    int DeleteSurface(int slot);
    HDC WindowDC();
    HDC SurfaceDC(int slot);
    void* SurfaceBits(int slot);
    int Present(int slot);
    int Blit(int destination, int x, int y, int source);
    int PresentInverted(int slot, int x, int y, int width, int height);
    int EnterFullScreen();
    int LeaveFullScreen();
    int IsFullScreen();
    int Release();
    int WipeRows(int slot);
    int WipeColumns(int slot);
    int SlotCount() const { return slotCount; }  // slots in use

private:
    HDC windowDC;
    HDC slotDC[kSlots];
    void* slotBits[kSlots];
    int slotCount;
    HWND hwnd;
    HGDIOBJ oldBitmap[kSlots];
    int slotWidth[kSlots];
    int slotHeight[kSlots];
    int fullScreen;
};
