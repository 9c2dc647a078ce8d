// Text that is ASCII whatever the code page: file extensions, option words.
#pragma once

#include <string>

// A to Z become a to z; every other byte stays as it is.
inline std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}
