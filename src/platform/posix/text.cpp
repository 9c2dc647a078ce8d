// The program's texts are code-page-932 bytes; SDL shows UTF-8.
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace posix {

std::string Cp932ToUtf8(const char* text) {
    if (text == nullptr) {
        return std::string();
    }
    // Names differ between C libraries; the first that opens wins.
    static const char* const kNames[] = {"CP932", "WINDOWS-31J", "SHIFT_JIS", "SJIS"};
    iconv_t converter = reinterpret_cast<iconv_t>(-1);
    for (const char* name : kNames) {
        converter = iconv_open("UTF-8", name);
        if (converter != reinterpret_cast<iconv_t>(-1)) {
            break;
        }
    }
    size_t inLeft = std::strlen(text);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // No converter at all: keep the ASCII part readable.
        std::string out;
        for (size_t i = 0; i < inLeft; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            out += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return out;
    }
    std::string out;
    char* in = const_cast<char*>(text);
    char chunk[256];
    while (inLeft > 0) {
        char* dest = chunk;
        size_t destLeft = sizeof chunk;
        size_t result = iconv(converter, &in, &inLeft, &dest, &destLeft);
        out.append(chunk, sizeof chunk - destLeft);
        if (result == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // A byte that has no character (or a cut double-byte one): show a
            // replacement and go on after it.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    return out;
}

}  // namespace posix
