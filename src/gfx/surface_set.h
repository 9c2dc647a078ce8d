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
    HDC SurfaceDC(int slot);
    void* SurfaceBits(int slot);
    int Present(int slot);
    int EnterFullScreen();
    int LeaveFullScreen();
    int IsFullScreen();
    int Release();
    int SlotCount() const { return slotCount; }  // slots in use

    // Kept for the surface set's full interface; neither program calls these.
    int DeleteSurface(int slot);
    HDC WindowDC();
    int Blit(int destination, int x, int y, int source);
    int PresentInverted(int slot, int x, int y, int width, int height);
    int WipeRows(int slot);
    int WipeColumns(int slot);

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
