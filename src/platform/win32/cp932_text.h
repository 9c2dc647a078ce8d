// The program's texts are code-page-932 bytes. The ANSI forms of the Windows
// functions show them only where the system code page is 932; these convert
// them to UTF-16 and call the wide forms, so they read correctly everywhere.
// The video device's error texts come the other way, into code page 932, so
// that every text the program holds is in the same code page.
#pragma once

#include <windows.h>
#include <mmsystem.h>

int MessageBoxCp932(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL SetWindowTextCp932(HWND hwnd, LPCSTR text);
BOOL mciGetErrorStringCp932(MCIERROR error, LPSTR buffer, UINT length);

#ifndef ORVALE_NO_TEXT_REDIRECT
#define MessageBoxA MessageBoxCp932
#define SetWindowTextA SetWindowTextCp932
#define mciGetErrorStringA mciGetErrorStringCp932
#endif
