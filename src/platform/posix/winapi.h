// The subset of the Windows API that the program uses, declared for POSIX
// systems. Names, structure layouts and numeric values follow the real API;
// the implementation lives beside this file.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- basic types
#define WINAPI
#define CALLBACK
#define APIENTRY

// Lets code written against the Windows API compile on a POSIX system, by giving it the types,
// constants and prototypes it expects. Windows are made from a registered class, and messages
// travel in MSG records from the queue to a WNDPROC. Drawing goes through device contexts, and
// media commands go through mciSendCommandA with a parameter structure passed as an integer.
// Handles are opaque pointers, and the calling-convention words are empty. PosixStartup has to run
// first, because the command line and module path come from it.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// DWORD, LONG and ULONG are built on fixed 32-bit types, because `long` has 64 bits on common
// 64-bit POSIX systems and would stretch the structures below.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef wchar_t WCHAR;
// From here to SIZE_T the types are as wide as a pointer, because callers pass addresses through
// them. Narrowing one to a DWORD would cut a 64-bit address.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t SIZE_T;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
// A colour as 0x00BBGGRR, with red in the lowest byte; RGBQUAD below stores blue first.
typedef DWORD COLORREF;

typedef void* HANDLE;
// Each handle points to a struct that is never defined here, so it cannot be dereferenced, and the
// compiler rejects an HWND where an HDC is wanted.
typedef struct HWND__* HWND;
typedef struct HDC__* HDC;
typedef struct HGDIOBJ__* HGDIOBJ;
// Bitmaps and brushes share HGDIOBJ's type, so they go to SelectObject and DeleteObject without a
// cast, and the compiler will not tell them apart.
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HBRUSH;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HMENU__* HMENU;
typedef void* HGLOBAL;

#ifndef TRUE
// Guarded, since other system headers may define the same word.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAX_PATH 260

// The cast to DWORD_PTR lets these take pointer-sized values: of 0x00050003, LOWORD gives 3 and
// HIWORD gives 5.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
// The reverse of the two above: MAKELONG(3, 5) is 0x00050003. The high half is widened to DWORD
// before the shift, so that no signed value is shifted.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// The step through DWORD stops sign extension on 64-bit systems: MAKELPARAM(0, 0xFFFF) stays
// 0xFFFF0000 and does not turn negative.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// Coordinates are signed 16-bit values. The cast to short turns 0xFFFF into -1, where plain LOWORD
// would give 65535 for a pointer just left of the window.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
// Puts a 16-bit number where a name is expected. The result is no address and must not be read as
// text.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))

// ---------------------------------------------------------------- structures
typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

// The same two fields as POINT but a separate type; DEVMODEA uses it.
typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL;

// By Windows convention `right` and `bottom` lie just outside the rectangle, so the width is right
// - left: 10 to 30 covers 20 pixels.
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

// Filled by PeekMessageA or GetMessageA, then handed to TranslateMessage and DispatchMessageA.
typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// `lpszClassName` is the key by which CreateWindowExA later finds the class, and `lpfnWndProc`
// receives the messages of each window made from it.
typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA;

// WM_NCCREATE and WM_CREATE carry a pointer to this in lParam; `lpCreateParams` is the last
// argument of CreateWindowExA. Note the order: height before width and y before x.
typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA;

// The fields add up to 40 bytes, the value expected in `biSize`. A positive `biHeight` means that
// rows run from bottom to top, a negative one from top to bottom. Rows are padded to four bytes:
// five 24-bit pixels take 15 bytes and occupy 16.
typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Declared with one entry but used as the start of a longer table, so the caller allocates the
    // rest: 256 colours need 40 + 256 * 4 = 1064 bytes.
    RGBQUAD bmiColors[1];
} BITMAPINFO;

