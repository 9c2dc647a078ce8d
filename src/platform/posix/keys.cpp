// SDL key codes to Windows virtual keys and set-1 scan codes.
#include "internal.h"

#include <SDL.h>

namespace posix {

// Tries the contiguous key ranges first, then a switch for the rest. `info` is written only
// through `set`, so on a false return it keeps whatever it held before; check the result before
// reading it.
bool LookupKey(int key, KeyInfo* info) {
    // Always returns true, so each mapping can be a single return statement. It overwrites all
    // four fields, with no extended flag and no sided key by default, so a reused KeyInfo keeps
    // nothing stale.
    auto set = [info](int vk, int scan, bool extended = false, int sided = 0) {
        info->virtualKey = static_cast<BYTE>(vk);
        info->sidedKey = static_cast<BYTE>(sided);
        info->scanCode = static_cast<BYTE>(scan);
        info->extended = extended;
        return true;
    };
    // Letters and digits: the virtual key is the upper-case character.
    static const BYTE kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL's letter codes are the lower-case ASCII characters, so the offset from SDLK_a indexes
    // the table, which must stay in alphabetical order. SDLK_c has offset 2 and gives 'C' with
    // scan code 0x2E.
    if (key >= SDLK_a && key <= SDLK_z) {
        return set('A' + (key - SDLK_a), kLetterScan[key - SDLK_a]);
    }
    // Scan codes follow the key row, where 0 comes after 9, while its character code comes before
    // '1'. SDLK_5 gives 0x06 here; SDLK_0 needs its own case below.
    if (key >= SDLK_1 && key <= SDLK_9) {
        return set('1' + (key - SDLK_1), 0x02 + (key - SDLK_1));
    }
    // Stops at F10 (0x44) because the scan codes of F11 and F12 do not continue the run.
    if (key >= SDLK_F1 && key <= SDLK_F10) {
        return set(VK_F1 + (key - SDLK_F1), 0x3B + (key - SDLK_F1));
    }
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
        // Keypad 1..9 as the number keys (num lock on); scan codes by position.
        static const BYTE kPadScan[9] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        // SDLK_KP_7 gives 0x67 with scan code 0x47. Home has the same scan code, and only the
        // extended flag tells them apart.
        return set(0x61 + (key - SDLK_KP_1), kPadScan[key - SDLK_KP_1]);  // VK_NUMPAD1..
    }
    switch (key) {
    case SDLK_0: return set('0', 0x0B);
    case SDLK_F11: return set(0x7A, 0x57);
    case SDLK_F12: return set(VK_F12, 0x58);
    case SDLK_ESCAPE: return set(VK_ESCAPE, 0x01);
    case SDLK_RETURN: return set(VK_RETURN, 0x1C);
    case SDLK_KP_ENTER: return set(VK_RETURN, 0x1C, true);
    case SDLK_BACKSPACE: return set(VK_BACK, 0x0E);
    case SDLK_TAB: return set(VK_TAB, 0x0F);
    case SDLK_SPACE: return set(VK_SPACE, 0x39);
    case SDLK_MINUS: return set(0xBD, 0x0C);         // VK_OEM_MINUS
    case SDLK_EQUALS: return set(0xBB, 0x0D);        // VK_OEM_PLUS
    case SDLK_LEFTBRACKET: return set(0xDB, 0x1A);   // VK_OEM_4
    case SDLK_RIGHTBRACKET: return set(0xDD, 0x1B);  // VK_OEM_6
    case SDLK_SEMICOLON: return set(0xBA, 0x27);     // VK_OEM_1
    case SDLK_QUOTE: return set(0xDE, 0x28);         // VK_OEM_7
    case SDLK_BACKQUOTE: return set(0xC0, 0x29);     // VK_OEM_3
    case SDLK_BACKSLASH: return set(0xDC, 0x2B);     // VK_OEM_5
    case SDLK_COMMA: return set(0xBC, 0x33);         // VK_OEM_COMMA
    case SDLK_PERIOD: return set(0xBE, 0x34);        // VK_OEM_PERIOD
    case SDLK_SLASH: return set(0xBF, 0x35);         // VK_OEM_2
    // Both Shift keys report VK_SHIFT, but their scan codes differ, so neither is extended. Left
    // and right Ctrl share one scan code, as do the Alt keys, so there the right key needs the
    // flag.
    case SDLK_LSHIFT: return set(VK_SHIFT, 0x2A, false, 0xA0);
    case SDLK_RSHIFT: return set(VK_SHIFT, 0x36, false, 0xA1);
    case SDLK_LCTRL: return set(VK_CONTROL, 0x1D, false, 0xA2);
    case SDLK_RCTRL: return set(VK_CONTROL, 0x1D, true, 0xA3);
    case SDLK_LALT: return set(VK_MENU, 0x38, false, 0xA4);
    case SDLK_RALT: return set(VK_MENU, 0x38, true, 0xA5);
    case SDLK_LGUI: return set(0x5B, 0x5B, true);     // VK_LWIN
    case SDLK_RGUI: return set(0x5C, 0x5C, true);     // VK_RWIN
    case SDLK_APPLICATION: return set(0x5D, 0x5D, true);  // VK_APPS
    case SDLK_CAPSLOCK: return set(0x14, 0x3A);
    // Shares scan code 0x45 with Pause; the extended flag separates the two.
    case SDLK_NUMLOCKCLEAR: return set(0x90, 0x45, true);
    case SDLK_SCROLLLOCK: return set(0x91, 0x46);
    case SDLK_PAUSE: return set(VK_PAUSE, 0x45);
    case SDLK_PRINTSCREEN: return set(0x2C, 0x37, true);  // VK_SNAPSHOT
    case SDLK_INSERT: return set(VK_INSERT, 0x52, true);
    case SDLK_DELETE: return set(VK_DELETE, 0x53, true);
    case SDLK_HOME: return set(VK_HOME, 0x47, true);
    case SDLK_END: return set(VK_END, 0x4F, true);
    case SDLK_PAGEUP: return set(VK_PRIOR, 0x49, true);
    case SDLK_PAGEDOWN: return set(VK_NEXT, 0x51, true);
    case SDLK_LEFT: return set(VK_LEFT, 0x4B, true);
    case SDLK_UP: return set(VK_UP, 0x48, true);
    case SDLK_RIGHT: return set(VK_RIGHT, 0x4D, true);
    case SDLK_DOWN: return set(VK_DOWN, 0x50, true);
    // Handled apart from the range above because SDL numbers keypad 0 after keypad 9.
    case SDLK_KP_0: return set(0x60, 0x52);         // VK_NUMPAD0
    case SDLK_KP_PERIOD: return set(0x6E, 0x53);    // VK_DECIMAL
    case SDLK_KP_MULTIPLY: return set(0x6A, 0x37);  // VK_MULTIPLY
    case SDLK_KP_PLUS: return set(0x6B, 0x4E);      // VK_ADD
    case SDLK_KP_MINUS: return set(0x6D, 0x4A);     // VK_SUBTRACT
    case SDLK_KP_DIVIDE: return set(0x6F, 0x35, true);  // VK_DIVIDE
    // Keys without an entry, such as F13, end here.
    default: return false;
    }
}

}  // namespace posix
