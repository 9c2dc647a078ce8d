// On Windows the program's code-page-932 texts reach the window title and the
// message boxes through the wide forms, so they read as Japanese whatever the
// system's own code page is. The POSIX layer converts them its own way (see
// text_posix_test.cpp), so this file holds tests for Windows only.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// "を終了します。よろしいですか？" (quit; is that all right?), the close prompt.
const char kQuitQuestion[] =
    "\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42"
    "\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";
const wchar_t kQuitQuestionWide[] =
    L"\u3092\u7D42\u4E86\u3057\u307E\u3059\u3002\u3088\u308D\u3057\u3044\u3067\u3059\u304B\uFF1F";

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND MakeWindow() {
    WNDCLASSA windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "OrvaleWideText";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "OrvaleWideText", "Orvale", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// The text the window keeps and its caption shows. (GetWindowTextW would ask
// the window's ANSI procedure, which hands it out in the system's code page.)
std::wstring WideTitle(HWND hwnd) {
    wchar_t text[256] = {0};
    InternalGetWindowText(hwnd, text, 256);
    return text;
}

TEST(WideText, TitlesReadAsJapanese) {
    struct Case {
        const char* bytes;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"Orvale", L"Orvale"},
        // "分割数24" (number of divisions)
        {"\x95\xaa\x8a\x84\x90\x94" "24", L"\u5206\u5272\u6570" L"24"},
        // "処理中：50パーセント" (processing: 50 percent)
        {"\x8f\x88\x97\x9d\x92\x86\x81\x46" "50" "\x83\x70\x81\x5b\x83\x5a\x83\x93\x83\x67",
         L"\u51E6\u7406\u4E2D\uFF1A" L"50" L"\u30D1\u30FC\u30BB\u30F3\u30C8"},
        {"", L""},
    };
    HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_TRUE(SetWindowTextA(hwnd, c.bytes));
        EXPECT_EQ(WideTitle(hwnd), c.expected);
    }
    DestroyWindow(hwnd);
}

struct BoxSeen {
    std::wstring caption;
    std::vector<std::wstring> texts;  // of the box's controls
};

BOOL CALLBACK CollectText(HWND child, LPARAM param) {
    wchar_t text[512] = {0};
    GetWindowTextW(child, text, 512);
    reinterpret_cast<BoxSeen*>(param)->texts.push_back(text);
    return TRUE;
}

// A shown dialog box: the class of message boxes.
BOOL CALLBACK FindBox(HWND hwnd, LPARAM param) {
    wchar_t name[32] = {0};
    GetClassNameW(hwnd, name, 32);
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
    *reinterpret_cast<HWND*>(param) = hwnd;
    return FALSE;
}

// Waits on a second thread for this thread's message box, reads it, presses
// its OK button.
void AnswerBox(DWORD ownerThread, BoxSeen* seen, std::atomic<bool>* answered) {
    for (int tries = 0; tries < 1000 && !*answered; ++tries) {
        HWND box = nullptr;
        EnumThreadWindows(ownerThread, FindBox, reinterpret_cast<LPARAM>(&box));
        if (box != nullptr) {
            seen->caption = WideTitle(box);
            EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(seen));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            *answered = true;
            return;
        }
        Sleep(10);
    }
}

TEST(WideText, MessageBoxesReadAsJapanese) {
    HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    // The close prompt: the title, then the question, captioned with the title.
    const char* title = "\x95\xaa\x8a\x84\x90\x94" "24";  // "分割数24"
    std::string text = std::string(title) + kQuitQuestion;
    BoxSeen seen;
    std::atomic<bool> answered(false);
    std::thread answer(AnswerBox, GetCurrentThreadId(), &seen, &answered);
    int result = MessageBoxA(hwnd, text.c_str(), title, MB_ICONQUESTION | MB_OKCANCEL);
    answered = true;
    answer.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(seen.caption, L"\u5206\u5272\u6570" L"24");
    std::wstring expected = std::wstring(L"\u5206\u5272\u6570" L"24") + kQuitQuestionWide;
    bool found = false;
    for (const std::wstring& t : seen.texts) found = found || t == expected;
    EXPECT_TRUE(found) << "no control shows the question";
    DestroyWindow(hwnd);
}

// The device's error texts arrive in code page 932 like every other text the
// program holds, so the boxes that show them read them back unchanged.
TEST(WideText, DeviceErrorTextsComeInCodePage932) {
    WCHAR wide[256];
    ASSERT_TRUE(mciGetErrorStringW(MCIERR_FILE_NOT_FOUND, wide, 256));
    char text[256];
    ASSERT_TRUE(mciGetErrorStringA(MCIERR_FILE_NOT_FOUND, text, sizeof text));
    WCHAR back[256];
    ASSERT_GT(MultiByteToWideChar(932, 0, text, -1, back, 256), 0);
    EXPECT_EQ(std::wstring(back), std::wstring(wide));

    // A short buffer holds the start of the text and its terminator.
    char shortText[8];
    ASSERT_TRUE(mciGetErrorStringA(MCIERR_FILE_NOT_FOUND, shortText, sizeof shortText));
    EXPECT_EQ(std::strlen(shortText), sizeof shortText - 1);
    EXPECT_EQ(std::strncmp(shortText, text, sizeof shortText - 1), 0);
}

}  // namespace

#endif  // _WIN32