#define CCHDEVICENAME 32
#define CCHFORMNAME 32
// `dmFields` says which other members hold values, using the DM_ bits below.
typedef struct _devicemodeA {
    BYTE dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    // Two views of the same 16 bytes: eight shorts for a printer, or a position and two DWORDs for
    // a display.
    union {
        struct {
            short dmOrientation;
            short dmPaperSize;
            short dmPaperLength;
            short dmPaperWidth;
            short dmScale;
            short dmCopies;
            short dmDefaultSource;
            short dmPrintQuality;
        };
        struct {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    BYTE dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
} DEVMODEA;
// Stops the build if a changed type or member shifts the layout: 32 + 12 + 16 + 10 + 32 + 2 + 13 *
// 4 = 156.
static_assert(sizeof(DEVMODEA) == 156, "DEVMODEA must keep the Windows layout");

// The face name's room includes the terminating zero, leaving 31 characters.
#define LF_FACESIZE 32
// Five LONGs, eight single bytes and the name make 60 bytes. The byte fields take the charset,
// precision, quality and pitch constants further down.
typedef struct tagLOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA;

// ---------------------------------------------------------------- messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
// The outer pair of a window's life: WM_NCCREATE comes before WM_CREATE and WM_NCDESTROY after
// WM_DESTROY, which makes the latter the place to drop per-window data.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
// The SYS forms report keys pressed with Alt held, each 4 above its plain form.
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
// Numbers from here to 0x7FFF are free for a window class's private messages.
#define WM_USER 0x0400
// Announces the end of an MCI command that was sent with MCI_NOTIFY; wParam holds one of the
// MCI_NOTIFY_ outcomes below.
#define MM_MCINOTIFY 0x03B9

// Arrives in the wParam of WM_SYSCOMMAND, whose low four bits the system uses itself, so mask with
// 0xFFF0 before comparing.
#define SC_CLOSE 0xF060

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Mouse-message key flags (wParam).
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// ---------------------------------------------------------------- virtual keys
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key. Letters and digits have no constants because their codes are their ASCII capitals
// and digits.
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
// VK_PRIOR and VK_NEXT are Page Up and Page Down.
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
// Function keys are consecutive, so Fn is 0x6F + n: F4 is 0x73 and F12 is 0x7B.
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F12 0x7B

// ---------------------------------------------------------------- window styles
#define WS_OVERLAPPED 0x00000000L
// Bit 31 is set: in a DWORD the style stays positive, while in a LONG, as in CREATESTRUCTA, it
// reads as negative.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// The sum of WS_BORDER and WS_DLGFRAME, so a test for a caption has to compare both bits and not
// just look for a nonzero result.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// Comes to 0x00CF0000, since WS_OVERLAPPED adds no bit.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_OWNDC 0x0020
#define CS_BYTEALIGNCLIENT 0x1000

// Negative indices name a window's own attributes; indices from 0 up address its extra bytes.
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOW 5

// The first four flags switch something off: with SWP_NOSIZE, for instance, SetWindowPos ignores
// its cx and cy.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

// Markers for SetWindowPos's `insertAfter` and not real windows. The cast through intptr_t widens
// -1 and -2 to a full pointer.
#define HWND_TOP ((HWND)0)
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)

// Icon and arrow share one number; LoadIconA and LoadCursorA look it up in separate sets.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// ---------------------------------------------------------------- message boxes
#define MB_OK 0x00000000L
// The low hexadecimal digit picks the buttons and the next one the icon. These are values within a
// digit and not single bits: the exclamation's 0x30 contains both 0x10 and 0x20, so mask with 0xF0
// before comparing.
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK

// What MessageBoxA returns for the button pressed.
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// ---------------------------------------------------------------- display modes
#define DM_BITSPERPEL 0x00040000L
// Bits for `dmFields`; a size or depth set without its bit is not taken into account.
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFREQUENCY 0x00400000L

#define CDS_UPDATEREGISTRY 0x00000001
#define CDS_FULLSCREEN 0x00000004

// Zero is success, yet a needed restart is positive and failures are negative, so compare with
// this constant and not for truth.
#define DISP_CHANGE_SUCCESSFUL 0
#define DISP_CHANGE_RESTART 1
#define DISP_CHANGE_FAILED (-1)
#define DISP_CHANGE_BADMODE (-2)

// ---------------------------------------------------------------- GDI
#define SRCCOPY 0x00CC0020
#define NOTSRCCOPY 0x00330008
// BLACKNESS and WHITENESS ignore any source, so PatBlt can use them as well as BitBlt.
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

#define BI_RGB 0L
// With this value three DWORD colour masks stand where the palette would begin.
#define BI_BITFIELDS 3L
#define DIB_RGB_COLORS 0

// Indices for GetStockObject, whose objects belong to the system and need no DeleteObject.
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5

#define SHIFTJIS_CHARSET 128
#define OUT_TT_PRECIS 4
#define CLIP_TT_ALWAYS (2 << 4)
#define PROOF_QUALITY 2
#define FIXED_PITCH 1
// Pitch takes the low bits of `lfPitchAndFamily` and family the high four, so the two are joined
// with |: 1 | 16 = 17.
#define FF_ROMAN (1 << 4)

// ---------------------------------------------------------------- kernel
#define GMEM_FIXED 0x0000
#define GMEM_ZEROINIT 0x0040
// Fixed and zeroed memory: GlobalAlloc's result is then itself the address to use, without
// locking.
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// ---------------------------------------------------------------- MCI
typedef UINT MCIDEVICEID;
// Zero means success; other values are the MCIERR_ codes below, which mciGetErrorStringA puts into
// words.
typedef DWORD MCIERROR;

// Commands go in the `message` argument of mciSendCommandA. Each one fixes what the flags mean and
// which parameter structure must be passed.
#define MCI_OPEN 0x0803
#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_SEEK 0x0807
#define MCI_STOP 0x0808
#define MCI_STATUS 0x0814
#define MCI_PUT 0x0842
#define MCI_WHERE 0x0843
#define MCI_UPDATE 0x0854

// These five apply across commands and tell the device which fields are filled in; MCI_FROM and
// MCI_TO, for example, vouch for `dwFrom` and `dwTo`.
#define MCI_NOTIFY 0x00000001L
#define MCI_WAIT 0x00000002L
#define MCI_FROM 0x00000004L
#define MCI_TO 0x00000008L
#define MCI_TRACK 0x00000010L

// Bits from 0x100 up are reused by each command: 0x100 is shareable for an open, an item for a
// status query and the start for a seek. Never mix the groups.
#define MCI_OPEN_SHAREABLE 0x00000100L
#define MCI_OPEN_ELEMENT 0x00000200L
#define MCI_OPEN_ALIAS 0x00000400L
#define MCI_OPEN_ELEMENT_ID 0x00000800L
#define MCI_OPEN_TYPE_ID 0x00001000L
#define MCI_OPEN_TYPE 0x00002000L

#define MCI_STATUS_ITEM 0x00000100L
#define MCI_STATUS_START 0x00000200L
// The entries from here to the time format are numbers for `dwItem` and not flags: 3 is the track
// count, not length and position together.
#define MCI_STATUS_LENGTH 0x00000001L
#define MCI_STATUS_POSITION 0x00000002L
#define MCI_STATUS_NUMBER_OF_TRACKS 0x00000003L
#define MCI_STATUS_MODE 0x00000004L
#define MCI_STATUS_READY 0x00000007L
#define MCI_STATUS_TIME_FORMAT 0x00000006L

#define MCI_SEEK_TO_START 0x00000100L
#define MCI_SEEK_TO_END 0x00000200L

#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED 0x0004
#define MCI_NOTIFY_FAILURE 0x0008

// The digital-video flags also overlap between commands: 0x00020000 means a parent window here, a
// device context for an update and the source for a put.
#define MCI_DGV_OPEN_WS 0x00010000L
#define MCI_DGV_OPEN_PARENT 0x00020000L
#define MCI_DGV_OPEN_NOSTATIC 0x00040000L
#define MCI_DGV_OPEN_16BIT 0x00080000L
#define MCI_DGV_OPEN_32BIT 0x00100000L

#define MCI_DGV_UPDATE_HDC 0x00020000L
#define MCI_DGV_UPDATE_PAINT 0x00040000L

// Says that `rc` in the parameter structure is filled in.
#define MCI_DGV_RECT 0x00010000L
#define MCI_DGV_PUT_SOURCE 0x00020000L
#define MCI_DGV_PUT_DESTINATION 0x00040000L
#define MCI_DGV_PUT_FRAME 0x00080000L
#define MCI_DGV_PUT_VIDEO 0x00100000L
#define MCI_DGV_PUT_WINDOW 0x00200000L
#define MCI_DGV_PUT_CLIENT 0x00400000L

#define MCI_DGV_WHERE_SOURCE 0x00020000L
#define MCI_DGV_WHERE_DESTINATION 0x00040000L
#define MCI_DGV_WHERE_FRAME 0x00080000L
#define MCI_DGV_WHERE_VIDEO 0x00100000L
#define MCI_DGV_WHERE_WINDOW 0x00200000L
#define MCI_DGV_WHERE_MAX 0x00400000L

// Error codes: the base and the offsets are those of the real device.
#define MCIERR_BASE 256
// Codes are the base plus an offset, so this one is 257. The offsets have gaps, such as 2, 4 and
// 27, so the codes cannot be walked as a plain range.
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_KEYWORD (MCIERR_BASE + 3)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_HARDWARE (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_OUT_OF_MEMORY (MCIERR_BASE + 8)
#define MCIERR_DEVICE_OPEN (MCIERR_BASE + 9)
#define MCIERR_CANNOT_LOAD_DRIVER (MCIERR_BASE + 10)
#define MCIERR_MISSING_COMMAND_STRING (MCIERR_BASE + 11)
#define MCIERR_PARAM_OVERFLOW (MCIERR_BASE + 12)
#define MCIERR_MISSING_STRING_ARGUMENT (MCIERR_BASE + 13)
#define MCIERR_BAD_INTEGER (MCIERR_BASE + 14)
#define MCIERR_PARSER_INTERNAL (MCIERR_BASE + 15)
#define MCIERR_DRIVER_INTERNAL (MCIERR_BASE + 16)
#define MCIERR_MISSING_PARAMETER (MCIERR_BASE + 17)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_FILE_NOT_FOUND (MCIERR_BASE + 19)
#define MCIERR_DEVICE_NOT_READY (MCIERR_BASE + 20)
#define MCIERR_INTERNAL (MCIERR_BASE + 21)
#define MCIERR_DRIVER (MCIERR_BASE + 22)
#define MCIERR_CANNOT_USE_ALL (MCIERR_BASE + 23)
#define MCIERR_MULTIPLE (MCIERR_BASE + 24)
#define MCIERR_EXTENSION_NOT_FOUND (MCIERR_BASE + 25)
#define MCIERR_OUTOFRANGE (MCIERR_BASE + 26)
#define MCIERR_FLAGS_NOT_COMPATIBLE (MCIERR_BASE + 28)
#define MCIERR_FILE_NOT_SAVED (MCIERR_BASE + 30)
#define MCIERR_DEVICE_TYPE_REQUIRED (MCIERR_BASE + 31)
#define MCIERR_DEVICE_LOCKED (MCIERR_BASE + 32)
#define MCIERR_DUPLICATE_ALIAS (MCIERR_BASE + 33)
#define MCIERR_BAD_CONSTANT (MCIERR_BASE + 34)
#define MCIERR_MUST_USE_SHAREABLE (MCIERR_BASE + 35)
#define MCIERR_MISSING_DEVICE_NAME (MCIERR_BASE + 36)
#define MCIERR_BAD_TIME_FORMAT (MCIERR_BASE + 37)
#define MCIERR_NO_CLOSING_QUOTE (MCIERR_BASE + 38)
#define MCIERR_DUPLICATE_FLAGS (MCIERR_BASE + 39)
#define MCIERR_INVALID_FILE (MCIERR_BASE + 40)
#define MCIERR_NULL_PARAMETER_BLOCK (MCIERR_BASE + 41)
#define MCIERR_UNNAMED_RESOURCE (MCIERR_BASE + 42)
#define MCIERR_NEW_REQUIRES_ALIAS (MCIERR_BASE + 43)
#define MCIERR_NOTIFY_ON_AUTO_OPEN (MCIERR_BASE + 44)
#define MCIERR_NO_ELEMENT_ALLOWED (MCIERR_BASE + 45)
#define MCIERR_NONAPPLICABLE_FUNCTION (MCIERR_BASE + 46)
#define MCIERR_ILLEGAL_FOR_AUTO_OPEN (MCIERR_BASE + 47)
#define MCIERR_FILENAME_REQUIRED (MCIERR_BASE + 48)
#define MCIERR_EXTRA_CHARACTERS (MCIERR_BASE + 49)
#define MCIERR_DEVICE_NOT_INSTALLED (MCIERR_BASE + 50)
// The offsets jump from 50 to 90 for the window and file errors.
#define MCIERR_NO_WINDOW (MCIERR_BASE + 90)
#define MCIERR_CREATEWINDOW (MCIERR_BASE + 91)
#define MCIERR_FILE_READ (MCIERR_BASE + 92)
#define MCIERR_FILE_WRITE (MCIERR_BASE + 93)
#define MCIERR_NO_IDENTITY (MCIERR_BASE + 94)

// `dwCallback` opens each of the MCI structures here, so a device can find the window to notify
// without knowing the command.
typedef struct tagMCI_GENERIC_PARMS {
    DWORD_PTR dwCallback;
} MCI_GENERIC_PARMS;

typedef struct tagMCI_STATUS_PARMS {
    DWORD_PTR dwCallback;
    // The answer comes back here, as wide as a pointer; `dwItem` is the question, and `dwTrack`
    // counts only with MCI_TRACK.
    DWORD_PTR dwReturn;
    DWORD dwItem;
    DWORD dwTrack;
} MCI_STATUS_PARMS;

typedef struct tagMCI_SEEK_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwTo;
} MCI_SEEK_PARMS;

typedef struct tagMCI_PLAY_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
} MCI_PLAY_PARMS;

