// QVR1 loading of arbitrary files, then drawing what loaded. Error boxes are
// answered through the POSIX testing interface, so nothing is shown.
// Header bytes 4 to 7, which loading does not read, choose the part that
// DrawPart draws.
#include "app/app_window.h"
#include "assets/qvr_image.h"
#include "platform/posix/testing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_path;
AppWindow* g_window = nullptr;
HDC g_dc = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* dir = getenv("TMPDIR");
    g_path = std::string(dir != nullptr ? dir : "/tmp") + "/orvale-qvr-fuzz-" + std::to_string(getpid()) + ".qvr";
    posix_testing::AnswerMessageBoxes(IDOK);
    g_window = new AppWindow("Orvale", AppWindow::Headless{});

    // A 64 x 48 16-bit target to draw into.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 64;
    info.bmiHeader.biHeight = -48;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 16;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    g_dc = CreateCompatibleDC(nullptr);
    SelectObject(g_dc, target);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FILE* f = fopen(g_path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(input, 1, size, f) != size) abort();
    fclose(f);

    QvrImage image(g_window);
    if (image.Load(g_path.c_str())) {
        image.Draw(g_dc, 0, 0);
        int xSrc = static_cast<int8_t>(input[4]);
        int ySrc = static_cast<int8_t>(input[5]);
        int width = input[6];
        int height = static_cast<int8_t>(input[7]);
        image.DrawPart(g_dc, -3, 5, width, height, xSrc, ySrc);
    }
    posix_testing::ClearMessageBoxes();
    remove(g_path.c_str());
    return 0;
}
