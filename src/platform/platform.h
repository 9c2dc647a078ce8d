// The operating-system services the program calls. On Windows these are the
// system's own; elsewhere the same subset is declared and implemented here.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <digitalv.h>
#include "platform/win32/cp932_text.h"
#else
#include "posix/winapi.h"
#endif