// `wDeviceID` is filled in by a successful open and is the `device` argument of later commands.
// The strings are inputs, each read only if its MCI_OPEN_ flag is set.
typedef struct tagMCI_DGV_OPEN_PARMSA {
    DWORD_PTR dwCallback;
    MCIDEVICEID wDeviceID;
    LPSTR lpstrDeviceType;
    LPSTR lpstrElementName;
    LPSTR lpstrAlias;
    DWORD dwStyle;
    HWND hWndParent;
} MCI_DGV_OPEN_PARMSA;
typedef MCI_DGV_OPEN_PARMSA MCI_DGV_OPEN_PARMS;

// `rc` counts with MCI_DGV_RECT and `hDC` with MCI_DGV_UPDATE_HDC.
typedef struct tagMCI_DGV_UPDATE_PARMS {
    DWORD_PTR dwCallback;
    RECT rc;
    HDC hDC;
} MCI_DGV_UPDATE_PARMS;

typedef struct tagMCI_DGV_PUT_PARMS {
    DWORD_PTR dwCallback;
    RECT rc;
} MCI_DGV_PUT_PARMS;

// MCI reads rectangles its own way: `right` and `bottom` hold the width and height and not the far
// corner.
typedef struct tagMCI_DGV_RECT_PARMS {
    DWORD_PTR dwCallback;
    RECT rc;
} MCI_DGV_RECT_PARMS;

