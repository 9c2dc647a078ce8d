#define ORVALE_NO_TEXT_REDIRECT
#include "platform/win32/cp932_text.h"

#include <string>

namespace {

std::wstring Widen(LPCSTR text) {
    if (text == nullptr) {
        return std::wstring();
    }
    int length = MultiByteToWideChar(932, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        // Not valid code page 932: fall back to the system's code page.
        length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
        std::wstring wide(length > 0 ? length : 1, L'\0');
        if (length > 0) {
            MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
        }
        wide.resize(wcslen(wide.c_str()));
        return wide;
    }
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(932, 0, text, -1, &wide[0], length);
    wide.resize(length - 1);
    return wide;
}

}  // namespace

int MessageBoxCp932(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::wstring wideText = Widen(text);
    std::wstring wideCaption = Widen(caption);
    return MessageBoxW(owner, wideText.c_str(), caption ? wideCaption.c_str() : nullptr, type);
}

BOOL SetWindowTextCp932(HWND hwnd, LPCSTR text) {
    std::wstring wide = Widen(text);
    // The window's class is an ANSI one; going through its procedure would turn
    // the text back into the system code page. The default procedure's wide
    // form stores it as it is.
    return static_cast<BOOL>(DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

BOOL mciGetErrorStringCp932(MCIERROR error, LPSTR buffer, UINT length) {
    if (buffer == nullptr || length == 0) {
        return mciGetErrorStringA(error, buffer, length);
    }
    WCHAR wide[256];
    if (!mciGetErrorStringW(error, wide, 256)) {
        return FALSE;
    }
    // Characters that code page 932 lacks become its default character.
    int written = WideCharToMultiByte(932, 0, wide, -1, buffer, static_cast<int>(length), nullptr, nullptr);
    if (written <= 0) {
        // Too long for the buffer: cut it to fit, as the ANSI form does.
        std::string whole(WideCharToMultiByte(932, 0, wide, -1, nullptr, 0, nullptr, nullptr), '\0');
        WideCharToMultiByte(932, 0, wide, -1, &whole[0], static_cast<int>(whole.size()), nullptr, nullptr);
        lstrcpynA(buffer, whole.c_str(), static_cast<int>(length));
    }
    return TRUE;
}