// One 64-bit number or its two halves. The low half comes first, which fits little-endian
// machines: HighPart 1 and LowPart 0 read as 4294967296.
typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    uint64_t QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// ---------------------------------------------------------------- functions
// Kernel
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
// Returns null on success, unlike the calls here that report success with a nonzero BOOL.
HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
void WINAPI Sleep(DWORD milliseconds);
// Milliseconds in 32 bits, which wrap after about 49.7 days. Subtracting as DWORD stays right
// across the wrap: 0x10 - 0xFFFFFFF0 is 32.
DWORD WINAPI GetTickCount(void);
LPSTR WINAPI GetCommandLineA(void);
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
// Bytes free to this user in the file system holding `directory` (null: the
// current directory); any of the three results may be null.
BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                                PULARGE_INTEGER totalFree);
// Formats %d, %u, %x, %s and %c (with flags and widths) into a buffer that the
// caller sizes at 256 bytes: the text is cut to 255 characters.
int wsprintfA(LPSTR buffer, LPCSTR format, ...);

// Windows and messages
WORD WINAPI RegisterClassA(const WNDCLASSA* windowClass);
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
// Returns whether the window was visible before, not whether the call worked.
BOOL WINAPI ShowWindow(HWND hwnd, int showCommand);
BOOL WINAPI UpdateWindow(HWND hwnd);
BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
LONG WINAPI GetWindowLongA(HWND hwnd, int index);
// Holds only 32 bits, so it suits styles; a pointer needs the Ptr form below.
LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value);
// The pointer-sized forms: a pointer kept in the extra bytes needs them on
// 64-bit systems. Every window has room for one at offset 0.
LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
// Grows a wanted client area into the outer window rectangle, in place, so pass its result to
// CreateWindowExA as right - left and bottom - top.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
// Client coordinates, so left and top are 0; GetWindowRect uses the screen's.
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
int WINAPI GetSystemMetrics(int index);
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text);
int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
// Marks the area as painted. A WM_PAINT handler that leaves its area invalid is sent the message
// again and again.
BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect);
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL WINAPI DestroyWindow(HWND hwnd);
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);

// Returns at once when nothing waits, which suits a loop that also draws; GetMessageA blocks, and
// returns 0 on WM_QUIT and -1 on error.
BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Call before DispatchMessageA: it posts the WM_CHAR that belongs to a WM_KEYDOWN.
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
// Queues the message and returns; SendMessageA runs the window procedure and waits for its result.
BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);

// With a null callback the ticks arrive as WM_TIMER, with the id in wParam.
UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC callback);
BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id);
// The top bit means pressed, so a held key gives a negative SHORT; the lowest bit is the toggle
// state of keys such as Caps Lock.
SHORT WINAPI GetKeyState(int virtualKey);

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// A null mode returns to the settings stored for the desktop.
LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

// GDI
HDC WINAPI GetDC(HWND hwnd);
// Ends what GetDC began; a context from CreateCompatibleDC goes to DeleteDC instead.
int WINAPI ReleaseDC(HWND hwnd, HDC dc);
HDC WINAPI CreateCompatibleDC(HDC dc);
BOOL WINAPI DeleteDC(HDC dc);
// The pixel memory returned through `bits` belongs to the bitmap and goes when the bitmap is
// deleted.
HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset);
// Returns the object that was selected before; select it back before deleting the new one or its
// context.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
BOOL WINAPI DeleteObject(HGDIOBJ object);
HGDIOBJ WINAPI GetStockObject(int index);
BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
int WINAPI StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                         int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                         DWORD rop);

// MCI
MCIERROR WINAPI mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR param);
// Returns FALSE when the code is unknown.
BOOL WINAPI mciGetErrorStringA(MCIERROR error, LPSTR buffer, UINT length);

// ---------------------------------------------------------------- POSIX start
// The program's main hands its arguments over before anything else runs: they
// stand for the command line and the module's path.
void PosixStartup(int argc, char** argv);
